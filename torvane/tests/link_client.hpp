#pragma once

// The sibling app as the tests play it: raw JSON lines written to the running program's socket
// and the raw reply line read back, without the program's own protocol writer or reader, so
// that a fault shared by both ends cannot hide.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace torvane_link_test {

using namespace std::chrono_literals;

/// A connected socket, closed with the object.
struct Connection {
    int fd = -1;
    explicit Connection(const std::filesystem::path& socket)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool write_all(const std::string& bytes) const
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    /// The bytes up to and including the first line feed, or up to the end of the stream;
    /// none when nothing ends the line within the bound.
    std::optional<std::string> read_line(std::chrono::milliseconds bound) const
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (out.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out.substr(0, out.find('\n') + 1);
    }
};

/// One exchange: the line (a line feed added) and the reply line; "" when the connection fails
/// or closes without a reply.
inline std::string ask(const std::filesystem::path& socket, const std::string& line,
    std::chrono::milliseconds bound = 20s)
{
    Connection c(socket);
    if (c.fd < 0 || !c.write_all(line + "\n"))
        return "";
    return c.read_line(bound).value_or("");
}

/// The text of a string member of a reply line (no escapes in the values tests read).
inline std::optional<std::string> member(const std::string& reply, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(reply, m, std::regex("\"" + key + "\":\"([^\"]*)\"")))
        return m[1].str();
    return std::nullopt;
}

inline std::string error_line(const std::string& kind, const std::string& message)
{
    return R"({"reply":"error","message":")" + message + R"(","kind":")" + kind + "\"}\n";
}

} // namespace torvane_link_test
