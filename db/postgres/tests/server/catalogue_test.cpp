// The catalogue reads of one schema and of one table, and the write-privilege probe, against
// the test server: each read takes its schema, the readers keep what the catalogue says.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/sql/engine_dialects.hpp"

#include <tuple>

using namespace pg_test;
namespace schema = tarvo_db_core::schema;
using tarvo_db_postgres::driver::PostgresConnection;

namespace {

const char* fixture = R"sql(
DROP SCHEMA IF EXISTS "cat reads" CASCADE;
CREATE SCHEMA "cat reads";
CREATE TYPE "cat reads".mood AS ENUM ('sad', 'ok', 'happy');
CREATE DOMAIN "cat reads".code AS varchar(20);
CREATE TYPE "cat reads".pair AS (a int, b int);
CREATE TABLE "cat reads".t (id serial PRIMARY KEY, name text, m "cat reads".mood,
  ms "cat reads".mood[], c "cat reads".code,
  CONSTRAINT t_name_len CHECK (length(name) < 40), CONSTRAINT t_always CHECK (true),
  CONSTRAINT t_pair UNIQUE (m, name));
CREATE INDEX t_expr ON "cat reads".t (lower(name), id);
CREATE INDEX t_only_expr ON "cat reads".t (lower(name));
CREATE TABLE "cat reads".parents (x int, y int, UNIQUE (y, x));
CREATE TABLE "cat reads".kids (a int, b int, FOREIGN KEY (b, a) REFERENCES "cat reads".parents (y, x)
  ON DELETE CASCADE);
CREATE TABLE "cat reads".parted (id int, k text) PARTITION BY RANGE (id);
CREATE TABLE "cat reads".parted_1 PARTITION OF "cat reads".parted FOR VALUES FROM (0) TO (10);
CREATE INDEX parted_k ON "cat reads".parted (k);
CREATE VIEW "cat reads".v AS SELECT id, name FROM "cat reads".t;
CREATE MATERIALIZED VIEW "cat reads".mv AS SELECT id FROM "cat reads".t;
)sql";

std::unique_ptr<core::Connection> fixture_connection()
{
    auto c = connect_or_fail(profile(std::getenv("TEST_PG_PORT"), "app", "disable"));
    // The tests of this file run in parallel processes and share the schema: each holds this
    // lock for as long as its connection lives.
    if (c) {
        run(*c, "SELECT pg_advisory_lock(730125)");
        run(*c, fixture);
    }
    return c;
}

} // namespace

// Enums with their labels, domains with their base type, composite types, the row types of
// views but not of tables; each schema's own, "public" when none is named.
TEST(PostgresCatalogue, CustomTypesOfOneSchema)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = fixture_connection();
    ASSERT_TRUE(c);
    auto& pg = static_cast<PostgresConnection&>(*c);
    auto types = pg.schema_types_in("cat reads");
    ASSERT_TRUE(types) << types.error().text();
    using Row = std::tuple<std::string, std::string, std::vector<std::string>,
        std::optional<std::string>>;
    std::vector<Row> got;
    for (const auto& t : *types) {
        EXPECT_EQ(t.schema, "cat reads");
        got.emplace_back(t.name, t.kind, t.values, t.base_type);
    }
    EXPECT_EQ(got,
        (std::vector<Row> { { "mv", "composite", {}, std::nullopt },
            { "pair", "composite", {}, std::nullopt }, { "parted", "composite", {}, std::nullopt },
            { "v", "composite", {}, std::nullopt },
            { "code", "domain", {}, "character varying(20)" },
            { "mood", "enum", { "sad", "ok", "happy" }, std::nullopt } }));
    for (auto in : { pg.schema_types(), pg.schema_types_in(""), c->schema_types() }) {
        ASSERT_TRUE(in);
        EXPECT_FALSE(std::any_of(
            in->begin(), in->end(), [](const auto& t) { return t.schema == "cat reads"; }));
    }
    run(*c, "DROP SCHEMA \"cat reads\" CASCADE");
}

