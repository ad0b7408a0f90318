/*
 * Feeds byte sequences to the emulator as a program would send them, and compares the resulting
 * grid, cursor, modes, damage, events and scrollback with fixed expectations. Effects that show in
 * the text and cursor alone are rows of one table behind a parameterized test; those that need
 * cell attributes, several stages or direct calls on the terminal have tests of their own.
 * Fixtures are local to a test or a loop pass, so no terminal state leaks between tests. Feeds to
 * the same fixture build on one another, so their order matters.
 */
#include "terminal/core/session_reset.hpp"
#include "terminal/core/tests/term_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal::core {
namespace {

    using testing::TermFixture;

    // One row of the table: a fresh grid of the given size, the bytes fed to it, and what must be
    // there afterwards. The name becomes part of the test's name, so it has to be unique and made
    // of letters, digits or underscores.
    struct ScreenCase {
        const char* name;
        size_t columns;
        size_t lines;
        std::string input;
        // Rows from the top, without trailing blanks in a row or blank rows at the end: a fully
        // erased screen is an empty list, while a blank row above text is an empty string.
        std::vector<std::string> screen;
        Point cursor;
    };

    class ScreenTable : public ::testing::TestWithParam<ScreenCase> { };

    // Text and cursor are both compared because either can be right alone. In ScrollRegionLinefeed
    // the region is rows 2 to 4 and the cursor sits on row 4, so the line feed drops "2", moves
    // "3" and "4" up and leaves "5" alone; X then lands in the emptied row, which gives "1", "3",
    // "4", "X", "5" with the cursor at { 3, 1 }.
    TEST_P(ScreenTable, ProducesGridAndCursor)
    {
        const auto& c = GetParam();
        TermFixture f(c.columns, c.lines);
        f.feed(c.input);
        EXPECT_EQ(f.screen(), c.screen);
        EXPECT_EQ(f.term.cursor(), c.cursor);
    }

