// The saved TLS choice of each engine on the path the window takes: a saved record opened
// through the session's connect, against the test servers' TLS. Verify must refuse a server
// whose certificate comes from an authority the client does not trust, and accept it once the
// authority is trusted where the engine's client library can be told so (SSL_CERT_FILE).
// MariaDB and Redis are covered beside their other session tests; SQL Server in
// mssql_saved_tls_test.cpp.

#include "testing/server_env.hpp"
#include "testing/tcp_peers.hpp"
#include "testing/test_ca.hpp"

#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

namespace {

Database entry(DbEngine engine, const std::string& port, DbSsl ssl)
{
    Database d;
    d.name = "tls";
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.ssl = ssl;
    return d;
}

struct Expect {
    DbSsl saved;
    const char* trusted; // SSL_CERT_FILE, or null for the system's list
    bool connects;
};

void expect_choices(const Database& base, const std::vector<Expect>& cases)
{
    for (const auto& c : cases) {
        auto d = base;
        d.ssl = c.saved;
        SCOPED_TRACE("saved choice " + std::to_string(static_cast<int>(c.saved))
            + (c.trusted ? std::string(" trusting ") + c.trusted : std::string()));
        if (c.trusted)
            ::setenv("SSL_CERT_FILE", c.trusted, 1);
        auto s = tarvo_db::connect(d);
        ::unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(static_cast<bool>(s), c.connects) << (s ? "" : s.error());
        if (!s && !c.connects) {
            EXPECT_NE(s.error().find("certificate"), std::string::npos) << s.error();
        }
    }
}

} // namespace

TEST(SavedTlsChoice, PostgresVerifyRefusesAnAuthorityTheSystemDoesNotKnow)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto d = entry(DbEngine::Postgres, port, DbSsl::Disable);
    d.user = "app";
    d.database = "appdb";
    d.password = password;
    // The test server's certificate is self-signed: only the verifying choice looks at it.
    expect_choices(d,
        { { DbSsl::Verify, nullptr, false }, { DbSsl::Require, nullptr, true },
            { DbSsl::Prefer, nullptr, true }, { DbSsl::Disable, nullptr, true } });
    d.ssl = DbSsl::Require;
    auto s = tarvo_db::connect(d);
    ASSERT_TRUE(s) << s.error();
    auto tls = (*s)->run_impl("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()", 10);
    ASSERT_TRUE(tls && tls->grid) << (tls ? "" : tls.error());
    EXPECT_EQ(tls->grid->cell(0, 0).edit_text(), "true");
}

TEST(SavedTlsChoice, MongoVerifyChecksTheAuthorityRequireDoesNot)
{
    TORVANE_SERVER_ENV(port, "TEST_MONGO_TLS_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MONGO_CA");
    const torvane_testing::TestCa foreign({});
    ASSERT_TRUE(foreign.ok()) << foreign.log();
    const std::string other = foreign.ca_file();
    auto d = entry(DbEngine::Mongo, port, DbSsl::Disable);
    d.database = "admin";
    expect_choices(d,
        { { DbSsl::Verify, other.c_str(), false }, { DbSsl::Verify, ca.c_str(), true },
            { DbSsl::Require, other.c_str(), true } });
}

// ClickHouse is reached by URL: https for Require and Verify, and its HTTP client always checks
// the certificate. A TLS front made with socat and a certificate of a test CA stands before the
// server's HTTP port (the test servers run ClickHouse without TLS).
TEST(SavedTlsChoice, ClickHouseOverHttpsChecksTheCertificate)
{
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    const torvane_testing::TestCa ca({});
    ASSERT_TRUE(ca.ok()) << ca.log();
    const std::uint16_t front = torvane_testing::free_port();
    const std::string listen = "OPENSSL-LISTEN:" + std::to_string(front)
        + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + ca.chain_file()
        + ",key=" + ca.key_file();
    const std::string target = "TCP:127.0.0.1:" + port;
    const pid_t socat = ::fork();
    ASSERT_GE(socat, 0);
    if (socat == 0) {
        ::execlp("socat", "socat", listen.c_str(), target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop { socat };
    auto listening = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(front);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    };
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i)
        if (!(up = listening()))
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(up) << "socat did not listen on " << front;
    auto d = entry(DbEngine::Clickhouse, std::to_string(front), DbSsl::Disable);
    d.user = "default";
    expect_choices(d,
        { { DbSsl::Verify, ca.ca_file().c_str(), false },
            { DbSsl::Require, ca.ca_file().c_str(), false } });
    // Disable and Prefer speak plain HTTP, which the server's own port answers.
    auto plain = entry(DbEngine::Clickhouse, port, DbSsl::Prefer);
    plain.user = "default";
    auto s = tarvo_db::connect(plain);
    EXPECT_TRUE(s) << s.error();
}
