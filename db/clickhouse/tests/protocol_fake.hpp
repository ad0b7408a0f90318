#pragma once

// A protocol fake of a newer ClickHouse server's HTTP interface, for what the 18.16 server on
// this machine cannot say: the exception-code and summary headers, exceptions written after
// status 200, answers beyond the byte limits, broken streams, redirects, grants and roles,
// EXPLAIN ESTIMATE and the newer types. Each request is answered by a handler the test gives;
// every request is recorded.
// Threading: serves on its own thread; the recorded requests are read under a lock.

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ch_fake {

struct Request {
    std::string target; // path and query
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

struct Reply {
    Reply(int s = 200, std::vector<std::pair<std::string, std::string>> h = {}, std::string b = {},
        bool l = false)
        : status(s)
        , headers(std::move(h))
        , body(std::move(b))
        , length(l)
    {
    }
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Sends Content-Length (else the body ends when the connection closes).
    bool length = false;
    /// Called after `body` until it returns false, each call's text sent as it comes.
    std::function<bool(std::string&)> more;
    /// Closes the connection after this many body bytes, mid-stream.
    std::size_t cut_after = std::string::npos;
};

class ProtocolFake {
public:
    explicit ProtocolFake(std::function<Reply(const Request&)> handler)
        : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ProtocolFake()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Request> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    static bool send_all(int fd, std::string_view data)
    {
        while (!data.empty()) {
            const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void serve()
    {
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            std::thread([this, fd] { answer(fd); }).detach();
        }
    }

    void answer(int fd)
    {
        std::string in;
        char buf[65536];
        std::size_t head_end;
        while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            in.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        const std::string head = in.substr(0, head_end);
        const auto first_sp = head.find(' ');
        r.target = head.substr(first_sp + 1, head.find(' ', first_sp + 1) - first_sp - 1);
        std::size_t at = head.find("\r\n");
        while (at != std::string::npos && at < head.size()) {
            const auto next = head.find("\r\n", at + 2);
            const auto line
                = head.substr(at + 2, (next == std::string::npos ? head.size() : next) - at - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            at = next;
        }
        const std::size_t length
            = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        r.body = in.substr(head_end + 4);
        while (r.body.size() < length) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        Reply reply = handler_(r);
        std::string out
            = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nConnection: close\r\n";
        for (const auto& [k, v] : reply.headers)
            out += k + ": " + v + "\r\n";
        if (reply.length)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "\r\n";
        bool ok = send_all(fd, out);
        const std::string_view body = reply.body;
        if (ok)
            ok = send_all(fd, body.substr(0, std::min(body.size(), reply.cut_after)));
        if (ok && reply.cut_after == std::string::npos && reply.more) {
            std::string chunk;
            while (ok && reply.more(chunk)) {
                ok = send_all(fd, chunk);
                chunk.clear();
            }
        }
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buf, sizeof buf, 0) > 0) { }
        ::close(fd);
    }

    std::function<Reply(const Request&)> handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Request> requests_;
};

/// A JSONCompact body.
inline std::string compact(const std::string& meta, const std::string& data)
{
    return "{\"meta\":" + meta + ",\"data\":" + data + ",\"rows\":1}";
}

} // namespace ch_fake
