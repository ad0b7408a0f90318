// The DynamoDB driver against dynalite behind the fake front that verifies SigV4 signatures
// with the test keys (dynalite itself checks none).

#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"

#include "db/dynamodb/driver/dynamodb_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace tarvo_db_dynamodb::driver;
using tarvo_db_core::core::DbErrorKind;
using json = nlohmann::json;

// Expands to several declarations in the caller's scope, so it must stand in a function body and
// not as the branch of an if. The tests then use port, key, secret and endpoint by name. The last
// declaration has no semicolon; the one written after the macro call ends it.
#define DYNAMO_SERVER()                                                                            \
    TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");                                                \
    TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");                                           \
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");                                        \
    const std::string endpoint = "http://127.0.0.1:" + port

// The server, the test keys in the environment and a raw client of the service signed with them.
#define DYNAMO_SESSION()                                                                           \
    DYNAMO_SERVER();                                                                               \
    torvane_testing::EnvGuard env;                                                                 \
    env.set("AWS_ACCESS_KEY_ID", key.c_str());                                                     \
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());                                              \
    DynamoClient raw("us-east-1", endpoint,                                                        \
        tarvo_aws::Credentials { key, tarvo_base::SecretString(secret), std::nullopt })

// An empty endpoint leaves the profile without an address of its own, which the tests of the AWS
// tools' settings use. No keys are put in the profile: the driver has to find them in the
// environment or the shared files.
tarvo_db_core::core::ConnectionProfile profile_for(const std::string& endpoint)
{
    tarvo_db_core::core::ConnectionProfile p;
    p.config.kind = tarvo_db_core::core::DriverKind::DynamoDB;
    p.config.region = "us-east-1";
    p.config.endpoint = endpoint;
    return p;
}

/// Creates `name` (partition key pk, sort key sk) with `count` items, once per run, and waits
/// until it is active. The partition key is a string, "a" or "b", or with `binary_keys` the
/// bytes 00 ff or 01. dynalite creates at most ten tables at a time: a create refused for that
/// is tried again.
void ensure_table(
    const DynamoClient& client, const std::string& name, int count, bool binary_keys = false)
{
    // AttributeDefinitions lists the key attributes alone. The service takes other attributes,
    // like note, without a declaration, and refuses a definition that no key schema uses.
    auto create
        = json::parse(R"({"AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"},
            {"AttributeName":"sk","AttributeType":"N"}],
            "KeySchema":[{"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"sk","KeyType":"RANGE"}],
            "BillingMode":"PAY_PER_REQUEST"})");
    create["TableName"] = name;
    if (binary_keys)
        create["AttributeDefinitions"][0]["AttributeType"] = "B";
    bool fresh = false;
    // At most 400 pauses of 25 ms, about ten seconds, before the test fails. A table that exists
    // already ends the loop as well; an error other than the table limit fails at once.
    for (int attempt = 0;; ++attempt) {
        auto created = client.call("CreateTable", create);
        if (created) {
            fresh = true;
            break;
        }
        if (created.error().code == "ResourceInUseException")
            break;
        // A fatal check returns from this helper and not from the test that called it, and it
        // needs a function without a return value, so ensure_table has to stay void.
        ASSERT_EQ(created.error().code, "LimitExceededException");
        ASSERT_LT(attempt, 400) << "dynalite kept refusing to create " << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // An existing table is waited for too, since another test may have created it a moment ago.
    // Writes to a table that is still being created are refused.
    for (int attempt = 0;; ++attempt) {
        auto described = client.call("DescribeTable", { { "TableName", name } });
        ASSERT_TRUE(described);
        if ((*described)["Table"].value("TableStatus", "") == "ACTIVE")
            break;
        ASSERT_LT(attempt, 400) << name << " did not become active";
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!fresh)
        return;
    // BatchWriteItem takes at most 25 puts. With 260 items that makes eleven requests, the last
    // one for items 250 to 259. Odd numbers go under a and even ones under b, so the counts in the
    // tests follow from the number: 130 of 260 items have pk a.
    for (int i = 0; i < count; i += 25) {
        json puts = json::array();
        for (int j = i; j < std::min(count, i + 25); ++j)
            puts.push_back({ { "PutRequest",
                { { "Item",
                    { { "pk",
                          binary_keys ? json { { "B", j % 2 ? "AP8=" : "AQ==" } }
                                      : json { { "S", j % 2 ? "a" : "b" } } },
                        { "sk", { { "N", std::to_string(j) } } },
                        { "note", { { "S", "item " + std::to_string(j) } } } } } } } });
        auto written = client.call("BatchWriteItem", { { "RequestItems", { { name, puts } } } });
        ASSERT_TRUE(written) << written.error().code.value_or("") << ": "
                             << written.error().message.value_or("");
        // A batch can succeed and still leave puts undone. This helper does not retry them, so a
        // remainder has to fail here and not as a wrong count later.
        ASSERT_TRUE(written->value("UnprocessedItems", json::object()).empty());
    }
}

TEST(DynamoServer, SignedRequestsOnly)
{
    DYNAMO_SERVER();
    torvane_testing::EnvGuard env;
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    // The key id is right and the secret wrong, so the signature does not match. The refusal
    // already comes out of connect, which therefore sends a signed request of its own, and the
    // error text must not show the secret.
    env.set("AWS_SECRET_ACCESS_KEY", "not-the-secret");
    DynamoDriver d;
    auto denied = d.connect(profile_for(endpoint));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind(), DbErrorKind::Authentication);
    EXPECT_EQ(denied.error().text().find("not-the-secret"), std::string::npos);

    // The same driver object connects now: the keys are read from the environment at each connect
    // and not kept from the failed one.
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_TRUE((*c)->ping());
    // With nothing running a cancel stops nothing and is no error; the next request goes out.
    EXPECT_TRUE((*c)->cancel());
    EXPECT_TRUE((*c)->cancel_handle()->cancel());
    EXPECT_TRUE((*c)->ping());

    // Nothing listens on port 1. An unreachable service has to be told from refused keys, hence
    // the kind Connection here and Authentication above.
    auto unreachable = d.connect(profile_for("http://127.0.0.1:1"));
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind(), DbErrorKind::Connection);
    EXPECT_EQ(
        unreachable.error().formatted()->message, "AWS SDK dispatch failure (transient error).");
}

