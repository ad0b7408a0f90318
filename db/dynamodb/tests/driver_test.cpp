// Configuration, credentials choice, error messages and attribute values of the DynamoDB
// driver.

#include "db/dynamodb/driver/client_filter.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"
#include "db/dynamodb/driver/values.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_dynamodb::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using json = nlohmann::json;

TEST(DynamoConfig, BuildExtractRoundTrip)
{
    DynamoDriver d;
    // Values are trimmed before they are stored. An empty profile leaves no option behind, and an
    // endpoint of blanks alone becomes the empty string.
    auto built = d.build_config({ { "region", "  eu-west-1 " }, { "profile", "" },
        { "endpoint", "   " }, { "table", "orders" }, { "access_key_id", " AKID " } });
    ASSERT_TRUE(built);
    EXPECT_EQ(built->config.region, "eu-west-1");
    EXPECT_EQ(built->config.endpoint, "");
    EXPECT_EQ(built->config.options.count("profile"), 0u);
    EXPECT_EQ(built->config.options.at("access_key_id"), "AKID");
    auto values = d.extract_values(*built);
    // Five values come back although the empty profile was not kept among the options.
    EXPECT_EQ(values.size(), 5u);
    // Feeding the extracted values back must give the same options, so that opening and saving a
    // connection form does not change the connection.
    auto again = d.build_config(values);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->config.options, built->config.options);
    // A region that is absent and one made of blanks fail alike, since trimming happens before the
    // check.
    for (const auto& v : { tarvo_db_core::core::FormValues {},
             tarvo_db_core::core::FormValues { { "region", "  " } } }) {
        auto r = d.build_config(v);
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error().detail_text(), "AWS Region is required");
    }
    // A default profile holds no DynamoDB configuration: extracting gives no values instead of
    // failing, and profile_config finds nothing.
    tarvo_db_core::core::ConnectionProfile other;
    EXPECT_TRUE(d.extract_values(other).empty());
    EXPECT_FALSE(profile_config(other));
    EXPECT_TRUE(d.supports(0));
    EXPECT_FALSE(d.supports(1));
    EXPECT_TRUE(d.requires_password());
}

// The console language is a custom one: highlighted as SQL, a line comment starts with "--",
// and a new editor starts with a commented example.
TEST(DynamoMetadata, TheCustomLanguagesEditorSettings)
{
    const auto& m = dynamodb_metadata();
    ASSERT_TRUE(m.query);
    // The whole list is compared, so offering a second language besides the custom one would fail
    // here.
    EXPECT_EQ(m.query->languages,
        std::vector<std::uint8_t> {
            static_cast<std::uint8_t>(tarvo_db_core::driver::QueryLanguageKind::Custom) });
    ASSERT_TRUE(m.custom_language);
    EXPECT_EQ(m.custom_language->base_language, "sql");
    EXPECT_EQ(m.custom_language->starter_text, "-- SELECT * FROM \"table\" WHERE pk = '...'");
    EXPECT_EQ(m.custom_language->starter_text.size(), 41u);
    EXPECT_EQ(m.custom_language->line_comment, "--");
}

TEST(DynamoConfig, LoopbackEndpoints)
{
    struct Case {
        const char* endpoint;
        bool local;
    };
    // The host is compared as a whole and without regard to case, and port and path do not matter.
    // "localhost.example.com" merely begins like a loopback name and is not one. A bare "::1"
    // needs no scheme, while a scheme in capitals is expected not to count as local.
    const Case cases[] = { { "http://localhost:8000", true }, { "http://LOCALHOST:8000/x", true },
        { "https://localhost", true }, { "http://127.0.0.1:4567", true },
        { "http://[::1]:8000", true }, { "::1", true },
        { "http://localhost.example.com:8000", false },
        { "https://dynamodb.us-east-1.amazonaws.com", false }, { "HTTP://localhost", false } };
    for (const auto& c : cases)
        EXPECT_EQ(is_loopback_endpoint(c.endpoint), c.local) << c.endpoint;
}

