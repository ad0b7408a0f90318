// Export texts read back by a parser of their format where one exists.

#include "testing/run_command.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-db/extract/extract.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <limits>

using namespace tarvo_db;
using namespace tarvo_db::extract;

namespace {

Grid sample()
{
    Grid g;
    g.columns = { { "id", "int4", true, true }, { "name", "text", false, false },
        { "score", "numeric", false, true }, { "1st place", "text", false, false } };
    g.values = PackedRows::of({ { Value::integer(1), Value::text("a,b \"q\"\nline"),
                                    Value::decimal("2.5"), Value::null() },
        { Value::integer(2), Value::text("it's | x"), Value::decimal("NaN"), Value::boolean(true) },
        { Value::integer(3), Value::text("  "), Value::null(), Value::text("tab\there") } });
    return g;
}

// A reader for RFC 4180 text with a chosen delimiter.
std::vector<std::vector<std::string>> read_delimited(const std::string& text, char delimiter)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field.push_back('"'), ++i;
            else if (c == '"')
                quoted = false;
            else
                field.push_back(c);
        } else if (c == '"') {
            quoted = true;
        } else if (c == delimiter) {
            rows.back().push_back(field), field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field), field.clear();
            rows.emplace_back();
        } else {
            field.push_back(c);
        }
        any = true;
    }
    if (any)
        rows.pop_back();
    return rows;
}

std::string run(Extractor e, ExtractOptions o = {}, std::vector<std::string> hidden = {},
    DbEngine engine = DbEngine::Postgres)
{
    return extract::extract(engine, "sales.orders", sample(), hidden, e, o);
}

} // namespace

TEST(Extract, DelimitedFormatsReadBackCellForCell)
{
    struct Case {
        Extractor e;
        char delimiter;
    } cases[] = { { Extractor::Csv, ',' }, { Extractor::PipeSeparated, '|' },
        { Extractor::SemicolonSeparated, ';' } };
    for (const auto& c : cases) {
        SCOPED_TRACE(extractor_label(c.e));
        auto rows = read_delimited(run(c.e, { true, true, false }), c.delimiter);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0], (std::vector<std::string> { "", "id", "name", "score", "1st place" }));
        EXPECT_EQ(rows[1], (std::vector<std::string> { "1", "1", "a,b \"q\"\nline", "2.5", "" }));
        EXPECT_EQ(rows[2], (std::vector<std::string> { "2", "2", "it's | x", "NaN", "true" }));
        EXPECT_EQ(rows[3][2], "  ");
    }
    EXPECT_NE(
        run(Extractor::Csv).find("\n3,  ,,"), std::string::npos); // spaces alone stay unquoted
    EXPECT_EQ(run(Extractor::SemicolonSeparated).find("\"it's"),
        std::string::npos); // no quotes without a semicolon
    const std::string tsv = run(Extractor::Tsv);
    EXPECT_NE(tsv.find("a,b \"q\"\\nline"), std::string::npos);
    EXPECT_NE(tsv.find("tab\\there"), std::string::npos);
    auto transposed = read_delimited(run(Extractor::Csv, { true, true, true }), ',');
    ASSERT_EQ(transposed.size(), 5u);
    EXPECT_EQ(transposed[0], (std::vector<std::string> { "", "1", "2", "3" }));
    EXPECT_EQ(transposed[1], (std::vector<std::string> { "id", "1", "2", "3" }));
}

TEST(Extract, JsonParsesWithTypedValues)
{
    auto j = nlohmann::json::parse(run(Extractor::Json));
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["id"], 1);
    EXPECT_EQ(j[0]["score"], 2.5);
    EXPECT_EQ(j[0]["name"], "a,b \"q\"\nline");
    EXPECT_TRUE(j[0]["1st place"].is_null());
    EXPECT_EQ(j[1]["score"], "NaN"); // not a finite number: a string
    EXPECT_EQ(j[1]["1st place"], true);
    EXPECT_EQ(j[2]["1st place"], "tab\there");
    auto hidden
        = nlohmann::json::parse(run(Extractor::Json, {}, { "id", "name", "score", "1st place" }));
    EXPECT_EQ(hidden, nlohmann::json::parse("[{},{},{}]"));
    EXPECT_EQ(extract::extract(DbEngine::Postgres, "t", Grid {}, {}, Extractor::Json, {}), "[]\n");
}

