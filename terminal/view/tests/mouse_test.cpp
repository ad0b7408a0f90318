/*
 * Pins down how pointer, wheel and scrollbar input becomes terminal bytes, grid cells and scroll
 * distances. A pointer position first becomes a cell, and the cell, button code and modifiers are
 * then encoded in the form that the terminal modes select. The geometry, wheel and scrollbar
 * checks pass plain numbers, with lines above the live screen counted as negative. Only the last
 * test drives a real terminal, and its steps share one display offset, so their order matters.
 */
#include "terminal/view/mouse.hpp"
#include "terminal/view/tests/term_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal::view {
namespace {

    core::TerminalModes sgr_modes()
    {
        core::TerminalModes m;
        m.mouse_click = true;
        m.sgr_mouse = true;
        return m;
    }

    // Without the SGR flag the encoder falls back to the six-byte form, whose single-byte
    // coordinates set the limits tested below.
    core::TerminalModes legacy_modes()
    {
        core::TerminalModes m;
        m.mouse_click = true;
        return m;
    }

    Modifiers ctrl()
    {
        Modifiers m;
        m.control = true;
        return m;
    }

    TEST(MouseReport, SgrAndSixByteForms)
    {
        Modifiers none;
        Modifiers all;
        all.shift = all.alt = all.control = true;
        struct Case {
            int32_t line;
            uint64_t column;
            MouseButton button;
            Modifiers mods;
            bool pressed;
            core::TerminalModes modes;
            std::optional<std::string> bytes;
        };
        const std::vector<Case> cases = {
            { 0, 0, MouseButton::Left, none, true, sgr_modes(), "\x1b[<0;1;1M" },
            { 0, 0, MouseButton::Left, none, false, sgr_modes(), "\x1b[<0;1;1m" },
            { 4, 9, MouseButton::Middle, none, true, sgr_modes(), "\x1b[<1;10;5M" },
            { 0, 0, MouseButton::Right, ctrl(), true, sgr_modes(), "\x1b[<18;1;1M" },
            { 0, 0, MouseButton::Left, ctrl(), true, sgr_modes(), "\x1b[<16;1;1M" },
            { 0, 0, MouseButton::Left, all, true, sgr_modes(), "\x1b[<28;1;1M" },
            // SGR has no limit on the column.
            { 0, 500, MouseButton::Left, none, true, sgr_modes(), "\x1b[<0;501;1M" },
            // Scrollback cells are never reported.
            { -1, 0, MouseButton::Left, none, true, sgr_modes(), std::nullopt },
            { -1, 0, MouseButton::Left, none, true, legacy_modes(), std::nullopt },
            // Six bytes: 32 + button (3 for a release) + modifiers, 33 + column, 33 + line.
            { 0, 0, MouseButton::Left, none, true, legacy_modes(), std::string("\x1b[M !!") },
            { 0, 0, MouseButton::Right, none, false, legacy_modes(), std::string("\x1b[M#!!") },
            { 2, 5, MouseButton::Middle, ctrl(), true, legacy_modes(),
                std::string { '\x1b', '[', 'M', char(32 + 1 + 16), char(33 + 5), char(33 + 2) } },
            { 222, 222, MouseButton::Left, none, true, legacy_modes(),
                std::string { '\x1b', '[', 'M', ' ', char(255), char(255) } },
            { 0, 223, MouseButton::Left, none, true, legacy_modes(), std::nullopt },
            { 223, 0, MouseButton::Left, none, true, legacy_modes(), std::nullopt },
            // Back and forward buttons have no number.
            { 0, 0, MouseButton::Back, none, true, sgr_modes(), std::nullopt },
            { 0, 0, MouseButton::Forward, none, true, legacy_modes(), std::nullopt },
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            EXPECT_EQ(terminal_mouse_button_report(
                          c.line, c.column, c.button, c.mods, c.pressed, c.modes),
                c.bytes)
                << "case " << i;
        }
    }

