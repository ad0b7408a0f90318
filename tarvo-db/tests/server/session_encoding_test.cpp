// The session's encoding stays the program's: after the user changes it in the console
// (PostgreSQL's SET client_encoding, MariaDB's SET NAMES), a grid edit writes the characters
// the grid shows, judged by the bytes the server's own client reads.

#include "testing/server_env.hpp"

#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
using tarvo_core::model::DbEngine;
using namespace tarvo_db_server_tests;

namespace {

// Edits the text of the table's one row to "né" after `set` ran in the console, and reads the
// page again.
std::string edit_after(DbSession& s, const ObjectSummary& table, const std::string& set)
{
    auto changed = s.run_impl(set, 10);
    EXPECT_TRUE(changed) << set << ": " << (changed ? "" : changed.error());
    auto page = s.browse({ table, "", "id", 0, 10 });
    EXPECT_TRUE(page) << (page ? "" : page.error());
    if (!page)
        return {};
    auto written = s.write_changes(
        table, *page, { RowChange { RowChange::Edit { "t", std::string("n\xC3\xA9"), 0 } } });
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    page = s.browse({ table, "", "id", 0, 10 });
    return page ? page->row_cells(0)[1].text : std::string();
}

} // namespace

TEST(SessionEncoding, PostgresEditsStayUtf8AfterSetClientEncoding)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    psql(port,
        "DROP TABLE IF EXISTS enc_edit; CREATE TABLE enc_edit (id int PRIMARY KEY, t "
        "text); INSERT INTO enc_edit VALUES (1, 'x')");
    auto s = open(DbEngine::Postgres, port);
    ASSERT_TRUE(s);
    const ObjectSummary table { "enc_edit", "public",
        tarvo_db_core::core::SchemaObjectKind::Table };
    EXPECT_EQ(edit_after(*s, table, "SET client_encoding TO 'LATIN1'"), "n\xC3\xA9");
    EXPECT_EQ(psql(port, "SELECT encode(convert_to(t, 'UTF8'), 'hex') FROM enc_edit"), "6ec3a9\n");
    psql(port, "DROP TABLE enc_edit");
}

TEST(SessionEncoding, MariadbEditsStayUtf8AfterSetNames)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    mariadb(port,
        "DROP TABLE IF EXISTS enc_edit; CREATE TABLE enc_edit (id int PRIMARY KEY, t "
        "text CHARACTER SET utf8mb4); INSERT INTO enc_edit VALUES (1, 'x')");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
    const ObjectSummary table { "enc_edit", "appdb", tarvo_db_core::core::SchemaObjectKind::Table };
    EXPECT_EQ(edit_after(*s, table, "SET NAMES latin1"), "n\xC3\xA9");
    EXPECT_EQ(mariadb(port, "SELECT HEX(t) FROM enc_edit"), "6EC3A9\n");
    mariadb(port, "DROP TABLE enc_edit");
}
