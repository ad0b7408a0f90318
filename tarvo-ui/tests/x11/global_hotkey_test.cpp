// Desktop-wide chords on the test servers' X server: a grabbed chord pressed with xdotool
// reaches the press handler, also with Caps Lock or Num Lock on; rebinding moves the grab; a
// chord another X client holds gets its note. The chords are unusual ones set in a private
// shortcuts file, because other tests' Torvane windows on the same X server grab the defaults.

#include "testing/server_env.hpp"

#include "tarvo-base/file_writer.hpp"
#include "tarvo-ui/global_hotkey/hotkeys.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tests/x11/qt_pump.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

namespace {

using namespace std::chrono_literals;
namespace hk = tarvo_ui::global_hotkey;
namespace sc = tarvo_ui::shortcuts;

std::vector<std::string> pressed;

using tarvo_x11_test::pump_until;

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

TEST(KeysymNames, OurKeyNamesMapToTheirKeySymbols)
{
    const std::pair<const char*, std::optional<unsigned>> cases[] = {
        { "s", 's' },
        { "S", 's' },
        { "7", '7' },
        { "[", '[' },
        { "space", 0x20 },
        { "f1", 0xffbe },
        { "f12", 0xffc9 },
        { "pagedown", 0xff56 },
        { "f0", std::nullopt },
        { "f25", std::nullopt },
        { "fx", std::nullopt },
        { "nosuchkey", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [name, sym] : cases)
        EXPECT_EQ(hk::keysym_of(name), sym) << name;
}

TEST(GlobalHotkeys, AGrabbedChordReachesTheHandlerRebindsAndATakenChordGetsItsNote)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    QGuiApplication qt(argc, argv);
    std::random_device rd;
    auto home = std::filesystem::temp_directory_path()
        / ("tarvo-hotkeys-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(home);
    {
        auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
        ui::App app(dispatcher);
        app.set_global(sc::ShortcutsHome { home });
        app.set_global(sc::GlobalHotkeySync { &hk::sync });
        app.default_global<hk::Hotkeys>().on_press
            = [](ui::App&, std::string_view id) { pressed.emplace_back(id); };
        pressed.clear();

        sc::Overrides chosen;
        chosen.set("show-app", "ctrl-alt-shift-f9");
        app.update([&](ui::App& a) { sc::apply(a, chosen); });
        EXPECT_FALSE(hk::note_of(app, "show-app"));
        EXPECT_FALSE(hk::note_of(app, "quick-connect")) << "unbound rows carry no note";

        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+shift+F9" }));
        ASSERT_TRUE(pump_until([] { return pressed.size() == 1; }));
        EXPECT_EQ(pressed.back(), "show-app");
        for (const char* lock : { "Caps_Lock", "Num_Lock" }) {
            ASSERT_TRUE(xdotool({ "key", lock }));
            ASSERT_TRUE(xdotool({ "key", "ctrl+alt+shift+F9" }));
            ASSERT_TRUE(xdotool({ "key", lock }));
            EXPECT_TRUE(pump_until([&] { return pressed.size() == 2; })) << "with " << lock;
            pressed.resize(1);
        }

        // Rebinding moves the grab: the old chord no longer arrives, the new one does.
        chosen.set("show-app", "ctrl-alt-shift-f10");
        chosen.set("quick-connect", "ctrl-alt-shift-f11");
        app.update([&](ui::App& a) { sc::apply(a, chosen); });
        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+shift+F9" }));
        ASSERT_TRUE(xdotool({ "key", "ctrl+alt+shift+F11" }));
        ASSERT_TRUE(pump_until([] { return pressed.size() == 2; }));
        EXPECT_EQ(pressed.back(), "quick-connect") << "the old chord was not released";

        // Another client holds a chord: registering it fails with the note, the rest works.
        xcb_connection_t* other = xcb_connect(display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other));
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(other);
        xcb_keycode_t* code = xcb_key_symbols_get_keycode(syms, 0xffc9); // F12
        ASSERT_TRUE(code && code[0] != XCB_NO_SYMBOL);
        auto cookie = xcb_grab_key_checked(other, 1, root,
            XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT, code[0],
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        ASSERT_EQ(xcb_request_check(other, cookie), nullptr);
        chosen.set("quick-connect", "ctrl-alt-shift-f12");
        app.update([&](ui::App& a) { sc::apply(a, chosen); });
        EXPECT_EQ(hk::note_of(app, "quick-connect"), std::string(hk::CANNOT_GRAB));
        EXPECT_FALSE(hk::note_of(app, "show-app"));
        std::free(code);
        xcb_key_symbols_free(syms);
        xcb_disconnect(other);
        // Unbound again: no grab, no note.
        chosen.set("show-app", std::nullopt);
        chosen.set("quick-connect", std::nullopt);
        app.update([&](ui::App& a) { sc::apply(a, chosen); });
        EXPECT_FALSE(hk::note_of(app, "quick-connect"));
    }
    // The shortcuts file is written behind the window: the folder goes once that write is done.
    EXPECT_TRUE(tarvo_base::file_io::FileWriter::shared().drain(std::chrono::seconds(10)));
    std::filesystem::remove_all(home);
}

TEST(GlobalHotkeys, WithoutXTheBoundRowsSayWhy)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    QGuiApplication qt(argc, argv);
    auto home = std::filesystem::temp_directory_path() / "tarvo-hotkeys-offscreen";
    std::filesystem::create_directories(home);
    {
        auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
        ui::App app(dispatcher);
        app.set_global(sc::ShortcutsHome { home });
        app.set_global(sc::GlobalHotkeySync { &hk::sync });
        app.update([](ui::App& a) { sc::apply(a, sc::Overrides {}); });
        EXPECT_EQ(hk::note_of(app, "show-app"), std::string(hk::NOT_AVAILABLE));
        EXPECT_FALSE(hk::note_of(app, "quick-connect"));
    }
    // The shortcuts file is written behind the window: the folder goes once that write is done.
    EXPECT_TRUE(tarvo_base::file_io::FileWriter::shared().drain(std::chrono::seconds(10)));
    std::filesystem::remove_all(home);
}

} // namespace
