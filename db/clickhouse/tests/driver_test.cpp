// The ClickHouse driver's settings, the plain-HTTP password guard, error formatting, the
// dialect and the read-only generator.

#include "db/clickhouse/driver/clickhouse_driver.hpp"
#include "db/clickhouse/driver/code_generation.hpp"
#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/errors.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/query_builder.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_db_clickhouse::driver::ClickHouseDriver;
using tarvo_db_clickhouse::driver::is_loopback_host;
using tarvo_db_clickhouse::driver::error_formatter::ClickHouseErrorFormatter;
using tarvo_db_clickhouse::driver::http::ClickHouseHttpError;
namespace core = tarvo_db_core::core;

// Runs without a server: form fields become a profile through build_config, extract_values turns
// the profile back into form fields, and bad input has to come back with its exact message.
TEST(ClickHouseBuildConfig, FieldsAndTimeouts)
{
    // The URL is padded with spaces on purpose, and only the timeout varies, so a failure in the
    // table below can only come from the timeout text.
    ClickHouseDriver d;
    auto form = [](std::string timeout) {
        return core::FormValues { { "url", "  http://localhost:8123 " }, { "user", "default" },
            { "database", "default" }, { "request_timeout_seconds", std::move(timeout) } };
    };
    // A blank timeout is accepted, and reading the profile back shows 30, so an empty field means
    // the default and not an error.
    auto ok = d.build_config(form(""));
    ASSERT_TRUE(ok);
    // The spaces around the URL are gone in the stored option; later code can use it as it stands.
    EXPECT_EQ(ok->config.options.at("url"), "http://localhost:8123");
    EXPECT_EQ(d.extract_values(*ok).at("request_timeout_seconds"), "30");
    // A null error marks a value that must be accepted. The signs are not symmetrical: "-5" fails
    // as not a whole number, before any range check, while "+30" passes. The upper bound is the
    // largest signed 32-bit value, so 2147483647 passes and 2147483648 is the first one refused.
    struct Case {
        const char* timeout;
        const char* error;
    } cases[] = {
        { "abc", "Request timeout must be a whole number" },
        { "-5", "Request timeout must be a whole number" },
        { "1.5", "Request timeout must be a whole number" },
        { "0", "Request timeout must be greater than zero" },
        { "2147483648", "Request timeout must not exceed 2147483647 seconds" },
        { "2147483647", nullptr },
        { "+30", nullptr },
    };
    for (const auto& c : cases) {
        auto r = d.build_config(form(c.timeout));
        // An unexpected success is turned into the word "accepted", so the test reports a mismatch
        // instead of asking a successful result for its error.
        if (c.error)
            EXPECT_EQ(r ? std::string("accepted") : r.error().text(),
                std::string("Invalid profile: ") + c.error)
                << c.timeout;
        else
            EXPECT_TRUE(r) << c.timeout;
    }
    // A URL of spaces counts as missing. User and database are absent here too, yet the URL is the
    // field reported.
    EXPECT_EQ(d.build_config({ { "url", "  " } }).error().text(),
        "Invalid profile: HTTP URL is required");
    // A scheme alone is not enough: the endpoint is parsed while the profile is built, so this
    // fails before any connection is tried.
    EXPECT_EQ(d.build_config({ { "url", "http://" }, { "user", "u" }, { "database", "d" } })
                  .error()
                  .text(),
        "Invalid profile: invalid ClickHouse endpoint: URL must include a host");
    EXPECT_EQ(d.driver_key(), "builtin:clickhouse");
    // The number itself is pinned, so inserting or reordering enumerators ahead of this one fails
    // here.
    EXPECT_EQ(static_cast<int>(d.kind()), 12);
    core::ConnectionProfile other;
    // A default-constructed profile gives an empty map, not a map filled with defaults such as the
    // 30 seconds above.
    EXPECT_TRUE(d.extract_values(other).empty());
}

