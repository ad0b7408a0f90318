// Catalogue reads over a fixture database with schemas, tables, views, routines, keys,
// indexes and types, and the instance overview.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>

using namespace pg_test;
namespace schema = tarvo_db_core::schema;

namespace {

// The schema name holds a space and one column name a double quote, so a read that fails to quote
// a name breaks on this fixture. The leading DROP clears what an interrupted run left behind.
// Statement order matters: the enum and customers come before orders, which uses both, and the
// views and routines come after orders, which they read.
const char* fixture = R"sql(
DROP SCHEMA IF EXISTS "intro sales" CASCADE;
CREATE SCHEMA "intro sales";
CREATE TYPE "intro sales".stage AS ENUM ('new', 'won');
CREATE TABLE "intro sales".customers (id int PRIMARY KEY, "e""mail" text NOT NULL UNIQUE, note text DEFAULT 'x');
COMMENT ON COLUMN "intro sales".customers.note IS 'free text';
CREATE TABLE "intro sales".orders (
  id bigserial PRIMARY KEY,
  customer_id int NOT NULL REFERENCES "intro sales".customers(id) ON DELETE CASCADE,
  amount numeric(10,2) CHECK (amount >= 0),
  stage "intro sales".stage);
CREATE INDEX orders_by_customer ON "intro sales".orders (customer_id, amount);
CREATE VIEW "intro sales".big_orders AS SELECT id, amount FROM "intro sales".orders WHERE amount > 100;
CREATE MATERIALIZED VIEW "intro sales".totals AS SELECT customer_id, sum(amount) AS total FROM "intro sales".orders GROUP BY 1;
CREATE FUNCTION "intro sales".order_total(c int) RETURNS numeric LANGUAGE sql AS $$ SELECT sum(amount) FROM "intro sales".orders WHERE customer_id = c $$;
CREATE PROCEDURE "intro sales".touch() LANGUAGE sql AS $$ SELECT 1 $$;
)sql";

} // namespace

