#pragma once

// The test servers' saved connections and their own command-line clients (psql, mariadb,
// clickhouse-client), for tests that judge what the session read or wrote by what the server's
// client prints.

#include "testing/run_command.hpp"

#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace tarvo_db_server_tests {

inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

/// The client's output for the statement, which it reads from a file, so that no shell quoting
/// stands between it and the client; its errors are in the output too.
inline std::string client(const std::string& command, const std::string& sql)
{
    char path[] = "/tmp/server-client-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    FILE* f = fdopen(fd, "w");
    std::fputs(sql.c_str(), f);
    std::fclose(f);
    std::string out = torvane_testing::run_command(command + " < " + path + " 2>&1").output;
    std::remove(path);
    return out;
}

/// psql's unaligned rows, fields separated by a tab.
inline std::string psql(const std::string& port, const std::string& sql)
{
    return client("PGPASSWORD='" + env("TEST_PASSWORD") + "' psql 'host=127.0.0.1 port=" + port
            + " user=app dbname=appdb sslmode=disable' -qAtX -F '\t'",
        sql);
}

/// The mariadb client's rows, fields unescaped and separated by a tab.
inline std::string mariadb(const std::string& port, const std::string& sql)
{
    return client("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p'"
            + env("TEST_PASSWORD") + "' --skip-ssl appdb -B -N --raw",
        sql);
}

inline std::string clickhouse(const std::string& port, const std::string& sql)
{
    return client("clickhouse-client --port " + port + " -n", sql);
}

/// The saved connection to the engine's test server on `port`, without TLS.
inline tarvo_core::model::Database entry(
    tarvo_core::model::DbEngine engine, const std::string& port)
{
    tarvo_core::model::Database d;
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.ssl = tarvo_core::model::DbSsl::Disable;
    if (engine != tarvo_core::model::DbEngine::Clickhouse) {
        d.user = "app";
        d.database = "appdb";
        d.password = env("TEST_PASSWORD");
    } else {
        d.user = "default";
    }
    return d;
}

/// A session on that connection; null (with the failure added) when it does not open.
inline std::shared_ptr<tarvo_db::DbSession> open(
    tarvo_core::model::DbEngine engine, const std::string& port)
{
    auto s = tarvo_db::DbSession::open(entry(engine, port));
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

} // namespace tarvo_db_server_tests
