// URL rules, configuration, dialect, error mapping and result conversion of the Turso driver.

#include "db/turso/driver/connection.hpp"
#include "db/turso/driver/dialect.hpp"
#include "db/turso/driver/errors.hpp"
#include "db/turso/driver/hrana_answer.hpp"
#include "db/turso/driver/turso_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarvo_db_turso;
using namespace tarvo_db_turso::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using K = connection::ClientError::Kind;

// Pins the message of each rule and, through inputs that break two rules at once, the order in
// which validate_url checks them.
TEST(TursoUrl, Rules)
{
    struct Case {
        const char* url;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        { "  libsql://db-org.turso.io  ", nullptr },
        { "LibSQL://db.example", nullptr },
        { "http://127.0.0.1:8080/", nullptr },
        { "https://h:443", nullptr },
        { "db.example", "expected a scheme such as libsql:// or https://" },
        { "://host", "scheme must be libsql, turso, https or http" },
        { "ftp://host", "scheme must be libsql, turso, https or http" },
        { "libsql://", "host is missing" },
        { "libsql:///path", "host is missing" },
        { "https://user:pw@host/x",
            "credentials are not allowed in the URL; use the Auth Token field" },
        { "https://host/a?b=1", "query strings and fragments are not allowed" },
        { "https://ho st", "URL contains whitespace or control characters" },
        { "https://host/\x01", "URL contains whitespace or control characters" },
        { "https://host/db", "a path is not allowed; point at the database host only" },
    };
    for (const auto& c : cases) {
        auto r = driver::validate_url(c.url);
        if (!c.error) {
            ASSERT_TRUE(r) << c.url << ": " << r.error().text();
            EXPECT_EQ(r->front(),
                std::string_view(c.url)
                    .substr(std::string_view(c.url).find_first_not_of(' '))
                    .front());
        } else {
            ASSERT_FALSE(r) << c.url;
            EXPECT_EQ(r.error().kind(), DbErrorKind::InvalidProfile);
            // The whole text is compared, prefix included, so rewording a reason in validate_url
            // has to be repeated in the table.
            EXPECT_EQ(*r.error().detail_text(), std::string("Invalid Turso URL: ") + c.error)
                << c.url;
        }
    }
}

// Follows one URL from the form into a profile and back, then checks what happens to blank input
// and to a profile of another driver.
TEST(TursoConfig, BuildAndExtract)
{
    driver::TursoDriver d;
    auto built = d.build_config({ { "url", "  HTTPS://Db.Example/ " }, { "password", "secret" } });
    ASSERT_TRUE(built);
    // Only the surrounding blanks are gone; the upper-case scheme and the trailing slash are
    // stored as typed, since validation does not normalize.
    EXPECT_EQ(built->config.options.at("url"), "HTTPS://Db.Example/");
    // The token must not land in the options, which make up the stored configuration.
    EXPECT_EQ(built->config.options.count("password"), 0u);
    EXPECT_EQ(d.extract_values(*built),
        (tarvo_db_core::core::FormValues { { "url", "HTTPS://Db.Example/" } }));
    // No key at all and a value of three blanks must read the same to the user: build_config trims
    // first and then tests for empty, so neither reaches the URL rules.
    for (const auto& values : { tarvo_db_core::core::FormValues {},
             tarvo_db_core::core::FormValues { { "url", "   " } } }) {
        auto r = d.build_config(values);
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error().detail_text(), "Database URL is required");
    }
    // With a kind other than Turso, url_of gives no value: extract_values returns an empty map,
    // and open fails before it starts a worker thread.
    tarvo_db_core::core::ConnectionProfile other;
    other.config.kind = tarvo_db_core::core::DriverKind::SQLite;
    EXPECT_TRUE(d.extract_values(other).empty());
    auto opened = driver::TursoDriver::open(other, nullptr);
    ASSERT_FALSE(opened);
    EXPECT_EQ(*opened.error().detail_text(), "Profile is not a Turso configuration");
    // TursoDriver does not override this, so the check pins the answer it inherits from the base
    // driver.
    EXPECT_TRUE(d.requires_password());
    EXPECT_EQ(d.secret_field_label({}), "Auth Token");
}

