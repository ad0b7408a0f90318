/*
 * Checks text search over terminal rows: where matches fall, which one is current, how stepping
 * moves through them and what the counter says. Rows are built from plain strings, so no terminal
 * is needed. Stepping returns an index and leaves the state alone, so the tests store the result
 * back before reading the counter.
 */
#include "tarvo-base/utf8.hpp"
#include "terminal/core/find.hpp"

#include <gtest/gtest.h>

namespace terminal::core::find {
namespace {

    // The text is decoded first, so a row holds characters and not UTF-8 bytes.
    GridRow row(std::int32_t line, std::string_view text)
    {
        return GridRow { line, tarvo_base::utf8::decode_all(text) };
    }

    // Both columns of a match are inclusive. In "aaaa" the search resumes after column 1, so the
    // pair at 1 to 2 is skipped.
    TEST(TerminalFindSearch, MatchesDoNotOverlap)
    {
        auto m = find_matches("aa", { row(0, "aaaa") });
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0], (FindMatch { 0, 0, 1 }));
        EXPECT_EQ(m[1], (FindMatch { 0, 2, 3 }));
    }

    TEST(TerminalFindSearch, FoldsCaseBothWays)
    {
        struct Case {
            const char* query;
            const char* text;
            std::size_t matches;
        };
        // A hex escape takes in every hex digit after it; these end properly because p is not one.
        const Case cases[] = {
            { "HELLO", "say hello", 1 },
            { "hello", "SAY HELLO", 1 },
            { "\xC3\x84pfel", "\xC3\xA4pfel", 1 }, // Ä against ä
            { "\xC4\xB0", "i", 1 }, // İ folds to its first lower-case character, i
            { "a.b", "axb", 0 }, // literal, no patterns
            { "", "anything", 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(find_matches(c.query, { row(0, c.text) }).size(), c.matches) << c.query;
    }

    TEST(TerminalFindSearch, SearchesEachLineOnItsOwn)
    {
        // "wrapped" broken over two grid lines is not found.
        auto m = find_matches("wrapped", { row(-1, "xxwrap"), row(0, "ped") });
        EXPECT_TRUE(m.empty());
    }

    TEST(TerminalFindSearch, TheLastMatchIsCurrentAndStepsWrap)
    {
        FindState s = search("ab", { row(-3, "ab ab"), row(1, "ab") });
        ASSERT_EQ(s.matches.size(), 3u);
        EXPECT_EQ(s.current, 2u);
        EXPECT_EQ(count_text(s), "3 of 3");
        s.current = stepped(s, +1);
        EXPECT_EQ(count_text(s), "1 of 3");
        s.current = stepped(s, -1);
        EXPECT_EQ(count_text(s), "3 of 3");
        // With no current match, stepping back enters at the last match and stepping forward at
        // the first.
        s.current = std::nullopt;
        EXPECT_EQ(stepped(s, -1), 2u);
        EXPECT_EQ(stepped(s, +1), 0u);
    }

    // An empty query shows no counter at all, while a query without hits says so and has nothing
    // to step to.
    TEST(TerminalFindSearch, CountTextForEmptyAndMissingQueries)
    {
        EXPECT_EQ(count_text(search("", { row(0, "abc") })), "");
        FindState none = search("zz", { row(0, "abc") });
        EXPECT_EQ(count_text(none), "No matches");
        EXPECT_FALSE(stepped(none, 1));
    }

} // namespace
} // namespace terminal::core::find
