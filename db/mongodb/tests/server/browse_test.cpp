#include "db/mongodb/driver/catalog.hpp"
#include "db/mongodb/tests/server/mongo_test_support.hpp"

using namespace mongo_test;

namespace {

class MongoBrowse : public ::testing::Test {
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
        db = unique_database("browse");
        raw = std::make_unique<RawClient>(port);
        raw->insert(db, "users",
            { R"({"name": "ada", "age": 36, "city": "london", "tags": [{"k": 1}, {"k": 2}]})",
                R"({"name": "bob", "age": 25, "city": "paris"})",
                R"({"name": "cy", "age": 41, "city": "london", "address": {"zip": "E1"}})",
                R"({"name": "di", "age": {"$numberLong": "30"}, "city": "rome"})" });
        raw->insert(db, "empty", {});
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
    std::uint16_t port = 0;
    std::string db;
    std::unique_ptr<RawClient> raw;
    std::unique_ptr<driver::MongoConnection> connection;
};

std::vector<std::string> column_names(const query::QueryResult& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.columns)
        out.push_back(c.name);
    return out;
}

} // namespace

TEST_F(MongoBrowse, TreeListsDatabasesAndCollectionsWithCounts)
{
    auto names = connection->list_databases();
    ASSERT_TRUE(names) << names.error().text();
    EXPECT_NE(std::find(names->begin(), names->end(), db), names->end());
    EXPECT_EQ(std::find(names->begin(), names->end(), "admin"), names->end());
    auto entries = connection->list_database_entries();
    ASSERT_TRUE(entries);
    for (const auto& e : *entries)
        EXPECT_EQ(e.active, e.name == db);

    auto schema = connection->schema();
    ASSERT_TRUE(schema) << schema.error().text();
    EXPECT_EQ(schema->shape, tarvo_db_core::schema::DataShape::Document);
    auto users = std::find_if(schema->collections.begin(), schema->collections.end(),
        [](const auto& c) { return c.name == "users"; });
    ASSERT_NE(users, schema->collections.end());
    EXPECT_EQ(users->database, db);
    EXPECT_EQ(users->documents, 4u);

    auto tables = connection->schema_for_database(db);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->tables.size(), 1u); // an insert of nothing creates no collection
    EXPECT_EQ(connection->probe_write_privilege().value(), core::WritePrivilege::Writable);
}

TEST_F(MongoBrowse, PagesFilterSortAndProject)
{
    query::CollectionBrowseRequest request;
    request.collection = "users";
    request.filter_json = "{age: {$gte: 30}}";
    request.sort_json = R"({"age": -1})";
    request.limit = 10;
    auto page = connection->browse_collection(request);
    ASSERT_TRUE(page) << page.error().text();
    ASSERT_FALSE(page->columns.empty());
    EXPECT_EQ(page->columns.front().name, "_id");
    EXPECT_TRUE(page->columns.front().primary_key);
    ASSERT_EQ(page->rows.size(), 3u);
    EXPECT_EQ(page->rows[0][1], core::Value::text("cy"));
    // The Int64 30 matches the Int64 of the filter as the Int32 36 does.
    EXPECT_EQ(page->rows[2][1], core::Value::text("di"));

    request.projection_json = R"({"name": 1, "_id": 0})";
    request.offset = 1;
    request.limit = 1;
    page = connection->browse_collection(request);
    ASSERT_TRUE(page);
    EXPECT_EQ(column_names(*page), std::vector<std::string> { "name" });
    EXPECT_EQ(page->rows.size(), 1u);

    request.filter_json = "[1]";
    page = connection->browse_collection(request);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().text(), "Expected BSON document");
}

TEST_F(MongoBrowse, CountsEstimatesAndAggregates)
{
    query::CollectionCountRequest count { "users", db, R"({"city": "london"})" };
    EXPECT_EQ(connection->count_collection(count).value(), 2u);
    auto exact = connection->estimate_collection_count(count);
    EXPECT_TRUE(exact->exact);
    count.filter_json = "{}";
    auto estimate = connection->estimate_collection_count(count);
    ASSERT_TRUE(estimate) << estimate.error().text();
    EXPECT_FALSE(estimate->exact);
    EXPECT_EQ(estimate->count, 4u);

    core::PipelineRequest aggregate { "users", db,
        R"([{"$group": {"_id": "$city", "n": {"$sum": 1}}}, {"$sort": {"n": -1}}])", 2 };
    auto grouped = connection->aggregate_collection(aggregate);
    ASSERT_TRUE(grouped) << grouped.error().text();
    EXPECT_EQ(grouped->rows.size(), 2u);
    EXPECT_TRUE(grouped->rows_truncated()); // three cities, two kept
    aggregate.limit = 3;
    grouped = connection->aggregate_collection(aggregate);
    EXPECT_EQ(grouped->rows.size(), 3u);
    EXPECT_FALSE(grouped->rows_truncated());
}

