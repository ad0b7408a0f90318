/*
 * Checks the parts of the driver that work without a server. Form values become a config and are
 * read back from it, credentials become a header, statements become addresses and request bodies,
 * and a failed answer becomes a message with an optional detail. The expected texts are compared
 * whole, so a change in escaping, key order or spacing fails here. The tests share no state and
 * can run in any order.
 */
#include "db/influxdb/driver/connection.hpp"
#include "db/influxdb/driver/http.hpp"
#include "db/influxdb/driver/influxdb_driver.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_influxdb::driver;
using tarvo_db_core::core::FormValues;

TEST(InfluxAddresses, AreBuiltAndEncoded)
{
    // The slashes at the end of the base are cut before "/query" is added, so three of them don't
    // end up in the path. With epoch=ms the server sends times as millisecond numbers, the form
    // the JSON reader turns into timestamps.
    EXPECT_EQ(build_v1_influxql_url("http://h:8086///", "_internal", "SHOW DATABASES"),
        "http://h:8086/query?db=_internal&q=SHOW%20DATABASES&epoch=ms");
    // Letters, digits and "-" stay as they are, while brackets, comparison signs and spaces are
    // percent-encoded.
    EXPECT_EQ(encode("time >= now() - 1h"), "time%20%3E%3D%20now%28%29%20-%201h");
    EXPECT_EQ(trimmed_base("http://h///"), "http://h");
    // The quotes inside the Flux text must come out escaped, or the JSON string would end at the
    // bucket name. The keys are expected in alphabetical order.
    EXPECT_EQ(flux_request_body("from(bucket: \"b\")"),
        R"j({"dialect":{"annotations":["datatype","group","default"],"dateTimeFormat":"RFC3339","delimiter":",","header":true},"query":"from(bucket: \"b\")","type":"flux"})j");
}

TEST(InfluxAuthHeader, TokenBasicAndNone)
{
    AuthCreds token { AuthCreds::Kind::Token, "", tarvo_base::SecretString("t0k") };
    EXPECT_EQ(auth_header(token)->second, "Token t0k");
    AuthCreds basic { AuthCreds::Kind::Basic, "", tarvo_base::SecretString("p") };
    // An empty user name still leaves the colon in front of the password, as Basic authentication
    // needs it to separate the two.
    EXPECT_EQ(auth_header(basic)->second, "Basic OnA="); // ":p"
    AuthCreds user { AuthCreds::Kind::Basic, "admin", tarvo_base::SecretString("pw") };
    EXPECT_EQ(auth_header(user)->second, "Basic YWRtaW46cHc=");
    // Default credentials give no header at all, not one with an empty value.
    EXPECT_FALSE(auth_header(AuthCreds {}));
}

TEST(InfluxErrorText, FollowsTheStatusAndTheServersMessage)
{
    // The status picks the phrase and the body may add to it. An empty "error" text still wins
    // over "message", which leaves the bare phrase. For the 5xx cases the body goes into the
    // detail instead, so an empty body gives an empty detail, not a missing one.
    struct Case {
        std::uint16_t status;
        std::string body;
        const char* message;
        std::optional<std::string> detail;
    } cases[] = {
        { 401, R"({"code":"unauthorized","message":"unauthorized access"})",
            "authentication failed: unauthorized access", std::nullopt },
        { 400, R"({"error":"","message":"other"})", "bad request", std::nullopt },
        { 400, R"({"error":"error parsing query"})", "bad request: error parsing query",
            std::nullopt },
        { 404, "not json", "not found", std::nullopt },
        { 422, R"({"message":"bad flux"})", "unprocessable query: bad flux", std::nullopt },
        { 503, "", "server error 503", std::string() },
        { 302, "", "HTTP 302", std::nullopt },
        { 502, std::string(10000, 'x'), "server error 502", std::string(4096, 'x') + "\u2026" },
    };
    for (const auto& c : cases) {
        auto e = format_http_error(c.status, c.body);
        EXPECT_EQ(e.message, c.message) << c.status;
        EXPECT_EQ(e.detail, c.detail) << c.status;
    }
    // A cut never splits a character.
    auto e = format_http_error(500, std::string(4095, 'x') + "\u00e9" + std::string(10, 'y'));
    // The two bytes of the accented letter are bytes 4096 and 4097, so a limit of 4096 would fall
    // between them. The cut moves back to 4095 before the ellipsis is added.
    EXPECT_EQ(e.detail, std::string(4095, 'x') + "\u2026");
}

