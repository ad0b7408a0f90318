/*
 * Sends one request to a running instance over a Unix stream socket and turns each way it can end
 * into a reply, "no instance" or an error. The order of steps carries the guarantees: connect,
 * check who owns the peer, set the timeouts, encode the request, and only then write. The answer
 * is read up to its first line feed, checked as UTF-8 and parsed. The path comes from the data
 * directory and, when that path is too long, from the environment; no state is kept between calls.
 */
#include "tarvo-link/socket.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_link::socket {

namespace utf8 = tarvo_base::utf8;

namespace {

    // Owns one descriptor; closed on every way out of `send_to`.
    class Fd {
    public:
        explicit Fd(int fd)
            : fd_(fd)
        {
        }
        // Not copyable, because two owners would close the same descriptor number twice, and the
        // second close could hit a descriptor opened in between.
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        ~Fd()
        {
            if (fd_ >= 0)
                ::close(fd_);
        }
        int get() const { return fd_; }

    private:
        int fd_;
    };

    SendError os_error(int code)
    {
        return SendError { SendErrorKind::Os, std::strerror(code), code };
    }

    std::optional<std::string> env(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    }

} // namespace

std::filesystem::path socket_path(const std::filesystem::path& data_dir)
{
    auto path = data_dir / "ipc.sock";
    // A directory of 91 bytes plus "/ipc.sock" (9 bytes) is 100 and stays; one byte more moves the
    // socket. Linux gives `sun_path` 108 bytes, so a path kept here fits with its terminating
    // null.
    if (path.native().size() <= 100)
        return path;
    std::string user = "user";
    if (auto value = env("USER"); value && utf8::is_valid(*value))
        user = *value;
    std::string tmp = env("TMPDIR").value_or("/tmp");
    return std::filesystem::path(tmp) / ("torvane-" + user + ".sock");
}

SendOutcome send_to(const std::filesystem::path& dir, const protocol::Request& request,
    std::chrono::milliseconds timeout)
{
    const std::string path = socket_path(dir).native();
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return os_error(errno);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.find('\0') != std::string::npos)
        return SendError { SendErrorKind::InvalidInput,
            "paths must not contain interior null bytes" };
    // The fallback path is not measured in `socket_path`, so a long TMPDIR is caught here. The
    // `>=` keeps one byte of the zeroed array as the terminator after the copy.
    if (path.size() >= sizeof(address.sun_path))
        return SendError { SendErrorKind::InvalidInput, "path must be shorter than SUN_LEN" };
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved at once, since later calls such as `unlink` may overwrite `errno`.
        int code = errno;
        if (code == ENOENT)
            return NoInstance {};
        if (code == ECONNREFUSED) {
            ::unlink(path.c_str());
            return NoInstance {};
        }
        return os_error(code);
    }

    // Only an instance of this user may receive the request: a socket in a shared
    // temporary folder could be anybody's.
    ucred peer {};
    socklen_t peer_size = sizeof(peer);
    // The kernel reports the credentials of the process that called `listen`, so the peer cannot
    // choose what it claims. This has to come before the first `send`.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0)
        return os_error(errno);
    if (peer.uid != ::geteuid())
        return SendError { SendErrorKind::Other,
            "the socket " + path + " belongs to another user" };

    timeval tv {};
    tv.tv_sec = timeout.count() / 1000;
    // The rest is in microseconds: 1500 ms becomes 1 s and 500000 µs.
    tv.tv_usec = (timeout.count() % 1000) * 1000;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0
        || ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0)
        return os_error(errno);

    // Encoding can fail, for example on a folder that is not UTF-8. Doing it before the loop means
    // the peer then sees a closed connection and no partial line.
    auto encoded = protocol::write_request(request);
    if (!encoded)
        return SendError { SendErrorKind::Other, encoded.error() };
    std::string buffer = std::move(*encoded);
    buffer += '\n';
    std::size_t sent = 0;
    while (sent < buffer.size()) {
        // A stream socket may take only part of the buffer, so `sent` moves on by what was
        // accepted. MSG_NOSIGNAL makes a closed peer an EPIPE error where SIGPIPE would end the
        // process.
        ssize_t n = ::send(fd.get(), buffer.data() + sent, buffer.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        if (n == 0)
            return SendError { SendErrorKind::WriteZero, "failed to write whole buffer" };
        sent += std::size_t(n);
    }

    // One line, read through an 8 KiB buffer; nothing after the first line feed is used.
    std::string line;
    char chunk[8192];
    while (line.find('\n') == std::string::npos) {
        ssize_t n = ::recv(fd.get(), chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        // End of stream is not an error yet: a reply without a line feed is still parsed, and an
        // empty one is reported below.
        if (n == 0)
            break;
        line.append(chunk, std::size_t(n));
    }
    // Cut before the UTF-8 check, so bytes that arrived after the line cannot spoil a good reply.
    if (auto newline = line.find('\n'); newline != std::string::npos)
        line.resize(newline + 1);
    if (!utf8::is_valid(line))
        return SendError { SendErrorKind::InvalidData, "stream did not contain valid UTF-8" };
    std::string_view text = tarvo_base::text::trim_end(line);
    if (tarvo_base::text::trim_ascii(text).empty())
        return SendError { SendErrorKind::UnexpectedEof,
            "Torvane closed the connection without answering" };
    auto reply = protocol::read_reply(text);
    if (!reply)
        return SendError { SendErrorKind::Other, reply.error() };
    return std::move(*reply);
}

} // namespace tarvo_link::socket