TEST(DynamoConfig, CredentialsChoice)
{
    // Makes a lookup function over a fixed set of variables, so the outcome does not depend on the
    // environment of the machine running the test. The map is captured by value because the
    // parameter is gone by the time the lookup runs; an absent name gives nullopt, which differs
    // from a variable set to "".
    auto env_of = [](std::map<std::string, std::string> vars) {
        return [vars](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        };
    };
    DynamoProfileConfig local { "us-east-1", std::nullopt, "http://127.0.0.1:8000", std::nullopt,
        "AKID" };
    // Passed by pointer below; a null pointer means that no secret was saved for the profile.
    tarvo_base::SecretString secret("s3cret");
    // A loopback endpoint gets placeholder keys, even over static ones.
    auto placeholder = credentials_for(local, &secret, env_of({ { "AWS_ACCESS_KEY_ID", "E" } }));
    // The environment above has a key ID but no secret. Half a pair does not count as environment
    // keys, so the result uses neither "E" nor the profile's "AKID".
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->access_key_id, "tvlo");
    // With both environment keys set, saved keys sign there.
    auto saved = credentials_for(local, &secret,
        env_of({ { "AWS_ACCESS_KEY_ID", "ENVKEY" }, { "AWS_SECRET_ACCESS_KEY", "ENVSECRET" } }));
    ASSERT_TRUE(saved);
    // The saved pair wins over the environment's pair here: the environment decides that real keys
    // are used on a loopback endpoint, not which ones.
    EXPECT_EQ(saved->access_key_id, "AKID");
    EXPECT_EQ(saved->secret_access_key.expose(), "s3cret");
    // Both environment keys set: the default chain finds them.
    auto from_env = credentials_for(local, nullptr,
        env_of({ { "AWS_ACCESS_KEY_ID", "ENVKEY" }, { "AWS_SECRET_ACCESS_KEY", "ENVSECRET" } }));
    // The same environment without a saved secret: the profile's key ID cannot sign alone, so the
    // environment's pair is taken whole and the two sources are not mixed.
    ASSERT_TRUE(from_env);
    EXPECT_EQ(from_env->access_key_id, "ENVKEY");
    // No endpoint is given, so the loopback rule does not apply and the saved pair is used even
    // with an empty environment.
    DynamoProfileConfig remote { "us-east-1", std::nullopt, std::nullopt, std::nullopt, "AKID" };
    auto keys = credentials_for(remote, &secret, env_of({}));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->access_key_id, "AKID");
    EXPECT_EQ(keys->secret_access_key.expose(), "s3cret");
    // A key ID without its secret falls back to the chain, which finds nothing here.
    EXPECT_FALSE(credentials_for(remote, nullptr, env_of({ { "HOME", "/nonexistent" } })));
    // An endpoint the environment set signs with the chain's keys, as the AWS tools do; the
    // placeholder only when the chain finds none on a loopback endpoint.
    DynamoProfileConfig configured = local;
    // Marks the endpoint as set by the environment, which changes the order: the chain is asked
    // first and the loopback fallback comes last.
    configured.endpoint_configured = true;
    // The secret is set but empty, which counts as missing although the lookup finds the variable.
    // HOME names a directory that does not exist, so no credentials files are found under it
    // either, and the loopback fallback is what remains.
    auto chain = credentials_for(configured, nullptr,
        env_of({ { "HOME", "/nonexistent" }, { "AWS_ACCESS_KEY_ID", "ENVKEY" },
            { "AWS_SECRET_ACCESS_KEY", "" } }));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->access_key_id, "tvlo");
    // A private network address is not loopback, so once the chain finds nothing there is no
    // fallback and the call must fail.
    configured.endpoint = "http://10.1.2.3:8000";
    EXPECT_FALSE(credentials_for(configured, nullptr, env_of({ { "HOME", "/nonexistent" } })));
}

