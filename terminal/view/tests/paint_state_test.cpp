#include "terminal/view/paint_state.hpp"
#include "terminal/view/tests/term_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace terminal::view {
namespace {

    using core::IndexedCell;

    /// The displayed cells of a terminal, row by row, as the view's snapshot holds them.
    std::vector<IndexedCell> displayed_cells(const core::Term& term)
    {
        std::vector<IndexedCell> cells;
        const auto offset = int32_t(term.display_offset());
        for (int32_t row = 0; row < int32_t(term.screen_lines()); ++row)
            for (size_t col = 0; col < term.columns(); ++col)
                cells.push_back({ col, row - offset, term.cell({ row - offset, col }) });
        return cells;
    }

    std::span<const IndexedCell> row_of(const std::vector<IndexedCell>& cells, int32_t line)
    {
        auto first
            = std::find_if(cells.begin(), cells.end(), [&](auto& c) { return c.line == line; });
        auto last = std::find_if(first, cells.end(), [&](auto& c) { return c.line != line; });
        return { first, last };
    }

    TerminalAnsiPalette palette()
    {
        TerminalAnsiPalette p;
        for (size_t i = 0; i < p.colors.size(); ++i)
            p.colors[i] = { float(i) / 100.f, 0.5f, 0.5f, 1 };
        return p;
    }

    TEST(GridSizeTest, AtLeastTwoRowsAndEightColumns)
    {
        const TerminalMetrics m { 14.72f, 17, 9 };
        EXPECT_EQ(terminal_grid_size(900, 340, m), (GridSize { 20, 100 }));
        EXPECT_EQ(terminal_grid_size(899.9f, 339.9f, m), (GridSize { 19, 99 }));
        EXPECT_EQ(terminal_grid_size(50, 10, m), (GridSize { 2, 8 }));
        EXPECT_EQ(terminal_grid_size(1e9f, 1e9f, m), (GridSize { 65535, 65535 }));
    }

    TEST(RowBuilding, TextRunsAndBackgrounds)
    {
        testing::FedTerm t(12, 2);
        // "ab" plain, "cd" on red, "e" inverse, "g" dim, then a wide character.
        t.feed("ab\x1b[41mcd\x1b[0m\x1b[7me\x1b[0m\x1b[2mg\x1b[0m\xe4\xb8\xad");
        const auto cells = displayed_cells(t.term);
        const auto p = palette();
        TerminalLayoutSnapshot layout;
        const auto row = build_terminal_row(row_of(cells, 0), 12, p, layout);
        // Six cells of text, a wide character whose spacer adds nothing, then four blanks.
        EXPECT_EQ(row.text, "abcdeg\xe4\xb8\xad    ");
        ASSERT_EQ(row.backgrounds.size(), 2u);
        EXPECT_EQ(
            row.backgrounds[0], (TerminalBackgroundRect { p[5], 2, 1, 0, 2 })); // red, 2 cells
        // The inverse cell's rectangle takes its foreground, the default foreground.
        EXPECT_EQ(row.backgrounds[1], (TerminalBackgroundRect { p[0], 1, 1, 0, 4 }));
        size_t total = 0;
        for (const auto& r : row.runs)
            total += r.len;
        EXPECT_EQ(total, row.text.size());
        // plain "ab", "cd" on red, inverse "e" drawn in the background colour, dim "g", the rest.
        ASSERT_GE(row.runs.size(), 4u);
        EXPECT_EQ(row.runs[0].len, 2u);
        EXPECT_EQ(row.runs[1].len, 2u);
        EXPECT_EQ(row.runs[2].color, ui::to_hsla(p[1]));
        ui::Rgba dim = p[0];
        dim.a = 0.7f;
        EXPECT_EQ(row.runs[3].color, ui::to_hsla(dim));

        // An inverse cell whose foreground is the named Background gets no rectangle.
        core::Cell cell;
        cell.c = U'x';
        cell.flags = core::Flags::INVERSE;
        cell.fg = core::Color::named(core::NamedColor::Background);
        std::vector<IndexedCell> one = { { 0, 0, cell } };
        EXPECT_TRUE(build_terminal_row(one, 8, p, layout).backgrounds.empty());

        // A wide character's background covers both its cells, its spacer's too; a row cut
        // through one stops at the cut.
        testing::FedTerm wide(12, 2);
        wide.feed("\x1b[44m\xe4\xb8\xad\xe4\xb8\xad\x1b[41mx\x1b[0m");
        const auto wide_cells = displayed_cells(wide.term);
        const ui::Rgba blue = color_to_rgba(core::Color::named(core::NamedColor::Blue), p);
        const ui::Rgba red = color_to_rgba(core::Color::named(core::NamedColor::Red), p);
        EXPECT_EQ(build_terminal_row(row_of(wide_cells, 0), 12, p, layout).backgrounds,
            (std::vector<TerminalBackgroundRect> { { blue, 4, 1, 0, 0 }, { red, 1, 1, 0, 4 } }));
        EXPECT_EQ(build_terminal_row(row_of(wide_cells, 0), 3, p, layout).backgrounds,
            (std::vector<TerminalBackgroundRect> { { blue, 3, 1, 0, 0 } }));
    }

