#include "db/sqlite/driver/code_generator.hpp"
#include "db/sqlite/driver/dialect.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"
#include "db/sqlite/tests/sqlite_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvo_db_sqlite;
using namespace tarvo_db_sqlite::testing;

namespace {

constexpr char kCatalog[] = R"(
CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, nick TEXT DEFAULT 'anon',
                    CHECK (length(email) > 3), CONSTRAINT adult check (id >= 0));
CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER REFERENCES users ON DELETE CASCADE,
                     total REAL, total_cents INT GENERATED ALWAYS AS (CAST(total * 100 AS INT)) VIRTUAL);
CREATE TABLE lines (order_id INT, n INT, sku TEXT, PRIMARY KEY (order_id, n),
                    FOREIGN KEY (order_id) REFERENCES orders (id)) WITHOUT ROWID;
CREATE TABLE strict_t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT) STRICT;
CREATE TABLE pairs (a INT, b INT, PRIMARY KEY (a, b));
CREATE TABLE pair_ref (x INT, y INT, FOREIGN KEY (x, y) REFERENCES pairs);
CREATE TABLE bad_ref (x INT REFERENCES pairs);
CREATE TABLE "we""ird" (id INTEGER PRIMARY KEY, "co""l" TEXT, rowid_like INT);
CREATE INDEX orders_total ON orders (total) WHERE total > 0;
CREATE INDEX users_lower ON users (lower(email), nick);
CREATE UNIQUE INDEX users_nick ON users (nick);
CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;
CREATE TRIGGER users_audit AFTER DELETE ON users BEGIN DELETE FROM orders WHERE user_id = old.id; END;
CREATE TABLE b (x); CREATE TABLE A (x); CREATE TABLE a2 (x);
)";

struct Catalog {
    TempDir dir;
    std::unique_ptr<SqliteConnection> conn;
    Catalog()
    {
        auto opened = SqliteDriver::connect_with_secrets(
            { "id", SqliteConfig { dir.file("catalog.db"), {} } });
        EXPECT_TRUE(opened);
        conn = std::move(*opened);
        EXPECT_TRUE(conn->execute(QueryRequest { kCatalog, {}, false, {}, {} }));
    }
};

std::vector<std::string> names(std::vector<TableInfo> const& tables)
{
    std::vector<std::string> out;
    for (auto const& t : tables)
        out.push_back(t.name);
    return out;
}

} // namespace

TEST(SqliteSchema, ListsUserTablesAndViewsInBinaryOrder)
{
    Catalog c;
    auto schema = c.conn->schema();
    ASSERT_TRUE(schema) << schema.error().display();
    ASSERT_EQ(schema->schemas.size(), 1u);
    EXPECT_EQ(schema->schemas[0].name, "main");
    EXPECT_EQ(names(schema->schemas[0].tables),
        (std::vector<std::string> { "A", "a2", "b", "bad_ref", "lines", "orders", "pair_ref",
            "pairs", "strict_t", "users", "we\"ird" }));
    ASSERT_EQ(schema->schemas[0].views.size(), 1u);
    auto temp = c.conn->schema_for_database("temp");
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->name, "temp");
    EXPECT_EQ(temp->tables.size(), 11u);
}

