/*
 * Checks what the SQLite driver reads out of a schema and the SQL it writes: listings, keys,
 * dependents, literals, DDL and row edits. Apart from the literal test, each test builds a fresh
 * Catalog, a temporary file filled from one shared script, so no test sees another's changes.
 * Names and counts expected in many places follow from that script and have to change with it. The
 * row edit tests run as chains, in which the row left by one step is the one the next step looks
 * for.
 */
#include "db/core/sql/engine_dialects.hpp"
#include "db/sqlite/driver/code_generation.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"
#include "db/sqlite/tests/sqlite_test_support.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tarvo_db_sqlite::testing;
using core::Value;
using tarvo_db_core::data::RecordIdentity;

namespace {

// Holds the cases the tests look for: parent keys left implicit or of the wrong width, a table
// without rowid, a generated column, quotes in names, an index on an expression, and names that
// differ in case or merely resemble SQLite's own. A table added or renamed here alters the
// expected listing and the count of 13 tables.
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
CREATE TABLE SQLiteData (x); CREATE TABLE "sqlite-x" (x);
)";

// The directory is declared before the connection, so on destruction the connection goes first and
// its file is removed afterwards.
struct Catalog {
    TempDir dir;
    std::unique_ptr<SqliteConnection> conn;
    Catalog()
    {
        auto opened = SqliteDriver::open({ "id", SqliteConfig { dir.file("catalog.db"), {} } });
        EXPECT_TRUE(opened);
        conn = std::move(*opened);
        // The whole script goes in as one request, so the semicolon inside the trigger's body must
        // not end the CREATE TRIGGER statement.
        EXPECT_TRUE(conn->execute(request(kCatalog)));
    }
    // Asks for the kind Table whatever the name stands for; the check on the view big_orders
    // relies on that being accepted.
    core::DbResult<core::TableDetails> details(std::string name)
    {
        return conn->table_details(
            { std::move(name), std::nullopt, core::SchemaObjectKind::Table });
    }
};

// Keeps the order of the listing, so comparing the result with a fixed list checks the sorting as
// well as the contents.
std::vector<std::string> names(std::vector<schema::TableInfo> const& tables, schema::TableKind kind)
{
    std::vector<std::string> out;
    for (auto const& t : tables)
        if (t.kind == kind)
            out.push_back(t.name);
    return out;
}

core::ObjectSummary table(std::string name)
{
    return { std::move(name), std::nullopt, core::SchemaObjectKind::Table };
}

} // namespace

TEST(SqliteSchema, ListsUserTablesAndViewsInBinaryOrder)
{
    Catalog c;
    auto listed = c.conn->schema();
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_EQ(listed->schemas, (std::vector<std::string> { "main" }));
    // Only the engine's own sqlite_ tables are left out (orders' AUTOINCREMENT made
    // sqlite_sequence); names that merely start with "sqlite" are the user's.
    EXPECT_EQ(names(listed->tables, schema::TableKind::Table),
        (std::vector<std::string> { "A", "SQLiteData", "a2", "b", "bad_ref", "lines", "orders",
            "pair_ref", "pairs", "sqlite-x", "strict_t", "users", "we\"ird" }));
    EXPECT_EQ(names(listed->tables, schema::TableKind::View),
        (std::vector<std::string> { "big_orders" }));
    // The named entry's listing is logged with its tables and its views counted apart.
    auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(50);
    lines->set_pattern("%v");
    // The default logger is shared by the whole process. The sink and the level are therefore put
    // back right after the call and before the next ASSERT, which on failure would leave the test
    // with both still changed.
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.push_back(lines);
    const auto level = spdlog::default_logger()->level();
    spdlog::set_level(spdlog::level::debug);
    auto temp = c.conn->schema_for_database("temp");
    spdlog::set_level(level);
    sinks.erase(std::remove(sinks.begin(), sinks.end(), lines), sinks.end());
    ASSERT_TRUE(temp);
    // The result is labelled with the name asked for, while the tables listed are still the 13 of
    // the script, which creates none in temp.
    EXPECT_EQ(temp->schemas, (std::vector<std::string> { "temp" }));
    EXPECT_EQ(names(temp->tables, schema::TableKind::Table).size(), 13u);
    const auto logged = lines->last_formatted();
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                  [](const auto& l) {
                      return l.find("[SCHEMA] schema_for_database(temp): 13 tables, 1 views")
                          != std::string::npos;
                  }),
        logged.end());
}