TEST(Extract, XmlAndHtmlParse)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(run(Extractor::Xml).c_str()));
    auto rows = doc.child("rows");
    auto first = rows.child("row");
    EXPECT_STREQ(first.child("name").text().get(), "a,b \"q\"\nline");
    EXPECT_TRUE(first.child("_1st_place")); // a digit first gets "_", the space becomes "_"
    EXPECT_FALSE(first.child("_1st_place").first_child()); // null: an empty element
    EXPECT_STREQ(first.next_sibling("row").child("name").text().get(), "it's | x");

    pugi::xml_document html;
    ASSERT_TRUE(html.load_string(run(Extractor::HtmlTable, { true, false, false }).c_str()));
    auto table = html.child("table");
    EXPECT_STREQ(table.child("thead").child("tr").child("th").text().get(), "id");
    auto cells = table.child("tbody").child("tr").children("td");
    std::vector<std::string> texts;
    for (auto td : cells)
        texts.emplace_back(td.text().get());
    EXPECT_EQ(texts, (std::vector<std::string> { "1", "a,b \"q\"\nline", "2.5", "" }));
}

// Element names made of column names that hold spaces of other kinds, symbols, letters of other
// scripts with their combining marks, numbers XML refuses in names, and bytes that are no UTF-8:
// libxml2 reads every export as well-formed XML, and the names keep their letters.
TEST(Extract, XmlElementNamesAreXmlNames)
{
    struct Case {
        std::string column, element;
    } cases[] = {
        { "net\u00A0total", "net_total" }, // no-break space
        { "a\u2192b", "a_b" }, // arrow
        { "\u00E9t\u00E9", "\u00E9t\u00E9" },
        { "\u0924\u093F\u0925\u093F", "\u0924\u093F\u0925\u093F" }, // a vowel sign stays
        { "\u0939\u093F\u0928\u094D\u0926\u0940", "\u0939\u093F\u0928\u094D\u0926\u0940" },
        { "latency \u00B5s", "latency__s" }, // a letter XML names cannot hold
        { "m\u00B2", "m_" },
        { "\u00B2nd", "__nd" },
        { "\u2460", "__" }, // a circled digit: a number, but no XML name character
        { "\u0661\u0662", "_\u0661\u0662" }, // digits of another script begin no name
        { "\u0301x", "_\u0301x" }, // a combining mark begins no name
        { "\u65e5\u4ed8", "\u65e5\u4ed8" },
        { "ns:tag", "ns_tag" },
        { "bad\xFF\xFE"
          "byte",
            "bad__byte" },
        { "", "_" },
        { "x-1.2_y", "x-1.2_y" },
    };
    Grid g;
    for (const auto& c : cases)
        g.columns.push_back({ c.column, "text", false, false });
    std::vector<Value> row;
    for (std::size_t i = 0; i < g.columns.size(); ++i)
        row.push_back(Value::text("v" + std::to_string(i)));
    g.values = PackedRows::of({ row });
    const std::string xml = extract::extract(DbEngine::Postgres, "t", g, {}, Extractor::Xml, {});
    const torvane_testing::TempDir dir;
    dir.write("export.xml", xml);
    const auto file = dir.path / "export.xml";
    const auto lint = torvane_testing::run_command(
        "xmllint --noout " + torvane_testing::quoted(file.string()) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output << xml;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_NE(xml.find("<" + c.element + ">v" + std::to_string(i) + "</" + c.element + ">"),
            std::string::npos)
            << c.column << "\n"
            << xml;
    }
}

