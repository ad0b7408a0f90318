/*
 * Checks the errors of the JSON layer: where they point in the text and what they say.
 * `parse_document` keeps the text's positions, a `PositionScope` makes them available to the typed
 * readers while it lives, and a reader's error then carries a location; plain `parse` followed by
 * a reader gives none.
 */
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/host_json.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;

TEST(JsonDocument, ReadingErrorsCarryTheLineAndColumn)
{
    Host h;
    h.id = HostId::new_v4();
    h.name = "n";
    auto good = json::dump(host_to_json(h));
    auto bad = good;
    // Replaces the nine characters of `"port":22`, moving the value to a line of its own so that
    // line and column can be told apart.
    bad.replace(bad.find("\"port\":22"), 9, "\"port\":\n  99999");
    std::string text = "[\n" + good + ",\n" + bad + "\n]";
    auto document = json::parse_document(text);
    ASSERT_TRUE(document) << document.error().message();

    json::PositionScope scope(*document);
    auto read = hosts_from_json(document->root());
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().text.find("`port` at element 1"), std::string::npos)
        << read.error().text;
    EXPECT_EQ(read.error().location, " at line 4 column 8");
    EXPECT_NE(
        json::to_vault_error(read.error()).message().find("at line 4 column 8"), std::string::npos);
}

TEST(JsonDocument, MissingKeyPointsAtItsObject)
{
    std::string text = "[{\"id\":\"0123456789abcdef0123456789abcdef\",\n\"name\":\"g\",\n"
                       "\"position\":1}]";
    auto document = json::parse_document(text);
    ASSERT_TRUE(document);
    json::PositionScope scope(*document);
    auto read = groups_from_json(document->root());
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().text.find("missing field `color`"), std::string::npos);
    EXPECT_EQ(read.error().location, " at line 1 column 2"); // where the object begins
}

TEST(JsonDocument, NoScopeNoPosition)
{
    auto value = json::parse("{\"a\":1}");
    ASSERT_TRUE(value);
    // The value is a number, so reading it as a string fails, here with no scope alive.
    auto bad = json::as_string((*value)["a"]);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().location, "");
}

TEST(JsonParse, SyntaxAndDuplicateErrors)
{
    // `mention` need only occur somewhere in the message. The second case repeats a key with an
    // equal value, which is still an error.
    struct Case {
        const char* text;
        const char* mention;
    } cases[] = {
        { "{\"a\":1,\n \"a\":2}", "duplicate field `a` at line 2 column" },
        { "[{\"x\":{\"k\":1,\"k\":1}}]", "duplicate field `k`" },
        { "{\"a\":1} trailing", "line 1, column" },
        { "{\n\"a\": tru}", "line 2" },
        { "", "parse error" },
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_NE(parsed.error().message().find(c.mention), std::string::npos)
            << c.text << ": " << parsed.error().message();
    }
    // The same key in two different objects is no duplicate.
    EXPECT_TRUE(json::parse("[{\"k\":1},{\"k\":2,\"o\":{\"k\":3}}]"));
}

} // namespace
