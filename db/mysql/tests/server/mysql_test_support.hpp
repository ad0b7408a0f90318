/*
 * Takes a server test from environment variables to an open connection and its results. profile()
 * fills the settings, connect() adds the password and dials, and the helpers built on it report a
 * failed step to gtest as a non-fatal failure and hand back an empty value, so callers must be
 * ready for a null connection or an empty result. Relay works on its own: a test points a profile
 * at its port(), and one thread per accepted session copies bytes both ways until a side closes,
 * the byte budget is used up or the relay is destroyed.
 */
#pragma once

// Profiles for the MariaDB test servers, statement helpers, and a small TCP relay that
// stands between the driver and a real server (to reach it under another address, or to
// cut a session in the middle of a result).

#include "db/core/query/packed_rows.hpp"
#include "db/mysql/driver/connection.hpp"
#include "db/mysql/driver/mysql_driver.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mysql_test {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_mysql::driver::MysqlConnection;
using tarvo_db_mysql::driver::MysqlDriver;

// An unset variable reads as an empty string, the same as one set to nothing.
inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline core::ConnectionProfile profile(const std::string& port, const std::string& user,
    const std::string& ssl_mode, const std::string& database = "appdb",
    const std::string& host = "127.0.0.1")
{
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::MariaDB;
    p.config.host = host;
    // std::stoi throws on an empty string, so an unset port variable ends the test with an
    // exception here, before a connection is tried.
    p.config.port = static_cast<std::uint16_t>(std::stoi(port));
    p.config.user = user;
    p.config.database = database;
    p.config.ssl_mode = ssl_mode;
    return p;
}

inline tarvo_base::SecretString password()
{
    return tarvo_base::SecretString(env("TEST_PASSWORD"));
}

// Returns the error without reporting it, so a test can check a connection that is meant to be
// refused.
inline core::DbResult<std::unique_ptr<core::Connection>> connect(
    const core::ConnectionProfile& p, core::DriverKind kind = core::DriverKind::MariaDB)
{
    MysqlDriver driver(kind);
    auto pw = password();
    return driver.connect_with_password(p, &pw);
}

inline std::unique_ptr<core::Connection> connect_or_fail(
    const core::ConnectionProfile& p, core::DriverKind kind = core::DriverKind::MariaDB)
{
    auto conn = connect(p, kind);
    EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error().text());
    return conn ? std::move(*conn) : nullptr;
}

/// The app account on the TLS server, without TLS.
inline std::unique_ptr<core::Connection> app(const std::string& database = "appdb")
{
    return connect_or_fail(profile(env("TEST_MARIADB_PORT"), "app", "DISABLED", database));
}

/// root on the TLS server, without TLS and without a database.
inline std::unique_ptr<core::Connection> root()
{
    return connect_or_fail(profile(env("TEST_MARIADB_PORT"), "root", "DISABLED", ""));
}

inline query::QueryResult run(core::Connection& c, const std::string& sql)
{
    auto r = c.execute(query::QueryRequest::from_statement(sql));
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().text());
    return r ? std::move(*r) : query::QueryResult {};
}

/// The rows of a request read through the packed path, every chunk joined.
inline query::PackedRows packed(core::Connection& c, const query::QueryRequest& request)
{
    // If the request fails midway, the chunks delivered before the failure are still returned.
    query::PackedRows all;
    auto r = c.execute_packed(request, [&all](query::PackedRows&& rows) -> core::DbResult<void> {
        all.splice(std::move(rows));
        return {};
    });
    EXPECT_TRUE(r.has_value()) << request.statement << ": " << (r ? "" : r.error().text());
    return all;
}

inline query::QueryRequest limited(std::string sql, std::uint32_t limit)
{
    auto r = query::QueryRequest::from_statement(std::move(sql));
    r.row_limit = limit;
    return r;
}

inline query::QueryRequest read_only(std::string sql)
{
    auto r = query::QueryRequest::from_statement(std::move(sql));
    r.enforce_ceiling = true;
    r.ceiling = query::ExecutionClassification::Read;
    return r;
}

