// A local shell on a pseudo-terminal shown in a real window under the test servers' X server:
// keys typed through the X server reach the shell, its output reaches the grid and the screen,
// full-screen programs (vim, less, htop, tmux) draw, the wheel scrolls a pager, and the shell
// exits cleanly. Screenshots are saved in the build's test_output folder for inspection.

#include "testing/server_env.hpp"

#include "terminal/view/tests/x11/shell_window.hpp"

#include <fstream>
#include <unistd.h>

namespace terminal::view::x11 {
namespace {

    bool alt_screen(const core::TerminalHandle& term)
    {
        return core::TerminalModes::from_mode(term->lock()->mode()).alt_screen;
    }

    /// The screen row of a cell colour: true when some cell of row `line` has a background that
    /// is not the default one.
    bool row_has_background(const core::TerminalHandle& handle, int32_t line)
    {
        auto t = handle->lock();
        for (const auto& c : t->grid().row(line))
            if (c.bg != core::Color::named(core::NamedColor::Background))
                return true;
        return false;
    }

    QRect row_rect(const ShellWindow& w, int row, int first_column = 0, int columns = 0)
    {
        const auto m = w.metrics();
        if (columns == 0)
            columns = int(w.term->lock()->columns()) - first_column;
        return QRect(int(float(first_column) * m.cell_width), int(float(row) * m.line_height),
            int(float(columns) * m.cell_width), int(m.line_height));
    }

    TEST(LocalShellWindow, TypesRunsAFullScreenProgramAndExits)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        ShellWindow w(display);
        ASSERT_TRUE(w.open("terminal-x11-shell", { 800, 480 }));

        // The terminal took the window's size, less the scrollbar strip.
        const TerminalMetrics m = w.metrics();
        EXPECT_EQ(
            w.term->lock()->columns(), size_t(std::floor((800 - SCROLLBAR_WIDTH) / m.cell_width)));

        ASSERT_TRUE(w.type_line("printf 'hello\\n'"));
        ASSERT_TRUE(w.pump_until(w.screen_has([](const std::string& r) { return r == "hello"; })))
            << "no output line:\n"
            << w.dump();
        // The output reached the view through the event pump, not a timer.
        EXPECT_GT(w.pump->drains_posted(), 0u);

        // With scrollback the overlay scrollbar shows its thumb at the live bottom of the strip;
        // dragging the thumb to the top shows the oldest line.
        ASSERT_TRUE(w.type_line("seq 1 300"));
        ASSERT_TRUE(w.pump_until(w.screen_has([](const std::string& r) { return r == "300"; })))
            << w.dump();
        w.settle_drawn();
        {
            QImage shot = w.screenshot("x11_scrollbar");
            ASSERT_FALSE(shot.isNull());
            const int x = 800 - 4 - 3; // the middle of the 6-pixel thumb, 4 pixels from the edge
            const auto bg = w.palette().background();
            int top = -1, bottom = -1;
            for (int y = 0; y < shot.height(); ++y)
                if (!near(shot.pixelColor(x, y), bg)) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            ASSERT_GE(top, 0) << "no scrollbar thumb drawn";
            EXPECT_GT(top, shot.height() / 2) << "the thumb is not at the bottom";
            EXPECT_GE(bottom, shot.height() - 8);
            auto n = [](int v) { return QString::number(v); };
            ASSERT_TRUE(w.focus());
            ASSERT_TRUE(w.xdo(
                { "mousemove", "--window", w.xid, n(x), n((top + bottom) / 2), "mousedown", "1" }));
            ASSERT_TRUE(w.xdo({ "mousemove", "--window", w.xid, n(x), n(top / 2) }));
            ASSERT_TRUE(w.xdo({ "mousemove", "--window", w.xid, n(x), "0", "mouseup", "1" }));
            EXPECT_TRUE(w.pump_until([&] {
                auto t = w.term->lock();
                return t->history_size() > 0 && t->display_offset() == t->history_size();
            })) << "the thumb drag did not reach the top of the scrollback";
        }

