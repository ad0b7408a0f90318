// A new engine joins the application through its descriptor alone: a test double registers
// one for CloudWatch Logs (whose own driver, when the build has one, steps aside for the
// test), and the registry and the session then open, run, list and write through it with
// the descriptor's facts.

#include "db/core/driver/engine.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/query_builder.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace drv = tarvo_db_core::driver;
using core::DbResult;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

namespace {

// Every statement the double's connections were asked to run, in order.
std::vector<std::string>& statements()
{
    // One list for all connections, because the session owns its connection and the test holds no
    // pointer to it. It outlives each session, so a test clears it before the part it wants to
    // compare.
    static std::vector<std::string> list;
    return list;
}

// Answers by the text of the statement alone and keeps no state of its own; what it was asked is
// read from statements().
class ConnectionDouble : public core::Connection {
public:
    const core::DriverMetadata& metadata() const override
    {
        static core::DriverMetadata m;
        return m;
    }
    DbResult<void> ping() override { return {}; }
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override
    {
        statements().push_back(request.statement);
        query::QueryResult r;
        // The order of the branches matters: the version and row count statements also begin with
        // "SELECT", so the general branch must come after them.
        if (request.statement == "SELECT engine_version()") {
            r.columns.push_back({ "v", "String" });
            r.rows.push_back({ core::Value::text("23.8.1") });
        } else if (request.statement.starts_with("SELECT table_schema")) {
            // The columns stand in the order the descriptor's row_count_statement selects them:
            // schema, table, rows. Schema and table must equal those given by schema(), or the
            // count of 3 could not be matched to the listed table.
            r.columns = { { "s", "String" }, { "t", "String" }, { "n", "UInt64" } };
            r.rows.push_back(
                { core::Value::text("app"), core::Value::text("a`b"), core::Value::integer(3) });
        } else if (request.statement.starts_with("SELECT")) {
            // The single 1 also answers the SELECT COUNT(*) sent before an edited row is written:
            // exactly one row has that key.
            r.columns.push_back({ "x", "Int64" });
            r.rows.push_back({ core::Value::integer(1) });
        } else {
            // Everything else, BEGIN WORK and COMMIT WORK included, succeeds with one affected row
            // and no result columns.
            r.affected_rows = 1;
        }
        return r;
    }
    DbResult<void> cancel() override { return {}; }
    DbResult<tarvo_db_core::data::CrudResult> update_row(
        const tarvo_db_core::data::RowPatch& patch) override
    {
        // The UPDATE is recorded here without passing through execute(). If the builder fails, "no
        // statement" takes its place in the list, so the comparison in the test fails visibly.
        auto sql = tarvo_db_core::sql::SqlQueryBuilder::build_update(dialect(), patch, false);
        statements().push_back(sql.value_or("no statement"));
        return tarvo_db_core::data::CrudResult { 1, std::nullopt, std::nullopt };
    }
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override
    {
        tarvo_db_core::schema::DbSchemaInfo info;
        // The backtick in the table name makes quoting visible: the MySQL dialect has to double
        // it, giving `a``b`. This call records nothing, so the listing shows up in statements()
        // only through its row count statement.
        info.tables.push_back(
            { "a`b", "app", tarvo_db_core::schema::TableKind::Table, {}, std::nullopt });
        return info;
    }
    core::DriverKind kind() const override { return core::DriverKind::CloudWatch; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    const tarvo_db_core::sql::SqlDialect& dialect() const override
    {
        return tarvo_db_core::sql::MysqlDialect::instance();
    }
};

class DriverDouble : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::CloudWatch; }
    const core::DriverMetadata& metadata() const override
    {
        static core::DriverMetadata m;
        return m;
    }
    const drv::DriverFormDef& form_definition() const override
    {
        static drv::DriverFormDef form;
        return form;
    }
    std::string driver_key() const override { return "test:double"; }
    DbResult<core::ConnectionProfile> build_config(const core::FormValues&) const override
    {
        return core::ConnectionProfile {};
    }
    core::FormValues extract_values(const core::ConnectionProfile&) const override { return {}; }
    DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString*,
        const tarvo_base::SecretString*) const override
    {
        // Checks what the session made of the saved entry: the engine became the driver kind, and
        // the host came through unchanged. FormDriverDouble overrides this method, so these checks
        // do not apply to it.
        EXPECT_EQ(profile.config.kind, core::DriverKind::CloudWatch);
        EXPECT_EQ(profile.config.host, "db.example");
        return std::unique_ptr<core::Connection>(std::make_unique<ConnectionDouble>());
    }
    DbResult<void> test_connection(const core::ConnectionProfile&) const override { return {}; }
};

