// The driver's record and form, form values to settings and back, errors and the dialect.

#include "db/core/query/select_builder.hpp"
#include "db/mssql/driver/dialect.hpp"
#include "db/mssql/driver/errors.hpp"
#include "db/mssql/driver/mssql_driver.hpp"
#include "db/mssql/engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

using namespace tarvo_db_mssql::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
namespace core = tarvo_db_core::core;

TEST(MssqlDriver, RecordAndFormDescribeTheEngine)
{
    const MssqlDriver d;
    EXPECT_EQ(static_cast<int>(d.kind()), 9);
    EXPECT_EQ(d.picker_rank(), 3);
    EXPECT_EQ(d.driver_key(), "builtin:mssql");
    EXPECT_EQ(d.picker_hint(), ":1433");
    EXPECT_TRUE(d.requires_password());
    EXPECT_EQ(&d.metadata(), &mssql_metadata());
    EXPECT_EQ(d.metadata().capabilities, 0xC3E1C00007DC3FBFull);
    ASSERT_EQ(d.metadata().ssl_modes.size(), 3u);
    EXPECT_EQ(d.metadata().ssl_modes[2].second, "required (validate cert)");
    const auto& form = d.form_definition();
    ASSERT_EQ(form.tabs.size(), 2u);
    EXPECT_EQ(form.tabs[1].id, "ssh");
    ASSERT_NE(form.find_field("uri"), nullptr);
    EXPECT_EQ(form.find_field("uri")->shown_when_on, "use_uri");
    EXPECT_EQ(form.find_field("host")->hidden_when_on, "use_uri");
    EXPECT_FALSE(form.find_field("password")->hidden_when_on.has_value());
    EXPECT_EQ(tarvo_db_mssql::mssql_server_label("16.0.4135.4"), "SQL Server 16.0.4135.4");
    EXPECT_EQ(tarvo_db_mssql::mssql_server_label(" "), "");
}

TEST(MssqlDriver, BuildConfigChecksInOrder)
{
    struct Case {
        tarvo_db_core::core::FormValues values;
        const char* error;
    };
    const Case cases[] = {
        { { { "use_uri", "true" }, { "host", "h" }, { "port", "1" }, { "user", "u" } },
            "Connection URI is required when using URI mode" },
        { { { "use_uri", "True" } }, "Host is required" },
        { { { "use_uri", "1" }, { "host", "h" } }, "Port is required" },
        { {}, "Host is required" },
        { { { "host", "h" }, { "port", "abc" } }, "Invalid port number" },
        { { { "host", "h" }, { "port", "65536" } }, "Invalid port number" },
        { { { "host", "h" }, { "port", "-1" } }, "Invalid port number" },
        { { { "host", "h" }, { "port", "+" } }, "Invalid port number" },
        { { { "host", "h" }, { "port", "1433" } }, "User is required" },
    };
    const MssqlDriver d;
    for (const auto& c : cases) {
        auto r = d.build_config(c.values);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().kind(), DbErrorKind::InvalidProfile);
        EXPECT_EQ(r.error().text(), std::string("Invalid profile: ") + c.error);
    }
}

TEST(MssqlDriver, TlsModeSetsTheTrustFlag)
{
    const MssqlDriver d;
    const std::pair<const char*, const char*> cases[] = { { "required", "false" },
        { "Required", "true" }, { "off", "true" }, { "on", "true" }, { "", "true" } };
    for (auto [mode, trust] : cases) {
        auto p = d.build_config(
            { { "host", "h" }, { "port", "+1433" }, { "user", "sa" }, { "ssl_mode", mode } });
        ASSERT_TRUE(p) << mode;
        EXPECT_EQ(p->config.port, 1433);
        EXPECT_EQ(p->config.ssl_mode, *mode ? mode : "on");
        EXPECT_EQ(p->config.options.at("trust_server_certificate"), trust) << mode;
    }
}

TEST(MssqlDriver, ValuesComeBackAndDatabaseIsReplaced)
{
    const MssqlDriver d;
    auto p = d.build_config({ { "host", "db.local" }, { "port", "01433" }, { "user", "sa" },
        { "database", "sales" }, { "instance", "SQLEXPRESS" }, { "password", "pw" } });
    ASSERT_TRUE(p);
    auto v = d.extract_values(*p);
    EXPECT_EQ(v.size(), 7u);
    EXPECT_EQ(v["use_uri"], "");
    EXPECT_EQ(v["port"], "1433");
    EXPECT_EQ(v["instance"], "SQLEXPRESS");
    EXPECT_EQ(v.count("password"), 0u);
    auto uri = d.build_config({ { "use_uri", "true" }, { "uri", "sqlserver://h" } });
    ASSERT_TRUE(uri);
    auto moved = d.with_database(*uri, "");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->config.options.at("use_uri"), "true");
    EXPECT_EQ(moved->config.options.at("uri"), "sqlserver://h");
    tarvo_db_core::core::ConnectionProfile other;
    EXPECT_FALSE(d.with_database(other, "x"));
    EXPECT_TRUE(d.extract_values(other).empty());
}