TEST(SqliteSchema, TableDetailsOfKeysConstraintsAndHiddenColumns)
{
    Catalog c;
    auto users = c.conn->table_details({}, {}, "USERS");
    ASSERT_TRUE(users) << users.error().display();
    EXPECT_EQ(users->name, "USERS");
    ASSERT_EQ(users->columns->size(), 3u);
    EXPECT_FALSE((*users->columns)[0].nullable); // a key column is never nullable
    EXPECT_EQ((*users->columns)[2].default_value, "'anon'");
    auto const& constraints = *users->constraints;
    ASSERT_EQ(constraints.size(), 3u);
    EXPECT_EQ(constraints[0].name, "check_0");
    EXPECT_EQ(constraints[0].definition, "length(email) > 3");
    EXPECT_EQ(constraints[1].name, "check_1");
    EXPECT_EQ(constraints[1].definition, "id >= 0");
    EXPECT_EQ(constraints[2].kind, ConstraintKind::Unique);
    EXPECT_EQ(constraints[2].columns, (std::vector<std::string> { "email" }));
    bool expression_index_seen = false;
    for (auto const& index : *users->indexes) {
        if (index.name == "users_lower") {
            EXPECT_EQ(index.columns, (std::vector<std::string> { "nick" }));
            expression_index_seen = true;
        }
    }
    EXPECT_TRUE(expression_index_seen);
    EXPECT_EQ(users->pseudo_columns, (std::vector<std::string> { "rowid", "oid", "_rowid_" }));

    auto orders = c.conn->table_details({}, {}, "orders");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->columns->size(), 3u);
    EXPECT_EQ(orders->pseudo_columns,
        (std::vector<std::string> { "total_cents", "rowid", "oid", "_rowid_" }));
    ASSERT_EQ(orders->foreign_keys->size(), 1u);
    auto const& fk = (*orders->foreign_keys)[0];
    EXPECT_EQ(fk.name, "fk_0");
    EXPECT_EQ(
        fk.referenced_columns, (std::vector<std::string> { "id" })); // implicit parent key resolved
    EXPECT_EQ(fk.on_delete, "CASCADE");
    EXPECT_FALSE(fk.on_update);

    auto lines = c.conn->table_details({}, {}, "lines");
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->pseudo_columns.empty());
    EXPECT_TRUE((*lines->columns)[1].primary_key);

    auto view = c.conn->table_details({}, {}, "big_orders");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->indexes->empty());
    EXPECT_TRUE(view->foreign_keys->empty());
    EXPECT_EQ(view->columns->size(), 4u);

    EXPECT_EQ(c.conn->table_details({}, {}, "users_nick").error().display(),
        "Object not found: Table 'users_nick' not found");
    auto weird = c.conn->table_details({}, {}, "we\"ird");
    ASSERT_TRUE(weird) << weird.error().display();
    EXPECT_EQ((*weird->columns)[1].name, "co\"l");
    auto described = c.conn->describe_table("we\"ird");
    ASSERT_TRUE(described);
    EXPECT_EQ(described->rows.size(), 3u);
}

TEST(SqliteSchema, ForeignKeysResolveImplicitParentsOrAreDropped)
{
    Catalog c;
    auto pair_ref = c.conn->table_details({}, {}, "pair_ref");
    ASSERT_TRUE(pair_ref);
    ASSERT_EQ(pair_ref->foreign_keys->size(), 1u);
    EXPECT_EQ(
        (*pair_ref->foreign_keys)[0].referenced_columns, (std::vector<std::string> { "a", "b" }));
    auto bad = c.conn->table_details({}, {}, "bad_ref");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->foreign_keys->empty()); // one column against a two-column key
    auto all = c.conn->schema_foreign_keys();
    ASSERT_TRUE(all);
    std::vector<std::string> fk_names;
    for (auto const& fk : *all)
        fk_names.push_back(fk.name);
    EXPECT_EQ(
        fk_names, (std::vector<std::string> { "lines_fk_0", "orders_fk_0", "pair_ref_fk_0" }));
    auto indexes = c.conn->schema_indexes();
    ASSERT_TRUE(indexes);
    bool pk_seen = false;
    for (auto const& i : *indexes)
        pk_seen = pk_seen || (i.table == "pairs" && i.primary);
    EXPECT_TRUE(pk_seen);
}

TEST(SqliteSchema, DependentsAndExplain)
{
    Catalog c;
    auto deps = c.conn->fetch_dependents("users");
    ASSERT_TRUE(deps) << deps.error().display();
    EXPECT_EQ(*deps,
        (std::vector<RelationRef> { { "users_audit", RelationKind::Trigger },
            { "orders", RelationKind::ReferencingTable } }));
    auto order_deps = c.conn->fetch_dependents("orders");
    ASSERT_TRUE(order_deps);
    EXPECT_EQ(order_deps->size(), 3u); // the view, the trigger that deletes from it, and lines
    auto plan = c.conn->explain({ "we\"ird", std::nullopt });
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_FALSE(plan->rows.empty());
    ASSERT_TRUE(c.conn->set_referential_integrity(true));
    EXPECT_EQ(std::get<std::int64_t>(
                  c.conn->execute(QueryRequest { "PRAGMA foreign_keys", {}, false, {}, {} })
                      ->rows[0][0]
                      .data),
        1);
}