TEST(DynamoServer, TablesPagesAndCounts)
{
    DYNAMO_SESSION();
    ensure_table(raw, "browse_items", 260);

    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto tree = (*c)->schema();
    ASSERT_TRUE(tree) << tree.error().text();
    EXPECT_EQ(tree->schemas, std::vector<std::string> { "dynamodb" });
    EXPECT_TRUE(
        std::ranges::any_of(tree->tables, [](const auto& t) { return t.name == "browse_items"; }));

    tarvo_db_core::query::CollectionBrowseRequest page;
    page.database = "dynamodb";
    page.collection = "browse_items";
    page.limit = 50;
    auto first = (*c)->browse_collection(page);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->rows.size(), 50u);
    // The key columns have to lead, in key order, whatever other attributes the items carry.
    ASSERT_GE(first->columns.size(), 3u);
    EXPECT_EQ(first->columns[0].name, "pk");
    EXPECT_EQ(first->columns[1].name, "sk");
    EXPECT_TRUE(first->columns[1].primary_key);
    EXPECT_EQ(first->columns[1].kind, tarvo_db_core::query::ColumnKind::Integer);
    EXPECT_TRUE(first->next_page_token);

    // Offset 250 of 260 leaves ten rows, fewer than the limit of 50, and with nothing after them
    // there is no token. The page is reached by offset alone, without the token of an earlier
    // page.
    page.offset = 250;
    auto tail = (*c)->browse_collection(page);
    ASSERT_TRUE(tail) << tail.error().text();
    EXPECT_EQ(tail->rows.size(), 10u);
    EXPECT_FALSE(tail->next_page_token);

    tarvo_db_core::query::CollectionCountRequest count;
    count.database = "dynamodb";
    count.collection = "browse_items";
    auto n = (*c)->count_collection(count);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 260u);

    // {"pk":"a"} is a Query on the partition key; other conditions are filter expressions.
    count.filter_json = R"({"pk":"a"})";
    auto half = (*c)->count_collection(count);
    ASSERT_TRUE(half) << half.error().text();
    EXPECT_EQ(*half, 130u);
    page.offset = 0;
    // Within pk a the sort keys are odd, so sk from 200 gives 201, 203 up to 259, which is 30
    // items and fits in one page of 50.
    page.filter_json = R"({"pk":"a","sk":{"$gte":200}})";
    auto keyed = (*c)->browse_collection(page);
    ASSERT_TRUE(keyed) << keyed.error().text();
    EXPECT_EQ(keyed->rows.size(), 30u);
    for (const auto& row : keyed->rows)
        EXPECT_EQ(row[0], tarvo_db_core::core::Value::text("a"));
    // Without the partition key this is a scan with a filter. The service applies a filter after
    // reading, so one matching item has to be found across reads that may return few rows or none.
    page.filter_json = R"({"note":"item 7"})";
    auto one = (*c)->browse_collection(page);
    ASSERT_TRUE(one) << one.error().text();
    ASSERT_EQ(one->rows.size(), 1u);
    EXPECT_EQ(one->rows[0][1], tarvo_db_core::core::Value::integer(7));
    // A group next to another member binds as one clause: item 7 has sk below 8.
    page.filter_json = R"({"$or":[{"note":"item 7"},{"note":"item 8"}],"sk":{"$gte":8}})";
    auto grouped = (*c)->browse_collection(page);
    ASSERT_TRUE(grouped) << grouped.error().text();
    ASSERT_EQ(grouped->rows.size(), 1u);
    EXPECT_EQ(grouped->rows[0][1], tarvo_db_core::core::Value::integer(8));
    // An empty document inside a group has no expression form: the whole filter is checked on
    // the items read, and the offset counts only the ones that pass ("item 2", "item 20" to
    // "item 29" and "item 200" to "item 259").
    const std::string client = R"({"$and":[{},{"note":{"$begins_with":"item 2"}}]})";
    // 1 + 10 + 60 gives the 71 expected of the count. The browse starts at offset 60 among those
    // that pass, so 11 rows remain; an offset counted over the items read would be used up partly
    // by items that fail the filter.
    count.filter_json = client;
    auto checked = (*c)->count_collection(count);
    ASSERT_TRUE(checked) << checked.error().text();
    EXPECT_EQ(*checked, 71u);
    page.filter_json = client;
    page.offset = 60;
    auto rest = (*c)->browse_collection(page);
    ASSERT_TRUE(rest) << rest.error().text();
    EXPECT_EQ(rest->rows.size(), 11u);
    // The offset and the filter are cleared so that the next two refusals come from the names
    // alone.
    page.offset = 0;
    page.filter_json.reset();

    page.database = "other";
    auto wrong = (*c)->browse_collection(page);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().formatted()->message, "Database 'other' is not available for DynamoDB");

    page.database = "dynamodb";
    page.collection = "no_such_table";
    auto missing = (*c)->browse_collection(page);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbErrorKind::ObjectNotFound);
}

// The token of the next page is the last key read in its plain JSON form: a binary key as
// the numbers of its bytes, a number key as a number.
TEST(DynamoServer, NextPageTokensWriteKeysAsPlainJson)
{
    DYNAMO_SESSION();
    // Three items give two partitions: sort keys 0 and 2 under one key, 1 under the other. With a
    // limit of 1 the last key read is the key of the one row returned, so the expected token can
    // be built from that row.
    ensure_table(raw, "binary_keys", 3, true);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    tarvo_db_core::query::CollectionBrowseRequest page;
    page.database = "dynamodb";
    page.collection = "binary_keys";
    page.limit = 1;
    auto first = (*c)->browse_collection(page);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->rows.size(), 1u);
    const auto* pk = first->rows[0][0].get_if<tarvo_db_core::core::Bytes>();
    const auto* sk = first->rows[0][1].get_if<std::int64_t>();
    ASSERT_TRUE(pk && sk);
    // {"pk":[0,255],"sk":1} or {"pk":[1],"sk":0}: the scan's first item is the service's pick.
    json bytes = json::array();
    for (auto b : pk->bytes)
        bytes.push_back(b);
    EXPECT_EQ(first->next_page_token, json({ { "pk", bytes }, { "sk", *sk } }).dump());
}

TEST(DynamoServer, PartiqlStatements)
{
    DYNAMO_SESSION();
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    // dynalite has no ExecuteStatement: the front answers a plain SELECT through a Scan, and
    // refuses the rest. A table of its own: another test fills browse_items at the same time.
    ensure_table(raw, "partiql_items", 260);
    // The blanks around the statement are part of the test. 130 items match and the row limit is
    // 5, so the result is cut and has to say so.
    auto some = tarvo_db_core::query::QueryRequest::from_statement(
        "  SELECT * FROM \"partiql_items\" WHERE pk = 'a'  ");
    some.row_limit = 5;
    auto cut = (*c)->execute(some);
    ASSERT_TRUE(cut) << cut.error().text();
    EXPECT_EQ(cut->rows.size(), 5u);
    EXPECT_TRUE(cut->rows_truncated());
    // Sort keys 256 to 259 match, under both partitions. No row limit is set and nothing is cut.
    // The first column is note, so a statement's columns do not lead with the key as a browse's
    // do.
    auto last = (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(
        "SELECT * FROM partiql_items WHERE sk > 255"));
    ASSERT_TRUE(last) << last.error().text();
    EXPECT_EQ(last->rows.size(), 4u);
    ASSERT_EQ(last->columns.size(), 3u);
    EXPECT_EQ(last->columns[0].name, "note");
    EXPECT_FALSE(last->rows_truncated());
    // The service's PartiQL has no LIMIT; the driver's row limit stands in for it.
    auto limited = (*c)->execute(
        tarvo_db_core::query::QueryRequest::from_statement("SELECT * FROM partiql_items LIMIT 50"));
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().formatted()->code, "ValidationException");
    auto r = (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(
        "UPDATE \"partiql_items\" SET note = 'x' WHERE pk = 'a' AND sk = 1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Query);
    EXPECT_EQ(r.error().formatted()->code, "UnknownOperationException");
    // A statement's failure names the region alone.
    EXPECT_EQ(r.error().formatted()->detail, "region=us-east-1");

    auto read_only = tarvo_db_core::query::QueryRequest::from_statement(
        "INSERT INTO \"partiql_items\" VALUE {'pk': 'x', 'sk': 1}");
    // With the ceiling enforced the INSERT is refused as NotSupported. The UPDATE above came back
    // as a Query error with the service's code, so the kind shows that this one was stopped by the
    // driver before it was sent.
    read_only.enforce_ceiling = true;
    auto refused = (*c)->execute(read_only);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::NotSupported);
}