        ASSERT_TRUE(w.type_line("vim -u NONE -i NONE -N"));
        auto vim_drawn = [&] {
            auto rows = w.screen_rows();
            return rows.size() > 3 && rows[1] == "~" && rows[rows.size() - 2] == "~";
        };
        ASSERT_TRUE(w.pump_until(vim_drawn)) << "vim did not draw:\n" << w.dump();
        EXPECT_TRUE(alt_screen(w.term));
        w.settle_drawn();

        QImage image = w.screenshot("x11_vim");
        ASSERT_FALSE(image.isNull());
        const auto palette = w.palette();
        // An empty cell on a tilde row shows the palette background; the tilde has ink.
        EXPECT_TRUE(near(image.pixelColor(int(40 * m.cell_width), int(m.line_height + 2)),
            palette.background()));
        EXPECT_GT(ink_share(image, row_rect(w, 1, 0, 1), palette.background()), 0.02)
            << "no tilde drawn";
        // The scrollbar strip shows the terminal's background (no scrollback yet, so no thumb).
        EXPECT_TRUE(near(image.pixelColor(800 - 8, 200), palette.background()));

        ASSERT_TRUE(w.type_line(":q!"));
        ASSERT_TRUE(w.pump_until([&] { return !alt_screen(w.term); })) << w.dump();
        ASSERT_TRUE(w.pump_until(w.screen_has([](const std::string& r) { return r == "300"; })))
            << w.dump();
        ASSERT_TRUE(w.type_line("exit"));
        EXPECT_TRUE(w.pump_until([&] { return w.pump->has_exited(); })) << "the shell did not exit";
    }

    TEST(LocalShellWindow, LessPagesAFileWithKeysAndTheWheel)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        const auto file = output_dir() / "less_input.txt";
        {
            std::ofstream out(file);
            for (int i = 1; i <= 300; ++i)
                out << "line "
                    << std::string(i < 10 ? "00"
                               : i < 100  ? "0"
                                          : "")
                    << i << (i % 10 == 0 ? "  \x1b[1;31mred bold\x1b[0m" : "") << "\n";
        }
        ShellWindow w(display);
        ASSERT_TRUE(w.open("terminal-x11-less", { 800, 480 }));
        ASSERT_TRUE(w.type_line(QString::fromStdString("less -R " + file.string())));
        auto top_is = [&](const std::string& text) {
            return [&, text] { return w.screen_rows().front().starts_with(text); };
        };
        ASSERT_TRUE(w.pump_until(top_is("line 001"))) << w.dump();
        EXPECT_TRUE(alt_screen(w.term));
        const size_t lines = w.term->lock()->screen_lines();

        // Space pages one screen less one status line forward.
        ASSERT_TRUE(w.key("space"));
        char expect[16];
        std::snprintf(expect, sizeof expect, "line %03zu", lines);
        ASSERT_TRUE(w.pump_until(top_is(expect))) << w.dump();

        // The wheel on the alternate screen sends arrows: one notch down is one line.
        ASSERT_TRUE(w.xdo({ "mousemove", "--window", w.xid, "200", "200", "click", "5" }));
        std::snprintf(expect, sizeof expect, "line %03zu", lines + 1);
        ASSERT_TRUE(w.pump_until(top_is(expect))) << w.dump();
        ASSERT_TRUE(w.xdo({ "click", "4" }));
        std::snprintf(expect, sizeof expect, "line %03zu", lines);
        ASSERT_TRUE(w.pump_until(top_is(expect))) << w.dump();
        w.settle_drawn();