// A semantic filter wins over the filter text, which is then not read at all.
TEST_F(MongoBrowse, ASemanticFilterNarrowsBrowseCountAndEstimate)
{
    using query::SemanticFieldRef;
    using query::SemanticFilter;
    using tarvo_db_core::driver::WhereOperator;
    const auto london = SemanticFilter::all_of({
        SemanticFilter::predicate(
            SemanticFieldRef::column("city"), WhereOperator::Eq, core::Value::text("london")),
        SemanticFilter::predicate(
            SemanticFieldRef::column("age"), WhereOperator::Gt, core::Value::integer(40)),
    });
    query::CollectionBrowseRequest browse;
    browse.collection = "users";
    browse.filter_json = "{not json";
    browse.semantic_filter = london;
    browse.limit = 10;
    auto page = connection->browse_collection(browse);
    ASSERT_TRUE(page) << page.error().text();
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0][1], core::Value::text("cy"));

    query::CollectionCountRequest count { "users", db, "{not json" };
    count.semantic_filter = london;
    auto n = connection->count_collection(count);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 1u);
    auto estimate = connection->estimate_collection_count(count);
    ASSERT_TRUE(estimate) << estimate.error().text();
    EXPECT_EQ(estimate->count, 1u);
    EXPECT_TRUE(estimate->exact);

    // A filter the translation refuses fails the read instead of reading everything.
    count.semantic_filter = SemanticFilter::any_of({});
    n = connection->count_collection(count);
    ASSERT_FALSE(n);
    EXPECT_EQ(
        n.error().text(), "MongoDB semantic filter '$or' requires at least one child expression");
}

TEST_F(MongoBrowse, SamplingDetailsAndIndexes)
{
    raw->insert(db, "users", {});
    {
        auto* c = raw->collection(db, "users");
        driver::BsonPtr keys(BCON_NEW("city", BCON_INT32(1), "age", BCON_INT32(-1)));
        driver::BsonPtr index(BCON_NEW("createIndexes", BCON_UTF8("users"), "indexes", "[", "{",
            "key", BCON_DOCUMENT(keys.get()), "name", BCON_UTF8("city_age"), "unique",
            BCON_BOOL(false), "}", "]"));
        bson_error_t error;
        ASSERT_TRUE(mongoc_collection_command_simple(c, index.get(), nullptr, nullptr, &error))
            << error.message;
    }
    // The details are the sampled field tree and the indexes with their key kinds; a
    // collection declares no columns.
    auto details = connection->table_details({ "users", db });
    ASSERT_TRUE(details) << details.error().text();
    EXPECT_TRUE(details->columns.empty());
    EXPECT_TRUE(details->indexes.empty());
    ASSERT_TRUE(details->fields);
    const auto& fields = *details->fields;
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.front().name, "_id");
    auto field = [](const std::vector<core::FieldInfo>& list, const std::string& name) {
        const auto it = std::find_if(
            list.begin(), list.end(), [&](const core::FieldInfo& f) { return f.name == name; });
        return it == list.end() ? nullptr : &*it;
    };
    const auto* tags = field(fields, "tags");
    ASSERT_TRUE(tags && tags->children);
    EXPECT_EQ(tags->common_type, "Array");
    // The sample is drawn with replacement: tags, in one document of four, is in some of it.
    ASSERT_TRUE(tags->occurrence_rate);
    EXPECT_GT(*tags->occurrence_rate, 0.0f);
    EXPECT_LT(*tags->occurrence_rate, 1.0f);
    ASSERT_TRUE(field(*tags->children, "k"));
    EXPECT_EQ(field(*tags->children, "k")->occurrence_rate, 2.0f);
    const auto* address = field(fields, "address");
    ASSERT_TRUE(address && address->children);
    EXPECT_TRUE(field(*address->children, "zip"));
    EXPECT_FALSE(field(fields, "name")->children);
    ASSERT_TRUE(details->collection_indexes);
    bool compound = false;
    for (const auto& i : *details->collection_indexes)
        if (i.name == "city_age") {
            using Kind = core::CollectionIndexKeyKind;
            compound = i.keys
                == std::vector<std::pair<std::string, Kind>> { { "city", Kind::Ascending },
                       { "age", Kind::Descending } };
            EXPECT_FALSE(i.unique);
            EXPECT_FALSE(i.sparse);
            EXPECT_FALSE(i.expire_after_seconds);
        }
    EXPECT_TRUE(compound);

    auto described = connection->describe_table({ "users", db });
    ASSERT_TRUE(described) << described.error().text();
    EXPECT_EQ(column_names(*described),
        (std::vector<std::string> { "field_name", "common_type", "occurrence_rate", "is_indexed",
            "index_names", "nested_field_count" }));
    for (const auto& row : described->rows) {
        if (row[0] == core::Value::text("city")) {
            EXPECT_EQ(row[4], core::Value::text("city_age"));
        }
        if (row[0] == core::Value::text("name")) {
            EXPECT_EQ(row[3], core::Value::boolean(false));
        }
        if (row[0] == core::Value::text("tags")) {
            EXPECT_EQ(row[5], core::Value::integer(1));
        }
    }

    // CongoDB's $sample draws with replacement, so the sample asks for no more than there are.
    auto sampled = connection->sample_collection_schema({ db, "users", std::nullopt, 4 });
    ASSERT_TRUE(sampled) << sampled.error().text();
    EXPECT_EQ(sampled->sampled_documents, 4u);
    EXPECT_EQ(sampled->estimated_total, 4u);
    ASSERT_FALSE(sampled->fields.empty());
    EXPECT_EQ(sampled->fields.front().path, "_id");
    // A filter narrows the sample and leaves the estimate out; a sample size of 0 asks for one.
    auto filtered
        = connection->sample_collection_schema({ db, "users", json(R"({"city": "paris"})"), 0 });
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->sampled_documents, 1u);
    EXPECT_EQ(filtered->estimated_total, std::nullopt);
    auto empty = connection->sample_collection_schema({ db, "nothing_here", std::nullopt, 10 });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->sampled_documents, 0u);
    EXPECT_EQ(empty->estimated_total, 0u);
    EXPECT_TRUE(empty->fields.empty());
    EXPECT_EQ(connection->sample_collection_schema({ db, "users", json("[1]"), 4 }).error().text(),
        "Expected BSON document");
}