TEST(Extract, MarkdownOneRowAndPrettyLayouts)
{
    const std::string md = run(Extractor::Markdown, { true, false, false });
    EXPECT_TRUE(md.starts_with("| id | name | score | 1st place |\n| --- | --- | --- | --- |\n"));
    EXPECT_NE(md.find("| 2 | it's \\| x | NaN | true |\n"), std::string::npos);
    EXPECT_NE(md.find("a,b \"q\" line"), std::string::npos);
    EXPECT_EQ(run(Extractor::OneRow).substr(0, run(Extractor::OneRow).find('\n')), "1, a,b \"q\"");

    Grid g;
    g.columns = { { "n", "int4", false, true }, { "label", "text", false, false } };
    g.values = PackedRows::of(
        { { Value::integer(5), Value::text("héllo") }, { Value::integer(100), Value::null() } });
    EXPECT_EQ(
        extract::extract(DbEngine::Postgres, "t", g, {}, Extractor::Pretty, { true, false, false }),
        "  n  label\n"
        "---  -----\n"
        "  5  héllo\n"
        "100  null\n");
}

TEST(Extract, SqlFormsQuoteForTheEngine)
{
    const std::string inserts = run(Extractor::SqlInserts, {}, { "1st place" });
    EXPECT_TRUE(inserts.starts_with("INSERT INTO \"sales.orders\" (\"id\", \"name\", \"score\") "
                                    "VALUES (1, 'a,b \"q\"\nline', 2.5);\n"));
    EXPECT_NE(run(Extractor::SqlUpdates, {}, { "1st place" }).find("WHERE \"id\" = 2;"),
        std::string::npos);
    EXPECT_EQ(run(Extractor::WhereClause), "\"id\" IN (1, 2, 3)\n");
    EXPECT_NE(
        run(Extractor::SqlInserts, {}, {}, DbEngine::Mysql).find("`name`"), std::string::npos);
    EXPECT_EQ(quote_text(DbEngine::Mysql, "a\\'b"), "_utf8mb4 X'615c2762'");
    EXPECT_EQ(quote_text(DbEngine::Postgres, "a\\'b"), "E'a\\\\''b'");
    EXPECT_EQ(quote_ident(DbEngine::Mssql, "a]b"), "[a]]b]");

    Grid nokey;
    nokey.columns = { { "a", "text", false, false }, { "b", "int4", false, true } };
    nokey.values = PackedRows::of(
        { { Value::null(), Value::integer(1) }, { Value::text("x"), Value::integer(2) } });
    EXPECT_EQ(extract::extract(DbEngine::Postgres, "t", nokey, {}, Extractor::WhereClause, {}),
        "(\"a\" IS NULL AND \"b\" = 1)\n   OR (\"a\" = 'x' AND \"b\" = 2)\n");
    EXPECT_EQ(
        extract::extract(DbEngine::Postgres, "t", nokey, {}, Extractor::SqlInsertMultirow, {}),
        "INSERT INTO \"t\" (\"a\", \"b\") VALUES\n  (NULL, 1),\n  ('x', 2);\n");
}

