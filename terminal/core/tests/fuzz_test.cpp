// Hostile and malformed input: random and mutated streams with a fixed seed, and the inputs
// that could make memory or work grow without bound.
#include "terminal/core/tests/term_fixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace terminal::core {
namespace {

    using testing::TermFixture;

    // Pieces of control sequences, alone and whole, mixed with broken UTF-8. Joined at random they
    // form valid and half-valid sequences far more often than raw bytes would. The last entry is
    // written as two literals because a letter c straight after \x1b would be read as another hex
    // digit.
    const std::vector<std::string> fragments = {
        "\x1b",
        "\x1b[",
        "\x1b]",
        "\x1bP",
        "\x1b_",
        "\x1b\\",
        "\x07",
        "\x18",
        "\x1a",
        "\r",
        "\n",
        "\t",
        "\b",
        "\x0e",
        "\x0f",
        "?",
        ">",
        "=",
        "<",
        "!",
        "$",
        " ",
        ";",
        ":",
        "0",
        "1",
        "7",
        "25",
        "1049",
        "2026",
        "65535",
        "999999999",
        "h",
        "l",
        "m",
        "H",
        "J",
        "K",
        "L",
        "M",
        "P",
        "@",
        "r",
        "S",
        "T",
        "X",
        "b",
        "c",
        "n",
        "t",
        "q",
        "u",
        "s",
        "(0",
        "(B",
        "(A",
        ")A",
        "5",
        "#8",
        "52;c;",
        "2;",
        "38;2;",
        "48;5;",
        "4:3",
        "\xe4\xb8\xad",
        "\xcc\x81",
        "\xe2\x80\x8d",
        "\xf0\x9f\x98\x80",
        "\xff",
        "\xc3",
        "\xe0\x80",
        "\xed\xa0\x80",
        "abc",
        "\x1b[?2026h",
        "\x1b[?2026l",
        "\x1b"
        "c",
    };

    // Joins 1 to 200 parts. About a quarter of them are runs of 0 to 15 raw bytes and the rest
    // come from the fragments, so noise lands inside sequences as well as between them.
    std::string random_stream(std::mt19937& rng)
    {
        std::string s;
        size_t parts = std::uniform_int_distribution<size_t>(1, 200)(rng);
        for (size_t i = 0; i < parts; ++i) {
            if (rng() % 4 == 0) {
                size_t n = rng() % 16;
                for (size_t k = 0; k < n; ++k)
                    s += char(rng() & 0xFF);
            } else {
                s += fragments[rng() % fragments.size()];
            }
        }
        return s;
    }

    // Walks the whole grid, history included. The ASSERT macros return from this function alone,
    // so a caller that must stop on a failure has to ask HasFatalFailure afterwards.
    void check_invariants(const Term& term)
    {
        ASSERT_GE(term.columns(), 1u);
        ASSERT_GE(term.screen_lines(), 1u);
        Point c = term.cursor();
        // The sign is checked before the cast below, which would turn a negative line into a huge
        // unsigned number.
        ASSERT_GE(c.line, 0);
        ASSERT_LT(size_t(c.line), term.screen_lines());
        // The column stays strictly below the width, even after a character was written in the
        // last column.
        ASSERT_LT(c.column, term.columns());
        ASSERT_LE(term.display_offset(), term.history_size());
        ASSERT_LE(term.history_size(), term.grid().max_scrollback());
        // History rows have negative numbers and the screen starts at 0: with 50 rows of history
        // and 12 lines, l runs from -50 to 11. The sizes are cast before the minus sign, since
        // negating an unsigned size would wrap around.
        for (int32_t l = -int32_t(term.history_size()); l < int32_t(term.screen_lines()); ++l) {
            const Row& row = term.grid().row(l);
            // A resize has to leave history rows at the new width too, not just the rows on the
            // screen.
            ASSERT_EQ(row.size(), term.columns()) << "line " << l;
            for (size_t col = 0; col < row.size(); ++col) {
                if (row[col].zerowidth) {
                    ASSERT_LE(row[col].zerowidth.size(), 32u);
                }
            }
        }
    }