TEST(DynamoErrors, MessagesHintsAndKinds)
{
    // The two contexts differ in the endpoint alone, which shows in the detail text: the region is
    // in both, endpoint_override just in the second.
    const DynamoContext ctx { "eu-west-1", std::nullopt };
    const DynamoContext with_endpoint { "eu-west-1", "http://127.0.0.1:1" };
    auto dispatch
        = format_failure({ ServiceFailure::Kind::Dispatch, std::nullopt, std::nullopt }, ctx);
    EXPECT_EQ(dispatch.message, "AWS SDK dispatch failure (transient error).");
    EXPECT_TRUE(dispatch.transient);
    EXPECT_EQ(dispatch.detail, "region=eu-west-1");
    auto timeout = format_failure(
        { ServiceFailure::Kind::Timeout, std::nullopt, std::nullopt }, with_endpoint);
    EXPECT_EQ(timeout.message, "Connection to DynamoDB timed out.");
    EXPECT_EQ(timeout.detail, "region=eu-west-1, endpoint_override=http://127.0.0.1:1");
    EXPECT_EQ(format_failure({ ServiceFailure::Kind::Construct, {}, {} }, ctx).message,
        "failed to construct request");
    // The text mentions both a token and a timeout. The credentials message is expected, so that
    // check has to win over the timeout one; swapping them would send the user looking at the
    // network.
    EXPECT_EQ(format_sdk_message("token timeout", ctx).message,
        "AWS credentials were not found or are invalid.");
    // An unknown code with no further text still gives a readable general message.
    EXPECT_EQ(format_failure({ ServiceFailure::Kind::Service, "Foo", std::nullopt }, ctx).message,
        "DynamoDB service error");

    // One failure is classified twice, once as if met while connecting and once while running a
    // query. Codes with a meaning of their own keep it in both; the others become Connection or
    // Query according to where they occurred.
    struct Case {
        const char* code;
        DbErrorKind connection;
        DbErrorKind query;
        bool retryable;
    };
    // Codes are matched with their letter case: "ThrottlingException" may be retried, but
    // "throttlingexception" is an unknown code and may not. A failed condition is not retryable
    // either, as repeating the same request does not change the condition.
    const Case cases[] = {
        { "UnrecognizedClientException", DbErrorKind::Authentication, DbErrorKind::Authentication,
            false },
        { "AccessDeniedException", DbErrorKind::PermissionDenied, DbErrorKind::PermissionDenied,
            false },
        { "ResourceNotFoundException", DbErrorKind::ObjectNotFound, DbErrorKind::ObjectNotFound,
            false },
        { "ThrottlingException", DbErrorKind::Connection, DbErrorKind::Query, true },
        { "ConditionalCheckFailedException", DbErrorKind::Connection, DbErrorKind::Query, false },
        { "throttlingexception", DbErrorKind::Connection, DbErrorKind::Query, false },
    };
    for (const auto& c : cases) {
        auto f = format_from_code(std::string(c.code), "m", ctx);
        EXPECT_EQ(classify_connection_error(f).kind(), c.connection) << c.code;
        auto q = classify_query_error(f);
        EXPECT_EQ(q.kind(), c.query) << c.code;
        // The transient flag has to survive classification, because callers see the classified
        // error and not the failure it was made from.
        EXPECT_EQ(q.formatted()->transient, c.retryable) << c.code;
    }
    EXPECT_EQ(*format_from_code(std::string("ResourceNotFoundException"), "m", ctx).hint,
        "Check resource names and ensure you are using the intended AWS region/account.");
    // The service sends its error type with a namespace in front; the part after '#' is what the
    // code table above is matched against.
    EXPECT_EQ(error_code_of("com.amazonaws.dynamodb.v20120810#ResourceNotFoundException"),
        "ResourceNotFoundException");
}

