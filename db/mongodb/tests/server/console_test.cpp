#include "db/core/connection/instance_catalog.hpp"
#include "db/mongodb/tests/server/mongo_test_support.hpp"

#include <chrono>
#include <future>
#include <thread>

using namespace mongo_test;
using C = tarvo_db_core::query::ExecutionClassification;

namespace {

class MongoConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* p = std::getenv("TEST_MONGO_PORT");
        if (!p || !*p) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_MONGO_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_MONGO_PORT is not set: start scripts/test-servers";
        }
        port = port_of(p);
        db = unique_database("console");
        raw = std::make_unique<RawClient>(port);
        std::vector<std::string> users;
        for (int i = 0; i < 6; ++i)
            users.push_back(fmt_user(i));
        raw->insert(db, "users", users);
        connection = connect(field_config(port, db));
        ASSERT_TRUE(connection);
    }
    void TearDown() override
    {
        if (raw) {
            driver::DatabasePtr d(mongoc_client_get_database(raw->get(), db.c_str()));
            mongoc_database_drop(d.get(), nullptr);
        }
    }
    static std::string fmt_user(int i)
    {
        static const char* cities[] = { "london", "paris", "rome" };
        return "{\"name\": \"u" + std::to_string(i) + "\", \"age\": " + std::to_string(20 + 5 * i)
            + ", \"city\": \"" + cities[i % 3] + "\"}";
    }
    tarvo_base::Result<query::QueryResult, core::DbError> run(
        std::string text, std::optional<std::uint32_t> limit = {})
    {
        auto r = statement(std::move(text), db);
        r.row_limit = limit;
        return connection->execute(r);
    }
    tarvo_base::Result<query::QueryResult, core::DbError> run_read_only(
        std::string text, C ceiling = C::Read)
    {
        auto r = statement(std::move(text), db);
        r.enforce_ceiling = true;
        r.ceiling = ceiling;
        return connection->execute(r);
    }

    std::uint16_t port = 0;
    std::string db;
    std::unique_ptr<RawClient> raw;
    std::unique_ptr<driver::MongoConnection> connection;
};

std::vector<std::string> columns(const query::QueryResult& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.columns)
        out.push_back(c.name);
    return out;
}

} // namespace

TEST_F(MongoConsole, EveryOperationRuns)
{
    struct Case {
        std::string statement;
        std::vector<std::string> columns; // empty: not checked
        std::optional<std::size_t> rows;
    } cases[] = {
        { "db.users.find({age: {$gte: 30}})", {}, 4 },
        { "db.users.findOne({name: 'u1'})", {}, 1 },
        { R"(db.users.aggregate([{"$group": {"_id": "$city", "n": {"$sum": 1}}}]))", { "_id", "n" },
            3 },
        { "db.users.countDocuments({city: 'rome'})", { "count" }, 1 },
        { "db.users.count()", { "count" }, 1 },
        { "db.extra.insertOne({a: 1})", { "insertedId" }, 1 },
        { R"(db.extra.insertMany([{"a": 2}, {"a": 3}]))", { "insertedCount" }, 1 },
        { "db.extra.updateOne({a: 1}, {$set: {b: 1}})",
            { "matchedCount", "modifiedCount", "upserted" }, 1 },
        { "db.extra.updateMany({}, {$set: {c: 1}})",
            { "matchedCount", "modifiedCount", "upserted" }, 1 },
        { "db.extra.replaceOne({a: 2}, {a: 20})", { "matchedCount", "modifiedCount", "upserted" },
            1 },
        { "db.extra.deleteOne({a: 20})", { "deletedCount" }, 1 },
        { "db.extra.deleteMany({})", { "deletedCount" }, 1 },
        { "db.extra.drop()", { "result" }, 1 },
        { "db.getName()", { "name" }, 1 },
        { "db.getCollectionNames()", { "collection" }, 1 },
        { "db.getCollectionInfos()", { "name", "type", "options" }, 1 },
        { "db.stats()", {}, 1 },
        { "db.serverStatus()", {}, 1 },
        { "db.createCollection('made')", { "result" }, 1 },
        { "db.runCommand({ping: 1})", { "ok" }, 1 },
        { "db.adminCommand({ping: 1})", { "ok" }, 1 },
        { "db.version()", { "version" }, 1 },
        { "db.hostInfo()", {}, 1 },
        { R"({"collection": "users", "filter": {"city": "london"}, "sort": {"age": -1}, "limit": 1})",
            {}, 1 },
    };
    for (const auto& c : cases) {
        auto r = run(c.statement);
        ASSERT_TRUE(r) << c.statement << ": " << r.error().text();
        if (!c.columns.empty()) {
            EXPECT_EQ(columns(*r), c.columns) << c.statement;
        }
        if (c.rows) {
            EXPECT_EQ(r->rows.size(), *c.rows) << c.statement;
        }
    }
    EXPECT_EQ(run("db.getName()")->rows[0][0], core::Value::text(db));
    EXPECT_EQ(run("db.version()")->rows[0][0], core::Value::text("7.0.0"));
    EXPECT_EQ(run("db.createCollection(\"other\")")->rows[0][0],
        core::Value::text("Collection 'other' created"));
    EXPECT_EQ(run("db.users.insertOne({a: 1})")->affected_rows, 1u);
    // A read of one collection with the console's own sort: the oldest first.
    auto sorted = run(R"({"collection": "users", "sort": {"age": -1}, "limit": 2})");
    EXPECT_EQ(sorted->rows.size(), 2u);
    EXPECT_EQ(run("db.dropDatabase()")->rows[0][0], core::Value::text("Database dropped"));
}