TEST(DynamoServer, EnvelopesPutScanAndDelete)
{
    DYNAMO_SESSION();
    // The table starts empty and is used by this test alone, because the counts below are exact. A
    // second run on the same server puts the same keys again and so reaches the same numbers.
    ensure_table(raw, "envelope_items", 0);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto run = [&](const std::string& text) {
        return (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(text));
    };

    auto one
        = run(R"({"op":"put","table":"envelope_items","item":{"pk":"p","sk":1,"tags":["x",2]}})");
    ASSERT_TRUE(one) << one.error().text();
    EXPECT_EQ(one->affected_rows, 1u);
    // The plain JSON of the envelope is stored in the service's typed form: the list becomes L,
    // the string S, and the number an N that carries its digits as text.
    auto got = raw.call("GetItem",
        json::parse(R"({"TableName":"envelope_items","Key":{"pk":{"S":"p"},"sk":{"N":"1"}}})"));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["Item"]["tags"], json::parse(R"({"L":[{"S":"x"},{"N":"2"}]})"));

    // Both sizes are more than one batch of 25: 26 leaves a second batch of one item, 50 fills two
    // exactly. affected_rows has to be the sum over the batches.
    for (int n : { 26, 50 }) {
        json items = json::array();
        for (int i = 0; i < n; ++i)
            items.push_back({ { "pk", "batch" + std::to_string(n) }, { "sk", i } });
        auto many = run(
            json { { "op", "put" }, { "table", "envelope_items" }, { "items", items } }.dump());
        ASSERT_TRUE(many) << many.error().text();
        EXPECT_EQ(many->affected_rows, static_cast<std::uint64_t>(n));
    }
    // The item is checked against the table's key schema, so the error names the missing sort key;
    // the pk given is not enough to name an item.
    auto missing_key = run(R"({"op":"put","table":"envelope_items","item":{"pk":"p"}})");
    ASSERT_FALSE(missing_key);
    EXPECT_EQ(
        missing_key.error().formatted()->message, "Missing required sort key 'sk' for PutItem");

    auto request = tarvo_db_core::query::QueryRequest::from_statement(
        R"({"op":"scan","table":"envelope_items"})");
    request.row_limit = 30;
    auto scanned = (*c)->execute(request);
    ASSERT_TRUE(scanned) << scanned.error().text();
    EXPECT_EQ(scanned->rows.size(), 30u);
    EXPECT_TRUE(scanned->rows_truncated());
    EXPECT_EQ(scanned->columns[0].name, "pk");

    // A count envelope, as the plan of a table count writes it, answers the number of items.
    for (const auto& [text, expected] :
        { std::pair {
              std::string(R"({"op":"scan","table":"envelope_items","select":"COUNT"})"), 77 },
            std::pair {
                std::string(
                    R"({"op":"query","table":"envelope_items","select":"COUNT","filter":{"pk":"batch26"}})"),
                26 } }) {
        // The scan counts 1 single item, 26 and 50 from the batches, 77 together; the query counts
        // the 26 under batch26. The answer is one row with one column named Count, not the items.
        auto counted = run(text);
        ASSERT_TRUE(counted) << text << ": " << counted.error().text();
        ASSERT_EQ(counted->rows.size(), 1u);
        EXPECT_EQ(counted->columns[0].name, "Count");
        EXPECT_EQ(counted->rows[0][0], tarvo_db_core::core::Value::integer(expected)) << text;
    }
    tarvo_db_core::query::CollectionCountRequest count { "envelope_items", "dynamodb",
        std::nullopt };
    count.filter_json = R"({"pk":"batch50"})";
    auto planned = (*c)->execute_semantic_request({ count });
    ASSERT_TRUE(planned) << planned.error().text();
    EXPECT_EQ(planned->rows.at(0).at(0), tarvo_db_core::core::Value::integer(50));

    auto deleted = run(R"({"op":"delete","table":"envelope_items","key":{"pk":"p","sk":1}})");
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(deleted->affected_rows, 1u);
    // A key that names no item deletes nothing and says so.
    auto again = run(R"({"op":"delete","table":"envelope_items","key":{"pk":"p","sk":1}})");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->affected_rows, 0u);

    auto read_only = tarvo_db_core::query::QueryRequest::from_statement(
        R"({"op":"put","table":"envelope_items","item":{"pk":"ro","sk":1}})");
    read_only.enforce_ceiling = true;
    // The refusal alone would not show that nothing was written, so the item is looked up through
    // the raw client, past the driver.
    ASSERT_FALSE((*c)->execute(read_only));
    auto none = raw.call("GetItem",
        json::parse(R"({"TableName":"envelope_items","Key":{"pk":{"S":"ro"},"sk":{"N":"1"}}})"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->contains("Item"));
}