// The plain columns of each index in key order; an index on expressions alone is not listed;
// a partitioned table's own index beside its partition's.
TEST(PostgresCatalogue, IndexesOfOneSchema)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = fixture_connection();
    ASSERT_TRUE(c);
    auto& pg = static_cast<PostgresConnection&>(*c);
    auto indexes = pg.schema_indexes_in("cat reads");
    ASSERT_TRUE(indexes) << indexes.error().text();
    using Row = std::tuple<std::string, std::string, std::vector<std::string>, bool, bool>;
    std::vector<Row> got;
    for (const auto& x : *indexes)
        got.emplace_back(x.table, x.name, x.columns, x.unique, x.primary);
    EXPECT_EQ(got,
        (std::vector<Row> { { "parents", "parents_y_x_key", { "y", "x" }, true, false },
            { "parted", "parted_k", { "k" }, false, false },
            { "parted_1", "parted_1_k_idx", { "k" }, false, false },
            { "t", "t_expr", { "id" }, false, false },
            { "t", "t_pair", { "m", "name" }, true, false },
            { "t", "t_pkey", { "id" }, true, true } }));
    EXPECT_TRUE(pg.schema_indexes_in("no such schema")->empty());
    run(*c, "DROP SCHEMA \"cat reads\" CASCADE");
}

