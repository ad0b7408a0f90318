#include "terminal/view/selection.hpp"
#include "terminal/view/tests/term_fixture.hpp"

#include <gtest/gtest.h>

namespace terminal::view {
namespace {

    using testing::FedTerm;

    TEST(RowText, WideCharacterYieldsOneCharacterAndNulASpace)
    {
        FedTerm t(10, 2);
        t.feed("a\xe4\xb8\xad"
               "b"); // a, a wide CJK character, b
        std::string out;
        append_row_text(t.term.grid().row(0), 0, 4, out);
        EXPECT_EQ(out,
            "a\xe4\xb8\xad"
            "b");

        core::Row row(3, core::Cell {});
        row[1].c = U'\0';
        row[0].c = U'x';
        row[2].c = U'y';
        row[2].push_zerowidth(U'\u0301');
        std::string nul;
        append_row_text(row, 0, 3, nul);
        EXPECT_EQ(nul, "x y");
    }

    TEST(WholeBufferText, TrimsBlanksJoinsWrappedRowsAndDropsOuterBlankLines)
    {
        FedTerm t(10, 4);
        // A blank first line, a line with trailing blanks, a 14-character line that wraps, and
        // blank lines at the end; then enough lines to push some into the scrollback.
        t.feed("\r\nhello   \r\n0123456789abcd\r\n");
        EXPECT_EQ(whole_buffer_text(t.term), "hello\n0123456789abcd");

        FedTerm s(10, 3);
        s.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive");
        ASSERT_GT(s.term.history_size(), 0u);
        EXPECT_EQ(whole_buffer_text(s.term), "one\ntwo\nthree\nfour\nfive");
    }

    TEST(SelectionText, CopiesSegmentsInEitherOrder)
    {
        FedTerm t(10, 4);
        t.feed("hello wor\r\nsecond   \r\n0123456789abc");
        struct Case {
            GridPoint a, b;
            std::string text;
        };
        const std::vector<Case> cases = {
            { { 0, 0 }, { 0, 4 }, "hello" },
            { { 0, 4 }, { 0, 0 }, "hello" },
            { { 0, 6 }, { 1, 2 }, "wor\nsec" },
            { { 1, 2 }, { 0, 6 }, "wor\nsec" },
            // A segment reaching the last column loses its trailing blanks.
            { { 1, 0 }, { 1, 9 }, "second" },
            // A wrapped row joins its continuation without a newline.
            { { 2, 8 }, { 3, 1 }, "89ab" },
            // Lines beyond the screen are clamped.
            { { -50, 0 }, { 0, 4 }, "hello" },
            { { 3, 0 }, { 99, 200 }, "abc" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(selection_text(t.term, c.a, c.b), c.text)
                << c.a.line << ":" << c.a.column << " - " << c.b.line << ":" << c.b.column;
    }

    TEST(SelectionText, ReachesIntoTheScrollback)
    {
        FedTerm t(10, 2);
        t.feed("first\r\nsecond\r\nthird");
        ASSERT_EQ(t.term.history_size(), 1u);
        EXPECT_EQ(selection_text(t.term, { -1, 0 }, { 0, 2 }), "first\nsec");
    }

    TEST(SelectionText, WideCharacterCopiedOnceWhenBothCellsAreSelected)
    {
        FedTerm t(10, 2);
        t.feed("x\xe4\xb8\xad"
               "y");
        EXPECT_EQ(selection_text(t.term, { 0, 0 }, { 0, 3 }),
            "x\xe4\xb8\xad"
            "y");
        // Starting on the spacer cell leaves the character out.
        EXPECT_EQ(selection_text(t.term, { 0, 2 }, { 0, 3 }), "y");
    }

    TEST(WordSelection, PathsAndWordsButNotBlanks)
    {
        FedTerm t(40, 2);
        t.feed("ls /usr/lib-x.so.1 ~/a_b;next \xc3\xa9t\xc3\xa9");
        struct Case {
            uint16_t column;
            std::optional<std::pair<uint16_t, uint16_t>> span;
        };
        const std::vector<Case> cases = {
            { 0, { { 0, 1 } } }, { 5, { { 3, 17 } } }, // inside the path
            { 17, { { 3, 17 } } }, // its last character
            { 2, std::nullopt }, // a blank
            { 19, { { 19, 23 } } }, // ~/a_b stops at ";"
            { 24, std::nullopt }, // the ";"
            { 31, { { 30, 32 } } }, // letters outside ASCII
            { 39, std::nullopt }, // empty cell
        };
        for (const auto& c : cases) {
            auto word = word_at(t.term, { 0, c.column });
            if (!c.span) {
                EXPECT_FALSE(word.has_value()) << c.column;
                continue;
            }
            ASSERT_TRUE(word.has_value()) << c.column;
            EXPECT_EQ(word->start, (GridPoint { 0, c.span->first })) << c.column;
            EXPECT_EQ(word->end, (GridPoint { 0, c.span->second })) << c.column;
        }
    }

} // namespace
} // namespace terminal::view