    // Cells like the one before them continue its runs; a cell missing from the snapshot (read
    // as a default blank) ends the background run even between cells of one colour.
    TEST(RowBuilding, RunsOfLikeCellsAndGaps)
    {
        testing::FedTerm t(12, 2);
        t.feed("\x1b[48;2;0;255;0m    \x1b[48;2;255;0;0m   \x1b[48;2;0;255;0m     ");
        const auto cells = displayed_cells(t.term);
        const auto p = palette();
        TerminalLayoutSnapshot layout;
        const ui::Rgba green { 0, 1, 0, 1 }, red { 1, 0, 0, 1 };
        const auto row = build_terminal_row(row_of(cells, 0), 12, p, layout);
        EXPECT_EQ(row.text, std::string(12, ' '));
        EXPECT_EQ(row.backgrounds,
            (std::vector<TerminalBackgroundRect> {
                { green, 4, 1, 0, 0 }, { red, 3, 1, 0, 4 }, { green, 5, 1, 0, 7 } }));
        ASSERT_EQ(row.runs.size(), 3u);
        EXPECT_EQ(row.runs[0].len + row.runs[1].len + row.runs[2].len, 12u);
        EXPECT_EQ(row.runs[1].len, 3u);

        const auto whole = row_of(cells, 0);
        std::vector<IndexedCell> gapped(whole.begin(), whole.end());
        gapped.erase(gapped.begin() + 2);
        const auto apart = build_terminal_row(gapped, 12, p, layout);
        ASSERT_GE(apart.backgrounds.size(), 2u);
        EXPECT_EQ(apart.backgrounds[0], (TerminalBackgroundRect { green, 2, 1, 0, 0 }));
        EXPECT_EQ(apart.backgrounds[1], (TerminalBackgroundRect { green, 1, 1, 0, 3 }));
    }

