// Journeys of the torvane program driven from the keyboard through the X server, from a fresh
// data folder, in the dark and the light theme, each judged outside the program:
// - Settings by keys alone: the terminal's font size, the window's theme and the idle lock,
//   judged in session.json; the palette finds a section of Settings;
// - Ctrl+Shift+Q with the vault menu open ends the program;
// - the program's own file dialog (no desktop portal runs here) in the window's colours, judged
//   from the screen's pixels beside the window's own;
// - Generate key with its type chosen by Tab and the arrows, judged in the vault file;
// - Reconnect on a serial tab over a socat pty pair unplugged and plugged again: the lines typed
//   afterwards reach the pair's other end;
// - switching vaults leaves nothing of the status line of the vault left behind, judged from
//   the status bar's pixels.
// Screenshots of each step are saved.

#include "testing/server_env.hpp"
#include "testing/socat_pair.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/keyboard_window.hpp"

#include <sstream>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

class KeysJourneys : public KeyboardWindow {
protected:
    KeysJourneys()
        : KeyboardWindow("keys")
    {
    }
    bool dark() const { return std::string(GetParam()) == "dark"; }
    /// Presses the key `times` times, one at a time.
    void press(const std::string& window, const std::string& chord, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            key(window, chord);
            settle(60ms);
        }
    }
    std::string session_json() { return read_file(data_ / "session.json"); }
    /// Whether session.json holds the key with this JSON value, as written.
    bool saved(const std::string& key, const std::string& value)
    {
        return session_json().find("\"" + key + "\": " + value) != std::string::npos;
    }
    /// The box of the serial banner's Reconnect button, the one primary button on the screen;
    /// none while no banner shows.
    std::optional<std::array<int, 4>> reconnect_button()
    {
        return grab_screen().box_of(primary_fill(), 200);
    }
    /// A window's place on the screen and its size: x, y, width, height.
    std::array<int, 4> geometry(const std::string& id)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + id));
        std::array<int, 4> g {};
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const auto value = [&] { return std::stoi(line.substr(line.find('=') + 1)); };
            if (line.starts_with("X="))
                g[0] = value();
            else if (line.starts_with("Y="))
                g[1] = value();
            else if (line.starts_with("WIDTH="))
                g[2] = value();
            else if (line.starts_with("HEIGHT="))
                g[3] = value();
        }
        return g;
    }
    /// The green pixels of a notice in the status bar, between the counts and the save's word
    /// ("Saved", green too) at its left and the Activity toggle at its right.
    int notice_pixels(const std::string& window)
    {
        const auto [wx, wy, ww, wh] = geometry(window);
        const auto screen = grab_screen();
        int count = 0;
        for (int y = wy + wh - 24; y < wy + wh - 4; ++y)
            for (int x = wx + 400; x < wx + ww / 2 + 40; ++x) {
                const std::uint32_t c = screen.at(x, y);
                const int r = int(c >> 16), g = int((c >> 8) & 0xff), b = int(c & 0xff);
                if (g > r + 50 && g > b + 10)
                    ++count;
            }
        return count;
    }
    std::string open_settings(const std::string& window)
    {
        key(window, "ctrl+comma");
        settle();
        return window;
    }
};

TEST_P(KeysJourneys, FontSizeThemeAndIdleLockChangeFromTheKeyboardAlone)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    open_settings(window);
    // The navigation: the first Tab is on Appearance, Down moves to Terminal & themes, Return
    // shows it.
    press(window, "Tab");
    press(window, "Down");
    press(window, "Return");
    shot("1_terminal_page");
    // Past the eight entries below it, the font, then "-" and "+": Space twice, 13 to 15 px.
    press(window, "Tab", 11);
    shot("2_size_up_focused");
    press(window, "space", 2);
    EXPECT_TRUE(eventually([&] { return saved("terminal_font_size", "15.0"); })) << session_json();

    // Back up to Appearance (12 steps), Return; on past the other nine entries and the twelve
    // swatches to the theme's first segment, Dark.
    press(window, "shift+Tab", 12);
    press(window, "Return");
    press(window, "Tab", 22);
    if (dark())
        press(window, "Right");
    shot("3_theme_focused");
    press(window, "space");
    const std::string theme = dark() ? "\"light\"" : "\"dark\"";
    EXPECT_TRUE(eventually([&] { return saved("window_theme", theme); })) << session_json();
    shot("4_theme_changed");

    // Security, 17 steps back; past Devices, Updates, About and the first switch to the idle
    // lock's "5 min", then Right twice to "1 h" and Return.
    press(window, "shift+Tab", dark() ? 17 : 16);
    press(window, "Return");
    press(window, "Tab", 5);
    press(window, "Right", 2);
    shot("5_lock_focused");
    press(window, "Return");
    EXPECT_TRUE(eventually([&] { return saved("lock_after_minutes", "60"); })) << session_json();

    // The palette lists the sections: "dev" and Return show Devices.
    key(window, "ctrl+shift+p");
    settle();
    type(window, "dev");
    shot("6_palette_sections");
    press(window, "Return");
    shot("7_devices_page");
}

