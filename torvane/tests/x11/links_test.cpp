// Links in a local tab of the real torvane window: a URL in the text and a program's hyperlinks
// (OSC 8: one to a web page, one to a file) open with the desktop's opener on Ctrl and a click,
// and only then: printing them, a plain click, and the pointer over them with Ctrl held open
// nothing. Hyperlinks whose targets are a script, an HTML document, an option for the opener or
// an upper-case scheme are no links and open nothing at all. The opener is a stand-in xdg-open
// first on PATH that writes down what it was given. Each link is printed on a background colour
// of its own, by which the test finds it on the screen. Skipped without the test display.

#include "testing/server_env.hpp"

#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <sys/stat.h>

namespace {

using namespace torvane_x11;

const std::string PASSWORD = "correct horse";

class LinksWindow : public WindowTest {
protected:
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    std::string opened() { return read_file(dir_ / "opened.txt"); }
    /// Where a link printed on this background shows; the test fails without it.
    std::array<int, 4> link_box(std::uint32_t background)
    {
        std::optional<std::array<int, 4>> box;
        eventually([&] { return (box = screen_box_of(background, 100)).has_value(); }, 10s);
        EXPECT_TRUE(box.has_value()) << std::hex << background;
        return box.value_or(std::array<int, 4> { 0, 0, 0, 0 });
    }
    void pointer_to(const std::array<int, 4>& box)
    {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string((box[0] + box[2]) / 2) + " "
                         + std::to_string((box[1] + box[3]) / 2)))
                      .first,
            0);
    }
    void ctrl_click(const std::array<int, 4>& box)
    {
        pointer_to(box);
        ASSERT_EQ(sh(x("xdotool keydown ctrl click 1 keyup ctrl")).first, 0);
        settle(800ms);
    }
};

TEST_F(LinksWindow, LinksOpenOnCtrlClickOnly)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto bin = dir_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << (dir_ / "opened.txt") << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", bin.string() + ":/usr/bin:/bin" },
        { "HISTFILE", "/dev/null" } };
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
        << R"("snippet_panel_open": false})";
    // Each link on a background of its own; the hyperlinks end with BEL-terminated OSC 8.
    std::ofstream(dir_ / "links.sh")
        << "printf '\\033[48;2;255;0;255mhttps://example.com/plain\\033[0m\\n'\n"
        << "printf '\\033]8;;https://osc.example/target\\a\\033[48;2;0;255;127mread "
           "the guide\\033[0m\\033]8;;\\a\\n'\n"
        << "printf '\\033]8;;file:///etc/hostname\\a\\033[48;2;30;144;255mthe host "
           "name\\033[0m\\033]8;;\\a\\n'\n"
        << "printf '\\033]8;;javascript:alert(1)\\a\\033[48;2;255;69;0mrun "
           "me\\033[0m\\033]8;;\\a\\n'\n"
        << "printf '\\033]8;;--help\\a\\033[48;2;255;215;0man "
           "option\\033[0m\\033]8;;\\a\\n'\n"
        << "printf '\\033]8;;data:text/html,<script>alert(1)</script>\\a"
           "\\033[48;2;148;0;211ma page\\033[0m\\033]8;;\\a\\n'\n"
        << "printf '\\033]8;;HTTPS://EXAMPLE.COM/\\a\\033[48;2;0;206;209mupper "
           "case\\033[0m\\033]8;;\\a\\n'\n";
    ::chmod(dir_.c_str(), 0777);
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        ASSERT_TRUE(tarvo_core::vault::create(*path, PASSWORD, "test-node").has_value());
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
    key(window, "ctrl+shift+t");
    settle(1000ms);
    type(window, "clear; sh " + (dir_ / "links.sh").string());
    key(window, "Return");

    const auto url = link_box(0xff00ff);
    const auto web = link_box(0x00ff7f);
    const auto file = link_box(0x1e90ff);
    const auto script = link_box(0xff4500);
    const auto option = link_box(0xffd700);
    const auto page = link_box(0x9400d3);
    const auto upper = link_box(0x00ced1);
    screenshot("links_1_printed.png");
    settle(500ms);
    EXPECT_EQ(opened(), "") << "printing a link opens nothing";

    // A plain click, and the pointer over a link with Ctrl held, open nothing.
    for (const auto& box : { url, web, file, script, option, page, upper }) {
        click_box(box);
        settle(300ms);
    }
    pointer_to(file);
    ASSERT_EQ(sh(x("xdotool keydown ctrl")).first, 0);
    ASSERT_EQ(sh(x("xdotool mousemove_relative 2 0")).first, 0);
    settle(500ms);
    screenshot("links_2_ctrl_over_the_file_link.png");
    ASSERT_EQ(sh(x("xdotool keyup ctrl")).first, 0);
    settle(800ms);
    EXPECT_EQ(opened(), "") << "only Ctrl with a click opens a link";

    // A target that is no absolute web or file URL is no link: Ctrl, hover and click do nothing.
    pointer_to(option);
    ASSERT_EQ(sh(x("xdotool keydown ctrl")).first, 0);
    ASSERT_EQ(sh(x("xdotool mousemove_relative 2 0")).first, 0);
    settle(500ms);
    screenshot("links_3_ctrl_over_an_option.png");
    ASSERT_EQ(sh(x("xdotool keyup ctrl")).first, 0);
    for (const auto& box : { script, option, page, upper })
        ctrl_click(box);
    settle(1500ms);
    EXPECT_EQ(opened(), "") << "no script, page, option or other scheme reaches the opener";

    // Ctrl and a click: each opens with the desktop's opener, the hyperlinks at their targets.
    ctrl_click(url);
    EXPECT_TRUE(eventually([&] { return opened() == "https://example.com/plain\n"; }, 5s))
        << opened();
    ctrl_click(web);
    ctrl_click(file);
    EXPECT_TRUE(eventually(
        [&] {
            return opened()
                == "https://example.com/plain\nhttps://osc.example/target\nfile:///etc/"
                   "hostname\n";
        },
        5s))
        << opened();
    screenshot("links_4_opened.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