    TEST(RowHash, IgnoresTheLineButSeesEveryCellField)
    {
        core::Cell a;
        a.c = U'a';
        const std::vector<IndexedCell> row = { { 0, 0, a }, { 1, 0, a }, { 2, 0, a } };
        const std::vector<IndexedCell> moved = { { 0, -7, a }, { 1, -7, a }, { 2, -7, a } };
        const RowHash base = terminal_row_hash(row, 80);
        EXPECT_EQ(terminal_row_hash(moved, 80).cells, base.cells);
        EXPECT_EQ(terminal_row_hash(moved, 80).glyphs, base.glyphs);
        EXPECT_NE(terminal_row_hash(row, 81).cells, base.cells);
        auto edited = [](std::vector<IndexedCell> cells, size_t k, const auto& edit) {
            edit(cells[k]);
            return terminal_row_hash(cells, 80);
        };
        // Each edit, made to the first, a middle and the last cell, changes the cells' hash, and
        // the glyphs' hash where it changes what the glyphs look like. The same edit in the next
        // cell gives another hash: the hash takes a style where it changes, so where matters.
        struct Case {
            const char* what;
            std::function<void(IndexedCell&)> edit;
            bool glyphs;
        };
        const Case cases[] = {
            { "character", [](IndexedCell& c) { c.cell.c = U'b'; }, true },
            { "flags", [](IndexedCell& c) { c.cell.flags = core::Flags::BOLD; }, true },
            { "foreground", [](IndexedCell& c) { c.cell.fg = core::Color::indexed(3); }, true },
            { "zero-width", [](IndexedCell& c) { c.cell.push_zerowidth(U'\u0301'); }, true },
            { "column", [](IndexedCell& c) { c.column += 5; }, true },
            { "background", [](IndexedCell& c) { c.cell.bg = core::Color::rgb(1, 2, 3); }, false },
            { "inverse on a background",
                [](IndexedCell& c) {
                    c.cell.flags = core::Flags::INVERSE;
                    c.cell.bg = core::Color::rgb(1, 2, 3);
                },
                true },
        };
        for (const Case& c : cases)
            for (size_t k = 0; k < row.size(); ++k) {
                SCOPED_TRACE(std::string(c.what) + " in cell " + std::to_string(k));
                const RowHash h = edited(row, k, c.edit);
                EXPECT_NE(h.cells, base.cells);
                EXPECT_EQ(h.glyphs != base.glyphs, c.glyphs);
                if (k + 1 < row.size()) {
                    EXPECT_NE(edited(row, k + 1, c.edit).cells, h.cells);
                }
            }
        // An inverse cell draws its glyph in its background: a new one changes the glyphs.
        std::vector<IndexedCell> inverse = row;
        for (auto& c : inverse)
            c.cell.flags = core::Flags::INVERSE;
        const RowHash inverse_base = terminal_row_hash(inverse, 80);
        for (size_t k = 0; k < row.size(); ++k)
            EXPECT_NE(
                edited(inverse, k, [](IndexedCell& c) { c.cell.bg = core::Color::indexed(4); })
                    .glyphs,
                inverse_base.glyphs)
                << "cell " << k;
    }

    // The backgrounds of a row rebuilt alone are those of the whole row's build.
    TEST(RowBuilding, BackgroundsAloneMatchTheWholeBuild)
    {
        const auto p = palette();
        TerminalLayoutSnapshot layout;
        for (const char* feed : {
                 "ab\x1b[41mcd\x1b[0m\x1b[7me\x1b[0m\x1b[2mg\x1b[0m\xe4\xb8\xad",
                 "\x1b[48;2;0;255;0m    \x1b[48;2;255;0;0m   \x1b[48;2;0;255;0m     ",
                 "\x1b[44m\xe4\xb8\xad\xe4\xb8\xad\x1b[7m\x1b[32mx\x1b[39m y\x1b[0m z",
                 "plain text, no colour",
             }) {
            testing::FedTerm t(12, 2);
            t.feed(feed);
            const auto cells = displayed_cells(t.term);
            const auto row = row_of(cells, 0);
            EXPECT_EQ(terminal_row_backgrounds(row, 12, p),
                build_terminal_row(row, 12, p, layout).backgrounds)
                << feed;
            // Fewer columns than cells: both stop at the same column, also through a wide
            // character.
            for (size_t columns : { 3, 5 })
                EXPECT_EQ(terminal_row_backgrounds(row, columns, p),
                    build_terminal_row(row, columns, p, layout).backgrounds)
                    << feed << ", " << columns << " columns";
        }
    }