    // Some literals are split right after "\x1b" because a hex escape takes in every hex digit
    // that follows: "\x1b" joined directly to "c", "D" or "7" would be read as one larger number.
    // Keep the split when adding a row. A full row leaves the cursor on its last column until
    // another character comes: five letters in five columns end at { 0, 4 }, and a sixth goes to
    // the next line and ends at { 1, 1 }.
    const ScreenCase screen_cases[] = {
        { "PlainText", 10, 3, "hello", { "hello" }, { 0, 5 } },
        { "CrLf", 10, 3, "ab\r\ncd", { "ab", "cd" }, { 1, 2 } },
        { "LineFeedKeepsColumn", 10, 3, "ab\ncd", { "ab", "  cd" }, { 1, 4 } },
        { "Backspace", 10, 3, "abc\bX", { "abX" }, { 0, 3 } },
        { "BackspaceStopsAtZero", 10, 3, "\b\bX", { "X" }, { 0, 1 } },
        { "AutowrapDefersWrap", 5, 3, "abcde", { "abcde" }, { 0, 4 } },
        { "AutowrapWraps", 5, 3, "abcdef", { "abcde", "f" }, { 1, 1 } },
        { "AutowrapOff", 5, 3, "\x1b[?7labcdefg", { "abcdg" }, { 0, 4 } },
        { "CrCancelsPendingWrap", 5, 3, "abcde\rX", { "Xbcde" }, { 0, 1 } },
        // A linefeed ends a pending wrap whether it moves the cursor or scrolls: the next
        // character lands in the last column of the new line.
        { "LinefeedCancelsPendingWrap", 5, 3, "abcde\nX", { "abcde", "    X" }, { 1, 4 } },
        { "ScrollingLinefeedCancelsPendingWrap", 5, 2, "\x1b[2Habcde\nX", { "abcde", "    X" },
            { 1, 4 } },
        { "ScrollingIndexCancelsPendingWrap", 5, 2,
            "\x1b[2Habcde\x1b"
            "DX",
            { "abcde", "    X" }, { 1, 4 } },
        { "ScrollingVerticalTabCancelsPendingWrap", 5, 2, "\x1b[2Habcde\vX", { "abcde", "    X" },
            { 1, 4 } },
        { "RegionIndexCancelsPendingWrap", 5, 3,
            "\x1b[1;2r\x1b[2Habcde\x1b"
            "DX",
            { "abcde", "    X" }, { 1, 4 } },
        { "ScrollingIndexAfterMixedRun", 32, 5,
            "\x1b[19d\xe4\xb8\xad\xc3\xa9\xe2\x94\x80\x1b[5C\t\x1b(0lqkx\x1b(B]b*[ 8njql\"0\x1b"
            "DpyhpE#:>a6wjE",
            { "", "", "中é─            ┌─┐│]b*[ 8njql\"0", std::string(31, ' ') + "p",
                "yhpE#:>a6wjE" },
            { 4, 12 } },
        { "ScrollsAtBottom", 5, 2, "a\r\nb\r\nc", { "b", "c" }, { 1, 1 } },
        { "CursorPosition", 10, 5, "\x1b[3;4HX", { "", "", "   X" }, { 2, 4 } },
        { "CursorPositionClamps", 10, 5, "\x1b[99;99HX", { "", "", "", "", "         X" },
            { 4, 9 } },
        { "CursorMoves", 10, 5, "\x1b[3;3H\x1b[AU\x1b[2BD\x1b[3CR\x1b[2DL",
            { "", "  U", "", "   D  LR" }, { 3, 7 } },
        { "HorizontalAbsolute", 10, 2, "abc\x1b[7GX\x1b[1`Y", { "Ybc   X" }, { 0, 1 } },
        { "VerticalAbsolute", 10, 4, "\x1b[3dX", { "", "", "X" }, { 2, 1 } },
        { "NextAndPreviousLine", 10, 4, "ab\x1b[2Ec\x1b[Fd", { "ab", "d", "c" }, { 1, 1 } },
        { "EraseLineRight", 10, 2, "abcdef\x1b[3G\x1b[K", { "ab" }, { 0, 2 } },
        { "EraseLineLeft", 10, 2, "abcdef\x1b[3G\x1b[1K", { "   def" }, { 0, 2 } },
        { "EraseLineAll", 10, 2, "abcdef\x1b[2K", {}, { 0, 6 } },
        { "EraseDisplayBelow", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[J", { "aaaaa", "bb" },
            { 1, 2 } },
        { "EraseDisplayAbove", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[1J",
            { "", "   bb", "ccccc" }, { 1, 2 } },
        { "EraseDisplayAll", 5, 3, "aaaaa\r\nbbbbb\x1b[2J", {}, { 1, 4 } },
        { "EraseChars", 10, 2, "abcdef\x1b[2G\x1b[3X", { "a   ef" }, { 0, 1 } },
        { "InsertChars", 10, 2, "abcdef\x1b[2G\x1b[2@", { "a  bcdef" }, { 0, 1 } },
        { "InsertCharsPushOut", 5, 2, "abcde\x1b[2G\x1b[2@", { "a  bc" }, { 0, 1 } },
        { "DeleteChars", 10, 2, "abcdef\x1b[2G\x1b[2P", { "adef" }, { 0, 1 } },
        { "InsertMode", 10, 2, "abc\x1b[2G\x1b[4hXY\x1b[4lZ", { "aXYZc" }, { 0, 4 } },
        { "InsertLines", 5, 4, "a\r\nb\r\nc\r\nd\x1b[2;3H\x1b[L", { "a", "", "b", "c" }, { 1, 0 } },
        { "DeleteLines", 5, 4, "a\r\nb\r\nc\r\nd\x1b[2H\x1b[2M", { "a", "d" }, { 1, 0 } },
        { "ScrollRegionLinefeed", 5, 5, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4H\n\rX",
            { "1", "3", "4", "X", "5" }, { 3, 1 } },
        { "ScrollRegionReverseIndex", 5, 5, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[2H\x1bMX",
            { "1", "X", "2", "3", "5" }, { 1, 1 } },
        { "ScrollUpDown", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2S", { "3", "4" }, { 3, 1 } },
        { "ScrollDown", 5, 4, "1\r\n2\r\n3\r\n4\x1b[1T", { "", "1", "2", "3" }, { 3, 1 } },
        { "OriginMode", 10, 5, "\x1b[2;4r\x1b[?6h\x1b[1;1HX\x1b[9;1HY", { "", "X", "", "Y" },
            { 3, 1 } },
        { "InsertLineOutsideRegionIgnored", 5, 4, "a\r\nb\x1b[2;3r\x1b[4H\x1b[LX",
            { "a", "b", "", "X" }, { 3, 1 } },
        { "Tabs", 20, 2, "a\tb\tc", { "a       b       c" }, { 0, 17 } },
        { "TabStopsSetAndClear", 20, 2, "\x1b[3g\x1b[5G\x1bH\x1b[1G\tX\tY",
            { "    X              Y" }, { 0, 19 } },
        { "BackTab", 20, 2, "\x1b[12G\x1b[ZX", { "        X" }, { 0, 9 } },
        { "SaveRestoreCursor", 10, 3,
            "ab\x1b"
            "7\x1b[3;5Hx\x1b"
            "8Y",
            { "abY", "", "    x" }, { 0, 3 } },
        { "CsiSaveRestoreCursor", 10, 3, "ab\x1b[s\x1b[3;5Hx\x1b[uY", { "abY", "", "    x" },
            { 0, 3 } },
        { "LineDrawingCharset", 10, 2, "\x1b(0lqk\x1b(Bq", { "┌─┐q" }, { 0, 4 } },
        { "ShiftOutCharset", 10, 2, "\x1b)0a\x0ex\x0fx", { "a│x" }, { 0, 3 } },
        { "BritishCharset", 10, 2, "a#\x1b(A#b#\x1b(B#", { "a#£b£#" }, { 0, 6 } },
        { "BritishCharsetInG1", 10, 2, "\x1b)A#\x0e#x\x0f#", { "#£x#" }, { 0, 4 } },
        { "BritishCharsetBetweenUtf8", 10, 2, "\x1b(A\xc3\xa9#\xc3\xa9", { "é£é" }, { 0, 3 } },
        { "RepeatCharacter", 10, 2, "a\x1b[3b", { "aaaa" }, { 0, 4 } },
        { "WideChar", 10, 2,
            "a\xe4\xb8\xad"
            "b",
            { "a中b" }, { 0, 4 } },
        { "WideCharWrapsWhole", 5, 2, "abcd\xe4\xb8\xad", { "abcd", "中" }, { 1, 2 } },
        { "CombiningMark", 10, 2, "e\xcc\x81x", { "e\xcc\x81x" }, { 0, 2 } },
        { "CombiningMarksInUtf8Run", 10, 2, "\xc3\xa9\xcc\x81\xcc\x82\xcc\x83\xce\xbb\xcc\x81",
            { "\xc3\xa9\xcc\x81\xcc\x82\xcc\x83\xce\xbb\xcc\x81" }, { 0, 2 } },
        { "CombiningMarkOnWideChar", 10, 2, "\xe4\xb8\xad\xcc\x81x", { "中\xcc\x81x" }, { 0, 3 } },
        { "CombiningMarkAtLineStartDropped", 10, 2, "\xcc\x81\xc3\xa9", { "é" }, { 0, 1 } },
        { "WideOverLeftHalfOfWide", 10, 2, "中文\x1b[2G中", { " 中" }, { 0, 3 } },
        { "NarrowOverRightHalfOfWide", 10, 2, "中\x1b[2Gé", { " é" }, { 0, 2 } },
        { "ZwjSequenceIsOneGrapheme", 10, 2, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9!",
            { "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9!" }, { 0, 3 } },
        { "InvalidUtf8Replaced", 10, 2,
            "a\xff"
            "b\xc3(",
            { "a\xef\xbf\xbd"
              "b\xef\xbf\xbd(" },
            { 0, 5 } },
        { "Decaln", 3, 2, "\x1b#8", { "EEE", "EEE" }, { 0, 0 } },
        { "FullReset", 10, 2,
            "abc\x1b[?7l\x1b"
            "cab",
            { "ab" }, { 0, 2 } },
        { "NewLineMode", 10, 3, "\x1b[20hab\ncd", { "ab", "cd" }, { 1, 2 } },
    };

    // The row's name replaces the default numeric suffix, so a failure points to its case, as in
    // Sequences/ScreenTable.ProducesGridAndCursor/Tabs.
    INSTANTIATE_TEST_SUITE_P(Sequences, ScreenTable, ::testing::ValuesIn(screen_cases),
        [](const auto& p) { return std::string(p.param.name); });

    TEST(Screen, SgrSetsColoursAndFlags)
    {
        // sgr holds the parameters between "\x1b[" and "m"; the other fields are the complete
        // attributes expected of a character printed afterwards.
        struct Case {
            std::string sgr;
            Color fg;
            Color bg;
            uint16_t flags;
        };
        const Color dfg = Color::named(NamedColor::Foreground);
        const Color dbg = Color::named(NamedColor::Background);
        // Several rows check how parameters are grouped. In "58;5;3;1" the 58 takes 5 and 3 as its
        // own arguments, so the last 1 still means bold. In "1;31;0;32" the 0 drops bold and red,
        // which leaves green. The index 300 in "38;5;300" is beyond the 256-colour palette and
        // leaves the default foreground.
        const Case cases[] = {
            { "1;2;3;4;7", dfg, dbg,
                Flags::BOLD | Flags::DIM | Flags::ITALIC | Flags::UNDERLINE | Flags::INVERSE },
            { "31;42", Color::named(NamedColor::Red), Color::named(NamedColor::Green), 0 },
            { "91;102", Color::named(NamedColor::BrightRed), Color::named(NamedColor::BrightGreen),
                0 },
            { "38;5;196;48;5;21", Color::indexed(196), Color::indexed(21), 0 },
            { "38;2;1;2;3;48;2;250;251;252", Color::rgb(1, 2, 3), Color::rgb(250, 251, 252), 0 },
            { "38:2::10:20:30", Color::rgb(10, 20, 30), dbg, 0 },
            { "38:5:99", Color::indexed(99), dbg, 0 },
            { "4:3", dfg, dbg, Flags::UNDERCURL },
            { "1;31;0;32", Color::named(NamedColor::Green), dbg, 0 },
            { "1;2;22", dfg, dbg, 0 },
            { "7;8;9;27;28;29", dfg, dbg, 0 },
            { "31;39;41;49", dfg, dbg, 0 },
            { "58;5;3;1", dfg, dbg, Flags::BOLD },
            { "38;5;300", dfg, dbg, 0 },
        };
        for (const auto& c : cases) {
            TermFixture f(10, 2);
            // Attributes apply to what is printed after them, so an X is needed to make them
            // visible in a cell.
            f.feed("\x1b[" + c.sgr + "mX");
            const Cell& cell = f.term.cell({ 0, 0 });
            EXPECT_EQ(cell.fg, c.fg) << c.sgr;
            EXPECT_EQ(cell.bg, c.bg) << c.sgr;
            // Compared as a whole value, not bit by bit, so a flag that should not be there fails
            // too.
            EXPECT_EQ(cell.flags, c.flags) << c.sgr;
        }
    }

    TEST(Screen, WrappedLineFlagMarksContinuedRows)
    {
        TermFixture f(5, 3);
        // Five columns split this into "abcde", "fgh" and "xy". The first break comes from the
        // width, the second from the CR LF, and just the first may be marked. The mark sits in the
        // last cell of the row that continues.
        f.feed("abcdefgh\r\nxy");
        EXPECT_TRUE(f.term.cell({ 0, 4 }).flags & Flags::WRAPLINE);
        EXPECT_FALSE(f.term.cell({ 1, 4 }).flags & Flags::WRAPLINE);
        EXPECT_FALSE(f.term.cell({ 2, 4 }).flags & Flags::WRAPLINE);
    }

    TEST(Screen, WideCharacterHasSpacerAndOverwriteClearsPair)
    {
        TermFixture f(10, 2);
        f.feed("\xe4\xb8\xad");
        EXPECT_TRUE(f.term.cell({ 0, 0 }).flags & Flags::WIDE_CHAR);
        EXPECT_TRUE(f.term.cell({ 0, 1 }).flags & Flags::WIDE_CHAR_SPACER);
        // Column 2 is the right half of the wide character. Overwriting it must blank the left
        // half as well, or a two-column glyph would remain with one column to stand in.
        f.feed("\x1b[1;2Hx");
        EXPECT_EQ(f.term.cell({ 0, 0 }).c, U' ');
        EXPECT_FALSE(f.term.cell({ 0, 0 }).flags & Flags::WIDE_CHAR);
        EXPECT_EQ(f.line(0), " x");

        // A wide character that does not fit in the last column leaves a marked blank behind.
        TermFixture g(3, 2);
        // With "ab" in a row of three, one column is free and the character needs two, so it moves
        // to the next row whole.
        g.feed("ab\xe4\xb8\xad");
        EXPECT_TRUE(g.term.cell({ 0, 2 }).flags & Flags::LEADING_WIDE_CHAR_SPACER);
        // The row also counts as continued, since the break came from the width and not from a
        // line feed.
        EXPECT_TRUE(g.term.cell({ 0, 2 }).flags & Flags::WRAPLINE);
        EXPECT_EQ(g.line(1), "中");
    }

    TEST(Screen, EraseUsesCurrentBackground)
    {
        TermFixture f(5, 2);
        // The colour is set before the erase. The cell checked was not printed to, so its blue can
        // come only from the erase; the foreground stays the default.
        f.feed("\x1b[44m\x1b[2J");
        EXPECT_EQ(f.term.cell({ 1, 3 }).bg, Color::named(NamedColor::Blue));
        EXPECT_EQ(f.term.cell({ 1, 3 }).fg, Color::named(NamedColor::Foreground));
    }

    TEST(Screen, AlternateScreenKeepsMainScreenAndCursor)
    {
        TermFixture f(10, 3);
        f.feed("main\x1b[?1049h");
        EXPECT_TRUE(f.term.mode() & Mode::ALT_SCREEN);
        EXPECT_EQ(f.screen(), std::vector<std::string> {});
        // Moves the alternate screen's cursor to { 1, 4 }, so the check for { 0, 4 } after leaving
        // shows that the main screen's cursor was restored and not just left alone.
        f.feed("\x1b[2;2Halt");
        f.feed("\x1b[?1049l");
        EXPECT_FALSE(f.term.mode() & Mode::ALT_SCREEN);
        EXPECT_EQ(f.screen(), std::vector<std::string> { "main" });
        EXPECT_EQ(f.term.cursor(), (Point { 0, 4 }));
        // The alternate screen has no scrollback.
        f.feed("\x1b[?1049h1\r\n2\r\n3\r\n4\r\n5");
        // Five lines on three rows scroll two off the top, and neither may be kept.
        EXPECT_EQ(f.term.history_size(), 0u);
    }

    TEST(Screen, ScrollbackIsBoundedRing)
    {
        Config config;
        config.scrolling_history = 100;
        TermFixture f(10, 5, config);
        // The last CR LF leaves the bottom row blank, so rows 0 to 3 show 996 to 999. The newest
        // line in the scrollback, at -1, is 995, and the hundredth, at -100, is 995 - 99 = 896.
        for (int i = 0; i < 1000; ++i)
            f.feed(std::to_string(i) + "\r\n");
        EXPECT_EQ(f.term.history_size(), 100u);
        EXPECT_EQ(f.line(-1), "995");
        EXPECT_EQ(f.line(-100), "896");
        EXPECT_EQ(f.line(0), "996");
    }

    TEST(Screen, DefaultScrollbackHoldsTenThousandLines)
    {
        TermFixture f(10, 24);
        std::string out;
        for (int i = 0; i < 12000; ++i)
            out += std::to_string(i) + "\r\n";
        f.feed(out);
        EXPECT_EQ(f.term.history_size(), 10000u);
        // Rows 0 to 22 show 11977 to 11999 above a blank row, so -1 is 11976 and the oldest kept
        // line is 11976 - 9999 = 1977.
        EXPECT_EQ(f.line(-10000), "1977");
    }

    TEST(Screen, ScrollRegionAtTopFeedsScrollbackOnMainScreenOnly)
    {
        TermFixture f(10, 4);
        // The region covers rows 1 to 3 and the cursor is on its last row, so the line feed
        // scrolls "a" out at the top and opens a blank row for X, while "d" below the region stays
        // where it is.
        f.feed("a\r\nb\r\nc\r\nd\x1b[1;3r\x1b[3H\nX");
        EXPECT_EQ(f.term.history_size(), 1u);
        EXPECT_EQ(f.line(-1), "a");
        EXPECT_EQ(f.screen(), (std::vector<std::string> { "b", "c", "X", "d" }));
        // Deleting the top line is not scrolling: nothing enters the scrollback.
        f.feed("\x1b[r\x1b[1H\x1b[M");
        // The region was reset first, so the deletion had the whole screen to work on and still
        // added nothing to the one line already kept.
        EXPECT_EQ(f.term.history_size(), 1u);
    }

    TEST(Screen, DisplayScrollingStaysInRangeAndFollowsNewOutput)
    {
        TermFixture f(10, 3);
        for (int i = 0; i < 10; ++i)
            f.feed(std::to_string(i) + "\r\n");
        // Ten lines and a blank bottom row on three rows leave 0 to 7 in the scrollback. The
        // offsets below are worked out from this 8, so the test stops here if it is wrong.
        ASSERT_EQ(f.term.history_size(), 8u);
        f.term.scroll_display(Scroll::delta(2));
        EXPECT_EQ(f.term.display_offset(), 2u);
        // A page is the three rows of the screen: 2 + 3 = 5. Scrolling 100 further then stops at
        // 8, the oldest line, and a page down gives 8 - 3 = 5.
        f.term.scroll_display(Scroll::page_up());
        EXPECT_EQ(f.term.display_offset(), 5u);
        f.term.scroll_display(Scroll::delta(100));
        EXPECT_EQ(f.term.display_offset(), 8u);
        f.term.scroll_display(Scroll::page_down());
        EXPECT_EQ(f.term.display_offset(), 5u);
        // New output keeps the shown lines in place while scrolled back.
        f.feed("x\r\n");
        // One line entered the scrollback, so the offset has to grow by one for the same text to
        // stay in view.
        EXPECT_EQ(f.term.display_offset(), 6u);
        f.term.scroll_display(Scroll::bottom());
        EXPECT_EQ(f.term.display_offset(), 0u);
        // Already at the bottom, a move further down must stay at 0 and not wrap round in the
        // unsigned offset.
        f.term.scroll_display(Scroll::delta(-3));
        EXPECT_EQ(f.term.display_offset(), 0u);
        f.term.scroll_display(Scroll::top());
        EXPECT_EQ(f.term.display_offset(), f.term.history_size());
    }

    TEST(Screen, DamageIsTrackedByLineAndReset)
    {
        TermFixture f(10, 5);
        // A new terminal has not been drawn yet, so it starts out fully damaged. The later checks
        // need the reset to tell their own damage from this.
        EXPECT_TRUE(f.term.damage().full);
        f.term.reset_damage();
        EXPECT_FALSE(f.term.damage().full);
        EXPECT_TRUE(f.term.damage().lines.empty());
        f.feed("\x1b[2;1Hab\x1b[4;1Hc");
        auto d = f.term.damage();
        EXPECT_FALSE(d.full);
        EXPECT_EQ(d.lines, (std::vector<size_t> { 1, 3 }));
        f.term.reset_damage();
        // A line feed on the bottom row scrolls and moves every row, so the damage is full and not
        // a list of lines.
        f.feed("\x1b[5H\n");
        EXPECT_TRUE(f.term.damage().full);
        f.term.reset_damage();
        f.term.resize(20, 5);
        EXPECT_TRUE(f.term.damage().full);
    }

    TEST(Screen, ResizeMovesLinesThroughScrollback)
    {
        TermFixture f(10, 5);
        f.feed("1\r\n2\r\n3\r\n4\r\n5");
        f.term.resize(10, 3);
        EXPECT_EQ(f.screen(), (std::vector<std::string> { "3", "4", "5" }));
        EXPECT_EQ(f.term.history_size(), 2u);
        EXPECT_EQ(f.term.cursor(), (Point { 2, 1 }));
        f.term.resize(4, 5);
        EXPECT_EQ(f.screen(), (std::vector<std::string> { "1", "2", "3", "4", "5" }));
        EXPECT_EQ(f.term.cursor(), (Point { 4, 1 }));
        EXPECT_EQ(f.term.grid().row(0).size(), 4u);

        // Shrinking drops blank lines under the cursor before pushing lines into the scrollback.
        TermFixture g(10, 5);
        // Four blank rows lie under the text. Going from five rows to two uses up three of them,
        // so nothing has to enter the scrollback.
        g.feed("top");
        g.term.resize(10, 2);
        EXPECT_EQ(g.screen(), (std::vector<std::string> { "top" }));
        EXPECT_EQ(g.term.history_size(), 0u);

        // A wide character cut by a narrower grid becomes a blank.
        TermFixture h(4, 2);
        // The character fills columns 2 and 3; a width of three cuts off its right half.
        h.feed("ab\xe4\xb8\xad");
        h.term.resize(3, 2);
        EXPECT_EQ(h.line(0), "ab");
    }

    TEST(Screen, ModesFollowPrivateModeSequences)
    {
        // seq is what stands between "\x1b[" and the final h (set) or l (reset); a leading "?"
        // makes it a private mode.
        struct Case {
            const char* seq;
            uint32_t bit;
        };
        const Case cases[] = {
            { "?1", Mode::APP_CURSOR },
            { "?25", Mode::SHOW_CURSOR },
            { "?1000", Mode::MOUSE_REPORT_CLICK },
            { "?1002", Mode::MOUSE_DRAG },
            { "?1003", Mode::MOUSE_MOTION },
            { "?1004", Mode::FOCUS_IN_OUT },
            { "?1006", Mode::SGR_MOUSE },
            { "?1007", Mode::ALTERNATE_SCROLL },
            { "?2004", Mode::BRACKETED_PASTE },
            { "?7", Mode::LINE_WRAP },
            { "?5", Mode::REVERSE_VIDEO },
            { "4", Mode::INSERT },
            { "20", Mode::LINE_FEED_NEW_LINE },
        };
        // Setting comes before resetting so that both directions are seen. Autowrap is already on
        // in a new terminal, so for "?7" it is the reset that shows the sequence working.
        for (const auto& c : cases) {
            TermFixture f;
            f.feed(std::string("\x1b[") + c.seq + "h");
            EXPECT_TRUE(f.term.mode() & c.bit) << c.seq;
            f.feed(std::string("\x1b[") + c.seq + "l");
            EXPECT_FALSE(f.term.mode() & c.bit) << c.seq;
        }
        TermFixture f;
        f.feed("\x1b=");
        EXPECT_TRUE(f.term.mode() & Mode::APP_KEYPAD);
        f.feed("\x1b>");
        EXPECT_FALSE(f.term.mode() & Mode::APP_KEYPAD);
        // Mouse tracking modes replace one another.
        f.feed("\x1b[?1000h\x1b[?1003h");
        // Masking with all the mouse bits and comparing for equality shows that the click mode set
        // first is gone, not merely that the motion mode is on.
        EXPECT_EQ(f.term.mode() & Mode::MOUSE_MODE, Mode::MOUSE_MOTION);
    }

    TEST(Screen, ReverseVideoRedrawsWholeScreenAndEndsWithReset)
    {
        TermFixture f(10, 3);
        f.feed("ab");
        // Clears the full damage of a new terminal and of the text, so that what follows is due to
        // the mode change.
        f.term.reset_damage();
        f.feed("\x1b[?5h");
        EXPECT_TRUE(f.term.damage().full);
        f.term.reset_damage();
        // Setting it again changes nothing on screen.
        f.feed("\x1b[?5h");
        EXPECT_FALSE(f.term.damage().full);
        // The soft reset (DECSTR) keeps the mode, while the full reset (RIS) below ends it.
        f.feed("\x1b[!p");
        EXPECT_TRUE(f.term.mode() & Mode::REVERSE_VIDEO) << "a soft reset keeps the screen mode";
        f.feed("\x1b"
               "c");
        EXPECT_FALSE(f.term.mode() & Mode::REVERSE_VIDEO);
    }

    TEST(Cell, ZeroWidthKeepsTwoMarksInlineAndSpillsMore)
    {
        // The counts lie on both sides of the two marks held inline: none, one, exactly two, the
        // first that spills over, and a longer list.
        for (size_t n : { 0u, 1u, 2u, 3u, 7u }) {
            std::u32string marks;
            Cell cell;
            for (size_t i = 0; i < n; ++i) {
                marks.push_back(char32_t(0x300 + i));
                cell.push_zerowidth(char32_t(0x300 + i));
            }
            EXPECT_EQ(bool(cell.zerowidth), n > 0) << n;
            EXPECT_EQ(cell.zerowidth.view(), marks) << n;
            Cell copy = cell;
            EXPECT_TRUE(copy == cell) << n;
            Cell moved = std::move(copy);
            EXPECT_EQ(moved.zerowidth.view(), marks) << n;
            // A moved-from cell must read as having no marks, and it has to stay assignable, as
            // the next step uses it again.
            EXPECT_FALSE(copy.zerowidth) << n;
            copy = moved; // copy-assigning over a moved-from cell
            // The two cells were equal until this push. The copy must not see the added mark,
            // which it would if both shared one list.
            moved.push_zerowidth(U'\u20DD');
            EXPECT_FALSE(copy == moved) << n;
            EXPECT_EQ(copy.zerowidth.view(), marks) << n;
            moved = copy; // replaces (and frees) a longer list
            EXPECT_TRUE(moved == copy) << n;
            // For a count of 0 this resets a list that is already empty, which must be harmless.
            moved.zerowidth.reset();
            EXPECT_FALSE(moved.zerowidth) << n;
        }
    }

    TEST(Screen, CursorStyleFollowsDecscusr)
    {
        struct Case {
            int ps;
            CursorStyle style;
        };
        // Odd numbers blink and even ones are steady; 0 asks for the default. All rows run on one
        // terminal in this order, and the event count below depends on it.
        const Case cases[] = {
            { 1, { CursorShape::Block, true } },
            { 2, { CursorShape::Block, false } },
            { 3, { CursorShape::Underline, true } },
            { 4, { CursorShape::Underline, false } },
            { 5, { CursorShape::Beam, true } },
            { 6, { CursorShape::Beam, false } },
            { 0, { CursorShape::Block, false } },
        };
        TermFixture f;
        for (const auto& c : cases) {
            f.feed("\x1b[" + std::to_string(c.ps) + " q");
            EXPECT_EQ(f.term.cursor_style(), c.style) << c.ps;
        }
        // Seven sequences but six events: the blinking changes with each of 1 to 6, while the
        // final 0 goes from steady to steady and reports nothing.
        EXPECT_EQ(f.events_of(EventKind::CursorBlinkingChange).size(), 6u);
        f.feed("\x1b[?25l");
        EXPECT_EQ(f.term.cursor_shape(), CursorShape::Hidden);
    }

    // The settings' caret is the default: a program's own DECSCUSR choice wins over it until the
    // program asks for the default again (0) or resets the terminal (RIS), and a default changed
    // meanwhile is the one it then gets.
    TEST(Screen, DefaultCaretGivesWayToTheProgramsOwn)
    {
        const CursorStyle bar { CursorShape::Beam, false },
            underline { CursorShape::Underline, false };
        // A step either feeds bytes or sets the default, then checks the caret shown. changed is
        // compared just for steps that set a default.
        struct Step {
            std::string feed; // bytes from the program, else empty
            std::optional<CursorStyle> set_default;
            bool changed; // what set_default_cursor_style answers
            CursorStyle shown;
        };
        // The answer tells whether the caret shown changed, not whether the default did. In the
        // fourth step the default becomes an underline while the program's block is showing: the
        // answer is false and the block stays, and the underline appears with the 0 that follows.
        // Setting the same bar twice answers true, then false.
        const Step steps[] = {
            { "", bar, true, bar },
            { "", bar, false, bar },
            { "\x1b[2 q", std::nullopt, false, { CursorShape::Block, false } },
            { "", underline, false, { CursorShape::Block, false } },
            { "\x1b[0 q", std::nullopt, false, underline },
            { "\x1b[5 q", std::nullopt, false, { CursorShape::Beam, true } },
            { "\x1b"
              "c",
                std::nullopt, false, underline },
            { "", bar, true, bar },
        };
        TermFixture f;
        int n = 0;
        for (const auto& s : steps) {
            if (!s.feed.empty())
                f.feed(s.feed);
            if (s.set_default) {
                EXPECT_EQ(f.term.set_default_cursor_style(*s.set_default), s.changed) << n;
            }
            EXPECT_EQ(f.term.cursor_style(), s.shown) << n;
            ++n;
        }
    }

    TEST(Screen, AnswersQueries)
    {
        struct Case {
            std::string query;
            std::string answer;
        };
        // With origin mode on, the cursor report counts from the top of the region: row 2 of a
        // region that starts at row 2 is the third row of the screen, yet the answer says 2. The
        // size report gives lines before columns. In the mode reports ending in "$y", 1 means set,
        // 2 reset and 0 a mode that is not known.
        const Case cases[] = {
            { "\x1b[c", "\x1b[?6c" },
            { "\x1b[0c", "\x1b[?6c" },
            { "\x1b[>c", "\x1b[>0;10;1c" },
            { "\x1b[5n", "\x1b[0n" },
            { "\x1b[3;7H\x1b[6n", "\x1b[3;7R" },
            { "\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R" },
            { "\x1b[18t", "\x1b[8;24;80t" },
            { "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y" },
            { "\x1b[?1049$p", "\x1b[?1049;2$y" },
            { "\x1b[?9999$p", "\x1b[?9999;0$y" },
        };
        for (const auto& c : cases) {
            TermFixture f;
            f.feed(c.query);
            auto writes = f.events_of(EventKind::PtyWrite);
            // Exactly one reply is required, and the next line reads it, so the test must stop
            // here when there is none.
            ASSERT_EQ(writes.size(), 1u) << c.query;
            EXPECT_EQ(writes[0].text, c.answer);
        }
    }

    TEST(Screen, UnansweredQueriesAndIgnoredRequests)
    {
        // Pixel size, colour queries, clipboard reads and keyboard protocol requests get no reply.
        TermFixture f;
        f.feed(
            "\x1b[14t\x1b]11;?\x07\x1b]4;1;?\x1b\\\x1b]52;c;?\x07\x1b[>1u\x1b[?u\x1b[=5;1u\x1b[<u");
        EXPECT_TRUE(f.events_of(EventKind::PtyWrite).empty());
        EXPECT_TRUE(f.events_of(EventKind::ClipboardLoad).empty());
        // The pixel size and the two colour queries do reach the owner as events, so the owner
        // could answer them. The clipboard read does not get even that far.
        EXPECT_EQ(f.events_of(EventKind::TextAreaSizeRequest).size(), 1u);
        EXPECT_EQ(f.events_of(EventKind::ColorRequest).size(), 2u);
        // The sequences must also be taken in whole: none of their characters may end up on the
        // screen.
        EXPECT_EQ(f.screen(), std::vector<std::string> {});
    }

    TEST(Screen, TitleClipboardAndBell)
    {
        TermFixture f;
        // A title may end with BEL or with ESC \. The BEL that closes the first title must not
        // ring; the lone one at the end must, which makes one Bell event. The ";" inside the first
        // title belongs to its text.
        f.feed("\x1b]2;build; log\x07\x1b]0;second\x1b\\\x07");
        auto titles = f.events_of(EventKind::Title);
        ASSERT_EQ(titles.size(), 2u);
        EXPECT_EQ(titles[0].text, "build; log");
        EXPECT_EQ(titles[1].text, "second");
        EXPECT_EQ(f.events_of(EventKind::Bell).size(), 1u);
        // Saves the title, changes it and restores it, so "second" comes back.
        f.feed("\x1b[22t\x1b]2;third\x07\x1b[23t");
        EXPECT_EQ(f.term.title(), "second");

        // Two stores with valid base64 and one without. The last must give no event at all, not an
        // empty store that would wipe the clipboard.
        f.feed("\x1b]52;c;aGVsbG8gd29ybGQ=\x07\x1b]52;p;w7xiZXI=\x1b\\\x1b]52;c;!!!\x07");
        auto copies = f.events_of(EventKind::ClipboardStore);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0].text, "hello world");
        EXPECT_EQ(copies[1].text,
            "\xc3\xbc"
            "ber");
    }

    // OSC 8: the text printed between a link and its end carries the link, an attribute reset
    // inside it keeps it, and a target is read whole (";" in it included); malformed targets and
    // ends make no link.
    TEST(Screen, HyperlinksMarkTheirText)
    {
        TermFixture f(40, 4);
        // The linked text fills columns 2 to 5, with bold red switched on and all attributes reset
        // between "li" and "nk". The spaces on either side are outside the link.
        f.feed("a \x1b]8;;https://h.example/x;y\x1b\\li\x1b[1;31m\x1b[0mnk\x1b]8;;\x07 b\r\n");
        // The two openings share id and target but differ in their other parameters and in the
        // text between them; they must still get the same link number.
        f.feed("\x1b]8;id=7:k=v;file:///etc/passwd\x07one\x1b]8;;\x07 \x1b]8;id=7;file:///etc/"
               "passwd\x07two\x1b]8;;\x07\r\n");
        // A target with a space, an empty one and one with a character outside ASCII: x, y and z
        // must all stay without a link.
        f.feed("\x1b]8;;has space\x07x\x1b]8;;\x07\x1b]8;;\x07y\x1b]8;;\xe2\x82\xac\x07z");
        auto link_of = [&](int32_t line, size_t col) { return f.term.cell({ line, col }).link; };
        EXPECT_EQ(f.line(0), "a link b");
        EXPECT_EQ(link_of(0, 0), 0);
        const auto first = link_of(0, 2);
        ASSERT_NE(first, 0);
        for (size_t c = 2; c < 6; ++c)
            EXPECT_EQ(link_of(0, c), first) << c;
        EXPECT_EQ(link_of(0, 6), 0);
        EXPECT_EQ(f.term.hyperlink(first), "https://h.example/x;y");
        // One id and target: one link, also apart.
        EXPECT_EQ(link_of(1, 0), link_of(1, 4));
        EXPECT_EQ(f.term.hyperlink(link_of(1, 0)), "file:///etc/passwd");
        EXPECT_EQ(link_of(1, 3), 0);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(link_of(2, c), 0) << c;
        // 0 is the number for no link, and looking it up gives an empty target.
        EXPECT_EQ(f.term.hyperlink(0), "");
    }

    // A program that makes link after link never grows the table past its bound: the links no
    // cell shows any more are given back, and those on the screen keep their targets.
    TEST(Screen, HyperlinksAreBoundedAndGivenBack)
    {
        Config config;
        config.scrolling_history = 100;
        TermFixture f(20, 4, config);
        // Prints far more links than the 100 kept lines and the screen can show, so nearly all of
        // them are out of sight by the end. The cursor rests on the blank row 3, which puts link
        // 69999 on row 2, 69996 at -1 and 69897 at -100. Both ends of what is still kept are
        // checked.
        for (int i = 0; i < 70000; ++i)
            f.feed("\x1b]8;;https://h.example/" + std::to_string(i) + "\x07L\x1b]8;;\x07\r\n");
        const auto last = f.term.cell({ 2, 0 }).link;
        ASSERT_NE(last, 0);
        EXPECT_EQ(f.term.hyperlink(last), "https://h.example/69999");
        EXPECT_EQ(f.term.hyperlink(f.term.cell({ -100, 0 }).link), "https://h.example/69897");

        // Targets of the most bytes the table holds: the oldest leave as new ones come.
        const std::string long_path(Hyperlinks::MAX_URI - 40, 'p');
        for (int i = 0; i < 2000; ++i)
            f.feed("\x1b]8;;https://h.example/" + std::to_string(i) + long_path
                + "\x07L\x1b]8;;\x07\r\n");
        const auto big = f.term.cell({ 2, 0 }).link;
        ASSERT_NE(big, 0);
        EXPECT_EQ(f.term.hyperlink(big), "https://h.example/1999" + long_path);
        // The filler alone is as long as the limit, so the address in front of it takes the target
        // over.
        f.feed("\x1b]8;;https://h.example/" + std::string(Hyperlinks::MAX_URI, 'q') + "\x07L");
        EXPECT_EQ(f.term.cell({ 3, 0 }).link, 0) << "a target past the limit makes no link";
    }

    TEST(Screen, SynchronizedUpdateAppliesAtEnd)
    {
        TermFixture f;
        f.feed("\x1b[?2026hhidden");
        EXPECT_TRUE(f.processor.sync_pending());
        EXPECT_EQ(f.screen(), std::vector<std::string> {});
        // The closing sequence is cut in two between feeds. It has to be recognised across the
        // cut, or the update would stay open; until its last byte arrives nothing may show.
        f.feed(" text\x1b[?20");
        EXPECT_EQ(f.screen(), std::vector<std::string> {});
        f.feed("26lafter");
        EXPECT_FALSE(f.processor.sync_pending());
        // What was held back appears in the order it was sent, followed directly by the text after
        // the end.
        EXPECT_EQ(f.screen(), std::vector<std::string> { "hidden textafter" });

        // The owner's timer ends an update that never finishes.
        f.feed("\x1b[?2026h\r\nlate");
        EXPECT_EQ(f.line(1), "");
        // Applies the held bytes to the terminal handed in, without an end sequence having
        // arrived.
        f.processor.stop_sync(f.term);
        EXPECT_EQ(f.line(1), "late");
    }

    TEST(Screen, SynchronizedUpdateOverflowFlushes)
    {
        TermFixture f(10, 2);
        f.feed("\x1b[?2026h");
        // Ten bytes more than the buffer takes, with no end sequence. The update must then end by
        // itself, so that a program that forgets to close it cannot hold output back without
        // bound.
        std::string big(Processor::SYNC_BUFFER_SIZE + 10, 'x');
        f.feed(big);
        EXPECT_FALSE(f.processor.sync_pending());
        // Output goes straight to the screen again, without another call.
        f.feed("\r\nend");
        EXPECT_EQ(f.line(1), "end");
    }

    TEST(Screen, SessionResetLeavesNoModeOfTheLastSessionAndKeepsItsText)
    {
        TermFixture f(20, 6);
        f.feed("kept\r\n");
        // What a full-screen program turns on, and a sequence the dropped link cut short.
        f.feed("\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h\x1b[?1004h\x1b[?1h\x1b="
               "\x1b[4h\x1b[20h\x1b[?5h\x1b[?25l\x1b[4 q\x1b[?1049h\x1b[2;4r\x1b[1;31m\x1b(0"
               "\x1b[3");
        // Makes sure that the sequences above really changed modes; without this the comparison
        // after the reset could pass for nothing.
        ASSERT_NE(f.term.mode(), Mode::DEFAULT);
        // The input so far stops inside "\x1b[3", so the reset has to work even though the parser
        // is in the middle of a sequence when it arrives.
        f.feed(SESSION_MODES_RESET);
        EXPECT_EQ(f.term.mode(), Mode::DEFAULT);
        EXPECT_EQ(f.term.cursor_style(), CursorStyle {});
        EXPECT_EQ(f.line(0), "kept") << "the main screen is back, its text kept";
        // Printed after it: plain text in the default colours, no line-drawing characters, and
        // a line feed at the bottom scrolls the whole screen, not an old region.
        f.feed("\x1b[6;1Hq\n");
        EXPECT_EQ(f.line(4), "q");
        const Cell& cell = f.term.cell({ 4, 0 });
        EXPECT_EQ(cell.fg, Color::named(NamedColor::Foreground));
        EXPECT_EQ(cell.flags, 0);
        // The same scroll pushed "kept" off the top row, which shows that the whole screen moved.
        EXPECT_EQ(f.line(0), "");
    }

} // namespace
} // namespace terminal::core