TEST_P(KeysJourneys, CtrlShiftQQuitsWithTheVaultMenuOpen)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    key(window, "ctrl+alt+shift+v");
    shot("8_vault_menu_open");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(KeysJourneys, TheProgramsOwnFileDialogTakesTheWindowsColours)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    // Settings > Devices > Import…, by keys: the navigation's Devices is seven down from
    // Appearance; then past Updates, About and the two other buttons.
    open_settings(window);
    press(window, "Tab");
    press(window, "Down", 7);
    press(window, "Return");
    press(window, "Tab", 5);
    press(window, "Return");
    std::string dialog;
    ASSERT_TRUE(eventually([&] {
        auto [status, out] = sh(x("xdotool search --onlyvisible --name '^Open$'"));
        dialog = status == 0 ? out.substr(0, out.find('\n')) : std::string();
        return !dialog.empty();
    })) << "the file dialog opens\n"
        << instance_->err();
    settle(700ms);
    shot("9_file_dialog");
    const auto d = geometry(dialog), w = geometry(window);
    const auto screen = grab_screen();
    // The dialog's ground, in its top left corner, is the ground of the window's sidebar, below
    // its last entry.
    const std::uint32_t ground = screen.at(d[0] + 4, d[1] + 4);
    const std::uint32_t sidebar = screen.at(w[0] + 100, w[1] + 500);
    EXPECT_EQ(ground, sidebar) << std::hex << ground << " against the window's " << sidebar;
    sh(x("xdotool windowfocus --sync " + dialog + " key Escape"));
}

TEST_P(KeysJourneys, GenerateKeyTakesItsTypeFromTabAndTheArrows)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    key(window, "ctrl+3");
    settle();
    // The New key button's menu (its right end), then Generate key, its first row.
    const auto button = primary_box(5s);
    ASSERT_TRUE(button) << instance_->err();
    click_box({ (*button)[2] - 14, (*button)[1], (*button)[2] - 6, (*button)[3] });
    settle();
    press(window, "Down");
    press(window, "Return");
    settle();
    type(window, "deploy");
    // Past the group to the type: Right to ECDSA, Space; then on to Generate.
    press(window, "Tab", 2);
    press(window, "Right");
    press(window, "space");
    shot("10_generate_ecdsa");
    press(window, "Tab", 6);
    press(window, "Return");
    const auto vault_file = data_ / "profiles" / "Personal.torvane";
    std::string kind;
    EXPECT_TRUE(eventually(
        [&] {
            auto vault
                = tarvo_core::vault::open_inner(vault_file, KEYBOARD_PASSWORD, "judge", false);
            if (!vault)
                return false;
            auto keys = model::ssh_keys(**vault);
            if (!keys || keys->empty())
                return false;
            kind = keys->front().name + " " + keys->front().public_key.substr(0, 19);
            return true;
        },
        20s))
        << instance_->err();
    EXPECT_EQ(kind, "deploy ecdsa-sha2-nistp256");
    shot("11_generated");
}

TEST_P(KeysJourneys, SwitchingVaultsLeavesNoNoticeOfTheVaultLeft)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    // A host saved in Personal: "Saved host-in-home." in the status bar.
    key(window, "ctrl+shift+h");
    settle();
    type(window, "10.0.0.1");
    key(window, "Tab");
    type(window, "host-in-home");
    key(window, "Return");
    settle(700ms);
    shot("12_notice");
    ASSERT_GT(notice_pixels(window), 20) << "the notice shows";
    // The vault menu's New vault: End, Up, Up, Return; Work is made from the unlock card.
    key(window, "ctrl+alt+shift+v");
    settle();
    press(window, "End");
    press(window, "Up", 2);
    press(window, "Return");
    settle(700ms);
    EXPECT_EQ(notice_pixels(window), 0) << "not over the unlock card";
    type(window, "Work");
    key(window, "Tab");
    type(window, KEYBOARD_PASSWORD);
    key(window, "Tab");
    type(window, KEYBOARD_PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Work.torvane", 20s))
        << instance_->err();
    settle(1s);
    shot("13_work_open");
    EXPECT_EQ(notice_pixels(window), 0) << "nor over the Work vault";
}

// A vault made beforehand, as an earlier run would have, holding a serial host on the pair.
class SerialJourney : public KeysJourneys {
protected:
    void make_vault(const std::string& port)
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, KEYBOARD_PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        model::Host serial;
        serial.id = model::HostId::new_v4();
        serial.name = "bench-serial";
        serial.addr = port;
        serial.serial = model::SerialSettings {};
        serial.serial->port = port;
        ASSERT_TRUE(model::insert_host(**vault, serial).has_value());
    }
};

TEST_P(SerialJourney, ReconnectGivesTheKeysBackToTheTab)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    torvane_testing::SocatPair cable;
    ASSERT_TRUE(cable.ready()) << "socat is missing";
    make_vault(cable.a);
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, KEYBOARD_PASSWORD);
    key(window, "Return");
    settle(1500ms);
    key(window, "ctrl+f");
    type(window, "bench");
    key(window, "Return");
    settle(1s);
    {
        torvane_testing::SerialEnd device(cable.b);
        ASSERT_TRUE(device.open());
        type(window, "first");
        key(window, "Return");
        EXPECT_EQ(device.receive(6), "first\r") << instance_->err();
    }
    shot("serial_1_open");
    // Unplugged, then plugged in again: the banner's Reconnect, clicked twice over.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        cable.stop();
        std::optional<std::array<int, 4>> button;
        ASSERT_TRUE(eventually([&] { return (button = reconnect_button()).has_value(); }, 10s))
            << "the banner with Reconnect";
        shot("serial_2_unplugged");
        ASSERT_TRUE(cable.start());
        torvane_testing::SerialEnd device(cable.b);
        ASSERT_TRUE(device.open());
        click_box(*button);
        ASSERT_TRUE(eventually([&] { return !reconnect_button(); }, 10s)) << "the banner goes";
        type(window, "again" + std::to_string(round));
        key(window, "Return");
        EXPECT_EQ(device.receive(7), "again" + std::to_string(round) + "\r")
            << "typed after Reconnect, with no click on the tab";
        shot("serial_3_reconnected");
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, KeysJourneys, ::testing::Values("dark", "light"));
INSTANTIATE_TEST_SUITE_P(Themes, SerialJourney, ::testing::Values("dark"));

} // namespace
