// The autostart entry (Exec quoting checked by desktop-file-validate, written and removed) and
// the tray item over a paired app in links.json: its menu's rows (connect to a host, show,
// launch at login, quit) and what each does. The test X server runs no tray host, so the icon
// itself is not seen; the menu is driven through its actions.

#include "testing/server_env.hpp"

#include "tarvo-base/file_writer.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/tray/autostart.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace tray = tarvo_ui::tray;
using tarvo_ui::LaunchRequest;

fs::path fresh_dir(const char* stem)
{
    std::random_device rd;
    auto p = fs::temp_directory_path() / (std::string(stem) + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

/// Runs the toolkit's events until `done` holds, at most 20 s: the autostart entry and
/// session.json are written off the window's thread.
template <typename F> bool eventually(F done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int validate(const fs::path& file)
{
    return std::system(("desktop-file-validate '" + file.string() + "' >/dev/null 2>&1").c_str());
}

TEST(Autostart, ExecArgumentsAreQuotedAndTheEntryValidates)
{
    const std::pair<const char*, const char*> args[] = {
        { "/usr/bin/torvane", "/usr/bin/torvane" },
        { "/opt/my apps/torvane", "\"/opt/my apps/torvane\"" },
        { "/opt/100%/torvane", "/opt/100%%/torvane" },
        { "/opt/a\"b/torvane", "\"/opt/a\\\\\"b/torvane\"" },
        { "/opt/$HOME/t", "\"/opt/\\\\$HOME/t\"" },
        { "/opt/back\\slash", "\"/opt/back\\\\\\\\slash\"" },
        { "", "\"\"" },
    };
    for (const auto& [arg, exec] : args)
        EXPECT_EQ(tray::exec_argument(arg), exec) << arg;

    auto dir = fresh_dir("tvautostart");
    for (const char* program :
        { "/usr/bin/torvane", "/opt/my apps/tor vane", "/opt/100%/x", "/opt/q\"u'o`t$e/t" }) {
        auto path = dir / "autostart" / "torvane.desktop";
        ASSERT_TRUE(tray::set_autostart(path, true, program).has_value()) << program;
        EXPECT_EQ(validate(path), 0) << program << "\n" << tray::desktop_entry(program);
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(" --background\n"), std::string::npos);
        ASSERT_TRUE(tray::set_autostart(path, false, program).has_value());
        EXPECT_FALSE(fs::exists(path));
    }
    // A folder that cannot be made: a plain file stands where it would go.
    std::ofstream(dir / "blocked") << "x";
    auto refused = tray::set_autostart(dir / "blocked" / "torvane.desktop", true, "/usr/bin/t");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("The folder ")) << refused.error();
    fs::remove_all(dir);
}

TEST(Tray, APairedAppBringsTheItemAndItsMenuConnectsShowsTogglesLoginAndQuits)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    auto dir = fresh_dir("tvtray");
    setenv("TORVANE_DATA_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    QApplication qt(argc, argv);
    static std::vector<std::string> opened;
    static int quits = 0;
    opened.clear();
    quits = 0;
    {
        auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
        ui::App app(dispatcher);
        auto platform = std::make_shared<tarvo_ui::windows::HeadlessPlatform>();
        tarvo_ui::windows::set_platform(app, platform);
        app.set_global(tarvo_ui::windows::MainWindowOpener {
            [](ui::App&, const tarvo_ui::Launch& l) { opened.push_back(l.request.describe()); } });
        auto quit_sub
            = app.on_action<torvane::Quit>([](const torvane::Quit&, ui::App&) { ++quits; });
        auto [tx, rx] = tarvo_base::channel<LaunchRequest>();
        tarvo_ui::Launch launch { { LaunchRequest::Show {} }, dir, std::nullopt, tx, false };

        app.update([&](ui::App& a) { tray::sync(a, launch); });
        EXPECT_EQ(tray::menu(app), nullptr) << "no paired app, no item";
        EXPECT_FALSE(app.default_global<tarvo_ui::TrayState>().running);

        tarvo_state::links::LinkStore store;
        store.apps.push_back({ "client-1", "Mirelock", "ab", "Home", 1 });
        ASSERT_TRUE(tarvo_state::links::LinkStore::save(store, dir).has_value());
        app.default_global<tarvo_ui::TrayState>().hosts = { "web-1", "db" };
        app.update([&](ui::App& a) { tray::sync(a, launch); });
        QMenu* menu = tray::menu(app);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(app.default_global<tarvo_ui::TrayState>().running,
            QSystemTrayIcon::isSystemTrayAvailable());
        std::vector<std::string> labels;
        QAction* web = nullptr;
        QAction* login = nullptr;
        QAction* quit = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() && a->text().isEmpty())
                continue;
            labels.push_back(a->text().toStdString());
            if (a->text() == "web-1")
                web = a;
            if (a->text() == "Launch at login")
                login = a;
            if (a->text() == "Quit Torvane")
                quit = a;
        }
        EXPECT_EQ(labels,
            (std::vector<std::string> {
                "Show Torvane", "Connect", "web-1", "db", "Launch at login", "Quit Torvane" }));
        ASSERT_TRUE(web && login && quit);

        // With no window, a connect row opens the main window for its request.
        web->trigger();
        ASSERT_EQ(opened.size(), 1U);
        EXPECT_NE(opened[0].find("web-1"), std::string::npos) << opened[0];
        // With a window, it goes into the launch channel.
        auto host = platform->open_window(app, {});
        ASSERT_TRUE(host);
        menu = tray::menu(app);
        for (QAction* a : menu->actions())
            if (a->text() == "web-1")
                a->trigger();
        auto request = rx.try_recv();
        ASSERT_TRUE(request.has_value());
        auto* connect = std::get_if<LaunchRequest::Connect>(&request->value);
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(connect->target, "web-1");

        // Launch at login: the entry and the saved preference move together.
        const auto entry = dir / "config" / "autostart" / "torvane.desktop";
        auto toggle = [&] {
            for (QAction* a : tray::menu(app)->actions())
                if (a->text() == "Launch at login")
                    a->trigger();
        };
        toggle();
        EXPECT_TRUE(tarvo_state::session::load().launch_at_login);
        EXPECT_TRUE(eventually([&] { return fs::exists(entry); }));
        EXPECT_EQ(validate(entry), 0);
        menu = tray::menu(app);
        for (QAction* a : menu->actions())
            if (a->text() == "Launch at login") {
                EXPECT_TRUE(a->isChecked());
                a->trigger();
            }
        EXPECT_FALSE(tarvo_state::session::load().launch_at_login);
        EXPECT_TRUE(eventually([&] { return !fs::exists(entry); }));

        // Two toggles in a row, before the entry is written: the second one turns the first
        // back, and the entry follows the last word.
        toggle();
        toggle();
        EXPECT_FALSE(tarvo_state::session::load().launch_at_login);
        std::atomic<bool> after { false };
        dispatcher->post_background([&] { after = true; }); // behind the entry's writes
        ASSERT_TRUE(eventually([&] { return after.load(); }));
        EXPECT_FALSE(fs::exists(entry));
        ASSERT_TRUE(tarvo_base::file_io::FileWriter::shared().drain(std::chrono::seconds(20)));
        EXPECT_FALSE(tarvo_state::session::load().launch_at_login);

        // Start-up brings a removed entry back when the preference says so.
        auto session = tarvo_state::session::load();
        session.launch_at_login = true;
        ASSERT_TRUE(tarvo_state::session::save(session).has_value());
        app.update([&](ui::App& a) { tray::sync(a, launch); });
        EXPECT_TRUE(eventually([&] { return fs::exists(entry); }));

        menu = tray::menu(app);
        for (QAction* a : menu->actions())
            if (a->text() == "Quit Torvane")
                a->trigger();
        EXPECT_EQ(quits, 1);

        // Unpaired: the item goes.
        ASSERT_TRUE(
            tarvo_state::links::LinkStore::save(tarvo_state::links::LinkStore {}, dir).has_value());
        app.update([&](ui::App& a) { tray::refresh(a, dir); });
        EXPECT_EQ(tray::menu(app), nullptr);
        EXPECT_FALSE(app.default_global<tarvo_ui::TrayState>().running);
        tarvo_ui::windows::set_platform(app, nullptr);
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TORVANE_DATA_DIR");
    fs::remove_all(dir);
}

} // namespace
