// A ClickHouse connection against the protocol fake: result shaping, refusals, the grants
// probe, the read estimate and the newer types the 18.16 server cannot produce.

#include "protocol_fake.hpp"

#include "db/clickhouse/driver/clickhouse_driver.hpp"
#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/instance_catalog/instance_catalog.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace tarvo_db_clickhouse;
using namespace tarvo_db_clickhouse::driver;
using ch_fake::compact;
using ch_fake::ProtocolFake;
using ch_fake::Reply;
using ch_fake::Request;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::Value;

// Returns null after recording a failure, so callers assert on the result before using it. The
// database "analytics" matters later: it is looked for in the request target, and it is the
// database of the row the read estimate picks.
std::unique_ptr<core::Connection> connect_to(const ProtocolFake& fake)
{
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::ClickHouse;
    p.config.options["url"] = fake.url();
    p.config.user = "default";
    p.config.database = "analytics";
    auto c = driver::ClickHouseDriver().connect(p);
    EXPECT_TRUE(c) << c.error().text();
    return c ? std::move(*c) : nullptr;
}

// Answers by the statement: a fixed table of bodies, SELECT 1 for the connect probe.
Reply by_statement(const Request& r, const std::map<std::string, Reply>& answers)
{
    // Matches at the start of the body only and takes the first hit in the map's sorted order. If
    // one key were the start of another, the shorter one would win, so keys must not begin with
    // each other.
    for (const auto& [prefix, reply] : answers)
        if (r.body.rfind(prefix, 0) == 0)
            return reply;
    // A statement with no entry succeeds with one row holding 1, so a mistyped key shows up as an
    // unexpected success and not as an error.
    return { 200, {}, compact(R"([{"name":"1","type":"UInt8"}])", "[[1]]"), true };
}

// Runs one connection through odd but accepted answers, then malformed ones, then requests the
// driver must turn down itself, and ends with what a cancel does while nothing runs.
TEST(ClickHouseExecute, ShapesAndRefusals)
{
    // The two summaries differ in how the count is written: INSERT has it as the string "3",
    // BADSUMMARY as the bare number 3. TWICE repeats the member "meta", and EMPTY has neither
    // columns nor rows.
    const std::map<std::string, Reply> answers {
        { "INSERT",
            { 200, { { "X-ClickHouse-Summary", R"({"read_rows":"0","written_rows":"3"})" } }, "",
                true } },
        { "BADSUMMARY",
            { 200, { { "X-ClickHouse-Summary", R"({"written_rows":3})" } }, "\n\n", true } },
        { "WIDE",
            { 200, {},
                compact(
                    R"([{"name":"a","type":"UInt8"},{"name":"b","type":"UInt8"}])", "[[1,2,3]]"),
                true } },
        { "TWICE", { 200, {}, R"({"meta":[],"meta":[],"data":[]})", true } },
        { "EMPTY", { 200, {}, "{}", true } },
        { "NEWTYPES",
            { 200, {},
                compact(
                    R"x([{"name":"at","type":"DateTime64(3, 'UTC')"},{"name":"m","type":"Map(String, Int256)"},{"name":"big","type":"UInt256"}])x",
                    R"([["2024-03-01T10:00:00.250Z",{"k":"-1"},"115792089237316195423570985008687907853269984665640564039457584007913129639935"]])"),
                true } },
    };
    // The handler holds the answers by reference, so they are declared before the fake and outlive
    // it.
    ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    auto run = [&](std::string sql) {
        return c->execute(query::QueryRequest::from_statement(std::move(sql)));
    };
    EXPECT_EQ(run("INSERT INTO t VALUES").value().affected_rows, 3u);
    // A count that is not a string is dropped without failing the statement, and a body of nothing
    // but line breaks gives a result without columns.
    auto bad = run("BADSUMMARY");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->affected_rows);
    EXPECT_TRUE(bad->columns.empty());
    // The row [1,2,3] stands under two declared columns.
    EXPECT_EQ(run("WIDE").error().text(),
        "Invalid JSONCompact row width from ClickHouse: expected 2, received 3");
    // Only the start of the message is compared, since the detail after the colon is the reader's
    // own.
    EXPECT_EQ(
        run("TWICE").error().text().rfind("Invalid JSONCompact response from ClickHouse: ", 0), 0u);
    // An object without "meta" and "data" counts as an empty result, unlike the repeated member
    // above.
    auto empty = run("EMPTY");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->columns.empty());
    auto newer = run("NEWTYPES");
    ASSERT_TRUE(newer) << newer.error().text();
    // 10:00:00.250 is 10 * 3600 = 36000 seconds into the day and 250,000,000 nanoseconds.
    EXPECT_EQ(newer->rows[0][0], Value::date_time({ { 2024, 3, 1 }, { 36000, 250'000'000 } }));
    // The map's value is read by the type inside Map: "-1" under Int256 becomes a decimal although
    // it would fit in 64 bits.
    EXPECT_EQ(newer->rows[0][1], Value::document({ { "k", Value::decimal("-1") } }));
    // The largest UInt256 keeps its 78 digits, which neither a 64-bit integer nor a double could
    // hold.
    EXPECT_EQ(newer->rows[0][2],
        Value::decimal(
            "115792089237316195423570985008687907853269984665640564039457584007913129639935"));
    EXPECT_EQ(newer->columns[0].kind, query::ColumnKind::Timestamp);

    // The request breaks two rules at once, which pins the order of the checks: the timeout is
    // reported first, and the parameters only once the timeout is gone.
    auto timed = query::QueryRequest::from_statement("SELECT 1");
    timed.statement_timeout = 5;
    timed.params = { Value::integer(1) };
    EXPECT_EQ(c->execute(timed).error().text(),
        "Operation not supported: ClickHouse HTTP queries do not support statement timeouts");
    timed.statement_timeout.reset();
    EXPECT_EQ(c->execute(timed).error().text(),
        "Operation not supported: ClickHouse HTTP queries do not support QueryRequest parameters");
    // Carries two reasons for refusal, a row limit and an inspector id with a capital C. The limit
    // is reported first; without it the id is compared, case included, and found unknown.
    auto catalog = query::QueryRequest::from_statement("");
    catalog.context = query::ExecutionContext {};
    catalog.context->operation = query::ExecutionContext::InstanceQuery {
        query::ExecutionContext::InstanceQuery::Kind::InspectorSnapshot, "Clickhouse.processes"
    };
    catalog.row_limit = 5;
    catalog.enforce_ceiling = true;
    catalog.ceiling = query::ExecutionClassification::Read;
    EXPECT_EQ(c->execute(catalog).error().text(),
        "Operation not supported: ClickHouse: row limits on instance catalog queries are "
        "unsupported; rejected before execution");
    catalog.row_limit.reset();
    catalog.enforce_ceiling = false;
    EXPECT_EQ(c->execute(catalog).error().text(),
        "Operation not supported: unknown inspector: Clickhouse.processes");
    // The server's version is asked by the engine's own statement; the connection names none.
    EXPECT_EQ(c->version_query().error().kind(), core::DbErrorKind::NotSupported);
    // With nothing running, a cancel has nothing to stop and says so; nothing is sent.
    const auto before = fake.requests().size();
    // A handle taken while no statement is running.
    auto handle = c->cancel_handle();
    auto cancelled = handle->cancel();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "No matching active query to cancel");
    // A cancel that stopped nothing must not leave the handle marked as cancelled.
    EXPECT_FALSE(handle->is_cancelled());
    // The count was taken just before the cancel, so an equal one proves that the cancel sent no
    // request.
    const auto reqs = fake.requests();
    EXPECT_EQ(reqs.size(), before);
    // The profile's database travels in the request's query string and not in the statement.
    EXPECT_NE(reqs.back().target.find("database=analytics"), std::string::npos);
    // Every statement goes out under an identifier of its own.
    EXPECT_NE(reqs.back().target.find("&query_id="), std::string::npos) << reqs.back().target;
}

