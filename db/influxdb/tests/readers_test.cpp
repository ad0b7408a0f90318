/*
 * Checks the readers that turn server answers into rows and columns: InfluxQL answers in JSON and
 * Flux answers in annotated CSV. Each format is read in one call from a whole body and also piece
 * by piece through a reader that is fed and then finished. The whole-body result is checked
 * against written-out values first and then serves as the measure for the piecewise one. Malformed
 * JSON must come back as an error value, while odd CSV cells come back as text.
 */
#include "db/influxdb/driver/influxql_stream.hpp"
#include "db/influxdb/driver/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarvo_db_influxdb::driver;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::ColumnKind;

// Joins each column's name and type into one text, so that a single comparison checks names,
// types, order and number.
std::vector<std::string> names(const tarvo_db_core::query::QueryResult& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.columns)
        out.push_back(c.name + ":" + c.type_name);
    return out;
}

TEST(InfluxqlJson, ReadsSeriesWithTypesFromTheFirstRow)
{
    // The null in the second row's time doesn't matter, because the first row decides the types.
    // The column "n" becomes an integer column because its first text, "12", reads as a whole
    // number, but the cell itself isn't converted.
    auto r = parse_influxql_json(R"({"results":[{"statement_id":0,"series":[{"name":"cpu",
        "columns":["time","count","host","ok","usage","n"],
        "values":[[1700000000123,3,"a",true,1.5,"12"],[null,4,"b",false,2,null]]}]}]})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(names(*r),
        (std::vector<std::string> { "time:timestamp_ms", "count:integer", "host:text", "ok:boolean",
            "usage:float", "n:integer" }));
    // The column named "time" is marked as the key as well as being typed as a timestamp.
    EXPECT_EQ(r->columns[0].kind, ColumnKind::Timestamp);
    EXPECT_TRUE(r->columns[0].primary_key);
    ASSERT_EQ(r->rows.size(), 2u);
    const auto* t = r->rows[0][0].get_if<tarvo_db_core::core::DateTime>();
    ASSERT_TRUE(t);
    // 1700000000123 ms is 2023-11-14 22:13:20.123 UTC, so the 123 ms left over become 123,000,000
    // nanoseconds.
    EXPECT_EQ(t->date.year, 2023);
    EXPECT_EQ(t->time.nanos, 123'000'000u);
    EXPECT_EQ(r->rows[0][1], Value::integer(3));
    EXPECT_EQ(r->rows[0][3], Value::boolean(true));
    EXPECT_EQ(r->rows[1][4], Value::floating(2.0)); // a float column keeps integers as floats
    EXPECT_EQ(r->rows[0][5], Value::text("12")); // JSON texts stay texts
    EXPECT_TRUE(r->rows[1][0].is_null());
}

// The first series names the columns even without rows (typed as text, "time" as times); a
// lone such series gives its columns and no rows.
TEST(InfluxqlJson, AFirstSeriesWithoutRowsNamesTheColumns)
{
    // The second series has a column "w" that the first doesn't name. The result still shows the
    // columns of the first, with the series name put in front because there are two series.
    auto r = parse_influxql_json(R"({"results":[{"statement_id":0,"series":[
        {"name":"cpu","columns":["time","v"]},
        {"name":"mem","columns":["time","v","w"],"values":[[1,2,3]]}]}]})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(
        names(*r), (std::vector<std::string> { "_series:text", "time:timestamp_ms", "v:text" }));
    // The single row comes from "mem". Its cells are shifted by one by the series name, so index 2
    // is "v".
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][0], Value::text("mem"));
    EXPECT_EQ(r->rows[0][2], Value::integer(2)); // a number stays one in a text column

    // With a single series there is nothing to tell apart, so no "_series" column is added.
    auto lone = parse_influxql_json(
        R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v"]}]}]})");
    ASSERT_TRUE(lone) << lone.error().display();
    EXPECT_EQ(names(*lone), (std::vector<std::string> { "time:timestamp_ms", "v:text" }));
    EXPECT_TRUE(lone->rows.empty());
}