// One schema's functions, procedures, aggregates and window functions, overloads apart, and
// each one's definition by the signature the listing gave: a comment for the kinds the server
// has no definition text of, and for a routine that is not there.
TEST(PostgresIntrospection, RoutinesOfASchemaAndTheirDefinitions)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    // The two twice overloads differ just in argument type, so a name alone can't tell them apart.
    // The aggregate has a transition function and state type but no final function, so its result
    // type is its state type, integer.
    run(*c, R"sql(
DROP SCHEMA IF EXISTS "intro routines" CASCADE;
CREATE SCHEMA "intro routines";
CREATE FUNCTION "intro routines".twice(x int) RETURNS int LANGUAGE sql AS $$ SELECT x * 2 $$;
CREATE FUNCTION "intro routines".twice(x text) RETURNS text LANGUAGE sql AS $$ SELECT x || x $$;
CREATE FUNCTION "intro routines".now_ish() RETURNS int LANGUAGE sql AS $$ SELECT 7 $$;
CREATE PROCEDURE "intro routines".touch(INOUT n int) LANGUAGE sql AS $$ SELECT n $$;
CREATE AGGREGATE "intro routines".total(int) (SFUNC = int4pl, STYPE = int);
)sql");
    // static_cast makes no check at run time. It holds because connect_or_fail gets its connection
    // from PostgresDriver.
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    auto listed = pg.schema_routines_in("intro routines");
    ASSERT_TRUE(listed) << listed.error().text();
    std::vector<std::tuple<std::string, std::string, std::string, std::optional<std::string>>> got;
    for (const auto& r : *listed)
        got.emplace_back(r.name, r.kind, r.signature, r.return_type);
    using T = decltype(got)::value_type;
    // Comparing the whole list checks order and count too: entries run by name, and the overloads
    // by signature. The types are the server's spelling, so int comes back as integer. The
    // procedure has no return type although it hands back n through its INOUT argument.
    EXPECT_EQ(got,
        (decltype(got) { T { "now_ish", "function", "now_ish()", "integer" },
            T { "total", "aggregate", "total(integer)", "integer" },
            T { "touch", "procedure", "touch(INOUT n integer)", std::nullopt },
            T { "twice", "function", "twice(x integer)", "integer" },
            T { "twice", "function", "twice(x text)", "text" } }));
    // An unknown schema is an empty list and not an error.
    auto none = pg.schema_routines_in("no such schema");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    struct Case {
        const char* schema;
        const char* routine;
        const char* found; // a text the definition holds
    };
    // The last two rows name a routine that exists under other arguments or in another schema, so
    // neither the argument types nor the schema may be ignored in the lookup.
    const Case cases[] = {
        { "intro routines", "twice(x integer)", "SELECT x * 2" },
        { "intro routines", "twice(x text)", "SELECT x || x" },
        { "intro routines", "now_ish", "SELECT 7" }, // a bare name: no arguments
        { "intro routines", "touch(INOUT n integer)", "CREATE OR REPLACE PROCEDURE" },
        { "intro routines", "total(integer)",
            "-- aggregate total(integer)\n-- Source definition not available via "
            "pg_get_functiondef for aggregate functions.\n" },
        { "pg_catalog", "row_number()",
            "-- window row_number()\n-- Source definition not available via "
            "pg_get_functiondef for window functions.\n" },
        { "intro routines", "twice(x bigint)",
            "-- Routine twice(x bigint) not found in schema intro routines.\n" },
        { "public", "twice(x integer)",
            "-- Routine twice(x integer) not found in schema public.\n" },
    };
    for (const auto& k : cases) {
        auto text = c->routine_definition({ "", k.schema, "", k.routine });
        // A missing routine and a kind without definition text also succeed, with an SQL comment
        // as the text, so this check holds for every case. The match is by substring because the
        // server wraps a body in its own CREATE OR REPLACE header.
        ASSERT_TRUE(text) << k.routine << ": " << text.error().text();
        EXPECT_NE(text->find(k.found), std::string::npos) << k.routine << ": " << *text;
    }
    run(*c, "DROP SCHEMA \"intro routines\" CASCADE");
}