// Covers the two ways a value enters a statement, written out as a literal or bound as a
// parameter, and where the two must agree or differ.
TEST(TursoDialect, LiteralsAndParameters)
{
    const auto& d = dialect::TursoDialect::instance();
    EXPECT_EQ(d.quote_identifier("a\"b"), "\"a\"\"b\"");
    // The schema is dropped: "main" does not appear in the result.
    EXPECT_EQ(d.qualified_table(std::string("main"), "t"), "\"t\"");
    // Only the single quote is doubled. The backslash stays as it is, because it has no special
    // meaning in an SQLite string literal.
    EXPECT_EQ(d.value_to_literal(Value::text("O'Brien\\")), "'O''Brien\\'");
    // SQL has no literal for NaN or infinity, so the written form falls back to NULL, while
    // binding the same NaN is refused further down.
    EXPECT_EQ(d.value_to_literal(Value::floating(NAN)), "NULL");
    EXPECT_EQ(d.value_to_literal(Value::floating(INFINITY)), "NULL");
    EXPECT_EQ(d.value_to_literal(Value::boolean(true)), "1");
    EXPECT_EQ(d.value_to_literal(Value::bytes({ 0x00, 0xff })), "X'00ff'");
    // A text holding NUL keeps the byte cast, so nothing cuts it at the NUL.
    const auto nul = d.value_to_literal(Value::text(std::string("a\0b", 3)));
    // 61 00 62 are the bytes of "a", NUL and "b". Only the cast is looked for, so the text around
    // it may change without breaking the test.
    EXPECT_NE(nul.find("CAST(X'610062' AS TEXT)"), std::string::npos) << nul;
    EXPECT_EQ(dialect::escape_string("it's"), "it''s");
    // Arrays and documents: the literal holds the bound parameter's JSON text, quoted.
    const Value list = Value::array({ Value::integer(1), Value::text("it's") });
    const Value doc = Value::document({ { "k", Value::boolean(true) } });
    // The expected literal is built from value_to_param itself, so a change to the JSON form on
    // one side alone fails here. The empty array covers a list without elements.
    for (const Value& v : { list, doc, Value::array({}) }) {
        const auto param = dialect::value_to_param(v);
        ASSERT_TRUE(param);
        EXPECT_EQ(d.value_to_literal(v),
            "'" + dialect::escape_string(param->get_if<tarvo_db_core::core::Text>()->text) + "'");
    }
    // Worked out by hand: the JSON text is [1,"it's"], and only its single quote is doubled for
    // SQL; the double quotes need no escaping there.
    EXPECT_EQ(d.value_to_literal(list), "'[1,\"it''s\"]'");
    EXPECT_EQ(d.value_to_literal(doc), "'{\"k\":true}'");

    // SQLite has no boolean storage class, so false is bound as the integer 0, matching the
    // literal form, where true is 1.
    EXPECT_EQ(*dialect::value_to_param(Value::boolean(false)), Value::integer(0));
    // JSON is bound as plain text with its characters unchanged.
    EXPECT_EQ(*dialect::value_to_param(Value::json("{}")), Value::text("{}"));
    // Binding reports an error where the literal gave NULL, so a caller must check the result
    // before using the parameter.
    auto nan = dialect::value_to_param(Value::floating(NAN));
    ASSERT_FALSE(nan);
    EXPECT_EQ(
        nan.error().formatted()->message, "Cannot bind a non-finite floating point parameter");
    auto unsupported = dialect::value_to_param(Value::unsupported("geometry"));
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error().formatted()->message,
        "Cannot bind unsupported value of kind 'geometry'");
}