TEST(DynamoValues, AttributeValues)
{
    EXPECT_EQ(attribute_value_to_value(json { { "S", "x" } }), Value::text("x"));
    // Whole numbers are normalised to integers, so "007" becomes 7 and "-0" becomes 0.
    EXPECT_EQ(attribute_value_to_value(json { { "N", "007" } }), Value::integer(7));
    EXPECT_EQ(attribute_value_to_value(json { { "N", "-0" } }), Value::integer(0));
    // A fraction keeps its text, trailing zero included: going through a double would turn "1.50"
    // into 1.5 and could lose digits of longer numbers.
    EXPECT_EQ(attribute_value_to_value(json { { "N", "1.50" } }), Value::decimal("1.50"));
    // This is one more than the largest signed 64-bit integer, so it has to stay a decimal with
    // its digits and must not wrap or be rounded.
    EXPECT_EQ(attribute_value_to_value(json { { "N", "9223372036854775808" } }),
        Value::decimal("9223372036854775808"));
    EXPECT_EQ(attribute_value_to_value(json { { "B", "AP8=" } }), Value::bytes({ 0x00, 0xff }));
    EXPECT_EQ(attribute_value_to_value(json { { "NULL", true } }), Value::null());
    // A NULL attribute means null only when its value is true; false gives a visible unsupported
    // cell, so that the odd data is not shown as an ordinary null.
    EXPECT_EQ(
        attribute_value_to_value(json { { "NULL", false } }), Value::unsupported("Null(false)"));
    EXPECT_EQ(attribute_value_to_value(json { { "XX", 1 } }), Value::unsupported("Unknown"));
    // Members of a number set are typed one by one, so one array can hold an integer next to a
    // decimal.
    EXPECT_EQ(attribute_value_to_value(json { { "NS", { "1", "2.5" } } }),
        Value::array({ Value::integer(1), Value::decimal("2.5") }));
    EXPECT_EQ(attribute_value_to_value(json { { "M", { { "b", { { "BOOL", true } } } } } }),
        Value::document({ { "b", Value::boolean(true) } }));
    // The opposite direction: an object becomes M, an array L, and a null the NULL attribute with
    // true. Numbers are carried as text, so 1 becomes "1".
    EXPECT_EQ(json_value_to_attribute_value(json::parse(R"({"a":[1,null,"x"]})")),
        json::parse(R"({"M":{"a":{"L":[{"N":"1"},{"NULL":true},{"S":"x"}]}}})"));
}

// An N text is an integer with one sign at most, and the cell, its JSON form and its column's
// kind agree on which texts are integers.
TEST(DynamoValues, IntegerTextsTakeOneSign)
{
    using CK = tarvo_db_core::query::ColumnKind;
    struct Case {
        const char* n;
        std::optional<std::int64_t> integer;
    };
    // Code that drops a leading '+' and hands the rest to a signed parser would read "+-5" as -5;
    // these rows rule that out. A sign without digits is no integer, nor is a value past the
    // signed 64-bit range.
    const Case cases[] = { { "+5", 5 }, { "-5", -5 }, { "007", 7 }, { "-0", 0 },
        { "+-5", std::nullopt }, { "++5", std::nullopt }, { "-+5", std::nullopt },
        { "--5", std::nullopt }, { "+", std::nullopt }, { "-", std::nullopt },
        { "9223372036854775808", std::nullopt } };
    for (const auto& c : cases) {
        const json attribute { { "N", c.n } };
        const auto value = attribute_value_to_value(attribute);
        const auto as_json = attribute_value_to_json(attribute);
        // The kind is inferred from items and not from a bare attribute, so the attribute is
        // wrapped in an item of one field.
        const auto kind = infer_field_kind({ json { { "x", attribute } } }, "x");
        if (c.integer) {
            EXPECT_EQ(value, Value::integer(*c.integer)) << c.n;
            ASSERT_TRUE(as_json && as_json->is_number_integer()) << c.n;
            EXPECT_EQ(as_json->get<std::int64_t>(), *c.integer) << c.n;
            EXPECT_EQ(kind, CK::Integer) << c.n;
        } else {
            // The text is kept as it stands, even when it is no number at all, so the user sees
            // what is stored.
            EXPECT_EQ(value, Value::decimal(c.n)) << c.n;
            // The JSON form may be an error, as for "+-5", or a double, as for the value past the
            // 64-bit range; both satisfy this check.
            EXPECT_FALSE(as_json && as_json->is_number_integer()) << c.n;
            EXPECT_EQ(kind, CK::Float) << c.n;
        }
    }
}