// Each connect call here must be turned down with its own exact message. The steps share one
// profile and change it as they go, so their order matters.
TEST(ClickHouseConnect, PlainHttpPasswordGuard)
{
    EXPECT_TRUE(is_loopback_host("127.0.0.2"));
    EXPECT_TRUE(is_loopback_host("[::1]"));
    EXPECT_TRUE(is_loopback_host("LOCALHOST"));
    EXPECT_TRUE(is_loopback_host("db.localhost"));
    EXPECT_FALSE(is_loopback_host("10.0.0.8"));
    // The name must be localhost or end in ".localhost". Matching on the start would let this
    // remote name through and send a password to it in clear text.
    EXPECT_FALSE(is_loopback_host("localhost.example"));
    ClickHouseDriver d;
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::ClickHouse;
    p.config.options["url"] = "http://10.0.0.8:8123";
    p.config.user = "default";
    p.config.database = "default";
    // The guard's message speaks of non-empty passwords, so the password must have text for the
    // refusal to apply.
    tarvo_base::SecretString pw("secret");
    auto refused = d.connect_with_password(p, &pw);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
        "Connection failed: invalid ClickHouse endpoint: non-empty passwords require "
        "HTTPS for non-loopback endpoints");
    // The option is written straight into the profile, past build_config, so connect has to check
    // the range itself. Its wording differs from the form's message for the same zero.
    p.config.options["request_timeout_seconds"] = "0";
    EXPECT_EQ(d.connect(p).error().text(),
        "Invalid profile: Request timeout must be between 1 and 2147483647 seconds");
    // The timeout is still "0" at this point, yet the kind is what gets reported: the kind is
    // checked before the options are read.
    p.config.kind = core::DriverKind::MySQL;
    EXPECT_EQ(d.connect(p).error().text(), "Invalid profile: Expected ClickHouse configuration");
}

// Builds a status error with the usual case as defaults: no separately supplied code, and HTTP
// 500. Tests then name only what they vary.
core::FormattedError formatted(
    std::string message, std::optional<std::string> code = std::nullopt, std::uint16_t status = 500)
{
    return ClickHouseErrorFormatter::format_http_error(
        { ClickHouseHttpError::Status { std::move(message), std::move(code), status } });
}

TEST(ClickHouseErrors, MessagesCodesAndKinds)
{
    // Bodies as 18.16 writes them, and as newer servers do.
    auto wrong = formatted("Code: 193, e.displayText() = DB::Exception: Wrong password for user "
                           "app, e.what() = DB::Exception",
        std::nullopt, 401);
    // The "Code: N, e.displayText() = DB::Exception: " prefix and the ", e.what()" tail are both
    // cut off, and with no code supplied the number is taken from the body.
    EXPECT_EQ(wrong.message, "Wrong password for user app");
    EXPECT_EQ(wrong.code, "193");
    auto table = formatted("Code: 60, e.displayText() = DB::Exception: Table default.nosuch "
                           "doesn't exist., e.what() = DB::Exception");
    EXPECT_EQ(table.message, "Table default.nosuch doesn't exist.");
    EXPECT_EQ(table.code, "60");
    auto auth = formatted(
        "Code: 516. DB::Exception: default: Authentication failed: AUTHENTICATION_FAILED here");
    // Only the leading prefix is removed. The message has colons of its own, so cutting at the
    // last colon would lose its beginning.
    EXPECT_EQ(auth.message, "default: Authentication failed: AUTHENTICATION_FAILED here");
    EXPECT_EQ(auth.code, "516");
    // A code supplied beside the body wins over the one written in it: 999 is kept, not 516.
    EXPECT_EQ(formatted("Code: 516. DB::Exception: x", "999").code, "999");
    // The marker line before the code and everything from the stack trace on are dropped, leaving
    // the one line a user can act on.
    EXPECT_EQ(
        formatted(
            "__exception__\nCode: 60. DB::Exception: Table t doesn't exist\nStack trace:\n0. x")
            .message,
        "Table t doesn't exist");
    // Digits with no separator after them are not taken for a code, and the text is then shown
    // whole rather than half stripped.
    auto no_dot = formatted("Code: 123 and no full stop");
    EXPECT_FALSE(no_dot.code);
    EXPECT_EQ(no_dot.message, "Code: 123 and no full stop");
    // An empty answer says the same whatever its status, a redirect's included.
    for (const std::uint16_t status : { 500, 302, 301 })
        EXPECT_EQ(formatted("", std::nullopt, status).message, "ClickHouse query failed") << status;
    // The same body is transient with 429 and not with 500, so the status decides. A request that
    // failed without any status is transient as well.
    EXPECT_TRUE(formatted("x", std::nullopt, 429).transient);
    EXPECT_FALSE(formatted("x").transient);
    EXPECT_TRUE(
        ClickHouseErrorFormatter::format_http_error({ ClickHouseHttpError::Request { "refused" } })
            .transient);
    // Gives only the kind, since while connecting the question is whether the login was refused or
    // the connection failed otherwise.
    auto connect_kind = [](std::string m, std::uint16_t status) {
        return ClickHouseErrorFormatter::into_connection_error(
            { ClickHouseHttpError::Status { std::move(m), std::nullopt, status } })
            .kind();
    };
    // Either sign is enough for an authentication error: here the body tells it despite a status
    // of 500, and in the last case status 403 tells it despite an unrelated body.
    EXPECT_EQ(connect_kind("Code: 516. DB::Exception: AUTHENTICATION_FAILED", 500),
        core::DbErrorKind::Authentication);
    EXPECT_EQ(connect_kind("Code: 1. DB::Exception: other", 500), core::DbErrorKind::Connection);
    EXPECT_EQ(
        connect_kind("Code: 1. DB::Exception: other", 403), core::DbErrorKind::Authentication);
}