// Shows when the kind alone decides the mapped error and when the message text has to be read as
// well.
TEST(TursoErrors, MappedByDecidingKind)
{
    struct Case {
        K kind;
        const char* message;
        DbErrorKind expected;
    };
    // Four kinds of outcome start from SQL text: K::Sql becomes Syntax, ObjectNotFound or Query
    // depending on its message, and "not authorized" turns a Misuse into PermissionDenied. Http
    // splits in the same way, where 401 and "FORBIDDEN" in capitals mean Authentication and a 500
    // means Connection.
    const Case cases[] = {
        { K::Sql, "near \"SELEC\": syntax error", DbErrorKind::Syntax },
        { K::Sql, "no such table: nope", DbErrorKind::ObjectNotFound },
        { K::Misuse, "not authorized", DbErrorKind::PermissionDenied },
        { K::Sql, "something else", DbErrorKind::Query },
        { K::Constraint, "UNIQUE constraint failed", DbErrorKind::ConstraintViolation },
        { K::ReadOnly, "readonly", DbErrorKind::PermissionDenied },
        { K::Http, "Server returned HTTP status 401: Unauthorized", DbErrorKind::Authentication },
        { K::Http, "FORBIDDEN", DbErrorKind::Authentication },
        { K::Http, "Server returned HTTP status 500", DbErrorKind::Connection },
        { K::Transport, "The server could not be reached: refused", DbErrorKind::Query },
        { K::Unanswered, "The server did not answer in time", DbErrorKind::Unanswered },
        { K::Busy, "database is locked", DbErrorKind::Query },
    };
    for (const auto& c : cases)
        EXPECT_EQ(connection::map_sdk_error(connection::ClientError::of(c.kind, c.message)).kind(),
            c.expected)
            << c.message;

    // A busy database maps to Query, the same kind as "something else" in the table; the transient
    // flag is what sets it apart for code that wants to retry.
    auto busy
        = connection::TursoErrorFormatter::format(connection::ClientError::of(K::Busy, "locked"));
    EXPECT_TRUE(busy.transient);
    // An empty message gets a fallback text. This differs from the rows below whose first line is
    // empty: there the message itself is not empty, and the result stays "".
    EXPECT_EQ(
        connection::TursoErrorFormatter::format(connection::ClientError::of(K::Http, "")).message,
        "HTTP request failed");
    // The first line ends at the newline, and a carriage return directly before it is dropped too.
    // A lone carriage return does not end the line, so "status 502\rproxy" survives whole.
    const std::pair<const char*, const char*> first_lines[] = {
        { "\r\nx", "" },
        { "\nx", "" },
        { "bad gateway\r\nbody", "bad gateway" },
        { "status 502\rproxy\nbody", "status 502\rproxy" },
        { "one line", "one line" },
    };
    for (const auto& [text, line] : first_lines)
        EXPECT_EQ(
            connection::TursoErrorFormatter::format(connection::ClientError::of(K::Http, text))
                .message,
            line)
            << text;

    // A batch error wraps the error of the failed statement. The kind comes out as the inner error
    // would map, and the detail adds the position.
    auto batch = connection::ClientError::of(K::Batch, "no such table: t");
    batch.statement = 1;
    batch.inner = std::make_shared<connection::ClientError>(
        connection::ClientError::of(K::Sql, "no such table: t"));
    const auto mapped = connection::map_sdk_error(batch);
    EXPECT_EQ(mapped.kind(), DbErrorKind::ObjectNotFound);
    // `statement` counts from 0 and the text for users from 1, so 1 becomes "Statement 2".
    EXPECT_EQ(mapped.formatted()->detail, "Statement 2 of the batch failed");
}

// Checks how a server's code and message together give a kind: a specific SQLite code decides, and
// a general one such as EXECUTE_ERROR leaves it to the message.
TEST(TursoErrors, ServerCodes)
{
    EXPECT_EQ(connection::kind_of_server_error("SQLITE_CONSTRAINT_PRIMARYKEY", "x"), K::Constraint);
    // SQLITE_BUSY is a prefix of this code, so matching by prefix has to try the longer name first
    // or the snapshot case is lost in plain Busy.
    EXPECT_EQ(connection::kind_of_server_error("SQLITE_BUSY_SNAPSHOT", "x"), K::BusySnapshot);
    EXPECT_EQ(connection::kind_of_server_error("SQLITE_BUSY", "x"), K::Busy);
    EXPECT_EQ(
        connection::kind_of_server_error("EXECUTE_ERROR", "SQLITE_READONLY: no"), K::ReadOnly);
    EXPECT_EQ(
        connection::kind_of_server_error("BATCH_STEP_ERROR", "UNIQUE constraint failed: t.id"),
        K::Constraint);
    // Neither the code nor the message names a known cause, so the error stays a plain Sql one.
    EXPECT_EQ(connection::kind_of_server_error("PREPARE_ERROR", "Parse error"), K::Sql);
}