        QImage image = w.screenshot("x11_less");
        ASSERT_FALSE(image.isNull());
        const auto palette = w.palette();
        // Every text row has ink; the "red bold" words are drawn in the palette's red.
        for (int row = 0; row + 1 < int(lines); ++row)
            EXPECT_GT(ink_share(image, row_rect(w, row, 0, 8), palette.background()), 0.02)
                << "row " << row;
        bool red = false;
        for (int row = 0; row + 1 < int(lines) && !red; ++row) {
            const std::string text = w.screen_rows()[size_t(row)];
            if (auto col = text.find("red bold"); col != std::string::npos) {
                const QRect r = row_rect(w, row, int(col), 8);
                for (int y = r.top(); y <= r.bottom() && !red; ++y)
                    for (int x = r.left(); x <= r.right() && !red; ++x)
                        red = near(image.pixelColor(x, y), palette[TerminalAnsiPalette::BRIGHT + 1],
                                  0.12)
                            || near(image.pixelColor(x, y),
                                palette[TerminalAnsiPalette::NORMAL + 1], 0.12);
            }
        }
        EXPECT_TRUE(red) << "no red text in the screenshot";

        ASSERT_TRUE(w.key("q"));
        ASSERT_TRUE(w.pump_until([&] { return !alt_screen(w.term); })) << w.dump();
    }

    TEST(LocalShellWindow, ReverseVideoScreenAndBritishPoundSign)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        ShellWindow w(display);
        ASSERT_TRUE(w.open("terminal-x11-reverse", { 800, 480 }));

        // A program switching the screen to reverse video and printing a pound sign through
        // the British character set, then leaving both on for the screenshot.
        ASSERT_TRUE(w.type_line("printf '\\033[?5h\\033(Aprice #5\\033(B #5\\n'"));
        ASSERT_TRUE(w.pump_until(w.screen_has([](const std::string& r) {
            return r
                == "price \xc2\xa3"
                   "5 #5";
        }))) << w.dump();
        EXPECT_TRUE(core::TerminalModes::from_mode(w.term->lock()->mode()).reverse_video);
        w.settle_drawn();
        QImage image = w.screenshot("x11_reverse_video");
        ASSERT_FALSE(image.isNull());
        const auto palette = w.palette();
        // The empty lower half of the canvas takes the text colour; text is drawn in the
        // background colour.
        EXPECT_TRUE(near(image.pixelColor(400, 400), palette.foreground()));
        EXPECT_GT(ink_share(image, row_rect(w, 1, 0, 12), palette.foreground()), 0.02);

        ASSERT_TRUE(w.type_line("printf '\\033[?5l'"));
        ASSERT_TRUE(w.pump_until(
            [&] { return !core::TerminalModes::from_mode(w.term->lock()->mode()).reverse_video; }));
        w.settle_drawn();
        image = w.screenshot("x11_reverse_video_off");
        EXPECT_TRUE(near(image.pixelColor(400, 400), palette.background()));
    }

    TEST(LocalShellWindow, HtopDrawsItsMetersAndProcessTable)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        ShellWindow w(display);
        ASSERT_TRUE(w.open("terminal-x11-htop", { 1000, 600 }));
        // No saved htop settings of the user: a fresh configuration folder.
        const auto config = output_dir() / "htop_config";
        std::filesystem::remove_all(config);
        ASSERT_TRUE(w.type_line(
            QString::fromStdString("XDG_CONFIG_HOME=" + config.string() + " htop -d 10")));
        auto header_row = [&]() -> std::optional<int32_t> {
            auto rows = w.screen_rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].find("PID") != std::string::npos
                    && rows[i].find("USER") != std::string::npos)
                    return int32_t(i);
            return std::nullopt;
        };
        ASSERT_TRUE(w.pump_until([&] {
            return header_row().has_value() && w.wait_for_row("Tasks:", 0ms);
        })) << w.dump();
        EXPECT_TRUE(alt_screen(w.term));
        // The meters are drawn with their brackets; the function-key bar is on the last row.
        EXPECT_TRUE(w.wait_for_row("Mem[", 0ms)) << w.dump();
        EXPECT_TRUE(w.pump_until([&] {
            return w.screen_rows().back().find("F10") != std::string::npos;
        })) << w.dump();
        const int32_t header = *header_row();
        EXPECT_TRUE(row_has_background(w.term, header)) << "the table header has no colour";
        w.settle_drawn();

        QImage image = w.screenshot("x11_htop");
        ASSERT_FALSE(image.isNull());
        const auto palette = w.palette();
        // The coloured header row is filled across (more than half of its pixels are not the
        // background), and the memory meter's row has ink. Which rows the CPU meters take, and
        // how much of them is drawn, depends on the machine's processor count and load.
        EXPECT_GT(ink_share(image, row_rect(w, header), palette.background()), 0.5);
        int mem_row = -1;
        const auto rows = w.screen_rows();
        for (size_t i = 0; i < rows.size() && mem_row < 0; ++i)
            if (rows[i].find("Mem[") != std::string::npos)
                mem_row = int(i);
        ASSERT_GE(mem_row, 0) << w.dump();
        EXPECT_GT(ink_share(image, row_rect(w, mem_row), palette.background()), 0.05);

        ASSERT_TRUE(w.key("q"));
        ASSERT_TRUE(w.pump_until([&] { return !alt_screen(w.term); })) << w.dump();
    }

    TEST(LocalShellWindow, TmuxSplitsTheWindowIntoPanes)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        ShellWindow w(display);
        ASSERT_TRUE(w.open("terminal-x11-tmux", { 900, 500 }));
        const QString socket = QString("torvane-view-test-%1").arg(::getpid());
        ASSERT_TRUE(w.type_line("tmux -f /dev/null -L " + socket + " new-session"));
        auto status_drawn = [&] {
            auto rows = w.screen_rows();
            return rows.back().starts_with("[0]") && rows.back().find("bash") != std::string::npos;
        };
        ASSERT_TRUE(w.pump_until(status_drawn)) << w.dump();
        EXPECT_TRUE(alt_screen(w.term));

        // Split side by side and print in the new pane.
        ASSERT_TRUE(w.key("ctrl+b percent"));
        const size_t columns = w.term->lock()->columns();
        auto divider_column = [&]() -> std::optional<size_t> {
            auto t = w.term->lock();
            const int32_t lines = int32_t(t->screen_lines());
            for (size_t c = 1; c + 1 < columns; ++c) {
                bool all = true;
                for (int32_t l = 0; l + 1 < lines && all; ++l)
                    all = t->grid().row(l)[c].c == U'\u2502';
                if (all)
                    return c;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(w.pump_until([&] { return divider_column().has_value(); })) << w.dump();
        ASSERT_TRUE(w.type_line("echo right-pane"));
        ASSERT_TRUE(w.wait_for_row("right-pane")) << w.dump();
        const size_t divider = *divider_column();
        EXPECT_NEAR(double(divider), double(columns) / 2, 1.5);
        // The output is in the right pane.
        for (const auto& row : w.screen_rows()) {
            if (auto at = row.find("right-pane");
                at != std::string::npos && row.find("echo") == std::string::npos) {
                EXPECT_GT(QString::fromStdString(row.substr(0, at)).size(), int(divider));
            }
        }
        w.settle_drawn();

        QImage image = w.screenshot("x11_tmux");
        ASSERT_FALSE(image.isNull());
        const auto palette = w.palette();
        const int32_t lines = int32_t(w.term->lock()->screen_lines());
        // The status line is filled in tmux's green; the divider column has ink on every row.
        EXPECT_GT(ink_share(image, row_rect(w, lines - 1), palette.background()), 0.8);
        // Between its texts the status line shows the palette's green.
        const QRect status = row_rect(w, lines - 1);
        EXPECT_TRUE(near(image.pixelColor(status.center().x(), status.center().y()),
            palette[TerminalAnsiPalette::NORMAL + 2], 0.05))
            << "the status line is not green";
        for (int32_t row = 2; row + 2 < lines; row += 5)
            EXPECT_GT(
                ink_share(image, row_rect(w, row, int(divider), 1), palette.background()), 0.02)
                << "row " << row;

        run({ "tmux", "-L", socket, "kill-server" });
        ASSERT_TRUE(w.pump_until([&] { return !alt_screen(w.term); })) << w.dump();
    }

} // namespace
} // namespace terminal::view::x11