TEST(InfluxqlJson, MarksStatementsAndSeriesWhenThereAreSeveral)
{
    // Two statements add the statement number, and the two series of the first add the series
    // name; both stand before the columns of the first series.
    auto r = parse_influxql_json(R"({"results":[
        {"series":[{"name":"a","columns":["time","v"],"values":[[0,1]]},
                   {"name":"b","columns":["time","v"],"values":[[0,2]]}]},
        {"series":[{"name":"measurements","columns":["name"],"values":[["cpu"]]}]}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(names(*r),
        (std::vector<std::string> {
            "statement_index:integer", "_series:text", "time:timestamp_ms", "v:integer" }));
    // The rows keep the order of the answer: "a" and "b" from statement 0, then the one from
    // statement 1. That statement has a single series, so its row carries no series name: the
    // number and one cell, under four columns.
    ASSERT_EQ(r->rows.size(), 3u);
    EXPECT_EQ(r->rows[1][1], Value::text("b"));
    EXPECT_EQ(r->rows[2][0], Value::integer(1));
    EXPECT_EQ(r->rows[2].size(), 2u); // neither padded nor cut
}

// Series of one measurement grouped by tags differ only in their tags: each row's series name
// carries them as the server writes a series key, so that the groups can be told apart.
TEST(InfluxqlJson, GroupedSeriesAreNamedWithTheirTags)
{
    auto r = parse_influxql_json(R"({"results":[{"series":[
        {"name":"cpu","tags":{"host":"","dc":"eu"},"columns":["time","mean"],"values":[[0,2.5]]},
        {"name":"cpu","tags":{"host":"a","dc":"eu"},"columns":["time","mean"],"values":[[0,2.5]]},
        {"name":"cpu load","tags":{"host":"b,c=d e","dc":"eu","n":1},"columns":["time","mean"],
         "values":[[0,2.5]]},
        {"name":"cpu","columns":["time","mean"],"values":[[0,2.5]]}]}]})");
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(names(*r),
        (std::vector<std::string> { "_series:text", "time:timestamp_ms", "mean:float" }));
    std::vector<Value> series;
    for (const auto& row : r->rows)
        series.push_back(row[0]);
    // The server's tag order is kept; a tag without a value, or one that is no text, is left
    // out as from a series key.
    EXPECT_EQ(series,
        (std::vector<Value> { Value::text("cpu,dc=eu"), Value::text("cpu,host=a,dc=eu"),
            Value::text(R"(cpu\ load,host=b\,c\=d\ e,dc=eu)"), Value::text("cpu") }));
}

TEST(InfluxqlJson, ReportsErrorsAndMalformedAnswers)
{
    // A null text leaves the wording unchecked where the input breaks off. In the case with "boom"
    // the first statement has a good row, yet the error of the second makes the whole answer an
    // error, of kind Query because the server reported it.
    struct Case {
        const char* body;
        InfluxParseError::Kind kind;
        const char* text;
    } cases[] = {
        { R"({"results":[]})", InfluxParseError::Kind::Malformed, "empty 'results' array" },
        { R"([1])", InfluxParseError::Kind::Malformed, "missing 'results' array" },
        { R"({"results":{}})", InfluxParseError::Kind::Malformed, "missing 'results' array" },
        { R"({"results":[{"series":[{"name":"a","columns":["v"],"values":[[1]]}]},{"error":"boom"}]})",
            InfluxParseError::Kind::Query, "boom" },
        { "", InfluxParseError::Kind::Malformed, nullptr },
        { R"({"results":[{"series":[)", InfluxParseError::Kind::Malformed, nullptr },
    };
    for (const auto& c : cases) {
        auto r = parse_influxql_json(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().kind, c.kind) << c.body;
        if (c.text) {
            EXPECT_EQ(r.error().text, c.text);
        }
    }
    // A result without series is a success with no columns, not a malformed answer.
    auto write = parse_influxql_json(R"({"results":[{"statement_id":0}]})");
    ASSERT_TRUE(write);
    EXPECT_TRUE(write->columns.empty());
}

TEST(InfluxqlJson, RefusesDeepNestingWithoutCrashing)
{
    // The brackets are balanced, so the depth of 1000 inside one cell is the sole reason to refuse
    // the text. A reader that recursed without a limit could exhaust the stack and end the test
    // program.
    std::string deep = R"({"results":[{"series":[{"name":"a","columns":["v"],"values":[[)";
    deep += std::string(1000, '[') + std::string(1000, ']') + "]]}]}]}";
    auto r = parse_influxql_json(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, InfluxParseError::Kind::Malformed);
}

