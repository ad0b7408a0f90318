#include "tarvo-link/socket.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_link::socket {

namespace {

    // Owns one descriptor; closed on every way out of `send_to`.
    class Fd {
    public:
        explicit Fd(int fd)
            : fd_(fd)
        {
        }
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

    std::optional<std::string> home_dir()
    {
        if (auto home = env("HOME"); home && !home->empty())
            return home;
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(size > 0 ? std::size_t(size) : 16384, '\0');
        passwd entry {};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
            || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }

    bool is_unicode_space(std::string_view text, std::size_t end, std::size_t& width)
    {
        auto ends_with = [&](std::string_view seq) {
            if (end < seq.size() || text.substr(end - seq.size(), seq.size()) != seq)
                return false;
            width = seq.size();
            return true;
        };
        unsigned char last = static_cast<unsigned char>(text[end - 1]);
        if (last == ' ' || (last >= 0x09 && last <= 0x0D)) {
            width = 1;
            return true;
        }
        static constexpr std::string_view spaces[] = { "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
            "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80" };
        for (auto seq : spaces)
            if (ends_with(seq))
                return true;
        // U+2000..U+200A
        if (end >= 3 && static_cast<unsigned char>(text[end - 3]) == 0xE2
            && static_cast<unsigned char>(text[end - 2]) == 0x80 && last >= 0x80 && last <= 0x8A) {
            width = 3;
            return true;
        }
        return false;
    }

} // namespace

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    std::size_t width = 0;
    while (end > 0 && is_unicode_space(text, end, width))
        end -= width;
    return text.substr(0, end);
}

std::optional<std::filesystem::path> data_dir()
{
    if (auto dir = env("TORVANE_DATA_DIR"))
        return std::filesystem::path(*dir);
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    std::filesystem::path data_home;
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        data_home = *xdg;
    else
        data_home = std::filesystem::path(*home) / ".local/share";
    return data_home / "Torvane";
}

std::filesystem::path socket_path(const std::filesystem::path& data_dir)
{
    auto path = data_dir / "ipc.sock";
    if (path.native().size() <= 100)
        return path;
    std::string user = "user";
    if (auto value = env("USER"); value && json::valid_utf8(*value))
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
    if (path.size() >= sizeof(address.sun_path))
        return SendError { SendErrorKind::InvalidInput, "path must be shorter than SUN_LEN" };
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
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
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0)
        return os_error(errno);
    if (peer.uid != ::geteuid())
        return SendError { SendErrorKind::Other,
            "the socket " + path + " belongs to another user" };

    timeval tv {};
    tv.tv_sec = timeout.count() / 1000;
    tv.tv_usec = (timeout.count() % 1000) * 1000;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0
        || ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0)
        return os_error(errno);

    auto encoded = protocol::write_request(request);
    if (!encoded)
        return SendError { SendErrorKind::Other, encoded.error() };
    std::string buffer = std::move(*encoded);
    buffer += '\n';
    std::size_t sent = 0;
    while (sent < buffer.size()) {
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
        if (n == 0)
            break;
        line.append(chunk, std::size_t(n));
    }
    if (auto newline = line.find('\n'); newline != std::string::npos)
        line.resize(newline + 1);
    if (!json::valid_utf8(line))
        return SendError { SendErrorKind::InvalidData, "stream did not contain valid UTF-8" };
    std::string_view text = trim_end(line);
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos)
        return SendError { SendErrorKind::UnexpectedEof,
            "Torvane closed the connection without answering" };
    auto reply = protocol::read_reply(text);
    if (!reply)
        return SendError { SendErrorKind::Other, reply.error() };
    return std::move(*reply);
}

} // namespace tarvo_link::socket