// Whole answers read for a grid go through the streaming reader; it must give what the
// document reading gives, in chunks, and refuse what it refuses.
TEST(ClickHouseExecute, ChunkedReadingMatchesTheDocument)
{
    // Each row holds a quoted number, an array, a map with a null inside its array, and a null, so
    // nested cells and nulls both pass through the two readers. 20,000 rows are enough to be
    // delivered in more than one chunk.
    std::string data = "[";
    for (int i = 0; i < 20000; ++i)
        data += (i ? "," : "") + std::string("[\"") + std::to_string(i)
            + "\",[\"a\",\"b\"],{\"k\":[1,null]},null]";
    data += "]";
    const std::map<std::string, Reply> answers {
        { "ROWS",
            { 200, {},
                compact(
                    R"x([{"name":"n","type":"UInt64"},{"name":"a","type":"Array(String)"},{"name":"m","type":"Map(String, Array(Nullable(Int8)))"},{"name":"z","type":"Nullable(String)"}])x",
                    data),
                true } },
        { "WIDE", { 200, {}, compact(R"([{"name":"a","type":"UInt8"}])", "[[1],[1,2]]"), true } },
        { "TWICE", { 200, {}, R"({"meta":[],"meta":[],"data":[]})", true } },
    };
    ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    // Gathers the rows across chunks in the order of delivery, so the comparison with the whole
    // result also checks their order.
    std::vector<query::Row> chunked;
    std::size_t chunks = 0;
    auto sink = [&](std::vector<query::Row>&& rows) -> core::DbResult<void> {
        ++chunks;
        for (auto& r : rows)
            chunked.push_back(std::move(r));
        return {};
    };
    auto streamed = c->execute_chunked(query::QueryRequest::from_statement("ROWS"), sink);
    ASSERT_TRUE(streamed) << streamed.error().text();
    // Rows handed to the sink are not kept a second time in the result, which carries the columns
    // alone.
    EXPECT_TRUE(streamed->rows.empty());
    EXPECT_EQ(streamed->columns.size(), 4u);
    // With a single chunk the comparison below would say nothing about the seams between chunks.
    EXPECT_GT(chunks, 1u);
    auto whole = c->execute(query::QueryRequest::from_statement("ROWS"));
    ASSERT_TRUE(whole);
    // The same statement is sent again and read as a whole; the two results must agree row by row.
    EXPECT_EQ(chunked, whole->rows);
    // A fixed value from one row, since two readers that shared a mistake would still agree with
    // each other.
    EXPECT_EQ(chunked.at(7).at(2),
        Value::document({ { "k", Value::array({ Value::integer(1), Value::null() }) } }));
    // The first row fits and the second is too wide, so the width is checked beyond the first row.
    EXPECT_EQ(c->execute_chunked(query::QueryRequest::from_statement("WIDE"), sink).error().text(),
        "Invalid JSONCompact row width from ClickHouse: expected 1, received 2");
    EXPECT_EQ(c->execute_chunked(query::QueryRequest::from_statement("TWICE"), sink)
                  .error()
                  .text()
                  .rfind("Invalid JSONCompact response from ClickHouse: ", 0),
        0u);
}

// One cell of each kind a column can hold, as JSON, and the value it reads as.
struct CellCase {
    // Pasted into a JSON string as it stands, so a type here may hold single quotes but no double
    // quote or backslash.
    const char* type;
    // Pasted into the row unquoted: a string cell brings its own quotes, and a bare number tests
    // the literal form.
    const char* cell; // as JSON
    Value value;
};

