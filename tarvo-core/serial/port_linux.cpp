/*
 * Drives an exclusive, raw serial line through Linux termios, ioctl and poll calls. Opening claims
 * the device, applies the line settings, reads them back and only then hands the descriptor to a
 * SerialPort, which closes it on destruction. Reading and writing first wait in poll() for at most
 * TIMEOUT, so neither hangs on a silent device. Failures come back as errno text, and those of the
 * open also carry a kind.
 */
#include "tarvo-core/serial/port.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tarvo_core::serial {

namespace {

    std::string errno_text(int err)
    {
        return std::strerror(err);
    }

    // Sorts the errno of a failed open() into the kinds the caller tells apart. A port that
    // another program holds exclusively gives EBUSY and so counts as NoDevice, the same kind as a
    // device that has gone (ENXIO, ENODEV).
    PortError open_error(int err)
    {
        switch (err) {
        case ENOENT:
            return { PortError::Kind::NotFound, errno_text(err) };
        case EACCES:
        case EPERM:
            return { PortError::Kind::PermissionDenied, errno_text(err) };
        case EBUSY:
        case ENXIO:
        case ENODEV:
        case EWOULDBLOCK:
            return { PortError::Kind::NoDevice, errno_text(err) };
        default:
            return { PortError::Kind::Other, errno_text(err) };
        }
    }

    // Any count other than 5, 6 or 7 falls through to 8 bits, so a value out of range is not
    // reported.
    tcflag_t char_size(uint8_t bits)
    {
        switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
        }
    }

    // Rewrites only the flags and the two control characters, starting from what the driver
    // reported; bits not named here survive. The speed is set separately by the caller.
    void make_raw(termios& t, const SerialSettings& s)
    {
        t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON
            | IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
        t.c_oflag &= ~tcflag_t(OPOST);
        t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
        // The CS values share one bit field, so it has to be emptied before a new size is put in:
        // with CS8 (0x30) still set, adding CS7 (0x20) would leave CS8.
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        // CREAD turns the receiver on. CLOCAL ignores the carrier line, so a device that never
        // raises it can still be used.
        t.c_cflag |= CREAD | CLOCAL | char_size(s.data_bits);
        switch (s.parity) {
        case Parity::None:
            t.c_iflag |= IGNPAR;
            break;
        case Parity::Odd:
            t.c_cflag |= PARENB | PARODD;
            // INPCK makes the driver check parity on input. With IGNPAR and PARMRK both clear, a
            // byte that fails the check is read as a zero byte.
            t.c_iflag |= INPCK;
            break;
        case Parity::Even:
            t.c_cflag |= PARENB;
            t.c_iflag |= INPCK;
            break;
        }
        switch (s.flow_control) {
        case FlowControl::None:
            break;
        case FlowControl::Software:
            t.c_iflag |= IXON | IXOFF;
            break;
        case FlowControl::Hardware:
            t.c_cflag |= CRTSCTS;
            break;
        }
        if (s.stop_bits == StopBits::Two)
            t.c_cflag |= CSTOPB;
        // With both at 0 a read returns at once, and it returns 0 when no input is waiting.
        // SerialPort::read therefore has to poll first.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
    }

    /// The termios constant of a rate that has one, else 0.
    speed_t standard_speed(uint32_t baud)
    {
        // The B constants are codes and need not equal the rate, hence the lookup. 115200 gives
        // B115200; 250000 has no row and gives 0, which sends open() to set_custom_baud.
        static constexpr std::pair<uint32_t, speed_t> table[] = {
            { 50, B50 },
            { 75, B75 },
            { 110, B110 },
            { 134, B134 },
            { 150, B150 },
            { 200, B200 },
            { 300, B300 },
            { 600, B600 },
            { 1200, B1200 },
            { 1800, B1800 },
            { 2400, B2400 },
            { 4800, B4800 },
            { 9600, B9600 },
            { 19200, B19200 },
            { 38400, B38400 },
            { 57600, B57600 },
            { 115200, B115200 },
            { 230400, B230400 },
            { 460800, B460800 },
            { 500000, B500000 },
            { 576000, B576000 },
            { 921600, B921600 },
            { 1000000, B1000000 },
            { 1152000, B1152000 },
            { 1500000, B1500000 },
            { 2000000, B2000000 },
            { 2500000, B2500000 },
            { 3000000, B3000000 },
            { 3500000, B3500000 },
            { 4000000, B4000000 },
        };
        for (auto [rate, constant] : table)
            if (rate == baud)
                return constant;
        return 0;
    }

    /// Closes a half-configured descriptor, releasing exclusive mode first.
    struct OpenGuard {
        int fd;
        bool armed = true;
        // Runs on each early return of open(). The error text is built before locals are
        // destroyed, so the calls here cannot overwrite the errno it was made from.
        ~OpenGuard()
        {
            if (!armed)
                return;
            ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
    };

} // namespace