// Without an endpoint of its own a connection goes where the AWS tools would: the environment's
// AWS_ENDPOINT_URL or the endpoint_url of the shared config, signed with the tools' keys.
TEST(DynamoServer, ReachedThroughTheEndpointTheAwsToolsUse)
{
    DYNAMO_SERVER();
    TORVANE_SERVER_ENV(raw_port, "TEST_DYNAMODB_RAW_PORT");
    torvane_testing::TempDir home;
    torvane_testing::EnvGuard env;
    env.set("HOME", home.path.c_str());
    // Settings of the machine running the test would outrank the files written below, so these are
    // unset; HOME then makes the temporary directory the place of .aws.
    for (const char* name :
        { "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE", "AWS_DEFAULT_PROFILE",
            "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_ENDPOINT_URL",
            "AWS_ENDPOINT_URL_DYNAMODB", "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS" })
        env.set(name, nullptr);
    // The two files name a profile differently: [local] here and [profile local] in the config.
    // Both profiles carry the same keys, so the two connections below differ in the endpoint they
    // reach.
    home.write(".aws/credentials",
        "[default]\naws_access_key_id = " + key + "\naws_secret_access_key = " + secret
            + "\n[local]\naws_access_key_id = " + key + "\naws_secret_access_key = " + secret
            + "\n");
    // The default profile sets its endpoint directly. The profile local refers to a services
    // section, whose indented endpoint_url holds for dynamodb alone, and points at the raw port
    // instead.
    home.write(".aws/config",
        "[default]\nendpoint_url = " + endpoint
            + "\n[profile local]\nservices = emulators\n[services emulators]\ndynamodb =\n  "
              "endpoint_url = http://127.0.0.1:"
            + raw_port + "\n");
    DynamoDriver d;
    auto profile = profile_for("");
    // The default profile's endpoint_url, signed with its keys (the front checks them).
    auto by_config = d.connect(profile);
    ASSERT_TRUE(by_config) << by_config.error().text();
    EXPECT_TRUE((*by_config)->ping());
    // A named profile's services section.
    profile.config.options["profile"] = "local";
    auto by_section = d.connect(profile);
    ASSERT_TRUE(by_section) << by_section.error().text();
    EXPECT_TRUE((*by_section)->list_databases());
    profile.config.options.erase("profile");
    // The environment's variable over the files: a port where nothing listens.
    env.set("AWS_ENDPOINT_URL_DYNAMODB", "http://127.0.0.1:9");
    auto by_variable = d.connect(profile);
    ASSERT_FALSE(by_variable);
    // The error has to name the endpoint it used; that tells which setting won, as a failure by
    // itself would not.
    EXPECT_NE(
        by_variable.error().text().find("endpoint_override=http://127.0.0.1:9"), std::string::npos)
        << by_variable.error().text();
    env.set("AWS_ENDPOINT_URL_DYNAMODB", nullptr);

    // A region field that holds no region name: said so, when the region makes the address.
    env.set("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "true");
    profile.config.region = "Frankfurt";
    auto refused = d.connect(profile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::InvalidProfile);
    EXPECT_NE(refused.error().text().find(
                  "\"Frankfurt\" is not an AWS region name: a region reads like us-east-1"),
        std::string::npos)
        << refused.error().text();
    // The AWS tools reach their endpoint with the region too: it has to be a region name.
    env.set("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", nullptr);
    // A region called local is refused although AWS_ENDPOINT_URL points at a running server, so
    // the check does not depend on whether the address is built from the region. HOME leads
    // nowhere, which leaves the variable as the source of the endpoint.
    profile.config.region = "local";
    env.set("AWS_ENDPOINT_URL", ("http://127.0.0.1:" + raw_port).c_str());
    env.set("HOME", "/nonexistent");
    auto configured = d.test_connection(profile);
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().kind(), DbErrorKind::InvalidProfile);
    EXPECT_NE(
        configured.error().text().find("\"local\" is not an AWS region name"), std::string::npos)
        << configured.error().text();
    // With an endpoint of the connection's own the region only signs: an emulator takes any.
    profile.config.endpoint = "http://127.0.0.1:" + raw_port;
    auto emulator = d.connect(profile);
    EXPECT_TRUE(emulator) << emulator.error().text();
}

// The keys and endpoint of the environment with no shared files at all, and the profile
// "default" that the form offers: the AWS tools' order finds the environment's keys first.
TEST(DynamoServer, EnvironmentKeysBeforeTheDefaultProfile)
{
    DYNAMO_SERVER();
    torvane_testing::TempDir home;
    torvane_testing::EnvGuard env;
    for (const char* name : { "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE",
             "AWS_DEFAULT_PROFILE", "AWS_ENDPOINT_URL_DYNAMODB", "AWS_SESSION_TOKEN",
             "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS" })
        env.set(name, nullptr);
    env.set("HOME", home.path.c_str());
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    env.set("AWS_ENDPOINT_URL", endpoint.c_str());
    DynamoDriver d;
    auto profile = profile_for("");
    profile.config.options["profile"] = "default";
    struct Case {
        const char* name;
        const char* config; // nullptr: no ~/.aws at all
    };
    // The order of the cases matters: the first needs a home without .aws, and the second writes a
    // config that stays in place afterwards. That config has a region and no keys, so the keys
    // still have to come from the environment.
    for (const Case c : { Case { "no shared files", nullptr },
             Case { "a config with only a region", "[default]\nregion = us-east-1\n" } }) {
        if (c.config)
            home.write(".aws/config", c.config);
        auto tested = d.test_connection(profile);
        EXPECT_TRUE(tested) << c.name << ": " << tested.error().text();
    }
    // Wrong keys in the environment are the ones sent: the front refuses them.
    env.set("AWS_SECRET_ACCESS_KEY", "not-the-secret");
    EXPECT_FALSE(d.test_connection(profile));
}

TEST(DynamoServer, SingleItemWritesNameTheirKeyOrSayWhichIsMissing)
{
    DYNAMO_SESSION();
    ensure_table(raw, "single_items", 0);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    // The last case is an update, and an update without upsert needs an item that exists, so this
    // one is put first.
    ASSERT_TRUE((*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(
        R"({"op":"put","table":"single_items","item":{"pk":"k","sk":1,"n":0}})")));
    struct Case {
        const char* envelope;
        const char* error; // empty: the write goes through
    };
    const Case cases[] = {
        { R"({"op":"delete","table":"single_items","key":{"sk":1}})",
            "DynamoDB mutation requires partition key 'pk' in filter" },
        { R"({"op":"delete","table":"single_items","key":{"pk":"k"}})",
            "DynamoDB mutation requires sort key 'sk' in filter" },
        { R"({"op":"update","table":"single_items","key":{"pk":"k"},"update":{"n":1}})",
            "DynamoDB mutation requires sort key 'sk' in filter" },
        // Other members are not looked at; the key's values name the item.
        { R"({"op":"update","table":"single_items","key":{"pk":"k","sk":1,"x":2},"update":{"n":1}})",
            "" },
    };
    // An empty error text marks the case that must succeed. The refusals name the missing key
    // attribute, which has to come from the table's key schema, since the envelope does not state
    // it.
    for (const auto& t : cases) {
        auto r = (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(t.envelope));
        if (!*t.error) {
            EXPECT_TRUE(r) << t.envelope << ": " << r.error().text();
            continue;
        }
        ASSERT_FALSE(r) << t.envelope;
        EXPECT_EQ(r.error().kind(), DbErrorKind::Query) << t.envelope;
        EXPECT_EQ(r.error().formatted()->message, t.error) << t.envelope;
    }
    // n went from 0 to 1 through the last case. That the item was there to be updated also shows
    // that neither incomplete delete removed it.
    auto got = raw.call("GetItem",
        json::parse(R"({"TableName":"single_items","Key":{"pk":{"S":"k"},"sk":{"N":"1"}}})"));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["Item"]["n"], json::parse(R"({"N":"1"})"));
}

