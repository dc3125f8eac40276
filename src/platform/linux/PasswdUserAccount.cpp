#include "platform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace velmora {

// The full name is the first comma-separated field of the account's GECOS entry.
QString fullUserName() {
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? std::size_t(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_gecos)
        return {};
    return QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0);
}

} // namespace velmora
