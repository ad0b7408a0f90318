// termios2 lives in the kernel headers, which clash with <termios.h>: this file includes
// only them.
#include "tarvo-base/result.hpp"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/ioctl.h>

namespace tarvo_core::serial {

tarvo_base::Result<void, std::string> set_custom_baud(int fd, uint32_t baud)
{
    struct termios2 t { };
    if (ioctl(fd, TCGETS2, &t) != 0)
        return tarvo_base::fail(std::string(std::strerror(errno)));
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return tarvo_base::fail(std::string(std::strerror(errno)));
    return {};
}

} // namespace tarvo_core::serial
