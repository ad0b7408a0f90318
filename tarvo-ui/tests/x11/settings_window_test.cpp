// The Settings page in a real window under the test servers' X server, driven with xdotool:
// every section painted in the dark and the light theme; "Light" repainting this window and a
// second one and landing in session.json; the accent, font size, cursor and Zemry switches
// applied and saved; keep-unlocked off forgetting every profile's keyring entry (a real
// gnome-keyring on a private bus); and the master-password change, refused with a wrong
// current password and then done, after which only the new password opens the file.

#include "testing/env_guard.hpp"
#include "testing/private_keyring.hpp"
#include "testing/server_env.hpp"
#include "testing/small_tmpfs.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"
#include "tarvo-core/vault/transfer/phone.hpp"
#include "tarvo-state/devices/devices_page.hpp"
#include "tarvo-state/link/links.hpp"
#include "tarvo-state/settings/settings_page.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tests/update_feed.hpp"
#include "tarvo-ui/updates/controller.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace tarvo_ui::view {
namespace {

    using namespace std::chrono_literals;
    namespace sp = tarvo_state::settings_page;
    namespace vault_core = tarvo_core::vault;

    // SetUp makes both profiles with this password. The password-change test leaves Personal
    // opening with another one, which does not reach the other tests, because each gets vaults
    // made afresh in its own data_dir.
    const std::string PASSWORD = "correct horse";

    // A widgets application, so that file prompts show Qt's own dialog on the X server.
    std::unique_ptr<QGuiApplication> qt_application;

    // gtest calls an environment's TearDown after the last test and before main returns, so the
    // application is destroyed while Qt's own statics still exist. Left to the destructor of the
    // global pointer, it would go during static destruction, in an order nobody controls.
    class QtTeardown : public testing::Environment {
    public:
        void TearDown() override { qt_application.reset(); }
    };
    // Registered while statics are initialised, before the tests run. gtest takes ownership of the
    // environment, which is why a bare new is handed over and never deleted here; the pointer
    // itself is not read again.
    [[maybe_unused]] testing::Environment* const qt_teardown
        = testing::AddGlobalTestEnvironment(new QtTeardown);

    // Qt allows one application object per process, so the first test to come here makes it and
    // later calls return at once. The display of that first call therefore holds for the whole
    // run.
    void start_qt(const std::string& display)
    {
        if (qt_application)
            return;
        // Both variables must be set before the application is constructed: Qt picks its platform
        // plugin and connects to the display inside the constructor.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
        // are static rather than locals that end with this call.
        static int argc = 1;
        static char name[] = "tarvo_ui_x11_tests";
        static char* argv[] = { name, nullptr };
        qt_application = std::make_unique<QApplication>(argc, argv);
    }

    // Runs a program to its end and gives its exit code, or -1 when it did not finish within ten
    // seconds or could not start. It blocks without running this process's event loop: input sent
    // by xdotool is handled only at the next pump_until.
    int run(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        p.start(args.front(), args.mid(1));
        if (!p.waitForFinished(10000))
            return -1;
        // Trimmed, so that the newline ending a tool's output does not become part of a window id
        // or of a decoded text.
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitCode();
    }

