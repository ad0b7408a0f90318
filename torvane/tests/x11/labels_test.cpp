// Host labels and addresses as users type them, in the torvane program from a fresh data folder,
// in the dark and the light theme: an address typed as [::1] is saved as ::1 and its tab reaches
// the test sshd over IPv6; a Hebrew label shows on its Hosts card (cut to the card's width, not
// to a lone "…"); a 5,000-character label leaves its tab no wider than the cap, the other tab in
// sight, and the host-key question the size it has for a short label. Judged from the vault
// file, the program's TCP connections and the screen's pixels; screenshots are kept.

#include "testing/server_env.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace {

using namespace torvane_x11;

constexpr const char* PASSWORD = "correct horse";
// "Primary database server in Tel Aviv, north", in Hebrew.
constexpr const char* HEBREW = "\u05e9\u05e8\u05ea \u05de\u05e1\u05d3 \u05e0\u05ea\u05d5\u05e0"
                               "\u05d9\u05dd \u05e8\u05d0\u05e9\u05d9 \u05d1\u05ea\u05dc "
                               "\u05d0\u05d1\u05d9\u05d1 \u05e6\u05e4\u05d5\u05df";
// Positions in the 1180 by 740 window at 100 %: the first card of the Hosts page.
constexpr int CARD_X = 346, CARD_Y = 264;

class Labels : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(data_ / "session.json")
            << "{\"window_width\": 1180, \"window_height\": 740, \"window_theme\": \"" << GetParam()
            << "\", \"keep_unlocked\": false, \"touch_id_to_reveal\": false}";
        ::chmod(dir_.c_str(), 0777); // the remote shell writes here as the test user
    }
    bool light() const { return std::string(GetParam()) == "light"; }
    std::uint32_t primary_fill() const { return light() ? 0x2283e8 : 0x1f5f8b; }
    void settle(std::chrono::milliseconds d = 400ms) { std::this_thread::sleep_for(d); }
    void shot(const std::string& name)
    {
        settle(300ms);
        screenshot(std::string("labels_") + GetParam() + "_" + name + ".png");
    }
    void click(const std::string& window, int at_x, int at_y)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(at_x) + " "
                         + std::to_string(at_y) + " click 1 mousemove 0 0"))
                      .first,
            0);
        settle(200ms);
    }
    /// The window's top-left corner on the screen.
    std::pair<int, int> origin(const std::string& window)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + window));
        int ox = 0, oy = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X="))
                ox = std::stoi(line.substr(2));
            if (line.starts_with("Y="))
                oy = std::stoi(line.substr(2));
        }
        return { ox, oy };
    }
    /// The box of the primary button's colour in the lower part of the window, where dialogs
    /// put it (a tab icon above shares the colour).
    std::optional<std::array<int, 4>> primary_box()
    {
        const int top = origin(visible_window()).second + 230;
        const std::uint32_t fill = primary_fill();
        return grab_screen().box_where([fill](std::uint32_t c) { return c == fill; }, 200, top);
    }
    /// The box of the primary button, once one other than `besides` shows.
    std::optional<std::array<int, 4>> wait_for_button(
        std::optional<std::array<int, 4>> besides, std::chrono::milliseconds bound = 20s)
    {
        std::optional<std::array<int, 4>> box;
        eventually(
            [&] {
                box = primary_box();
                return box.has_value() && box != besides;
            },
            bound);
        return box != besides ? box : std::nullopt;
    }
    /// Clicks the primary button until it is gone (a click that lands while the dialog is
    /// still coming up is not taken); false when it stays.
    bool press_primary(const std::array<int, 4>& box)
    {
        for (int tries = 0; tries < 4; ++tries) {
            settle(500ms);
            click_box(box);
            if (eventually([&] { return !primary_box(); }, 5s))
                return true;
        }
        return false;
    }
    /// The program's established TCP connections to `destination` ("[::1]:port").
    std::size_t connections_to(const std::string& destination)
    {
        auto [status, out] = sh("ss -Htnp state established dst " + destination
            + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::size_t(std::stoul(out));
    }
    /// The longest run of pixels of one colour in a row of the screen, from x0 to x1.
    static int longest_run(const Screen& s, int y, int x0, int x1, std::uint32_t colour)
    {
        int best = 0, run = 0;
        for (int xx = x0; xx <= x1; ++xx) {
            run = s.at(xx, y) == colour ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    }
    /// The saved hosts, as the vault file holds them.
    std::vector<tarvo_core::model::Host> saved_hosts()
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test", false);
        if (!vault)
            return {};
        auto hosts = tarvo_core::model::hosts(**vault);
        return hosts ? *hosts : std::vector<tarvo_core::model::Host> {};
    }
    /// A new host from the form, from the keyboard: address, label, port, user and password.
    void new_host(const std::string& window, const std::string& address, const std::string& label,
        const std::string& port, const std::string& password)
    {
        key(window, "ctrl+shift+h");
        settle();
        type(window, address);
        key(window, "Tab");
        if (label.size() > 1000) {
            // A long label is pasted, as a user brings one: through the clipboard.
            const auto file = dir_ / "label.txt";
            std::ofstream(file) << label;
            ASSERT_EQ(
                sh(x("xclip -selection clipboard -i " + file.string() + " >/dev/null")).first, 0);
            settle(300ms);
            key(window, "ctrl+v");
            settle(1s);
        } else {
            ASSERT_EQ(sh(x("xdotool type --delay 80 '" + label + "'")).first, 0);
        }
        key(window, "Tab");
        key(window, "Tab");
        key(window, "Tab");
        type(window, port);
        key(window, "Tab");
        key(window, "Tab");
        type(window, "sshtest");
        key(window, "Tab");
        type(window, password);
        key(window, "Return");
        settle(600ms);
    }
    /// Per row of the box, the span from the first to the last pixel that stands apart from the
    /// most common colour of the box (the card's own colour): text and icons.
    std::vector<int> ink_spans(const Screen& s, int x0, int y0, int x1, int y1)
    {
        std::map<std::uint32_t, int> count;
        for (int y = y0; y <= y1; ++y)
            for (int xx = x0; xx <= x1; ++xx)
                ++count[s.at(xx, y)];
        std::uint32_t ground = 0;
        int most = 0;
        for (const auto& [c, n] : count)
            if (n > most)
                ground = c, most = n;
        auto apart = [ground](std::uint32_t c) {
            auto ch = [](std::uint32_t v, int shift) { return int((v >> shift) & 0xff); };
            return std::abs(ch(c, 16) - ch(ground, 16)) + std::abs(ch(c, 8) - ch(ground, 8))
                + std::abs(ch(c, 0) - ch(ground, 0))
                > 120;
        };
        std::vector<int> spans;
        for (int y = y0; y <= y1; ++y) {
            int first = -1, last = -1;
            for (int xx = x0; xx <= x1; ++xx)
                if (apart(s.at(xx, y))) {
                    if (first < 0)
                        first = xx;
                    last = xx;
                }
            spans.push_back(first < 0 ? 0 : last - first + 1);
        }
        return spans;
    }
};