TEST(SqliteSchema, TableDetailsOfKeysConstraintsAndHiddenColumns)
{
    Catalog c;
    // The name is looked up without regard to case. The table field of the indexes below then
    // repeats the caller's spelling, USERS, and not the stored one.
    auto users = c.details("USERS");
    ASSERT_TRUE(users) << users.error().text();
    ASSERT_EQ(users->columns.size(), 3u);
    EXPECT_FALSE(users->columns[0].nullable); // a key column is never nullable
    EXPECT_EQ(users->columns[2].default_value, "'anon'");
    EXPECT_EQ(users->primary_key, (std::vector<std::string> { "id" }));
    using tarvo_db_core::schema::ConstraintKind;
    using Constraint = tarvo_db_core::schema::ConstraintInfo;
    // The checks come first and are numbered by position, so the one declared as CONSTRAINT adult
    // is still check_1. The third entry is the UNIQUE on email; the index users_nick, made by its
    // own statement, is not counted as a constraint.
    ASSERT_EQ(users->constraints.size(), 3u);
    EXPECT_EQ(users->constraints[0],
        (Constraint { "check_0", ConstraintKind::Check, {}, "length(email) > 3" }));
    EXPECT_EQ(
        users->constraints[1], (Constraint { "check_1", ConstraintKind::Check, {}, "id >= 0" }));
    // The expected name is copied from the result, so any name passes and only kind, columns and
    // the missing expression are compared.
    EXPECT_EQ(users->constraints[2],
        (Constraint {
            users->constraints[2].name, ConstraintKind::Unique, { "email" }, std::nullopt }));
    // An expression has no column name, so lower(email) is left out of users_lower and nick
    // remains. The flag proves that the index was met; without it the loop would also pass if the
    // index were not listed.
    bool expression_index_seen = false;
    for (auto const& index : users->indexes) {
        EXPECT_EQ(index.table, "USERS");
        if (index.name == "users_lower") {
            EXPECT_EQ(index.columns, (std::vector<std::string> { "nick" }));
            expression_index_seen = true;
        }
    }
    EXPECT_TRUE(expression_index_seen);

    auto orders = c.details("orders");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->columns.size(), 3u); // the generated column is hidden
    // Besides its columns: the hidden ones first, then the rowid names.
    EXPECT_EQ(orders->system_columns,
        (std::vector<std::string> { "total_cents", "rowid", "oid", "_rowid_" }));
    ASSERT_EQ(orders->foreign_keys.size(), 1u);
    auto const& fk = orders->foreign_keys[0];
    EXPECT_EQ(fk.name, "fk_0");
    EXPECT_EQ(fk.referenced_table, "users");
    EXPECT_EQ(
        fk.referenced_columns, (std::vector<std::string> { "id" })); // implicit parent key resolved
    EXPECT_EQ(fk.on_delete, "CASCADE");
    // No ON UPDATE clause was written, and that is reported as absent rather than as the text NO
    // ACTION.
    EXPECT_FALSE(fk.on_update);

    auto lines = c.details("lines");
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->columns[1].is_primary_key);
    EXPECT_EQ(lines->primary_key, (std::vector<std::string> { "order_id", "n" }));
    EXPECT_TRUE(lines->system_columns.empty()) << "a WITHOUT ROWID table has no rowid";

    auto view = c.details("big_orders");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->indexes.empty());
    EXPECT_TRUE(view->foreign_keys.empty());
    // SELECT * includes a generated column, so total_cents, hidden in orders itself, is an
    // ordinary fourth column of the view.
    EXPECT_EQ(view->columns.size(), 4u);
    EXPECT_TRUE(view->system_columns.empty());

    // The name exists in the schema, but as an index, so a lookup for a table must not find it.
    EXPECT_EQ(
        c.details("users_nick").error().text(), "Object not found: Table 'users_nick' not found");
    auto weird = c.details("we\"ird");
    ASSERT_TRUE(weird) << weird.error().text();
    EXPECT_EQ(weird->columns[1].name, "co\"l");
    // The column rowid_like only begins like a rowid name, and so takes none of the three names
    // away.
    EXPECT_EQ(weird->system_columns, (std::vector<std::string> { "rowid", "oid", "_rowid_" }));
    auto described = c.conn->describe_table(table("we\"ird"));
    ASSERT_TRUE(described);
    EXPECT_EQ(described->rows.size(), 3u);
}