// Shared by the full-answer and the row-limited test, where case i becomes column "c" plus i. Two
// entries are relied on by place or text: the first must be a UInt64, and the bare
// 18446744073709551615 is the literal that the malformed numbers replace.
std::vector<CellCase> cell_cases()
{
    using D = core::DateTime;
    // Integers up to 9223372036854775807 are integers, and one more makes a decimal; declared
    // width is not enforced, so 300 passes as UInt8. An offset shifts to UTC: 10:00 at +02:00 is
    // 08:00, or 28800 seconds, and 23:30 at -01:30 is 01:00 the next day. A zone named in the type
    // shifts nothing: 02:30 in Berlin stays 9000 seconds. Second 60 rolls over into the next day,
    // and an impossible date stays text.
    return {
        { "UInt64", R"("18446744073709551615")", Value::decimal("18446744073709551615") },
        { "UInt64", "18446744073709551615", Value::decimal("18446744073709551615") },
        { "UInt64", "9223372036854775807", Value::integer(INT64_MAX) },
        { "UInt64", "9223372036854775808", Value::decimal("9223372036854775808") },
        { "Int64", R"("-9223372036854775808")", Value::integer(INT64_MIN) },
        { "Int64", "-9223372036854775808", Value::integer(INT64_MIN) },
        { "Int64", "-0", Value::integer(0) },
        { "Int32", "0", Value::integer(0) },
        { "UInt8", "300", Value::integer(300) },
        { "Int8", "1e2", Value::decimal("1e2") },
        { "Int256",
            "-57896044618658097711785492504343953926634992332820282019728792003956564819968",
            Value::decimal(
                "-57896044618658097711785492504343953926634992332820282019728792003956564819968") },
        { "Decimal(12, 2)", "1250000.25", Value::decimal("1250000.25") },
        { "Decimal(38, 10)", R"("-12345678901234567890.0000000001")",
            Value::decimal("-12345678901234567890.0000000001") },
        { "Decimal(9, 3)", "-0.000", Value::decimal("-0.000") },
        { "Float64", "1.5e-300", Value::floating(1.5e-300) },
        { "Float64", "-2.5E+10", Value::floating(-2.5e10) },
        { "Float64", "12345678901234567890123", Value::floating(12345678901234567890123.0) },
        { "Float64", R"("inf")", Value::text("inf") },
        { "Float32", R"("-nan")", Value::text("-nan") },
        { "Bool", "true", Value::boolean(true) },
        { "Bool", "1", Value::boolean(true) },
        { "UInt8", "false", Value::decimal("false") },
        { "Nullable(Int32)", "null", Value::null() },
        { "Nullable(String)", "null", Value::null() },
        { "String", R"("tab\tquote\" \u00e9 \ud83d\ude00")",
            Value::text("tab\tquote\" \xc3\xa9 \xf0\x9f\x98\x80") },
        { "String", "7", Value::integer(7) },
        { "Date", R"("2024-02-29")", Value::date({ 2024, 2, 29 }) },
        { "Date", R"("2023-02-29")", Value::text("2023-02-29") },
        { "DateTime", R"("2024-01-01 00:00:00")",
            Value::date_time(D { { 2024, 1, 1 }, { 0, 0 } }) },
        { "DateTime", R"("1969-12-31 23:59:59")",
            Value::date_time(D { { 1969, 12, 31 }, { 86399, 0 } }) },
        { "DateTime('Europe/Berlin')", R"("2024-03-31 02:30:00")",
            Value::date_time(D { { 2024, 3, 31 }, { 9000, 0 } }) },
        { "DateTime64(3)", R"("2024-03-01T10:00:00.250+02:00")",
            Value::date_time(D { { 2024, 3, 1 }, { 28800, 250'000'000 } }) },
        { "DateTime64(9)", R"("2016-12-31 23:59:60.5")",
            Value::date_time(D { { 2017, 1, 1 }, { 0, 500'000'000 } }) },
        { "DateTime64(6)", R"("2024-06-30T23:30:00-01:30")",
            Value::date_time(D { { 2024, 7, 1 }, { 3600, 0 } }) },
        { "DateTime", "1709287200", Value::text("1709287200") },
        { "Array(Nullable(Int8))", "[1,null,-3]",
            Value::array({ Value::integer(1), Value::null(), Value::integer(-3) }) },
        { "Map(String, UInt64)", R"({"b":"2","a":"1"})",
            Value::document({ { "a", Value::integer(1) }, { "b", Value::integer(2) } }) },
        { "Tuple(String, Nullable(Int8))", R"(["x", null])",
            Value::array({ Value::text("x"), Value::null() }) },
        { "Nothing", "5", Value::null() },
    };
}

// The streaming reader gives every cell its value by the column's type, in order, also where a
// large answer is read a batch at a time on threads of its own; a literal JSON refuses is
// refused wherever it stands.
TEST(ClickHouseExecute, StreamedCellsKeepTheirValues)
{
    const auto cases = cell_cases();
    // Column list and row are built from the same cases in the same order, so the index ties a
    // cell to its type and expected value.
    std::string meta = "[", row = "[";
    query::Row expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        meta += fmt::format(R"({}{{"name":"c{}","type":"{}"}})", i ? "," : "", i, cases[i].type);
        row += (i ? ", " : "") + std::string(cases[i].cell);
        expected.push_back(cases[i].value);
    }
    meta += "]";
    row += "]";
    // Enough rows for several batches read at once; the answer arrives in uneven pieces.
    constexpr std::size_t rows = 4000;
    // Puts one odd row at the given index. An index equal to the number of rows is never reached,
    // so body_with(rows, {}) gives a body with no odd row.
    auto body_with = [&](std::size_t odd_at, const std::string& odd) {
        std::string data = "[";
        for (std::size_t r = 0; r < rows; ++r)
            data += (r ? ",\n" : "") + (r == odd_at ? odd : row);
        return compact(meta, data + "]");
    };
    const std::string body = body_with(rows, {});
    auto read = [](const std::string& text, std::vector<query::Row>& got) {
        // Unpacks every row into values, so that the packed form is compared by what it holds.
        core::Connection::PackedSink sink
            = [&got](query::PackedRows&& packed) -> core::DbResult<void> {
            for (const auto& r : packed)
                got.push_back(r.values());
            return {};
        };
        // The reader is given the sink's address, so the sink is declared first and lives longer.
        connection::CompactReader reader(&sink);
        // 7777 bytes do not line up with the rows, so pieces end inside rows and cells. A false
        // from feed means that the reader wants no more.
        for (std::size_t at = 0; at < text.size(); at += 7777)
            if (!reader.feed(std::string_view(text).substr(at, 7777)))
                break;
        // Called after an early stop as well, since the reason for the stop comes out here.
        return reader.finish({}, {});
    };
    std::vector<query::Row> got;
    auto result = read(body, got);
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_EQ(got.size(), rows);
    // The first row is compared cell by cell so that a failure names the type and the literal; the
    // others are then compared as whole rows.
    for (std::size_t c = 0; c < expected.size(); ++c)
        EXPECT_EQ(got[0][c], expected[c]) << cases[c].type << " " << cases[c].cell;
    for (std::size_t r = 1; r < rows; ++r)
        ASSERT_EQ(got[r], expected) << "row " << r;

    // A malformed number, first or deep in a later batch, fails the whole answer.
    const std::string second = ", 18446744073709551615,";
    // Without a match the position arithmetic below would wrap around and replace the wrong part
    // of the row.
    ASSERT_NE(row.find(second), std::string::npos);
    // The first seven break JSON's grammar for numbers. 1e400 follows it but is beyond the range
    // of a double, and is refused as well.
    for (const char* bad : { "01", "1.", "-", "1e", "+1", "1x", "0x10", "1e400" }) {
        std::string odd = row;
        // The match is 23 characters: a comma and a space, 20 digits, a comma. Starting 2 further
        // on and replacing 23 - 3 = 20 swaps the digits alone and keeps both separators.
        odd.replace(row.find(second) + 2, second.size() - 3, bad);
        // Row 0 is met at once, row 3998 only after many good ones; the error must be the same
        // kind for both.
        for (std::size_t at : { std::size_t(0), rows - 2 }) {
            got.clear();
            auto refused = read(body_with(at, odd), got);
            ASSERT_FALSE(refused) << bad << " in row " << at;
            // The text in the parentheses depends on the literal, so the comparison ends at the
            // opening one.
            EXPECT_EQ(refused.error().text().rfind("Invalid JSONCompact response from "
                                                   "ClickHouse: the rows could not be read (",
                          0),
                0u)
                << refused.error().text();
        }
    }
}