// Builds a result with a single column "a" of no declared type and n rows holding 0 to n-1; n = 0
// gives a result that has a column but no rows.
connection::StatementResult rows_result(std::size_t n)
{
    connection::StatementResult r;
    r.columns = { { "a", std::nullopt } };
    for (std::size_t i = 0; i < n; ++i)
        r.rows.push_back({ Value::integer(static_cast<std::int64_t>(i)) });
    return r;
}

// The row budget belongs to the whole script, so each conversion takes its rows from what the
// earlier ones left.
TEST(TursoResults, OneBudgetAcrossAScript)
{
    const auto start = std::chrono::steady_clock::now();
    // The same variable goes into both calls and is lowered by them: 80 of 100 rows fit and leave
    // 20, so the second result keeps 20 of its 50 and is marked truncated.
    std::optional<std::uint32_t> budget = 100;
    auto first = connection::batch_result_to_query_result(rows_result(80), budget, start);
    auto second = connection::batch_result_to_query_result(rows_result(50), budget, start);
    EXPECT_EQ(first.rows.size(), 80u);
    EXPECT_FALSE(first.rows_truncated());
    EXPECT_EQ(second.rows.size(), 20u);
    EXPECT_TRUE(second.rows_truncated());
    // A result with columns reports no count of affected rows, which is different from a count of
    // 0.
    EXPECT_FALSE(first.affected_rows);

    // With nothing left, one row is enough to mark the result truncated, but an empty result is
    // not marked: the flag means that rows were dropped, not that the budget is used up.
    std::optional<std::uint32_t> zero = 0;
    EXPECT_TRUE(
        connection::batch_result_to_query_result(rows_result(1), zero, start).rows_truncated());
    EXPECT_FALSE(
        connection::batch_result_to_query_result(rows_result(0), zero, start).rows_truncated());

    std::vector<tarvo_db_core::query::QueryResult> parts;
    parts.push_back(std::move(first));
    parts.push_back(std::move(second));
    auto script = connection::assemble_script_results(std::move(parts), start);
    // The first part becomes the main result, so two parts leave one in the additional list.
    EXPECT_EQ(script.additional_results.size(), 1u);
    auto empty = connection::assemble_script_results({}, start);
    // A script without any results still reports a count, 0, rather than none.
    EXPECT_EQ(empty.affected_rows, 0u);
}

// A column's kind comes from its declared type if there is one, and otherwise from the values in
// its rows.
TEST(TursoResults, ColumnKinds)
{
    struct Case {
        std::optional<std::string> declared;
        std::vector<Value> values;
        tarvo_db_core::query::ColumnKind kind;
        const char* type;
    };
    using CK = tarvo_db_core::query::ColumnKind;
    // "INTFLOAT" names two types and INT wins, in line with SQLite's affinity rules. An empty
    // declared type blocks the look at the values, whereas a missing one allows it: nulls are
    // skipped there, and an integer beside a float gives Unknown. The type name is the declared
    // one in capitals, or TEXT.
    const Case cases[] = {
        { "varchar(20)", {}, CK::Text, "VARCHAR(20)" },
        { "datetime", {}, CK::Timestamp, "DATETIME" },
        { "geometry", {}, CK::Unknown, "GEOMETRY" },
        { "INTFLOAT", {}, CK::Integer, "INTFLOAT" },
        { "", { Value::integer(1) }, CK::Unknown, "TEXT" },
        { std::nullopt, { Value::integer(1), Value::null(), Value::integer(2) }, CK::Integer,
            "TEXT" },
        { std::nullopt, { Value::integer(1), Value::floating(2) }, CK::Unknown, "TEXT" },
    };
    for (const auto& c : cases) {
        connection::StatementResult r;
        r.columns = { { "c", c.declared } };
        for (const auto& v : c.values)
            r.rows.push_back({ v });
        // Left empty, so no row budget is set and no row is cut before the kinds are worked out.
        std::optional<std::uint32_t> none;
        auto q = connection::batch_result_to_query_result(
            std::move(r), none, std::chrono::steady_clock::now());
        EXPECT_EQ(q.columns[0].kind, c.kind) << c.type;
        EXPECT_EQ(q.columns[0].type_name, c.type);
    }
}

