/*
 * Peeks at one byte without waiting or consuming it: 0 means end of stream, while an idle open
 * socket gives EAGAIN and so false.
 */
#include "db/core/connection/peer_closed.hpp"

#include <cerrno>
#include <sys/socket.h>

namespace tarvo_db_core::connection {

bool peer_closed(int fd)
{
    if (fd < 0)
        return false;
    char byte = 0;
    const auto n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return true;
    return n < 0 && (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE);
}

} // namespace tarvo_db_core::connection