// A two-column key in key order, its cascade kept and its "no action" absent.
TEST(PostgresCatalogue, ForeignKeysOfOneSchemaAndOfOneTable)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = fixture_connection();
    ASSERT_TRUE(c);
    auto& pg = static_cast<PostgresConnection&>(*c);
    auto keys = pg.schema_foreign_keys_in("cat reads");
    ASSERT_TRUE(keys) << keys.error().text();
    ASSERT_EQ(keys->size(), 1u);
    const auto& k = keys->front();
    EXPECT_EQ(k.schema, "cat reads");
    EXPECT_EQ(k.table, "kids");
    EXPECT_EQ(k.key.columns, (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(k.key.referenced_schema, "cat reads");
    EXPECT_EQ(k.key.referenced_table, "parents");
    EXPECT_EQ(k.key.referenced_columns, (std::vector<std::string> { "y", "x" }));
    EXPECT_EQ(k.key.on_delete, "CASCADE");
    EXPECT_EQ(k.key.on_update, std::nullopt);
    auto details = c->table_details({ "kids", "cat reads", core::SchemaObjectKind::Table });
    ASSERT_TRUE(details) << details.error().text();
    ASSERT_EQ(details->foreign_keys.size(), 1u);
    EXPECT_EQ(details->foreign_keys[0].columns, k.key.columns);
    EXPECT_EQ(details->foreign_keys[0].referenced_columns, k.key.referenced_columns);
    EXPECT_EQ(details->foreign_keys[0].on_delete, "CASCADE");
    EXPECT_EQ(details->foreign_keys[0].on_update, std::nullopt);
    auto in_public = pg.schema_foreign_keys();
    ASSERT_TRUE(in_public);
    for (const auto& other : *in_public)
        EXPECT_EQ(other.schema, "public");
    run(*c, "DROP SCHEMA \"cat reads\" CASCADE");
}

// The details of a table: its plain index columns, its check and unique constraints by kind,
// columns and clause; a sequence, an index or a name in the wrong case is no relation.
TEST(PostgresCatalogue, TableDetailsOfRelationsAndOfOtherNames)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = fixture_connection();
    ASSERT_TRUE(c);
    auto t = c->table_details({ "t", "cat reads", core::SchemaObjectKind::Table });
    ASSERT_TRUE(t) << t.error().text();
    std::vector<std::pair<std::string, std::vector<std::string>>> indexes;
    for (const auto& x : t->indexes)
        indexes.emplace_back(x.name, x.columns);
    EXPECT_EQ(indexes,
        (std::vector<std::pair<std::string, std::vector<std::string>>> {
            { "t_expr", { "id" } }, { "t_pair", { "m", "name" } }, { "t_pkey", { "id" } } }));
    using K = schema::ConstraintKind;
    EXPECT_EQ(t->constraints,
        (std::vector<schema::ConstraintInfo> { { "t_always", K::Check, {}, "true" },
            { "t_name_len", K::Check, { "name" }, "(length(name) < 40)" },
            { "t_pair", K::Unique, { "m", "name" }, std::nullopt } }));
    ASSERT_EQ(t->columns.size(), 5u);
    EXPECT_EQ(t->columns[2].enum_values, (std::vector<std::string> { "sad", "ok", "happy" }));
    EXPECT_EQ(t->columns[3].enum_values, std::nullopt); // an array of the enum
    EXPECT_EQ(t->columns[4].enum_values, std::nullopt); // a domain

    auto view = c->table_details({ "v", "cat reads", core::SchemaObjectKind::View });
    ASSERT_TRUE(view) << view.error().text();
    EXPECT_EQ(view->columns.size(), 2u);
    EXPECT_TRUE(view->indexes.empty() && view->foreign_keys.empty() && view->constraints.empty());
    EXPECT_TRUE(c->table_details({ "parted", "cat reads", core::SchemaObjectKind::Table }));

    for (const char* name : { "t_id_seq", "t_pkey", "pair", "T", "nope" }) {
        auto missing = c->table_details({ name, "cat reads", core::SchemaObjectKind::Table });
        ASSERT_FALSE(missing) << name;
        EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);
        EXPECT_EQ(missing.error().text(),
            std::string("Object not found: Relation 'cat reads.") + name + "' not found");
    }
    auto in_public = c->table_details({ "t", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_FALSE(in_public);
    EXPECT_EQ(in_public.error().text(), "Object not found: Relation 'public.t' not found");
    run(*c, "DROP SCHEMA \"cat reads\" CASCADE");
}

// Whether the user may change data: by the table rights, the session's read-only default,
// and no answer for a database without tables. The probe reads every table of the database, so
// it runs in a database of its own: a table another test drops meanwhile would fail it.
TEST(PostgresCatalogue, WritePrivilegeFollowsTheUsersRights)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto admin = connect_or_fail(profile(port, "postgres", "disable", "postgres"));
    ASSERT_TRUE(admin);
    const auto& d = tarvo_db_core::sql::PostgresDialect::instance();
    for (const char* db : { "cat_empty", "cat_probe" })
        run(*admin, std::string("DROP DATABASE IF EXISTS ") + db);
    run(*admin, "DROP ROLE IF EXISTS cat_reader");
    run(*admin, "CREATE DATABASE cat_empty");
    run(*admin, "CREATE DATABASE cat_probe OWNER app");
    run(*admin,
        "CREATE ROLE cat_reader LOGIN PASSWORD " + d.value_to_literal(core::Value::text(password)));
    auto app = connect_or_fail(profile(port, "app", "disable", "cat_probe"));
    ASSERT_TRUE(app);
    run(*app,
        "CREATE SCHEMA cat_probe; "
        "CREATE TABLE cat_probe.a (x int); CREATE TABLE cat_probe.b (x int); "
        "GRANT USAGE ON SCHEMA cat_probe TO cat_reader; GRANT SELECT ON cat_probe.a, cat_probe.b "
        "TO cat_reader");
    auto reader = connect_or_fail(profile(port, "cat_reader", "disable", "cat_probe"));
    auto empty = connect_or_fail(profile(port, "postgres", "disable", "cat_empty"));
    ASSERT_TRUE(reader && empty);
    using W = core::WritePrivilege;
    EXPECT_EQ(app->probe_write_privilege(), W::Writable);
    EXPECT_EQ(reader->probe_write_privilege(), W::ReadOnly);
    EXPECT_EQ(empty->probe_write_privilege(), W::Unknown);
    run(*app, "GRANT INSERT ON cat_probe.b TO cat_reader");
    EXPECT_EQ(reader->probe_write_privilege(), W::Writable);
    run(*app, "SET default_transaction_read_only = on");
    EXPECT_EQ(app->probe_write_privilege(), W::ReadOnly);

    reader.reset();
    empty.reset();
    app.reset();
    for (const char* db : { "cat_empty", "cat_probe" })
        run(*admin, std::string("DROP DATABASE ") + db);
    run(*admin, "DROP ROLE cat_reader");
}