TEST(SqliteSchema, ForeignKeysResolveImplicitParentsOrAreDropped)
{
    Catalog c;
    auto pair_ref = c.details("pair_ref");
    ASSERT_TRUE(pair_ref);
    ASSERT_EQ(pair_ref->foreign_keys.size(), 1u);
    // REFERENCES pairs names no columns, so x and y are matched with the parent's primary key in
    // key order, a then b.
    EXPECT_EQ(
        pair_ref->foreign_keys[0].referenced_columns, (std::vector<std::string> { "a", "b" }));
    auto bad = c.details("bad_ref");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->foreign_keys.empty()); // one column against a two-column key
    auto all = c.conn->schema_foreign_keys();
    ASSERT_TRUE(all);
    std::vector<std::string> fk_names;
    for (auto const& fk : *all)
        fk_names.push_back(fk.key.name);
    // Each table numbers its keys from fk_0, so a listing of the whole schema puts the table name
    // in front to tell them apart. The key of bad_ref is dropped here as well.
    EXPECT_EQ(
        fk_names, (std::vector<std::string> { "lines_fk_0", "orders_fk_0", "pair_ref_fk_0" }));
    auto indexes = c.conn->schema_indexes();
    ASSERT_TRUE(indexes);
    bool pk_seen = false;
    // SQLite keeps an index of its own for the two-column key of pairs; it has to be listed and
    // marked as primary.
    for (auto const& i : *indexes)
        pk_seen = pk_seen || (i.table == "pairs" && i.primary);
    EXPECT_TRUE(pk_seen);
}

TEST(SqliteSchema, DependentsAndExplain)
{
    Catalog c;
    auto deps = c.conn->fetch_dependents(table("users"));
    ASSERT_TRUE(deps) << deps.error().text();
    // The view big_orders reads orders and not users, so it is missing here: only direct
    // dependents are expected.
    EXPECT_EQ(*deps,
        (std::vector<core::RelationRef> { { "users_audit", core::RelationKind::Trigger },
            { "orders", core::RelationKind::ForeignKeyChild } }));
    auto order_deps = c.conn->fetch_dependents(table("orders"));
    ASSERT_TRUE(order_deps);
    EXPECT_EQ(order_deps->size(), 3u); // the view, the trigger that deletes from it, and lines
    // Only a table is given and no query, so explain has to make up the statement itself and get
    // the quote in the name right.
    query::ExplainRequest explain;
    explain.table = "we\"ird";
    auto plan = c.conn->explain(explain);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_FALSE(plan->rows.empty());
    // SQLite keeps foreign_keys per connection, so the setting is read back through the same
    // connection.
    ASSERT_TRUE(c.conn->set_referential_integrity(true));
    EXPECT_EQ(
        std::get<std::int64_t>(c.conn->execute(request("PRAGMA foreign_keys"))->rows[0][0].data),
        1);
}