TEST(DynamoServer, SemanticFiltersNarrowBrowsesAndCounts)
{
    using tarvo_db_core::core::Value;
    using tarvo_db_core::driver::WhereOperator;
    using tarvo_db_core::query::SemanticFieldRef;
    using tarvo_db_core::query::SemanticFilter;
    DYNAMO_SESSION();
    ensure_table(raw, "semantic_items", 40);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    // Items 0 to 39: odd ones under pk "a". The semantic filter wins over the document.
    const auto filter
        = SemanticFilter::all_of({ SemanticFilter::predicate(SemanticFieldRef::column("pk"),
                                       WhereOperator::Eq, Value::text("a")),
            SemanticFilter::predicate(
                SemanticFieldRef::column("sk"), WhereOperator::Gte, Value::integer(30)) });
    // The document asks for pk b, which would give even sort keys. The semantic filter asks for pk
    // a and sk from 30, and of the items 0 to 39 that leaves 31, 33, 35, 37 and 39. Odd keys in
    // the result therefore prove which filter was used.
    tarvo_db_core::query::CollectionBrowseRequest browse;
    browse.collection = "semantic_items";
    browse.filter_json = R"({"pk":"b"})";
    browse.semantic_filter = filter;
    browse.limit = 100;
    auto page = (*c)->browse_collection(browse);
    ASSERT_TRUE(page) << page.error().text();
    std::vector<Value> sort_keys;
    for (const auto& row : page->rows)
        sort_keys.push_back(row.at(1));
    EXPECT_EQ(sort_keys,
        (std::vector<Value> { Value::integer(31), Value::integer(33), Value::integer(35),
            Value::integer(37), Value::integer(39) }));
    tarvo_db_core::query::CollectionCountRequest count { "semantic_items", std::nullopt,
        std::string(R"({"pk":"b"})") };
    count.semantic_filter = filter;
    auto counted = (*c)->count_collection(count);
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(*counted, 5u);
    // A filter the documents cannot say is refused before anything is read.
    count.semantic_filter = SemanticFilter::negate(filter);
    auto refused = (*c)->count_collection(count);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::NotSupported);
}

TEST(DynamoServer, ManyItemUpdatesDeletesAndUpserts)
{
    DYNAMO_SESSION();
    ensure_table(raw, "bulk_items", 0);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto run = [&](const std::string& text) {
        return (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(text));
    };
    // Sort keys 0 to 129, split by parity into two partitions. Multiples of 3 are kind third: 0,
    // 3, up to 129, which makes 44.
    json items = json::array();
    for (int i = 0; i < 130; ++i)
        items.push_back({ { "pk", i % 2 ? "odd" : "even" }, { "sk", i },
            { "kind", i % 3 ? "plain" : "third" } });
    auto put = run(json { { "op", "put" }, { "table", "bulk_items" }, { "items", items } }.dump());
    ASSERT_TRUE(put) << put.error().text();
    // Reads one item past the driver and returns null when it does not exist. The check inside is
    // not a fatal one, since a fatal check cannot be used in a lambda that returns a value.
    auto item = [&](const char* pk, int sk) {
        auto got = raw.call("GetItem",
            json { { "TableName", "bulk_items" },
                { "Key",
                    { { "pk", { { "S", pk } } }, { "sk", { { "N", std::to_string(sk) } } } } } });
        EXPECT_TRUE(got);
        return got && got->contains("Item") ? (*got)["Item"] : json();
    };

    // More matches than one page holds, and a filter checked on the client (an empty group).
    auto updated = run(R"({"op":"update","table":"bulk_items","many":true,
        "key":{"$and":[{"kind":"third"},{}]},"update":{"$set":{"seen":true}}})");
    // The empty document in the group keeps the filter from being translated, so the matches are
    // picked by the driver and updated by key. seen is then set on item 0, a multiple of 3, and
    // missing from item 1.
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(updated->affected_rows, 44u);
    EXPECT_EQ(item("even", 0)["seen"], json::parse(R"({"BOOL":true})"));
    EXPECT_FALSE(item("odd", 1).contains("seen"));
    auto key_field = run(R"({"op":"update","table":"bulk_items","many":true,
        "key":{"kind":"third"},"update":{"sk":1}})");
    ASSERT_FALSE(key_field);
    EXPECT_EQ(key_field.error().formatted()->message,
        "DynamoDB key field 'sk' cannot be updated; provide it in the filter instead");

    // pk goes into the key condition and the group is checked on what that returns. Odd sort keys
    // below 21 are 1, 3 up to 19, ten items. The three lookups take the borders: 19 is gone, 21 is
    // beyond the limit, and 2 is below it but in the other partition.
    auto deleted = run(R"({"op":"delete","table":"bulk_items","many":true,
        "key":{"pk":"odd","$and":[{},{"sk":{"$lt":21}}]}})");
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(deleted->affected_rows, 10u);
    EXPECT_TRUE(item("odd", 19).is_null());
    EXPECT_FALSE(item("odd", 21).is_null());
    EXPECT_FALSE(item("even", 2).is_null());
    // No match is a success with a count of zero, in contrast to a single update of a missing
    // item, which fails.
    auto nothing = run(R"({"op":"delete","table":"bulk_items","many":true,"key":{"kind":"none"}})");
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->affected_rows, 0u);

    // An upsert updates an item that exists and puts one that does not; keys may come from
    // the payload.
    auto existing = run(R"({"op":"update","table":"bulk_items","upsert":true,
        "key":{"pk":"even","sk":4},"update":{"kind":"changed"}})");
    ASSERT_TRUE(existing) << existing.error().text();
    EXPECT_EQ(item("even", 4)["kind"], json::parse(R"({"S":"changed"})"));
    // The filter gives pk and the payload's $set gives sk, which together make a full key. A plain
    // update would refuse sk there as a key field. What is put is pk from the filter and the
    // members of $set, without the operator itself.
    auto fresh = run(R"({"op":"update","table":"bulk_items","upsert":true,
        "key":{"pk":"new"},"update":{"$set":{"sk":7,"kind":"made"}}})");
    ASSERT_TRUE(fresh) << fresh.error().text();
    EXPECT_EQ(
        item("new", 7), json::parse(R"({"pk":{"S":"new"},"sk":{"N":"7"},"kind":{"S":"made"}})"));
    auto keyless = run(R"({"op":"update","table":"bulk_items","upsert":true,
        "key":{"pk":"new"},"update":{"kind":"x"}})");
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().formatted()->message,
        "DynamoDB upsert requires sort key 'sk' in filter or update payload");
    // Many items and an upsert together are refused before the database or table is read.
    auto both = run(R"({"op":"update","database":"other","table":"no_such_table","many":true,
        "upsert":true,"key":{"pk":"even"},"update":{"kind":"x"}})");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().text(),
        "Operation not supported: DynamoDB upsert is supported only for single-item updates. "
        "(operation=update_many_with_upsert)");

    // A strict read refuses what it would have to check here.
    auto strict = run(R"({"op":"scan","table":"bulk_items","allow_filter_fallback":false,
        "filter":{"$and":[{},{"kind":"made"}]}})");
    // allow_filter_fallback false is the strict mode: a filter that a lenient scan would check on
    // the client ends in an error instead of a read of the whole table.
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().formatted()->message,
        "DynamoDB scan filter translation failed: empty filter object is not translatable");
}

