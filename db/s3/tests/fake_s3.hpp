/*
 * Turns raw socket bytes into Seen records, hands them to a test's route function, and writes the
 * returned Answer back as HTTP/1.1. An acceptor thread starts one worker per connection, and a
 * worker loops over the requests on its socket until the client leaves or the Answer calls for a
 * close. The route runs on worker threads without the lock, so a route that keeps state must guard
 * it itself. One mutex covers the log of requests and the list of open sockets, which the
 * destructor uses to end blocked workers before joining them.
 */
#pragma once

// A small HTTP fake of an S3 service, for what s3rver cannot answer: error codes, object
// versions, bucket versioning, encryption, public-access blocks and locations, partial
// DeleteObjects answers, stalls, broken and malformed answers. It is a fake, not an S3
// implementation: each test routes requests to canned answers and reads back what was
// sent. It listens on an ephemeral port of 127.0.0.1 and serves keep-alive connections on
// one thread each.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace s3_fake {

struct Seen {
    std::string method;
    /// The path and query exactly as sent.
    std::string target;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    /// The route is first asked with the head alone (to hang up in the middle of an
    /// upload), then again with the body.
    bool head_only = false;

    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const
    {
        const auto q = target.find('?');
        return q == std::string::npos ? "" : target.substr(q + 1);
    }
    // Wrapping both sides in "&" makes whole names match: in "versions&prefix=a", "versions" and
    // "prefix" are found but "version" is not. The comparison is on the text as sent, so
    // percent-encoding is not undone.
    bool has_query(const std::string& part) const
    {
        const auto q = "&" + query() + "&";
        return q.find("&" + part + "&") != std::string::npos
            || q.find("&" + part + "=") != std::string::npos;
    }
};

struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    /// Send the head and this many bytes of the body, then close.
    std::optional<std::size_t> cut_after;
    /// Read the request head and this many body bytes, then close without answering.
    std::optional<std::size_t> close_reading_after;
    /// Never answer (until the fake stops).
    bool stall = false;
    /// Announce this Content-Length instead of the body's.
    std::optional<std::size_t> claimed_length;

    // The prolog is put in front here, so b starts at its root element. Nothing is escaped: the
    // caller supplies text that is already valid XML.
    static Answer xml(std::string b, int status = 200)
    {
        Answer a;
        a.status = status;
        a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::move(b);
        a.headers.emplace_back("Content-Type", "application/xml");
        return a;
    }
    static Answer error(int status, const std::string& code, const std::string& message)
    {
        return xml("<Error><Code>" + code + "</Code><Message>" + message
                + "</Message><RequestId>fake</RequestId></Error>",
            status);
    }
};

class FakeS3 {
public:
    using Route = std::function<Answer(const Seen&)>;

    explicit FakeS3(Route route)
        : route_(std::move(route))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname below reads back which one it
        // was.
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once the socket listens and port_ is set. A client may connect as soon as
        // the constructor returns, since the backlog holds it until accept runs.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeS3()
    {
        // Set before the shutdown, because the failing accept tells the end of the fake from a
        // passing error by this flag.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // After this join neither open_ nor workers_ can grow, so the loops below reach every
        // connection and thread.
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int c : open_)
                ::shutdown(c, SHUT_RDWR);
        }
        // The lock taken just above lies between setting stopping_ and this call, so a worker has
        // either seen the flag or is already waiting; no wake-up is lost. The joins run without
        // the lock because workers need it to finish.
        stalled_.notify_all();
        for (auto& t : workers_)
            t.join();
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<Seen> seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void accept_loop()
    {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                if (stopping_)
                    return;
                continue;
            }
            // Held across both pushes, so a new worker cannot finish its connection before it is
            // listed.
            std::lock_guard lock(mutex_);
            open_.push_back(c);
            workers_.emplace_back([this, c] { serve(c); });
        }
    }

    static bool read_more(int c, std::string& buf)
    {
        char tmp[65536];
        const auto n = ::recv(c, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        buf.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    static void send_all(int c, std::string_view s)
    {
        while (!s.empty()) {
            // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
            // would end the test process. One send may take only part of the data, hence the loop.
            const auto n = ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            s.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void serve(int c)
    {
        std::string buf;
        for (;;) {
            std::size_t head_end;
            while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
                if (!read_more(c, buf))
                    return finish(c);
            Seen s;
            const std::string head = buf.substr(0, head_end);
            // What follows the head stays in buf: the start of the body, or the next request.
            buf.erase(0, head_end + 4);
            const auto line_end = head.find("\r\n");
            const std::string line = head.substr(0, line_end);
            const auto sp1 = line.find(' ');
            const auto sp2 = line.rfind(' ');
            s.method = line.substr(0, sp1);
            // For "GET /b?x=1 HTTP/1.1" the spaces are at 3 and 10, which leaves the six
            // characters "/b?x=1".
            s.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
            while (pos < head.size()) {
                auto e = head.find("\r\n", pos);
                // The last header has no line end of its own, since the blank line was cut off
                // with the head.
                if (e == std::string::npos)
                    e = head.size();
                const std::string h = head.substr(pos, e - pos);
                const auto colon = h.find(':');
                if (colon != std::string::npos) {
                    std::string name = h.substr(0, colon);
                    for (auto& ch : name)
                        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    auto value = h.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.erase(0, 1);
                    // A repeated header keeps its last value.
                    s.headers[name] = value;
                }
                pos = e + 2;
            }
            std::size_t length = 0;
            if (auto it = s.headers.find("content-length"); it != s.headers.end())
                length = std::stoull(it->second);
            // The route is asked twice per request unless the first answer closes early, so a
            // route that counts calls has to look at head_only. Of this first answer only
            // close_reading_after is used.
            Seen probe = s;
            probe.head_only = true;
            Answer a = route_(probe);
            if (a.close_reading_after) {
                // With a length of 1000 and a limit of 100, reading stops once at least 100 bytes
                // are buffered. The request is recorded with an empty body.
                while (buf.size() < std::min(length, *a.close_reading_after))
                    if (!read_more(c, buf))
                        break;
                record(std::move(s));
                return finish(c);
            }
            while (buf.size() < length)
                if (!read_more(c, buf))
                    return finish(c);
            s.body = buf.substr(0, length);
            buf.erase(0, length);
            a = route_(s);
            // Recorded before answering, so a client that has its answer already finds the request
            // in seen(), and a stalled request shows up too.
            record(s);
            if (a.stall) {
                std::unique_lock lock(mutex_);
                stalled_.wait(lock, [this] { return stopping_.load(); });
                // The wait returns with mutex_ held, so finish() would deadlock here.
                return finish_locked(c);
            }
            std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Fake\r\n";
            for (const auto& [n, v] : a.headers)
                out += n + ": " + v + "\r\n";
            // A HEAD answer has no length of its own, as the empty body's 0 would mislead; a route
            // gives claimed_length or its own header.
            if (s.method != "HEAD" || a.claimed_length)
                out += "Content-Length: " + std::to_string(a.claimed_length.value_or(a.body.size()))
                    + "\r\n";
            out += "\r\n";
            // Content-Length above still tells the full size: a 10-byte body cut after 4 announces
            // 10 and sends 4.
            if (s.method != "HEAD")
                out += a.cut_after ? a.body.substr(0, *a.cut_after) : a.body;
            send_all(c, out);
            // Closing is what shows the client that the announced bytes are not coming; the
            // connection could not be reused anyway.
            if (a.cut_after || a.claimed_length)
                return finish(c);
        }
    }

    void record(Seen s)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(s));
    }

    void finish(int c)
    {
        std::lock_guard lock(mutex_);
        finish_locked(c);
    }

    // The caller holds mutex_. The entry becomes -1 in the same locked step as the close, because
    // the kernel may give the number to a new connection, which the destructor or a later finish
    // must not mistake for this one.
    void finish_locked(int c)
    {
        ::shutdown(c, SHUT_RDWR);
        for (auto& o : open_)
            if (o == c) {
                ::close(c);
                o = -1;
            }
    }

    Route route_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;
    // Guards open_ and seen_, and workers_ while the acceptor runs.
    mutable std::mutex mutex_;
    std::condition_variable stalled_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::vector<Seen> seen_;
};

} // namespace s3_fake