TEST(SqliteDialect, LiteralsOfEveryValueKind)
{
    auto const& d = tarvo_db_core::sql::SqliteDialect::instance();
    // Takes the time of day as seconds since midnight plus nanoseconds: 22 * 3600 + 13 * 60 + 20
    // stands for 22:13:20.
    auto at = [](std::int32_t y, std::uint8_t mo, std::uint8_t day, std::uint32_t seconds,
                  std::uint32_t nanos) {
        return Value::date_time({ { y, mo, day }, { seconds, nanos } });
    };
    struct Case {
        Value value;
        char const* literal;
    };
    // Finite reals are written out without an exponent, so 1e-7 gives 0.0000001, and NaN, which
    // SQL cannot write, becomes NULL. Fractions of a second use three, six or nine digits, the
    // fewest that lose nothing: 2'000'000 ns is .002, 1'500'000 ns is .001500, and zero adds no
    // fraction. Values inside arrays and documents carry their kind as a JSON key, and quotes are
    // doubled in the finished JSON text.
    Case const cases[] = {
        { Value(), "NULL" },
        { Value::boolean(true), "1" },
        { Value::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808" },
        { Value::floating(1e21), "1000000000000000000000" },
        { Value::floating(1e-7), "0.0000001" },
        { Value::floating(0.1), "0.1" },
        { Value::floating(100.0), "100" },
        { Value::floating(-0.0), "-0" },
        { Value::floating(std::nan("")), "NULL" },
        // An infinity is kept: SQLite reads the out-of-range real back as the infinity.
        { Value::floating(-std::numeric_limits<double>::infinity()), "-9e999" },
        { Value::text("it's"), "'it''s'" },
        { Value::text(""), "''" },
        { Value::bytes({}), "X''" },
        { Value::bytes({ 0x00, 0xff }), "X'00ff'" },
        { Value::decimal("12.50"), "'12.50'" },
        { at(1970, 1, 1, 0, 2'000'000), "'1970-01-01T00:00:00.002+00:00'" },
        { at(1970, 1, 1, 1, 1'500'000), "'1970-01-01T00:00:01.001500+00:00'" },
        { at(2023, 11, 14, 22 * 3600 + 13 * 60 + 20, 0), "'2023-11-14T22:13:20+00:00'" },
        { Value::date({ 2024, 2, 29 }), "'2024-02-29'" },
        { Value::time({ 7 * 3600 + 5 * 60 + 3, 123456789 }), "'07:05:03.123456789'" },
        { Value::array({ Value::integer(1), Value::integer(2) }), "'[{\"Int\":1},{\"Int\":2}]'" },
        { Value::array({}), "'[]'" },
        { Value::document({}), "'{}'" },
        { Value::document({ { "k", Value::text("o'k") } }), "'{\"k\":{\"Text\":\"o''k\"}}'" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(d.value_to_literal(c.value), c.literal);
    // The schema main is accepted but not written out.
    EXPECT_EQ(d.qualified_table(std::string("main"), "t"), "\"t\"");
    // A conflict column with nothing to update gives DO NOTHING. With no conflict column, as in
    // the next case, no statement is built at all.
    EXPECT_EQ(d.build_upsert_statement({}, "t", { { "a", {}, Value::integer(1) } }, { "a" }, {}),
        "INSERT INTO \"t\" (\"a\") VALUES (1) ON CONFLICT (\"a\") DO NOTHING");
    EXPECT_FALSE(
        d.build_upsert_statement({}, "t", { { "a", {}, Value() } }, {}, { { "a", {}, Value() } }));
}

TEST(SqliteCodeGen, DdlAndSnippets)
{
    SqliteCodeGenerator gen;
    // Varies only the type and the default of one column, so each case below shows just the part
    // it tests.
    auto column = [](std::string type, std::optional<std::string> default_expr = {}) {
        return sql::ColumnRequest { "t", {}, "c", std::move(type), std::move(default_expr), true,
            {} };
    };
    EXPECT_EQ(gen.generate_create_index({ "i", "t", {}, { "a", "b" }, true, {} }),
        "CREATE UNIQUE INDEX \"i\" ON \"t\" (\"a\", \"b\");");
    EXPECT_EQ(
        gen.generate_drop_index({ "q\"i", "t", {}, {}, false, {} }), "DROP INDEX \"q\"\"i\";");
    // The argument is a set of bits. An empty set asks for nothing and therefore counts as
    // supported.
    EXPECT_TRUE(gen.supports(0x3));
    EXPECT_FALSE(gen.supports(0x8));
    EXPECT_TRUE(gen.supports(0));
    // A type goes into the DDL as plain text, since quoting it would change its meaning; a
    // statement terminator in it is therefore refused, not escaped. The default expression is held
    // to the same rule, as the comment marker in the next case shows.
    auto injected = gen.generate_add_column(column("INTEGER; DROP TABLE t"));
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().message,
        "column type contains a disallowed SQL sequence (\";\"); statement terminators and "
        "comment markers are rejected to prevent DDL injection");
    EXPECT_FALSE(gen.generate_add_column(column("INT", "1 -- x")));
    EXPECT_EQ(
        gen.generate_add_column(column("TEXT"))->at(0), "ALTER TABLE \"t\" ADD COLUMN \"c\" TEXT;");
    // The version comes from a function passed in, so both sides of the limit can be tried with
    // one library. DROP COLUMN arrived in SQLite 3.35.0, numbered 3035000; 3034999 is the last
    // number below it.
    EXPECT_EQ(
        SqliteCodeGenerator([] { return 3034999; }).generate_drop_column(column("")).error().code,
        "DBF-158");
    EXPECT_EQ(SqliteCodeGenerator([] { return 3035000; }).generate_drop_column(column(""))->at(0),
        "ALTER TABLE \"t\" DROP COLUMN \"c\";");

    std::vector<schema::ColumnInfo> columns { { "id", "integer", false, true, {}, {} },
        { "n", "TEXT", true, false, "'x'", {} } };
    EXPECT_EQ(*sqlite_snippet("create_table", "t", columns),
        "CREATE TABLE \"t\" (\n    \"id\" integer NOT NULL PRIMARY KEY,\n    \"n\" TEXT DEFAULT "
        "'x'\n);");
    // In SQLite a single key column aliases the rowid only when its type is exactly INTEGER, in
    // any letter case. The snippet writes integer with an inline PRIMARY KEY, and with bigint
    // moves the key into a clause of its own.
    columns[0].data_type = "bigint";
    EXPECT_EQ(*sqlite_snippet("create_table", "t", columns),
        "CREATE TABLE \"t\" (\n    \"id\" bigint NOT NULL,\n    \"n\" TEXT DEFAULT 'x',\n    "
        "PRIMARY KEY (\"id\")\n);");
    EXPECT_EQ(*sqlite_snippet("create_table", "t", {}), "CREATE TABLE \"t\" (\n);");
    // Generator names are matched with their case, so Insert is unknown although insert exists.
    EXPECT_EQ(sqlite_snippet("Insert", "t", columns).error().text(),
        "Operation not supported: Code generator 'Insert' not supported");
    Catalog c;
    // SQLite drops an index by its own name, so the table t does not appear. The last argument
    // decides whether IF EXISTS is added.
    EXPECT_EQ(*c.conn->build_drop_index_sql({ {}, "t", "i", {}, false, false }, false),
        "DROP INDEX \"i\"");
    EXPECT_EQ(*c.conn->build_drop_index_sql({ {}, "t", "i", {}, false, false }, true),
        "DROP INDEX IF EXISTS \"i\"");
    // SQLite has no TRUNCATE statement; a DELETE without WHERE does that work.
    EXPECT_EQ(*c.conn->build_truncate_sql(table("t")), "DELETE FROM \"t\"");
}

TEST(SqliteRowEdit, UpdateInsertDeleteReadTheRowBackOrBefore)
{
    Catalog c;
    auto inserted = c.conn->insert_row({ "users", { { "email", {}, Value::text("a@b.c") } }, {} });
    ASSERT_TRUE(inserted) << inserted.error().text();
    ASSERT_TRUE(inserted->returned_row);
    // The insert gave no nick, so anon can only come from the column's default. This shows that
    // the row was read back from the table and is not an echo of the input.
    EXPECT_EQ(text_of((*inserted->returned_row)[2]), "anon");
    auto const id = (*inserted->returned_row)[0];
    // The id that SQLite assigned becomes the key for the update and both deletes that follow.
    auto const key = RecordIdentity::key({ "id" }, { id });
    auto updated
        = c.conn->update_row({ "users", { { "nick", {}, Value::text("o'brien") } }, {}, key });
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->affected_rows, 1u);
    EXPECT_EQ(text_of((*updated->returned_row)[2]), "o'brien");
    // A key that matches nothing is not an error: the call succeeds with zero affected rows and no
    // returned row.
    auto none = c.conn->update_row({ "users", { { "nick", {}, Value::text("x") } }, {},
        RecordIdentity::key({ "id" }, { Value::integer(999) }) });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->affected_rows, 0u);
    EXPECT_FALSE(none->returned_row);
    // The key is valid here; it is the empty list of changes that stops the update.
    EXPECT_EQ(c.conn->update_row({ "users", {}, {}, key }).error().text(), "No changes to save");
    EXPECT_EQ(
        c.conn
            ->update_row({ "users", { { "nick", {}, Value() } }, {}, RecordIdentity::row_text("") })
            .error()
            .text(),
        "Cannot update row: invalid row identity (missing primary key)");
    // This identity cannot be turned into a condition for the table, so the failure comes from
    // building the statement and not from running it.
    EXPECT_EQ(c.conn
                  ->update_row({ "users", { { "nick", {}, Value() } }, {},
                      RecordIdentity::row_text("ctid") })
                  .error()
                  .text(),
        "Failed to build UPDATE query");
    auto fetched = c.conn->fetch_row_by_pk({}, {}, "users", "id", id);
    // The result has two layers: the outer one tells whether the read worked, the inner one
    // whether a row was found. A NULL key, tried below, gives a successful read without a row.
    ASSERT_TRUE(fetched && *fetched);
    EXPECT_EQ(text_of((**fetched).at("email")), "a@b.c");
    EXPECT_FALSE(*c.conn->fetch_row_by_pk({}, {}, "users", "id", Value()));
    auto deleted = c.conn->delete_row({ "users", {}, key });
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->affected_rows, 1u);
    // The row no longer exists at this point, so the one returned must have been read before the
    // delete.
    EXPECT_TRUE(deleted->returned_row);
    // Repeating a delete is harmless to the caller: it succeeds and reports zero rows.
    auto again = c.conn->delete_row({ "users", {}, key });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->affected_rows, 0u);
    // A WITHOUT ROWID insert succeeds, then its rowid read-back fails; the row stays.
    auto lines = c.conn->insert_row(
        { "lines", { { "order_id", {}, Value::integer(1) }, { "n", {}, Value::integer(1) } }, {} });
    EXPECT_FALSE(lines);
    EXPECT_EQ(c.conn->execute(request("SELECT * FROM lines"))->rows.size(), 1u);
}