// Always returns the same object, since the tests compare its address with the one the registry
// hands out.
const core::DbDriver& driver_double()
{
    static const DriverDouble d;
    return d;
}

const tarvo_db_core::sql::SqlDialect& dialect_double()
{
    return tarvo_db_core::sql::MysqlDialect::instance();
}

// Building the descriptor registers nothing; that is left to an EngineRegistration inside a test.
// The transaction texts and the name are unlike those of the built-in engines, so finding them in
// the results shows that they came from here. Its address is compared too, so it has to stay in
// place for the whole run.
const drv::EngineDescriptor descriptor = [] {
    tarvo_db_core::driver::EngineDescriptor d;
    d.kind = core::DriverKind::CloudWatch;
    d.name = "Log Store";
    d.default_port = 9000;
    d.capabilities = 0x3;
    d.sql = true;
    d.begin = "BEGIN WORK";
    d.commit = "COMMIT WORK";
    d.rollback = "ROLLBACK WORK";
    d.manual_transactions = true;
    d.enforces_read_ceiling = true;
    d.dialect = dialect_double;
    d.driver = driver_double;
    d.version_statement = "SELECT engine_version()";
    // Receives the version text read by version_statement, so "23.8.1" becomes "Log Store 23.8.1".
    d.server_label = [](std::string_view v) { return "Log Store " + std::string(v); };
    d.product = "Log Store";
    d.row_count_statement = "SELECT table_schema, table_name, rows FROM tables";
    return d;
}();

Database saved()
{
    Database d;
    d.engine = DbEngine::Cloudwatch;
    d.host = "db.example";
    d.port = 9000;
    return d;
}

} // namespace

