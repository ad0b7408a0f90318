// Saved entries as a new user fills them in, against the test servers: a PostgreSQL login
// without a database of its own name and the Database field left blank, and the row counts
// of the object list, which Amazon Redshift and ClickHouse take from one catalogue statement
// (and which say where they are the server's estimates).

#include "testing/server_env.hpp"

#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

namespace {

Database entry(DbEngine engine, const std::string& port, const std::string& user)
{
    Database d;
    d.name = "saved";
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = user;
    return d;
}

Database postgres_entry(const std::string& port, const std::string& database)
{
    Database d = entry(DbEngine::Postgres, port, "app");
    d.database = database;
    d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    d.ssl = tarvo_core::model::DbSsl::Require;
    return d;
}

std::string first_cell(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
    if (!r || !r->grid || r->grid->values.empty())
        return "<none>";
    return r->grid->cell(0, 0).edit_text().value_or("<null>");
}

const ObjectSummary* listed(
    const std::vector<ObjectSummary>& objects, const std::string& schema, const std::string& name)
{
    for (const auto& o : objects)
        if (o.name == name && o.schema == schema)
            return &o;
    return nullptr;
}

} // namespace

// The login "app" owns appdb but has no database called app: a blank Database field opens
// the server's own database, as the tab and Test connection do.
TEST(SavedPostgresEntry, BlankDatabaseOpensThePostgresDatabase)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto probe = DbSession::open(postgres_entry(port, "appdb"));
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(first_cell(**probe, "SELECT count(*) FROM pg_database WHERE datname = 'app'"), "0");

    for (const char* blank : { "", "   " }) {
        SCOPED_TRACE(std::string("database \"") + blank + "\"");
        auto opened = drivers::connect(postgres_entry(port, blank), std::nullopt);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_TRUE(opened->server.starts_with("PostgreSQL ")) << opened->server;
        auto s = DbSession::open(postgres_entry(port, blank));
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(first_cell(**s, "SELECT current_database()"), "postgres");
        EXPECT_TRUE((*s)->objects_impl());
    }
}

// PostgreSQL stands in for Redshift here: the catalogue view svv_table_info, which only
// Redshift has, is made for the test, with a count no COUNT(*) of the table would give.
TEST(SavedRedshiftEntry, ObjectCountsComeFromTheTableStatistics)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto admin = DbSession::open(postgres_entry(port, "appdb"));
    ASSERT_TRUE(admin) << admin.error();
    auto& a = **admin;
    for (const char* sql : { "DROP SCHEMA IF EXISTS \"rs counts\" CASCADE",
             "CREATE SCHEMA \"rs counts\"", "CREATE TABLE \"rs counts\".events (id int)",
             "INSERT INTO \"rs counts\".events VALUES (1), (2)",
             "CREATE VIEW \"rs counts\".recent AS SELECT id FROM \"rs counts\".events",
             "CREATE OR REPLACE VIEW public.svv_table_info AS SELECT 'rs counts'::text AS "
             "\"schema\", 'events'::text AS \"table\", 4242::int8 AS tbl_rows" }) {
        auto r = a.run_impl(sql, 500);
        ASSERT_TRUE(r) << sql << ": " << r.error();
    }
    Database rs = postgres_entry(port, "appdb");
    rs.engine = DbEngine::Redshift;
    auto s = DbSession::open(rs);
    ASSERT_TRUE(s) << s.error();
    auto objects = (*s)->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    const auto* events = listed(*objects, "rs counts", "events");
    const auto* recent = listed(*objects, "rs counts", "recent");
    ASSERT_TRUE(events && recent);
    EXPECT_EQ(events->rows, 4242u);
    EXPECT_EQ(recent->rows, std::nullopt);
    // PostgreSQL's own count is its statistics' estimate of the live rows.
    auto own = a.objects_impl();
    ASSERT_TRUE(own) << own.error();
    const auto* counted = listed(*own, "rs counts", "events");
    ASSERT_TRUE(counted && counted->rows);
    ASSERT_TRUE(a.run_impl("DROP VIEW public.svv_table_info", 500));
    ASSERT_TRUE(a.run_impl("DROP SCHEMA \"rs counts\" CASCADE", 500));
}

// ClickHouse counts its tables from system.tables; a server whose system.tables keeps no
// count (before total_rows came) lists its tables without counts, counting none itself.
TEST(SavedClickHouseEntry, ObjectCountsComeFromSystemTables)
{
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    auto s = DbSession::open(entry(DbEngine::Clickhouse, port, "default"));
    ASSERT_TRUE(s) << s.error();
    for (const char* sql : { "DROP TABLE IF EXISTS counted_events",
             "CREATE TABLE counted_events (id UInt32) ENGINE = MergeTree ORDER BY id",
             "INSERT INTO counted_events VALUES (1), (2), (3)" }) {
        auto r = (*s)->run_impl(sql, 500);
        ASSERT_TRUE(r) << sql << ": " << r.error();
    }
    const bool kept = first_cell(**s,
                          "SELECT count() FROM system.columns WHERE database = 'system' AND "
                          "table = 'tables' AND name = 'total_rows'")
        == "1";
    auto objects = (*s)->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    const ObjectSummary* events = nullptr;
    for (const auto& o : *objects)
        if (o.name == "counted_events")
            events = &o;
    ASSERT_TRUE(events);
    EXPECT_EQ(events->rows, kept ? std::optional<std::uint64_t>(3) : std::nullopt);
    ASSERT_TRUE((*s)->run_impl("DROP TABLE counted_events", 500));
}