// A console's first rows of a larger answer come from the row-limited answer, read by the same
// cell reading: the rows up to the limit with every cell's value, whether more rows followed,
// alike for a packed sink and for values, also where row lines arrive split between pieces; an
// unreadable line, a row of the wrong width and an exception written after some rows fail it.
TEST(ClickHouseExecute, RowLimitedAnswersKeepTheirValues)
{
    const auto cases = cell_cases();
    // In this format the names and the types are two lines of their own ahead of the rows, not one
    // list of objects.
    std::string names = "[", types = "[", row = "[";
    query::Row expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        names += fmt::format(R"({}"c{}")", i ? "," : "", i);
        types += fmt::format(R"({}"{}")", i ? "," : "", cases[i].type);
        row += (i ? ", " : "") + std::string(cases[i].cell);
        expected.push_back(cases[i].value);
    }
    // The row's line break is added after the loop, so that each row stands on exactly one line.
    const std::string head = names + "]\n" + types + "]\n";
    row += "]\n";
    // With the default odd_at no index matches, so n plain rows come out.
    auto lines = [&](std::size_t n, std::size_t odd_at = SIZE_MAX, const std::string& odd = {}) {
        std::string text;
        for (std::size_t r = 0; r < n; ++r)
            text += r == odd_at ? odd : row;
        return text;
    };
    // The body in uneven pieces, each sent a moment after the one before.
    auto in_pieces = [](std::string body) {
        Reply reply { 200, {}, "", false };
        // Each reply is a copy, sent from the start.
        reply.more = [body = std::move(body), at = std::size_t(0)](std::string& piece) mutable {
            // Called for piece after piece until it returns false, which ends the body.
            if (at >= body.size())
                return false;
            // The pause makes it likely that the pieces arrive separately, so that a row line
            // really is split between two reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // substr cuts the last piece short, and advancing by the piece's own size brings the
            // position exactly to the end.
            piece = body.substr(at, 7777);
            at += piece.size();
            return true;
        };
        return reply;
    };
    // Written into the body with no marker before it, unlike THROWN below, which has a line
    // "__exception__" ahead of the same text.
    const std::string old_text = "Code: 395, e.displayText() = DB::Exception: Value passed to "
                                 "'throwIf' function is non zero, e.what() = DB::Exception\n";
    // Against the limit of 500, MORE has 700 rows, EXACT just 500 and FEWER 3 with a blank line
    // after them. The failing answers have two or three good rows before the bad line, so the
    // failure comes once rows have already been read.
    const std::map<std::string, Reply> answers {
        { "MORE", in_pieces(head + lines(700)) },
        { "EXACT", in_pieces(head + lines(500)) },
        { "FEWER", { 200, {}, head + lines(3) + "\n", false } },
        { "GARBAGE", { 200, {}, head + lines(5, 3, "garbage here\n"), false } },
        { "WIDTH", { 200, {}, head + lines(5, 2, "[1, 2]\n"), false } },
        { "THROWN", { 200, {}, head + lines(3) + "__exception__\n" + old_text, false } },
        { "OLDER", { 200, {}, head + lines(3) + old_text, false } },
        { "NOTHING", { 200, {}, "", false } },
    };
    ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    // The row limit is what selects the line-by-line answer; without it the same statement would
    // be read as one document.
    auto limited = [](const char* statement) {
        auto request = query::QueryRequest::from_statement(statement);
        request.row_limit = 500;
        return request;
    };
    for (const char* statement : { "MORE", "EXACT", "FEWER" }) {
        // The comparison goes through std::string because two char pointers would be compared by
        // address.
        const std::size_t rows = statement == std::string("FEWER") ? 3 : 500;
        std::vector<query::Row> got;
        std::size_t chunks = 0;
        auto packed = c->execute_packed(
            limited(statement), [&](query::PackedRows&& chunk) -> core::DbResult<void> {
                ++chunks;
                for (const auto& r : chunk)
                    got.push_back(r.values());
                return {};
            });
        ASSERT_TRUE(packed) << statement << ": " << packed.error().text();
        // EXACT is the edge: 500 rows under a limit of 500 are complete, and only a row beyond the
        // limit makes the result truncated.
        EXPECT_EQ(packed->rows_truncated(), statement == std::string("MORE")) << statement;
        ASSERT_EQ(packed->columns.size(), cases.size());
        EXPECT_EQ(packed->columns[0].name, "c0");
        EXPECT_EQ(packed->columns[0].type_name, "UInt64");
        EXPECT_TRUE(packed->rows.empty()) << "the rows went to the sink";
        // However many pieces the body came in, the sink is called once with the rows together.
        EXPECT_EQ(chunks, 1u) << statement;
        ASSERT_EQ(got.size(), rows) << statement;
        // First row by cell for a telling message, the rest as whole rows.
        for (std::size_t k = 0; k < cases.size(); ++k)
            EXPECT_EQ(got[0][k], expected[k]) << cases[k].type << " " << cases[k].cell;
        for (std::size_t r = 1; r < rows; ++r)
            ASSERT_EQ(got[r], expected) << statement << " row " << r;
        // Sent a second time without a sink: values and packed rows must agree on the rows and on
        // whether more followed.
        auto values = c->execute(limited(statement));
        ASSERT_TRUE(values) << statement << ": " << values.error().text();
        EXPECT_EQ(values->rows_truncated(), packed->rows_truncated()) << statement;
        EXPECT_EQ(values->rows, got) << statement;
    }
    // A body with no header lines at all is a success without columns, as for a statement that
    // returns nothing.
    auto nothing = c->execute_packed(
        limited("NOTHING"), [](query::PackedRows&&) -> core::DbResult<void> { return {}; });
    ASSERT_TRUE(nothing) << nothing.error().text();
    EXPECT_TRUE(nothing->columns.empty());
    // Each text is the start of the expected message. The marked exception is reported in the
    // server's own words, while the unmarked one is taken for a row line that cannot be read.
    const std::pair<const char*, std::string> failures[] = {
        { "GARBAGE",
            "failed to read ClickHouse response: invalid JSONCompactEachRow line: garbage here" },
        { "WIDTH",
            "Invalid JSONCompact row width from ClickHouse: expected "
                + std::to_string(cases.size()) + ", received 2" },
        { "THROWN", "Value passed to 'throwIf' function is non zero" },
        { "OLDER",
            "failed to read ClickHouse response: invalid JSONCompactEachRow line: Code: 395" },
    };
    for (const auto& [statement, message] : failures) {
        // Shows whether the sink was called. Good rows precede the bad line in these answers, so
        // the reader has to hold them back until the answer is known to be whole.
        bool reached = false;
        auto r = c->execute_packed(
            limited(statement), [&](query::PackedRows&&) -> core::DbResult<void> {
                reached = true;
                return {};
            });
        ASSERT_FALSE(r) << statement;
        // An error without a formatted part is compared by its full text instead.
        const auto* f = r.error().formatted();
        const std::string text = f ? f->message : r.error().text();
        EXPECT_EQ(text.rfind(message, 0), 0u) << statement << ": " << text;
        EXPECT_FALSE(reached) << statement << ": no rows of a failed answer reach the grid";
        auto values = c->execute(limited(statement));
        ASSERT_FALSE(values) << statement;
        // The way the rows are delivered must not change the error a user sees.
        EXPECT_EQ(values.error().text(), r.error().text()) << statement;
    }
}