    // Cell backgrounds on a grid of fractional metrics: each rectangle is placed and sized in
    // device pixels, and rectangles of neighbouring rows and columns meet without a gap or an
    // overlap (a gap would show the terminal's own background between two coloured rows).
    TEST(BackgroundBounds, NeighbouringCellsMeetOnDevicePixels)
    {
        const ui::Rgba red { 1, 0, 0, 1 };
        const TerminalMetrics m { 10, 16, 8.5f };
        auto one = background_bounds({ { red, 4, 3, 1, 2 } }, m, { 10.25f, 5.5f }, 2);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].bounds, (Bounds { 27.0f, 21.5f, 34, 48 }));

        const TerminalMetrics odd { 10, 17.03f, 8.835f };
        for (float scale : { 1.0f, 1.5f, 2.0f }) {
            std::vector<TerminalBackgroundRect> rects;
            for (int32_t line = 0; line < 60; ++line)
                for (int32_t column : { 0, 7, 90 })
                    rects.push_back({ red, column == 7 ? 83u : 7u, 1, line, column });
            auto bounds = background_bounds(rects, odd, { 13.4f, 95.6f }, scale);
            ASSERT_EQ(bounds.size(), rects.size());
            for (size_t i = 0; i < rects.size(); ++i) {
                const Bounds& b = bounds[i].bounds;
                EXPECT_NEAR(b.x * scale, std::round(b.x * scale), 1e-3);
                EXPECT_NEAR(b.height * scale, std::round(b.height * scale), 1e-3);
                if (i + 1 < rects.size() && rects[i + 1].line == rects[i].line) {
                    EXPECT_FLOAT_EQ(bounds[i + 1].bounds.x, b.x + b.width)
                        << "scale " << scale << ", line " << rects[i].line;
                }
                if (i + 3 < rects.size()) {
                    EXPECT_FLOAT_EQ(bounds[i + 3].bounds.y, b.y + b.height)
                        << "scale " << scale << ", line " << rects[i].line;
                }
            }
        }
    }

    TEST(SelectionRects, StreamSelectionClippedToTheVisibleRows)
    {
        const TerminalMetrics m { 10, 10, 5 };
        const GridSize size { 4, 10 };
        // Two lines: from column 3 to the row's end, then up to column 1 inclusive.
        auto rects = selection_bounds({ 1, 1 }, { 0, 3 }, 0, size, m, { 0, 0 }, 1);
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0], (Bounds { 15, 0, 35, 10 }));
        EXPECT_EQ(rects[1], (Bounds { 0, 10, 10, 10 }));
        // Scrolled back by 2: line -2 is the top row; lines past the bottom are cut.
        auto scrolled = selection_bounds({ -5, 0 }, { 9, 9 }, 2, size, m, { 0, 0 }, 1);
        ASSERT_EQ(scrolled.size(), 4u);
        EXPECT_EQ(scrolled.front(), (Bounds { 0, 0, 50, 10 }));
        EXPECT_EQ(scrolled.back(), (Bounds { 0, 30, 50, 10 }));
        // End column past the grid is capped.
        auto capped = selection_bounds({ 0, 8 }, { 0, 200 }, 0, size, m, { 0, 0 }, 1);
        ASSERT_EQ(capped.size(), 1u);
        EXPECT_EQ(capped[0].width, 10);

        const auto p = palette();
        EXPECT_EQ(selection_color(std::nullopt, p).a, 0.32f);
        EXPECT_EQ(selection_color(p.selection(), p).r, p.selection().r);
        EXPECT_EQ(selection_color(ui::Rgba { 1, 1, 0, 1 }, p), (ui::Rgba { 1, 1, 0, 0.55f }));
    }

    TEST(GridLinks, WrappedUrlIsOneLinkAndUnderlinesFollowHover)
    {
        testing::FedTerm t(10, 4);
        t.feed("x https://ab.cd/e\r\nhttp://z.io");
        auto cells = displayed_cells(t.term);
        auto links = detect_terminal_links(cells, 10);
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[0].url, "https://ab.cd/e");
        EXPECT_EQ(links[0].ranges, (std::vector<LinkCellRange> { { 2, 10, 0 }, { 0, 7, 1 } }));
        EXPECT_EQ(links[1].url, "http://z.io");
        EXPECT_EQ(links[1].ranges, (std::vector<LinkCellRange> { { 0, 10, 2 }, { 0, 1, 3 } }));

        // Without the wrapped-line flag rows stay apart: the first row's "https://" has no host
        // and the second URL is cut at its row's end.
        for (auto& c : cells)
            c.cell.flags &= uint16_t(~core::Flags::WRAPLINE);
        auto apart = detect_terminal_links(cells, 10);
        ASSERT_EQ(apart.size(), 1u);
        EXPECT_EQ(apart[0].url, "http://z.i");
        EXPECT_EQ(apart[0].ranges, (std::vector<LinkCellRange> { { 0, 10, 2 } }));

        const auto p = palette();
        const TerminalMetrics m { 10, 20, 8 };
        auto lines = link_underlines(links, 1, 0, 4, m, { 0, 0 }, 1, p);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].bounds, (Bounds { 16, 18, 64, 1 }));
        ui::Rgba faint = p.foreground();
        faint.a = 0.4f;
        EXPECT_EQ(lines[0].color, faint);
        EXPECT_EQ(lines[2].color, p[8]);
        // Scrolled so the link's rows fall off the bottom.
        EXPECT_EQ(link_underlines(links, std::nullopt, 0, 1, m, { 0, 0 }, 1, p).size(), 1u);
    }

    // A program's hyperlink is one link over the cells of its text, wrapped or not, leading
    // to its target; a URL shown as its text is not a second link, a URL beside it is. A
    // target that may not open leaves its text plain: a URL shown there leads where it says.
    TEST(GridLinks, AProgramsHyperlinkCoversItsTextAndLeadsToItsTarget)
    {
        testing::FedTerm t(10, 6);
        t.feed("ab \x1b]8;;file:///tmp/x\x1b\\docs here\x1b]8;;\x1b\\ http://z.io\r\n");
        t.feed("\x1b]8;;javascript:alert(1)\x07https://shown.example\x1b]8;;\x07");
        const auto content = core::terminal_content_around(t.term, displayed_cells(t.term), {});
        const auto links = detect_terminal_links(content.cells, 10, content.hyperlinks);
        ASSERT_EQ(links.size(), 3u);
        EXPECT_EQ(links[0].url, "file:///tmp/x");
        EXPECT_EQ(links[0].ranges, (std::vector<LinkCellRange> { { 3, 10, 0 }, { 0, 2, 1 } }));
        EXPECT_EQ(links[1].url, "http://z.io");
        EXPECT_EQ(links[2].url, "https://shown.example");
        EXPECT_EQ(links[2].ranges,
            (std::vector<LinkCellRange> { { 0, 10, 3 }, { 0, 10, 4 }, { 0, 1, 5 } }));
        // Without their targets (cells of another terminal) the cells are plain text again.
        const auto plain = detect_terminal_links(content.cells, 10);
        ASSERT_EQ(plain.size(), 2u);
        EXPECT_EQ(plain[1].url, "https://shown.example");
    }

    // A frame searches again only the logical lines around the rows that changed; what it
    // finds must equal a search of the whole grid, also where a change cuts or joins lines.
    TEST(GridLinks, SearchingOnlyChangedLinesFindsWhatAWholeSearchFinds)
    {
        struct Case {
            const char* name;
            std::string_view edit;
        };
        const Case cases[] = {
            { "inside the wrapped half of a link", "\x1b[2;3HZ" },
            { "a row far from any link", "\x1b[6;1Hplain" },
            { "a new link on a row of its own", "\x1b[6;1Hhttp://n.i" },
            { "the row a link wrapped from is erased", "\x1b[1;1H\x1b[2K" },
            { "the first row of a line whose link starts on its second", "\x1b[3;1H\x1b[2K" },
            { "a row wraps into the next one", "\x1b[5;1Hwww.ab.cd/ef" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::FedTerm t(10, 6);
            // Row 0 wraps a link into row 1; rows 2 and 3 hold a line whose link starts on
            // its second row; row 4 is short.
            t.feed("x https://ab.cd/e\r\naaaaaaaaa http://b.c\r\nend");
            const auto before = detect_terminal_links(displayed_cells(t.term), 10);
            ASSERT_EQ(before.size(), 2u);
            t.term.reset_damage();
            t.feed(c.edit);
            const core::TermDamage damage = t.term.damage();
            ASSERT_FALSE(damage.full);
            std::vector<int32_t> changed(damage.lines.begin(), damage.lines.end());
            std::sort(changed.begin(), changed.end());
            const auto cells = displayed_cells(t.term);
            const auto whole = detect_terminal_links(cells, 10);
            const auto again = detect_terminal_links(cells, 10, before, changed);
            ASSERT_EQ(again.size(), whole.size());
            for (size_t k = 0; k < whole.size(); ++k) {
                EXPECT_EQ(again[k].url, whole[k].url);
                EXPECT_EQ(again[k].ranges, whole[k].ranges);
            }
        }
    }

} // namespace
} // namespace terminal::view