// Text converts to an integer only when all of it is one number with at most one sign.
TEST(TursoValues, ToI64AndString)
{
    EXPECT_EQ(connection::value_to_i64(Value::text("+42")), 42);
    // Blanks are not skipped, unlike what strtoll would do.
    EXPECT_EQ(connection::value_to_i64(Value::text(" 1")), std::nullopt);
    // This is 2^63, one more than the largest 64-bit signed integer; it must give no value instead
    // of wrapping or clamping.
    EXPECT_EQ(connection::value_to_i64(Value::text("9223372036854775808")), std::nullopt);
    EXPECT_EQ(connection::value_to_i64(Value::text("-")), std::nullopt);
    EXPECT_EQ(connection::value_to_i64(Value::text("-7")), -7);
    // Cutting the plus and parsing the rest would yield -5, so a second sign has to be refused
    // explicitly.
    EXPECT_EQ(connection::value_to_i64(Value::text("+-5")), std::nullopt);
    EXPECT_EQ(connection::value_to_i64(Value::text("++5")), std::nullopt);
    EXPECT_EQ(connection::value_to_i64(Value::boolean(true)), 1);
    // A whole float prints without a decimal point, and below it null gives no string at all
    // rather than an empty one.
    EXPECT_EQ(connection::value_to_string(Value::floating(1.0)), "1");
    EXPECT_EQ(connection::value_to_string(Value::null()), std::nullopt);
}

// Reads one complete answer in full, then a set of broken ones, then an answer in which one
// statement failed.
TEST(TursoHrana, ReadsAnswersAndRefusesBadOnes)
{
    std::optional<std::string> baton, base;
    std::optional<bool> autocommit;
    // The integer arrives as a JSON string and the blob as base64. The autocommit state comes from
    // the second entry of the results, not from the batch.
    auto ok = connection::read_batch_response(
        R"({"baton":"b1","results":[{"type":"ok","response":{"type":"batch","result":{"step_results":[{"cols":[{"name":"x","decltype":"INT"}],"rows":[[{"type":"integer","value":"7"},{"type":"blob","base64":"AP8="}]],"affected_row_count":0,"last_insert_rowid":null}],"step_errors":[null]}}},{"type":"ok","response":{"type":"get_autocommit","is_autocommit":false}}]})",
        1, baton, base, autocommit);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(baton, "b1");
    EXPECT_EQ(autocommit, false);
    EXPECT_EQ((*ok)[0].rows[0][0], Value::integer(7));
    EXPECT_EQ((*ok)[0].rows[0][1], Value::bytes({ 0x00, 0xff }));
    // From no text and unfinished JSON through missing members to values that contradict their
    // type, such as an integer "x" or a blob that is not base64: each has to fail as a whole
    // instead of yielding a partial result.
    for (const char* bad :
        { "", "{", "[]", R"({"results":[]})", R"({"results":[{"type":"ok"}]})",
            R"({"results":[{"type":"ok","response":{"result":{"step_results":[{"rows":[[{"type":"integer","value":"x"}]]}]}}}]})",
            R"({"results":[{"type":"ok","response":{"result":{"step_results":[{"rows":[[{"type":"blob","base64":"%%"}]]}]}}}]})" }) {
        auto r = connection::read_batch_response(bad, 1, baton, base, autocommit);
        EXPECT_FALSE(r) << bad;
    }
    // The request succeeded but its second step did not: the error sits at index 1 of step_errors,
    // next to a null result, and that index becomes `statement`.
    auto failed = connection::read_batch_response(
        R"({"baton":null,"results":[{"type":"ok","response":{"type":"batch","result":{"step_results":[{},null],"step_errors":[null,{"message":"no such table: t","code":"SQLITE_ERROR"}]}}}]})",
        2, baton, base, autocommit);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, K::Batch);
    EXPECT_EQ(failed.error().statement, 1u);
}

