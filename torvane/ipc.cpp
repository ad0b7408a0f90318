#include "torvane/ipc.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-link/socket.hpp"
#include "tarvo-ui/activity_log.hpp"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace torvane::ipc {

namespace protocol = tarvo_link::protocol;

namespace {

    // A client that never finishes its line would hold its thread for good.
    constexpr int READ_TIMEOUT_SECONDS = 30;

    std::string os_text(int code)
    {
        return std::strerror(code);
    }

    tarvo_base::Result<sockaddr_un, std::string> address_of(const std::filesystem::path& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string& text = path.native();
        if (text.size() >= sizeof(address.sun_path))
            return tarvo_base::fail(std::string("path must be shorter than SUN_LEN"));
        std::memcpy(address.sun_path, text.data(), text.size());
        return address;
    }

    int bind_once(const sockaddr_un& address)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -errno;
        // On Linux the socket file takes the mode of the socket's inode, so this keeps it
        // private from the moment it exists.
        ::fchmod(fd, 0600);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(fd, 64) != 0) {
            int code = errno;
            ::close(fd);
            return -code;
        }
        ::chmod(address.sun_path, 0600);
        return fd;
    }

    bool someone_answers(const sockaddr_un& address)
    {
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return false;
        bool live
            = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(probe);
        return live;
    }

    // Binds at `path` itself, removing a stale socket file nobody answers on.
    tarvo_base::Result<Listener, std::string> bind_in_place(
        const std::filesystem::path& path, const sockaddr_un& address)
    {
        int fd = bind_once(address);
        if (fd >= 0)
            return Listener(fd);
        if (-fd != EADDRINUSE)
            return tarvo_base::fail(os_text(-fd));
        if (someone_answers(address))
            return tarvo_base::fail(os_text(EADDRINUSE));
        if (::unlink(path.c_str()) != 0)
            return tarvo_base::fail(os_text(errno));
        fd = bind_once(address);
        if (fd < 0)
            return tarvo_base::fail(os_text(-fd));
        return Listener(fd);
    }

    void write_all(int fd, const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // the client has gone; nothing to do
            sent += std::size_t(n);
        }
    }

    // Reads up to the first line feed or the end of the stream.
    tarvo_base::Result<std::string, std::string> read_line(int fd)
    {
        std::string line;
        char chunk[8192];
        while (true) {
            ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return tarvo_base::fail(os_text(errno));
            if (n == 0)
                return line;
            line.append(chunk, std::size_t(n));
            if (auto newline = line.find('\n'); newline != std::string::npos) {
                line.resize(newline + 1);
                return line;
            }
            if (line.size() > MAX_LINE)
                return tarvo_base::fail("bad request: the request line is longer than "
                    + std::to_string(MAX_LINE) + " bytes");
        }
    }

} // namespace

Listener::~Listener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

tarvo_base::Result<Listener, std::string> bind_listener(const std::filesystem::path& path)
{
    auto address = TRY(address_of(path));
    // The socket is bound and listening under a name of this process first and then linked to
    // its path, so the path never names a socket that refuses connections: a second launch
    // that met one would take it for stale, remove it and start a second window.
    auto own = path;
    own += "." + std::to_string(::getpid());
    auto own_address = address_of(own);
    if (!own_address)
        return bind_in_place(path, address); // no room for the longer name
    ::unlink(own.c_str()); // left by a process that had this pid
    int fd = bind_once(*own_address);
    if (fd < 0)
        return tarvo_base::fail(os_text(-fd));
    Listener listener(fd);
    auto link_own = [&] { return ::link(own.c_str(), path.c_str()) == 0 ? 0 : errno; };
    int linked = link_own();
    if (linked == EEXIST) {
        if (someone_answers(address))
            linked = EADDRINUSE;
        else if (::unlink(path.c_str()) != 0)
            linked = errno;
        else
            linked = link_own();
    }
    ::unlink(own.c_str());
    if (linked == EEXIST)
        linked = EADDRINUSE;
    if (linked != 0)
        return tarvo_base::fail(os_text(linked));
    return listener;
}

std::optional<std::string> reply_line(
    const tarvo_base::Result<std::string, std::string>& line, const Handler& handler)
{
    auto reply = [&]() -> protocol::Reply {
        if (!line)
            return protocol::Reply::error(line.error());
        if (!tarvo_base::utf8::is_valid(*line))
            return protocol::Reply::error("stream did not contain valid UTF-8");
        auto request = protocol::read_request(tarvo_base::text::trim_end(*line));
        if (!request)
            return protocol::Reply::error("bad request: " + request.error());
        return handler(std::move(*request));
    }();
    auto encoded = protocol::write_reply(reply);
    if (!encoded)
        return std::nullopt;
    *encoded += '\n';
    return std::move(*encoded);
}

void serve_connection(int fd, const Handler& handler)
{
    timeval tv {};
    tv.tv_sec = READ_TIMEOUT_SECONDS;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (auto bytes = reply_line(read_line(fd), handler))
        write_all(fd, *bytes);
}

} // namespace torvane::ipc
