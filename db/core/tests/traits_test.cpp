/*
 * Checks what connections and drivers inherit when they override only the few methods an engine
 * must supply, along with the form builders and the metadata helpers of query results. Two doubles
 * take the engine's place: one logs the requests it is given and replies from a queue, the other
 * hands out such connections and notes what reached it. A test queues its answers first, calls an
 * inherited method, then compares the logged SQL and the returned value. No database is contacted,
 * so expected statements follow the dialect the double points at.
 */
#include "db/core/core/traits.hpp"
#include "db/core/sql/engine_dialects.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tarvo_db_core;
using namespace tarvo_db_core::core;
using query::QueryRequest;
using query::QueryResult;

namespace {

// Both variants are function-local statics because `metadata()` returns a reference, which has to
// stay valid after the call.
const DriverMetadata& test_metadata(bool with_port)
{
    static const DriverMetadata with = [] {
        DriverMetadata m;
        m.id = "test";
        m.name = "Test Engine";
        m.description = "An engine for tests";
        m.default_port = 5432;
        // Bit 1 is set beside the password flag, so `supports` can be asked for a set bit (1) and
        // for a mask with an absent one (1 | 2).
        m.capabilities = driver::requires_password_capability | 1;
        return m;
    }();
    static const DriverMetadata without = [] {
        // Starts as a copy of `with`, which must therefore be declared first; only the port and
        // the password flag go away.
        DriverMetadata m = with;
        m.default_port.reset();
        m.capabilities = 1;
        return m;
    }();
    return with_port ? with : without;
}

// Test double of the connection interface: records every statement and answers from a
// queue, so the defaults can be checked for what they send and what they pass back.
class ConnectionTestDouble : public Connection {
public:
    // Requests in the order they arrived, including those that were answered with an error.
    std::vector<QueryRequest> sent;
    // Used up from the front, one per `execute`; once the queue is empty every statement succeeds
    // with an empty result.
    std::vector<DbResult<QueryResult>> answers;
    // Read again on each `dialect()` call, so a test can switch engines halfway through. It must
    // not be null.
    const sql::SqlDialect* sql_dialect = &sql::PostgresDialect::instance();
    // Points into the driver double that made this connection, which must outlive it; stays null
    // when a test builds the connection directly.
    bool* closed = nullptr;

    // Raising the flag here is how a test learns that a connection owned by someone else has been
    // released.
    ~ConnectionTestDouble() override
    {
        if (closed)
            *closed = true;
    }
    const DriverMetadata& metadata() const override { return test_metadata(true); }
    DbResult<void> ping() override { return {}; }
    DbResult<QueryResult> execute(const QueryRequest& request) override
    {
        // Logged before the queue is looked at, so a failing answer still leaves its request in
        // `sent`.
        sent.push_back(request);
        if (answers.empty())
            return QueryResult {};
        // Moved out before the erase, which would otherwise destroy the answer about to be
        // returned.
        auto a = std::move(answers.front());
        answers.erase(answers.begin());
        return a;
    }
    DbResult<void> cancel() override { return {}; }
    DbResult<schema::DbSchemaInfo> schema() override { return schema::DbSchemaInfo {}; }
    DriverKind kind() const override { return DriverKind::PostgreSQL; }
    std::uint8_t schema_loading_strategy() const override { return 1; }
    const sql::SqlDialect& dialect() const override { return *sql_dialect; }
};

// Test double of the driver interface.
class DriverTestDouble : public DbDriver {
public:
    // Chooses the metadata variant, and with it the port hint and the password requirement.
    bool with_port = true;
    // Mutable because connecting is a const operation, yet each connection needs a writable flag
    // to set on destruction.
    mutable bool closed = false;
    // Keeps the address alone, so a test can tell that the caller's own secret object was passed
    // through, not a copy of it.
    mutable const tarvo_base::SecretString* seen_password = nullptr;
    mutable int connects = 0;
    driver::DriverFormDef form;