TEST(DynamoServer, ReadOptionsNameAnIndexAndAnOrder)
{
    DYNAMO_SESSION();
    // pk_kind is a local index, with the table's own partition key and another sort key; by_kind
    // is a global one with a partition key of its own. The difference decides which of them allows
    // a consistent read.
    auto create = json::parse(R"({"TableName":"indexed_items",
        "AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"},
            {"AttributeName":"sk","AttributeType":"N"},{"AttributeName":"kind","AttributeType":"S"}],
        "KeySchema":[{"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"sk","KeyType":"RANGE"}],
        "LocalSecondaryIndexes":[{"IndexName":"pk_kind","KeySchema":[
            {"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"kind","KeyType":"RANGE"}],
            "Projection":{"ProjectionType":"ALL"}}],
        "GlobalSecondaryIndexes":[{"IndexName":"by_kind","KeySchema":[
            {"AttributeName":"kind","KeyType":"HASH"}],"Projection":{"ProjectionType":"ALL"}}],
        "BillingMode":"PAY_PER_REQUEST"})");
    auto created = raw.call("CreateTable", create);
    ASSERT_TRUE(created || created.error().code == "ResourceInUseException");
    for (int attempt = 0;; ++attempt) {
        auto described = raw.call("DescribeTable", { { "TableName", "indexed_items" } });
        ASSERT_TRUE(described);
        if ((*described)["Table"].value("TableStatus", "") == "ACTIVE")
            break;
        ASSERT_LT(attempt, 400);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto run = [&](const std::string& text) {
        return (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(text));
    };
    // Only items that carry "kind" are in the indexes.
    json items = json::array();
    // Items 1, 3 and 5 get kind as k1, k3 and k5; 0, 2 and 4 go without. An index leaves out items
    // that lack its key, so a scan of either index has 3 rows where the table has 6.
    for (int i = 0; i < 6; ++i) {
        json item = { { "pk", "p" }, { "sk", i } };
        if (i % 2)
            item["kind"] = "k" + std::to_string(i);
        items.push_back(item);
    }
    auto put
        = run(json { { "op", "put" }, { "table", "indexed_items" }, { "items", items } }.dump());
    ASSERT_TRUE(put) << put.error().text();

    auto sparse = run(R"({"op":"scan","table":"indexed_items","index":"by_kind"})");
    ASSERT_TRUE(sparse) << sparse.error().text();
    EXPECT_EQ(sparse->rows.size(), 3u);
    auto local = run(R"({"op":"scan","table":"indexed_items","index":"pk_kind",
        "consistent_read":true})");
    ASSERT_TRUE(local) << local.error().text();
    EXPECT_EQ(local->rows.size(), 3u);
    auto backwards = run(R"({"op":"query","table":"indexed_items","filter":{"pk":"p"},
        "scan_index_forward":false})");
    ASSERT_TRUE(backwards) << backwards.error().text();
    ASSERT_EQ(backwards->rows.size(), 6u);
    EXPECT_EQ(backwards->rows[0][1], tarvo_db_core::core::Value::integer(5));

    struct Case {
        const char* envelope;
        const char* message;
    };
    // A global index is filled after the write, and the service offers no strongly consistent read
    // of it. An unknown index is answered with the table's index names, or none if it has no
    // index, so a misspelled name can be put right from the message.
    const Case refused[] = {
        { R"({"op":"scan","table":"indexed_items","index":"by_kind","consistent_read":true})",
            "DynamoDB global secondary index 'by_kind' on table 'indexed_items' cannot be used "
            "with 'consistent_read=true'" },
        { R"({"op":"scan","table":"indexed_items","index":"nope"})",
            "DynamoDB table 'indexed_items' does not define index 'nope' (available indexes: "
            "by_kind, pk_kind)" },
        { R"({"op":"scan","table":"bulk_items","index":"nope"})",
            "DynamoDB table 'bulk_items' does not define index 'nope' (available indexes: none)" },
    };
    // The last case names bulk_items. It is made here as well, so this test does not depend on
    // another one having run first.
    ensure_table(raw, "bulk_items", 0);
    for (const auto& r : refused) {
        auto result = run(r.envelope);
        ASSERT_FALSE(result) << r.envelope;
        EXPECT_EQ(result.error().formatted()->message, r.message);
    }
    auto missing = (*c)->count_collection({ "no_such_table", "dynamodb", std::nullopt });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbErrorKind::ObjectNotFound);
}

TEST(DynamoServer, DroppingATable)
{
    DYNAMO_SESSION();
    ensure_table(raw, "drop_me", 3);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    const tarvo_db_core::core::SchemaObjectRef table { "drop_me", std::nullopt, std::nullopt,
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto dropped = (*c)->drop_schema_object(table, false, false);
    ASSERT_TRUE(dropped) << dropped.error().text();
    // dynalite deletes a table after a short while; until then it reports it as deleting.
    for (int attempt = 0;; ++attempt) {
        // The loop ends on ResourceNotFoundException alone; a table that can still be described is
        // not gone, and the two drops after this need it to be. The wait is at most 400 pauses of
        // 25 ms.
        auto described = raw.call("DescribeTable", { { "TableName", "drop_me" } });
        if (!described && described.error().code == "ResourceNotFoundException")
            break;
        ASSERT_LT(attempt, 400);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE((*c)->drop_schema_object(table, false, true));
    auto again = (*c)->drop_schema_object(table, false, false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), DbErrorKind::ObjectNotFound);
}

// ListTables answers at most 100 names a page: the tree follows every page.
TEST(DynamoServer, ManyTablesAcrossPages)
{
    DYNAMO_SESSION();
    // 260 tables take at least three pages of 100. The number is padded to three digits, so the
    // order by name is the order by number.
    for (int i = 0; i < 260; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "many_%03d", i);
        ensure_table(raw, name, 0);
    }
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto tree = (*c)->schema();
    ASSERT_TRUE(tree) << tree.error().text();
    // The tables of other tests may be in the tree, so the prefix picks this test's own. The sort
    // check is on the full list, across the places where pages were joined.
    const auto many = std::ranges::count_if(
        tree->tables, [](const auto& t) { return t.name.starts_with("many_"); });
    EXPECT_EQ(many, 260);
    EXPECT_TRUE(std::ranges::is_sorted(tree->tables, {}, &tarvo_db_core::schema::TableInfo::name));
}

