// A local terminal tab in a real window under the test servers' X server: keys typed through
// the X server pass the window's keystroke router into the shell, window shortcuts open and
// close tabs, and the session area is drawn (a screenshot is saved for inspection).

#include "../sessions_fixture.hpp"
#include "testing/server_env.hpp"

#include "tarvo-ui/view/sessions/key_router.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>

namespace tarvo_ui::view::sessions::testing {
namespace {

    using namespace std::chrono_literals;

    // Empty until the first start_qt call, then kept for the rest of the test run.
    std::unique_ptr<QGuiApplication> qt_application;

    // GoogleTest runs TearDown after the last test and before main returns, so the application is
    // destroyed there and not during static destruction.
    class QtTeardown : public ::testing::Environment {
    public:
        void TearDown() override { qt_application.reset(); }
    };
    // GoogleTest takes ownership of the environment, so nothing here deletes it. The
    // namespace-scope initializer registers it before the tests start.
    [[maybe_unused]] ::testing::Environment* const qt_teardown
        = ::testing::AddGlobalTestEnvironment(new QtTeardown);

    // The first call decides the display; later calls return at once and ignore their argument.
    void start_qt(const std::string& display)
    {
        if (qt_application)
            return;
        // Both variables must be set before the constructor, which picks the platform plugin and
        // connects. Child processes inherit DISPLAY too, so xdotool reaches the same server.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // QGuiApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "tarvo_ui_x11_tests";
        static char* argv[] = { name, nullptr };
        qt_application = std::make_unique<QGuiApplication>(argc, argv);
    }

    // Runs args[0] with the remaining entries as its arguments. Returns -1, leaving out untouched,
    // if the program cannot start or takes over 10 seconds. The wait blocks this thread, so
    // callers pump the window's events separately.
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