TEST(ClickHouseDialect, QuotingAndLiterals)
{
    const auto& d = tarvo_db_core::sql::ClickHouseDialect::instance();
    using core::Value;
    EXPECT_EQ(d.quote_identifier("a`b"), "`a\\`b`");
    // The backslash must be escaped as well as the backtick. Were it left alone, the name's own
    // backslash would pair with the added one, and the backtick would end the identifier early.
    EXPECT_EQ(d.quote_identifier("a\\`b"), "`a\\\\\\`b`");
    EXPECT_EQ(d.qualified_table(std::string("default"), "events"), "`default`.`events`");
    EXPECT_EQ(d.qualified_table(std::nullopt, "events"), "`events`");
    EXPECT_EQ(d.value_to_literal(Value::text("O'Brien")), "'O\\'Brien'");
    // Left single, a trailing backslash would escape the closing quote and the literal would run
    // on into the statement.
    EXPECT_EQ(d.value_to_literal(Value::text("ends\\")), "'ends\\\\'");
    EXPECT_EQ(d.value_to_literal(Value::floating(0.5)), "0.5");
    // The sign of negative zero survives, and small values are written out in full digits instead
    // of with an exponent.
    EXPECT_EQ(d.value_to_literal(Value::floating(-0.0)), "-0");
    EXPECT_EQ(d.value_to_literal(Value::floating(1e-7)), "0.0000001");
    EXPECT_EQ(
        d.value_to_literal(Value::floating(-std::numeric_limits<double>::infinity())), "-inf");
    EXPECT_EQ(d.value_to_literal(Value::bytes({ 0x00, 0xAB })), "unhex('00ab')");
    EXPECT_EQ(d.value_to_literal(Value::bytes({})), "unhex('')");
    EXPECT_EQ(d.value_to_literal(Value::array({})), "[]");
    // Elements go through the same conversion as top-level values, so nesting needs no special
    // case.
    EXPECT_EQ(
        d.value_to_literal(Value::array({ Value::array({ Value::integer(1), Value::integer(2) }),
            Value::array({ Value::integer(3) }) })),
        "[[1, 2], [3]]");
    // The time is seconds since midnight plus nanoseconds: 36000 is 10:00:00, and 5,000,000 ns is
    // .005.
    EXPECT_EQ(d.value_to_literal(Value::date_time({ { 2024, 3, 1 }, { 36000, 5'000'000 } })),
        "'2024-03-01T10:00:00.005+00:00'");
    // A decimal keeps its digits: a bare literal with a point would be a Float64, which no
    // Decimal column compares with. Text that is no number is NULL.
    EXPECT_EQ(d.value_to_literal(Value::decimal("12.50")), "toDecimal128('12.50', 2)");
    // The largest unsigned 64-bit integer still goes bare; the longer integer below is wrapped
    // with scale 0 to keep all its digits.
    EXPECT_EQ(d.value_to_literal(Value::decimal("18446744073709551615")), "18446744073709551615");
    EXPECT_EQ(d.value_to_literal(Value::decimal("-12345678901234567890123")),
        "toDecimal128('-12345678901234567890123', 0)");
    EXPECT_EQ(d.value_to_literal(Value::decimal("1e3")), "1e3");
    // The text would otherwise be placed unquoted in the statement, where it could change a
    // condition's meaning.
    EXPECT_EQ(d.value_to_literal(Value::decimal("1) OR (1")), "NULL");
    // Into a column of a declared type a number goes as a cast of its digits.
    EXPECT_EQ(d.value_to_literal_typed(Value::floating(5.5), "Nullable(Decimal(20, 4))"),
        "CAST('5.5' AS Decimal(20, 4))");
    EXPECT_EQ(d.value_to_literal_typed(Value::decimal("0.30000000000000004"), "Float64"),
        "CAST('0.30000000000000004' AS Float64)");
    // An integer is left bare even when the type is known; the cast is for values whose digits
    // could change on the way.
    EXPECT_EQ(d.value_to_literal_typed(Value::integer(5), "Int64"), "5");
    // A type text that does not parse as a type is ignored, and the value falls back to its
    // untyped literal.
    EXPECT_EQ(d.value_to_literal_typed(Value::decimal("5"), "Int64; DROP TABLE t"), "5");
    EXPECT_EQ(d.value_to_literal(Value::boolean(true)), "true");
    EXPECT_EQ(d.normalize_identifier("MixedCase"), "MixedCase");
    const auto& g = tarvo_db_clickhouse::driver::generator::read_only_generator();
    EXPECT_TRUE(g.supported_categories().empty());
    EXPECT_FALSE(g.generate_mutation({}));
}

