// How the InfluxDB editor judges InfluxQL and Flux texts, and the templates it offers.

#include "db/influxdb/driver/language.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_influxdb::driver;
using D = tarvo_db_core::query::DangerousOperation;
using C = tarvo_db_core::query::ExecutionClassification;

// Each text is put to two separate questions, and the answers needn't agree: a DELETE with a WHERE
// raises no danger but is still classified as destructive.
TEST(InfluxLanguage, DangerAndClassification)
{
    struct Case {
        const char* text;
        std::optional<D> danger;
        C classified;
    };
    // A "where" inside quotes doesn't count as a condition, and an opening bracket ends the word
    // as a space does. In Flux the call name must be whole, so "mydelete(" isn't a delete, while
    // "strings.delete(" is one because the dot ends the word before it. Text inside a quoted
    // bucket name is skipped, which leaves the last case a plain read.
    const Case cases[] = {
        { "DROP MEASUREMENT cpu", D::Drop, C::Destructive },
        { "DROP\tMEASUREMENT cpu", std::nullopt, C::Destructive },
        { "DELETE FROM cpu", D::DeleteWithoutWhere, C::Destructive },
        { "DELETE FROM cpu WHERE time < now() - 30d", std::nullopt, C::Destructive },
        { "DELETE FROM cpu 'where'", D::DeleteWithoutWhere, C::Destructive },
        { "delete from cpu where(time < 1)", std::nullopt, C::Destructive },
        // White space beyond ASCII separates words too.
        { "delete from cpu\u2003where x = 1", std::nullopt, C::Destructive },
        { "delete from cpu\u00a0where\u3000x = 1", std::nullopt, C::Destructive },
        { "deleted", D::DeleteWithoutWhere, C::Destructive },
        { "SHOW DATABASES", std::nullopt, C::Metadata },
        { "EXPLAIN SELECT * FROM cpu", std::nullopt, C::Metadata },
        { "SELECT * INTO x FROM cpu", std::nullopt, C::Read },
        { "selection", std::nullopt, C::Read },
        { "CREATE DATABASE x", std::nullopt, C::Write },
        { "'only a literal'", std::nullopt, C::Metadata },
        { "", std::nullopt, C::Metadata },
        // Flux.
        { "from(bucket: \"b\") |> range(start: -1h) |> delete()", D::DeleteWithoutWhere,
            C::Destructive },
        { "x = 1 |> mydelete()", std::nullopt, C::Write },
        { "import \"strings\"\nstrings.delete(v: 1)", D::DeleteWithoutWhere, C::Destructive },
        { "import \"array\"\narray.map()", std::nullopt, C::Write },
        { "from(bucket: \"delete(\")", std::nullopt, C::Read },
    };
    const auto& s = InfluxLanguageService::instance();
    for (const auto& c : cases) {
        // A missing danger is an expected answer too, so the optional values are compared whole.
        EXPECT_EQ(s.detect_dangerous(c.text), c.danger) << c.text;
        EXPECT_EQ(s.classify_execution(c.text), c.classified) << c.text;
    }
}

TEST(InfluxLanguage, ValidateBracketsAndQuotes)
{
    struct Case {
        const char* text;
        const char* message; // nullptr: valid
    };
    // An opener still waiting at the end of the text is named itself, but a closer that doesn't
    // fit is named in its place: in "f([1, 2)]" the ")" meets the open "[". Brackets inside quotes
    // don't count. An open string is reported ahead of an open bracket, as in "f( 'open", where
    // both are unfinished.
    const Case cases[] = {
        { "  ", nullptr },
        { "SELECT mean(x) FROM cpu", nullptr },
        { "SELECT mean(x FROM cpu", "Unmatched '('" },
        { "f([1, 2)]", "Unmatched ')'" },
        { "f(]", "Unmatched ']'" },
        { "SELECT ')' FROM cpu", nullptr },
        { "f( 'open", "Unterminated string literal" },
        { R"(from(bucket: "a\"b"))", "Unterminated string literal" },
        { "}", "Unmatched '}'" },
    };
    const auto& s = InfluxLanguageService::instance();
    for (const auto& c : cases) {
        auto d = s.validate(c.text);
        // Valid and blank texts give no diagnostic at all, so there is no message to compare.
        if (!c.message) {
            EXPECT_FALSE(d) << c.text;
            continue;
        }
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->message, c.message) << c.text;
        // The message names the bracket but carries no position, so a caller can't use the offset
        // to mark the place.
        EXPECT_FALSE(d->offset) << c.text;
    }
}

TEST(InfluxLanguage, Templates)
{
    const auto& g = InfluxQueryGenerator::instance();
    tarvo_db_core::query::ReadTemplateRequest read;
    // The name holds a quote and a backslash; each must get a backslash in front, or the quoted
    // identifier would end early.
    read.table = R"(we"ird\m)";
    EXPECT_EQ(g.generate_read_template(read)->statement, R"(SELECT * FROM "we\"ird\\m" LIMIT 100)");
    // With a database given, the name has three parts, with "autogen" as the retention policy
    // between database and measurement. The parts are quoted one by one, so the quote in the
    // database name is escaped on its own.
    tarvo_db_core::query::EngineGeneratorRequest collection { "cpu", "tele\"metry", "" };
    EXPECT_EQ(g.template_for_collection(collection)->statement,
        R"(SELECT * FROM "tele\"metry"."autogen"."cpu" WHERE time > now() - 1h LIMIT 100)");
    tarvo_db_core::query::CollectionBrowseRequest browse;
    browse.collection = "cpu";
    browse.limit = 50;
    browse.offset = 100;
    // Limit 50 with offset 100 is the third page. Newest rows come first, so the offset counts
    // back from the latest point.
    EXPECT_EQ(g.collection_browse_query(browse)->statement,
        R"(SELECT * FROM "cpu" ORDER BY time DESC LIMIT 50 OFFSET 100)");
    // The query carries its language along with the text, and browsing is written in InfluxQL, not
    // Flux.
    EXPECT_EQ(g.collection_browse_query(browse)->language.kind,
        tarvo_db_core::driver::QueryLanguageKind::InfluxQuery);
}

} // namespace
