// The session's encoding stays the program's: after the user changes it in the console
// (PostgreSQL's SET client_encoding, MariaDB's SET NAMES), a grid edit writes the characters
// the grid shows, judged by the bytes the server's own client reads.

#include "testing/server_env.hpp"

#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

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

// A SQL_ASCII database stores bytes it does not interpret, and refuses a UTF-8 session any read
// that meets a byte that is not UTF-8: the session reads such a database as stored, even after
// the console sets UTF8, so that the table browses, its text that is not UTF-8 shows as a value
// that could not be read (a copy refuses it by its cell), and an edit stores the UTF-8 typed.
TEST(SessionEncoding, APostgresSqlAsciiDatabaseIsReadAsStoredAndItsEditsStayUtf8)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    const std::string name = "enc_ascii_" + std::to_string(::getpid());
    auto as_postgres = [&](const std::string& sql) {
        return client("PGPASSWORD='" + env("TEST_PASSWORD") + "' psql 'host=127.0.0.1 port=" + port
                + " user=postgres dbname=postgres sslmode=require' -qAtX",
            sql);
    };
    auto in_db = [&](const std::string& sql) {
        return client("PGPASSWORD='" + env("TEST_PASSWORD") + "' psql 'host=127.0.0.1 port=" + port
                + " user=app dbname=" + name + " sslmode=disable' -qAtX",
            sql);
    };
    as_postgres("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    ASSERT_EQ(as_postgres("CREATE DATABASE " + name
                  + " OWNER app ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' "
                    "LC_CTYPE 'C'"),
        "");
    ASSERT_EQ(in_db("CREATE TABLE notes (id int PRIMARY KEY, t text); INSERT INTO notes VALUES "
                    "(1, 'x'), (2, E'caf\\xe9')"),
        "");
    auto d = entry(DbEngine::Postgres, port);
    d.database = name;
    auto opened = DbSession::open(d);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    const ObjectSummary table { "notes", "public", tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s.browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 2u);
    EXPECT_EQ(page->values.value(1, 1).kind(), tarvo_db_core::core::ValueKind::Unsupported);
    EXPECT_EQ(extract::unwritable_cell(DbEngine::Postgres, *page, {}),
        "Row 2, column \"t\": its text value could not be read exactly, so it cannot be written");
    EXPECT_EQ(edit_after(s, table, "SET client_encoding TO 'UTF8'"), "n\xC3\xA9");
    EXPECT_EQ(in_db("SELECT encode(t::bytea, 'hex') FROM notes ORDER BY id"), "6ec3a9\n636166e9\n");
    opened->reset();
    as_postgres("DROP DATABASE " + name + " WITH (FORCE)");
}
