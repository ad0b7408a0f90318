// The main window in a real window under the test servers' X server, in the dark and the
// light theme: the create-vault screen, a vault created by typing through the X server, the
// vault frame, a lock and the unlock screen, and an unlock by typing again. The painted frames
// are saved as screenshots.

#include "testing/server_env.hpp"

#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace tarvo_ui::view {
namespace {

    using namespace std::chrono_literals;

    // One application for all the parameter runs, since Qt allows a single instance per process.
    // It is created by the first test that needs it.
    std::unique_ptr<QGuiApplication> qt_application;

    // Destroys the Qt application after the last test but before static destruction, when things
    // it depends on could already be gone.
    class QtTeardown : public testing::Environment {
    public:
        void TearDown() override { qt_application.reset(); }
    };
    // Registered during static initialisation, thus before the tests run; googletest takes
    // ownership of the object and deletes it.
    [[maybe_unused]] testing::Environment* const qt_teardown
        = testing::AddGlobalTestEnvironment(new QtTeardown);

    // Only the first call has an effect: a later call with another display keeps the application
    // already connected. The environment has to be set before the constructor, which reads it.
    void start_qt(const std::string& display)
    {
        if (qt_application)
            return;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "tarvo_ui_x11_tests";
        static char* argv[] = { name, nullptr };
        qt_application = std::make_unique<QGuiApplication>(argc, argv);
    }