TEST_F(MongoConsole, RowBudgetsMarkTruncation)
{
    auto exact = run("db.users.find()", 6);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->rows.size(), 6u);
    EXPECT_FALSE(exact->rows_truncated());
    auto cut = run("db.users.find()", 5);
    EXPECT_EQ(cut->rows.size(), 5u);
    EXPECT_TRUE(cut->rows_truncated());
    auto none = run("db.users.find()", 0);
    EXPECT_EQ(none->rows.size(), 0u);
    EXPECT_TRUE(none->rows_truncated());
    // The statement's own limit is the server's: no mark.
    auto own = run("{\"collection\": \"users\", \"limit\": 3}", 5);
    EXPECT_EQ(own->rows.size(), 3u);
    EXPECT_FALSE(own->rows_truncated());
    for (const char* name : { "b", "c", "d" })
        ASSERT_TRUE(run(std::string("db.createCollection('") + name + "')"));
    auto names = run("db.getCollectionNames()", 2);
    EXPECT_EQ(names->rows.size(), 2u);
    EXPECT_TRUE(names->rows_truncated());
    auto status = run("db.serverStatus()", 0);
    EXPECT_EQ(status->rows.size(), 1u);

    // Chunked runs hand the rows over in pieces under the same budget.
    std::size_t handed = 0;
    auto request = statement("db.users.find()", db);
    request.row_limit = 4;
    auto chunked = connection->execute_chunked(
        request, [&](std::vector<query::Row>&& rows) -> core::DbResult<void> {
            handed += rows.size();
            return {};
        });
    ASSERT_TRUE(chunked) << chunked.error().text();
    EXPECT_EQ(handed, 4u);
    EXPECT_TRUE(chunked->rows_truncated());
    EXPECT_FALSE(chunked->columns.empty());
}

TEST_F(MongoConsole, ReadOnlyRequestsAreRefusedBeforeSending)
{
    struct Case {
        const char* statement;
        C ceiling;
        std::optional<std::string> error;
    } cases[] = {
        { "db.users.find()", C::Read, std::nullopt },
        { "db.users.countDocuments()", C::Read, std::nullopt },
        { "db.stats()", C::Read, std::nullopt },
        { "db.users.insertOne({a: 1})", C::Read,
            "MongoDB: the operation is classified Write, which exceeds the Read ceiling of this "
            "read-only request; nothing was sent to the server" },
        { "db.users.deleteMany({})", C::Read,
            "MongoDB: the operation is classified Destructive, which exceeds the Read ceiling of "
            "this read-only request; nothing was sent to the server" },
        { "db.createCollection('x')", C::Read,
            "MongoDB: the operation is classified AdminSafe, which exceeds the Read ceiling of "
            "this read-only request; nothing was sent to the server" },
        { "db.users.find()", C::Metadata,
            "MongoDB: the operation is classified Read, which exceeds the Metadata ceiling of "
            "this read-only request; nothing was sent to the server" },
        { "db.users.count()", C::Metadata, std::nullopt },
        { R"(db.users.aggregate([{"$facet": {"a": [{"$out": "copy"}]}}]))", C::Read,
            "MongoDB: the operation is classified Write, which exceeds the Read ceiling of this "
            "read-only request; nothing was sent to the server" },
        { R"(db.users.aggregate([{"$lookup": {"from": "x", "pipeline": [{"$changeStream": {}}], "as": "y"}}]))",
            C::Read,
            "MongoDB: a read-only request cannot open a change stream ($changeStream), because it "
            "never ends; nothing was sent to the server" },
    };
    for (const auto& c : cases) {
        auto r = run_read_only(c.statement, c.ceiling);
        if (c.error) {
            ASSERT_FALSE(r) << c.statement;
            EXPECT_EQ(r.error().text(), *c.error) << c.statement;
        } else {
            EXPECT_TRUE(r) << c.statement << ": " << r.error().text();
        }
    }
    EXPECT_EQ(raw->count(db, "users"), 6);
    EXPECT_EQ(raw->count(db, "copy"), 0);
    // Without the read-only flag the same statements are sent.
    EXPECT_TRUE(run("db.users.deleteOne({name: 'u0'})"));
    EXPECT_EQ(raw->count(db, "users"), 5);
}