TEST(InfluxDriverConfig, BuildsEachVersionFromItsOwnFields)
{
    InfluxDriver d;
    // Without "use_v2" the form means version 2. The URL is trimmed, and the fields of version 1
    // (database, user, retention policy) don't reach the config.
    auto v2 = d.build_config({ { "url", " http://h:8086 " }, { "org", "o" }, { "bucket", "b" },
        { "database", "ignored" }, { "user", "ignored" }, { "retention_policy", "rp" } });
    ASSERT_TRUE(v2);
    EXPECT_EQ(d.extract_values(*v2),
        (FormValues {
            { "url", "http://h:8086" }, { "use_v2", "true" }, { "bucket", "b" }, { "org", "o" } }));
    // "yes" doesn't count as true, so this is a version 1 config and the bucket and org are
    // dropped.
    auto v1 = d.build_config(
        { { "url", "http://h" }, { "use_v2", "yes" }, { "bucket", "b" }, { "org", "o" } });
    ASSERT_TRUE(v1);
    EXPECT_EQ(d.extract_values(*v1), (FormValues { { "url", "http://h" }, { "use_v2", "false" } }));
    // The flag is trimmed before it is compared, and a bucket of spaces is left out like a missing
    // one.
    auto spaced = d.build_config({ { "url", "u" }, { "use_v2", " true " }, { "bucket", "   " } });
    ASSERT_TRUE(spaced);
    EXPECT_EQ(d.extract_values(*spaced), (FormValues { { "url", "u" }, { "use_v2", "true" } }));
    // Reading the values out and building again must give the same options, or opening and saving
    // a profile would change it.
    auto round = d.build_config(d.extract_values(*v2));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->config.options, v2->config.options);
    auto missing = d.build_config({ { "url", "  " } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Invalid profile: URL is required");
}

TEST(InfluxDriverConfig, SecretLabelDoesNotTrim)
{
    InfluxDriver d;
    EXPECT_EQ(d.secret_field_label({}), "API Token");
    EXPECT_EQ(d.secret_field_label({ { "use_v2", "1" } }), "API Token");
    // Here the spaces around "true" are kept, so the text isn't recognised, although build_config
    // accepts it.
    EXPECT_EQ(d.secret_field_label({ { "use_v2", " true " } }), "Password");
    EXPECT_EQ(d.secret_field_label({ { "use_v2", "false" } }), "Password");
}

TEST(InfluxDriverMetadata, IdentityAndForm)
{
    InfluxDriver d;
    EXPECT_EQ(d.picker_hint(), ":8086");
    EXPECT_TRUE(d.requires_password());
    // Pins the whole set of capability bits, so adding or removing one means changing this number
    // too.
    EXPECT_EQ(d.metadata().capabilities, 0x80E0000006400011ull);
    const auto& form = d.form_definition();
    ASSERT_EQ(form.tabs.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& s : form.tabs[0].sections)
        for (const auto& f : s.fields)
            keys.push_back(f.key);
    // The order counts as well, since the keys are collected section by section as the form lists
    // them.
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "use_v2", "url", "org", "bucket", "database", "retention_policy", "user" }));
}

TEST(InfluxRowBudget, CutsAndMarks)
{
    struct Case {
        std::size_t rows;
        std::optional<std::uint32_t> limit;
        std::size_t kept;
        bool truncated;
    } cases[] = { { 1000, 1000, 1000, false }, { 1000, 999, 999, true }, { 3, 0, 0, true },
        { 3, std::nullopt, 3, false } };
    // A result of exactly the limit isn't truncated: 1000 rows with limit 1000 stay unmarked, with
    // limit 999 they are marked. A limit of 0 keeps nothing, while a missing limit keeps
    // everything.
    for (const auto& c : cases) {
        tarvo_db_core::query::QueryResult r;
        r.rows.resize(c.rows);
        apply_row_budget(r, c.limit);
        EXPECT_EQ(r.rows.size(), c.kept);
        EXPECT_EQ(r.rows_truncated(), c.truncated);
    }
}

TEST(InfluxStatements, BrowseAndNameEscaping)
{
    EXPECT_EQ(browse_measurement_influxql("cpu", 50, 100),
        "SELECT * FROM \"cpu\" ORDER BY time DESC LIMIT 50 OFFSET 100");
    // The backslash is escaped as well as the quote, or a name ending in a backslash would escape
    // the quote that closes it.
    EXPECT_EQ(escape_name("c\"x\\"), "c\\\"x\\\\");
}

} // namespace
