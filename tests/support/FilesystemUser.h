// Acts on files as another user, in the calling thread only, while it lives. The tests
// run as root, who may read any file; setfsuid() to another user also drops the
// capabilities that bypass file permissions, so a mode-000 file then fails to open with
// a real EACCES.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace velmora::test {

class FilesystemUser {
public:
    static constexpr uid_t nobody = 65534;

    explicit FilesystemUser(uid_t user = nobody)
        : m_previous(uid_t(::setfsuid(user))) {
        m_active = uid_t(::setfsuid(user)) == user;
    }
    ~FilesystemUser() { ::setfsuid(m_previous); }
    FilesystemUser(const FilesystemUser&) = delete;
    FilesystemUser& operator=(const FilesystemUser&) = delete;

    // False where the process may not change its file-system user (not root).
    bool active() const { return m_active; }

private:
    uid_t m_previous;
    bool m_active = false;
};

} // namespace velmora::test