    DriverKind kind() const override { return DriverKind::PostgreSQL; }
    const DriverMetadata& metadata() const override { return test_metadata(with_port); }
    const driver::DriverFormDef& form_definition() const override { return form; }
    std::string driver_key() const override { return "builtin:test"; }
    DbResult<ConnectionProfile> build_config(const FormValues&) const override
    {
        return ConnectionProfile {};
    }
    FormValues extract_values(const ConnectionProfile&) const override { return {}; }
    // The inherited connect variants used below end up here, which makes this the place to see
    // which secret they forward.
    DbResult<std::unique_ptr<Connection>> connect_with_secrets(const ConnectionProfile&,
        const tarvo_base::SecretString* pw, const tarvo_base::SecretString*) const override
    {
        ++connects;
        seen_password = pw;
        auto c = std::make_unique<ConnectionTestDouble>();
        c->closed = &closed;
        return std::unique_ptr<Connection>(std::move(c));
    }
    // Fails every time, unlike connecting, so the outcome of a rich test shows which of the two
    // paths it took.
    DbResult<void> test_connection(const ConnectionProfile&) const override
    {
        return tarvo_base::fail(DbError::connection(FormattedError::create("refused")));
    }
};

// One row with one cell, the shape in which a COUNT(*) answer arrives; only the rows are filled
// in.
QueryResult one_value(Value v)
{
    QueryResult r;
    r.rows.push_back({ std::move(v) });
    return r;
}

} // namespace

TEST(ConnectionDefaults, RefuseWithFixedTextsAndStayUsable)
{
    ConnectionTestDouble c;
    ObjectSummary obj { "t", {}, SchemaObjectKind::Table };
    EXPECT_EQ(c.cancel_active().error().text(),
        "Operation not supported: Query cancellation not supported");
    EXPECT_EQ(c.table_details(obj).error().text(),
        "Operation not supported: table_details not supported");
    EXPECT_EQ(c.generate_code("", obj).error().text(),
        "Operation not supported: Code generator '' not supported");
    // The variant with creation metadata falls back to the plain one, so both must give the same
    // error, generator name included.
    EXPECT_EQ(c.generate_code_with_creation_metadata("ddl", obj, {}).error(),
        c.generate_code("ddl", obj).error());
    EXPECT_EQ(c.count_collection({}).error().text(),
        "Operation not supported: Collection counting not supported by this driver");
    EXPECT_EQ(c.estimate_collection_count({}).error().text(),
        "Operation not supported: Collection counting not supported by this driver");
    // The default accepts the name without remembering it: the call succeeds and the active
    // database stays absent.
    EXPECT_TRUE(c.set_active_database("anything").has_value());
    EXPECT_EQ(c.active_database(), std::nullopt);
    EXPECT_EQ(c.code_gen_capabilities(), 0u);
    EXPECT_FALSE(c.cancel_handle()->is_cancelled());
    // Each call gives a separate handle, whereas the language service below is one shared object
    // with the same address both times.
    EXPECT_NE(c.cancel_handle(), c.cancel_handle());
    EXPECT_EQ(&c.language_service(), &c.language_service());
    query::SemanticRequest agg { query::AggregateRequest {} };
    EXPECT_EQ(c.execute_semantic_request(agg).error().text(),
        "Operation not supported: Semantic planning not supported for request kind Aggregate");
    // Refusals must be decided without the engine; a request in the log would mean one of the
    // calls above had reached `execute`.
    EXPECT_TRUE(c.sent.empty());
    EXPECT_TRUE(c.ping().has_value());
}

TEST(ConnectionDefaults, ExecuteWithHandleGivesFreshUuids)
{
    ConnectionTestDouble c;
    auto a = c.execute_with_handle(QueryRequest::from_statement("SELECT 1")).value().first.id;
    auto b = c.execute_with_handle(QueryRequest::from_statement("SELECT 1")).value().first.id;
    EXPECT_NE(a, b);
    // Must be an ASSERT, since the lines below index into the text. In the 8-4-4-4-12 layout
    // position 14 (8+1+4+1) holds the version digit and position 19 (14+4+1) the variant digit,
    // which is 8, 9, a or b in a version 4 UUID.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    // A queued failure has to come out unchanged, with no handle attached.
    c.answers.push_back(tarvo_base::fail(DbError::timeout()));
    EXPECT_EQ(c.execute_with_handle(QueryRequest::from_statement("x")).error(), DbError::timeout());
}

