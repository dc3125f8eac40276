// The listening end of the agents' Unix-domain socket and the check of who connects.
#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace velmora {

// Binds a non-blocking stream socket at `path` (replacing whatever file lies there) and
// listens. The socket file gets mode 0600 in a folder only the user can enter. Failures
// are logged; the result is then -1.
int openAgentSocket(const QString& path, qsizetype maxPathBytes);

// The user at the other end of a connected Unix-domain socket.
std::optional<uid_t> peerUser(int fd);

} // namespace velmora
