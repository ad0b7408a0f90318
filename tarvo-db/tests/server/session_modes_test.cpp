// What the tab writes of its own reads back as the values, whatever the user set in the
// session's console: each write path (a grid insert, a grid edit, a grid delete, a CSV import,
// a structure change) and each SQL copy (Inserts, Multirow, Updates, replayed by the server's
// own client under the same setting and under none) runs under each setting, over a table of
// hostile values, and the server's own client (psql, mariadb) reads the bytes stored.

#include "testing/server_env.hpp"

#include "db/core/sql/ddl.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"
#include "tarvo-state/db_tab/db_admin.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvo_db;
using tarvo_core::model::DbEngine;
using namespace tarvo_db_server_tests;

namespace {

namespace ddl = tarvo_db_core::sql::ddl;
using tarvo_db::extract::Extractor;

std::string hex(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Texts that leave a literal written by quoting alone: a quote after a backslash (which
// carries a statement of its own against `table`), a backslash before a quote, a trailing
// backslash, the dollar quotes and placeholders, characters past ASCII and a backslash
// escape's look.
std::vector<std::string> hostile(const std::string& table)
{
    return {
        "x\\', NULL); UPDATE " + table + " SET note = 'pwned' WHERE id = 1; --",
        "c\\d'e\"f",
        "g\\",
        "$$ $1 ? $q$",
        "n\xC3\xA9 \xE2\x98\x83 \\N",
    };
}

// One engine's table, its server's client and the settings the user can make.
struct Engine {
    DbEngine engine;
    std::string port;
    ObjectSummary table;
    std::function<std::string(const std::string&)> client;
    /// The row's columns as the client prints them: the note's bytes in hex, the time's UTC
    /// seconds, the bytes' hex.
    std::string row_query;
    std::string qualified() const { return table.schema.value() + "." + table.name; }
    /// The row by its id as `row_query` prints it; nothing when there is none.
    std::string stored(int id) const { return client(row_query + std::to_string(id)); }
};

std::string expected_row(const std::string& note)
{
    // 2024-03-01 11:00:00 UTC, and the bytes 00 5C 27.
    return hex(note) + "\t1709290800\t005C27\n";
}

std::optional<std::string> typed(std::string s)
{
    return std::optional<std::string>(std::move(s));
}

// The grid's new row, typed as a user types it: the time as the grid shows times (UTC), the
// bytes in the server's hex form.
RowChange insertion(const Engine& e, int id, const std::string& note)
{
    RowChange::Insert insert;
    insert.values = { { "id", typed(std::to_string(id)) }, { "note", typed(note) },
        { "at", typed("2024-03-01 11:00:00") },
        { "raw",
            typed(e.engine == DbEngine::Postgres ? std::string("\\x005c27")
                                                 : std::string("\0\\'", 3)) } };
    return { insert };
}

// The page of the table, its row `id` alone.
Grid row_page(DbSession& s, const Engine& e, int id)
{
    auto page = s.browse({ e.table, "id = " + std::to_string(id), "id", 0, 10 });
    EXPECT_TRUE(page) << (page ? "" : page.error());
    return page ? std::move(*page) : Grid {};
}

// Writes each hostile value through every path of the tab under the setting, and checks what
// the server stored.
void write_paths(const Engine& e, const std::string& setting)
{
    SCOPED_TRACE(setting);
    auto s = open(e.engine, e.port);
    ASSERT_TRUE(s);
    auto set = s->run_impl(setting, 10);
    ASSERT_TRUE(set) << set.error();
    const auto values = hostile(e.qualified());
    for (std::size_t v = 0; v < values.size(); ++v) {
        const std::string& note = values[v];
        SCOPED_TRACE(note);
        const int id = 100 + static_cast<int>(v);
        // A grid insert, then an edit of the same row.
        Grid empty = row_page(*s, e, id);
        auto inserted = s->write_changes(e.table, empty, { insertion(e, id, "first") });
        ASSERT_TRUE(inserted) << inserted.error().message;
        Grid page = row_page(*s, e, id);
        ASSERT_EQ(page.row_count(), 1u);
        auto edited = s->write_changes(
            e.table, page, { RowChange { RowChange::Edit { "note", note, 0 } } });
        ASSERT_TRUE(edited) << edited.error().message;
        EXPECT_EQ(e.stored(id), expected_row(note));
        // Each copy of the row, replayed where the row is gone, under the setting and under
        // none; Updates replays over the row as it was first inserted.
        page = row_page(*s, e, id);
        for (const auto extractor :
            { Extractor::SqlInserts, Extractor::SqlInsertMultirow, Extractor::SqlUpdates }) {
            const std::string copy = tarvo_db::extract::extract(
                e.engine, e.table.name, page, {}, extractor, {}, e.table.schema);
            for (const std::string& replay_setting : { setting, std::string() }) {
                SCOPED_TRACE(copy);
                if (extractor == Extractor::SqlUpdates)
                    e.client("UPDATE " + e.qualified()
                        + " SET note = 'x' WHERE id = " + std::to_string(id));
                else
                    e.client("DELETE FROM " + e.qualified() + " WHERE id = " + std::to_string(id));
                const std::string out
                    = e.client((replay_setting.empty() ? "" : replay_setting + ";\n") + copy);
                EXPECT_EQ(e.stored(id), expected_row(note)) << out;
            }
        }
        // A delete by the grid removes that row only.
        page = row_page(*s, e, id);
        auto deleted = s->write_changes(e.table, page, { RowChange { RowChange::Delete { 0 } } });
        ASSERT_TRUE(deleted) << deleted.error().message;
        EXPECT_EQ(e.stored(id), "");
        // A CSV import of the row.
        const std::vector<tarvo_state::db_admin::CsvRow> rows
            = { { std::to_string(id), note, std::string("2024-03-01 11:00:00"),
                e.engine == DbEngine::Postgres ? typed("\\x005c27") : typed("\x01") } };
        auto imported = s->run_in_transaction(tarvo_state::db_admin::csv_inserts(e.engine,
            tarvo_state::db_admin::import_table_text(e.engine, e.table),
            { "id", "note", "at", "raw" }, rows));
        ASSERT_TRUE(imported) << imported.error();
        const std::string row = e.stored(id);
        EXPECT_EQ(row.substr(0, row.rfind('\t')), hex(note) + "\t1709290800");
        e.client("DELETE FROM " + e.qualified() + " WHERE id = " + std::to_string(id));
    }
    // A structure change: a column whose comment is the first hostile value.
    const auto flavor
        = e.engine == DbEngine::Postgres ? ddl::SqlFlavor::Postgres : ddl::SqlFlavor::Mysql;
    ddl::TablePlan plan;
    ddl::ColumnEdit added;
    added.spec.name = "added";
    added.spec.data_type = "text";
    added.spec.comment = values[0];
    added.id = 1;
    plan.columns.push_back(added);
    auto changed
        = s->run_in_transaction(ddl::ddl(flavor, e.table.schema, e.table.name, plan).statements);
    ASSERT_TRUE(changed) << changed.error();
    const std::string comment = e.engine == DbEngine::Postgres
        ? e.client("SELECT encode(convert_to(col_description(attrelid, attnum), 'UTF8'), 'hex') "
                   "FROM pg_attribute WHERE attrelid = '"
            + e.table.schema.value() + ".t'::regclass AND attname = 'added'")
        : e.client("SELECT HEX(column_comment) FROM information_schema.columns WHERE "
                   "table_schema = 'appdb' AND table_name = 't_modes' AND column_name = 'added'");
    EXPECT_EQ(tarvo_base::text::ascii_upper(comment), hex(values[0]) + "\n");
    e.client("ALTER TABLE " + e.qualified() + " DROP COLUMN added");
}

} // namespace

TEST(SessionModes, PostgresWritesAndCopiesReadTheSameUnderEverySetting)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    const std::string schema = "modes_" + std::to_string(::getpid());
    const auto sql = [&](const std::string& text) { return psql(port, text); };
    // The same table in another schema: a write or copy that names the table alone under
    // another search_path lands there.
    sql("DROP SCHEMA IF EXISTS " + schema + " CASCADE; DROP SCHEMA IF EXISTS " + schema
        + "_other CASCADE; CREATE SCHEMA " + schema + "; CREATE SCHEMA " + schema + "_other;");
    for (const auto& s : { schema, schema + "_other" })
        sql("CREATE TABLE " + s
            + ".t (id int PRIMARY KEY, note text, at timestamptz, raw bytea); INSERT INTO " + s
            + ".t VALUES (1, 'keep', NULL, NULL)");
    Engine e { DbEngine::Postgres, port,
        ObjectSummary { "t", schema, tarvo_db_core::core::SchemaObjectKind::Table }, sql,
        "SELECT encode(convert_to(note, 'UTF8'), 'hex'), extract(epoch FROM at)::bigint, "
        "encode(raw, 'hex') FROM "
            + schema + ".t WHERE id = " };
    e.client = [sql](const std::string& text) {
        return tarvo_base::text::ascii_upper(std::string(sql(text)));
    };
    for (const char* setting :
        { "SET standard_conforming_strings = off", "SET search_path TO _other_",
            "SET TIME ZONE 'Asia/Kolkata'", "SET DateStyle = 'SQL, DMY'",
            "SET IntervalStyle = 'sql_standard'", "SET bytea_output = 'escape'" }) {
        std::string text = setting;
        if (const auto at = text.find("_other_"); at != std::string::npos)
            text.replace(at, 7, schema + "_other");
        write_paths(e, text);
    }
    // Nothing landed in the other schema, and no statement carried by a value ran.
    EXPECT_EQ(sql("SELECT count(*) FROM " + schema + "_other.t"), "1\n");
    EXPECT_EQ(sql("SELECT note FROM " + schema + ".t WHERE id = 1"), "keep\n");
    sql("DROP SCHEMA " + schema + " CASCADE; DROP SCHEMA " + schema + "_other CASCADE");
}

TEST(SessionModes, MariadbWritesAndCopiesReadTheSameUnderEverySetting)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    const auto sql = [&](const std::string& text) { return mariadb(port, text); };
    sql("DROP TABLE IF EXISTS t_modes; CREATE TABLE t_modes (id int PRIMARY KEY, note text "
        "CHARACTER SET utf8mb4, at timestamp NULL, raw blob); INSERT INTO t_modes VALUES (1, "
        "'keep', NULL, NULL)");
    Engine e { DbEngine::Mariadb, port,
        ObjectSummary { "t_modes", "appdb", tarvo_db_core::core::SchemaObjectKind::Table }, sql,
        "SELECT HEX(note), UNIX_TIMESTAMP(at), HEX(raw) FROM appdb.t_modes WHERE id = " };
    for (const char* setting : { "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')",
             "SET sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')",
             "SET sql_mode = CONCAT(@@sql_mode, ',PIPES_AS_CONCAT')", "SET time_zone = '+05:30'",
             "SET NAMES latin1" })
        write_paths(e, setting);
    EXPECT_EQ(sql("SELECT note FROM appdb.t_modes WHERE id = 1"), "keep\n");
    sql("DROP TABLE t_modes");
}