// Rows of a large answer one per line are gathered by lines; rows over several lines, the end of
// "data" and a malformed answer then still give what the same answer gives on one line, and an
// error after many rows names its own line.
TEST(ClickHouseExecute, RowsGatheredByLinesMatchTheReader)
{
    // The second column is an array, so a row has commas and brackets inside it as well as around
    // it.
    const std::string meta
        = R"x([{"name":"n","type":"UInt64"},{"name":"a","type":"Array(String)"}])x";
    constexpr std::size_t rows = 20000;
    // Rows from `spread_from` on have their cells over several lines.
    auto body = [&](std::size_t spread_from, std::size_t comma_missing_after) {
        // Row r is its number and an array of a text and r * 7, so a lost, repeated or shifted row
        // shows in the comparison.
        std::string data = "[";
        for (std::size_t r = 0; r < rows; ++r) {
            // A separator with a line break spreads one row over several lines, some of which end
            // in a comma just as a finished row does.
            const std::string sep = r >= spread_from ? ",\n  " : ", ";
            data += "[\"" + std::to_string(r) + "\"" + sep + "[\"a fairly long text\"" + sep + "\""
                + std::to_string(r * 7) + "\"]]";
            // The last row takes no comma. After row comma_missing_after the line break stays and
            // the comma goes, which makes the answer malformed without moving any line.
            if (r + 1 < rows)
                data += r == comma_missing_after ? "\n" : ",\n";
        }
        return compact(meta, data + "]");
    };
    auto read = [](const std::string& text, std::vector<query::Row>& got) {
        core::Connection::PackedSink sink
            = [&got](query::PackedRows&& packed) -> core::DbResult<void> {
            for (const auto& r : packed)
                got.push_back(r.values());
            return {};
        };
        connection::CompactReader reader(&sink);
        // Pieces of 65536 bytes hold many rows each, unlike the small ones used for split cells.
        for (std::size_t at = 0; at < text.size(); at += 65536)
            if (!reader.feed(std::string_view(text).substr(at, 65536)))
                break;
        return reader.finish({}, {});
    };
    // Takes its own copy and removes the line breaks. They stand between tokens and not inside a
    // text, so the JSON means the same afterwards.
    auto one_line = [](std::string text) {
        std::erase(text, '\n');
        return text;
    };
    // An index no row has; it stands for "no spread rows" and for "no missing comma" alike.
    constexpr std::size_t none = rows;
    // Three layouts: one row per line throughout, a change halfway through the answer, and rows
    // over several lines from the start.
    for (std::size_t spread_from : { none, rows / 2, std::size_t(0) }) {
        const std::string text = body(spread_from, none);
        std::vector<query::Row> got, expected;
        auto result = read(text, got);
        ASSERT_TRUE(result) << result.error().text();
        // The expected rows come from the same answer on a single line, where there are no lines
        // to gather by.
        ASSERT_TRUE(read(one_line(text), expected));
        ASSERT_EQ(got.size(), rows);
        EXPECT_EQ(got, expected) << "spread from row " << spread_from;
        // Row 19999 carries 19999 * 7 = 139993, which confirms that the last row came through in
        // its place.
        EXPECT_EQ(got[rows - 1][1],
            Value::array({ Value::text("a fairly long text"), Value::text("139993") }));
    }
    // Row r is on line r + 1; the row after the missing comma is refused where it begins, in a
    // batch gathered by lines or in the last one.
    for (std::size_t missing : { rows / 2, rows - 100 }) {
        std::vector<query::Row> got;
        auto refused = read(body(none, missing), got);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(),
            fmt::format("Invalid JSONCompact response from ClickHouse: unexpected '[' at line {} "
                        "column 1",
                missing + 2));
    }
}

// The server writes the members after "data" on lines that end in commas too. A piece of the
// answer that ends after one of them, with rows enough for a batch gathered by lines before it,
// still gives every row and no error.
TEST(ClickHouseExecute, RowsGatheredByLinesEndBeforeTheMembersAfterData)
{
    // Must agree with the figure in "rows" further down, which is also one of the texts searched
    // for.
    constexpr std::size_t rows = 20000;
    // Indented with tabs and spread over lines, so that "meta" also holds lines ending in commas
    // before the first row.
    std::string text = "{\n\t\"meta\":\n\t[\n\t\t{\n\t\t\t\"name\": \"n\",\n\t\t\t\"type\": "
                       "\"UInt64\"\n\t\t},\n\t\t{\n\t\t\t\"name\": \"s\",\n\t\t\t\"type\": "
                       "\"String\"\n\t\t}\n\t],\n\n\t\"data\":\n\t[\n";
    for (std::size_t r = 0; r < rows; ++r)
        text += "\t\t[\"" + std::to_string(r) + "\", \"name-" + std::to_string(r) + "\"]"
            + (r + 1 < rows ? ",\n" : "\n");
    text += "\t],\n\n\t\"rows\": 20000,\n\n\t\"statistics\":\n\t{\n\t\t\"elapsed\": 0.01,\n\t\t"
            "\"rows_read\": 20000,\n\t\t\"bytes_read\": 160000\n\t}\n}\n";
    // Three places where a piece may end: after the list of rows, after a member that follows it,
    // and after one inside "statistics". Each ends in a comma and a line break, like a row's line.
    for (const char* after : { "\t],\n", "\"rows\": 20000,\n", "\"rows_read\": 20000,\n" }) {
        // Searches from the end because the closing bracket of "meta" is followed by the same
        // characters; the sum puts the cut just behind the line break.
        const std::size_t split = text.rfind(after) + std::strlen(after);
        // Counting is enough here: a member line taken for a row would make the reading fail, and
        // a lost row would lower the number.
        std::size_t got = 0;
        core::Connection::PackedSink sink = [&got](query::PackedRows&& packed) {
            got += packed.size();
            return core::DbResult<void> {};
        };
        connection::CompactReader reader(&sink);
        // The first piece ends among the rows, as a large answer's first piece does.
        const std::size_t among = text.find("\t\t[\"10\"");
        // The pieces meet without gap or overlap: the start up to row 10, then the rows up to the
        // cut, then the remainder.
        for (const auto& [from, to] :
            { std::pair { std::size_t(0), among }, { among, split }, { split, text.size() } })
            if (!reader.feed(std::string_view(text).substr(from, to - from)))
                break;
        auto result = reader.finish({}, {});
        ASSERT_TRUE(result) << after << ": " << result.error().text();
        EXPECT_EQ(got, rows) << after;
    }
}