TEST(InfluxqlJson, TimeColumnTakesTextsAndOutOfRangeNumbers)
{
    // Digits in quotes are read as milliseconds, like a bare number. A value that can't become a
    // time (a fraction, the largest 64-bit number, a word) is kept as its text, so no cell is
    // lost.
    auto r = parse_influxql_json(R"({"results":[{"series":[{"name":"a","columns":["time"],
        "values":[["2024-01-01T00:00:00Z"],["1000"],[1.5],[9223372036854775807],["soon"]]}]}]})");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->rows[0][0].get_if<tarvo_db_core::core::DateTime>());
    EXPECT_TRUE(r->rows[1][0].get_if<tarvo_db_core::core::DateTime>());
    EXPECT_EQ(r->rows[2][0], Value::text("1.5"));
    EXPECT_EQ(r->rows[3][0], Value::text("9223372036854775807"));
    EXPECT_EQ(r->rows[4][0], Value::text("soon"));
}

// The answer read as it arrives, cut anywhere, gives what the whole body gives; a row budget
// keeps the first rows and says that it cut.
TEST(InfluxqlJson, ReadInPiecesAsItArrives)
{
    // Each body is hard in its own way when cut: escapes and an object inside a cell, several
    // series and statements, values that arrive before their column names, tags that arrive after
    // them, and an error after good rows. For the late names the reader must hold on to the rows
    // it has already seen.
    const std::string bodies[] = {
        R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v","s"],
            "values":[[1700000000123,1.5,"a\"b"],[null,2,{"k":[1]}],[3,true,"\u00e9"]]}]}]})",
        R"({"results":[{"series":[{"name":"a","columns":["time","v"],"values":[[0,1]]},
            {"name":"b","columns":["time","v"],"values":[[0,2],[1,3]]}]},
            {"series":[{"name":"m","columns":["name"],"values":[["cpu"]]}]}]})",
        R"({"results":[{"series":[{"name":"late","values":[[1,"x"]],"columns":["time","t"]}]}]})",
        R"({"results":[{"series":[{"name":"m","tags":{"h":"a b"},"columns":["v"],"values":[[1]]},
            {"name":"m","columns":["v"],"tags":{"h":"b"},"values":[[1]]}]}]})",
        R"({"results":[{"series":[{"name":"a","columns":["v"],"values":[[1]]}]},{"error":"boom"}]})",
    };
    for (const auto& body : bodies) {
        const auto whole = parse_influxql_json(body);
        for (std::size_t piece : { 1u, 2u, 3u, 5u, 7u, 64u }) {
            InfluxqlReader reader;
            for (std::size_t at = 0; at < body.size(); at += piece)
                if (!reader.feed(std::string_view(body).substr(at, piece)))
                    break;
            // Called even when a piece was refused, since this is where the error is handed over.
            auto read = reader.finish();
            ASSERT_EQ(static_cast<bool>(read), static_cast<bool>(whole)) << piece << body;
            if (!read) {
                EXPECT_EQ(read.error().text, whole.error().text);
                continue;
            }
            EXPECT_EQ(names(read->result), names(*whole)) << piece;
            ASSERT_EQ(read->rows.size(), whole->rows.size()) << piece;
            // The reader keeps packed rows, so each is unpacked before it is compared with the
            // plain row of the whole body.
            for (std::size_t r = 0; r < whole->rows.size(); ++r)
                EXPECT_EQ(read->rows.row(r), whole->rows[r]) << piece << " row " << r;
        }
    }
    // The second body has four rows in all, so a budget of 2 ends in the middle of series "b", and
    // the budget counts across series.
    InfluxqlReader budget(2);
    ASSERT_TRUE(budget.feed(bodies[1]));
    auto cut = budget.finish();
    ASSERT_TRUE(cut) << cut.error().display();
    EXPECT_EQ(cut->rows.size(), 2u);
    EXPECT_TRUE(cut->cut);
    // The time cell is compared with itself, so this checks the statement number, the series name,
    // the value and the length of the row.
    EXPECT_EQ(cut->rows.row(1),
        (std::vector<Value> {
            Value::integer(0), Value::text("b"), cut->rows.row(1)[2], Value::integer(2) }));
}