    TEST(Fuzz, RandomStreamsKeepTerminalConsistent)
    {
        std::mt19937 rng(20261219);
        Config config;
        // With so small a limit a round can fill the history, so dropping old rows is exercised
        // too, and the full walk in check_invariants stays cheap.
        config.scrolling_history = 50;
        // Draws that size the terminal are separate statements, so that the rounds are the
        // same whichever order a compiler evaluates function arguments in.
        for (int round = 0; round < 3000; ++round) {
            // Widths go from 1 to 30. A single column is included on purpose as the edge case
            // where a wide character cannot fit.
            const size_t columns = 1 + rng() % 30;
            TermFixture f(columns, 1 + rng() % 12, config);
            std::string input = random_stream(rng);
            // Cut the stream at random points, resizing and scrolling the display in between.
            size_t at = 0;
            // The last step may run past the end: with 100 bytes, at 64 and n 64, substr hands
            // over the remaining 36 and at becomes 128, which ends the loop.
            while (at < input.size()) {
                size_t n = 1 + rng() % 64;
                f.feed(std::string_view(input).substr(at, n));
                at += n;
                if (rng() % 8 == 0) {
                    const size_t to = 1 + rng() % 40;
                    f.term.resize(to, 1 + rng() % 15);
                }
                // The offset lies between -10 and 9. The cast comes before the subtraction because
                // the generator's numbers are unsigned.
                if (rng() % 8 == 0)
                    f.term.scroll_display(Scroll::delta(int32_t(rng() % 20) - 10));
                // The second draw happens only while a synchronized update is pending, so a change
                // in how the emulator handles these updates also shifts the random numbers of
                // later steps and rounds.
                if (f.processor.sync_pending() && rng() % 4 == 0)
                    f.processor.stop_sync(f.term);
            }
            // A stream may end inside a synchronized update. Ending it here makes the check look
            // at the final state.
            f.processor.stop_sync(f.term);
            check_invariants(f.term);
            // Stops at the first bad round and names it; since the seed is fixed, the same round
            // can be reached again.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "round " << round;
                return;
            }
        }
    }

    // The parser's and the printer's fast paths (whole control sequences, runs of text, wide
    // characters and marks written in one pass, the ring turned on a line feed) must leave the
    // same screen as the byte-at-a-time paths, which a stream fed one byte per call takes.
    const std::vector<std::string> well_formed = {
        "abc",
        "The quick brown fox ",
        "\r\n",
        "\n",
        "\b",
        "\t",
        "\xc3\xa9",
        "\xce\xbb\xd0\x96",
        "\xe4\xb8\xad",
        "\xe3\x81\x82",
        "\xf0\x9f\x98\x80",
        "\xe2\x94\x80",
        "e\xcc\x81",
        "\xcc\x81",
        "\xcc\x82\xcc\x83",
        "\xe2\x80\x8d",
        "\xef\xb8\x8f",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xc0\xaf",
        "\x1b[H",
        "\x1b[3;7H",
        "\x1b[1;29H",
        "\x1b[2K",
        "\x1b[J",
        "\x1b[2@",
        "\x1b[3P",
        "\x1b[2X",
        "\x1b[L",
        "\x1b[2M",
        "\x1b[3;8r",
        "\x1b[r",
        "\x1b[S",
        "\x1b[2T",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[?5h",
        "\x1b[1;31m",
        "\x1b[38;5;208;48;2;1;2;3m",
        "\x1b[38:2::9:8:7m",
        "\x1b[0m",
        "\x1b[7m",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b(0lqk",
        "\x1b(A#",
        "\x1b)A\x0e#\x0f",
        "\x1b(B",
        "\x1bM",
        "\x1b[5b",
    };

    TEST(Fuzz, FastPathsLeaveTheSameScreenAsBytesOneByOne)
    {
        // The history sizes are compared before the cells, so that the row numbers taken from a
        // are valid in b as well. Width and height need no check, as both terminals are built with
        // the same ones.
        auto same_cells = [](const Term& a, const Term& b) {
            ASSERT_EQ(a.cursor(), b.cursor());
            ASSERT_EQ(a.mode(), b.mode());
            ASSERT_EQ(a.history_size(), b.history_size());
            for (int32_t l = -int32_t(a.history_size()); l < int32_t(a.screen_lines()); ++l)
                for (size_t col = 0; col < a.columns(); ++col)
                    ASSERT_TRUE(a.cell({ l, col }) == b.cell({ l, col }))
                        << "line " << l << " column " << col;
        };
        std::mt19937 rng(38);
        Config config;
        config.scrolling_history = 20;
        for (int round = 0; round < 2000; ++round) {
            std::string input;
            for (size_t parts = 1 + rng() % 120; parts > 0; --parts)
                input += well_formed[rng() % well_formed.size()];
            // Two columns are the minimum here, enough for a wide character to fit.
            const size_t cols = 2 + rng() % 30;
            const size_t lines = 1 + rng() % 10;
            TermFixture whole(cols, lines, config);
            TermFixture bytes(cols, lines, config);
            // One call gives the parser the chance to take its fast paths; the loop below hands
            // the same bytes to the second terminal one at a time.
            whole.feed(input);
            for (char c : input)
                bytes.feed(std::string_view(&c, 1));
            same_cells(whole.term, bytes.term);
            if (::testing::Test::HasFatalFailure()) {
                // PrintToString escapes the control bytes, so the failing input can be read and
                // copied into a test of its own.
                ADD_FAILURE() << "round " << round << ": " << ::testing::PrintToString(input);
                return;
            }
        }
    }

    TEST(Fuzz, EnormousParametersStayBounded)
    {
        // The parser caps a parameter at 65535, so these are the largest counts and positions that
        // a handler gets. The scroll region line also tries zero and reversed margins.
        const std::string inputs[] = {
            "x\x1b[65535b", // repeat is capped at one screen
            "\x1b[65535@\x1b[65535P\x1b[65535X",
            "\x1b[65535L\x1b[65535M\x1b[65535S\x1b[65535T",
            "\x1b[65535;65535H\x1b[65535A\x1b[65535B\x1b[65535C\x1b[65535D",
            "\x1b[65535;65535r\x1b[0;0r\x1b[5;2r",
            "\x1b[65535I\x1b[65535Z\x1b[65535G\x1b[65535d",
            "\x1b[?65535h\x1b[65535 q\x1b[65535t\x1b[65535n",
            "\x1b[38;5;65535m\x1b[38;2;65535;65535;65535mX",
        };
        for (const auto& in : inputs) {
            // A new terminal for each input keeps margins or modes set by one from hiding the
            // effect of the next.
            TermFixture f(80, 24);
            f.feed(in);
            check_invariants(f.term);
        }
    }

    // Ten thousand accents follow one letter and all belong to its cell. The first 32 fit and the
    // rest must be dropped, or a stream could grow a single cell without limit.
    TEST(Fuzz, CombiningFloodIsBoundedPerCell)
    {
        TermFixture f(10, 2);
        std::string s = "a";
        for (int i = 0; i < 10000; ++i)
            s += "\xcc\x81";
        f.feed(s);
        ASSERT_TRUE(f.term.cell({ 0, 0 }).zerowidth);
        EXPECT_EQ(f.term.cell({ 0, 0 }).zerowidth.size(), 32u);
    }

    TEST(Fuzz, TitleStackAndOscFloodsLeaveScreenUsable)
    {
        TermFixture f(20, 3);
        std::string s;
        for (int i = 0; i < 20000; ++i)
            s += "\x1b[22t";
        s += "\x1b]2;" + std::string(4 * 1024 * 1024, 't') + "\x07";
        s += "\x1b]52;c;" + std::string(3 * 1024 * 1024, 'Q');
        s += "\x1b\\ok";
        f.feed(s);
        EXPECT_EQ(f.line(0), "ok");
        EXPECT_TRUE(f.events_of(EventKind::Title).empty());
        EXPECT_TRUE(f.events_of(EventKind::ClipboardStore).empty());
    }

    TEST(Fuzz, TruncatedSequencesThenTextRecover)
    {
        // Every prefix of a sequence followed by CAN leaves the parser ready for plain text.
        const std::string sequences[] = {
            "\x1b[38;2;1;2;3m",
            "\x1b]0;title\x07",
            "\x1bP1$qm\x1b\\",
            "\x1b[?1049h",
            "\xf0\x9f\x98\x80",
        };
        for (const auto& seq : sequences) {
            // The full sequence is left out, since n stops one byte short of it. With n at 0 the
            // CAN arrives with nothing to cancel.
            for (size_t n = 0; n < seq.size(); ++n) {
                TermFixture f(20, 2);
                f.feed(seq.substr(0, n));
                f.feed("\x18ok");
                // The letter is looked up just left of the cursor, not in a fixed column, because
                // a cut-off UTF-8 character can leave a replacement character in front of "ok".
                EXPECT_EQ(f.term.cell({ f.term.cursor().line, f.term.cursor().column - 1 }).c, U'k')
                    << "prefix " << n << " of sequence " << ::testing::PrintToString(seq);
            }
        }
    }

} // namespace
} // namespace terminal::core
