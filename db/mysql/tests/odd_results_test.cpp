// Result sets no real server sends, from a MariaDB peer of our own (testing/login_peer.py,
// mysql-odd): a row shorter or longer than its columns, a value whose length runs past its
// packet, fewer column definitions than counted, a column definition cut short, types the
// protocol does not name. Each ends its statement with rows or with an error that says
// something, never the program or
// a connection that waits without end.

#include "testing/login_peer.hpp"

#include "db/mysql/driver/mysql_driver.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

namespace core = tarvo_db_core::core;

TEST(MysqlOddResults, AMalformedResultSetEndsItsStatementNotTheProgram)
{
    torvane_testing::LoginPeer peer(LOGIN_PEER, "mysql-odd");
    ASSERT_NE(peer.port(), 0);
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::MariaDB;
    p.config.host = "127.0.0.1";
    p.config.port = peer.port();
    p.config.user = "app";
    p.config.ssl_mode = "DISABLED";
    tarvo_db_mysql::driver::MysqlDriver driver(core::DriverKind::MariaDB);
    const tarvo_base::SecretString password("pw");
    struct Case {
        const char* fault;
        /// Rows and columns read, or none where the statement fails.
        std::optional<std::pair<std::size_t, std::size_t>> shape;
    };
    const Case cases[] = {
        { "odd_fewer_values", std::nullopt },
        { "odd_more_values", std::pair { 1, 2 } },
        { "odd_value_past", std::nullopt },
        { "odd_fewer_columns", std::nullopt },
        { "odd_type", std::pair { 1, 2 } },
        { "odd_name_past", std::nullopt },
    };
    const auto run = [](core::Connection& c, const std::string& text) {
        return c.execute(tarvo_db_core::query::QueryRequest::from_statement(text));
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        auto conn = driver.connect_with_password(p, &password);
        ASSERT_TRUE(conn) << conn.error().text();
        auto r = run(**conn, std::string("SELECT ") + k.fault);
        auto next = run(**conn, "SELECT 1");
        if (k.shape) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->rows.size(), k.shape->first);
            EXPECT_EQ(r->columns.size(), k.shape->second);
            EXPECT_TRUE(next) << next.error().text();
            continue;
        }
        // The rest of a reply the library could not read would be taken for the next
        // statement's answer, which then never comes: the connection is closed instead. The
        // statement was answered in part, so whether it ran is not known; the next one is never
        // sent.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::Unanswered);
        EXPECT_NE(r.error().text().find("The server's reply could not be read"), std::string::npos)
            << r.error().text();
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().kind(), core::DbErrorKind::Connection);
    }
}

} // namespace
