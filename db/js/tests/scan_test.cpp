#include "db/js/scan/scan.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_js::scan;

namespace {

std::string describe(const ScriptScan& s)
{
    if (const auto* u = std::get_if<Unsupported>(&s))
        return "unsupported " + u->word;
    return std::holds_alternative<MayWrite>(s) ? "may write" : "read only";
}

} // namespace

TEST(StaticScan, RefusesWordsAnywhereAndJudgesWrites)
{
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        // Refused words count in strings and comments, in the order await, require, import.
        { "db.c.find({type: 'import'})", "unsupported import" },
        { "// await later\nprint(1)", "unsupported await" },
        { "const x = require('fs'); await x", "unsupported await" },
        { "let imported = 1; let reimport = 2", "read only" },
        { "$import(1)", "read only" },
        // Write words, whole words only.
        { "// drop later\nprint(1)", "may write" },
        { "db.c.dropdown()", "read only" },
        { "db.c.aggregate([{$out: 'x'}])", "may write" },
        { "db.c.find({$drop: 1})", "read only" },
        { "db.c.insertOne({a: 1})", "may write" },
        // Computed member access and computed property keys.
        { "a [0]", "may write" },
        { "x]  [1]", "may write" },
        { "[1, 2]", "read only" },
        { "   [1, 2]", "read only" },
        { "f([1])", "read only" },
        { "x = [2]", "read only" },
        { "g(a)[0]", "read only" },
        { "{ [k] : 1 }", "may write" },
        { "const o = {}; o\xC2\xA0[k]", "may write" },
        { "\xC3\xAA[1]", "may write" }, // the last byte, 0xAA, is ª as Latin-1
        { "\xC3\xA9[1]", "read only" }, // 0xA9 is ©
        { "db.users.find({age: {$gte: 30}})", "read only" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(static_scan(c.script)), c.expected) << c.script;
}

TEST(StaticScan, WholeWordBoundaries)
{
    EXPECT_TRUE(contains_word("db.c.drop()", "drop"));
    EXPECT_TRUE(contains_word("drop", "drop"));
    EXPECT_FALSE(contains_word("dropdown", "drop"));
    EXPECT_FALSE(contains_word("$drop", "drop"));
    EXPECT_FALSE(contains_word("_drop", "drop"));
    EXPECT_TRUE(contains_word("{$out: 'x'}", "$out"));
    // The second occurrence counts when the first does not.
    EXPECT_TRUE(contains_word("dropped drop", "drop"));
    // A Latin-1 letter byte joins the word.
    EXPECT_FALSE(contains_word("drop\xE9", "drop"));
    EXPECT_FALSE(contains_word("", "drop"));
}