tarvo_base::Result<SerialPort, PortError> SerialPort::open(
    const std::string& path, const SerialSettings& settings)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the port from becoming
    // the controlling terminal, and O_CLOEXEC keeps it out of programs started later.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return tarvo_base::fail(open_error(errno));
    OpenGuard guard { fd };
    if (ioctl(fd, TIOCEXCL) != 0)
        return tarvo_base::fail(PortError { PortError::Kind::Other, errno_text(errno) });
    // TIOCEXCL only turns away later opens, so the lock also detects a program that already had
    // the port open, provided it takes flock() too. LOCK_NB reports that conflict instead of
    // waiting for it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK)
            return tarvo_base::fail(PortError { PortError::Kind::NoDevice, errno_text(err) });
        return tarvo_base::fail(PortError { PortError::Kind::Other, errno_text(err) });
    }

    termios wanted {};
    if (tcgetattr(fd, &wanted) != 0)
        return tarvo_base::fail(PortError { PortError::Kind::Other, errno_text(errno) });
    make_raw(wanted, settings);
    speed_t standard = standard_speed(settings.baud);
    // B38400 merely fills the place of a rate without a constant; set_custom_baud replaces it
    // further down. Passing the 0 on would mean B0, which hangs up the line.
    cfsetispeed(&wanted, standard == 0 ? B38400 : standard);
    cfsetospeed(&wanted, standard == 0 ? B38400 : standard);
    if (tcsetattr(fd, TCSANOW, &wanted) != 0)
        return tarvo_base::fail(PortError { PortError::Kind::Other, errno_text(errno) });
    // tcsetattr succeeds when it could apply even one of the changes, so the result has to be read
    // back and compared to notice a setting the driver refused.
    termios got {};
    if (tcgetattr(fd, &got) != 0)
        return tarvo_base::fail(PortError { PortError::Kind::Other, errno_text(errno) });
    if (got.c_iflag != wanted.c_iflag || got.c_oflag != wanted.c_oflag
        || got.c_cflag != wanted.c_cflag || got.c_lflag != wanted.c_lflag)
        return tarvo_base::fail(
            PortError { PortError::Kind::Other, "Settings did not apply correctly" });
    // A rate without its own constant is set exactly through termios2.
    if (standard == 0) {
        if (auto r = set_custom_baud(fd, settings.baud); !r)
            return tarvo_base::fail(PortError { PortError::Kind::Other, r.error() });
    }

    // Blocking from here on; every read and write waits through poll() with the timeout.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return tarvo_base::fail(PortError { PortError::Kind::Other, errno_text(errno) });
    // From here the SerialPort owns the descriptor; an armed guard would close it under the
    // returned object.
    guard.armed = false;
    return SerialPort(fd);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

SerialPort::~SerialPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

tarvo_base::Result<SerialPort, std::string> SerialPort::duplicate() const
{
    // The duplicate refers to the same open file, so line settings and the flock are shared, and
    // the lock lasts until both handles are closed. Each handle closes its own descriptor.
    int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return tarvo_base::fail(errno_text(errno));
    return SerialPort(fd);
}

// The buffer must not be empty: a read of zero bytes returns 0 and would be taken for Eof.
ReadResult SerialPort::read(std::span<uint8_t> buffer)
{
    pollfd p { fd_, POLLIN, 0 };
    int ready = ::poll(&p, 1, int(TIMEOUT.count()));
    // An interrupted wait is reported like a timeout, so the caller just reads again.
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return { ReadResult::Kind::TimedOut };
    if (ready < 0)
        return { ReadResult::Kind::Failed, 0, errno_text(errno) };
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0)
        return { ReadResult::Kind::Data, size_t(n) };
    // poll() announced something, yet there are no bytes: this is how a hangup shows. Without the
    // poll, a mere pause in the input would look the same.
    if (n == 0)
        return { ReadResult::Kind::Eof };
    if (errno == EINTR || errno == EAGAIN)
        return { ReadResult::Kind::TimedOut };
    return { ReadResult::Kind::Failed, 0, errno_text(errno) };
}

// The time limit applies to each wait and not to the whole call, so a long write may take far
// longer than TIMEOUT. On failure some of the bytes may already be out.
tarvo_base::Result<void, std::string> SerialPort::write_all(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        pollfd p { fd_, POLLOUT, 0 };
        int ready = ::poll(&p, 1, int(TIMEOUT.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return tarvo_base::fail(errno_text(errno));
        if (ready == 0)
            return tarvo_base::fail(
                fmt::format("write timed out with {} bytes left", bytes.size()));
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return tarvo_base::fail(errno_text(errno));
        // The device may take only part: if 4 of 10 bytes go, the next round offers the remaining
        // 6, and a timeout then reports 6 bytes left.
        bytes = bytes.subspan(size_t(n));
    }
    return {};
}

// The break lasts until a second call with false; the caller does the timing.
tarvo_base::Result<void, std::string> SerialPort::set_break(bool on)
{
    if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0)
        return tarvo_base::fail(errno_text(errno));
    return {};
}

namespace {

    tarvo_base::Result<void, std::string> set_line(int fd, int line, bool level)
    {
        // TIOCMBIS and TIOCMBIC change just the bits in the mask, so switching DTR leaves RTS as
        // it was, and the reverse.
        if (ioctl(fd, level ? TIOCMBIS : TIOCMBIC, &line) != 0)
            return tarvo_base::fail(errno_text(errno));
        return {};
    }

} // namespace

tarvo_base::Result<void, std::string> SerialPort::set_dtr(bool level)
{
    return set_line(fd_, TIOCM_DTR, level);
}

tarvo_base::Result<void, std::string> SerialPort::set_rts(bool level)
{
    return set_line(fd_, TIOCM_RTS, level);
}

} // namespace tarvo_core::serial