    // Makes a new directory under the system's temporary one. Two random draws are joined in the
    // name, so that runs going on at the same time do not meet in one directory.
    std::filesystem::path fresh_dir()
    {
        std::random_device rd;
        auto p = std::filesystem::temp_directory_path()
            / ("tarvo-settings-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(p);
        return p;
    }

    // A file that does not exist reads as an empty string and not as an error, so that a wait can
    // poll for a file which the application or a shell has yet to write.
    std::string read_file(const std::filesystem::path& p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /// One application with a vault "Personal" made beforehand and opened in a real window.
    class SettingsWindow : public ::testing::Test {
    protected:
        // An ASSERT that fails in here makes gtest skip the test's body but still call TearDown,
        // which therefore has to cope with a window, view or application that was never made.
        void SetUp() override
        {
            TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
            start_qt(display);
            // Each test has its own data directory, so that vaults, session.json, shortcuts.json
            // and links of one test cannot be seen by the next.
            data_dir = fresh_dir();
            ::setenv("TORVANE_DATA_DIR", data_dir.c_str(), 1);
            out = TARVO_UI_TEST_OUTPUT_DIR;
            std::filesystem::create_directories(out);
            // Only Personal is unlocked by open(). Work stays a closed file beside it, and is what
            // the keyring, export and phone tests use as a profile that is locked.
            for (const char* profile : { "Personal", "Work" }) {
                auto path = vault_core::profile_path(data_dir, profile);
                ASSERT_TRUE(path);
                auto made = vault_core::create(*path, PASSWORD, "settings-test");
                ASSERT_TRUE(made) << made.error().message();
            }

            // From here on Qt must be running: start_qt above comes first because the windows made
            // on this application are Qt windows.
            dispatcher = std::make_shared<ui::QtDispatcher>(2);
            app = std::make_unique<ui::App>(dispatcher);
            // Fonts, assets and the text fields' key bindings are set on the application before a
            // window exists, so that the first frame is already drawn with them.
            widget_kit::bundled_fonts::register_bundled_fonts(app->text_system());
            app->set_assets(std::make_shared<TarvoAssets>());
            app->bind_keys(widget_kit::kit::text_input::default_key_bindings());
        }
        // Runs after a failed test too. The order matters: windows first, then the view's handle,
        // then the application, and the directory last, when nothing of the application is left to
        // write into it.
        void TearDown() override
        {
            second.reset();
            win.reset();
            // The view's handle goes before the application that holds its entity.
            view = {};
            app.reset();
            // The overload with an error code is used so that a directory that cannot be removed
            // does not throw out of TearDown.
            std::error_code ec;
            std::filesystem::remove_all(data_dir, ec);
        }

        /// Opens the main window on the vault and the Settings page.
        void open(UiSession session)
        {
            // The session comes by value, so a test can go on comparing with the one it passed in.
            // Whatever it held as last profile is replaced, and the reset test later checks that
            // this very value survives.
            session.last_profile = "Personal";
            ui::WindowOptions wo;
            // The title is also how the window is found on the X server further down, so the two
            // have to stay the same string.
            wo.title = title;
            // With the position below, the window ends at 20 + 1200 = 1220 across and 20 + 760 =
            // 780 down, inside the 1280x800 screen. A larger one would put parts of the page where
            // the mouse cannot reach them.
            wo.size = { 1200, 760 };
            wo.position = ui::Point { 20, 20 };
            wo.frameless = true;
            win = std::make_unique<ui::QtWindow>(*app, wo);
            // The view is made inside app->update because it needs the application to create its
            // entity. The handle is kept in the fixture, and through it the tests read the state
            // behind what is drawn.
            view = app->update([&](ui::App& a) {
                return make_tarvo_view(a, win->window(),
                    Launch {
                        { LaunchRequest::Show {} }, data_dir, std::nullopt, std::nullopt, false },
                    session, std::nullopt);
            });
            win->set_root(view);
            // Nothing can be clicked before the first frame: bounds_of knows an element's place
            // only once it has been drawn.
            ASSERT_TRUE(
                pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
            // The unlock state has to be there before an unlock is started on it, so the view is
            // given time to reach it.
            ASSERT_TRUE(pump_until([&] { return view.read(*app).unlock.has_value(); }));
            // The password is handed to the view in code and not typed, since the lock screen is
            // not what these tests are about. The call returns before the vault is open; the wait
            // below is what sees it arrive.
            view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Personal", tarvo_base::SecretString(PASSWORD), false, cx);
            });
            ASSERT_TRUE(pump_until([&] { return view.read(*app).vault.has_value(); }, 40000ms));
            QString id;
            ASSERT_TRUE(pump_until([&] {
                // xdotool reads the name as a regular expression. The anchors keep it from also
                // matching the second window of the first test, whose title starts with this one
                // and goes on with "-second".
                return run({ "xdotool", "search", "--onlyvisible", "--name",
                               QString::fromStdString("^" + title + "$") },
                           &id)
                    == 0
                    && !id.isEmpty();
            })) << "the window is not visible on the X server";
            // The search prints one id per line when several windows match; the first is used for
            // all input from here on.
            window_id = id.split('\n').front();
            ASSERT_TRUE(
                pump_until([&] { return win->window().bounds_of("Settings").has_value(); }));
            ASSERT_TRUE(click("Settings"));
            // The result is kept in a variable so that a picture of the window can be saved before
            // the assertion below leaves the function.
            bool shown
                = pump_until([&] { return win->window().bounds_of("settings_nav").has_value(); });
            if (!shown)
                shot("failed_open");
            ASSERT_TRUE(shown) << "page " << int(view.read(*app).vault_page) << " at "
                               << win->window().bounds_of("Settings")->center().x << ","
                               << win->window().bounds_of("Settings")->center().y;
        }

        // Runs the event loop in short rounds until the condition holds or the time is up. The
        // condition is evaluated on this thread between events, so it may read entities freely. It
        // is tried once more after the deadline, so one that became true in the last round still
        // counts. A condition that is always false makes this a plain wait during which the window
        // goes on working.
        bool pump_until(
            const std::function<bool()>& done, std::chrono::milliseconds bound = 20000ms)
        {
            auto end = std::chrono::steady_clock::now() + bound;
            while (std::chrono::steady_clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (done())
                    return true;
                QThread::msleep(5);
            }
            return done();
        }
        // Waits for the window to have nothing left to draw. After two seconds it gives up without
        // failing, because something that keeps moving, such as a blinking caret, may ask for
        // redraws without end.
        void settle()
        {
            pump_until([&] { return !win->window().needs_redraw(); }, 2000ms);
        }
        // Saves what the window itself renders, not a capture of the X screen, as
        // settings_<name>.png. The extra 150 ms come after settling, for changes that start a
        // little later. Whether the file could be saved is not checked, so a picture cannot fail a
        // test.
        void shot(const std::string& name)
        {
            settle();
            pump_until([] { return false; }, 150ms);
            win->window().render_image().save(
                QString::fromStdString((out / ("settings_" + name + ".png")).string()));
        }
        /// Clicks the middle of the element through the X server, once it is drawn.
        bool click(const std::string& element)
        {
            if (!pump_until([&] { return win->window().bounds_of(element).has_value(); }, 5000ms))
                return false;
            // The layout must be at rest before the position is read, or the click goes to where
            // the element used to be.
            settle();
            // The X screen is 1280x800: scroll the page until the element is in sight.
            for (int step = 0; step < 20; ++step) {
                auto b = win->window().bounds_of(element);
                // An element whose middle is at y = 900 is scrolled up until it lies above 700;
                // one at 400 is clicked where it is. The loop scrolls down only, so an element
                // that has gone off the top of the page is not brought back.
                if (b && b->center().y < 700)
                    break;
                auto page = win->window().bounds_of("settings_page");
                // Without a settings page in the window there is nothing to scroll, as when open()
                // clicks "Settings" to get there; the element is then clicked where it stands.
                if (!page)
                    break;
                auto p = page->center();
                // Button 5 is one notch of the wheel downwards in X. The pointer is put over the
                // middle of the page first, because the wheel goes to whatever lies under it.
                run({ "xdotool", "mousemove", "--window", window_id, QString::number(int(p.x)),
                    QString::number(int(p.y)), "click", "5" });
                // The wheel event is still waiting in the queue after run returns; it has to be
                // handled before the position is read again.
                pump_until([] { return false; }, 60ms);
                settle();
            }
            // Read anew, since the scrolling above moved the element.
            auto c = win->window().bounds_of(element)->center();
            // The focus is set each time, because a second window or a file dialog may have taken
            // it since the last click. The coordinates are relative to the window, as bounds_of
            // gives them.
            return run({ "xdotool", "windowfocus", "--sync", window_id }) == 0
                && run({ "xdotool", "mousemove", "--window", window_id, QString::number(int(c.x)),
                       QString::number(int(c.y)), "click", "1" })
                == 0;
        }
        // Types into whichever field has the focus, so a click on the field comes first. It waits
        // until Qt too regards the window as active: keys that arrive before that could be lost.
        // The delay puts 15 ms between the keys.
        bool type(const QString& text)
        {
            return run({ "xdotool", "windowfocus", "--sync", window_id }) == 0
                && pump_until([&] { return win->isActive(); })
                && run({ "xdotool", "type", "--delay", "15", text }) == 0;
        }
        // The choices as the open window holds them, to be compared with saved(), which loads them
        // again at each call. A test that checks both sees that a choice was applied and that it
        // was kept.
        const UiSession& prefs() { return view.read(*app).session; }
        UiSession saved() { return tarvo_state::session::load(); }

        std::filesystem::path data_dir;
        std::filesystem::path out;
        // Declared before the application, which is built on it, so that it also outlives it.
        std::shared_ptr<ui::QtDispatcher> dispatcher;
        std::unique_ptr<ui::App> app;
        std::unique_ptr<ui::QtWindow> win;
        // Set by the first test alone; it sits in the fixture so that TearDown closes it before
        // the application goes, even when that test stops halfway.
        std::unique_ptr<ui::QtWindow> second;
        ui::Entity<TarvoView> view;
        std::string title = "torvane-settings-x11";
        // The X id as text, just as xdotool printed it and wants it back. It is empty until open()
        // has found the window.
        QString window_id;
    };

    // Walks through the sections in one go, each step starting from the state the last one left.
    // The order matters at the end: the reset is checked against choices made earlier, namely the
    // light theme, the accent and the switched-off Zemry.
    TEST_F(SettingsWindow, LightRepaintsBothWindowsAndEveryChoiceIsAppliedAndSaved)
    {
        UiSession session;
        session.keep_unlocked = false;
        // An ASSERT inside open() leaves only open(). This wrapper ends the test as well, which
        // would otherwise go on with a window that is not ready.
        ASSERT_NO_FATAL_FAILURE(open(session));
        // The session names no theme, so this also pins dark as the default, which the reset at
        // the end has to bring back.
        EXPECT_TRUE(view.read(*app).theme.dark);

        // A second window on the same vault, which must follow the theme.
        ui::WindowOptions wo;
        wo.title = "torvane-settings-x11-second";
        wo.size = { 280, 100 };
        wo.position = ui::Point { 1000, 0 };
        wo.frameless = true;
        second = std::make_unique<ui::QtWindow>(*app, wo);
        // The second view is built with what the first one shares, in the place where open()
        // passes nothing. That is how it gets the same vault without an unlock, and how a change
        // made in one can reach the other.
        auto shared = view.read(*app).share();
        auto second_view = app->update([&](ui::App& a) {
            return make_tarvo_view(a, second->window(),
                Launch { { LaunchRequest::Show {} }, data_dir, std::nullopt, std::nullopt, false },
                view.read(*app).session, shared);
        });
        second->set_root(second_view);
        ASSERT_TRUE(pump_until([&] { return second->window().frame_number() > 0; }));
        // It takes a main window's minimum size and grows over the first one: it goes behind
        // it, so that the clicks below reach the first.
        second->lower();
        // Checked before the switch, so that the wait for a light second window further down
        // proves a change and not a starting state.
        EXPECT_TRUE(second_view.read(*app).theme.dark);

        // The navigation entries are found by the page's own label. The pictures are numbered with
        // the enum's value: a page of value 3 gives settings_3_dark.png here and
        // settings_3_light.png in the loop after the switch.
        for (auto page : sp::all_pages()) {
            ASSERT_TRUE(click(std::string(sp::page_label(page)))) << sp::page_label(page);
            shot(std::to_string(static_cast<int>(page)) + "_dark");
        }

        ASSERT_TRUE(click("Appearance"));
        ASSERT_TRUE(click("window_theme/segment#1"));
        ASSERT_TRUE(pump_until([&] { return !view.read(*app).theme.dark; }))
            << "Light did not repaint the window";
        EXPECT_EQ(prefs().window_theme, "light");
        // The raw text is searched as well, because saved() would also be content if the key or
        // the value were written and read under some other name.
        EXPECT_NE(read_file(data_dir / "session.json").find("\"window_theme\": \"light\""),
            std::string::npos);
        EXPECT_TRUE(pump_until([&] { return !second_view.read(*app).theme.dark; }))
            << "the second window kept the dark theme";
        EXPECT_EQ(saved().window_theme, "light") << "a restart starts light";

        for (auto page : sp::all_pages()) {
            ASSERT_TRUE(click(std::string(sp::page_label(page)))) << sp::page_label(page);
            shot(std::to_string(static_cast<int>(page)) + "_light");
        }

        // Accent, terminal font size, cursor and theme: applied, saved, shared.
        ASSERT_TRUE(click("Appearance"));
        ASSERT_TRUE(click("accent_swatch#1"));
        ASSERT_TRUE(pump_until([&] { return prefs().accent == "#00925e"; }));
        EXPECT_EQ(saved().accent, "#00925e");
        // The accent is read from the second view's session, not from its pixels: the choice
        // itself is passed on to the other window.
        EXPECT_TRUE(pump_until([&] { return second_view.read(*app).session.accent == "#00925e"; }));

        ASSERT_TRUE(click("Terminal & themes"));
        // The size is read from the window instead of being written down here, so the check is
        // that one click adds exactly one, whatever the default is.
        const float size = prefs().terminal_font_size;
        ASSERT_TRUE(click("font_size_up"));
        ASSERT_TRUE(pump_until([&] { return prefs().terminal_font_size == size + 1; }));
        EXPECT_EQ(saved().terminal_font_size, size + 1);
        ASSERT_TRUE(click("cursor_shape/segment#1"));
        ASSERT_TRUE(
            pump_until([&] { return prefs().cursor == tarvo_state::session::CursorShape::bar; }));
        ASSERT_TRUE(click("terminal_theme#2"));
        // Kept in a variable so that a picture is taken before the assertion ends the test. The
        // message adds the swatch's height in the window, which tells whether it was out of reach.
        bool themed = pump_until([&] { return prefs().terminal_theme == "harbor"; });
        if (!themed)
            shot("failed_theme");
        ASSERT_TRUE(themed) << prefs().terminal_theme << " "
                            << win->window().bounds_of("terminal_theme#2")->center().y;
        EXPECT_EQ(saved().terminal_theme, "harbor");
        shot("terminal_changed_light");

        ASSERT_TRUE(click("Snippet sorting"));
        // A click flips the switch, so this relies on Zemry being on by default; the reset below
        // is checked to turn it on again.
        ASSERT_TRUE(click("zemry_enabled"));
        ASSERT_TRUE(pump_until([&] { return !prefs().zemry_enabled; }));
        EXPECT_FALSE(saved().zemry_enabled);

        ASSERT_TRUE(click("Workspaces"));
        ASSERT_TRUE(click("workspace_default_layout/segment#2"));
        ASSERT_TRUE(pump_until([&] {
            return prefs().workspace_layout == tarvo_state::session::WorkspaceLayout::grid;
        }));
        // session.json is written behind the window.
        EXPECT_TRUE(pump_until([&] {
            return read_file(data_dir / "session.json").find("\"workspace_layout\": \"grid\"")
                != std::string::npos;
        }));

        // Reset, after its confirmation, keeps the profile and the window size.
        ASSERT_TRUE(click("About"));
        ASSERT_TRUE(click("reset_preferences"));
        ASSERT_TRUE(pump_until([&] { return view.read(*app).confirm.has_value(); }));
        shot("about_reset_confirm_light");
        // The confirmation is carried out in code. It is moved out of the view before its action
        // runs, so the view no longer shows it and the action is free to change the view, the
        // confirmation included.
        view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto confirm = std::exchange(v.confirm, std::nullopt);
            confirm->action(v, *v.window, cx);
        });
        // The theme turning dark again is the sign that the reset has run; the checks after it can
        // then read the preferences at once.
        ASSERT_TRUE(pump_until([&] { return prefs().window_theme == "dark"; }));
        // The profile is no preference to be reset: it says which vault this window belongs to.
        EXPECT_EQ(prefs().last_profile, std::optional<std::string>("Personal"));
        EXPECT_TRUE(prefs().zemry_enabled);
        // Compared with a default-constructed session, so the default colour is not repeated here.
        EXPECT_EQ(saved().accent, UiSession {}.accent);
        EXPECT_TRUE(pump_until([&] { return view.read(*app).theme.dark; }));
    }

    // Needs a working keyring, so one is started on a bus of its own and stopped at the end. The
    // switch is turned off and on again before the password is changed, so that the keyring entry
    // found at the end can only have been written after the old ones were forgotten.
    TEST_F(SettingsWindow, KeepUnlockedOffForgetsEveryProfileAndThePasswordChanges)
    {
        // The keyring gets a directory apart from the data directory, so that it can be removed
        // here once the keyring has stopped.
        auto bus = fresh_dir();
        torvane_testing::PrivateKeyring keyring;
        ASSERT_TRUE(keyring.start(bus)) << keyring.error();
        // remember gives back an error or nothing, so nullopt is the success.
        ASSERT_EQ(tarvo_core::vault::keyring::remember("Personal", PASSWORD), std::nullopt);
        ASSERT_EQ(tarvo_core::vault::keyring::remember("Work", PASSWORD), std::nullopt);

        UiSession session;
        // Starts switched on, so that the first click turns it off.
        session.keep_unlocked = true;
        ASSERT_NO_FATAL_FAILURE(open(session));
        ASSERT_TRUE(click("Security"));
        shot("security_dark");
        EXPECT_TRUE(win->window().bounds_of("import_kaltmere")) << "the Kaltmere import button";
        ASSERT_TRUE(click("keep_unlocked"));
        ASSERT_TRUE(pump_until([&] { return !prefs().keep_unlocked; }));
        EXPECT_FALSE(saved().keep_unlocked);
        // Work was never opened in this window. Its entry going as well shows that the switch
        // covers every profile and not just the vault at hand.
        EXPECT_TRUE(pump_until([] {
            return !tarvo_core::vault::keyring::recall("Personal")
                && !tarvo_core::vault::keyring::recall("Work");
        })) << "a profile's keyring entry was kept";
        // Back on: the password change below stores the new password.
        ASSERT_TRUE(click("keep_unlocked"));
        ASSERT_TRUE(pump_until([&] { return prefs().keep_unlocked; }));

        // Fills the three fields and submits with the button, or presses Return in the last
        // field.
        auto fill = [&](const char* current, const char* fresh, bool by_return = false) {
            for (auto [id, text] : { std::pair { "change_password_current", current },
                     std::pair { "change_password_new", fresh },
                     std::pair { "change_password_confirm", fresh } }) {
                if (!click(id))
                    return false;
                if (run({ "xdotool", "key", "ctrl+a", "BackSpace" }) != 0 || !type(text))
                    return false;
            }
            if (by_return)
                return run({ "xdotool", "key", "Return" }) == 0;
            return click("change_password_submit");
        };
        // Reads the view at each call, so a condition polled through it sees the form as it is
        // now. The written return type makes it a reference; without it the lambda would copy the
        // form.
        auto pw = [&]() -> const vault::settings::PasswordChange& {
            return view.read(*app).vault_views.settings.password;
        };
        ASSERT_TRUE(click("change_password_toggle"));
        ASSERT_TRUE(fill("not the password", "a new password"));
        // Trying a password means opening the vault file with it, which is given up to a minute
        // here.
        ASSERT_TRUE(pump_until([&] { return pw().error.has_value(); }, 60000ms));
        EXPECT_EQ(*pw().error, "The current password does not open this vault.");
        shot("security_wrong_password_dark");

        ASSERT_TRUE(fill("correct horse", "short"));
        // The error of the first attempt may still be there, so waiting for just any error could
        // end too early. The wait is for this text.
        ASSERT_TRUE(pump_until([&] {
            return pw().error
                == std::optional<std::string>("Use at least 8 characters for the new password.");
        }));

        // Return in a field leaves the form as it is; its button submits it.
        ASSERT_TRUE(fill("correct horse", "a new password", true));
        // Shows that something does not happen: for a whole second the form must neither get busy
        // nor report success. The wait ends early only if it does.
        EXPECT_FALSE(pump_until([&] { return pw().busy || pw().notice.has_value(); }, 1000ms));
        EXPECT_EQ(pw().error,
            std::optional<std::string>("Use at least 8 characters for the new password."));
        // The fields still hold what was typed before Return, so the button alone is enough to
        // submit.
        ASSERT_TRUE(click("change_password_submit"));
        ASSERT_TRUE(pump_until([&] { return pw().notice.has_value(); }, 60000ms))
            << pw().error.value_or("");
        EXPECT_EQ(*pw().notice, "Password changed.");
        // Success closes the form, while the refusals above left it open for another try.
        EXPECT_FALSE(pw().open);
        shot("security_changed_dark");

        auto path = vault_core::profile_path(data_dir, "Personal");
        ASSERT_TRUE(path);
        // Opens the vault file itself, past the window, so what counts is what was written to disk
        // and not what the page says.
        EXPECT_TRUE(vault_core::open_inner(*path, "a new password", "check", false));
        auto old = vault_core::open_inner(*path, PASSWORD, "check", false);
        ASSERT_FALSE(old);
        // The kind of error matters: a damaged or missing file would fail to open too, and must
        // not pass for a refused password.
        EXPECT_TRUE(old.error().is<vault_core::VaultError::WrongPassword>());
        // The entries were forgotten earlier in this test, so this one was stored by the password
        // change, with the switch back on.
        auto remembered = tarvo_core::vault::keyring::recall("Personal");
        ASSERT_TRUE(remembered);
        EXPECT_EQ(std::string(remembered->expose()), "a new password");

        // The window goes before the keyring it may talk to, and the keyring before the directory
        // it lives in. TearDown resets the window once more, which does nothing by then.
        win.reset();
        keyring.stop();
        std::error_code ec;
        std::filesystem::remove_all(bus, ec);
    }

    // The choice is saved as on while nothing can act on it. The page must neither show it as off
    // nor keep quiet about the reason.
    TEST_F(SettingsWindow, WithoutAKeyringKeepUnlockedShowsTheSavedChoiceAndSaysWhy)
    {
        // A session bus that nobody serves: no keyring answers.
        torvane_testing::EnvGuard env;
        // The directory is new and empty, so the socket named in it does not exist and a
        // connection to it fails.
        const auto nowhere = "unix:path=" + (fresh_dir() / "no-bus").string();
        env.set("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str());
        UiSession session;
        session.keep_unlocked = true;
        ASSERT_NO_FATAL_FAILURE(open(session));
        ASSERT_TRUE(click("Security"));
        // find_text looks in the scene that was drawn, so the sentence must be on the page and not
        // only in some state behind it. Comparing with the constant keeps the wording in one
        // place.
        ASSERT_TRUE(pump_until([&] {
            return win->window()
                .scene()
                .find_text(tarvo_core::vault::keyring::NO_KEYRING)
                .has_value();
        })) << "the page does not say that nothing can be kept";
        shot("security_no_keyring_dark");
        // The switch shows the saved choice, which the idle lock follows, and the lock row says
        // so. (Its click, and the idle lock after it, are tested on the headless window.)
        EXPECT_TRUE(win->window()
                        .scene()
                        .find_text("Not while the vault is kept unlocked: turn that off to lock it "
                                   "when idle.")
                        .has_value());
    }

    // A link is written to disk before the window opens, shown by the page, and removed through
    // it. The store is then loaded from disk again, so that a row that was merely hidden would not
    // pass.
    TEST_F(SettingsWindow, TheMirelockPageDatesEachLinkAndUnlinkRemovesIt)
    {
        tarvo_state::links::LinkStore links;
        links.apps.push_back({ "client-a", "Branch app", "hash", "Personal", 1'772'720'521'000 });
        ASSERT_TRUE(tarvo_state::links::LinkStore::save(links, data_dir));
        UiSession session;
        session.keep_unlocked = false;
        ASSERT_NO_FATAL_FAILURE(open(session));
        ASSERT_TRUE(click("Mirelock"));
        // The expected line is built from the same time and profile that were stored, so the test
        // does not spell out a formatted date.
        const auto line = tarvo_state::settings_page::linked_line(1'772'720'521'000, "Personal");
        ASSERT_TRUE(pump_until([&] { return win->window().scene().find_text(line).has_value(); }))
            << line;
        shot("mirelock_linked_dark");
        ASSERT_TRUE(click("unlink_app#0"));
        ASSERT_TRUE(pump_until([&] { return !win->window().scene().find_text(line).has_value(); }));
        EXPECT_TRUE(tarvo_state::links::LinkStore::load(data_dir).apps.empty());
    }

    // Follows one binding through its life: recorded, saved, pressed, clashing with another
    // command, and reset. Each part needs the one before it, as the second recording replaces the
    // chord that opened the tab.
    TEST_F(SettingsWindow, AShortcutIsRecordedUsedSharedAndReset)
    {
        UiSession session;
        session.keep_unlocked = false;
        ASSERT_NO_FATAL_FAILURE(open(session));
        // Gives a copy of the bindings as they are at the moment of the call, so each check has to
        // call it again to see a change.
        auto overrides = [&] { return shortcuts::overrides(*app).bindings(); };
        // Sends a chord to the window with no click first: recording and the shortcuts themselves
        // listen on the window and not on a text field.
        auto key = [&](const char* chord) {
            return run({ "xdotool", "windowfocus", "--sync", window_id }) == 0
                && pump_until([&] { return win->isActive(); })
                && run({ "xdotool", "key", chord }) == 0;
        };
        ASSERT_TRUE(click("Shortcuts"));
        shot("shortcuts_dark");
        ASSERT_TRUE(click("shortcuts_search"));
        ASSERT_TRUE(type("local terminal"));
        // The row of "Close tab" going away is the sign that the search has filtered the list.
        // Clicks before that could hit a row that is about to move.
        ASSERT_TRUE(
            pump_until([&] { return !win->window().bounds_of("shortcut_keys_close-tab"); }));

        // Record Ctrl+Alt+N for a new local terminal.
        ASSERT_TRUE(click("shortcut_keys_new-tab"));
        ASSERT_TRUE(pump_until(
            [&] { return view.read(*app).vault_views.settings.shortcuts.recording.has_value(); }));
        shot("shortcuts_recording_dark");
        // Keys that type text are not taken: the recording waits for a chord.
        ASSERT_TRUE(key("a"));
        ASSERT_TRUE(key("shift+a"));
        // There is no state to wait for when keys are to be ignored, so the window gets a fixed
        // time in which a wrongly taken key would show.
        pump_until([] { return false; }, 300ms);
        EXPECT_FALSE(overrides().contains("new-tab"));
        EXPECT_TRUE(view.read(*app).vault_views.settings.shortcuts.recording.has_value());
        ASSERT_TRUE(key("ctrl+alt+n"));
        ASSERT_TRUE(pump_until([&] { return overrides().contains("new-tab"); }));
        // Ctrl+Alt+N is stored as alt-secondary-n: on this platform "secondary" stands for Ctrl,
        // and the modifiers have a fixed order that is not the order in which they were pressed.
        EXPECT_EQ(overrides().at("new-tab"), std::optional<std::string>("alt-secondary-n"));
        EXPECT_FALSE(view.read(*app).vault_views.settings.shortcuts.recording);
        EXPECT_NE(
            read_file(data_dir / "shortcuts.json").find("alt-secondary-n"), std::string::npos);

        // Pressing it opens a tab.
        const auto before = view.read(*app).tabs.size();
        ASSERT_TRUE(key("ctrl+alt+n"));
        // Exactly one more tab: a chord handled twice would open two and never meet this condition
        // for good.
        ASSERT_TRUE(pump_until([&] { return view.read(*app).tabs.size() == before + 1; }))
            << "the recorded chord opened no tab";
        // The new tab took over the window, so the main view is set back to the vault in code, and
        // the Settings page is there again for the next click.
        view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.view = MainView::vault();
            cx.notify();
        });

        // The chord of "Close tab" recorded here too: each row names the other.
        ASSERT_TRUE(click("shortcut_keys_new-tab"));
        ASSERT_TRUE(pump_until(
            [&] { return view.read(*app).vault_views.settings.shortcuts.recording.has_value(); }));
        // The chord that closes tabs is taken by the recording like any other. A clash is not
        // refused; it is saved and then pointed out on the row.
        ASSERT_TRUE(key("ctrl+shift+w"));
        ASSERT_TRUE(pump_until(
            [&] { return win->window().bounds_of("shortcut_conflict_new-tab").has_value(); }));
        EXPECT_TRUE(win->window().scene().find_text("Also used by Close tab"));
        shot("shortcuts_conflict_dark");

        ASSERT_TRUE(click("shortcut_reset_new-tab"));
        // A reset removes the override altogether instead of storing the default chord as one, so
        // the entry must be gone from the map.
        ASSERT_TRUE(pump_until([&] { return !overrides().contains("new-tab"); }));
        EXPECT_TRUE(pump_until([&] {
            return !win->window().bounds_of("shortcut_conflict_new-tab").has_value();
        })) << "the conflict line stayed after the reset";
        shot("shortcuts_reset_dark");
    }

    // The shortcuts exported through Qt's save dialog into a folder on a full disk: the write
    // fails, and the Shortcuts page says so in place of its hint; the status line stays empty.
    TEST_F(SettingsWindow, AShortcutsExportThatCannotBeWrittenSaysSoOnThePage)
    {
        const auto full = data_dir / "full";
        // The size is 64 << 10 = 65536 bytes, small enough to be filled in a moment.
        torvane_testing::SmallTmpfs disk(full, 64u << 10);
        // Mounting needs rights that not every machine gives to a test, so the test is skipped
        // there and does not fail.
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.error();
        // Filled to the last byte: dd ends when the disk refuses more.
        run({ "dd", "if=/dev/zero", QString::fromStdString("of=" + (full / "filler").string()),
            "bs=1k" });
        const char* old_home = std::getenv("HOME");
        // Copied into a string, because the pointer from getenv need not stay valid once setenv
        // has changed the variable.
        const std::string saved_home = old_home ? old_home : "";
        ::setenv("HOME", full.c_str(), 1);
        // The destructor puts HOME back however the test ends, also when an ASSERT returns early.
        // It is declared after the disk and so runs before it: HOME no longer points into the
        // folder when that goes away.
        struct RestoreHome {
            std::string value;
            ~RestoreHome() { ::setenv("HOME", value.c_str(), 1); }
        } restore { saved_home };

        UiSession session;
        session.keep_unlocked = false;
        ASSERT_NO_FATAL_FAILURE(open(session));
        // Searches afresh at each call, because the dialog belongs to the application and comes
        // and goes with its actions. Null means that none is visible.
        auto file_dialog = [&]() -> QFileDialog* {
            for (auto* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    return d;
            return nullptr;
        };
        ASSERT_TRUE(click("Shortcuts"));
        ASSERT_TRUE(click("shortcuts_export"));
        ASSERT_TRUE(pump_until([&] { return file_dialog() != nullptr; })) << "no save dialog";
        const auto target = full / "torvane-shortcuts.json";
        // The proposed path shows that the dialog starts in HOME, and so on the full disk.
        // Accepting it with Return is then enough to make the write fail there.
        ASSERT_EQ(file_dialog()->selectedFiles().value(0).toStdString(), target.string());
        {
            QFileDialog* d = file_dialog();
            const QString id = QString::number(d->winId());
            ASSERT_EQ(run({ "xdotool", "windowfocus", "--sync", id }), 0);
            // The result is not checked: Return is sent in any case, and if it got lost the wait
            // for the page's message would fail.
            pump_until([&] { return d->isActiveWindow(); }, 3000ms);
            ASSERT_EQ(run({ "xdotool", "key", "Return" }), 0);
        }
        auto page = [&]() -> const auto&
        {
            return view.read(*app).vault_views.settings.shortcuts;
        };
        ASSERT_TRUE(pump_until([&] { return page().message.has_value(); }, 20000ms))
            << "the export said nothing";
        // Only the start is compared, since the reason after it is not the test's to word.
        EXPECT_TRUE(page().message->starts_with("Could not save the shortcuts: "))
            << *page().message;
        EXPECT_TRUE(win->window().scene().find_text(*page().message).has_value())
            << "the page shows it";
        // The text in the message is read only when the check fails, which is just when there is
        // an error to read.
        EXPECT_FALSE(view.read(*app).vault_views.error)
            << "the status line: " << *view.read(*app).vault_views.error;
        std::error_code ec;
        // An empty file may remain, but not one with bytes in it. The size is asked for only when
        // the file exists, and the error code keeps both calls from throwing.
        EXPECT_FALSE(std::filesystem::exists(target, ec) && std::filesystem::file_size(target, ec))
            << "a part of the export stayed behind";
        shot("shortcuts_export_failed_dark");
    }

    // Settings → Devices: Personal (open) and Work (locked, its password typed) exported to
    // HOME/Downloads through Qt's save dialog; Work's file removed, the export imported back
    // through the open dialog: a wrong passphrase refused, then Personal merged into the open
    // vault and Work made anew, opening with the file's passphrase. Escape closes the dialog;
    // Shift+Escape and a click on the scrim do not.
    TEST_F(SettingsWindow, VaultsAreExportedToAFileAndImportedBack)
    {
        namespace vd = tarvo_core::vault::devices;
        // Deliberately unlike the vaults' password, so that opening with the one cannot be
        // mistaken for opening with the other.
        const std::string passphrase = "Tundra-Lantern-42";
        const char* old_home = std::getenv("HOME");
        const std::string saved_home = old_home ? old_home : "";
        // HOME lies inside the data directory, so the exported file is removed by TearDown along
        // with everything else.
        const auto home = data_dir / "home";
        std::filesystem::create_directories(home / "Downloads");
        ::setenv("HOME", home.c_str(), 1);
        struct RestoreHome {
            std::string value;
            ~RestoreHome() { ::setenv("HOME", value.c_str(), 1); }
        } restore { saved_home };

        // Work holds a host, which must reach the file and the vault made from it.
        auto work_path = vault_core::profile_path(data_dir, "Work");
        ASSERT_TRUE(work_path);
        {
            // The block ends before the window opens, so that this handle on Work is closed by the
            // time the application reads the file.
            auto work_vault = vault_core::open_inner(*work_path, PASSWORD, "settings-test", true);
            ASSERT_TRUE(work_vault) << work_vault.error().message();
            ASSERT_TRUE(tarvo_core::model::insert_host(
                **work_vault, transfer_test::host("db-primary", "10.1.2.3")));
            ASSERT_TRUE((*work_vault)->save());
        }

        UiSession session;
        session.keep_unlocked = false;
        ASSERT_NO_FATAL_FAILURE(open(session));
        auto key = [&](const char* chord) {
            return run({ "xdotool", "windowfocus", "--sync", window_id }) == 0
                && pump_until([&] { return win->isActive(); })
                && run({ "xdotool", "key", chord }) == 0;
        };
        // Waits up to twenty seconds for the text, so it serves both for what is on the page
        // already and for what appears after a click.
        auto shows = [&](std::string_view text) {
            return pump_until([&] { return win->window().scene().find_text(text).has_value(); });
        };
        auto file_dialog = [&]() -> QFileDialog* {
            for (auto* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    return d;
            return nullptr;
        };
        // Focuses the file dialog's own X window and types into it.
        auto in_dialog = [&](const QStringList& args) {
            QFileDialog* d = file_dialog();
            if (!d)
                return false;
            const QString id = QString::number(d->winId());
            if (run({ "xdotool", "windowfocus", "--sync", id }) != 0)
                return false;
            pump_until([&] { return d->isActiveWindow(); }, 3000ms);
            QStringList full { "xdotool" };
            full << args;
            return run(full) == 0;
        };
        // Points into the view's state, and is null when no dialog is open. The state changes as
        // events are handled, so the pointer is fetched again for each use and not kept.
        auto devices = [&]() -> const vault::devices::Dialog* {
            const auto& d = view.read(*app).devices;
            return d.dialog ? &*d.dialog : nullptr;
        };
        // The import's passphrase field shows once the file's header is read off the UI thread;
        // keys typed before it is drawn have no field to go to.
        auto passphrase_shown = [&] {
            return pump_until([&] {
                return devices() != nullptr
                    && win->window().bounds_of("import_passphrase").has_value();
            });
        };

        // One changed shortcut travels with the file and comes back with the import.
        namespace sc = tarvo_ui::shortcuts;
        // Builds a whole new set of overrides and applies it. Without a chord that set is empty,
        // which is how the test takes the shortcut away again.
        auto set_new_tab = [&](std::optional<std::string> chord) {
            sc::Overrides next;
            if (chord)
                next.set("new-tab", std::move(chord));
            sc::apply(*app, std::move(next));
        };
        set_new_tab("alt-secondary-n");
        ASSERT_TRUE(sc::overrides(*app).bindings().contains("new-tab"));

        ASSERT_TRUE(click("Devices"));
        ASSERT_TRUE(click("devices_export"));
        ASSERT_TRUE(pump_until([&] { return devices() != nullptr; }));
        auto exporting = [&] { return std::get<vault::devices::ExportDialog>(*devices()); };
        // exporting() returns a copy of the dialog, and binding a reference to its member keeps
        // that copy alive until the end of the test. So rows shows the list as it was before the
        // clicks below and does not follow them.
        const auto& rows = exporting().choices;
        ASSERT_EQ(rows.size(), 2U);
        // The order of the rows is not assumed. With two of them, 1 - work is the other one: Work
        // in row 1 makes Personal row 0.
        std::size_t work = rows[0].name == "Work" ? 0 : 1;
        EXPECT_TRUE(rows[1 - work].selected) << "the open vault is ticked";
        EXPECT_FALSE(rows[work].selected);
        EXPECT_TRUE(shows("Locked"));
        EXPECT_TRUE(shows("Step 1 of 2"));
        shot("devices_export_dark");

        ASSERT_TRUE(click("device_vault_check#" + std::to_string(work)));
        // A locked vault can be exported only after it is opened, so ticking it brings up a field
        // for its password. It must be drawn before it can be clicked.
        ASSERT_TRUE(pump_until([&] {
            return win->window()
                .bounds_of("device_vault_password_" + std::to_string(work))
                .has_value();
        }));
        ASSERT_TRUE(click("device_vault_password_" + std::to_string(work)));
        ASSERT_TRUE(type(QString::fromStdString(PASSWORD)));
        ASSERT_TRUE(click("export_passphrase"));
        ASSERT_TRUE(type(QString::fromStdString(passphrase)));
        ASSERT_TRUE(click("export_repeat"));
        // The passphrase without its last character. Typing just "2" later completes it, so one
        // field shows both the mismatch and the match.
        ASSERT_TRUE(type("Tundra-Lantern-4"));
        EXPECT_TRUE(shows("Doesn't match"));
        // Export is inert; Return tries it and says why.
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until([&] {
            return win->window().scene().find_text("The passphrases do not match.").has_value();
        })) << "passphrases that differ were taken";
        shot("devices_export_mismatch_dark");
        ASSERT_TRUE(click("export_repeat"));
        // The click may have put the caret in the middle of the text; End moves it behind the last
        // character, where the missing one belongs.
        ASSERT_TRUE(key("End"));
        ASSERT_TRUE(type("2"));
        EXPECT_TRUE(shows("Matches"));
        ASSERT_TRUE(click("export_go"));

        ASSERT_TRUE(pump_until([&] { return file_dialog() != nullptr; })) << "no save dialog";
        const auto expected = home / "Downloads" / vd::suggested_file_name(vd::now_ms());
        ASSERT_EQ(file_dialog()->selectedFiles().value(0).toStdString(), expected.string());
        ASSERT_TRUE(in_dialog({ "key", "Return" }));
        // devices() is checked first because exporting() reads through that pointer.
        ASSERT_TRUE(pump_until([&] { return devices() && exporting().saved.has_value(); }, 60000ms))
            << "the export did not finish";
        EXPECT_TRUE(shows("Step 2 of 2"));
        EXPECT_TRUE(shows(expected.filename().string()));
        // The expected line is made from the size of the file on disk, so the page has to show the
        // real one.
        EXPECT_TRUE(shows(tarvo_state::devices_page::saved_subtitle(
            std::filesystem::file_size(expected), expected)));
        EXPECT_TRUE(shows("Encrypted"));
        EXPECT_TRUE(shows("Show in folder"));
        shot("devices_exported_dark");
        ASSERT_TRUE(click("export_done"));
        ASSERT_TRUE(pump_until([&] { return devices() == nullptr; }));

        // What reached the file, opened by its passphrase.
        auto opened = vd::unlock_file(expected, tarvo_base::SecretString(passphrase));
        ASSERT_TRUE(opened) << opened.error();
        std::vector<std::string> names;
        for (const auto& v : opened->vaults) {
            names.push_back(v.name);
            if (v.name == "Work") {
                ASSERT_EQ(v.transfer.hosts.size(), 1U);
                EXPECT_EQ(v.transfer.hosts[0].addr, "10.1.2.3");
            }
        }
        // Sorted because the order of the vaults in the file is not part of what is tested.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> { "Personal", "Work" }));
        // The file's first eight bytes are a fixed mark in plain text, ahead of what the
        // passphrase protects.
        EXPECT_EQ(read_file(expected).substr(0, 8), "TVVAULT1");

        // Work leaves this machine; the file brings it back.
        std::filesystem::remove(*work_path);
        ASSERT_TRUE(click("devices_import"));
        ASSERT_TRUE(pump_until([&] { return file_dialog() != nullptr; })) << "no open dialog";
        ASSERT_TRUE(
            in_dialog({ "type", "--delay", "10", QString::fromStdString(expected.string()) }));
        ASSERT_TRUE(in_dialog({ "key", "Return" }));
        ASSERT_TRUE(passphrase_shown());
        // Typed without a click: the field is expected to have the focus as soon as it is shown.
        ASSERT_TRUE(type("not the passphrase"));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until(
            [&] {
                return win->window()
                    .scene()
                    .find_text(tarvo_core::vault::transfer::WRONG_PASSPHRASE)
                    .has_value();
            },
            60000ms));
        shot("devices_import_wrong_dark");
        // Selects the wrong passphrase, so that the next text replaces it and is not added to it.
        ASSERT_TRUE(key("ctrl+a"));
        ASSERT_TRUE(type(QString::fromStdString(passphrase)));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until(
            [&] {
                const auto* s = devices();
                return s && std::get<vault::devices::ImportDialog>(*s).opened.has_value();
            },
            60000ms));
        EXPECT_TRUE(shows("VAULTS IN THE FILE"));
        EXPECT_TRUE(shows("new vault"));
        EXPECT_TRUE(shows("merges into yours"));
        EXPECT_TRUE(shows("Import 2 vaults"));
        EXPECT_TRUE(shows("1 changed shortcut came with the file. \u2318 maps to Ctrl here."));
        EXPECT_TRUE(shows("New: Work"));
        EXPECT_TRUE(shows("Not in this file. Hosts ask for passwords and keys when they connect."));
        // Two clicks lead back to where it began: the first shows that the choice can be declined,
        // the second that it is taken again for the import below.
        ASSERT_TRUE(click("import_shortcuts"));
        EXPECT_TRUE(shows("Leave mine"));
        ASSERT_TRUE(click("import_shortcuts"));
        EXPECT_TRUE(shows("Bring them"));
        // The shortcut is removed here while the dialog is open, so finding it after the import
        // proves that it came out of the file.
        set_new_tab(std::nullopt);
        ASSERT_FALSE(sc::overrides(*app).bindings().contains("new-tab"));
        ASSERT_TRUE(click("import_conflict/segment#1"));
        ASSERT_TRUE(pump_until([&] {
            return std::get<vault::devices::ImportDialog>(*devices()).conflict
                == tarvo_core::vault::merge::ConflictChoice::Replace;
        }));
        shot("devices_import_ready_dark");
        ASSERT_TRUE(click("import_go"));
        ASSERT_TRUE(pump_until([&] { return devices() == nullptr; }, 60000ms))
            << "the import did not finish";
        // The notice outlives the dialog, which has closed by now, and is what the Devices section
        // goes on showing.
        const auto& notice = view.read(*app).devices.notice;
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->starts_with("Imported 2 vaults")) << *notice;
        EXPECT_TRUE(shows(*notice)) << "the Devices section shows the import's result";
        ASSERT_TRUE(sc::overrides(*app).bindings().contains("new-tab"))
            << "the shortcut was not brought";
        EXPECT_EQ(sc::overrides(*app).bindings().at("new-tab"),
            std::optional<std::string>("alt-secondary-n"));
        // Cleared again, so that the second import starts without the shortcut too.
        set_new_tab(std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(*work_path));
        {
            // A vault made by the import takes the file's passphrase as its password, not the one
            // Work had before.
            auto made = vault_core::open_inner(*work_path, passphrase, "settings-test", false);
            ASSERT_TRUE(made) << "the new vault does not open with the file's passphrase";
            // The host is read from the new vault itself: it has come all the way through the file
            // and back.
            auto data = tarvo_state::app_state::VaultData::load(**made);
            ASSERT_TRUE(data);
            ASSERT_EQ(data->hosts.size(), 1U);
            EXPECT_EQ(data->hosts[0].name, "db-primary");
        }
        shot("devices_imported_dark");

        // Work leaves again; this time only the other vault of the file is ticked, so the
        // import takes that one and leaves Work out.
        std::filesystem::remove(*work_path);
        ASSERT_TRUE(click("devices_import"));
        ASSERT_TRUE(pump_until([&] { return file_dialog() != nullptr; })) << "no open dialog";
        ASSERT_TRUE(
            in_dialog({ "type", "--delay", "10", QString::fromStdString(expected.string()) }));
        ASSERT_TRUE(in_dialog({ "key", "Return" }));
        ASSERT_TRUE(passphrase_shown());
        ASSERT_TRUE(type(QString::fromStdString(passphrase)));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until(
            [&] {
                const auto* s = devices();
                return s && std::get<vault::devices::ImportDialog>(*s).opened.has_value();
            },
            60000ms));
        // The row number on the page is the vault's place in the file, so it is looked up by name.
        // If Work were missing, the loop would stop at the size and the assertion would catch it.
        std::size_t work_row = 0;
        {
            const auto& file_vaults
                = std::get<vault::devices::ImportDialog>(*devices()).opened->bundle.vaults;
            while (work_row < file_vaults.size() && file_vaults[work_row].name != "Work")
                ++work_row;
            ASSERT_LT(work_row, file_vaults.size());
        }
        // Vaults of the file start out ticked, as "Import 2 vaults" showed in the first round, so
        // this click takes Work out.
        ASSERT_TRUE(click("import_vault_check#" + std::to_string(work_row)));
        EXPECT_TRUE(pump_until([&] { return shows("Import 1 vault"); }));
        shot("devices_import_one_dark");
        ASSERT_TRUE(click("import_go"));
        ASSERT_TRUE(pump_until([&] { return devices() == nullptr; }, 60000ms))
            << "the import did not finish";
        const auto& one = view.read(*app).devices.notice;
        ASSERT_TRUE(one);
        EXPECT_TRUE(one->starts_with("Imported 1 vault:")) << *one;
        // Work's file was removed before this import, so its absence now shows that the unticked
        // vault was left alone.
        EXPECT_FALSE(std::filesystem::exists(*work_path)) << "the unticked vault was imported";

        // Escape closes; Shift+Escape and the scrim leave it open.
        ASSERT_TRUE(click("devices_export"));
        ASSERT_TRUE(pump_until([&] { return devices() != nullptr; }));
        ASSERT_TRUE(key("shift+Escape"));
        // A spot close to the left edge and halfway down the window, beside the dialog and so on
        // the scrim.
        ASSERT_TRUE(
            run({ "xdotool", "mousemove", "--window", window_id, "8", "400", "click", "1" }) == 0);
        // A dialog that stays open gives nothing to wait for, so both inputs get a fixed time to
        // take effect before the check.
        pump_until([] { return false; }, 300ms);
        EXPECT_NE(devices(), nullptr) << "Shift+Escape or the scrim closed the dialog";
        ASSERT_TRUE(key("Escape"));
        EXPECT_TRUE(pump_until([&] { return devices() == nullptr; }));
    }

    // The phone dialog: the open vault chosen, a locked one added (a wrong password shown on
    // its row, then the right one), secrets switched off, and the QR frames read off the
    // screen by zbarimg until every frame is seen; a reader written apart from this code joins
    // them and opens the bundle with the one-time code shown in the dialog.
    TEST_F(SettingsWindow, VaultsAreSentToAPhoneAsQrFramesReadOffTheScreen)
    {
        if (run({ "sh", "-c", "command -v zbarimg" }) != 0) {
            // With this variable set, a missing tool is a failure and not a skip, so that a
            // machine meant to run everything cannot pass by leaving the test out.
            if (std::getenv("TORVANE_REQUIRE_SERVERS") != nullptr)
                FAIL() << "zbarimg (zbar-tools) is missing";
            GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
        }
        auto work_path = vault_core::profile_path(data_dir, "Work");
        ASSERT_TRUE(work_path);
        {
            auto work_vault = vault_core::open_inner(*work_path, PASSWORD, "settings-test", true);
            ASSERT_TRUE(work_vault) << work_vault.error().message();
            // Hosts whose names do not compress make a bundle of several frames.
            std::mt19937 random(7);
            for (int i = 0; i < 3; ++i) {
                std::string name;
                for (int c = 0; c < 700; ++c)
                    name += "0123456789abcdef"[random() % 16];
                ASSERT_TRUE(tarvo_core::model::insert_host(
                    **work_vault, transfer_test::host(name, "10.1.2.9")));
            }
            auto h = transfer_test::host("db-primary", "10.1.2.3");
            // An easily recognised password, searched for in the bundle at the end to show that it
            // stayed behind.
            h.auth.value
                = tarvo_core::model::HostAuth::Password { std::nullopt, "hunter2-stays-home" };
            ASSERT_TRUE(tarvo_core::model::insert_host(**work_vault, h));
            ASSERT_TRUE((*work_vault)->save());
        }
        // The export journey above is drawn dark; this one light.
        UiSession session;
        session.keep_unlocked = false;
        session.window_theme = "light";
        ASSERT_NO_FATAL_FAILURE(open(session));
        auto shows = [&](std::string_view text) {
            return pump_until([&] { return win->window().scene().find_text(text).has_value(); });
        };
        // Null when no dialog is open and also when a different one is, so a condition can test it
        // without knowing which.
        auto phone = [&]() -> const vault::devices::PhoneDialog* {
            const auto& d = view.read(*app).devices;
            return d.dialog ? std::get_if<vault::devices::PhoneDialog>(&*d.dialog) : nullptr;
        };
        ASSERT_TRUE(click("Devices"));
        ASSERT_TRUE(click("devices_send_phone"));
        ASSERT_TRUE(pump_until([&] { return phone() != nullptr; }));
        ASSERT_EQ(phone()->choices.size(), 2U);
        const std::size_t work = phone()->choices[0].name == "Work" ? 0 : 1;
        EXPECT_TRUE(phone()->choices[1 - work].selected) << "the open vault is chosen";
        EXPECT_TRUE(shows("Show QR code"));
        // The estimate is taken from the dialog's state and must be drawn word for word, whatever
        // its numbers are.
        EXPECT_TRUE(shows(phone()->estimate));
        shot("phone_choose_light");

        ASSERT_TRUE(click("device_vault_check#" + std::to_string(work)));
        ASSERT_TRUE(pump_until([&] { return phone()->estimate.ends_with(" · 1 vault to unlock"); }))
            << phone()->estimate;
        ASSERT_TRUE(pump_until([&] {
            return win->window()
                .bounds_of("device_vault_password_" + std::to_string(work))
                .has_value();
        }));
        ASSERT_TRUE(click("device_vault_password_" + std::to_string(work)));
        ASSERT_TRUE(type("not the password"));
        ASSERT_TRUE(click("phone_show"));
        ASSERT_TRUE(pump_until([&] { return phone()->choices[work].error.has_value(); }, 60000ms));
        EXPECT_EQ(*phone()->choices[work].error, "Wrong password");
        // A wrong password on one chosen vault holds back the whole bundle; the rest is not shown
        // as a stream without it.
        EXPECT_FALSE(phone()->stream);
        shot("phone_wrong_password_light");

        ASSERT_TRUE(click("device_vault_password_" + std::to_string(work)));
        ASSERT_TRUE(run({ "xdotool", "key", "ctrl+a" }) == 0);
        ASSERT_TRUE(type(QString::fromStdString(PASSWORD)));
        // Secrets are on to begin with, so one click switches them off, and the wait makes sure of
        // that before the bundle is built.
        ASSERT_TRUE(click("phone_secrets"));
        ASSERT_TRUE(pump_until([&] { return !phone()->include_secrets; }));
        ASSERT_TRUE(click("phone_show"));
        ASSERT_TRUE(pump_until([&] { return phone()->stream.has_value(); }, 60000ms))
            << phone()->error.value_or("");
        // Copied, because it is needed again after the frames are read, when the dialog's state
        // may have moved on.
        const std::string code = phone()->stream->code;
        ASSERT_EQ(code.size(), 6U);
        EXPECT_TRUE(shows("Step 2 of 2"));
        EXPECT_TRUE(pump_until([&] {
            namespace vp = tarvo_core::vault::phone;
            // The countdown runs while the dialog is being drawn, so the first second may already
            // have passed: both 300 and 299 are accepted.
            const auto& scene = win->window().scene();
            return scene.find_text(vp::expiry_text(300)).has_value()
                || scene.find_text(vp::expiry_text(299)).has_value();
        }));
        shot("phone_stream_light");

        // Every frame, decoded from the pixels of the QR box as the loop shows them.
        const auto folder = data_dir / "frames";
        std::filesystem::create_directories(folder);
        const QString image = QString::fromStdString((folder / "qr.pgm").string());
        // Keyed by the frame's index, so a frame that comes round again overwrites itself and the
        // size counts different frames only.
        std::map<int, std::string> frames;
        int count = -1;
        // Each round takes one picture of the window and lets pump_until run events in between,
        // which is what moves the loop to its next frame. A picture that cannot be read is simply
        // followed by another; the end is reached when as many frames are held as they themselves
        // announce.
        const bool all = pump_until(
            [&] {
                auto b = win->window().bounds_of("phone_qr");
                if (!b)
                    return false;
                QImage shown = win->window().render_image().copy(
                    int(b->origin.x), int(b->origin.y), int(b->size.width), int(b->size.height));
                // Adds 40 white pixels on each side, since a QR reader needs a quiet margin around
                // the code. A box of 300 becomes 380 here and 760 after the doubling below.
                QImage padded(shown.width() + 80, shown.height() + 80, QImage::Format_RGB32);
                padded.fill(Qt::white);
                {
                    QPainter p(&padded);
                    p.drawImage(40, 40, shown);
                }
                // Grey and twice as large, written in a plain image format, which gives the reader
                // more pixels for each module of the code.
                padded.convertToFormat(QImage::Format_Grayscale8)
                    .scaled(padded.size() * 2)
                    .save(image, "PGM");
                QString read;
                if (run({ "zbarimg", "--quiet", "--raw", image }, &read) == 0)
                    for (const auto& text : read.split('\n', Qt::SkipEmptyParts)) {
                        const auto parts = text.trimmed().split(':');
                        // A frame's text has five parts between colons, the first being TVV1; the
                        // third is its index and the fourth the number of frames. From
                        // "TVV1:a:0:3:b" the text is stored under 0 and count becomes 3. Whatever
                        // else was read is passed over.
                        if (parts.size() == 5 && parts[0] == "TVV1") {
                            frames[parts[2].toInt()] = text.trimmed().toStdString();
                            count = parts[3].toInt();
                        }
                    }
                return count > 0 && int(frames.size()) == count;
            },
            60000ms);
        ASSERT_TRUE(all) << frames.size() << " of " << count << " frames read";
        // A bundle of one frame would pass the rest without the loop being tested, so the names
        // above have to be large enough.
        EXPECT_GE(count, 2) << "the bundle fits one frame: the loop is not shown";
        const auto frame_file = folder / "frames.txt";
        {
            std::ofstream list(frame_file);
            // The map goes through the frames by rising index, so the file lists them in order,
            // however they were caught.
            for (const auto& [index, text] : frames)
                list << text << "\n";
        }
        const auto json_file = folder / "bundle.json";
        QString header;
        // The reader is a separate program that gets the frames and the code and writes the opened
        // bundle as JSON. Exit code 0 means that the frames were complete and the code fitted.
        ASSERT_EQ(run({ "/usr/bin/python3", TRANSFER_PEER, "frames",
                          QString::fromStdString(frame_file.string()), QString::fromStdString(code),
                          QString::fromStdString(json_file.string()) },
                      &header),
            0)
            << "the frames did not open with the code shown";
        const std::string bundle = read_file(json_file);
        EXPECT_NE(bundle.find("db-primary"), std::string::npos) << bundle;
        EXPECT_NE(bundle.find("\"Personal\""), std::string::npos);
        EXPECT_EQ(bundle.find("hunter2-stays-home"), std::string::npos)
            << "a password travelled with secrets switched off";

        // Back keeps the choice; Cancel then closes.
        ASSERT_TRUE(click("phone_cancel"));
        ASSERT_TRUE(pump_until([&] { return phone() && !phone()->stream; }));
        EXPECT_TRUE(phone()->choices[work].selected);
        EXPECT_FALSE(phone()->include_secrets);
        EXPECT_TRUE(shows("Step 1 of 2"));
        ASSERT_TRUE(click("phone_cancel"));
        EXPECT_TRUE(pump_until([&] { return phone() == nullptr; }));
    }

    // An update from a local feed signed with a test key: Check now, Download, the toast, and
    // "Restart to update", which puts the new program over a copy in a temporary folder and
    // starts it once the process it waits for has ended.
    TEST_F(SettingsWindow, AnUpdateIsCheckedDownloadedAnnouncedAndStartedOnRestart)
    {
        namespace up = tarvo_ui::updates;
        // Serves the update to the test and holds the identity by which the controller below is
        // set up to accept it.
        up::testing::Feed feed;
        const auto root = fresh_dir();
        const auto program = root / "bin" / "torvane";
        std::filesystem::create_directories(program.parent_path());
        // The temporary stream is closed at the end of the statement, so the old program is fully
        // on disk before the update starts.
        std::ofstream(program) << "the old build";
        // The sign that the new program ran. Its path is passed on in the environment, which a
        // program started from this process inherits.
        const auto mark = root / "started";
        ::setenv("TORVANE_UPDATE_MARK", mark.c_str(), 1);
        // The relaunch waits for this stand-in of the quitting process.
        QProcess quitting;
        // Ends by itself after a second, so there is a time in which the relaunch really has to
        // wait.
        quitting.start("sleep", { "1" });
        ASSERT_TRUE(quitting.waitForStarted());
        const pid_t waited = static_cast<pid_t>(quitting.processId());
        int quits = 0;
        // The quit is counted and does not end the process, which is the test itself.
        auto quit_sub
            = app->on_action<torvane::Quit>([&](const torvane::Quit&, ui::App&) { ++quits; });
        // The controller is installed before the window opens, so that the Updates page has it
        // from its first frame. All its paths lie below the temporary root, so the program that
        // runs this test is not touched.
        app->update([&](ui::App& a) {
            up::Paths paths;
            paths.update_root = root / "updates";
            paths.program = program;
            paths.relaunch = [waited](const std::filesystem::path& p) {
                return up::relaunch_when_gone(p, waited);
            };
            up::install_controller(
                a, feed.identity(), updater::Version::parse("1.1.1"), std::move(paths));
        });
        UiSession session;
        session.keep_unlocked = false;
        ASSERT_NO_FATAL_FAILURE(open(session));
        ASSERT_TRUE(click("Updates"));
        ASSERT_TRUE(pump_until([&] {
            return win->window().scene().find_text("Torvane 1.1.1. Not checked yet.").has_value();
        }));
        shot("updates_not_checked");
        ASSERT_TRUE(click("check_for_updates"));
        ASSERT_TRUE(pump_until([&] {
            return win->window().scene().find_text("Torvane 2.1.0 is available.").has_value();
        }));
        ASSERT_TRUE(click("download_update"));
        // Both places must tell of it: the page that was clicked, and the toast, which is the one
        // used to go on.
        ASSERT_TRUE(pump_until([&] {
            return win->window().scene().find_text("Torvane 2.1.0 is ready to install.").has_value()
                && win->window().bounds_of("update_toast").has_value();
        }));
        EXPECT_TRUE(win->window().scene().find_text("Torvane 2.1.0 is ready"));
        shot("update_toast");

        ASSERT_TRUE(click("update_toast_restart"));
        ASSERT_TRUE(pump_until([&] { return quits == 1; }));
        // Digests are compared so that a failure prints two short strings and not two whole
        // programs.
        EXPECT_EQ(updater_test::sha256_hex(read_file(program)),
            updater_test::sha256_hex(up::testing::NEW_PROGRAM));
        // The new program is first put beside the old one under this name; when the exchange is
        // done, nothing of that name may remain.
        EXPECT_FALSE(std::filesystem::exists(program.string() + ".new"));
        EXPECT_TRUE(pump_until([&] { return std::filesystem::exists(mark); }, 15000ms))
            << "the new program did not start after the waited process ended";
        ::unsetenv("TORVANE_UPDATE_MARK");
        quitting.waitForFinished(2000);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // What the terminal section changes reaches an open shell: a larger font gives fewer
    // columns (tput cols), a terminal theme paints the terminal's background, the accent the
    // caret.
    TEST_F(SettingsWindow, AnOpenTerminalTakesTheFontSizeThemeAndAccent)
    {
        UiSession session;
        session.keep_unlocked = false;
        session.window_theme = "dark";
        ASSERT_NO_FATAL_FAILURE(open(session));
        // The page is changed in code, because at this point a terminal fills the window.
        auto show_settings = [&] {
            view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewVault page(v, *v.window, cx);
                page.show_page(VaultPage::Settings);
                cx.notify();
            });
            settle();
        };
        auto show_terminal = [&] {
            // Uses the first tab, which is the only one this test opens.
            view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewWindow w(v, *v.window, cx);
                w.show(sessions::Shown::session(v.tabs.front().id));
                cx.notify();
            });
            settle();
        };
        view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewWindow w(v, *v.window, cx);
            sessions::open_local_tab(w, {});
        });
        ASSERT_TRUE(pump_until([&] { return !view.read(*app).tabs.empty(); }));
        // Asks the shell itself for its width: the command is typed as a user would and its output
        // read from a file. Each call needs a file name of its own, or the second would find the
        // first answer already there. It gives -1 when the typing failed or no answer came.
        auto cols_after = [&](const std::string& file) -> int {
            const auto path = data_dir / file;
            // A click in the terminal gives it the keyboard.
            run({ "xdotool", "mousemove", "--window", window_id, "600", "400", "click", "1" });
            pump_until([] { return false; }, 200ms);
            if (!type(QString::fromStdString("tput cols > " + path.string()))
                || run({ "xdotool", "key", "Return" }) != 0)
                return -1;
            // The shell creates the file before tput has written to it, so the wait is for content
            // and not for the file to exist.
            if (!pump_until([&] { return !read_file(path).empty(); }, 10000ms))
                return -1;
            return std::atoi(read_file(path).c_str());
        };
        show_terminal();
        // Gives the shell time to start and to be told its size before anything is typed.
        pump_until([] { return false; }, 500ms);
        const int before = cols_after("cols_before");
        if (before <= 20)
            shot("terminal_not_typed");
        // Rules out the -1 of a failed reading and a width too small to lose columns visibly.
        ASSERT_GT(before, 20);

        show_settings();
        ASSERT_TRUE(click("Terminal & themes"));
        const float size = prefs().terminal_font_size;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(click("font_size_up"));
            // Waits after every click, so that each one starts from the last size and the three
            // add up to exactly three.
            ASSERT_TRUE(pump_until([&] { return prefs().terminal_font_size == size + i + 1; }));
        }
        ASSERT_TRUE(click("terminal_theme#2"));
        ASSERT_TRUE(pump_until([&] { return prefs().terminal_theme == "harbor"; }));
        ASSERT_TRUE(click("Appearance"));
        ASSERT_TRUE(click("accent_swatch#2"));
        // Only a change from the accent the window was opened with is required; the new colour is
        // then read from the preferences and looked for on the screen.
        ASSERT_TRUE(pump_until([&] { return prefs().accent != session.accent; }));
        const std::string accent = prefs().accent;

        show_terminal();
        pump_until([] { return false; }, 500ms);
        const int after = cols_after("cols_after");
        // A failed reading is -1, which would also be smaller than before; this check keeps it
        // from passing as a narrower terminal.
        EXPECT_GT(after, 0);
        EXPECT_LT(after, before) << "a larger font left the shell as wide";

        // The background in the middle of the terminal is the theme's, and the caret (it
        // blinks: a few frames are looked at) is the accent.
        auto near = [](QRgb p, std::string_view hex) {
            auto c = QColor(QString::fromUtf8(hex.data(), int(hex.size())));
            return std::abs(qRed(p) - c.red()) < 8 && std::abs(qGreen(p) - c.green()) < 8
                && std::abs(qBlue(p) - c.blue()) < 8;
        };
        QImage image = win->window().render_image();
        // Half across and three quarters down: in a window of 1200x760 that is the point 600, 570,
        // well below the few lines typed at the top.
        const QRgb middle = image.pixel(image.width() / 2, image.height() * 3 / 4);
        EXPECT_TRUE(near(middle, "#0c1a2b")) << std::hex << middle;
        bool caret = false;
        // Twenty pictures at least 100 ms apart cover two seconds of blinking. Looking at every
        // second pixel both ways is enough, since any patch two pixels wide and high contains one
        // of them.
        for (int frame = 0; frame < 20 && !caret; ++frame) {
            pump_until([] { return false; }, 100ms);
            image = win->window().render_image();
            for (int y = 0; y < image.height() && !caret; y += 2)
                for (int x = 0; x < image.width() && !caret; x += 2)
                    caret = near(image.pixel(x, y), accent);
        }
        EXPECT_TRUE(caret) << "no caret in the accent " << accent;
        shot("terminal_font_theme_accent");
    }

    // "Open log" makes the activity log again when it was deleted and hands it to xdg-open (a
    // recording stand-in first on PATH).
    TEST_F(SettingsWindow, OpenLogRecreatesTheActivityLogAndOpensIt)
    {
        const auto bin = data_dir / "bin";
        std::filesystem::create_directories(bin);
        const auto opened = data_dir / "opened";
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
        // Without the right to execute, the search along PATH would pass over this file and go on
        // to the real xdg-open.
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
        const auto log = data_dir / "activity.log";
        // The log's path belongs to the process and not to this window, so it is remembered and
        // put back at the end for the tests that follow.
        const auto previous = activity_log::path();
        ASSERT_TRUE(activity_log::set_path(log));
        // Removed only after the path was set, as setting it may already have made the file; the
        // button has to bring it back.
        std::filesystem::remove(log);

        UiSession session;
        session.keep_unlocked = false;
        ASSERT_NO_FATAL_FAILURE(open(session));
        ASSERT_TRUE(click("About"));
        ASSERT_TRUE(click("open_activity_log"));
        // The whole content is compared: a second start of xdg-open would add a second line and
        // the condition would not hold.
        EXPECT_TRUE(pump_until([&] { return read_file(opened) == log.string() + "\n"; }))
            << read_file(opened);
        EXPECT_TRUE(std::filesystem::exists(log));
        ::setenv("PATH", path_before.c_str(), 1);
        if (previous)
            activity_log::set_path(*previous);
    }

} // namespace
} // namespace tarvo_ui::view