TEST(FluxCsv, ReadsTheUsualTable)
{
    // The first field of a line is empty on data lines and holds the annotation name on "#" lines.
    // It isn't a column of the result, so the names begin with "result".
    const char* body
        = "#datatype,string,long,dateTime:RFC3339,dateTime:RFC3339,dateTime:RFC3339,"
          "double,string,string\r\n"
          "#group,false,false,true,true,false,false,true,true\r\n"
          "#default,_result,,,,,,,\r\n"
          ",result,table,_start,_stop,_time,_value,_field,_measurement\r\n"
          ",,0,2024-01-01T00:00:00Z,2024-01-02T00:00:00Z,2024-01-01T01:00:00Z,1.5,usage,"
          "cpu\r\n"
          ",,0,2024-01-01T00:00:00Z,2024-01-02T00:00:00Z,2024-01-01T02:00:00Z,,usage,"
          "cpu\r\n\r\n";
    auto r = parse_flux_csv(body);
    ASSERT_TRUE(r);
    EXPECT_EQ(names(*r),
        (std::vector<std::string> { "result:text", "table:integer", "_start:datetime",
            "_stop:datetime", "_time:datetime", "_value:float", "_field:text",
            "_measurement:text" }));
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0][1], Value::integer(0));
    // Flux times stay as the text the server sent, unlike the InfluxQL time column, although the
    // column is typed as datetime.
    EXPECT_EQ(r->rows[0][4], Value::text("2024-01-01T01:00:00Z"));
    EXPECT_EQ(r->rows[0][5], Value::floating(1.5));
    // An empty cell in a number column is null, not zero.
    EXPECT_TRUE(r->rows[1][5].is_null());
}

TEST(FluxCsv, TablesCellsAndRaggedLines)
{
    // The second table has four columns. The row with "y" brings three cells and is filled up with
    // null, and the row with "z" brings five and loses the last.
    const char* body = "#datatype,string,long\n,a,b\n\n"
                       "#datatype,string,long,boolean,unsignedLong\n,a,b,c,d\n"
                       ",x,12,true,18446744073709551615\n,y,+12,yes\n,z,1.5,tRUE,1,extra\n\n"
                       "#datatype,string\n,other\n,\"q,\"\"uoted\"\"\"\n";
    auto r = parse_flux_csv(body);
    ASSERT_TRUE(r);
    // The first table has no rows, so the columns come from the second.
    EXPECT_EQ(
        names(*r), (std::vector<std::string> { "a:text", "b:integer", "c:boolean", "d:integer" }));
    ASSERT_EQ(r->rows.size(), 4u);
    EXPECT_EQ(r->rows[0][1], Value::integer(12));
    EXPECT_EQ(r->rows[0][2], Value::boolean(true));
    // 2^64 - 1 doesn't fit a signed 64-bit integer, so the cell keeps its digits as text and isn't
    // wrapped or rounded.
    EXPECT_EQ(r->rows[0][3], Value::text("18446744073709551615"));
    EXPECT_EQ(r->rows[1][1], Value::integer(12));
    // A cell that doesn't fit its column's type stays text, and booleans are matched by exact
    // letter case, so "tRUE" isn't one.
    EXPECT_EQ(r->rows[1][2], Value::text("yes"));
    EXPECT_TRUE(r->rows[1][3].is_null());
    EXPECT_EQ(r->rows[2][1], Value::text("1.5"));
    EXPECT_EQ(r->rows[2][2], Value::text("tRUE"));
    EXPECT_EQ(r->rows[2].size(), 4u);
    // The row of the third table has one cell: rows are fitted to the header of their own table,
    // not to the columns of the result.
    EXPECT_EQ(r->rows[3], (std::vector<Value> { Value::text("q,\"uoted\"") }));
}

// A datatype line types every row of its table, also the rows above it, and the columns when
// the table is the first with rows; the next table starts untyped.
TEST(FluxCsv, TheLastDatatypeLineOfATableTypesAllItsRows)
{
    // When the row with 12 arrives there is no type yet, and the row with 13 stands under "long".
    // Converting them on arrival would give a text and an integer; held until the blank line, both
    // become floating values by the last type line.
    const char* body = ",a,b\n,x,12\n#datatype,string,long\n,y,13\n#datatype,string,double\n"
                       ",z,1.5\n\n,a,b\n,w,7\n";
    auto r = parse_flux_csv(body);
    ASSERT_TRUE(r);
    EXPECT_EQ(names(*r), (std::vector<std::string> { "a:text", "b:float" }));
    ASSERT_EQ(r->rows.size(), 4u);
    EXPECT_EQ(r->rows[0][1], Value::floating(12));
    EXPECT_EQ(r->rows[1][1], Value::floating(13));
    EXPECT_EQ(r->rows[2][1], Value::floating(1.5));
    // No type line stands in the second table, so 7 is text: the "double" of the first table must
    // not carry over.
    EXPECT_EQ(r->rows[3][1], Value::text("7"));
    // Past a budget the rows are left out, and the columns are still named.
    FluxReader none(0);
    none.feed(body);
    auto read = none.finish();
    EXPECT_EQ(names(read.result), names(*r));
    // A budget of 0 is a real limit that keeps nothing, unlike a reader made without one.
    EXPECT_EQ(read.rows.size(), 0u);
    EXPECT_TRUE(read.cut);
}