TEST(MssqlDriver, TunnelProfilesFailWithoutNetwork)
{
    const MssqlDriver d;
    auto p = d.build_config({ { "host", "h" }, { "port", "1" }, { "user", "u" } });
    ASSERT_TRUE(p);
    p->ssh_tunnel.emplace();
    p->ssh_tunnel->host = "jump";
    auto c = d.connect_with_secrets(*p, nullptr, nullptr);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().text().find("SSH tunnel through jump was not opened by Torvane"),
        std::string::npos);
}

TEST(MssqlDriver, FingerprintIsStableAndShort)
{
    EXPECT_EQ(password_fingerprint("pw").size(), 16u);
    EXPECT_EQ(password_fingerprint("pw"), password_fingerprint("pw"));
    EXPECT_NE(password_fingerprint("pw"), password_fingerprint("pW"));
}

// A fingerprint in a log must not let anyone test guessed passwords against it: it is keyed per
// process, so the plain digest of the prefixed password is not what it shows.
TEST(MssqlDriver, FingerprintIsNotThePlainDigestOfThePassword)
{
    const std::string input = "torvane-mssql-password-fingerprint-v1:abcpw";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    std::string plain;
    for (int i = 0; i < 8; ++i)
        plain += fmt::format("{:02x}", digest[i]);
    EXPECT_NE(password_fingerprint("pw"), plain);
}