// An answer read up to the rows kept ends at the first row past them, where it may: always,
// or only once the answer gave its baton (inside a transaction, whose stream must be kept).
// Else it is read to its end, the rows past the budget only counted.
TEST(TursoHrana, AnAnswerEndsAtItsRowsWhereItMay)
{
    // Fifty rows of one integer each, 0 to 49, joined by commas so that they can be set into the
    // answer below.
    const std::string rows = [] {
        std::string r;
        for (int i = 0; i < 50; ++i)
            r += std::string(i ? "," : "") + R"([{"type":"integer","value":")" + std::to_string(i)
                + R"("}])";
        return r;
    }();
    const std::string result = R"({"type":"ok","response":{"type":"batch","result":)"
                               R"({"step_results":[{"cols":[{"name":"n","decltype":"INT"}],)"
                               R"("rows":[)"
        + rows + R"(],"affected_row_count":0}],"step_errors":[null]}}})";
    // Both texts hold the same result and baton and differ only in order, which decides whether
    // the baton is already known when the rows are full.
    const std::string baton_first = R"({"baton":"b7","results":[)" + result + "]}";
    const std::string baton_last = R"({"results":[)" + result + R"(],"baton":"b7"})";
    using connection::EndWhenFull;
    struct Case {
        const std::string& answer;
        EndWhenFull end;
        bool full;
        std::optional<std::string> baton;
    };
    // With Always, the answer that puts its baton last is left before the baton is read, so none
    // comes back; WithBaton reads that same answer to its end and gets it.
    const Case cases[] = {
        { baton_first, EndWhenFull::Always, true, "b7" },
        { baton_last, EndWhenFull::Always, true, std::nullopt },
        { baton_first, EndWhenFull::WithBaton, true, "b7" },
        { baton_last, EndWhenFull::WithBaton, false, "b7" },
        { baton_first, EndWhenFull::Never, false, "b7" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 20) + " " + std::to_string(static_cast<int>(c.end)));
        // Ten rows are kept, fewer than the fifty sent, so each case goes past the limit.
        connection::AnswerStream answer(10, 1u << 20, c.end);
        // feed returns false once it needs no more input, so its result is the opposite of full().
        EXPECT_EQ(answer.feed(c.answer), !c.full);
        EXPECT_EQ(answer.full(), c.full);
        std::optional<std::string> baton, base;
        std::optional<bool> autocommit;
        auto read = answer.finish(1, baton, base, autocommit);
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_EQ((*read)[0].rows.size(), 10u);
        // The rows kept are the first ten, so the last of them holds 9.
        EXPECT_EQ((*read)[0].rows[9][0], Value::integer(9));
        // An early end has seen just the eleventh row, so 1 is dropped; reading on counts the
        // other 50 - 10 = 40.
        EXPECT_EQ((*read)[0].rows_dropped, c.full ? 1u : 40u);
        EXPECT_EQ(baton, c.baton);
    }
}