// Table details: the key attributes typed with their role, then the primary key and the
// secondary indexes, local ones first; another database is refused before any request.
TEST(DynamoServer, TableDetailsNameKeysAndIndexes)
{
    DYNAMO_SESSION();
    // The global index stands before the local one in the request, and zz_age sorts after byStatus
    // by name. Local indexes first in the details can therefore come neither from the request's
    // order nor from the alphabet.
    auto create = json::parse(R"({"TableName":"details_items",
        "AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"},
            {"AttributeName":"sk","AttributeType":"N"},{"AttributeName":"status","AttributeType":"S"},
            {"AttributeName":"age","AttributeType":"N"}],
        "KeySchema":[{"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"sk","KeyType":"RANGE"}],
        "GlobalSecondaryIndexes":[{"IndexName":"byStatus","KeySchema":[
            {"AttributeName":"status","KeyType":"HASH"}],"Projection":{"ProjectionType":"ALL"}}],
        "LocalSecondaryIndexes":[{"IndexName":"zz_age","KeySchema":[
            {"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"age","KeyType":"RANGE"}],
            "Projection":{"ProjectionType":"KEYS_ONLY"}}],
        "BillingMode":"PAY_PER_REQUEST"})");
    auto created = raw.call("CreateTable", create);
    ASSERT_TRUE(created || created.error().code == "ResourceInUseException");

    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    // Nothing listens on port 1: a refusal made without a request is the only answer there.
    DynamoProfileConfig nowhere;
    // The case aimed here expects ObjectNotFound. Had a request been sent, the error would be of
    // kind Connection.
    nowhere.region = "us-east-1";
    nowhere.endpoint = "http://127.0.0.1:1";
    DynamoConnection unreachable(nowhere,
        std::make_shared<DynamoClient>("us-east-1", nowhere.endpoint,
            tarvo_aws::Credentials { key, tarvo_base::SecretString(secret), std::nullopt }));

    using tarvo_db_core::core::ObjectSummary;
    // connection is borrowed and points at an object that outlives the table of cases. A null
    // message means that the kind alone is checked, as the text for a missing table is left open.
    struct Case {
        const char* name;
        ObjectSummary object;
        tarvo_db_core::core::Connection* connection;
        std::optional<DbErrorKind> error;
        const char* message;
    };
    const Case cases[] = {
        { "no schema", { "details_items", std::nullopt }, c->get(), std::nullopt, "" },
        { "the one database", { "details_items", "dynamodb" }, c->get(), std::nullopt, "" },
        { "another case of it", { "details_items", "DynamoDB" }, &unreachable,
            DbErrorKind::ObjectNotFound, "Database 'DynamoDB' is not available for DynamoDB" },
        { "a missing table", { "no_such_table", "dynamodb" }, c->get(), DbErrorKind::ObjectNotFound,
            nullptr },
    };
    for (const auto& k : cases) {
        auto details = k.connection->table_details(k.object);
        if (k.error) {
            ASSERT_FALSE(details) << k.name;
            EXPECT_EQ(details.error().kind(), *k.error) << k.name << ": " << details.error().text();
            if (k.message) {
                EXPECT_EQ(details.error().formatted()->message, k.message) << k.name;
            }
            continue;
        }
        ASSERT_TRUE(details) << k.name << ": " << details.error().text();
        // The table declares four attributes and two are listed: status and age are keys of the
        // indexes and not of the table.
        ASSERT_EQ(details->columns.size(), 2u) << k.name;
        EXPECT_EQ(details->columns[0].name, "pk");
        EXPECT_EQ(details->columns[0].data_type, "S (partition_key)");
        EXPECT_EQ(details->columns[1].name, "sk");
        EXPECT_EQ(details->columns[1].data_type, "N (sort_key)");
        EXPECT_TRUE(details->columns[1].is_primary_key);
        EXPECT_EQ(details->primary_key, (std::vector<std::string> { "pk", "sk" }));
        ASSERT_EQ(details->indexes.size(), 3u) << k.name;
        // The table's own key is listed as an index named PRIMARY and is unique. The global index
        // is not: several items may share its key.
        const auto& primary = details->indexes[0];
        EXPECT_EQ(primary.name, "PRIMARY");
        EXPECT_EQ(primary.columns, (std::vector<std::string> { "pk", "sk" }));
        EXPECT_TRUE(primary.unique && primary.primary);
        EXPECT_EQ(details->indexes[1].name, "zz_age");
        EXPECT_EQ(details->indexes[1].columns, (std::vector<std::string> { "pk", "age" }));
        EXPECT_EQ(details->indexes[2].name, "byStatus");
        EXPECT_EQ(details->indexes[2].columns, std::vector<std::string> { "status" });
        EXPECT_FALSE(details->indexes[2].unique || details->indexes[2].primary);
    }
}

TEST(DynamoServer, UpdatesOnlyExistingItemsAndGivesUpOnUnprocessedWrites)
{
    DYNAMO_SESSION();
    ensure_table(raw, "update_items", 2);
    ensure_table(raw, "unprocessed_always", 0);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto run = [&](const std::string& text) {
        return (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(text));
    };
    auto updated = run(
        R"({"op":"update","table":"update_items","key":{"pk":"b","sk":0},"update":{"$set":{"note":"changed","n":2}}})");
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(updated->affected_rows, 1u);
    auto got = raw.call("GetItem",
        json::parse(R"({"TableName":"update_items","Key":{"pk":{"S":"b"},"sk":{"N":"0"}}})"));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["Item"]["note"], json::parse(R"({"S":"changed"})"));
    EXPECT_EQ((*got)["Item"]["n"], json::parse(R"({"N":"2"})"));

    // A missing item is not created from the update's fields.
    auto gone = run(
        R"({"op":"update","table":"update_items","key":{"pk":"zz","sk":9},"update":{"note":"x"}})");
    // The service's UpdateItem creates a missing item by default. The failed condition shows that
    // the driver sends the update with a condition on the item, and the lookup that follows finds
    // that nothing was made.
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().formatted()->code, "ConditionalCheckFailedException");
    auto none = raw.call("GetItem",
        json::parse(R"({"TableName":"update_items","Key":{"pk":{"S":"zz"},"sk":{"N":"9"}}})"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->contains("Item"));

    auto key_field = run(
        R"({"op":"update","table":"update_items","key":{"pk":"b","sk":0},"update":{"sk":5}})");
    ASSERT_FALSE(key_field);
    EXPECT_EQ(key_field.error().formatted()->message,
        "DynamoDB key field 'sk' cannot be updated; provide it in the filter instead");
    auto op = run(
        R"({"op":"update","table":"update_items","key":{"pk":"b","sk":0},"update":{"$inc":{"n":1}}})");
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().kind(), DbErrorKind::NotSupported);

    // 26 items make a batch of 25 and one of 1. The message counts 25 for the first batch, whose
    // writes came back unprocessed in five attempts, and not all 26.
    json items = json::array();
    for (int i = 0; i < 26; ++i)
        items.push_back({ { "pk", "u" }, { "sk", i } });
    // Taken before the put, so the lower bound below covers the pauses. There is no upper bound,
    // which a slow machine would break.
    const auto t = std::chrono::steady_clock::now();
    auto stuck = run(
        json { { "op", "put" }, { "table", "unprocessed_always" }, { "items", items } }.dump());
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().formatted()->message,
        "DynamoDB batch write left 25 unprocessed item(s) for table 'unprocessed_always' after 5 "
        "attempt(s)");
    // Four growing pauses (50, 100, 200 and 400 ms) lie between the five attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(750));
}

} // namespace