TEST(EngineRegistration, ADescriptorAloneBringsAnEngineIntoRegistryAndSession)
{
    // The pointer is kept so that the engine can be registered again at the end; it is null when
    // the build has no such driver.
    const auto* built_in = drivers::engine_for(DbEngine::Cloudwatch);
    if (built_in)
        drv::unregister_engine(*built_in);
    // The kind must be free first: a second descriptor for a taken kind is refused, and the checks
    // below would then meet the wrong engine.
    ASSERT_EQ(drivers::driver_for(DbEngine::Cloudwatch), nullptr);
    // With no descriptor the message still has a name for the engine, "CloudWatch Logs"; once
    // registered, the descriptor's "Log Store" takes over.
    EXPECT_EQ(DbSession::open(saved()).error(), "CloudWatch Logs is not available in this build.");
    {
        // The block limits how long the engine is registered. The session is declared after the
        // registration and so is destroyed before it, while the descriptor is still registered.
        drv::EngineRegistration registration(descriptor);
        ASSERT_TRUE(registration.registered());
        EXPECT_EQ(drivers::driver_for(DbEngine::Cloudwatch), &driver_double());
        EXPECT_EQ(drivers::engine_for(DbEngine::Cloudwatch), &descriptor);
        EXPECT_EQ(drivers::engine_name(DbEngine::Cloudwatch), "Log Store");

        // Cleared before opening, because the version statement sent while opening is the first
        // entry expected below.
        statements().clear();
        auto opened = DbSession::open(saved());
        ASSERT_TRUE(opened) << opened.error();
        auto& s = **opened;
        EXPECT_EQ(s.server(), "Log Store 23.8.1");
        EXPECT_EQ(&s.descriptor(), &descriptor);

        // Manual transactions begin and commit with the descriptor's own texts.
        ASSERT_TRUE(s.set_manual_transactions(true));
        ASSERT_TRUE(s.run_impl("INSERT INTO t VALUES (1)", 10));
        // The test never commits explicitly, yet COMMIT WORK is expected between the insert and
        // the row count statement: leaving manual mode ends the open transaction.
        ASSERT_TRUE(s.set_manual_transactions(false));
        // The row counts of the listing come from the descriptor's one statement.
        auto objects = s.objects_impl();
        ASSERT_TRUE(objects) << objects.error();
        ASSERT_EQ(objects->size(), 1u);
        EXPECT_EQ((*objects)[0].rows, 3u);
        EXPECT_EQ(statements(),
            (std::vector<std::string> { "SELECT engine_version()", "BEGIN WORK",
                "INSERT INTO t VALUES (1)", "COMMIT WORK",
                "SELECT table_schema, table_name, rows FROM tables" }));
        // Edited rows are written in one transaction by the connection's row operation, the
        // row's key checked first with the descriptor's dialect.
        Grid shown;
        // The key column ends up in the WHERE clause and the edited one in SET. The backtick in
        // n`ame tests the quoting of column names as the table name does for tables.
        shown.columns = { { "id", "Int64", true, true }, { "n`ame", "String", false, false } };
        shown.values.append({ core::Value::integer(7), core::Value::text("old") });
        statements().clear();
        // The edit puts "x" in column n`ame of row 0, the only row shown; its key value 7 is taken
        // from the grid.
        ASSERT_TRUE(s.write_changes({ "a`b", "app", core::SchemaObjectKind::Table }, shown,
            { { RowChange::Edit { "n`ame", "x", 0 } } }));
        // Keeps end() - 4 within the list. Only the last four statements are compared, so others
        // may come before the transaction.
        ASSERT_GE(statements().size(), 4u);
        EXPECT_EQ(std::vector<std::string>(statements().end() - 4, statements().end()),
            (std::vector<std::string> { "BEGIN WORK",
                "SELECT COUNT(*) FROM `app`.`a``b` WHERE `id` = 7",
                "UPDATE `app`.`a``b` SET `n``ame` = 'x' WHERE `id` = 7", "COMMIT WORK" }));

        // A second descriptor for a kind that is taken is refused.
        drv::EngineDescriptor other = descriptor;
        // The copy has the same kind and contents, so only the address tells which descriptor
        // holds the kind; the first must still be there after the refusal.
        drv::EngineRegistration refused(other);
        EXPECT_FALSE(refused.registered());
        EXPECT_EQ(drivers::engine_for(DbEngine::Cloudwatch), &descriptor);
    }
    // Leaving the block destroyed the registration, and with it the engine left the registry.
    EXPECT_EQ(drivers::driver_for(DbEngine::Cloudwatch), nullptr);
    // Puts the built-in engine back for the tests that run later in the same process.
    if (built_in)
        drv::register_engine(*built_in);
}

TEST(EngineRegistration, TheBuiltInDriversRegisterThemselves)
{
    for (auto engine :
        { DbEngine::Postgres, DbEngine::Mysql, DbEngine::Mariadb, DbEngine::Sqlite }) {
        const auto* d = drivers::engine_for(engine);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->sql);
        EXPECT_EQ(d->kind, drivers::kind_of(engine));
        // The descriptor and the registry must lead to the same driver object, and the name and
        // capabilities stated in the descriptor must agree with the driver's own metadata. These
        // facts are held in two places, so a change to one needs the other.
        EXPECT_EQ(&d->driver(), drivers::driver_for(engine));
        EXPECT_EQ(std::string(d->name), d->driver().metadata().name);
        EXPECT_EQ(d->capabilities, d->driver().metadata().capabilities);
    }
    EXPECT_EQ(drivers::engine_for(DbEngine::Postgres)->default_port, 5432);
    EXPECT_EQ(drivers::engine_for(DbEngine::Mariadb)->default_port, 3306);
    EXPECT_EQ(drivers::engine_for(DbEngine::Mysql)->begin, "START TRANSACTION");
    EXPECT_EQ(drivers::engine_name(DbEngine::Mongo), "MongoDB");
}

