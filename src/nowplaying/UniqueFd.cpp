/*
 * Closes the held descriptor before taking another; a negative one means none.
 */
#include "nowplaying/UniqueFd.h"

#include <unistd.h>

namespace velmora {

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

} // namespace velmora
