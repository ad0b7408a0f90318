/*
 * Checks that JSON parsing gives up past 128 levels of nesting and tells that refusal apart from a
 * plain syntax error. Each sample text goes through the parser and through the separate depth
 * check, and the two must agree on which texts are too deep.
 */
#include "tarvo-base/json_bounded.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace jb = tarvo_base::json_bounded;

std::string nested(std::size_t levels, char open = '[', char close = ']')
{
    return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonBounded, RefusesNestingPastTheLimitAndSaysSo)
{
    struct Case {
        std::string text;
        jb::Failure failure;
    };
    // 129 objects, one inside the other. Each needs a key before the next, so nested() cannot
    // build them; they show that braces count towards the limit as brackets do.
    std::string objects;
    for (int i = 0; i < 129; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(129, '}');
    const Case cases[] = {
        { nested(128), jb::Failure::None },
        { nested(129), jb::Failure::TooDeep },
        { nested(1000000), jb::Failure::TooDeep },
        { objects, jb::Failure::TooDeep },
        // Brackets inside strings are text.
        { R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])",
            jb::Failure::None },
        { "[1,", jb::Failure::Malformed },
        { "{} x", jb::Failure::Malformed },
    };
    for (const auto& c : cases) {
        jb::Outcome outcome;
        auto value = jb::parse(c.text, &outcome);
        EXPECT_EQ(outcome.failure, c.failure) << c.text.substr(0, 40);
        // A refused text comes back as a discarded value, whichever the reason.
        EXPECT_EQ(value.is_discarded(), c.failure != jb::Failure::None) << c.text.substr(0, 40);
        EXPECT_EQ(jb::nests_deeper(c.text), c.failure == jb::Failure::TooDeep)
            << c.text.substr(0, 40);
        if (c.failure == jb::Failure::TooDeep) {
            EXPECT_EQ(outcome.message, "it is nested more than 128 levels deep");
        }
    }
    // ordered_json keeps the order of the text; the default type would put "a" first.
    auto ordered = jb::parse<nlohmann::ordered_json>(R"({"b":1,"a":2})");
    EXPECT_EQ(ordered.begin().key(), "b");
}

} // namespace