TEST(MssqlErrors, FindQuotedAfter)
{
    struct Case {
        const char* message;
        const char* keyword;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        { "Invalid object name 'dbo.t'.", "object", "dbo.t" },
        { "The OBJECTS named 'x' clash", "object", "x" },
        { "object without quotes, then table 'y'", "object", "y" }, // need not follow directly
        { "constraint \"PK\" then 'z'", "constraint", "z" },
        { "column '' empty", "column", "" },
        { "no keyword 'a'", "column", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_quoted_after(c.message, c.keyword), c.found) << c.message;
}

TEST(MssqlErrors, ServerNumbersChooseTheKind)
{
    auto server = [](int number, const char* text, int state = 1) {
        return TdsError { TdsError::Kind::Server, text,
            ServerMessage { number, state, 16, text, "", 7 } };
    };
    const std::pair<int, DbErrorKind> cases[] = { { 2627, DbErrorKind::ConstraintViolation },
        { 102, DbErrorKind::Syntax }, { 229, DbErrorKind::PermissionDenied },
        { 208, DbErrorKind::ObjectNotFound }, { 18456, DbErrorKind::Authentication },
        // A failed conversion to a data type is no constraint violation, and an error number
        // has no SQLSTATE class (2801: an object changed since it was compiled).
        { 245, DbErrorKind::Query }, { 2801, DbErrorKind::Query } };
    for (auto [n, kind] : cases)
        EXPECT_EQ(format_mssql_query_error(server(n, "x")).kind(), kind) << n;

    auto f = classify_tds_error(server(547,
        "The INSERT statement conflicted with the FOREIGN KEY constraint 'FK_a'. The conflict "
        "occurred in database 'd', table '[sales].[orders]', column 'cust'."));
    EXPECT_EQ(f.code, "547");
    EXPECT_EQ(f.detail, "State 1, line 7");
    ASSERT_TRUE(f.location);
    EXPECT_EQ(f.location->constraint, "FK_a");
    EXPECT_EQ(f.location->schema, "sales");
    EXPECT_EQ(f.location->table, "orders");
    EXPECT_EQ(f.location->column, "cust");
    EXPECT_FALSE(classify_tds_error(server(50000, "plain", 0)).detail);

    // Logins: a refused login is the server's words, network failures a fixed text.
    auto login = format_mssql_connect_error(server(18456, "Login failed for user 'sa'."), "h", 1);
    EXPECT_EQ(login.kind(), DbErrorKind::Authentication);
    auto refused = format_mssql_connect_error(
        TdsError { TdsError::Kind::Io, "Unable to connect: Connection refused", {} }, "h", 1444);
    EXPECT_EQ(refused.kind(), DbErrorKind::Connection);
    EXPECT_NE(refused.text().find("Could not connect to h:1444."), std::string::npos);
}

TEST(MssqlDialect, QuotesNamesAndLiterals)
{
    const auto& d = MssqlDialect::instance();
    EXPECT_EQ(d.quote_identifier("a]b"), "[a]]b]");
    // No default schema: a bare name resolves in the login's default schema.
    EXPECT_EQ(d.qualified_table(std::nullopt, "t"), "[t]");
    EXPECT_EQ(d.qualified_table(std::string(), "t"), "[].[t]");
    EXPECT_EQ(d.qualified_table("sales", "t"), "[sales].[t]");
    EXPECT_EQ(d.qualified_table_in(std::string("Sa]es"), std::nullopt, "t"), "[Sa]]es]..[t]");
    EXPECT_EQ(d.qualified_table_in(std::string("Sales"), std::string("x"), "t"), "[Sales].[x].[t]");
    EXPECT_EQ(d.qualified_table_in(std::nullopt, std::nullopt, "t"), "[t]");
    EXPECT_EQ(d.value_to_literal(Value::text("it's \\")), "N'it''s \\'");
    EXPECT_EQ(d.value_to_literal(Value::text("caf\u00e9 \U0001F600")), "N'caf\u00e9 \U0001F600'");
    EXPECT_EQ(d.value_to_literal(Value::boolean(true)), "1");
    EXPECT_EQ(d.value_to_literal(Value::bytes({ 0x00, 0xAB })), "0x00AB");
    EXPECT_EQ(d.value_to_literal(Value::null()), "NULL");
    // A decimal goes bare only as a number; any other text of one is NULL, never SQL.
    for (const char* number : { "12.50", "-1.5E+3", "12.", ".5", "+7", "1e9" })
        EXPECT_EQ(d.value_to_literal(Value::decimal(number)), number);
    for (const char* other : { " 1", "1.2.3", "abc", ".", "", "-", "1e", "1e+", "Infinity",
             "1; DROP TABLE t", "\u0661" })
        EXPECT_EQ(d.value_to_literal(Value::decimal(other)), "NULL") << other;
    // Arrays, documents and object identifiers as the text of their tagged JSON.
    EXPECT_EQ(d.value_to_literal(Value::array({ Value::integer(1), Value::integer(2) })),
        "N'{\"Array\":[{\"Int\":1},{\"Int\":2}]}'");
    EXPECT_EQ(d.value_to_literal(Value::document({ { "k", Value::text("it's") } })),
        "N'{\"Document\":{\"k\":{\"Text\":\"it''s\"}}}'");
    EXPECT_EQ(d.value_to_literal(Value::object_id("65f1a2b3c4d5e6f708192a3b")),
        "N'{\"ObjectId\":\"65f1a2b3c4d5e6f708192a3b\"}'");
    // Date-times in the form every DATEFORMAT reads, with no more fraction digits than they
    // have: datetime takes three at most, datetime2 and time seven.
    const core::Date day { 2024, 2, 3 };
    EXPECT_EQ(d.value_to_literal(Value::date_time({ day, { 45296, 250'000'000 } })),
        "'2024-02-03T12:34:56.25'");
    EXPECT_EQ(d.value_to_literal(Value::date_time({ day, { 45296, 123'456'700 } })),
        "'2024-02-03T12:34:56.1234567'");
    EXPECT_EQ(d.value_to_literal(Value::date_time({ day, { 0, 0 } })), "'2024-02-03T00:00:00'");
    EXPECT_EQ(d.value_to_literal(Value::time({ 45296, 100 })), "'12:34:56.0000001'");
    EXPECT_EQ(d.select_limit_offset_clause(10, 20, false),
        "ORDER BY (SELECT NULL)\nOFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY");
    EXPECT_EQ(d.select_limit_offset_clause(std::nullopt, 0, false), std::nullopt);
    EXPECT_EQ(d.select_limit_offset_clause(std::nullopt, 5, true), "OFFSET 5 ROWS");
}

// A grouped visual query for SQL Server writes the aggregate again in HAVING (T-SQL cannot name
// a select-list alias there) and pages with OFFSET after a constant ORDER BY; no upsert
// statement is offered.
TEST(MssqlDialect, GroupedSelectsRepeatTheAggregateInHavingAndOfferNoUpsert)
{
    using namespace tarvo_db_core::query;
    const auto& d = MssqlDialect::instance();
    VisualQuery q;
    q.from = { "t", "t", {} };
    q.group_by = { { "t", "status" } };
    q.aggregates = { { "n", {}, {}, AggFn::CountStar } };
    LiteralValue two { LiteralValue::Kind::Integer, {}, 2, 0, false };
    q.having = FilterNode { Predicate {
        "", "n", PredicateValue { PredicateValue::Kind::Single, { two } }, Comparator::Gt } };
    q.limit = 10;
    auto built = SqlSelectBuilder(d).build(q);
    ASSERT_TRUE(built.has_value());
    EXPECT_NE(built->sql.find("\nHAVING COUNT(*) > "), std::string::npos) << built->sql;
    EXPECT_EQ(built->sql.find("HAVING [n]"), std::string::npos) << built->sql;
    EXPECT_NE(built->sql.find("\nORDER BY (SELECT NULL)\nOFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY"),
        std::string::npos)
        << built->sql;
    EXPECT_EQ(d.build_upsert_statement(
                  std::nullopt, "t", { { "a", std::nullopt, Value::integer(1) } }, { "a" }, {}),
        std::nullopt);
}