// An answer much larger than what waits between receiving and reading ends where its sink or
// a malformed row stops the reading, with that reason, and the connection goes on working.
TEST(ClickHouseExecute, ALargeAnswerStopsWhereItsReadingStops)
{
    const std::string meta = R"([{"name":"n","type":"UInt64"},{"name":"s","type":"String"}])";
    // Row bad_at has 01 as its second cell, a number JSON does not allow; an index no row reaches
    // gives a body without fault.
    auto data = [](std::size_t bad_at) {
        std::string d = "[";
        for (std::size_t i = 0; i < 300000; ++i)
            d += (i ? ",\n" : "") + std::string(i == bad_at ? "[\"1\", 01]" : "[\"")
                + (i == bad_at ? ""
                               : std::to_string(i) + "\", \"a fairly long text for each row\"]");
        return d + "]";
    };
    // The bad row is number 299,000 of 300,000, so nearly the whole answer is read before the
    // reading has to stop.
    const std::map<std::string, Reply> answers {
        { "GOOD", { 200, {}, compact(meta, data(std::string::npos)), true } },
        { "BAD", { 200, {}, compact(meta, data(299000)), true } },
    };
    ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    std::size_t rows = 0, chunks = 0;
    // Adds up the rows before deciding, so the chunk it refuses is counted too. The refusal comes
    // with the third chunk, while most of the answer is still to be read.
    auto refusing = [&](query::PackedRows&& packed) -> core::DbResult<void> {
        rows += packed.size();
        if (++chunks == 3)
            return tarvo_base::fail(core::DbError::query(core::FormattedError::create("full")));
        return {};
    };
    auto stopped = c->execute_packed(query::QueryRequest::from_statement("GOOD"), refusing);
    ASSERT_FALSE(stopped);
    // The sink's own error comes back unchanged, not wrapped in a message about reading or the
    // connection.
    EXPECT_EQ(stopped.error().text(), "full");
    // Fewer than the full count shows that delivery ended at the refusal.
    EXPECT_LT(rows, 300000u);
    auto counting = [&](query::PackedRows&& packed) -> core::DbResult<void> {
        rows += packed.size();
        return {};
    };
    // Sent on the connection whose last answer was broken off, so it also checks that nothing of
    // that answer is left in the way.
    auto bad = c->execute_packed(query::QueryRequest::from_statement("BAD"), counting);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text().rfind(
                  "Invalid JSONCompact response from ClickHouse: the rows could not be read (", 0),
        0u)
        << bad.error().text();
    // The counter still holds the rows of the two stopped answers.
    rows = 0;
    // After a refusal by the sink and one by the reader, the same connection must still deliver a
    // full answer.
    auto good = c->execute_packed(query::QueryRequest::from_statement("GOOD"), counting);
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_EQ(rows, 300000u);
}

// A statement that fails after some of its rows were sent ends as the server's error, read from
// the text the server wrote into the body: unmarked after the last row (older servers; the
// real one is in the server tests), or as the answer's "exception" member (newer servers, which
// cannot run here). A body cut short without such a text keeps the reader's own error.
TEST(ClickHouseExecute, AFailureAfterSomeRowsIsTheServersError)
{
    const std::string meta = R"([{"name":"n","type":"UInt64"},{"name":"s","type":"String"}])";
    const std::string old_text = "Code: 395, e.displayText() = DB::Exception: Value passed to "
                                 "'throwIf' function is non zero, e.what() = DB::Exception\n";
    // Starts with a line break and puts commas between rows alone, so the text can be cut or
    // closed straight after the last row.
    auto rows = [](std::size_t n) {
        std::string d;
        for (std::size_t i = 0; i < n; ++i)
            d += (i ? ",\n\t\t" : "\n\t\t") + std::string("[\"") + std::to_string(i)
                + "\", \"a fairly long text for each row\"]";
        return d;
    };
    // Leaves the object and its "data" list open; a case either closes them or ends inside them.
    const std::string head = "{\n\t\"meta\":\n" + meta + ",\n\t\"data\":\n\t[";
    struct Case {
        const char* statement;
        std::string body;
        std::string message; // a prefix of it
        // Empty where the error is the reader's own and so has no code from the server.
        std::optional<std::string> code;
    };
    // SMALL and LARGE differ in size alone, so that the server's text is found after a few rows
    // and after 200,000. AFTER has it behind a document that is already closed, NEWER inside the
    // JSON as a member. CUT is LARGE without the text and must not be given a server error.
    const std::vector<Case> cases {
        { "SMALL", head + rows(3) + old_text, "Value passed to 'throwIf' function is non zero",
            "395" },
        { "LARGE", head + rows(200000) + old_text, "Value passed to 'throwIf' function is non zero",
            "395" },
        { "AFTER", head + rows(2) + "\n\t],\n\t\"rows\": 2\n}\n" + old_text,
            "Value passed to 'throwIf' function is non zero", "395" },
        { "NEWER",
            "{\"meta\":" + meta
                + ",\"data\":[[\"1\",\"a\"]],\"exception\":\"Code: 395. "
                  "DB::Exception: Value passed to 'throwIf' function is non zero: while executing "
                  "'FUNCTION throwIf(...)'. (FUNCTION_THROW_IF_VALUE_IS_NON_ZERO)\"}",
            "Value passed to 'throwIf' function is non zero: while executing", "395" },
        { "CUT", head + rows(200000),
            "Invalid JSONCompact response from ClickHouse: ", std::nullopt },
    };
    std::map<std::string, Reply> answers;
    for (const auto& c : cases)
        answers[c.statement] = Reply { 200, {}, c.body, false };
    ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    for (const auto& t : cases) {
        // The sink takes whatever comes, so the failure has to come from the answer. Unlike the
        // row-limited reading, the test does not ask that no rows were delivered before it.
        auto r = c->execute_packed(query::QueryRequest::from_statement(t.statement),
            [](query::PackedRows&&) -> core::DbResult<void> { return {}; });
        ASSERT_FALSE(r) << t.statement;
        const auto* f = r.error().formatted();
        // The code is read from the formatted part, so an error without one fails the test here.
        ASSERT_TRUE(f) << t.statement;
        // "Code: 395" and "DB::Exception:" must be gone from the front of the message, in the
        // older and the newer wording alike.
        EXPECT_EQ(f->message.rfind(t.message, 0), 0u) << t.statement << ": " << f->message;
        // For CUT this checks that there is no code.
        EXPECT_EQ(f->code, t.code) << t.statement;
    }
}

