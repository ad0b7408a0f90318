// The caret shape preference in the real torvane window, as a user changes it: an SSH tab to the
// saved test sshd shows a block caret; Settings › Terminal & themes › Cursor "Bar" turns that
// open tab's caret into a bar, and a local tab opened afterwards has a bar too; a program's own
// request (DECSCUSR, printf "\033[4 q") gives its tab an underline that the next choice ("Block")
// leaves alone while the SSH tab follows it. The caret is found on the screen by its colour (the
// accent, chosen here as a colour nothing else of the window uses) and judged by its box.
// Dark and light; screenshots of each step. Skipped without the test servers.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <sys/stat.h>

namespace {

using namespace torvane_x11;

const std::string PASSWORD = "correct horse";
constexpr std::uint32_t ACCENT = 0x22c7e8;

class CursorWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    bool shell_writes(const std::string& window, const fs::path& file, const std::string& word)
    {
        type(window, "echo " + word + " > " + file.string());
        key(window, "Return");
        return eventually([&] { return read_file(file).find(word) != std::string::npos; }, 15s);
    }
    struct Geometry {
        int x = 0, y = 0;
    };
    Geometry origin(const std::string& window)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + window));
        Geometry g;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X="))
                g.x = std::atoi(line.c_str() + 2);
            else if (line.starts_with("Y="))
                g.y = std::atoi(line.c_str() + 2);
        }
        return g;
    }
    void click_at(const Geometry& g, int px, int py)
    {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(g.x + px) + " "
                         + std::to_string(g.y + py) + " click 1 mousemove 0 0"))
                      .first,
            0);
        settle(500ms);
    }
    /// The box of the pixels within 3 of the accent in each channel (an edge of the caret that
    /// covers most of a pixel is blended a shade off), from row `top` down; none below `least`.
    std::optional<std::array<int, 4>> accent_box(
        int top, int least, int left = 0, int right = std::numeric_limits<int>::max())
    {
        FILE* p
            = ::popen(x("/usr/bin/import -window root -depth 8 ppm:- 2>/dev/null").c_str(), "r");
        if (!p)
            return std::nullopt;
        std::string all;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            all.append(buf, n);
        ::pclose(p);
        std::istringstream head(all);
        std::string magic;
        int width = 0, height = 0, max = 0;
        head >> magic >> width >> height >> max;
        const auto data = std::size_t(head.tellg()) + 1;
        if (magic != "P6" || max != 255
            || all.size() < data + std::size_t(width) * std::size_t(height) * 3)
            return std::nullopt;
        const int want[3]
            = { int((ACCENT >> 16) & 0xff), int((ACCENT >> 8) & 0xff), int(ACCENT & 0xff) };
        int x0 = width, y0 = height, x1 = -1, y1 = -1, count = 0;
        for (int y = std::max(top, 0); y < height; ++y)
            for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
                const auto* px = reinterpret_cast<const unsigned char*>(all.data()) + data
                    + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
                bool near = true;
                for (int c = 0; c < 3; ++c)
                    near = near && std::abs(int(px[c]) - want[c]) <= 3;
                if (!near)
                    continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
                ++count;
            }
        if (count < least)
            return std::nullopt;
        return std::array<int, 4> { x0, y0, x1, y1 };
    }
    /// The caret's box (width, height) once it shows: the view blinks it, so a few looks may
    /// find it hidden. Only the terminal's part of the screen (below the strip) is searched.
    std::optional<std::pair<int, int>> caret(
        const Geometry& g, int left = 0, int right = std::numeric_limits<int>::max())
    {
        std::optional<std::array<int, 4>> box;
        eventually([&] { return (box = accent_box(g.y + 60, 4, left, right)).has_value(); }, 5s);
        if (!box)
            return std::nullopt;
        return std::pair { (*box)[2] - (*box)[0] + 1, (*box)[3] - (*box)[1] + 1 };
    }
    std::string preference(const char* name)
    {
        auto json = nlohmann::json::parse(read_file(data_ / "session.json"), nullptr, false);
        return json.is_object() && json.contains(name) && json[name].is_string()
            ? json[name].get<std::string>()
            : std::string();
    }
};

enum class Shape { Block, Bar, Underline };
std::string describe(const std::optional<std::pair<int, int>>& box)
{
    return box ? std::to_string(box->first) + "x" + std::to_string(box->second) : "no caret";
}
/// A block fills the cell, a bar is a thin upright line, an underline a thin flat one.
bool looks_like(const std::optional<std::pair<int, int>>& box, Shape shape)
{
    if (!box)
        return false;
    const auto [w, h] = *box;
    switch (shape) {
    case Shape::Block:
        return w >= 6 && h >= 12;
    case Shape::Bar:
        return w <= 3 && h >= 10;
    case Shape::Underline:
        return w >= 6 && h <= 3;
    }
    return false;
}