TEST(DynamoValues, ResultColumnsKeysFirst)
{
    // The second item has z with another type and an attribute the first one lacks. The attributes
    // are written out of order on purpose, since the JSON library keeps object members sorted by
    // name.
    std::vector<json> items { json::parse(R"({"z":{"L":[]},"pk":{"S":"a"},"n":{"N":"1"}})"),
        json::parse(R"({"z":{"S":"t"},"pk":{"S":"b"},"extra":{"N":"1.5"}})") };
    auto r = items_to_query_result(items, { "pk" });
    ASSERT_EQ(r.columns.size(), 4u);
    EXPECT_EQ(r.columns[0].name, "pk");
    EXPECT_TRUE(r.columns[0].primary_key);
    // After the key come the first item's other attributes in name order, n then z, and then those
    // that later items add, here extra.
    EXPECT_EQ(r.columns[1].name, "n");
    EXPECT_EQ(r.columns[2].name, "z");
    // z is a list in the first item and a string in the second; the first one decides the column's
    // type.
    EXPECT_EQ(r.columns[2].type_name, "List");
    EXPECT_EQ(r.columns[2].kind, tarvo_db_core::query::ColumnKind::Text);
    EXPECT_EQ(r.columns[3].name, "extra");
    EXPECT_EQ(r.columns[3].kind, tarvo_db_core::query::ColumnKind::Float);
    // The first item has no extra, and its cell is filled with null so that each row has a cell
    // for each column.
    EXPECT_EQ(r.rows[0][3], Value::null());
    EXPECT_TRUE(items_to_query_result({}, {}).columns.empty());
}

TEST(DynamoValues, ColumnTypeLabels)
{
    struct Case {
        const char* items; // JSON array of items
        const char* label;
    };
    // A NULL attribute is not passed over in favour of a later number: the label is "Null" even
    // though the second item has 2.5. An attribute that no item carries gives an empty label.
    const Case cases[] = {
        { R"([{"x":{"SS":["a"]}}])", "String Set" },
        { R"([{"x":{"NS":["1"]}}])", "Number Set" },
        { R"([{"x":{"BS":["AA=="]}}])", "Binary Set" },
        { R"([{"x":{"S":"a"}}])", "String" },
        { R"([{"x":{"N":"1"}}])", "Number" },
        { R"([{"x":{"B":"AA=="}}])", "Binary" },
        { R"([{"x":{"BOOL":true}}])", "Boolean" },
        { R"([{"x":{"NULL":true}},{"x":{"N":"2.5"}}])", "Null" },
        { R"([{"x":{"M":{}}}])", "Map" },
        { R"([{"x":{"L":[]}}])", "List" },
        // The first item carrying the attribute with a type the service has decides.
        { R"([{"y":{"S":"a"}},{"x":{"XX":1}},{"x":{"SS":["a"]}}])", "String Set" },
        { R"([{"y":{"S":"a"}}])", "" },
    };
    for (const auto& c : cases) {
        std::vector<json> items;
        // Copies the parsed array into a vector, the form in which the function takes its items.
        for (auto& item : json::parse(c.items))
            items.push_back(item);
        EXPECT_EQ(infer_field_type_label(items, "x"), c.label) << c.items;
    }
    // The label is the column's type in the grid.
    auto r = items_to_query_result(
        { json::parse(R"({"pk":{"S":"a"},"tags":{"SS":["x","y"]},"sizes":{"NS":["1"]}})") },
        { "pk" });
    ASSERT_EQ(r.columns.size(), 3u);
    // Columns are looked up by name, so this check does not depend on the order of sizes and tags.
    for (const auto& col : r.columns) {
        if (col.name != "pk") {
            EXPECT_EQ(col.type_name, col.name == "tags" ? "String Set" : "Number Set");
        }
    }
}

} // namespace

