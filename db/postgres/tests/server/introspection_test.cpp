// Catalogue reads over a fixture database with schemas, tables, views, routines, keys,
// indexes and types, and the instance overview.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace pg_test;
namespace schema = tarvo_db_core::schema;

namespace {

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

    auto type = std::find_if(
        info->types.begin(), info->types.end(), [](const auto& t) { return t.name == "stage"; });
    ASSERT_NE(type, info->types.end());
    EXPECT_EQ(type->kind, "enum");
    EXPECT_EQ(type->values, (std::vector<std::string> { "new", "won" }));

    auto routine = std::find_if(info->routines.begin(), info->routines.end(),
        [](const auto& r) { return r.name == "order_total"; });
    ASSERT_NE(routine, info->routines.end());
    EXPECT_EQ(routine->kind, "function");
    EXPECT_EQ(routine->signature, "c integer");
    EXPECT_EQ(routine->return_type, "numeric");
    EXPECT_TRUE(std::any_of(info->routines.begin(), info->routines.end(),
        [](const auto& r) { return r.name == "touch" && r.kind == "procedure"; }));
    auto def = c->routine_definition({ "order_total", "intro sales", "function", "c integer" });
    ASSERT_TRUE(def) << def.error().text();
    EXPECT_NE(def->find("sum(amount)"), std::string::npos);

    auto fk = std::find_if(info->foreign_keys.begin(), info->foreign_keys.end(),
        [](const auto& k) { return k.table == "orders"; });
    ASSERT_NE(fk, info->foreign_keys.end());
    EXPECT_EQ(fk->key.columns, std::vector<std::string> { "customer_id" });
    EXPECT_EQ(fk->key.referenced_table, "customers");
    EXPECT_EQ(fk->key.on_delete, "CASCADE");

    auto details = c->table_details({ "customers", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(details) << details.error().text();
    ASSERT_EQ(details->columns.size(), 3u);
    EXPECT_EQ(details->columns[1].name, "e\"mail");
    EXPECT_FALSE(details->columns[1].nullable);
    EXPECT_EQ(details->columns[2].default_value, "'x'::text");
    EXPECT_EQ(details->columns[2].comment, "free text");
    EXPECT_EQ(details->primary_key, std::vector<std::string> { "id" });
    EXPECT_EQ(details->indexes.size(), 2u); // primary key and the unique column

    auto orders = c->table_details({ "orders", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(orders);
    auto index = std::find_if(orders->indexes.begin(), orders->indexes.end(),
        [](const auto& i) { return i.name == "orders_by_customer"; });
    ASSERT_NE(index, orders->indexes.end());
    EXPECT_EQ(index->columns, (std::vector<std::string> { "customer_id", "amount" }));
    ASSERT_EQ(orders->constraints.size(), 1u);
    EXPECT_NE(orders->constraints[0].second.find("CHECK"), std::string::npos);
    EXPECT_EQ(orders->foreign_keys.size(), 1u);

    auto view = c->view_details({ "big_orders", "intro sales", core::SchemaObjectKind::View });
    ASSERT_TRUE(view);
    EXPECT_NE(view->definition.find("amount > "), std::string::npos);
    EXPECT_EQ(view->columns.size(), 2u);
    auto missing = c->table_details({ "nope", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);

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
    EXPECT_EQ(*parents,
        (std::vector<core::RelationRef> { { "intro sales.orders", K::ForeignKeyChild } }));
    auto none = c->fetch_dependents({ "refunds", "intro sales", core::SchemaObjectKind::Table });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    run(*c,
        "DROP TABLE IF EXISTS public.dep_probe; CREATE TABLE public.dep_probe (id int); "
        "CREATE VIEW public.dep_probe_view AS SELECT id FROM public.dep_probe");
    auto in_public
        = c->fetch_dependents({ "dep_probe", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(in_public);
    EXPECT_EQ(
        *in_public, (std::vector<core::RelationRef> { { "public.dep_probe_view", K::View } }));
    run(*c, "DROP TABLE public.dep_probe CASCADE");

    run(*c, "INSERT INTO \"intro sales\".customers VALUES (1, 'a@x', NULL), (2, 'b''@x', 'two')");
    auto row = c->fetch_row_by_pk(
        std::nullopt, "intro sales", "customers", "e\"mail", core::Value::text("b'@x"));
    ASSERT_TRUE(row) << row.error().text();
    ASSERT_TRUE(row->has_value());
    EXPECT_EQ((**row).at("id"), core::Value::integer(2));
    EXPECT_EQ((**row).at("note"), core::Value::text("two"));
    auto no_row = c->fetch_row_by_pk(
        std::nullopt, "intro sales", "customers", "id", core::Value::integer(9));
    ASSERT_TRUE(no_row);
    EXPECT_FALSE(no_row->has_value());
    auto bad_column = c->fetch_row_by_pk(
        std::nullopt, "intro sales", "customers", "nope", core::Value::integer(1));
    ASSERT_FALSE(bad_column);
    EXPECT_EQ(bad_column.error().kind(), core::DbErrorKind::ObjectNotFound);

    auto dbs = c->list_databases();
    ASSERT_TRUE(dbs);
    EXPECT_NE(std::find(dbs->begin(), dbs->end(), "appdb"), dbs->end());
    EXPECT_EQ(c->active_database(), "appdb");
    run(*c, "DROP SCHEMA \"intro sales\" CASCADE");
}

// Another session creates and drops tables, expression indexes and views all the time: the
// catalogue reads, which list and describe every relation, never fail on one that was dropped
// between their snapshot and the function that looks it up.
TEST(PostgresIntrospection, CatalogueReadsTolerateRelationsDroppedMeanwhile)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto reader = connect_or_fail(profile(port, "app", "disable"));
    auto churner = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(reader && churner);
    run(*churner, "DROP SCHEMA IF EXISTS \"intro churn\" CASCADE; CREATE SCHEMA \"intro churn\"");
    std::atomic<bool> done { false };
    std::thread churn([&] {
        auto run_one = [&](const char* sql) {
            (void)churner->execute(query::QueryRequest::from_statement(sql));
        };
        for (int i = 0; !done.load() && i < 100000; ++i) {
            run_one("CREATE TABLE \"intro churn\".t (a int, b text DEFAULT 'x' CHECK (a > 0))");
            run_one("CREATE INDEX ON \"intro churn\".t (lower(b), a)");
            run_one("CREATE VIEW \"intro churn\".v AS SELECT a FROM \"intro churn\".t");
            run_one("DROP TABLE \"intro churn\".t CASCADE");
        }
    });
    std::optional<std::string> failure;
    for (int i = 0; i < 100 && !failure; ++i) {
        if (auto info = reader->schema(); !info)
            failure = info.error().text();
        else if (auto indexes = reader->schema_indexes(); !indexes)
            failure = indexes.error().text();
    }
    done = true;
    churn.join();
    EXPECT_FALSE(failure) << *failure;
    run(*churner, "DROP SCHEMA \"intro churn\" CASCADE");
}