// The tables and views of every schema in one entry, a schema's columns with their enum labels
// (no index, sequence or composite type among them), and foreign keys switched off for the
// session and back.
TEST(PostgresIntrospection, SchemaColumnsDatabaseObjectsAndReferentialIntegrity)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    // Besides tables and a view this creates a composite type, an index and, through serial, a
    // sequence. The catalogue keeps attributes for those too, so the column read has to leave them
    // out. The key is DEFERRABLE but initially immediate, so it is still checked at the end of
    // each statement.
    run(*c, R"sql(
DROP SCHEMA IF EXISTS "intro reads" CASCADE;
CREATE SCHEMA "intro reads";
CREATE TYPE "intro reads".reads_mood AS ENUM ('sad', 'ok', 'happy');
CREATE TYPE "intro reads".reads_couple AS (a int, b int);
CREATE TABLE "intro reads".parents (id serial PRIMARY KEY, m "intro reads".reads_mood, ms "intro reads".reads_mood[]);
CREATE TABLE "intro reads".kids (id int PRIMARY KEY, parent int REFERENCES "intro reads".parents(id) DEFERRABLE);
CREATE INDEX kids_by_parent ON "intro reads".kids (parent);
CREATE VIEW "intro reads".moods AS SELECT m FROM "intro reads".parents;
)sql");
    // The tables a statement names, from its text.
    auto refs = c->referenced_tables(
        R"(SELECT * FROM "intro reads".kids k JOIN "intro reads".parents p ON k.parent = p.id)");
    ASSERT_TRUE(refs);
    // The tables come in the order the statement names them, without the aliases k and p. The size
    // is asserted first because the next lines index into the list.
    ASSERT_EQ(refs->size(), 2u);
    EXPECT_EQ((*refs)[0].schema, "intro reads");
    EXPECT_EQ((*refs)[0].name, "kids");
    EXPECT_EQ((*refs)[1].name, "parents");
    // Row changes are written by the SQL mutation generator over the PostgreSQL dialect.
    ASSERT_NE(c->query_generator(), nullptr);
    const auto made = c->query_generator()->generate_read_template(
        { std::string("intro reads"), "kids", {}, true, true, false });
    ASSERT_TRUE(made);
    // Both names are quoted, even kids, which would be valid without quotes.
    EXPECT_EQ(made->statement, "SELECT * FROM \"intro reads\".\"kids\";");
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    auto columns = pg.schema_columns_in("intro reads");
    ASSERT_TRUE(columns) << columns.error().text();
    using Labels = std::optional<std::vector<std::string>>;
    std::vector<std::tuple<std::string, std::string, std::string, bool, Labels>> got;
    for (const auto& col : *columns)
        got.emplace_back(col.table, col.column.name, col.column.data_type,
            col.column.is_primary_key, col.column.enum_values);
    const Labels moods = std::vector<std::string> { "sad", "ok", "happy" };
    using T = decltype(got)::value_type;
    // Labels follow the enum through the view, so moods.m has them as parents.m does. The array
    // column ms has none, although its elements are of the same enum. parents.id is integer
    // because serial is shorthand for an integer column with a sequence default.
    EXPECT_EQ(got,
        (decltype(got) { T { "kids", "id", "integer", true, std::nullopt },
            T { "kids", "parent", "integer", false, std::nullopt },
            T { "moods", "m", "\"intro reads\".reads_mood", false, moods },
            T { "parents", "id", "integer", true, std::nullopt },
            T { "parents", "m", "\"intro reads\".reads_mood", false, moods },
            T { "parents", "ms", "\"intro reads\".reads_mood[]", false, std::nullopt } }));
    ASSERT_TRUE(pg.schema_columns());

    // The connection is to appdb, yet the tables of appdb come back under another name: a
    // PostgreSQL session is bound to one database, and the argument does not switch it.
    auto all = c->schema_for_database("another name");
    ASSERT_TRUE(all) << all.error().text();
    auto has = [&](const char* name, schema::TableKind kind) {
        return std::any_of(all->tables.begin(), all->tables.end(), [&](const auto& t) {
            return t.schema == "intro reads" && t.name == name && t.kind == kind;
        });
    };
    EXPECT_TRUE(has("parents", schema::TableKind::Table));
    EXPECT_TRUE(has("kids", schema::TableKind::Table));
    EXPECT_TRUE(has("moods", schema::TableKind::View));
    EXPECT_FALSE(std::any_of(all->tables.begin(), all->tables.end(), [](const auto& t) {
        return t.schema == "pg_catalog" || t.schema == "information_schema";
    }));
    // The schema has an enum and a composite type, but this entry carries no types;
    // schema_types_in reads them per schema.
    EXPECT_TRUE(all->types.empty());

    // A user without the right to change it is refused, and the setting stays.
    auto role = [](core::Connection& on) {
        auto r = run(on, "SHOW session_replication_role");
        return r.rows.empty() ? core::Value::null() : r.rows[0][0];
    };
    auto denied = c->set_referential_integrity(false);
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().text().find("permission denied"), std::string::npos)
        << denied.error().text();
    EXPECT_EQ(role(*c), core::Value::text("origin"));
    // Off, a child may point at no parent; on again, the key is checked.
    auto admin = connect_or_fail(profile(port, "postgres", "disable"));
    ASSERT_TRUE(admin);
    // In the replica role the server does not fire the ordinary triggers that enforce foreign
    // keys. Just this session changes, so the insert below has to go over admin as well.
    ASSERT_TRUE(admin->set_referential_integrity(false));
    EXPECT_EQ(role(*admin), core::Value::text("replica"));
    // parents is empty, so 42 matches no row. Switching the checks back on does not look at this
    // row again.
    run(*admin, "INSERT INTO \"intro reads\".kids VALUES (1, 42)");
    ASSERT_TRUE(admin->set_referential_integrity(true));
    EXPECT_EQ(role(*admin), core::Value::text("origin"));
    // Called directly and not through run, which would record the expected error as a test
    // failure. The key is checked at the end of this insert, so the error comes from execute
    // itself.
    auto refused = admin->execute(
        query::QueryRequest::from_statement("INSERT INTO \"intro reads\".kids VALUES (2, 43)"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("foreign key"), std::string::npos)
        << refused.error().text();
    EXPECT_EQ(c->schema_features(), 0x4Fu);
    run(*c, "DROP SCHEMA \"intro reads\" CASCADE");
}