TEST(SqliteDialect, LiteralsOfEveryValueKind)
{
    struct Case {
        Value value;
        char const* literal;
    };
    Case const cases[] = {
        { Value(), "NULL" },
        { Value(true), "1" },
        { Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808" },
        { Value(1e21), "1000000000000000000000" },
        { Value(1e-7), "0.0000001" },
        { Value(0.1), "0.1" },
        { Value(100.0), "100" },
        { Value(-0.0), "-0" },
        { Value(std::nan("")), "NULL" },
        { Value(-std::numeric_limits<double>::infinity()), "NULL" },
        { Value(std::string("it's")), "'it''s'" },
        { Value(std::string()), "''" },
        { Value(Bytes {}), "X''" },
        { Value(Bytes { 0x00, 0xff }), "X'00ff'" },
        { Value(DecimalText { "12.50" }), "'12.50'" },
        { Value(DateTimeValue { 0, 2'000'000 }), "'1970-01-01T00:00:00.002+00:00'" },
        { Value(DateTimeValue { 1, 1'500'000 }), "'1970-01-01T00:00:01.001500+00:00'" },
        { Value(DateTimeValue { 1700000000, 0 }), "'2023-11-14T22:13:20+00:00'" },
        { Value(DateValue { 2024, 2, 29 }), "'2024-02-29'" },
        { Value(TimeValue { 7, 5, 3, 123456789 }), "'07:05:03.123456789'" },
        { Value(ValueArray { Value(std::int64_t { 1 }), Value(std::int64_t { 2 }) }),
            "'[{\"Int\":1},{\"Int\":2}]'" },
        { Value(ValueArray {}), "'[]'" },
        { Value(ValueDocument {}), "'{}'" },
        { Value(ValueDocument { { "k", Value(std::string("o'k")) } }),
            "'{\"k\":{\"Text\":\"o''k\"}}'" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(SqliteDialect::value_to_literal(c.value), c.literal);
    EXPECT_EQ(SqliteDialect::qualified_table(std::string("main"), "t"), "\"t\"");
    EXPECT_EQ(SqliteDialect::build_upsert_statement(
                  "t", { { "a", {}, Value(std::int64_t { 1 }) } }, { "a" }, {}),
        "INSERT INTO \"t\" (\"a\") VALUES (1) ON CONFLICT (\"a\") DO NOTHING");
    EXPECT_FALSE(SqliteDialect::build_upsert_statement(
        "t", { { "a", {}, Value() } }, {}, { { "a", {}, Value() } }));
}

TEST(SqliteCodeGen, DdlAndSnippets)
{
    SqliteCodeGenerator gen;
    EXPECT_EQ(gen.generate_create_index("i", "t", { "a", "b" }, true),
        "CREATE UNIQUE INDEX \"i\" ON \"t\" (\"a\", \"b\");");
    EXPECT_EQ(gen.generate_drop_index("q\"i"), "DROP INDEX \"q\"\"i\";");
    EXPECT_TRUE(gen.supports(0x3));
    EXPECT_FALSE(gen.supports(0x8));
    EXPECT_TRUE(gen.supports(0));
    auto injected = gen.generate_add_column("t", "c", "INTEGER; DROP TABLE t", std::nullopt, true);
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().message,
        "column type contains a disallowed SQL sequence (\";\"); statement terminators and "
        "comment markers are rejected to prevent DDL injection");
    EXPECT_FALSE(gen.generate_add_column("t", "c", "INT", std::string("1 -- x"), true));
    EXPECT_EQ(gen.generate_add_column("t", "c", "TEXT", std::nullopt, true)->at(0),
        "ALTER TABLE \"t\" ADD COLUMN \"c\" TEXT;");
    EXPECT_EQ(
        SqliteCodeGenerator([] { return 3034999; }).generate_drop_column("t", "c").error().code,
        "DBF-158");
    EXPECT_EQ(SqliteCodeGenerator([] { return 3035000; }).generate_drop_column("t", "c")->at(0),
        "ALTER TABLE \"t\" DROP COLUMN \"c\";");

    TableInfo t { .indexes = {},
        .name = "t",
        .schema = {},
        .columns = std::vector<ColumnInfo> { { "id", "integer", {}, false, true },
            { "n", "TEXT", "'x'", true, false } },
        .foreign_keys = {},
        .constraints = {},
        .pseudo_columns = {} };
    EXPECT_EQ(*generate_code("create_table", t),
        "CREATE TABLE \"t\" (\n    \"id\" integer NOT NULL PRIMARY KEY,\n    \"n\" TEXT DEFAULT "
        "'x'\n);");
    (*t.columns)[0].data_type = "bigint";
    EXPECT_EQ(*generate_code("create_table", t),
        "CREATE TABLE \"t\" (\n    \"id\" bigint NOT NULL,\n    \"n\" TEXT DEFAULT 'x',\n    "
        "PRIMARY KEY (\"id\")\n);");
    t.columns.reset();
    EXPECT_EQ(*generate_code("create_table", t), "CREATE TABLE \"t\" (\n);");
    EXPECT_EQ(generate_code("Insert", t).error().display(),
        "Operation not supported: Code generator 'Insert' not supported");
    EXPECT_EQ(SqliteConnection::build_drop_index_sql("i", true), "DROP INDEX IF EXISTS \"i\"");
    EXPECT_EQ(SqliteConnection::build_truncate_sql("t"), "DELETE FROM \"t\"");
}

TEST(SqliteRowEdit, UpdateInsertDeleteReadTheRowBackOrBefore)
{
    Catalog c;
    auto inserted
        = c.conn->insert_row({ "users", { { "email", {}, Value(std::string("a@b.c")) } }, {} });
    ASSERT_TRUE(inserted) << inserted.error().display();
    ASSERT_TRUE(inserted->row);
    EXPECT_EQ(std::get<std::string>((*inserted->row)[2].data), "anon");
    auto const id = (*inserted->row)[0];
    KeyIdentity key { { "id" }, { id } };
    auto updated = c.conn->update_row(
        { "users", { { "nick", {}, Value(std::string("o'brien")) } }, {}, key });
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->rows_affected, 1u);
    EXPECT_EQ(std::get<std::string>((*updated->row)[2].data), "o'brien");
    auto none = c.conn->update_row({ "users", { { "nick", {}, Value(std::string("x")) } }, {},
        KeyIdentity { { "id" }, { Value(std::int64_t { 999 }) } } });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows_affected, 0u);
    EXPECT_FALSE(none->row);
    EXPECT_EQ(c.conn->update_row({ "users", {}, {}, key }).error().display(), "No changes to save");
    EXPECT_EQ(c.conn->update_row({ "users", { { "nick", {}, Value() } }, {}, TextIdentity { "" } })
                  .error()
                  .display(),
        "Cannot update row: invalid row identity (missing primary key)");
    EXPECT_EQ(
        c.conn->update_row({ "users", { { "nick", {}, Value() } }, {}, TextIdentity { "ctid" } })
            .error()
            .display(),
        "Failed to build UPDATE query");
    auto fetched = c.conn->fetch_row_by_pk("users", "id", id);
    ASSERT_TRUE(fetched && *fetched);
    EXPECT_EQ(std::get<std::string>((**fetched).at("email").data), "a@b.c");
    EXPECT_FALSE(*c.conn->fetch_row_by_pk("users", "id", Value()));
    auto deleted = c.conn->delete_row({ "users", {}, key });
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->rows_affected, 1u);
    EXPECT_TRUE(deleted->row);
    auto again = c.conn->delete_row({ "users", {}, key });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rows_affected, 0u);
    // A WITHOUT ROWID insert succeeds, then its rowid read-back fails; the row stays.
    auto lines = c.conn->insert_row({ "lines",
        { { "order_id", {}, Value(std::int64_t { 1 }) }, { "n", {}, Value(std::int64_t { 1 }) } },
        {} });
    EXPECT_FALSE(lines);
    EXPECT_EQ(
        c.conn->execute(QueryRequest { "SELECT * FROM lines", {}, false, {}, {} })->rows.size(),
        1u);
}