namespace {

// An item near the service's 400 KB limit is written and read back whole; one over it gets
// the service's refusal. Attribute names with quotes, dashes, spaces and the expression marks
// # and : are written, filtered on and read back under their own names.
TEST(DynamoServer, LargeItemsAndHostileNames)
{
    DYNAMO_SESSION();
    ensure_table(raw, "hostile_items", 0);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    auto run = [&](const json& envelope) {
        return (*c)->execute(tarvo_db_core::query::QueryRequest::from_statement(envelope.dump()));
    };
    // The limit is 400 * 1024 = 409600 bytes, names and values together. 390 * 1024 = 399360
    // leaves room for the keys and names, and 410 * 1024 = 419840 is over with body alone.
    const std::string big(390 * 1024, 'x');
    auto large = run({ { "op", "put" }, { "table", "hostile_items" },
        { "item", { { "pk", "large" }, { "sk", 1 }, { "body", big } } } });
    ASSERT_TRUE(large) << large.error().text();
    auto got = raw.call("GetItem",
        json::parse(R"({"TableName":"hostile_items","Key":{"pk":{"S":"large"},"sk":{"N":"1"}}})"));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["Item"]["body"]["S"].get<std::string>().size(), big.size());
    auto over = run({ { "op", "put" }, { "table", "hostile_items" },
        { "item", { { "pk", "over" }, { "sk", 1 }, { "body", std::string(410 * 1024, 'y') } } } });
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().formatted()->code, "ValidationException") << over.error().text();
    EXPECT_NE(over.error().text().find("size"), std::string::npos) << over.error().text();

    // (A dotted name is a path into maps in a filter document, so none is used here.)
    const char* names[] = { "it's \"odd\"", "a-b", "#x", ":v", " spaced ", "ünï" };
    json item = { { "pk", "hostile" }, { "sk", 2 } };
    for (const char* n : names)
        item[n] = std::string("value of ") + n;
    auto put = run({ { "op", "put" }, { "table", "hostile_items" }, { "item", item } });
    ASSERT_TRUE(put) << put.error().text();
    for (const char* n : names) {
        // pk makes this a query, and the odd name is left for the filter. Attribute names reach an
        // expression through placeholders, so a name like #x or :v is not read as one.
        json filter = { { "pk", "hostile" }, { n, std::string("value of ") + n } };
        auto found = run({ { "op", "query" }, { "table", "hostile_items" }, { "filter", filter } });
        ASSERT_TRUE(found) << n << ": " << found.error().text();
        ASSERT_EQ(found->rows.size(), 1u) << n;
        const auto column
            = std::ranges::find_if(found->columns, [&](const auto& m) { return m.name == n; });
        ASSERT_NE(column, found->columns.end()) << n;
        EXPECT_EQ(found->rows[0][std::size_t(column - found->columns.begin())],
            tarvo_db_core::core::Value::text(std::string("value of ") + n));
    }
}

} // namespace

// A browse's sort is the service's own: by the sort key within one partition, in either
// direction, the pages in that order; any other sort is refused with what the service can do,
// never shown unapplied over rows in key order; each page says what it can be sorted by.
TEST(DynamoServer, ABrowseSortIsTheServicesOrderOrIsRefused)
{
    using tarvo_db_core::core::Value;
    DYNAMO_SESSION();
    ensure_table(raw, "sorted_items", 40);
    DynamoDriver d;
    auto c = d.connect(profile_for(endpoint));
    ASSERT_TRUE(c) << c.error().text();
    const auto keys_of
        = [&](const std::string& filter, const std::string& sort, std::uint64_t offset) {
              // Reads one page of three rows and returns its sort keys with an empty text, or no
              // keys with the error's text, so accepted and refused sorts can be checked with one
              // comparison.
              tarvo_db_core::query::CollectionBrowseRequest browse;
              browse.collection = "sorted_items";
              browse.filter_json = filter;
              browse.sort_json = sort;
              browse.offset = offset;
              browse.limit = 3;
              auto page = (*c)->browse_collection(browse);
              std::vector<Value> out;
              if (!page)
                  return std::make_pair(out, page.error().text());
              for (const auto& row : page->rows)
                  out.push_back(row.at(1));
              return std::make_pair(out, std::string());
          };
    const auto ints = [](std::initializer_list<int> v) {
        std::vector<Value> out;
        for (int i : v)
            out.push_back(Value::integer(i));
        return out;
    };
    // pk a above 30 has the keys 31, 33, 35, 37 and 39. Descending, the first page is 39, 37, 35,
    // and offset 3 goes on with 33 and 31: the offset counts in the order asked for. Sorting each
    // page by itself would give 35, 33, 31 first.
    const std::string above = R"({"pk":"a","sk":{"$gt":30}})";
    EXPECT_EQ(
        keys_of(above, R"({"sk":-1})", 0), std::make_pair(ints({ 39, 37, 35 }), std::string()));
    EXPECT_EQ(keys_of(above, R"({"sk":-1})", 3), std::make_pair(ints({ 33, 31 }), std::string()));
    EXPECT_EQ(
        keys_of(above, R"({"sk":1})", 0), std::make_pair(ints({ 31, 33, 35 }), std::string()));
    // sk together with another field is refused as a whole and not cut down to sk. The third row
    // sorts by the right key but names no partition, and a scan across partitions has no common
    // order.
    struct Refused {
        std::string filter, sort, error;
    } refused[] = {
        { above, R"({"note":-1})", "DynamoDB sorts items by the sort key sk only" },
        { above, R"({"note":1,"sk":-1})", "DynamoDB sorts items by the sort key sk only" },
        { R"({"sk":{"$gt":30}})", R"({"sk":-1})",
            "DynamoDB sorts items by sk within one partition only: filter on pk with one value" },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.sort + " over " + r.filter);
        const auto [rows, error] = keys_of(r.filter, r.sort, 0);
        EXPECT_TRUE(rows.empty());
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
    // Every page says what it can be sorted by, so that no other sort is offered over it.
    using tarvo_db_core::query::SortOffer;
    tarvo_db_core::query::CollectionBrowseRequest plain;
    plain.collection = "sorted_items";
    plain.limit = 1;
    auto page = (*c)->browse_collection(plain);
    ASSERT_TRUE(page) << page.error().text();
    // The offer names the field and carries the same sentence as the refusals above. It is made
    // for a browse without a filter too, although such a browse could not itself be sorted.
    EXPECT_EQ(page->sort_offer(),
        (SortOffer { { "sk" }, "DynamoDB sorts items by the sort key sk only" }));
    // A schema built by hand goes to the function directly, so no such table has to exist. Without
    // a sort key the list of fields is empty and the reason names the table.
    DynamoTableKeySchema hash_only;
    hash_only.partition_key = "id";
    EXPECT_EQ(sort_offer_of("flat", hash_only),
        (SortOffer { {},
            "DynamoDB keeps the items of table 'flat' in no order it can sort: the table has no "
            "sort key" }));
}