// Works through one fixture in stages, and the order counts: the counts in the table details are
// taken first, then the trigger and refunds are added for the dependents, and last come rows for
// the lookups. Most checks after a failed ASSERT are skipped along with the final DROP, which the
// fixture's own leading DROP makes up for.
TEST(PostgresIntrospection, FixtureObjectsAreDescribed)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    run(*c, fixture);

    auto info = c->schema();
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_NE(
        std::find(info->schemas.begin(), info->schemas.end(), "intro sales"), info->schemas.end());
    // Returns a pointer into info, valid while info lives, or null when the schema has no such
    // relation; hence the ASSERT before each use.
    auto find_table = [&](const std::string& name) -> const schema::TableInfo* {
        for (const auto& t : info->tables)
            if (t.schema == "intro sales" && t.name == name)
                return &t;
        return nullptr;
    };
    ASSERT_TRUE(find_table("customers"));
    EXPECT_EQ(find_table("customers")->kind, schema::TableKind::Table);
    ASSERT_TRUE(find_table("big_orders"));
    EXPECT_EQ(find_table("big_orders")->kind, schema::TableKind::View);
    ASSERT_TRUE(find_table("totals"));
    EXPECT_EQ(find_table("totals")->kind, schema::TableKind::MaterializedView);

    // The snapshot lists relations; types, routines and keys are read per schema.
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    auto types = pg.schema_types_in("intro sales");
    ASSERT_TRUE(types) << types.error().text();
    auto type = std::find_if(
        types->begin(), types->end(), [](const auto& t) { return t.name == "stage"; });
    ASSERT_NE(type, types->end());
    EXPECT_EQ(type->kind, "enum");
    EXPECT_EQ(type->values, (std::vector<std::string> { "new", "won" }));

    auto routines = pg.schema_routines_in("intro sales");
    ASSERT_TRUE(routines) << routines.error().text();
    auto routine = std::find_if(
        routines->begin(), routines->end(), [](const auto& r) { return r.name == "order_total"; });
    ASSERT_NE(routine, routines->end());
    EXPECT_EQ(routine->kind, "function");
    EXPECT_EQ(routine->signature, "order_total(c integer)");
    // Name and type of an argument form one string, with the type in the server's spelling: c int
    // becomes "c integer".
    EXPECT_EQ(routine->arguments, std::vector<std::string> { "c integer" });
    EXPECT_EQ(routine->return_type, "numeric");
    EXPECT_TRUE(std::any_of(routines->begin(), routines->end(), [](const auto& r) {
        return r.name == "touch" && r.kind == "procedure" && r.arguments.empty();
    }));

    auto keys = pg.schema_foreign_keys_in("intro sales");
    ASSERT_TRUE(keys) << keys.error().text();
    auto fk = std::find_if(
        keys->begin(), keys->end(), [](const auto& k) { return k.table == "orders"; });
    ASSERT_NE(fk, keys->end());
    EXPECT_EQ(fk->schema, "intro sales");
    EXPECT_EQ(fk->key.columns, std::vector<std::string> { "customer_id" });
    EXPECT_EQ(fk->key.referenced_table, "customers");
    EXPECT_EQ(fk->key.on_delete, "CASCADE");
    // The key declares no ON UPDATE action, and that is reported as no value, not as the default
    // NO ACTION.
    EXPECT_EQ(fk->key.on_update, std::nullopt);

    auto details = c->table_details({ "customers", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(details) << details.error().text();
    // Columns come in declaration order: id at 0, the one with the quote at 1, note at 2. The
    // indexes below rely on that.
    ASSERT_EQ(details->columns.size(), 3u);
    // Names come back raw: the doubled quote of the SQL text is a single character here.
    EXPECT_EQ(details->columns[1].name, "e\"mail");
    EXPECT_FALSE(details->columns[1].nullable);
    // A default is the server's printed form of the stored expression, so 'x' gains its cast to
    // text.
    EXPECT_EQ(details->columns[2].default_value, "'x'::text");
    EXPECT_EQ(details->columns[2].comment, "free text");
    EXPECT_EQ(details->primary_key, std::vector<std::string> { "id" });
    EXPECT_EQ(details->indexes.size(), 2u); // primary key and the unique column

    auto orders = c->table_details({ "orders", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(orders);
    auto index = std::find_if(orders->indexes.begin(), orders->indexes.end(),
        [](const auto& i) { return i.name == "orders_by_customer"; });
    ASSERT_NE(index, orders->indexes.end());
    // Columns stand in index key order, which decides what lookups the index can serve.
    EXPECT_EQ(index->columns, (std::vector<std::string> { "customer_id", "amount" }));
    // Just the CHECK is listed here. The primary key and the foreign key have lists of their own,
    // and NOT NULL is a property of the column. The server made up the constraint's name from
    // table and column, and it cast 0 to numeric to match amount.
    ASSERT_EQ(orders->constraints.size(), 1u);
    EXPECT_EQ(orders->constraints[0],
        (schema::ConstraintInfo { "orders_amount_check", schema::ConstraintKind::Check,
            { "amount" }, "(amount >= (0)::numeric)" }));
    EXPECT_EQ(orders->foreign_keys.size(), 1u);
    // The enum column carries its labels in their order, the others none; the system columns
    // come from attribute number -1 down.
    ASSERT_EQ(orders->columns.size(), 4u);
    EXPECT_EQ(orders->columns[3].enum_values, (std::vector<std::string> { "new", "won" }));
    EXPECT_EQ(orders->columns[2].enum_values, std::nullopt);
    // Here -1 is ctid, -2 xmin, -3 cmin, -4 xmax, -5 cmax and -6 tableoid, so the list is neither
    // alphabetical nor in ascending number order.
    EXPECT_EQ(orders->system_columns,
        (std::vector<std::string> { "ctid", "xmin", "cmin", "xmax", "cmax", "tableoid" }));

    // The schema exists and just the table does not; the caller gets an error of a kind it can
    // test for, not empty details.
    auto missing = c->table_details({ "nope", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);

    // The trigger function must exist before the trigger that names it. refunds has two keys to
    // orders, and the trigger two events, so a query that joins on either would give doubled
    // entries.
    run(*c,
        "CREATE FUNCTION \"intro sales\".stamp() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RETURN NEW; END $$;"
        "CREATE TRIGGER \"on\"\"write\" BEFORE INSERT OR UPDATE ON \"intro sales\".orders "
        "FOR EACH ROW EXECUTE FUNCTION \"intro sales\".stamp();"
        "CREATE TABLE \"intro sales\".refunds (id int, order_a bigint REFERENCES \"intro "
        "sales\".orders(id), "
        "order_b bigint REFERENCES \"intro sales\".orders(id))");
    using K = core::RelationKind;
    auto dependents
        = c->fetch_dependents({ "orders", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(dependents) << dependents.error().text();
    // The trigger fires on two events but is listed once; the child with two keys to the table
    // once.
    EXPECT_EQ(*dependents,
        (std::vector<core::RelationRef> { { "intro sales.big_orders", K::View },
            { "intro sales.totals", K::MaterializedView },
            { "intro sales.refunds", K::ForeignKeyChild },
            { "intro sales.on\"write", K::Trigger } }));
    auto parents
        = c->fetch_dependents({ "customers", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(parents);
    // Dependents are direct ones: the views, refunds and the trigger hang on orders, not on
    // customers, and are not followed from here.
    EXPECT_EQ(*parents,
        (std::vector<core::RelationRef> { { "intro sales.orders", K::ForeignKeyChild } }));
    auto none = c->fetch_dependents({ "refunds", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    run(*c,
        "DROP TABLE IF EXISTS public.dep_probe; CREATE TABLE public.dep_probe (id int); "
        "CREATE VIEW public.dep_probe_view AS SELECT id FROM public.dep_probe");
    // A reference without a schema finds the table in public, and the result still names its
    // schema.
    auto in_public
        = c->fetch_dependents({ "dep_probe", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(in_public);
    EXPECT_EQ(
        *in_public, (std::vector<core::RelationRef> { { "public.dep_probe_view", K::View } }));
    run(*c, "DROP TABLE public.dep_probe CASCADE");

    run(*c, "INSERT INTO \"intro sales\".customers VALUES (1, 'a@x', NULL), (2, 'b''@x', 'two')");
    // The lookup takes the column it is given: this one is unique but not the primary key. The
    // column name holds a double quote and the value a single one, so both the identifier and the
    // literal need correct handling.
    auto row = c->fetch_row_by_pk(
        std::nullopt, "intro sales", "customers", "e\"mail", core::Value::text("b'@x"));
    ASSERT_TRUE(row) << row.error().text();
    // Two layers: the outer one says whether the read worked, the inner one whether a row was
    // found. Hence the double dereference below.
    ASSERT_TRUE(row->has_value());
    EXPECT_EQ((**row).at("id"), core::Value::integer(2));
    EXPECT_EQ((**row).at("note"), core::Value::text("two"));
    auto no_row = c->fetch_row_by_pk(
        std::nullopt, "intro sales", "customers", "id", core::Value::integer(9));
    // No matching row is a success without a value, while an unknown column, further down, is an
    // ObjectNotFound error.
    ASSERT_TRUE(no_row);
    EXPECT_FALSE(no_row->has_value());
    auto bad_column = c->fetch_row_by_pk(
        std::nullopt, "intro sales", "customers", "nope", core::Value::integer(1));
    ASSERT_FALSE(bad_column);
    EXPECT_EQ(bad_column.error().kind(), core::DbErrorKind::ObjectNotFound);

    auto dbs = c->list_databases();
    ASSERT_TRUE(dbs);
    EXPECT_NE(std::find(dbs->begin(), dbs->end(), "appdb"), dbs->end());
    // The connection's own database is marked, and no other.
    auto entries = c->list_database_entries();
    ASSERT_TRUE(entries) << entries.error().text();
    // Collecting the marked names shows a second marked entry as well as a missing one.
    std::vector<std::string> marked;
    for (const auto& e : *entries)
        if (e.active)
            marked.push_back(e.name);
    EXPECT_EQ(marked, std::vector<std::string> { "appdb" });
    EXPECT_EQ(entries->size(), dbs->size());
    run(*c, "DROP SCHEMA \"intro sales\" CASCADE");
}

// Another session creates and drops tables, expression indexes and views all the time: the
// catalogue reads, which list and describe every relation, never fail on one that was dropped
// between their snapshot and the function that looks it up.
TEST(PostgresIntrospection, CatalogueReadsTolerateRelationsDroppedMeanwhile)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto reader = connect_or_fail(profile(port, "app", "disable"));
    // A second connection, because the two sessions run at the same time on different threads. The
    // main thread uses churner again once the thread has been joined.
    auto churner = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(reader && churner);
    run(*churner, "DROP SCHEMA IF EXISTS \"intro churn\" CASCADE; CREATE SCHEMA \"intro churn\"");
    std::atomic<bool> done { false };
    // The lambda holds references to locals, so the thread must be joined before the test returns.
    // A fatal assertion between here and the join would return early and destroy a joinable
    // thread, which ends the whole program.
    std::thread churn([&] {
        // Results are dropped on purpose: a statement that fails must not stop the churn, and run
        // would record it as a test failure.
        auto run_one = [&](const char* sql) {
            (void)churner->execute(query::QueryRequest::from_statement(sql));
        };
        // The flag is read once per round, so after it is set at most the current round is
        // finished. The upper bound ends the loop even if the flag is not set.
        for (int i = 0; !done.load() && i < 100000; ++i) {
            // The default, the check, the index on lower(b) and the view each store an expression
            // in the catalogue that depends on the table, and all of them vanish with it.
            run_one("CREATE TABLE \"intro churn\".t (a int, b text DEFAULT 'x' CHECK (a > 0))");
            run_one("CREATE INDEX ON \"intro churn\".t (lower(b), a)");
            run_one("CREATE VIEW \"intro churn\".v AS SELECT a FROM \"intro churn\".t");
            // CASCADE takes the index and the view along, so the next round can create the same
            // names again.
            run_one("DROP TABLE \"intro churn\".t CASCADE");
        }
    });
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*reader);
    // Holds the first error until the thread has been joined, since asserting inside the loop
    // could leave the test too early.
    std::optional<std::string> failure;
    for (int i = 0; i < 100 && !failure; ++i) {
        // The index read is tried when the snapshot succeeded, so each pass makes one or two reads
        // and keeps at most one error.
        if (auto info = reader->schema(); !info)
            failure = info.error().text();
        else if (auto indexes = pg.schema_indexes_in("intro churn"); !indexes)
            failure = indexes.error().text();
    }
    // Must come before the join, which would otherwise wait for all 100000 rounds.
    done = true;
    churn.join();
    // The message is evaluated just when the check fails, that is when failure has a value, so the
    // dereference is valid.
    EXPECT_FALSE(failure) << *failure;
    run(*churner, "DROP SCHEMA \"intro churn\" CASCADE");
}

// The snapshot reads every relation in one catalogue query. Per schema it lists the tables and
// views that the schema's own reads of information_schema give, in their order, and besides
// them what those reads leave out: materialized views, foreign tables and the relations the
// user has no rights on (each with its kind), with row estimates for the tables.
TEST(PostgresIntrospection, SnapshotListsWhatThePerSchemaReadsListAndMore)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    // The superuser creates and owns everything, as a foreign data wrapper requires, while app
    // does the reading with the rights granted to it.
    auto admin = connect_or_fail(profile(port, "postgres", "disable"));
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(admin && c);
    // secret and secret_view are left out of the grants, so app may enter snap_b but has no rights
    // on them. The wrapper has no handler: the foreign table can be listed but not queried.
    // ANALYZE stores the row count of zeta, which the estimate is later compared with.
    run(*admin,
        "DROP SCHEMA IF EXISTS \"snap a\" CASCADE; DROP SCHEMA IF EXISTS snap_b CASCADE; "
        "DROP SERVER IF EXISTS snap_server CASCADE; "
        "DROP FOREIGN DATA WRAPPER IF EXISTS snap_wrapper CASCADE; "
        "CREATE SCHEMA \"snap a\"; CREATE SCHEMA snap_b; "
        "GRANT USAGE ON SCHEMA \"snap a\", snap_b TO app; "
        "CREATE TABLE \"snap a\".zeta (id int); CREATE TABLE \"snap a\".\"Alpha\" (id int); "
        "CREATE TABLE \"snap a\".parted (id int) PARTITION BY RANGE (id); "
        "CREATE TABLE \"snap a\".parted_low PARTITION OF \"snap a\".parted FOR VALUES FROM (0) TO "
        "(10); "
        "CREATE VIEW \"snap a\".v_zeta AS SELECT id FROM \"snap a\".zeta; "
        "CREATE MATERIALIZED VIEW \"snap a\".m_zeta AS SELECT id FROM \"snap a\".zeta; "
        "CREATE FOREIGN DATA WRAPPER snap_wrapper; "
        "CREATE SERVER snap_server FOREIGN DATA WRAPPER snap_wrapper; "
        "CREATE FOREIGN TABLE snap_b.far (id int) SERVER snap_server; "
        "CREATE TABLE snap_b.shown (id int); CREATE TABLE snap_b.secret (id int); "
        "CREATE VIEW snap_b.secret_view AS SELECT id FROM snap_b.secret; "
        "GRANT SELECT ON \"snap a\".zeta, \"snap a\".\"Alpha\", \"snap a\".parted, "
        "\"snap a\".parted_low, \"snap a\".v_zeta, \"snap a\".m_zeta, snap_b.far, snap_b.shown "
        "TO app; "
        "INSERT INTO \"snap a\".zeta SELECT generate_series(1, 50); ANALYZE \"snap a\".zeta");
    auto info = c->schema();
    ASSERT_TRUE(info) << info.error().text();
    using Kind = schema::TableKind;
    using Entry = std::pair<std::string, Kind>;
    for (const std::string name : { "snap a", "snap_b" }) {
        SCOPED_TRACE(name);
        ASSERT_NE(std::find(info->schemas.begin(), info->schemas.end(), name), info->schemas.end());
        // The schema's own reads, its name in place of their parameter.
        auto names = [&](const std::string& before, const std::string& after) {
            std::vector<std::string> out;
            auto r = c->execute(
                query::QueryRequest::from_statement(before + "'" + name + "'" + after));
            EXPECT_TRUE(r) << (r ? "" : r.error().text());
            if (r)
                for (const auto& row : r->rows)
                    out.push_back(row.at(0).get_if<core::Text>()->text);
            return out;
        };
        // BASE TABLE covers the partitioned table and its partition but not a foreign table.
        // information_schema also hides relations the user has no rights on, and does not know
        // materialized views.
        const auto tables = names("SELECT table_name::text FROM information_schema.tables WHERE "
                                  "table_type = 'BASE TABLE' AND table_schema = ",
            " ORDER BY table_name");
        const auto views
            = names("SELECT table_name::text FROM information_schema.views WHERE table_schema = ",
                " ORDER BY table_name");
        std::vector<std::string> snapshot_tables, snapshot_views;
        std::vector<Entry> more;
        for (const auto& t : info->tables) {
            if (t.schema != name)
                continue;
            // Sorts each snapshot entry by whether the schema's reads know it: zeta goes to the
            // tables, v_zeta to the views, and m_zeta to the rest. secret_view goes to the rest
            // too, although it is a view. The order of the snapshot is kept, so the comparisons
            // below check it as well.
            const bool in_reads = std::find(tables.begin(), tables.end(), t.name) != tables.end()
                || std::find(views.begin(), views.end(), t.name) != views.end();
            if (!in_reads)
                more.emplace_back(t.name, t.kind);
            else
                (t.kind == Kind::View ? snapshot_views : snapshot_tables).push_back(t.name);
            if (t.name == "zeta") {
                EXPECT_EQ(t.row_estimate, 50u);
            }
        }
        EXPECT_EQ(snapshot_tables, tables);
        EXPECT_EQ(snapshot_views, views);
        if (name == "snap a") {
            EXPECT_EQ(
                tables, (std::vector<std::string> { "Alpha", "parted", "parted_low", "zeta" }));
            // app may read m_zeta, so it is here because of its kind and not for lack of rights.
            EXPECT_EQ(more, (std::vector<Entry> { { "m_zeta", Kind::MaterializedView } }));
        } else {
            EXPECT_EQ(tables, (std::vector<std::string> { "shown" }));
            // The foreign table is reported as a plain Table; the two others are here because app
            // has no rights on them.
            EXPECT_EQ(more,
                (std::vector<Entry> { { "far", Kind::Table }, { "secret", Kind::Table },
                    { "secret_view", Kind::View } }));
        }
    }
    // The server and the wrapper belong to no schema, so dropping the schemas leaves them behind
    // and they need their own DROP.
    run(*admin,
        "DROP SCHEMA \"snap a\" CASCADE; DROP SCHEMA snap_b CASCADE; "
        "DROP SERVER snap_server CASCADE; DROP FOREIGN DATA WRAPPER snap_wrapper CASCADE");
}