// Row edits of a table and column with quotes in their names, with values that try to end
// the statement, change exactly the row and nothing else.
TEST(SqliteRowEdit, HostileNamesAndValuesStayInTheirQuotes)
{
    Catalog c;
    // Pasted in without doubling its quote, this text would close the literal and the value list,
    // start a second statement and comment out the rest.
    std::string const hostile = "x'); DROP TABLE users; --";
    auto inserted
        = c.conn->insert_row({ "we\"ird", { { "co\"l", {}, Value::text(hostile) } }, {} });
    ASSERT_TRUE(inserted) << inserted.error().text();
    ASSERT_TRUE(inserted->returned_row);
    EXPECT_EQ(text_of((*inserted->returned_row)[1]), hostile);
    // Using the text column as the key sends the same value through the WHERE clause too, not just
    // through the inserted values.
    auto const key = RecordIdentity::key({ "co\"l" }, { Value::text(hostile) });
    // The explicit length keeps the NUL byte in the text, as a plain C string would end after a.
    // The delete below then looks for the same three bytes.
    auto updated = c.conn->update_row(
        { "we\"ird", { { "co\"l", {}, Value::text(std::string("a\0b", 3)) } }, {}, key });
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(updated->affected_rows, 1u);
    auto deleted = c.conn->delete_row({ "we\"ird", {},
        RecordIdentity::key({ "co\"l" }, { Value::text(std::string("a\0b", 3)) }) });
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(deleted->affected_rows, 1u);
    // This query works only while users still exists, so it shows that the DROP TABLE inside the
    // value never ran.
    EXPECT_TRUE(c.conn->execute(request("SELECT count(*) FROM users")));
}