TEST(ClickHouseGrants, WritePrivilegeProbe)
{
    struct Case {
        // Pasted in as a JSON cell, so the quotes belong to the case: "2" in quotes is text, and a
        // bare 2 is a number.
        const char* readonly; // the getSetting answer
        // Each row is an access type and a 0 or 1; a type with 1 does not count as granted in
        // full, as the case of ALL with 1 shows.
        const char* grants; // the grants rows, or null for a failing statement
        // A setting of 1 or 2, once trimmed, means read-only whatever the grants say, even if they
        // cannot be read. Otherwise the grants decide: ALL or INSERT is writable, SELECT alone
        // read-only. Types that settle nothing, such as CREATE TABLE or a lower-case select, give
        // Unknown.
        core::WritePrivilege expected;
    } cases[] = {
        { R"("2")", R"([["INSERT",0]])", core::WritePrivilege::ReadOnly },
        { R"(" 1 ")", R"([["ALL",0]])", core::WritePrivilege::ReadOnly },
        { R"("0")", R"([["SELECT",0]])", core::WritePrivilege::ReadOnly },
        { R"("0")", R"([["SELECT",0],["INSERT",0]])", core::WritePrivilege::Writable },
        { R"("0")", R"([["ALL",1],["SHOW",0]])", core::WritePrivilege::ReadOnly },
        { R"("0")", R"([["CREATE TABLE",0]])", core::WritePrivilege::Unknown },
        { R"("0")", R"([["select",0]])", core::WritePrivilege::Unknown },
        { R"("3")", R"([[" ALL ",0]])", core::WritePrivilege::Writable },
        { R"("0")", R"([["\tINSERT\n",0]])", core::WritePrivilege::Writable },
        { R"("\t2\n")", R"([["ALL",0]])", core::WritePrivilege::ReadOnly },
        { "2", R"([["ALL",0]])", core::WritePrivilege::Writable }, // a number is not the text
        { R"("1")", nullptr, core::WritePrivilege::ReadOnly },
        { R"("+0")", nullptr, core::WritePrivilege::Unknown },
    };
    // A fresh fake and connection per case, so that no finding can be carried over from the case
    // before.
    for (const auto& k : cases) {
        // The two probe statements share their first word, so the keys run on to the word that
        // tells them apart.
        const std::map<std::string, Reply> answers {
            { "SELECT getSetting",
                { 200, {},
                    compact(
                        R"([{"name":"r","type":"String"}])", std::string("[[") + k.readonly + "]]"),
                    true } },
            { "SELECT access_type",
                k.grants ? Reply { 200, {},
                    compact(
                        R"([{"name":"a","type":"String"},{"name":"p","type":"UInt8"}])", k.grants),
                    true }
                         : Reply { 404, {},
                             "Code: 60. DB::Exception: Table system.grants doesn't exist", true } },
        };
        ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
        auto c = connect_to(fake);
        ASSERT_TRUE(c);
        // Calling value() asserts that the probe itself succeeds: a failing grants statement has
        // to end as Unknown or ReadOnly, not as an error.
        EXPECT_EQ(c->probe_write_privilege().value(), k.expected)
            << k.readonly << " " << (k.grants ? k.grants : "fails");
    }
}