namespace {

TEST(DynamoValues, DeepMapsAreCutNotRecursed)
{
    // Each level opens with a map holding the one field "a" and is closed by two braces, so 20000
    // levels need as many pairs of braces after the innermost string. Converting them with one
    // nested call per level could exhaust the stack, which would end the whole test program and
    // not just fail this test.
    std::string text;
    constexpr int depth = 20000;
    for (int i = 0; i < depth; ++i)
        text += R"({"M":{"a":)";
    text += R"({"S":"x"})";
    for (int i = 0; i < depth; ++i)
        text += "}}";
    // The false turns exceptions off: a text that does not parse gives a discarded value, which
    // the next line checks, so a mistake in building the text is not blamed on the conversion.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    auto v = tarvo_db_dynamodb::driver::attribute_value_to_value(doc);
    // Cutting applies to the depth alone, so the outermost value must still be a document.
    EXPECT_EQ(v.kind(), tarvo_db_core::core::ValueKind::Document);
}

} // namespace

namespace {

// What the service may leave out of a description: a key attribute without a definition, an
// index without a name or without keys, the whole table.
TEST(DynamoTableDetails, DescriptionsWithPartsMissing)
{
    // The description carries no TableName, so the "T" expected for the index below can come from
    // the second argument alone. pk is defined twice, at has no definition, and odd has a key type
    // that is neither HASH nor RANGE.
    const auto details = table_details_of(json::parse(R"({"Table":{
        "AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"},
            {"AttributeName":"pk","AttributeType":"B"},{"AttributeName":"g","AttributeType":"N"}],
        "KeySchema":[{"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"at","KeyType":"RANGE"},
            {"AttributeName":"odd","KeyType":"OTHER"}],
        "GlobalSecondaryIndexes":[{"KeySchema":[{"AttributeName":"g","KeyType":"HASH"}]},
            {"IndexName":"keyless"},{"IndexName":"byG","KeySchema":[{"AttributeName":"g","KeyType":"HASH"}]}]}})"),
        "T");
    ASSERT_TRUE(details) << details.error().text();
    // Three key entries give two columns: the one of unknown key type is left out, while at stays
    // with the type "unknown" because its role is known.
    ASSERT_EQ(details->columns.size(), 2u);
    EXPECT_EQ(details->columns[0].data_type, "B (partition_key)"); // the later definition
    EXPECT_EQ(details->columns[1].data_type, "unknown (sort_key)");
    // One of the three index entries is left out, and byG still comes last.
    ASSERT_EQ(details->indexes.size(), 2u);
    EXPECT_EQ(details->indexes[0].table, "T");
    EXPECT_EQ(details->indexes[1].name, "byG");
    EXPECT_EQ(details->indexes[1].columns, std::vector<std::string> { "g" });

    // A table without a key schema is a success with empty lists, not an error; only an absent
    // Table object makes the call fail, as the last case shows.
    const auto keyless = table_details_of(json::parse(R"({"Table":{"TableName":"T"}})"), "T");
    ASSERT_TRUE(keyless);
    EXPECT_TRUE(keyless->columns.empty());
    EXPECT_TRUE(keyless->indexes.empty());

    // A description with a sort key and no partition key gives no keys to address items by:
    // the sort key is never taken for the partition key.
    const auto sorted_only = key_schema_of(json::parse(R"({"Table":{"TableName":"T",
        "KeySchema":[{"AttributeName":"at","KeyType":"RANGE"}]}})"),
        "T");
    ASSERT_TRUE(sorted_only) << sorted_only.error().text();
    EXPECT_FALSE(sorted_only->partition_key);
    EXPECT_EQ(sorted_only->sort_key, "at");
    // keys() is empty although sort_key is set, so code that addresses items has to check for an
    // empty list before using it.
    EXPECT_TRUE(sorted_only->keys().empty());

    const auto missing = table_details_of(json::parse(R"({"TableNames":[]})"), "T");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbErrorKind::ObjectNotFound);
    // The reply has no table to take a name from, so the message uses the name the caller asked
    // for.
    EXPECT_EQ(missing.error().formatted()->message, "Table 'T' was not found");
}

} // namespace