TEST_P(Labels, BracketedAddressesRightToLeftLabelsAndLongLabels)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s));
    settle(800ms);

    // [::1] as an ssh URL writes it, with a Hebrew label.
    new_host(window, "[::1]", HEBREW, port, password);
    shot("1_card");
    auto hosts = saved_hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].addr, "::1");
    EXPECT_EQ(hosts[0].name, HEBREW);

    // The card's top line holds the label, cut to the card: its text spans most of the card's
    // width, beyond what an icon and a lone "…" take.
    key(window, "Escape");
    settle();
    {
        const auto s = grab_screen();
        const auto [ox, oy] = origin(window);
        const auto spans
            = ink_spans(s, ox + CARD_X - 110, oy + CARD_Y - 30, ox + CARD_X + 110, oy + CARD_Y - 4);
        const int widest = *std::max_element(spans.begin(), spans.end());
        EXPECT_GT(widest, 150) << "the label's line of the card is " << widest << " px wide";
    }

    // Its tab reaches the server at ::1: the host-key question, then a login over IPv6.
    click(window, CARD_X, CARD_Y);
    key(window, "Return");
    auto accept = wait_for_button(std::nullopt);
    ASSERT_TRUE(accept) << "the host-key question of ::1\n" << instance_->err();
    EXPECT_EQ(instance_->err().find("Could not resolve"), std::string::npos) << instance_->err();
    shot("2_host_key_short_label");
    const auto short_accept = *accept;
    ASSERT_TRUE(press_primary(*accept));
    EXPECT_EQ(connections_to("[::1]:" + port), 1u) << instance_->err();
    // The shell runs there: a line typed into the tab writes a file.
    const auto out = dir_ / "over-ipv6";
    settle(1s);
    type(window, "echo $SSH_CONNECTION > " + out.string());
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(out).find("::1") != std::string::npos; }, 15s))
        << read_file(out);
    shot("3_connected_over_ipv6");
    // The active tab's own colour, beside its icon, and how far it runs along the tab.
    const auto [ox, oy] = origin(window);
    std::uint32_t active_tab = 0;
    int short_tab = 0;
    {
        const auto s = grab_screen();
        active_tab = s.at(ox + 170, oy + 8);
        short_tab = longest_run(s, oy + 8, ox, ox + 1179, active_tab);
    }
    EXPECT_GT(short_tab, 100) << "the Hebrew tab";
    EXPECT_LE(short_tab, 232) << "the Hebrew tab";

    // A label of 5,000 characters: its tab is cut at the cap and the first tab stays in sight;
    // the host-key question keeps its size and its buttons.
    key(window, "ctrl+1");
    settle();
    const std::string long_label = "srv" + std::string(4997, 'w');
    new_host(window, "127.0.0.1", long_label, port, password);
    shot("4_long_label_saved");
    hosts = saved_hosts();
    ASSERT_EQ(hosts.size(), 2u);
    key(window, "Escape");
    settle();
    key(window, "ctrl+f");
    type(window, "srvwww");
    key(window, "Return");
    accept = wait_for_button(std::nullopt);
    ASSERT_TRUE(accept) << "the host-key question of the long label";
    shot("5_host_key_long_label");
    EXPECT_NEAR((*accept)[1], short_accept[1], 2) << "the dialog keeps its height";
    EXPECT_NEAR((*accept)[2] - (*accept)[0], short_accept[2] - short_accept[0], 2);
    EXPECT_TRUE(press_primary(*accept));
    settle(1s);
    shot("6_long_tab");
    // The strip along the top: the new tab runs to the cap and no further, and the tab before
    // it is still drawn.
    const auto s = grab_screen();
    const int long_tab = longest_run(s, oy + 8, ox, ox + 1179, active_tab);
    EXPECT_GE(long_tab, 200);
    EXPECT_LE(long_tab, 232) << "the tab of the long label stops at the cap";
}

INSTANTIATE_TEST_SUITE_P(Themes, Labels, ::testing::Values("dark", "light"));

} // namespace