// Missing metadata, a missing key and a value other than JSON true all count as not truncated.
inline bool truncated(const query::QueryResult& r)
{
    return r.metadata && r.metadata->contains("rows_truncated")
        && (*r.metadata)["rows_truncated"] == true;
}

// A failed cast to a reference throws std::bad_cast; there is no null to check for.
inline MysqlConnection& as_mysql(core::Connection& c)
{
    return dynamic_cast<MysqlConnection&>(c);
}

/// A TCP relay on `listen_host` (a free port) to 127.0.0.1:`target_port`. With a byte
/// budget it cuts every relayed session once that many bytes came back from the server.
/// Threading: its own accept thread and two copy threads per session; stopped on
/// destruction.
class Relay {
public:
    Relay(std::string listen_host, std::uint16_t target_port,
        std::uint64_t cut_after_server_bytes = 0);
    ~Relay();
    std::uint16_t port() const { return port_; }
    /// Server bytes relayed so far over every session.
    std::uint64_t server_bytes() const { return server_bytes_.load(); }

private:
    void serve();
    void pump(int client);
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t target_port_;
    // Applies to each session separately; 0 means sessions are not cut.
    std::uint64_t cut_after_;
    std::atomic<bool> stop_ { false };
    std::atomic<std::uint64_t> server_bytes_ { 0 };
    std::thread thread_;
    std::mutex sessions_lock_;
    // Threads of sessions that have ended stay here too, until the destructor joins them.
    std::vector<std::thread> sessions_;
};

inline Relay::Relay(std::string listen_host, std::uint16_t target_port, std::uint64_t cut_after)
    : target_port_(target_port)
    , cut_after_(cut_after)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which makes bind() pick a free one.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, listen_host.c_str(), &a.sin_addr);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::listen(listener_, 16) != 0)
        ADD_FAILURE() << "relay cannot listen on " << listen_host;
    // Reads back the port that bind() chose, so port() is valid as soon as the constructor
    // returns.
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses listener_ at once.
    thread_ = std::thread([this] { serve(); });
}

inline Relay::~Relay()
{
    // Set before the shutdown, so that the accept thread woken by it finds the flag and returns.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // With the accept thread gone no session can be added, so the loop below joins them all.
    // Sessions see stop_ within one poll timeout, about 100 ms when idle.
    thread_.join();
    ::close(listener_);
    std::lock_guard lock(sessions_lock_);
    for (auto& t : sessions_)
        t.join();
}

inline void Relay::serve()
{
    for (;;) {
        pollfd p { listener_, POLLIN, 0 };
        // The timeout bounds how long a quiet relay takes to notice stop_.
        if (::poll(&p, 1, 100) < 0 || stop_)
            return;
        if (!(p.revents & POLLIN))
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::lock_guard lock(sessions_lock_);
        // The new thread owns the client descriptor from here on, and pump() closes it.
        sessions_.emplace_back([this, client] { pump(client); });
    }
}

inline void Relay::pump(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(target_port_);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // If the target refuses, the client is simply closed without having received a byte.
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::uint64_t from_server = 0;
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
            if (::poll(p, 2, 100) < 0)
                break;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                // Hangups and errors are let through to recv(), whose result of 0 or less then
                // ends the session; skipping them would make poll() return at once, over and over.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                std::size_t send_n = static_cast<std::size_t>(n);
                if (i == 1) {
                    // With a budget of 100, 80 bytes already relayed and 50 just read, send_n
                    // becomes 20. The session is marked closed, but those 20 bytes are still sent
                    // below, so the client gets exactly 100. Bytes from the client do not count.
                    if (cut_after_ && from_server + send_n >= cut_after_) {
                        send_n = static_cast<std::size_t>(cut_after_ - from_server);
                        closed = true;
                    }
                    from_server += send_n;
                    server_bytes_ += send_n;
                }
                // p[1 - i] is the opposite side. MSG_NOSIGNAL turns a write to a closed peer into
                // an error return, where SIGPIPE would end the whole test process.
                if (send_n > 0 && ::send(p[1 - i].fd, buf, send_n, MSG_NOSIGNAL) < 0)
                    closed = true;
            }
            if (closed)
                break;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

} // namespace mysql_test
