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

    protocol::Reply answer(int fd, const Handler& handler)
    {
        auto line = read_line(fd);
        if (!line)
            return protocol::Reply::error(line.error());
        if (!tarvo_base::utf8::is_valid(*line))
            return protocol::Reply::error("stream did not contain valid UTF-8");
        auto request = protocol::read_request(tarvo_base::text::trim_end(*line));
        if (!request)
            return protocol::Reply::error("bad request: " + request.error());
        return handler(std::move(*request));
    }

    void name_thread(const char* name)
    {
        // Linux keeps 15 bytes of a thread name.
        std::string shortened(name);
        shortened.resize(std::min<std::size_t>(shortened.size(), 15));
        ::pthread_setname_np(::pthread_self(), shortened.c_str());
    }

    bool same_user(int fd, spdlog::logger& log)
    {
        ucred peer {};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            log.warn("refused a link connection: its peer cannot be told: {}", os_text(errno));
            return false;
        }
        if (peer.uid == ::geteuid())
            return true;
        log.warn(
            "refused a link connection from another user (uid {}, pid {})", peer.uid, peer.pid);
        return false;
    }

    void accept_loop(int listener, std::shared_ptr<const Handler> handler)
    {
        name_thread("torvane-ipc");
        // The thread runs until the process ends and holds its logger all that time, so that a
        // connection refused while the process exits neither looks the logger up in the registry
        // that static destruction is taking down nor uses one that the registry has freed.
        const auto log = tarvo_ui::activity_log::logger("torvane::ipc::unix");
        while (true) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(50)); // let descriptors free up
                continue;
            }
            if (!same_user(fd, *log)) {
                ::close(fd);
                continue;
            }
            try {
                std::thread([fd, handler] {
                    name_thread("torvane-ipc-request");
                    serve_connection(fd, *handler);
                    ::close(fd);
                }).detach();
            } catch (const std::system_error& e) {
                log->warn("no thread for a link request: {}", e.what());
                ::close(fd);
            }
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

void serve_connection(int fd, const Handler& handler)
{
    timeval tv {};
    tv.tv_sec = READ_TIMEOUT_SECONDS;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    protocol::Reply reply = answer(fd, handler);
    auto encoded = protocol::write_reply(reply);
    if (!encoded)
        return; // the client sees the connection close without an answer
    *encoded += '\n';
    write_all(fd, *encoded);
}

namespace unix {

    tarvo_base::Result<void, std::string> serve(
        Listener listener, std::shared_ptr<const Handler> handler)
    {
        try {
            std::thread([l = std::move(listener), handler]() mutable {
                accept_loop(l.fd(), std::move(handler));
            }).detach();
        } catch (const std::system_error& e) {
            return tarvo_base::fail(std::string(e.what()));
        }
        return {};
    }

} // namespace unix

} // namespace torvane::ipc