    TEST(SessionsWindow, TypesIntoALocalTabAndOpensAndClosesTabsFromTheKeyboard)
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        start_qt(display);
        auto home = std::filesystem::temp_directory_path()
            / ("sessions-x11-home-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        // The fixed prompt is what the later search for "$ " waits for.
        std::ofstream(home / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        // Set before the tab opens, so that its shell can inherit them.
        setenv("HOME", home.c_str(), 1);
        setenv("SHELL", "/bin/bash", 1);

        auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
        ui::App app(dispatcher);
        ui_test::register_test_fonts(app.text_system());
        // The built-in faces, with the terminal's "Lilex" family, as the application registers
        // them.
        static const bool bundled
            = !widget_kit::bundled_fonts::register_bundled_fonts(app.text_system()).empty();
        (void)bundled;
        ui::WindowOptions wo;
        wo.title = "sessions-x11";
        wo.size = { 900, 520 };
        wo.position = ui::Point { 60, 60 };
        auto win = std::make_unique<ui::QtWindow>(app, wo);
        auto root = app.new_entity<FakeMain>([&](ui::Context<FakeMain>&) {
            FakeMain m;
            m.window = &win->window();
            return m;
        });
        win->set_root(root);
        // The FakeWindow lives only for one call, so a callback must not keep a reference to it;
        // the router gets a weak handle instead.
        auto with = [&](auto f) {
            return root.update(app, [&](FakeMain& m, ui::Context<FakeMain>& cx) {
                FakeWindow fw(m, *m.window, cx);
                return f(fw);
            });
        };
        ui::Subscription router = with(
            [&](SessionWindow& w) { return install_session_router(app, win->window(), w.weak()); });
        with([](SessionWindow& w) { open_local_tab(w, {}); });

        // Window events are handled on this thread, so waiting has to process them. The last check
        // catches a condition that came true during the final sleep.
        auto pump_until = [&](auto done, std::chrono::milliseconds bound = 10000ms) {
            auto end = std::chrono::steady_clock::now() + bound;
            while (std::chrono::steady_clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (done())
                    return true;
                QThread::msleep(5);
            }
            return done();
        };
        auto tab_count = [&] { return root.read(app).tabs.size(); };
        // Text of the first tab only, one line per row, with non-ASCII cells as '?'. Without tabs
        // it is empty, so searches in it simply fail.
        auto screen = [&] {
            const auto& tabs = root.read(app).tabs;
            if (tabs.empty())
                return std::string();
            auto term = tabs.front().view.read(app).viewport.term->lock();
            std::string out;
            for (int32_t l = 0; l < int32_t(term->screen_lines()); ++l) {
                for (const auto& c : term->grid().row(l))
                    out += c.c < 0x80 ? char(c.c) : '?';
                out += '\n';
            }
            return out;
        };

        ASSERT_TRUE(
            pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
        ASSERT_TRUE(pump_until([&] { return screen().find("$ ") != std::string::npos; }))
            << screen();
        QString id;
        // Retried because the window may not be findable by name yet.
        ASSERT_TRUE(pump_until([&] {
            return run({ "xdotool", "search", "--onlyvisible", "--name", "^sessions-x11$" }, &id)
                == 0
                && !id.isEmpty();
        }));
        // xdotool prints one id per line; the first is used.
        id = id.split('\n').front();
        // xdotool sends keys to whichever window has focus, so success also requires Qt to have
        // processed the focus change.
        auto focus_window = [&] {
            return run({ "xdotool", "windowfocus", "--sync", id }) == 0
                && pump_until([&] { return win->isActive(); });
        };
        ASSERT_TRUE(focus_window());

        // The echoed command line contains "$((5*5))", not "x11-25", so finding "x11-25" proves
        // that the shell evaluated the input.
        ASSERT_EQ(run({ "xdotool", "type", "--delay", "20", "echo x11-$((5*5))" }), 0);
        ASSERT_EQ(run({ "xdotool", "key", "Return" }), 0);
        ASSERT_TRUE(pump_until([&] { return screen().find("x11-25") != std::string::npos; }))
            << screen();
        // The condition never holds, so this pumps for the full 300 ms and lets pending repaints
        // finish before the screenshot.
        pump_until([] { return false; }, 300ms);

        auto shot = std::filesystem::path(TARVO_UI_TEST_OUTPUT_DIR) / "x11_sessions_local_tab.png";
        std::filesystem::create_directories(shot.parent_path());
        ASSERT_EQ(run({ "/usr/bin/import", "-display", QString::fromStdString(display), "-window",
                      "root", QString::fromStdString(shot.string()) }),
            0);
        // A missing or undecodable file gives a null image; the pixels themselves are not
        // compared.
        EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());

        // The window shortcuts reach the router with the terminal focused.
        ASSERT_TRUE(focus_window());
        ASSERT_EQ(run({ "xdotool", "key", "ctrl+shift+t" }), 0);
        ASSERT_TRUE(pump_until([&] { return tab_count() == 2; }));
        ASSERT_TRUE(focus_window());
        ASSERT_EQ(run({ "xdotool", "key", "ctrl+shift+w" }), 0);
        ASSERT_TRUE(pump_until([&] { return tab_count() == 1; }));
        // Checked before the shell exits, so only the shortcut's close is counted.
        EXPECT_EQ(root.read(app).closed.size(), 1u);

        // Exiting the shell takes its tab away.
        ASSERT_TRUE(focus_window());
        ASSERT_EQ(run({ "xdotool", "type", "--delay", "20", "exit" }), 0);
        ASSERT_EQ(run({ "xdotool", "key", "Return" }), 0);
        // EXPECT lets the cleanup below run even if the tab stays.
        EXPECT_TRUE(pump_until([&] { return tab_count() == 0; }));

        // The subscription is dropped while its window still exists, and the window goes before
        // the app and dispatcher. After the reset FakeMain's window pointer dangles, so the helper
        // that dereferences it must not be called again.
        router = {};
        win.reset();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the test.
        std::filesystem::remove_all(home, ec);
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