// A quote encloses a field only where the field begins; inside a field it is a character.
TEST(FluxCsv, QuotesEncloseWholeFieldsOnly)
{
    // In the fourth case the doubled quotes each stand for one and the last one closes the field.
    // Two commas give three empty fields, since a line has one field more than it has separators.
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        { "a\"b,c", { "a\"b", "c" } },
        { "\"a,b\",c", { "a,b", "c" } },
        { "\"\",x", { "", "x" } },
        { "\"say \"\"hi\"\"\"", { "say \"hi\"" } },
        { "5\" pipe,\"2\"", { "5\" pipe", "2" } },
        { ",,", { "", "", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_csv_line(c.line), c.fields) << c.line;
}

TEST(FluxCsv, EmptyAndAnnotationOnlyBodiesGiveEmptyResults)
{
    // Annotations alone name no columns, because the names come from the header line. An empty
    // answer is a success, not an error.
    for (const char* body : { "", "  \n\n \r\n", "#datatype,string\n#group,false\n" }) {
        auto r = parse_flux_csv(body);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->columns.empty());
        EXPECT_TRUE(r->rows.empty());
    }
}

TEST(Numbers, ReadStrictly)
{
    // The smallest value has a magnitude one above the largest positive one, so reading the digits
    // first and negating afterwards would overflow. The next line shows that same magnitude
    // refused without the sign.
    EXPECT_EQ(read_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_FALSE(read_i64("9223372036854775808"));
    // A sign alone holds no number, and white space isn't trimmed, so callers must pass the bare
    // number.
    EXPECT_FALSE(read_i64("+"));
    EXPECT_FALSE(read_i64("1 "));
    EXPECT_EQ(read_f64("-1.5e3"), -1500.0);
    // The names of infinity and NaN are accepted with capitals, and a sign may stand before
    // infinity.
    EXPECT_TRUE(std::isinf(*read_f64("-Infinity")));
    EXPECT_TRUE(std::isnan(*read_f64("NaN")));
    // The whole text must be used up, and an exponent needs digits before it.
    EXPECT_FALSE(read_f64("1.5x"));
    EXPECT_FALSE(read_f64("e5"));
}

// Fed in pieces of any size, the reader gives what the whole answer gives; a budget keeps the
// first rows and says the rest were left out.
TEST(FluxCsv, ReadInPiecesAsItArrives)
{
    // The body ends without a line feed, so the last row is still an unfinished line when finish()
    // is called and must be taken in there. Two tables of two rows each give the four rows
    // expected below.
    const std::string body
        = "#datatype,string,long,boolean\r\n,a,b,c\r\n,x,12,true\r\n"
          ",\"q,\"\"uoted\"\"\",-3,\r\n\r\n#datatype,string,double\n,a,b\n,y,1.5\n,z,x";
    const auto whole = parse_flux_csv(body);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->rows.size(), 4u);
    // "x" in a column of type double can't be converted and stays text.
    EXPECT_EQ(whole->rows[3], (std::vector<Value> { Value::text("z"), Value::text("x") }));
    // Pieces of one byte separate the carriage return from its line feed and cut through the
    // doubled quotes, so the reader must not act on a line before its end has arrived.
    for (std::size_t piece : { 1u, 2u, 3u, 5u, 7u, 64u }) {
        FluxReader reader;
        for (std::size_t at = 0; at < body.size(); at += piece)
            reader.feed(std::string_view(body).substr(at, piece));
        auto read = reader.finish();
        EXPECT_EQ(names(read.result), names(*whole)) << piece;
        ASSERT_EQ(read.rows.size(), whole->rows.size()) << piece;
        for (std::size_t r = 0; r < whole->rows.size(); ++r)
            EXPECT_EQ(read.rows.row(r), whole->rows[r]) << piece << " row " << r;
        // A reader without a budget must never report a cut.
        EXPECT_FALSE(read.cut);
    }
    // The budget counts across tables: both rows of the first and one of the second make three,
    // and the fourth is left out.
    FluxReader budget(3);
    budget.feed(body);
    auto cut = budget.finish();
    EXPECT_EQ(cut.rows.size(), 3u);
    EXPECT_TRUE(cut.cut);
    // The last row kept comes from the second table, so it must have that table's two cells and
    // types even though the table was only partly kept.
    EXPECT_EQ(cut.rows.row(2), whole->rows[2]);
}

} // namespace