TEST(GridOps, CellsAndColumnFlags)
{
    using tarvo_db_core::query::ColumnKind;
    EXPECT_EQ(ops::cell(Value::null()).edit_text(), std::nullopt);
    EXPECT_EQ(ops::cell(Value::text("")).edit_text(), "");
    EXPECT_EQ(ops::cell(Value::boolean(false)).edit_text(), "false");
    EXPECT_EQ(ops::cell(Value::decimal("1.50")).kind, Cell::Kind::Number);
    EXPECT_EQ(ops::cell(Value::date({ 2024, 1, 2 })).kind, Cell::Kind::Text);
    // Names in any script are columns; a sign or a non-breaking space between names is not.
    for (const char* yes : { "select * from t", "select a,b from t", "select top 10 a from t",
             "select \xc3\xa9t\xc3\xa9,\xd0\xb8\xd0\xbc\xd1\x8f from t",
             // Any Unicode white space parts the words; letters of any case are folded.
             "SELECT\xe2\x80\x83\xc3\x89T\xc3\x89\xe2\x80\x83"
             "FROM t",
             "Select\u3000a from t" })
        EXPECT_TRUE(ops::selects_own_columns(yes)) << yes;
    for (const char* no : { "select a as b from t", "select count(*) from t",
             "select distinct a from t", "select top x a from t", "select from t",
             "select a\xc3\x97"
             "b from t",
             "select a\xc2\xa0"
             "b from t",
             "select a\xff from t",
             // U+0130 lower-cases to "i" and a combining dot above, which is no letter.
             "select \xc4\xb0"
             "d from t" })
        EXPECT_FALSE(ops::selects_own_columns(no)) << no;
    EXPECT_TRUE(ops::bool_type(" bool "));
    EXPECT_TRUE(ops::bool_type("\xc2\xa0"
                               "BOOLEAN\xe2\x80\x83"));
    EXPECT_TRUE(ops::bool_type("TinyInt(1)"));
    EXPECT_FALSE(ops::bool_type("boolean[]"));
    EXPECT_TRUE(ops::numeric_type(ColumnKind::Text, "INTERVAL"));
    EXPECT_FALSE(ops::numeric_type(ColumnKind::Unknown, "varchar(20)"));

    Grid g;
    g.columns = { { "flag", "tinyint(1)", false, true } };
    g.values = PackedRows::of({ { Value::integer(1) }, { Value::integer(0) }, { Value::integer(2) },
        { Value::text("1") }, {} });
    ops::boolify(g);
    EXPECT_EQ(g.cell(0, 0), Cell::boolean(true));
    EXPECT_EQ(g.cell(1, 0), Cell::boolean(false));
    EXPECT_EQ(g.cell(2, 0), Cell::number("2"));
    EXPECT_EQ(g.cell(3, 0), Cell::of_text("1"));
    EXPECT_TRUE(
        g.row_cells(4).empty()); // a row shorter than the columns is walked only as far as it goes
    EXPECT_EQ(g.values[3][0], Value::text("1")); // the raw values are never changed
    EXPECT_FALSE(g.columns[0].numeric);
}

TEST(GridOps, MergedTableColumnsAddKeysAndBooleanTypes)
{
    Grid g;
    g.columns = { { "id", "int4", false, true }, { "flag", "int2", false, true },
        { "other", "", false, false } };
    g.values = PackedRows::of({ { Value::integer(1), Value::integer(1), Value::text("x") } });
    ops::merge_columns(g,
        { { "id", "integer", true, true }, { "flag", "tinyint(1)", false, true },
            { "other", "text", false, false }, { "unused", "text", true, false } });
    EXPECT_TRUE(g.columns[0].key);
    EXPECT_EQ(g.columns[0].type_text, "int4"); // a known type text is kept
    EXPECT_EQ(g.columns[1].type_text, "tinyint(1)");
    EXPECT_FALSE(g.columns[1].numeric);
    EXPECT_EQ(g.cell(0, 1), Cell::boolean(true));
    EXPECT_EQ(g.columns[2].type_text, "text");
}