// With the column's type, each value goes as a literal of that type: an instant as the UTC
// time it is, to the column's precision, whatever the column's time zone; a date, UUID or
// address as a cast of its text; an enum's name and a text typed by the user as the text, for
// the column to read. In a WHERE the key's type is used the same way.
TEST(ClickHouseDialect, TypedLiteralsOfEveryKeyType)
{
    const auto& d = tarvo_db_core::sql::ClickHouseDialect::instance();
    using core::Value;
    // 43200 seconds is noon, and the nine fraction digits show how precision is applied: at six
    // digits the result is .123456, cut off, where rounding would give .123457.
    const Value instant = Value::date_time({ { 2024, 2, 3 }, { 43200, 123'456'789 } });
    // Each row pairs a value and a declared type with the exact literal. Nullable and
    // LowCardinality wrappers are peeled off, even nested, and do not appear in the casts.
    struct Case {
        Value value;
        std::string type;
        std::string literal;
    } cases[] = {
        { instant, "DateTime", "toDateTime('2024-02-03 12:00:00', 'UTC')" },
        { instant, "DateTime('Asia/Tokyo')", "toDateTime('2024-02-03 12:00:00', 'UTC')" },
        { instant, "Nullable(DateTime)", "toDateTime('2024-02-03 12:00:00', 'UTC')" },
        { instant, "DateTime64(3)", "toDateTime64('2024-02-03 12:00:00.123', 3, 'UTC')" },
        { instant, "DateTime64(6, 'Europe/Berlin')",
            "toDateTime64('2024-02-03 12:00:00.123456', 6, 'UTC')" },
        { instant, "LowCardinality(Nullable(DateTime64(9, 'UTC')))",
            "toDateTime64('2024-02-03 12:00:00.123456789', 9, 'UTC')" },
        { instant, "DateTime64(0)", "toDateTime64('2024-02-03 12:00:00', 0, 'UTC')" },
        { Value::text("2024-02-03 12:00:00"), "DateTime", "'2024-02-03 12:00:00'" },
        { Value::date({ 2024, 2, 29 }), "Date", "CAST('2024-02-29' AS Date)" },
        { Value::date({ 1900, 1, 1 }), "Date32", "CAST('1900-01-01' AS Date32)" },
        { Value::text("61f0c404-5cb3-11e7-907b-a6006ad3dba0"), "UUID",
            "CAST('61f0c404-5cb3-11e7-907b-a6006ad3dba0' AS UUID)" },
        { Value::text("10.0.0.1"), "IPv4", "CAST('10.0.0.1' AS IPv4)" },
        { Value::text("::ffff:10.0.0.1"), "Nullable(IPv6)", "CAST('::ffff:10.0.0.1' AS IPv6)" },
        { Value::text("b's"), "Enum8('a' = 1, 'b''s' = 2)", "'b\\'s'" },
        { Value::text("x"), "LowCardinality(String)", "'x'" },
        { Value::decimal("-2.25"), "Decimal(10, 2)", "CAST('-2.25' AS Decimal(10, 2))" },
        { Value::decimal("7"), "Nullable(Decimal(38, 10))", "CAST('7' AS Decimal(38, 10))" },
        { Value::integer(-5), "Int64", "-5" },
        { Value::null(), "DateTime", "NULL" },
        // A type text that is no type is never written into the statement.
        { Value::text("x"), "UUID) --", "'x'" },
        { instant, "DateTime; DROP TABLE t", "'2024-02-03T12:00:00.123456789+00:00'" },
    };
    // Both entry points must agree on every row, or a key could be written one way and looked up
    // another.
    for (const auto& k : cases) {
        EXPECT_EQ(d.value_to_literal_typed(k.value, k.type), k.literal) << k.type;
        EXPECT_EQ(d.key_literal(k.value, k.type), k.literal) << k.type;
    }
    // The WHERE of a row's key compares each column with a value of its type.
    const auto where = tarvo_db_core::sql::SqlQueryBuilder::build_where_clause(d,
        tarvo_db_core::data::RecordIdentity::key({ "ts", "d", "k" },
            { instant, Value::decimal("-2.25"), Value::text("a") },
            { std::string("DateTime"), std::string("Decimal(10, 2)"), std::nullopt }));
    ASSERT_TRUE(where);
    // The conditions follow the key's column order. The third column has no declared type, so its
    // value falls back to the plain quoted literal.
    EXPECT_EQ(*where,
        "`ts` = toDateTime('2024-02-03 12:00:00', 'UTC') AND `d` = CAST('-2.25' AS Decimal(10, "
        "2)) AND `k` = 'a'");
}