TEST_F(MongoConsole, RefusalsAndParseErrors)
{
    auto timed = statement("db.users.find()", db);
    timed.statement_timeout = 5;
    EXPECT_EQ(connection->execute(timed).error().text(),
        "Operation not supported: MongoDB execute cannot enforce a requested statement timeout");
    auto nowhere = connect(field_config(port, ""));
    ASSERT_TRUE(nowhere);
    auto r = nowhere->execute(query::QueryRequest::from_statement("db.users.find()"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "No database specified");
    EXPECT_EQ(nowhere->active_query_id(), std::nullopt);
    EXPECT_EQ(run("db.users.find({}).count()").error().text(),
        "Chained method '.count()' is not supported. Express it in the method's own arguments, or "
        "use "
        "db.collection.aggregate([...]).");
    EXPECT_EQ(run("db.users.find({a: })").error().text().rfind("Invalid JSON: ", 0), 0u);
    // A server error reaches the console as the server's text.
    auto unknown = run("db.runCommand({noSuchCommand: 1})");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().text().find("noSuchCommand"), std::string::npos);
}

TEST_F(MongoConsole, InstanceCatalogueOffersWhatTheProbesAllow)
{
    auto catalog = connection->instance_catalog();
    ASSERT_TRUE(catalog);
    // CongoDB reports no roles, so no probe passes and nothing is offered.
    EXPECT_TRUE(catalog->list_metrics()->empty());
    EXPECT_TRUE(catalog->list_inspectors()->empty());
    EXPECT_TRUE(catalog->row_actions("mongo.current_op").empty());
    ASSERT_TRUE(catalog->default_dashboard());
    EXPECT_EQ(catalog->default_dashboard()->widgets.size(), 5u);
    auto resident = catalog->fetch_metric_series("mongo.mem.resident", {});
    ASSERT_TRUE(resident) << resident.error().text();
    EXPECT_EQ(
        columns(*resident), (std::vector<std::string> { "timestamp_ms", "Resident memory (MB)" }));
    auto cache = catalog->fetch_metric_series("mongo.wt.cache_bytes", {});
    ASSERT_FALSE(cache);
    EXPECT_EQ(cache.error().text(),
        "serverStatus path 'wiredTiger.cache.bytes currently in the cache' not found \xE2\x80\x94 "
        "metric "
        "'mongo.wt.cache_bytes' is not available on this MongoDB version or deployment (Atlas, "
        "in-memory engine, or older server may omit this field)");
    EXPECT_EQ(catalog->fetch_metric_series("nope", {}).error().text(),
        "Operation not supported: unknown instance metric: nope");
    EXPECT_FALSE(catalog->fetch_inspector_snapshot("mongo.current_op")); // no $currentOp stage
    EXPECT_EQ(catalog->execute_row_action("mongo.current_op", "kill", { core::Value::null() })
                  .error()
                  .text(),
        "mongo.current_op kill: could not read opid from row");

    // The same sample through a statement's execution context.
    auto request = query::QueryRequest::from_statement("");
    request.context = query::ExecutionContext {};
    request.context->operation = query::ExecutionContext::InstanceQuery {
        query::ExecutionContext::InstanceQuery::Kind::MetricSeries, "mongo.connections.current"
    };
    auto via_execute = connection->execute(request);
    ASSERT_TRUE(via_execute) << via_execute.error().text();
    EXPECT_EQ(via_execute->rows.size(), 1u);
    request.row_limit = 1;
    EXPECT_EQ(connection->execute(request).error().text(),
        "Operation not supported: MongoDB instance metric and inspector queries cannot enforce a "
        "requested row limit");
}