// Each cell is written whole, in the form of its value: the engine decides only between an
// array's server text and its JSON. A cell read in part is written as that part and counted.
TEST(Extract, CellsAreWrittenWhole)
{
    using tarvo_db_core::core::DateTime;
    const std::string long_text = std::string(1500, 'a') + "é";
    struct Case {
        const char* type;
        Value value;
        const char* postgres; // the CSV field on PostgreSQL
        const char* mongo; // and on an engine without server arrays
    } cases[] = {
        { "text", Value::text(long_text), nullptr, nullptr },
        { "bytea", Value::bytes({ 0x00, 0xff, 0x10 }), "\\x00ff10", "\\x00ff10" },
        { "float8", Value::floating(1e100), "1e+100", "1e+100" },
        { "float8", Value::floating(0.1), "0.1", "0.1" },
        { "float8", Value::floating(123456.5), "123456.5", "123456.5" },
        { "float8", Value::floating(1.5e-7), "1.5e-07", "1.5e-07" },
        { "float4", Value::floating(static_cast<double>(0.1f)), "0.1", "0.1" },
        { "float4", Value::floating(1234567.0), "1.234567e+06", "1.234567e+06" },
        { "numeric", Value::decimal(std::string(1200, '9') + ".5"), nullptr, nullptr },
        { "timestamptz", Value::date_time(DateTime { { 2024, 1, 2 }, { 3723, 500'000'000 } }),
            "2024-01-02 01:02:03.5+00", "2024-01-02 01:02:03.5+00" },
        { "timestamp", Value::date_time(DateTime { { 2024, 1, 2 }, { 3723, 1000 } }),
            "2024-01-02 01:02:03.000001", "2024-01-02 01:02:03.000001" },
        { "time", Value::time({ 45000, 250'000'000 }), "12:30:00.25", "12:30:00.25" },
        { "_text",
            Value::array({ Value::text("a b"), Value::text("x"), Value::null(), Value::text("") }),
            "\"{\"\"a b\"\",x,NULL,\"\"\"\"}\"", "\"[\"\"a b\"\",\"\"x\"\",null,\"\"\"\"]\"" },
        { "_bool", Value::array({ Value::boolean(true), Value::boolean(false) }), "\"{t,f}\"",
            "\"[true,false]\"" },
        { "document", Value::document({ { "k", Value::integer(1) } }), "\"{\"\"k\"\":1}\"",
            "\"{\"\"k\"\":1}\"" },
        { "text", Value::cut_text("first part", 5'000'000), "first part", "first part" },
    };
    Grid g;
    std::vector<Value> row;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        g.columns.push_back({ "c" + std::to_string(i), cases[i].type, false, false });
        row.push_back(cases[i].value);
    }
    g.values = PackedRows::of({ row });
    for (DbEngine engine : { DbEngine::Postgres, DbEngine::Mongo }) {
        SCOPED_TRACE(engine == DbEngine::Postgres ? "postgres" : "mongo");
        const std::string csv = extract::extract(engine, "t", g, {}, Extractor::Csv, {});
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const char* want = engine == DbEngine::Postgres ? cases[i].postgres : cases[i].mongo;
            if (want)
                fields.emplace_back(want);
            else if (const auto* t = cases[i].value.get_if<tarvo_db_core::core::Text>())
                fields.push_back(t->text);
            else
                fields.push_back(cases[i].value.get_if<tarvo_db_core::core::Decimal>()->text);
        }
        std::string want;
        for (std::size_t i = 0; i < fields.size(); ++i)
            want += (i ? "," : "") + fields[i];
        EXPECT_EQ(csv, want + "\n");
    }
    // JSON holds arrays and documents as JSON, date-times as ISO texts, bytes as their text.
    const auto json = nlohmann::json::parse(
        extract::extract(DbEngine::Postgres, "t", g, {}, Extractor::Json, {}))[0];
    EXPECT_EQ(json["c0"], long_text);
    EXPECT_EQ(json["c1"], "\\x00ff10");
    EXPECT_EQ(json["c9"], "2024-01-02T01:02:03.5+00:00");
    EXPECT_EQ(json["c12"], nlohmann::json::parse(R"(["a b", "x", null, ""])"));
    EXPECT_EQ(json["c14"], nlohmann::json::parse(R"({"k": 1})"));
    EXPECT_EQ(extract::shortened_cells(g, {}), 1u);
    EXPECT_EQ(extract::shortened_cells(g, { "c15" }), 0u);
}