TEST(ClickHouseDialect, RedshiftLiteralsBesideIt)
{
    const auto& d = tarvo_db_core::sql::RedshiftDialect::instance();
    using core::Value;
    EXPECT_EQ(d.quote_identifier("a\"b"), "\"a\"\"b\"");
    // Unlike in the ClickHouse dialect, quotes are doubled and a backslash passes through
    // unchanged.
    EXPECT_EQ(d.escape_string("it's \\"), "it''s \\");
    EXPECT_EQ(d.value_to_literal(Value::unsupported("super")), "NULL");
    EXPECT_EQ(d.value_to_literal(Value::floating(std::nan(""))), "'NaN'");
    EXPECT_EQ(d.value_to_literal(Value::floating(1e21)), "1000000000000000000000");
    EXPECT_EQ(d.value_to_literal(Value::decimal("12.50")), "'12.50'");
    EXPECT_EQ(d.value_to_literal(Value::bytes({ 0x00, 0xAB })), "'\\x00ab'");
    EXPECT_EQ(
        d.value_to_literal(Value::array({ Value::integer(1), Value::text("a") })), "'[1, ''a'']'");
    // Quotes are doubled twice: the element o'k becomes 'o''k', then the whole list is quoted as
    // one string, which doubles each of those quotes again.
    EXPECT_EQ(d.value_to_literal(Value::array({ Value::text("o'k") })), "'[''o''''k'']'");
    // 11045 seconds is 3 hours, 4 minutes and 5 seconds; with no nanoseconds the fraction is left
    // out.
    EXPECT_EQ(d.value_to_literal(Value::date_time({ { 2024, 1, 2 }, { 11045, 0 } })),
        "'2024-01-02T03:04:05+00:00'");
    // 250,000 ns is 250 microseconds, written with six digits so that the leading zeros stay.
    EXPECT_EQ(d.value_to_literal(Value::time({ 43200, 250'000 })), "'12:00:00.000250'");
    // The value inside the document carries a tag for its kind, so a reader of this text gets
    // {"Int":1} and not a bare 1.
    EXPECT_EQ(d.value_to_literal(Value::document({ { "k", Value::integer(1) } })),
        "'{\"k\":{\"Int\":1}}'");
    EXPECT_EQ(static_cast<int>(d.placeholder_style()), 1);
}

} // namespace