TEST(ConnectionDefaults, BrowseAndCountSendOneStatement)
{
    ConnectionTestDouble c;
    query::TableBrowseRequest b;
    b.table = "users";
    b.schema = "public";
    // Set together with `filter` to fix which one wins: the expected SQL holds the structured
    // filter and no trace of this text.
    b.where_clause = "raw = 1";
    b.filter = query::SemanticFilter::predicate(
        query::SemanticFieldRef::column("name"), driver::WhereOperator::Eq, Value::text("a'b"));
    b.limit = 10;
    ASSERT_TRUE(c.browse_table(b).has_value());
    ASSERT_EQ(c.sent.size(), 1u);
    EXPECT_EQ(c.sent[0].statement,
        "SELECT * FROM \"public\".\"users\" WHERE \"name\" = 'a''b' LIMIT 10 OFFSET 0");
    // Browsing passes the schema on as the request's database as well; counting, further down,
    // leaves the database absent.
    EXPECT_EQ(c.sent[0].database, std::optional<std::string>("public"));

    // The text of two spaces must count as no condition, so the expected statement has no WHERE.
    query::TableCountRequest n { "users", "public", {}, "  ", {} };
    c.answers.push_back(one_value(Value::integer(42)));
    EXPECT_EQ(c.count_table(n).value(), 42);
    EXPECT_EQ(c.sent.back().statement, "SELECT COUNT(*) FROM \"public\".\"users\"");
    EXPECT_EQ(c.sent.back().database, std::nullopt);
    // Only an integer cell is taken as a count. A decimal "42", a NULL and a result without rows
    // all give 0 and no error, so a caller cannot tell them from an empty table.
    for (auto odd : { one_value(Value::decimal("42")), one_value(Value::null()), QueryResult {} }) {
        c.answers.push_back(odd);
        EXPECT_EQ(c.count_table(n).value(), 0);
    }
    // A path into a document has no SQL form here, so browsing fails before anything is sent. It
    // does not fall back to `where_clause`, which is still set.
    b.filter = query::SemanticFilter::predicate(
        query::SemanticFieldRef::path({ "a" }), driver::WhereOperator::Eq, Value::integer(1));
    auto sent_before = c.sent.size();
    EXPECT_FALSE(c.browse_table(b).has_value());
    EXPECT_EQ(c.sent.size(), sent_before);
}

TEST(ConnectionDefaults, DropSchemaObjectQuotesAndRefusesCascade)
{
    ConnectionTestDouble c;
    // The first flag asks for CASCADE, the second for IF EXISTS. The quote inside the name is
    // doubled, so v"x becomes "v""x", and the object's database travels with the request.
    ASSERT_TRUE(c.drop_schema_object({ "v\"x", "s", "db", SchemaObjectKind::View }, true, true)
                    .has_value());
    EXPECT_EQ(c.sent.back().statement, "DROP VIEW IF EXISTS \"s\".\"v\"\"x\" CASCADE");
    EXPECT_EQ(c.sent.back().database, std::optional<std::string>("db"));
    // The same connection now speaks MySQL, for which a cascading drop is refused with nothing
    // sent, for tables and views alike.
    c.sql_dialect = &sql::MysqlDialect::instance();
    auto sent_before = c.sent.size();
    EXPECT_FALSE(
        c.drop_schema_object({ "t", {}, {}, SchemaObjectKind::Table }, true, false).has_value());
    EXPECT_FALSE(
        c.drop_schema_object({ "v", {}, {}, SchemaObjectKind::View }, true, false).has_value());
    EXPECT_EQ(c.sent.size(), sent_before);
    ASSERT_TRUE(
        c.drop_schema_object({ "a`b", {}, {}, SchemaObjectKind::Table }, false, false).has_value());
    EXPECT_EQ(c.sent.back().statement, "DROP TABLE `a``b`");
}