// A preview reads only the first bytes of each long cell: its text stays small for a page of
// huge cells, and each of its lines begins as the export's line does.
TEST(Extract, PreviewsReadTheFirstBytesOfLongCells)
{
    Grid g;
    g.columns = { { "id", "int4", true, true }, { "body", "text", false, false },
        { "bin", "bytea", false, false }, { "doc", "jsonb", false, false } };
    const std::string huge(1u << 20, 'h');
    g.values = PackedRows::of({ { Value::integer(1), Value::text(huge),
        Value::bytes(std::vector<std::uint8_t>(1u << 20, 0xab)), Value::json("{\"a\":1}") } });
    for (Extractor e : { Extractor::Csv, Extractor::Json, Extractor::SqlInserts, Extractor::Xml,
             Extractor::Pretty }) {
        SCOPED_TRACE(extractor_label(e));
        const std::string whole = extract::extract(DbEngine::Postgres, "t", g, {}, e, {});
        const std::string shown = extract::preview(DbEngine::Postgres, "t", g, {}, e, {}, 4096);
        EXPECT_LT(shown.size(), 10'000u);
        EXPECT_GT(whole.size(), 1u << 20);
        auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = std::min(text.find('\n', at), text.size());
                out.push_back(text.substr(at, std::min<std::size_t>(end - at, 400)));
                at = end + 1;
            }
            return out;
        };
        EXPECT_EQ(lines(shown), lines(whole));
    }
}

// Bytes go into SQL as each engine's binary literal, the empty value included; the quoted "\x"
// text is PostgreSQL's.
TEST(Extract, BytesAreEachEnginesBinaryLiteral)
{
    Grid g;
    g.columns = { { "id", "int4", true, true }, { "b", "bytea", false, false } };
    g.values = PackedRows::of({ { Value::integer(1), Value::bytes({ 0x00, 0xFF, 0x27 }) },
        { Value::integer(2), Value::bytes({}) }, { Value::integer(3), Value::bytes({ 0x5C }) } });
    const std::pair<DbEngine, std::string> cases[] = {
        { DbEngine::Mariadb, "(1, X'00ff27'),\n  (2, X''),\n  (3, X'5c')" },
        { DbEngine::Mysql, "(1, X'00ff27'),\n  (2, X''),\n  (3, X'5c')" },
        { DbEngine::Sqlite, "(1, X'00ff27'),\n  (2, X''),\n  (3, X'5c')" },
        { DbEngine::Turso, "(1, X'00ff27'),\n  (2, X''),\n  (3, X'5c')" },
        { DbEngine::Mssql, "(1, 0x00ff27),\n  (2, 0x),\n  (3, 0x5c)" },
        { DbEngine::Clickhouse, "VALUES (1, unhex('00ff27')), (2, unhex('')), (3, unhex('5c'))" },
        { DbEngine::Postgres, "(1, E'\\\\x00ff27'),\n  (2, E'\\\\x'),\n  (3, E'\\\\x5c')" },
    };
    for (const auto& [engine, tuples] : cases) {
        const auto sql = extract::extract(engine, "t", g, {}, Extractor::SqlInsertMultirow, {});
        EXPECT_NE(sql.find(tuples), std::string::npos) << sql;
    }
    EXPECT_NE(extract::extract(DbEngine::Mariadb, "t", g, {}, Extractor::SqlUpdates, {})
                  .find("SET `id` = 2, `b` = X'' WHERE `id` = 2;"),
        std::string::npos);
}

// Each engine's literal of the values whose plain text its client would read as another
// value: SQL Server's text with N (its code page would lose the rest) and bit as 1 and 0, a
// SQLite float that stays a float, PostgreSQL's negative zero and NaN as quoted text (bare,
// they are the integer 0 and a column name), ClickHouse's escapes and arrays, SQL Server's
// date-time in the form every DATEFORMAT reads. The SQLite and ClickHouse forms are replayed by
// their clients in the server tests; no SQL Server runs here.
TEST(Extract, SqlLiteralsAreTheValuesTheEngineReadsBack)
{
    using namespace std::string_literals;
    Grid g;
    g.columns = { { "t", "text", false, false }, { "b", "bit", false, false },
        { "f", "float8", false, true }, { "z", "float8", false, true },
        { "n", "numeric", false, true }, { "a", "Array(String)", false, false },
        { "at", "datetime", false, false } };
    g.values = PackedRows::of({ { Value::text("日本\n\t\0'"s), Value::boolean(true),
        Value::floating(7.0), Value::floating(-0.0), Value::decimal("NaN"),
        Value::array({ Value::text("x'"), Value::null() }),
        Value::date_time({ { 2024, 2, 3 }, { 45296, 250'000'000 } }) } });
    const std::pair<DbEngine, std::string> cases[] = {
        { DbEngine::Mssql,
            "(N'日本\n\t\0''', 1, 7, -0, NaN, N'[\"x''\",null]', '2024-02-03T12:34:56.25')"s },
        { DbEngine::Sqlite,
            "('日本\n\t\0''', TRUE, 7.0, -0.0, NaN, '[\"x''\",null]', '2024-02-03 12:34:56.25')"s },
        { DbEngine::Postgres,
            "(E'日本\n\t\\x00''', TRUE, 7, '-0', 'NaN', '{x'',NULL}', '2024-02-03 12:34:56.25')"s },
        { DbEngine::Clickhouse,
            "('日本\\n\\t\\0''', TRUE, 7, -0, NaN, ['x''', NULL], '2024-02-03 12:34:56.25')" },
        { DbEngine::Mariadb,
            "(_utf8mb4 X'e697a5e69cac0a090027', TRUE, 7, -0, NaN, '[\"x''\",null]', "
            "'2024-02-03 12:34:56.25')" },
    };
    for (const auto& [engine, tuple] : cases) {
        const auto sql = extract::extract(engine, "t", g, {}, Extractor::SqlInserts, {});
        EXPECT_NE(sql.find(tuple), std::string::npos) << sql;
    }
}

// A decimal read from a file may hold any text: in a numeric column it goes bare only when it
// is a plain number (or NaN, a float's word), else as a quoted text of the engine.
TEST(Extract, ADecimalThatIsNoNumberIsAQuotedText)
{
    Grid g;
    g.columns = { { "n", "numeric", false, true } };
    g.values = PackedRows::of({ { Value::decimal("1); DROP TABLE t; --") },
        { Value::decimal("-1.5E+3") }, { Value::decimal("NaN") } });
    const std::pair<DbEngine, std::string> cases[] = {
        { DbEngine::Mariadb, "('1); DROP TABLE t; --'),\n  (-1.5E+3),\n  (NaN)" },
        { DbEngine::Mssql, "(N'1); DROP TABLE t; --'),\n  (-1.5E+3),\n  (NaN)" },
        { DbEngine::Sqlite, "('1); DROP TABLE t; --'),\n  (-1.5E+3),\n  (NaN)" },
        { DbEngine::Postgres, "('1); DROP TABLE t; --'),\n  (-1.5E+3),\n  ('NaN')" },
    };
    for (const auto& [engine, tuples] : cases) {
        const auto sql = extract::extract(engine, "t", g, {}, Extractor::SqlInsertMultirow, {});
        EXPECT_NE(sql.find(tuples), std::string::npos) << sql;
    }
}