    TEST(MouseReport, MotionAndWheelCodes)
    {
        // Both modes keep click reporting on and add one kind of motion reporting. The code is 32
        // plus the button number, so right gives 32 + 2 = 34, and 3 stands for no button, giving
        // 35.
        auto drag = legacy_modes();
        drag.mouse_drag = true;
        auto motion = legacy_modes();
        motion.mouse_motion = true;
        EXPECT_EQ(motion_report_code(MouseButton::Left, drag), 32u);
        EXPECT_EQ(motion_report_code(MouseButton::Right, motion), 34u);
        EXPECT_EQ(motion_report_code(std::nullopt, motion), 35u);
        // Drag reporting without a pressed button reports nothing.
        EXPECT_EQ(motion_report_code(std::nullopt, drag), std::nullopt);

        Modifiers none;
        EXPECT_EQ(encode_mouse_report(1, 2, 32, none, true, legacy_modes()),
            (std::string { '\x1b', '[', 'M', char(64), char(35), char(34) }));
        // Wheel codes start at 64 and take modifiers just as buttons do: 65 + 16 for control is
        // 81.
        EXPECT_EQ(encode_mouse_report(0, 0, 64, none, true, sgr_modes()), "\x1b[<64;1;1M");
        EXPECT_EQ(encode_mouse_report(0, 0, 65, ctrl(), true, sgr_modes()), "\x1b[<81;1;1M");
    }

    TEST(PointerGeometry, CellsForReportsAndSelection)
    {
        const Bounds bounds { 10, 20, 80, 48 }; // 10 columns of 8 px, 3 lines of 16 px
        // Report cell: none left of or above the origin; column capped; the offset shifts lines.
        EXPECT_EQ(pointer_cell(bounds, { 9.9f, 30 }, 8, 16, 10, 0), std::nullopt);
        EXPECT_EQ(pointer_cell(bounds, { 20, 19 }, 8, 16, 10, 0), std::nullopt);
        EXPECT_EQ(pointer_cell(bounds, { 10, 20 }, 8, 16, 10, 0), (PointerCell { 0, 0 }));
        EXPECT_EQ(pointer_cell(bounds, { 33, 37 }, 8, 16, 10, 0), (PointerCell { 1, 2 }));
        EXPECT_EQ(pointer_cell(bounds, { 500, 37 }, 8, 16, 10, 0), (PointerCell { 1, 9 }));
        EXPECT_EQ(pointer_cell(bounds, { 33, 37 }, 8, 16, 10, 5), (PointerCell { -4, 2 }));

        // Selection point: clamped into the bounds and the history.
        auto point = [&](PointF p, size_t offset, size_t history) {
            return terminal_selection_grid_point(bounds, offset, history, 10, 3, p, 8, 16);
        };
        EXPECT_EQ(point({ 33, 37 }, 0, 0), (GridPoint { 1, 2 }));
        // A point outside the bounds still selects the nearest cell here, whereas pointer_cell
        // gives nothing left of or above the origin. A selection drag can therefore leave the grid
        // and keep extending.
        EXPECT_EQ(point({ 0, 0 }, 0, 0), (GridPoint { 0, 0 }));
        EXPECT_EQ(point({ 1000, 1000 }, 0, 0), (GridPoint { 2, 9 }));
        EXPECT_EQ(point({ 33, 21 }, 2, 5), (GridPoint { -2, 2 }));
        // An offset of 9 with only 5 lines of history is held at the oldest line, -5. The call
        // before it stays in range: row 0 minus an offset of 2 is -2.
        EXPECT_EQ(point({ 33, 21 }, 9, 5), (GridPoint { -5, 2 }));
        // A grid without columns, or a cell without width, has no point to return, so the result
        // is empty instead of a clamped cell.
        EXPECT_EQ(
            terminal_selection_grid_point(bounds, 0, 0, 0, 3, { 33, 37 }, 8, 16), std::nullopt);
        EXPECT_EQ(
            terminal_selection_grid_point(bounds, 0, 0, 10, 3, { 33, 37 }, 0, 16), std::nullopt);
    }