TEST(ClickHouseEstimate, MarksRatioAndSubqueryGuard)
{
    // The first estimate row belongs to another database and table and has to be passed over. The
    // second statement gives the table's totals, 4 parts and 160 marks, against which the selected
    // 2 parts and 40 marks are set.
    const std::map<std::string, Reply> answers {
        { "EXPLAIN ESTIMATE",
            { 200, {},
                compact(
                    R"([{"name":"database","type":"String"},{"name":"table","type":"String"},{"name":"parts","type":"UInt64"},{"name":"rows","type":"UInt64"},{"name":"marks","type":"UInt64"}])",
                    R"([["other","t","9","9","9"],["analytics","events","2","327680","40"]])"),
                true } },
        { "SELECT count(), sum(marks)",
            { 200, {},
                compact(R"([{"name":"c","type":"UInt64"},{"name":"m","type":"UInt64"}])",
                    R"([["4","160"]])"),
                true } },
    };
    ProtocolFake fake([&](const Request& r) { return by_statement(r, answers); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    // Three columns of 1000 compressed bytes each, of which the request below reads two.
    tarvo_db_core::data::TableProfile profile;
    for (const char* name : { "a", "b", "c" }) {
        auto col = tarvo_db_core::data::ColumnProfile::create(name, "UInt64");
        col.compressed_bytes = 1000;
        profile.columns.push_back(col);
    }
    query::TableBrowseRequest req;
    req.table = "events";
    req.columns = { "a", "c" };
    req.limit = 100;
    // Made of things that look like a subquery and are not: lists after IN in round and square
    // brackets, the word select inside a string, and a column named in within backticks. The guard
    // must let them pass.
    req.where_clause = "id IN (1, 2, 3) AND name = 'select' AND `in` = 1 AND x IN [1, 2]";
    auto e = c->estimate_table_read(req, profile);
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(e->rows, 327680u);
    // 40 of 160 marks is a quarter, so 1000 bytes become 250 for each column read. The first
    // number is the column's place in the profile, not in the request: "c" is requested second and
    // appears as 2.
    EXPECT_EQ(e->column_bytes,
        (std::vector<std::pair<std::size_t, std::uint64_t>> { { 0, 250 }, { 2, 250 } }));
    // 250 + 250; column "b" is not requested and adds nothing.
    EXPECT_EQ(e->total_bytes, 500u);
    // Parts come first and marks second, each as selected out of total.
    ASSERT_EQ(e->scans.size(), 2u);
    EXPECT_EQ(e->scans[0].selected, 2u);
    EXPECT_EQ(e->scans[0].total, 4u);
    EXPECT_EQ(e->scans[1].selected, 40u);
    EXPECT_EQ(e->scans[1].total, 160u);
    const auto sent = fake.requests().back().body;
    // The request before the last, because the statement for the totals is sent after the
    // estimate. The filter must arrive word for word, and the names in backticks.
    EXPECT_EQ(fake.requests()[fake.requests().size() - 2].body,
        "EXPLAIN ESTIMATE SELECT `a`, `c` FROM `events` WHERE " + *req.where_clause
            + " LIMIT 100 OFFSET 0");
    // A bare name after IN is a table to ClickHouse and so is refused like a written-out SELECT.
    // Both words have to be found in whatever case they are written.
    for (const char* filter :
        { "id IN (SELECT id FROM t)", "id IN t", "id in other_table", "x = 1 OR SeLeCt" }) {
        req.where_clause = filter;
        EXPECT_EQ(c->estimate_table_read(req, profile).error().text(),
            "Operation not supported: A filter with a subquery is not estimated: EXPLAIN ESTIMATE "
            "would run the subquery")
            << filter;
    }
}

TEST(ClickHouseCatalogue, KillActionRefusesHostileIds)
{
    // No entries at all, so every statement gets the default success, and a kill that does go out
    // succeeds.
    ProtocolFake fake([](const Request& r) { return by_statement(r, {}); });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    auto catalog = c->instance_catalog();
    ASSERT_TRUE(catalog);
    // Counted once the catalogue exists, so the requests for connecting and setting up are not
    // part of the comparison.
    const auto before = fake.requests().size();
    // A quote would end the string in the statement early; the space is refused because it is not
    // among the allowed characters. The ids are repeated in the message as they were given.
    for (const char* id : { "a'b", "a b", "x' OR 1=1 --" }) {
        auto r = catalog->execute_row_action("clickhouse.processes", "kill", { Value::text(id) });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
            std::string("clickhouse.processes kill: invalid query_id format: '") + id + "'");
    }
    // One character over the limit of 128, though every character is allowed.
    EXPECT_EQ(catalog
                  ->execute_row_action(
                      "clickhouse.processes", "kill", { Value::text(std::string(129, 'a')) })
                  .error()
                  .text(),
        "clickhouse.processes kill: invalid query_id format: '" + std::string(129, 'a') + "'");
    // An empty row is reported as an unreadable id and not read past its end.
    EXPECT_EQ(catalog->execute_row_action("clickhouse.processes", "kill", {}).error().text(),
        "clickhouse.processes kill: could not read query_id from row");
    // The row is empty here too, yet the action is what gets reported: the names are checked
    // before the row.
    EXPECT_EQ(catalog->execute_row_action("clickhouse.processes", "stop", {}).error().text(),
        "Operation not supported: row action 'stop' not supported for inspector "
        "'clickhouse.processes'");
    // Covers all the refusals above at once.
    EXPECT_EQ(fake.requests().size(), before) << "nothing was sent";
    // Spaces around the id are trimmed before the check, whereas the space inside "a b" was
    // refused.
    EXPECT_TRUE(catalog->execute_row_action(
        "clickhouse.processes", "kill", { Value::text("  ok-id_1  ") }));
    EXPECT_EQ(fake.requests().back().body, "KILL QUERY WHERE query_id = 'ok-id_1'");
    // An unknown metric is refused by its id, without a statement.
    EXPECT_EQ(catalog->fetch_metric_series("clickhouse.nope", {}).error().text(),
        "Operation not supported: unknown instance metric: clickhouse.nope");
    auto dashboard = catalog->default_dashboard();
    ASSERT_TRUE(dashboard);
    // Four metrics and the inspector of running queries; this number and the seven metrics below
    // change with the catalogue's tables.
    EXPECT_EQ(dashboard->widgets.size(), 5u);
    EXPECT_EQ(catalog->list_metrics().value().size(), 7u);
}

} // namespace

namespace {

// A browse of a server that ignores the page's LIMIT and sends 200,000 rows: the page holds
// its 50 rows and the rest of the answer is not read. No server here misbehaves so; the
// protocol fake plays one.
TEST(ClickHouseBrowse, APageReadsItsRowsAndNoMoreWhateverTheServerSends)
{
    constexpr std::size_t sent_rows = 200000;
    // Atomic because the fake's handler adds to it while the test reads it, and the two may run on
    // different threads.
    std::atomic<std::size_t> sent { 0 };
    ProtocolFake fake([&](const Request& r) -> Reply {
        // Requests that do not mention the table, such as the connect probe, get the default
        // answer and are not counted.
        if (r.body.find("events") == std::string::npos)
            return by_statement(r, {});
        // The format asked for in the header decides how the fake answers: in lines that can be
        // broken off, or as one document. The header is looked up by its lower-case name.
        const auto format = r.headers.find("x-clickhouse-format");
        if (format != r.headers.end() && format->second.find("EachRow") != std::string::npos) {
            // The body starts with the line of names and the line of types; the rows follow piece
            // by piece from the callback.
            Reply reply { 200, {}, "[\"s\"]\n[\"String\"]\n", false };
            reply.more = [&, at = std::size_t(0)](std::string& piece) mutable {
                if (at >= sent_rows)
                    return false;
                // Rows are appended below, so what the piece still holds has to go first.
                piece.clear();
                for (int i = 0; i < 1000; ++i, ++at)
                    piece += "[\"row-" + std::to_string(at) + "\"]\n";
                // Counts rows as they are handed over for sending, 1000 at a time, whether or not
                // the client reads them.
                sent += 1000;
                return true;
            };
            return reply;
        }
        std::string data = "[";
        for (std::size_t i = 0; i < sent_rows; ++i)
            data += (i ? ",\n[\"row-" : "[\"row-") + std::to_string(i) + "\"]";
        // A document is produced whole, so the full number is counted at once; a browse that asked
        // for this format would fail the last check of the test.
        sent = sent_rows;
        return { 200, {}, compact(R"([{"name":"s","type":"String"}])", data + "]"), true };
    });
    auto c = connect_to(fake);
    ASSERT_TRUE(c);
    query::TableBrowseRequest page;
    page.table = "events";
    page.limit = 50;
    auto read = c->browse_table(page);
    ASSERT_TRUE(read) << read.error().text();
    // The server ignores the limit, so it is the client that cuts the page at 50 rows.
    ASSERT_EQ(read->rows.size(), 50u);
    // The names and types lines were taken as headers and not as the first rows.
    EXPECT_EQ(read->rows.front().front(), Value::text("row-0"));
    // More than 50 rows may well have been handed over, as they go out by the thousand and wait in
    // buffers; what counts is that sending ended before all 200,000.
    EXPECT_LT(sent.load(), sent_rows) << "the whole answer was read";
}

} // namespace