// A value the program could not read is refused with its row and column, unless its column
// is hidden: no extractor writes a placeholder for it. From ClickHouse, which sends bytes that
// are not UTF-8 as U+FFFD, a text holding U+FFFD (inside an array too) is refused so; other
// engines send such a text as it is stored.
TEST(Extract, AnUnreadableValueIsNamedNotWritten)
{
    Grid g;
    g.columns = { { "id", "int4", true, true }, { "t", "text", false, false } };
    g.values = PackedRows::of({ { Value::integer(1), Value::text("ok") },
        { Value::integer(2), Value::unsupported("text") } });
    EXPECT_EQ(unwritable_cell(DbEngine::Postgres, g, {}),
        "Row 2, column \"t\": its text value could not be read exactly, so it cannot be written");
    EXPECT_EQ(unwritable_cell(DbEngine::Postgres, g, { "t" }), std::nullopt);
    g.values = PackedRows::of({ { Value::integer(1), Value::text("ok") } });
    EXPECT_EQ(unwritable_cell(DbEngine::Postgres, g, {}), std::nullopt);

    const std::string replaced = "a\xEF\xBF\xBD";
    const std::string refusal = "Row 2, column \"t\": its value holds U+FFFD, which the server "
                                "sends in place of bytes that are not UTF-8, so it could not be "
                                "read exactly and cannot be written";
    const std::vector<std::pair<Value, bool>> cells {
        { Value::text(replaced), true },
        { Value::json("[\"" + replaced + "\"]"), true },
        { Value::array({ Value::text("x"), Value::text(replaced) }), true },
        { Value::text("é"), false },
        { Value::bytes({ 0xEF, 0xBF, 0xBD }), false },
    };
    for (const auto& [cell, refused] : cells) {
        g.values = PackedRows::of(
            { { Value::integer(1), Value::text("ok") }, { Value::integer(2), cell } });
        EXPECT_EQ(unwritable_cell(DbEngine::Clickhouse, g, {}),
            refused ? std::optional(refusal) : std::nullopt)
            << tarvo_db_core::core::as_display_string_truncated(cell);
        EXPECT_EQ(unwritable_cell(DbEngine::Postgres, g, {}), std::nullopt);
        EXPECT_EQ(unwritable_cell(DbEngine::Clickhouse, g, { "t" }), std::nullopt);
    }
}

// MongoDB's JSON export writes Extended JSON where plain JSON would lose a type or digits:
// Decimal128, Int64 past 2^53, a negative zero, the doubles that are not finite; inside a
// document too. Another engine's -0 stays a bare -0.
TEST(Extract, MongoJsonKeepsTypesPlainJsonCannotHold)
{
    Grid g;
    g.columns = { { "dec", "decimal", false, true }, { "long", "long", false, true },
        { "small", "long", false, true }, { "negz", "double", false, true },
        { "nan", "double", false, true }, { "doc", "object", false, false } };
    g.values = PackedRows::of({ { Value::decimal("1.100"), Value::integer(9007199254740993),
        Value::integer(9007199254740992), Value::floating(-0.0),
        Value::floating(std::numeric_limits<double>::quiet_NaN()),
        Value::document({ { "d", Value::decimal("12345678901234567890.5") } }) } });
    EXPECT_EQ(extract::extract(DbEngine::Mongo, "c", g, {}, Extractor::Json, {}),
        "[\n  {\"dec\": {\"$numberDecimal\": \"1.100\"}, \"long\": {\"$numberLong\": "
        "\"9007199254740993\"}, \"small\": 9007199254740992, \"negz\": {\"$numberDouble\": "
        "\"-0.0\"}, \"nan\": {\"$numberDouble\": \"NaN\"}, \"doc\": {\"d\":{\"$numberDecimal\": "
        "\"12345678901234567890.5\"}}}\n]\n");
    g.columns.resize(4);
    g.values = PackedRows::of({ { Value::decimal("1.100"), Value::integer(9007199254740993),
        Value::integer(1), Value::floating(-0.0) } });
    EXPECT_EQ(extract::extract(DbEngine::Postgres, "c", g, {}, Extractor::Json, {}),
        "[\n  {\"dec\": 1.100, \"long\": 9007199254740993, \"small\": 1, \"negz\": -0}\n]\n");
}