TEST(DriverDefaults, MetadataHintsConnectsAndTests)
{
    DriverTestDouble d;
    EXPECT_EQ(d.picker_hint(), ":5432");
    EXPECT_TRUE(d.requires_password());
    // All bits of the mask must be present: 0 asks for nothing and passes, 1 | 2 fails because bit
    // 2 is missing.
    EXPECT_TRUE(d.supports(0));
    EXPECT_TRUE(d.supports(1));
    EXPECT_FALSE(d.supports(1 | 2));
    d.with_port = false;
    // Without a default port the hint falls back to the description.
    EXPECT_EQ(d.picker_hint(), "An engine for tests");
    EXPECT_FALSE(d.requires_password());

    driver::FormSection section;
    section.fields = { driver::field("password", "Password",
                           driver::FormFieldKind::of(driver::FormFieldKindTag::Password), ""),
        driver::field(
            "path", "File", driver::FormFieldKind::of(driver::FormFieldKindTag::FilePath), "") };
    d.form.tabs.push_back({
        "main",
        "Main",
        { section },
    });
    // A second tab makes sure the hint lookup goes through all tabs: `ssh_passphrase` is found
    // only here.
    d.form.tabs.push_back(driver::ssh_tab());
    EXPECT_EQ(d.export_field_hint("password"), ExportFieldHint::SecretValue);
    // Keys match exactly, case included; "Password" is this field's label, not its key, and so
    // gives no hint.
    EXPECT_EQ(d.export_field_hint("Password"), ExportFieldHint::None);
    EXPECT_EQ(d.export_field_hint("path"), ExportFieldHint::FilePath);
    EXPECT_EQ(d.export_field_hint("ssh_passphrase"), ExportFieldHint::SecretValue);
    EXPECT_EQ(d.export_field_hint("missing"), ExportFieldHint::None);

    ConnectionProfile p;
    ASSERT_TRUE(d.connect_with_overrides(p, nullptr).has_value());
    EXPECT_EQ(d.seen_password, nullptr);
    tarvo_base::SecretString pw("pw");
    ASSERT_TRUE(d.connect_with_password(p, &pw).has_value());
    EXPECT_EQ(d.seen_password, &pw);
    // The connections made above were temporaries and have already raised the flag, so it is
    // lowered before the call that is to be observed.
    d.closed = false;
    auto report = d.test_connection_rich_with_secrets(p, &pw, nullptr);
    ASSERT_TRUE(report.has_value());
    // The report carries no connection: the one opened for the test is gone by the time the call
    // returns.
    EXPECT_TRUE(d.closed);
    EXPECT_FALSE(report->latency_ms.has_value());
    EXPECT_EQ(d.test_connection_rich(p).error().text(), "Connection failed: refused");
}

TEST(ConnectionForm, SshTabAndFieldBuilders)
{
    auto tab = driver::ssh_tab();
    ASSERT_EQ(tab.sections.size(), 1u);
    // A reference into `tab`, which has to stay alive while the fields are read; the positions
    // used below are the order in which the form shows them.
    const auto& f = tab.sections[0].fields;
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[2].key, "ssh_port");
    EXPECT_EQ(f[2].placeholder, "22");
    EXPECT_EQ(f[2].default_value, "22");
    EXPECT_EQ(f[4].default_value, "private_key");
    EXPECT_EQ(tab.sections[0].layout, 2);
    auto def = driver::when_field_equals(
        driver::field("k", "K", driver::FormFieldKind::of(driver::FormFieldKindTag::Text), ""),
        "mode", { "a" });
    // A second condition replaces the first instead of adding to it, so "mode" is gone afterwards.
    def = driver::when_field_equals(def, "other", { "b", "c" });
    EXPECT_EQ(def.visible_when->field, "other");
    EXPECT_EQ(def.visible_when->values, (std::vector<std::string> { "b", "c" }));
    EXPECT_TRUE(def.placeholder.empty());
}

TEST(QueryResultMetadata, WritesAndRemovesKeys)
{
    QueryResult r;
    // Writing false removes the key, and on a fresh result there is nothing to remove, so no
    // metadata object may appear.
    r.set_rows_truncated(false);
    EXPECT_FALSE(r.metadata.has_value());
    r.set_rows_truncated(true);
    r.set_server_notices({ { "NOTICE", "hello" } });
    EXPECT_EQ(r.metadata->dump(),
        "{\"rows_truncated\":true,\"server_notices\":[{\"message\":\"hello\",\"severity\":"
        "\"NOTICE\"}]}");
    // Taking out the last key drops the whole object, so metadata is either absent or has content.
    r.set_rows_truncated(false);
    r.set_server_notices({});
    EXPECT_FALSE(r.metadata.has_value());
    // Empty type names are skipped and the rest are written in sorted order, whatever order they
    // came in.
    query::encode_unsupported_types(r.metadata, { "", "geometry", "citext" });
    EXPECT_EQ(r.metadata->dump(), "{\"unsupported_types\":[\"citext\",\"geometry\"]}");
    std::optional<nlohmann::json> none;
    query::encode_unsupported_types(none, { "" });
    EXPECT_FALSE(none.has_value());

    QueryResult a, b, c;
    a.message = "a";
    b.message = "b";
    c.message = "c";
    // Nested results are flattened when pushed: a, then b holding c, becomes the flat list a, b,
    // c, and b's own list is left empty.
    b.additional_results.push_back(c);
    QueryResult top;
    top.push_additional_result(a);
    top.push_additional_result(b);
    ASSERT_EQ(top.additional_results.size(), 3u);
    EXPECT_EQ(*top.additional_results[2].message, "c");
    EXPECT_TRUE(top.additional_results[1].additional_results.empty());
}