    // Blocks for up to 10 seconds. On a timeout or a failed start it returns -1 and leaves out
    // untouched; otherwise out gets the standard output without surrounding blanks.
    int run(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        p.start(args.front(), args.mid(1));
        if (!p.waitForFinished(10000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitCode();
    }

    // The random name gives each theme's run an empty directory, so a vault made by the dark run
    // is not found by the light one.
    std::filesystem::path fresh_dir()
    {
        std::random_device rd;
        auto p = std::filesystem::temp_directory_path()
            / ("tarvo-x11-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(p);
        return p;
    }

    class UnlockWindow : public ::testing::TestWithParam<std::string> { };

    // The steps build on each other: the vault made first is the one locked and reopened, so a
    // failed step ends the test through ASSERT.
    TEST_P(UnlockWindow, CreatesLocksAndUnlocksAVaultByTyping)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        start_qt(display);
        const std::string mode = GetParam();
        auto data_dir = fresh_dir();
        ::setenv("TORVANE_DATA_DIR", data_dir.c_str(), 1);
        std::filesystem::path out = TARVO_UI_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(out);

        auto dispatcher = std::make_shared<ui::QtDispatcher>(2);
        ui::App app(dispatcher);
        widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
        app.set_assets(std::make_shared<TarvoAssets>());
        app.bind_keys(widget_kit::kit::text_input::default_key_bindings());

        UiSession session;
        session.keep_unlocked = false;
        session.window_theme = mode;
        ui::WindowOptions wo;
        // The theme is part of the title, such as torvane-x11-dark, because the X server search
        // below finds the window by its title.
        wo.title = "torvane-x11-" + mode;
        wo.size = { 1200, 800 };
        wo.position = ui::Point { 20, 20 };
        wo.frameless = true;
        auto win = std::make_unique<ui::QtWindow>(app, wo);
        auto view = app.update([&](ui::App& a) {
            return make_tarvo_view(a, win->window(),
                Launch { { LaunchRequest::Show {} }, data_dir, std::nullopt, std::nullopt, false },
                session, std::nullopt);
        });
        win->set_root(view);

        // Runs the Qt event loop by hand until done() holds or the time is up. The last call after
        // the loop counts a condition that became true during the final sleep.
        auto pump_until = [&](auto done, std::chrono::milliseconds bound = 20000ms) {
            auto end = std::chrono::steady_clock::now() + bound;
            while (std::chrono::steady_clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (done())
                    return true;
                QThread::msleep(5);
            }
            return done();
        };
        // The result is dropped on purpose of the flow: a window that still wants a redraw after 2
        // seconds is used as it is.
        auto settle = [&] { pump_until([&] { return !win->window().needs_redraw(); }, 2000ms); };
        // Waits for pending redraws and then handles events for another 150 ms, the never-true
        // condition making it a plain wait. Files are named after the step and the theme, for
        // example unlock_dark.png.
        auto shot = [&](const std::string& name) {
            settle();
            pump_until([] { return false; }, 150ms);
            win->window().render_image().save(
                QString::fromStdString((out / (name + "_" + mode + ".png")).string()));
        };
        auto vault_open = [&] { return view.read(app).vault.has_value(); };

        // Element bounds are looked up from here on, so the window must be exposed and have drawn
        // at least one frame first.
        ASSERT_TRUE(
            pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
        ASSERT_TRUE(win->window().bounds_of("unlock_card")) << "the create-vault card is drawn";
        EXPECT_EQ(view.read(app).theme.dark, mode == "dark");
        shot("create_vault");

        QString id;
        // xdotool treats the name as a regular expression, so the anchors keep longer titles out.
        // The search is repeated because the X server may show the window later than Qt reports
        // it.
        ASSERT_TRUE(pump_until([&] {
            return run({ "xdotool", "search", "--onlyvisible", "--name",
                           QString::fromStdString("^" + wo.title + "$") },
                       &id)
                == 0
                && !id.isEmpty();
        })) << "the window is not visible on the X server";
        // The search prints one id per line; the first is the window all later input goes to.
        id = id.split('\n').front();
        // Looks the bounds up anew on each click, as the layout differs between screens. Returns
        // false when the element is not drawn or xdotool fails. The centre is in window
        // coordinates, matching mousemove with a window id, and is cut to whole pixels.
        auto click_on = [&](const char* element) {
            auto b = win->window().bounds_of(element);
            if (!b)
                return false;
            auto c = b->center();
            return run({ "xdotool", "windowfocus", "--sync", id }) == 0
                && run({ "xdotool", "mousemove", "--window", id, QString::number(int(c.x)),
                       QString::number(int(c.y)), "click", "1" })
                == 0;
        };
        // Waits until Qt itself sees the window as active, since keys sent before that could be
        // lost. The text goes to whichever input has the focus, so a click_on comes first when the
        // field changes.
        auto type = [&](const QString& text) {
            return run({ "xdotool", "windowfocus", "--sync", id }) == 0
                && pump_until([&] { return win->isActive(); })
                && run({ "xdotool", "type", "--delay", "15", text }) == 0;
        };
        // Sends the key to the window that has the focus at that time and does not set it, so it
        // must follow type or click_on.
        auto key = [&](const char* name) { return run({ "xdotool", "key", name }) == 0; };

        // Create: the name is pre-filled, the password input has the focus.
        ASSERT_TRUE(click_on("unlock_password"));
        ASSERT_TRUE(type("correct horse"));
        ASSERT_TRUE(click_on("unlock_confirm"));
        ASSERT_TRUE(type("correct horse"));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until(vault_open)) << "the vault did not open";
        // The name field was left alone, so the file carries the pre-filled name.
        EXPECT_TRUE(std::filesystem::exists(data_dir / "profiles" / "Personal.torvane"));
        ASSERT_TRUE(
            pump_until([&] { return win->window().bounds_of("vault_sidebar").has_value(); }));
        shot("vault_frame");

        view.update(app,
            [](TarvoView& v, ui::Context<TarvoView>& cx) { v.lock_vault_for(std::nullopt, cx); });
        // Waits for both the view's state and the drawn card: the state changes first, and the
        // clicks below need the bounds from a painted frame.
        ASSERT_TRUE(pump_until([&] {
            return view.read(app).unlock.has_value() && win->window().bounds_of("unlock_card");
        }));
        shot("unlock");

        ASSERT_TRUE(click_on("unlock_password"));
        ASSERT_TRUE(type("not it at all"));
        ASSERT_TRUE(key("Return"));
        // The unlock state is tested before its error is read, because it is an optional that is
        // empty while a vault is open.
        ASSERT_TRUE(pump_until(
            [&] { return view.read(app).unlock && view.read(app).unlock->error.has_value(); }));
        EXPECT_EQ(*view.read(app).unlock->error, "That password does not open this vault.");
        shot("unlock_wrong_password");

        // Selects what the rejected attempt left in the field, so that typing replaces it;
        // otherwise the right password would be appended to the wrong one. The field still has the
        // focus, hence no click.
        ASSERT_TRUE(key("ctrl+a"));
        ASSERT_TRUE(type("correct horse"));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until(vault_open)) << "the right password did not open the vault";

        // The window goes before its data directory is removed. With the error code, a failed
        // removal does not throw and so does not fail the test.
        win.reset();
        std::error_code ec;
        std::filesystem::remove_all(data_dir, ec);
    }

    // The value serves as the session's window theme and as a suffix of the title and the
    // screenshots, so a new entry must be a name the theme code knows.
    INSTANTIATE_TEST_SUITE_P(Themes, UnlockWindow, ::testing::Values("dark", "light"));

} // namespace
} // namespace tarvo_ui::view