// Servers that name no SQLite code put it into the message: the kind is read from the message
// the error keeps, whether the whole request failed or one step of it.
TEST(TursoHrana, ServerErrorKindComesFromItsMessage)
{
    struct Case {
        const char* error;
        K kind;
        const char* message;
    };
    // The second error has no code at all and the others have codes that name no SQLite cause, so
    // Busy, ReadOnly and Constraint can only come from the message.
    const Case cases[] = {
        { R"({"message":"SQLITE_BUSY: database is locked","code":"EXECUTE_ERROR"})", K::Busy,
            "SQLITE_BUSY: database is locked" },
        { R"({"message":"SQLITE_READONLY: attempt to write"})", K::ReadOnly,
            "SQLITE_READONLY: attempt to write" },
        { R"({"message":"UNIQUE constraint failed: t.id","code":"BATCH_STEP_ERROR"})",
            K::Constraint, "UNIQUE constraint failed: t.id" },
        { R"({"message":"near \"selec\": syntax error","code":"PREPARE_ERROR"})", K::Sql,
            "near \"selec\": syntax error" },
    };
    for (const auto& c : cases) {
        std::optional<std::string> baton, base;
        std::optional<bool> autocommit;
        // Here the entry in the results is itself the error, so no step was reported.
        auto whole = connection::read_batch_response(
            std::string(R"({"results":[{"type":"error","error":)") + c.error + "}]}", 1, baton,
            base, autocommit);
        ASSERT_FALSE(whole) << c.error;
        EXPECT_EQ(whole.error().kind, c.kind) << c.error;
        EXPECT_EQ(whole.error().message, c.message);
        // Now the request is ok and the same error sits in step_errors. With one statement asked
        // for it keeps its own kind, while the two-statement answer tested earlier came back as
        // Batch.
        auto step = connection::read_batch_response(
            std::string(R"({"results":[{"type":"ok","response":{"type":"batch","result":)")
                + R"({"step_results":[null],"step_errors":[)" + c.error + "]}}}]}",
            1, baton, base, autocommit);
        ASSERT_FALSE(step) << c.error;
        EXPECT_EQ(step.error().kind, c.kind) << c.error;
        EXPECT_EQ(step.error().message, c.message);
    }
}

// Looks at the request text for two statements sent on an existing stream, whose baton is "bt".
TEST(TursoRequests, PositionalArgumentsAndConditions)
{
    const auto body = connection::Stream::batch_request_json(std::string("bt"),
        { { "select ?", { Value::integer(5), Value::text("x") } }, { "select 2", {} } }, false);
    EXPECT_NE(body.find(R"("baton":"bt")"), std::string::npos);
    // Integers travel as strings, because a JSON reader that stores numbers as doubles loses
    // digits beyond 2^53.
    EXPECT_NE(body.find(R"({"type":"integer","value":"5"})"), std::string::npos);
    // The second statement runs only if step 0 succeeded, so a script stops at its first failure
    // instead of carrying on.
    EXPECT_NE(body.find(R"("condition":{"step":0,"type":"ok"})"), std::string::npos) << body;
    // The last argument was false, and the request then does not ask for the autocommit state.
    EXPECT_EQ(body.find("get_autocommit"), std::string::npos);
}

} // namespace

namespace {

// A cut answer, or one with members of unexpected types, is an error, never a crash.
TEST(TursoHrana, CutAndOddAnswersAreErrors)
{
    const std::string good
        = R"({"baton":"b","base_url":null,"results":[{"type":"ok","response":{"type":"batch","result":{"step_results":[{"cols":[{"name":"a","decltype":null}],"rows":[[{"type":"text","value":"x"},{"type":"float","value":1.5}]],"affected_row_count":3,"last_insert_rowid":"9"}],"step_errors":[null]}}}]})";
    // Tries each proper prefix, from the empty text up to the one lacking just the final brace.
    // All must fail, since a connection may break after any byte.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::optional<std::string> baton, base;
        std::optional<bool> autocommit;
        auto r = tarvo_db_turso::driver::connection::read_batch_response(
            std::string_view(good).substr(0, n), 1, baton, base, autocommit);
        EXPECT_FALSE(r) << n;
    }
    // These are valid JSON, but members have the wrong type: a number as the type, the error or
    // the column list, and an array as the type of a second entry that follows an ok one.
    for (const char* odd :
        { R"({"results":[{"type":1}]})", R"({"results":[{"type":"error","error":7}]})",
            R"({"baton":5,"results":[{"type":"ok","response":{"result":{"step_results":[{"cols":7}]}}}]})",
            R"({"results":[{"type":"ok","response":{"result":{"step_results":[],"step_errors":[]}}},{"type":[]}]})" }) {
        std::optional<std::string> baton, base;
        std::optional<bool> autocommit;
        EXPECT_FALSE(tarvo_db_turso::driver::connection::read_batch_response(
            odd, 1, baton, base, autocommit))
            << odd;
    }
}

} // namespace