    TEST(Wheel, LineCountsAndAlternateScreenArrows)
    {
        // Movement under one pixel counts as nothing. From one pixel on, the distance is divided
        // by the line height and rounded up, so 33 / 16 = 2.06 gives 3 lines while 48 / 16 gives
        // exactly 3. The sign is dropped, so the caller has to keep the direction itself.
        EXPECT_EQ(wheel_line_count(0.5f, 16), std::nullopt);
        EXPECT_EQ(wheel_line_count(-0.9f, 16), std::nullopt);
        EXPECT_EQ(wheel_line_count(1, 16), 1u);
        EXPECT_EQ(wheel_line_count(-33, 16), 3u);
        EXPECT_EQ(wheel_line_count(48, 16), 3u);

        // The first argument picks up (A) or down (B), and the last one switches the prefix from
        // ESC [ to ESC O. The sequence repeats once per line.
        EXPECT_EQ(wheel_arrows(true, 1, false), "\x1b[A");
        EXPECT_EQ(wheel_arrows(false, 2, true), "\x1bOB\x1bOB");
        std::string many = wheel_arrows(true, 1000, false);
        // A request for 1000 lines is capped at 24 arrows of three bytes each.
        EXPECT_EQ(many.size(), 24u * 3);
    }

    TEST(Autoscroll, SpeedGrowsWithDistanceUpToSixLines)
    {
        const Bounds bounds { 0, 100, 200, 160 };
        struct Case {
            float y;
            int32_t lines;
        };
        // The bounds span y 100 to 260, and both edges count as inside. Beyond them the distance
        // is divided by the line height and rounded up: 16 px above the top (84) is still one
        // line, and 17 px (83) is two. Positive counts lie above the bounds, negative ones below.
        const std::vector<Case> cases = {
            { 150, 0 },
            { 100, 0 },
            { 260, 0 },
            { 99, 1 },
            { 84, 1 },
            { 83, 2 },
            { 0, 6 },
            { -500, 6 },
            { 261, -1 },
            { 276, -1 },
            { 277, -2 },
            { 1000, -6 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(autoscroll_lines(bounds, c.y, 16), c.lines) << c.y;
    }

    TEST(Scrollbar, OffsetsFollowTheScrollback)
    {
        EXPECT_EQ(scrollbar_max_offset(100, 16), 1600.f);
        EXPECT_EQ(scrollbar_raw_offset(100, 100, 16), 0.f); // top of the scrollback
        EXPECT_EQ(scrollbar_raw_offset(100, 0, 16), -1600.f); // live bottom
        // This reverses the raw offset: the history plus the offset divided by the line height,
        // rounded and held within 0 to the history. So -1600 / 16 = -100 leads back to 0.
        EXPECT_EQ(scrollbar_target_display_offset(100, -1600, 16), 0u);
        EXPECT_EQ(scrollbar_target_display_offset(100, 0, 16), 100u);
        EXPECT_EQ(scrollbar_target_display_offset(100, -8, 16), 99u); // half a line rounds away
        EXPECT_EQ(scrollbar_target_display_offset(100, -7.9f, 16), 100u);
        EXPECT_EQ(scrollbar_target_display_offset(100, -99999, 16), 0u);
        EXPECT_EQ(scrollbar_target_display_offset(0, -50, 16), 0u);
    }

    TEST(ScrollDisplay, MovesLineByLineWithinTheScrollback)
    {
        testing::FedTerm t(10, 3);
        // Ten lines on a three-row grid push rows into the scrollback. More than 3 are required
        // because the history - 3 below is unsigned and would wrap.
        for (int i = 0; i < 10; ++i)
            t.feed("line\r\n");
        const size_t history = t.term.history_size();
        ASSERT_GT(history, 3u);
        // Positive counts move back into the scrollback and negative ones towards the live bottom.
        // Each call starts from the offset the previous one left, and overshooting stops at either
        // end.
        scroll_display_lines(t.term, 2);
        EXPECT_EQ(t.term.display_offset(), 2u);
        scroll_display_lines(t.term, 1000);
        EXPECT_EQ(t.term.display_offset(), history);
        scroll_display_lines(t.term, -3);
        EXPECT_EQ(t.term.display_offset(), history - 3);
        scroll_display_lines(t.term, 0);
        EXPECT_EQ(t.term.display_offset(), history - 3);
        scroll_display_lines(t.term, -1000);
        EXPECT_EQ(t.term.display_offset(), 0u);
    }

} // namespace
} // namespace terminal::view