TEST_F(MongoConsole, SemanticPlansAndDrops)
{
    query::CollectionBrowseRequest browse;
    browse.collection = "users";
    browse.database = db;
    browse.filter_json = R"({"status": "open"})";
    browse.limit = 50;
    auto plan = connection->plan_semantic_request({ browse });
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->queries.at(0).statement,
        "db.getSiblingDB(\"" + db
            + "\").getCollection(\"users\").find({\n  \"status\": \"open\"\n}).limit(50)");
    // What the planner writes, the console reads.
    auto planned_count = connection->plan_semantic_request(
        { query::CollectionCountRequest { "users", db, std::nullopt } });
    ASSERT_TRUE(planned_count);
    EXPECT_EQ(planned_count->queries.at(0).statement,
        "db.getSiblingDB(\"" + db + "\").getCollection(\"users\").countDocuments({})");

    EXPECT_TRUE(run("db.createCollection('gone')"));
    core::SchemaObjectRef collection { "gone", db, std::nullopt,
        core::SchemaObjectKind::Collection };
    EXPECT_TRUE(connection->drop_schema_object(collection, false, false));
    EXPECT_EQ(connection->drop_schema_object(collection, false, false).error().text(),
        "Object not found: Collection '" + db + ".gone' was not found");
    EXPECT_TRUE(connection->drop_schema_object(collection, false, true));
    core::SchemaObjectRef upper { db + "X", std::nullopt, std::nullopt,
        core::SchemaObjectKind::Database };
    EXPECT_FALSE(connection->drop_schema_object(upper, false, false));
    core::SchemaObjectRef view { "v", db, std::nullopt, core::SchemaObjectKind::View };
    EXPECT_EQ(connection->drop_schema_object(view, false, false).error().text(),
        "Operation not supported: MongoDB drop_schema_object only supports collections and "
        "databases, got View");
}

TEST_F(MongoConsole, HugeCellKeepsItsFirstPartAndSize)
{
    constexpr std::size_t mib = 1u << 20;
    // The two-byte character straddles the 1 MiB mark: the text part ends before it.
    const std::string text = std::string(mib - 1, 'a') + "é" + std::string(2 * mib, 'b');
    const std::string ff_base64(4 * mib, '/'); // 3 MiB of 0xff
    raw->insert(db, "huge",
        { "{\"_id\": 1, \"s\": \"" + text + "\", \"inner\": {\"s\": \"" + text
            + "\"}, \"bin\": {\"$binary\": {\"base64\": \"" + ff_base64
            + "\", \"subType\": \"00\"}}, \"small\": \"x\"}" });
    const auto part = core::Value::cut_text(std::string(mib - 1, 'a'), text.size());
    const core::CellBytesScope bounded(*connection, mib);
    auto check = [&](const std::vector<query::ColumnMeta>& columns,
                     const std::vector<core::Value>& row, const char* path) {
        auto at = [&](const char* name) -> const core::Value* {
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i].name == name && i < row.size())
                    return &row[i];
            return nullptr;
        };
        ASSERT_TRUE(at("s") && at("inner") && at("bin") && at("small")) << path;
        EXPECT_TRUE(*at("s") == part) << path;
        EXPECT_EQ(at("s")->cut_size(), text.size()) << path;
        const auto* inner = at("inner")->get_if<core::Document>();
        ASSERT_TRUE(inner) << path;
        EXPECT_TRUE(inner->entries.at("s") == part) << path;
        EXPECT_TRUE(
            *at("bin") == core::Value::cut_bytes(std::vector<std::uint8_t>(mib, 0xff), 3 * mib))
            << path;
        EXPECT_TRUE(*at("small") == core::Value::text("x")) << path;
    };
    auto whole = run("db.huge.find({})");
    ASSERT_TRUE(whole) << whole.error().text();
    ASSERT_EQ(whole->rows.size(), 1u);
    check(whole->columns, whole->rows[0], "execute");
    std::vector<query::Row> chunked;
    auto streamed = connection->execute_chunked(statement("db.huge.find({})", db),
        [&](std::vector<query::Row>&& rows) -> core::DbResult<void> {
            for (auto& r : rows)
                chunked.push_back(std::move(r));
            return {};
        });
    ASSERT_TRUE(streamed) << streamed.error().text();
    ASSERT_EQ(chunked.size(), 1u);
    check(streamed->columns, chunked[0], "execute_chunked");
    query::CollectionBrowseRequest browse;
    browse.database = db;
    browse.collection = "huge";
    browse.limit = 10;
    auto page = connection->browse_collection(browse);
    ASSERT_TRUE(page) << page.error().text();
    ASSERT_EQ(page->rows.size(), 1u);
    check(page->columns, page->rows[0], "browse");
    connection->set_cell_bytes(0);
    auto full = run("db.huge.find({})");
    ASSERT_TRUE(full);
    for (std::size_t i = 0; i < full->columns.size(); ++i) {
        if (full->columns[i].name == "s") {
            EXPECT_TRUE(full->rows[0][i] == core::Value::text(text));
        }
    }
}