namespace {

// What the form driver was given and connected with.
struct FormSeen {
    core::FormValues values;
    std::string ssl_mode;
};
FormSeen& form_seen()
{
    // Kept between openings; each one overwrites both fields, so it needs no clearing.
    static FormSeen seen;
    return seen;
}

class FormDriverDouble : public DriverDouble {
public:
    DbResult<core::ConnectionProfile> build_config(const core::FormValues& values) const override
    {
        form_seen().values = values;
        // The profile's ssl_mode is left as it is by default, empty, so a mode seen on connecting
        // was set by the session.
        core::ConnectionProfile p;
        p.config.kind = core::DriverKind::CloudWatch;
        p.config.host = "db.example";
        return p;
    }
    DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString*,
        const tarvo_base::SecretString*) const override
    {
        form_seen().ssl_mode = profile.config.ssl_mode;
        return std::unique_ptr<core::Connection>(std::make_unique<ConnectionDouble>());
    }
};

const core::DbDriver& form_driver_double()
{
    static const FormDriverDouble d;
    return d;
}

} // namespace

// Under a server engine's kind (MongoDB's), whose form values are its host, port, user and
// database.
TEST(EngineRegistration, ADescriptorMayTakeItsSettingsFromTheFormAndNameItsTlsModes)
{
    const auto* built_in = drivers::engine_for(DbEngine::Mongo);
    if (built_in)
        drv::unregister_engine(*built_in);
    // The copy keeps everything not replaced below, among it the default port 9000 that stands in
    // for the port 0 of the saved entry.
    drv::EngineDescriptor form = descriptor;
    form.kind = core::DriverKind::MongoDB;
    form.driver = form_driver_double;
    form.settings_from_form = true;
    // One name for each TLS setting: Verify takes "CHECKED", while the empty entry belongs to
    // Prefer and means that the profile's mode is not touched.
    form.tls_modes = { "OFF", "", "ON", "CHECKED" };
    {
        drv::EngineRegistration registration(form);
        ASSERT_TRUE(registration.registered());
        auto d = saved();
        d.engine = DbEngine::Mongo;
        // Host and user carry spaces that must be trimmed before they reach the form, and the
        // database is nothing but spaces, so nothing of it remains.
        d.host = "  db.example ";
        d.port = 0;
        d.user = " app ";
        d.database = "   ";
        d.ssl = tarvo_core::model::DbSsl::Verify;
        ASSERT_TRUE(DbSession::open(d));
        // No "database" key for a blank name; the default port for none.
        EXPECT_EQ(form_seen().values,
            (core::FormValues { { "host", "db.example" }, { "port", "9000" }, { "user", "app" } }));
        EXPECT_EQ(form_seen().ssl_mode, "CHECKED");
        d.ssl = tarvo_core::model::DbSsl::Prefer; // no name of its own: build_config's stays
        ASSERT_TRUE(DbSession::open(d));
        // The opening before left "CHECKED" here, so the empty text also shows that this opening
        // went through the driver again.
        EXPECT_EQ(form_seen().ssl_mode, "");
        // The saved port is still 0, but the tunnel's endpoint comes first: the form gets 40001
        // and not the default 9000.
        auto tunnelled = DbSession::open(d, Endpoint { "127.0.0.1", 40001, std::nullopt });
        ASSERT_TRUE(tunnelled);
        EXPECT_EQ(form_seen().values.at("port"), "40001");
    }
    if (built_in)
        drv::register_engine(*built_in);
}