TEST_P(CursorWindow, TheChosenCaretReachesOpenAndNewTabsAndAProgramsOwnWins)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
    display_ = display;
    const std::string theme = GetParam();
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    extra_env_
        = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" }, { "HISTFILE", "/dev/null" } };
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
        << R"("accent": "#22c7e8", "snippet_panel_open": false, "window_theme": ")" << theme
        << R"("})";
    ::chmod(dir_.c_str(), 0777);
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        torvane_testing::SshHostsVault hosts(**vault);
        hosts.add_host("test-sshd", port);
    }

    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
    })) << instance_->err();
    settle(500ms);
    const auto g = origin(window);

    // The SSH tab, opened from the palette: a block caret.
    key(window, "ctrl+shift+p");
    settle();
    type(window, "test-sshd");
    settle();
    key(window, "Return");
    settle(1500ms);
    ASSERT_TRUE(shell_writes(window, dir_ / "ssh", "connected")) << instance_->err();
    auto box = caret(g);
    screenshot("cursor_1_ssh_block_" + theme + ".png");
    EXPECT_TRUE(looks_like(box, Shape::Block)) << describe(box);

    // Settings › Terminal & themes › Cursor: Bar. Back in the SSH tab its caret is a bar.
    // Where they stand at 100 % in the 1180 by 740 window: the navigation entry, the Cursor
    // segments, and the strip's tabs after "SFTP".
    const int nav_x = 290, nav_terminal_y = 142;
    const int bar_x = 970, block_x = 925, cursor_y = 580;
    const int ssh_tab_x = 195, local_tab_x = 295, strip_y = 21;
    auto choose = [&](int segment_x, const char* expected) {
        key(window, "ctrl+comma");
        settle(600ms);
        click_at(g, nav_x, nav_terminal_y);
        screenshot(std::string("cursor_settings_") + expected + "_" + theme + ".png");
        click_at(g, segment_x, cursor_y);
        EXPECT_TRUE(eventually([&] { return preference("cursor") == expected; }))
            << read_file(data_ / "session.json");
    };
    choose(bar_x, "bar");
    click_at(g, ssh_tab_x, strip_y);
    box = caret(g);
    screenshot("cursor_2_ssh_bar_" + theme + ".png");
    EXPECT_TRUE(looks_like(box, Shape::Bar)) << describe(box);

    // A new local tab starts with a bar.
    key(window, "ctrl+shift+t");
    settle(800ms);
    ASSERT_TRUE(shell_writes(window, dir_ / "local", "opened")) << instance_->err();
    box = caret(g);
    screenshot("cursor_3_local_bar_" + theme + ".png");
    EXPECT_TRUE(looks_like(box, Shape::Bar)) << describe(box);

    // The local shell asks for a steady underline itself; the next choice leaves it so.
    type(window, "printf \"\\033[4 q\"");
    key(window, "Return");
    settle(500ms);
    box = caret(g);
    screenshot("cursor_4_local_program_underline_" + theme + ".png");
    EXPECT_TRUE(looks_like(box, Shape::Underline)) << describe(box);
    choose(block_x, "block");
    click_at(g, local_tab_x, strip_y);
    box = caret(g);
    screenshot("cursor_5_local_still_underline_" + theme + ".png");
    EXPECT_TRUE(looks_like(box, Shape::Underline))
        << describe(box) << ": the program's own caret wins";
    click_at(g, ssh_tab_x, strip_y);
    box = caret(g);
    screenshot("cursor_6_ssh_block_again_" + theme + ".png");
    EXPECT_TRUE(looks_like(box, Shape::Block)) << describe(box);
    expect_exit_by(window, "ctrl+shift+q");
}

/// The longest run of rows, among the screen's columns from `left` to `right`, over which a
/// column differs from the one two pixels to its left: the side of a scrollbar thumb (tens of
/// rows), where a full-height edge such as the window's border is not counted.
int thumb_edge_rows(const Screen& s, int left, int right, int top, int bottom)
{
    int best = 0;
    for (int x = std::max(left, 2); x < std::min(right, s.width); ++x) {
        int run = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, s.height); ++y) {
            run = s.at(x, y) != s.at(x - 2, y) ? run + 1 : 0;
            if (run < 300)
                best = std::max(best, run);
        }
    }
    return best;
}

// A local shell with 300 lines of scrollback keeps its scrollbar's thumb drawn while nothing
// scrolls. Split into a workspace (Ctrl+Shift+D), the pane that no longer has the keys keeps the
// steady underline its program asked for (DECSCUSR 4) rather than a box of another shape.
TEST_P(CursorWindow, APaneWithoutTheKeysKeepsItsProgramsCaretAndItsThumbStaysDrawn)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const std::string theme = GetParam();
    extra_env_
        = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" }, { "HISTFILE", "/dev/null" } };
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
        << R"("accent": "#22c7e8", "snippet_panel_open": false, "workspace_layout": "columns", )"
        << R"("window_theme": ")" << theme << R"("})";
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
    }
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
    })) << instance_->err();
    settle(500ms);
    const auto g = origin(window);
    const auto shells = [&] {
        auto [status, out] = sh("pgrep -c -P " + std::to_string(instance_->pid()) + " bash");
        return out.empty() ? 0 : std::stoi(out);
    };

    key(window, "ctrl+shift+t");
    ASSERT_TRUE(shell_writes(window, dir_ / "local", "opened")) << instance_->err();
    type(window, "seq 1 300; printf \"\\033[4 q\"");
    key(window, "Return");
    settle(3s); // well past the second after which an idle scrollbar would hide
    screenshot("cursor_idle_thumb_" + theme + ".png");
    const Screen idle = grab_screen();
    EXPECT_GE(thumb_edge_rows(idle, g.x + 1180 - 40, g.x + 1180, g.y + 60, g.y + 740 - 30), 20)
        << "no scrollbar thumb at the terminal's right edge while idle";

    key(window, "ctrl+shift+d");
    ASSERT_TRUE(eventually([&] { return shells() == 2; })) << instance_->err();
    settle(1500ms);
    screenshot("cursor_unfocused_pane_" + theme + ".png");
    // The first shell's pane is the left half; the new one on the right has the keys.
    auto box = caret(g, g.x, g.x + 1180 / 2);
    EXPECT_TRUE(looks_like(box, Shape::Underline))
        << describe(box) << ": the pane without the keys keeps its program's caret";
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, CursorWindow, ::testing::Values("dark", "light"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace
