// A server that answers a page's SELECT with more points than its LIMIT, without end: no real
// InfluxDB sends more than it was asked for, so the peer is ours. It answers /ping as a version 1
// server, every other statement with an empty result, and a SELECT with one series whose values
// go on in chunks until the client closes the connection (or 256 MiB, after which it ends the
// answer properly). It tells how much it sent and whether the client closed first.

#include "testing/tcp_peers.hpp"

#include "db/influxdb/driver/connection.hpp"
#include "db/influxdb/tests/server/support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace influx_test;
using tarvo_db_core::query::QueryRequest;

class EndlessPeer {
public:
    static constexpr std::uint64_t most_bytes = 256ull << 20;

    /// A trickling peer sends one point every half second, for at most 90 s, then ends.
    explicit EndlessPeer(bool trickle = false)
        : trickle_(trickle)
    {
        listener_ = torvane_testing::listen_on(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessPeer()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    /// The bytes of the endless answers sent, and whether their reader closed before the end.
    std::uint64_t sent() const { return sent_; }
    bool closed_early() const { return closed_early_; }
    bool answered() const { return answered_; }

private:
    void serve()
    {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            session(fd); // one connection at a time: the driver makes one request at a time
            ::close(fd);
        }
    }

    bool send_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool chunk(int fd, std::string_view data)
    {
        char head[32];
        const int n = std::snprintf(head, sizeof head, "%zx\r\n", data.size());
        return send_all(fd, std::string_view(head, static_cast<std::size_t>(n)))
            && send_all(fd, data) && send_all(fd, "\r\n");
    }

    void session(int fd)
    {
        std::string in;
        char buf[4096];
        for (;;) {
            const auto end = in.find("\r\n\r\n");
            if (end == std::string::npos) {
                const auto n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            const std::string head = in.substr(0, end);
            in.erase(0, end + 4);
            if (head.starts_with("GET /ping")) {
                if (!send_all(fd,
                        "HTTP/1.1 204 No Content\r\nX-Influxdb-Version: 1.8.10\r\n"
                        "Content-Length: 0\r\n\r\n"))
                    return;
                continue;
            }
            if (head.find("q=SELECT") == std::string::npos) {
                const std::string empty = R"({"results":[{"statement_id":0}]})";
                if (!send_all(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                            + std::to_string(empty.size()) + "\r\n\r\n" + empty))
                    return;
                continue;
            }
            endless(fd);
            return;
        }
    }

    void endless(int fd)
    {
        answered_ = true;
        if (!send_all(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Transfer-Encoding: chunked\r\n\r\n")
            || !chunk(fd,
                R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","value"],"values":[)"))
            return;
        std::uint64_t point = 0;
        if (trickle_) {
            for (; point < 180 && !stopping_; ++point) {
                const auto row = (point ? ",[" : "[") + std::to_string(1700000000000 + point) + ","
                    + std::to_string(point) + ".5]";
                if (!chunk(fd, row)) {
                    closed_early_ = true;
                    return;
                }
                sent_ += row.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            (void)(chunk(fd, "]}]}]}") && send_all(fd, "0\r\n\r\n"));
            return;
        }
        while (sent_ < most_bytes) {
            std::string rows;
            for (int i = 0; i < 2000; ++i, ++point)
                rows += (point ? "," : "")
                    + ("[" + std::to_string(1700000000000 + point) + "," + std::to_string(point)
                        + ".5]");
            if (!chunk(fd, rows)) {
                closed_early_ = true;
                return;
            }
            sent_ += rows.size();
        }
        (void)(chunk(fd, "]}]}]}") && send_all(fd, "0\r\n\r\n"));
    }

    bool trickle_ = false;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::atomic<std::uint64_t> sent_ { 0 };
    std::atomic<bool> closed_early_ { false };
    std::atomic<bool> answered_ { false };
    std::thread thread_;
};

TEST(InfluxEndlessAnswer, APageIsReadUpToItsRowsAndTheRequestClosed)
{
    EndlessPeer peer;
    auto c = connect(v1_profile(std::to_string(peer.port()), "tarvo"), "secret");
    ASSERT_TRUE(c);
    // What a measurement page sends: its LIMIT in the statement and as the row limit.
    auto page = QueryRequest::from_statement("SELECT * FROM \"cpu\" LIMIT 100 OFFSET 0");
    page.database = "tarvo";
    page.row_limit = 100;
    auto read = std::async(std::launch::async, [&] { return c->execute(page); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto result = read.get();
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_TRUE(peer.answered());
    ASSERT_EQ(result->rows.size(), 100u);
    EXPECT_EQ(result->rows[99][1], tarvo_db_core::core::Value::floating(99.5));
    ASSERT_EQ(result->columns.size(), 2u);
    EXPECT_EQ(result->columns[1].name, "value");
    EXPECT_TRUE(result->rows_truncated());
    // The client closed the connection long before the end: a few chunks went out, and what
    // the socket buffers held.
    ASSERT_TRUE(torvane_testing::wait_until(
        [&] { return peer.closed_early(); }, std::chrono::milliseconds(5000)));
    EXPECT_LT(peer.sent(), 16u << 20);
}

TEST(InfluxEndlessAnswer, AnAnswerThatTricklesEndsWithTheRequestTimeOut)
{
    // Each half second brings a byte, so only a bound on the whole request ends it.
    EndlessPeer peer(true);
    auto c = connect(v1_profile(std::to_string(peer.port()), "tarvo"), "secret");
    ASSERT_TRUE(c);
    auto statement = QueryRequest::from_statement("SELECT * FROM \"cpu\"");
    statement.database = "tarvo";
    auto read = std::async(std::launch::async, [&] { return c->execute(statement); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto result = read.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), tarvo_db_core::core::DbErrorKind::Connection);
    EXPECT_TRUE(torvane_testing::wait_until(
        [&] { return peer.closed_early(); }, std::chrono::milliseconds(5000)));
}

} // namespace
