// Catalogue reads on the Redshift stand-in: schemas, tables and views, a table's keys and
// storage hints from the stub catalogue views, and the session of a saved connection.

#include "rs_test_support.hpp"

#include "tarvo-db/session.hpp"

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace rs_test;

TEST(RedshiftIntrospectionServer, SchemasTablesKeysAndHints)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    stand_in_database(port);
    setup(port,
        "DROP SCHEMA IF EXISTS rs_fixture CASCADE; CREATE SCHEMA rs_fixture AUTHORIZATION app;"
        "CREATE TABLE rs_fixture.customers (id int PRIMARY KEY, email text UNIQUE, region text NOT "
        "NULL DEFAULT 'eu');"
        "CREATE TABLE rs_fixture.orders (id int, customer_id int REFERENCES rs_fixture.customers "
        "(id), "
        "placed date, CONSTRAINT orders_pair UNIQUE (id, placed));"
        "CREATE VIEW rs_fixture.recent AS SELECT * FROM rs_fixture.orders;"
        "ALTER TABLE rs_fixture.customers OWNER TO app; ALTER TABLE rs_fixture.orders OWNER TO app;"
        "GRANT USAGE ON SCHEMA rs_fixture TO app; GRANT SELECT ON ALL TABLES IN SCHEMA rs_fixture "
        "TO app;"
        "DELETE FROM public.stub_table_info WHERE \"schema\" = 'rs_fixture';"
        "DELETE FROM public.stub_table_def WHERE schemaname = 'rs_fixture';"
        "INSERT INTO public.stub_table_info VALUES ('rs_fixture', 'orders', 'KEY(customer_id)', "
        "'placed', 10, 3, 12.34);"
        "INSERT INTO public.stub_table_def VALUES ('rs_fixture', 'orders', 'placed', 2), "
        "('rs_fixture', 'orders', 'id', 1);");
    auto c = connect(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    auto info = c->schema();
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_NE(
        std::find(info->schemas.begin(), info->schemas.end(), "rs_fixture"), info->schemas.end());
    std::vector<std::string> objects;
    for (const auto& t : info->tables)
        if (t.schema == "rs_fixture")
            objects.push_back(
                t.name + (t.kind == tarvo_db_core::schema::TableKind::View ? " (view)" : ""));
    EXPECT_EQ(objects, (std::vector<std::string> { "customers", "orders", "recent (view)" }));
    auto dbs = c->list_databases();
    ASSERT_TRUE(dbs);
    EXPECT_NE(std::find(dbs->begin(), dbs->end(), "rs_stand_in"), dbs->end());

    auto orders = c->table_details({ "orders", std::string("rs_fixture") });
    ASSERT_TRUE(orders) << orders.error().text();
    ASSERT_EQ(orders->columns.size(), 3u);
    EXPECT_EQ(orders->columns[2].data_type, "date");
    ASSERT_EQ(orders->foreign_keys.size(), 1u);
    EXPECT_EQ(orders->foreign_keys[0].referenced_table, "customers");
    EXPECT_EQ(orders->constraints,
        (std::vector<tarvo_db_core::schema::ConstraintInfo> { { "orders_pair",
            tarvo_db_core::schema::ConstraintKind::Unique, { "id", "placed" }, std::nullopt } }));
    using H = tarvo_db_core::schema::TableStorageHint;
    ASSERT_TRUE(orders->storage_hints);
    EXPECT_EQ(*orders->storage_hints,
        (std::vector<H> { { "Distribution Key", { "customer_id" }, "KEY" },
            { "Sort Key", { "id", "placed" }, "compound" },
            { "Constraints advisory", {}, "PK/FK/UNIQUE are informational, not enforced" } }));

    auto customers = c->table_details({ "customers", std::string("rs_fixture") });
    ASSERT_TRUE(customers);
    EXPECT_TRUE(customers->columns[0].is_primary_key);
    EXPECT_FALSE(customers->columns[2].nullable);
    EXPECT_EQ(customers->columns[2].default_value, "'eu'::text");
    EXPECT_EQ(*customers->storage_hints,
        (std::vector<H> {
            { "Constraints advisory", {}, "PK/FK/UNIQUE are informational, not enforced" } }));

    // pg_attribute on PostgreSQL has no Redshift encoding columns: the profile fails with the
    // server's formatted error.
    auto profile_result = c->table_profile({ "orders", std::string("rs_fixture") });
    ASSERT_FALSE(profile_result);
    EXPECT_NE(profile_result.error().text().find("attencodingtype"), std::string::npos)
        << profile_result.error().text();
    EXPECT_EQ(profile_result.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_EQ(c->schema_loading_strategy(), 1);
    EXPECT_EQ(c->schema_features(), 5u);
    EXPECT_EQ(c->table_view_features(), 17u);
}

tarvo_core::model::Database saved(const std::string& port)
{
    tarvo_core::model::Database d;
    d.engine = tarvo_core::model::DbEngine::Redshift;
    d.host = " 127.0.0.1 ";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "rs_stand_in";
    d.password = password_text();
    d.ssl = tarvo_core::model::DbSsl::Require;
    return d;
}

// The journey of a database tab, through the session the tab holds: the tree's objects, a
// SELECT, a refused DELETE and a cancelled pg_sleep.
TEST(RedshiftSessionServer, ObjectsSelectRefusalAndCancel)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    stand_in_database(port);
    setup(port,
        "CREATE SCHEMA IF NOT EXISTS rs_session AUTHORIZATION app;"
        "CREATE TABLE IF NOT EXISTS rs_session.items (id int, name text);"
        "GRANT USAGE ON SCHEMA rs_session TO app; GRANT SELECT ON rs_session.items TO app;");
    auto session = tarvo_db::connect(saved(port));
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    EXPECT_EQ(s.server().rfind("PostgreSQL 15", 0), 0u) << s.server();
    auto objects = s.objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    EXPECT_NE(std::find_if(objects->begin(), objects->end(),
                  [](const auto& o) {
                      return o.name == "items" && o.schema == std::string("rs_session");
                  }),
        objects->end());
    auto selected = s.run_impl("SELECT 1 AS one, 'two' AS two", 100);
    ASSERT_TRUE(selected) << selected.error();
    ASSERT_TRUE(selected->grid);
    EXPECT_EQ(selected->grid->row_count(), 1u);
    auto refused = s.run_impl("DELETE FROM rs_session.items", 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "ERROR: Operation not supported: Amazon Redshift connections are read-only in "
        "Torvane; only SELECT/EXPLAIN/SHOW statements are supported");
    auto sleeping
        = std::async(std::launch::async, [&s] { return s.run_impl("SELECT pg_sleep(30)", 100); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.cancel());
    ASSERT_EQ(sleeping.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    auto cancelled = sleeping.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "ERROR: Query cancelled");
}

} // namespace
