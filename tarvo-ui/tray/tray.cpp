/*
 * Keeps one status-area item in step with the paired apps and turns its clicks into launch
 * requests. sync creates or drops the Item in TrayHolder and sets TrayState::running, while
 * rebuild_menu reads TrayState::hosts and the saved preference when the menu is about to open.
 * Clicks on the icon, "Show Torvane" or a host go to deliver, which opens a window or sends
 * through the launch channel. The login row saves the preference first and leaves the autostart
 * entry to a background job, which shares autostart_mutex with the job that sync starts.
 */
#include "tarvo-ui/tray/tray.hpp"

#include "tarvo-state/app/session.hpp"
#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/tray/autostart.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/app_post.hpp"
#include "ui/ui.hpp"
#include "updater/install.hpp"

#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <fmt/format.h>

#include <mutex>

namespace tarvo_ui::tray {

namespace {

    auto log()
    {
        return activity_log::logger("tarvo_ui::tray");
    }

    // Signal handlers keep a raw pointer to an Item, so it lives on the heap and stays at one
    // address while the shared_ptr moves into the holder. The handlers hang on the menu and icon
    // the Item owns, so the connections end with it.
    struct Item {
        ui::App* app = nullptr;
        Launch launch;
        // Declared before the icon so that it is destroyed after it: setContextMenu takes no
        // ownership, and the icon must not outlive its menu.
        std::unique_ptr<QMenu> menu;
        std::unique_ptr<QSystemTrayIcon> icon;
    };

    /// The running item, held for the application.
    struct TrayHolder {
        std::shared_ptr<Item> item;
    };

    // Carries over the data directory, sender and background flag, but puts in a new request
    // ("Show" by default) and leaves the third field empty, so one-off content of the source
    // launch does not come back with a tray click.
    Launch copy_of(const Launch& l, LaunchRequest request = { LaunchRequest::Show {} })
    {
        return Launch { std::move(request), l.data_dir, std::nullopt, l.sender, l.background };
    }

    // Entries of the autostart folder are written one at a time, whatever thread asks.
    std::mutex autostart_mutex;

    // The tray loads, changes and saves "launch_at_login" itself, then makes the entry follow.
    // The preference is saved behind the window at once (a second toggle reads it), the entry
    // is written off the window's thread to match the newest preference, and a failed entry
    // takes the preference back, saying why.
    void toggle_launch_at_login(ui::App& app)
    {
        auto session = tarvo_state::session::load();
        session.launch_at_login = !session.launch_at_login;
        auto path = autostart_path();
        auto program = updater::install::running_program();
        // Tested before the save, so a toggle that cannot be carried out leaves the stored
        // preference as it was.
        if (!path || !program) {
            log()->warn("launch at login not changed: no home folder or program path");
            return;
        }
        tarvo_state::session::save_behind(session, [](const auto& saved) {
            if (!saved)
                log()->warn("session.json not written: {}", saved.error().text);
        });
        app.dispatcher().post_background(
            [path = *path, program = *program, post = ui::AppPost(app)] {
                std::lock_guard lock(autostart_mutex);
                // Loaded again under the lock instead of passing in the value flipped above. After
                // a quick on and off, a late first job finds "off" and does not bring back an
                // entry the user no longer wants.
                const bool wanted = tarvo_state::session::load().launch_at_login;
                if (auto done = set_autostart(path, wanted, program); !done) {
                    log()->warn("launch at login not changed: {}", done.error());
                    post([wanted, error = done.error()](ui::App& a) {
                        auto now = tarvo_state::session::load();
                        // Takes the preference back only while it still has the value that failed.
                        // If "on" failed but the user has switched to "off" meanwhile, "off"
                        // stays.
                        if (now.launch_at_login == wanted) {
                            now.launch_at_login = !wanted;
                            tarvo_state::session::save_behind(now);
                        }
                        // The item may have been dropped while the job ran, so it is looked up
                        // now; without one the error is only in the log.
                        if (auto* holder = a.try_global<TrayHolder>(); holder && holder->item)
                            holder->item->icon->showMessage(
                                QStringLiteral("Torvane"), QString::fromStdString(error));
                    });
                    return;
                }
                log()->info("launch at login {}", wanted ? "on" : "off");
            });
    }

    void rebuild_menu(Item& item)
    {
        QMenu& m = *item.menu;
        // Deletes the actions the menu owns together with their connections, so repeated rebuilds
        // do not stack up rows or handlers.
        m.clear();
        ui::App* app = item.app;
        auto* show = m.addAction(QStringLiteral("Show Torvane"));
        QObject::connect(show, &QAction::triggered, [app] {
            app->update([](ui::App& a) {
                // Looked up at the click rather than captured, so a click that arrives after the
                // item is gone does nothing.
                auto* holder = a.try_global<TrayHolder>();
                if (holder && holder->item)
                    deliver(a, { LaunchRequest::Show {} }, holder->item->launch);
            });
        });
        const auto* state = app->try_global<TrayState>();
        if (state && !state->hosts.empty()) {
            m.addSeparator();
            m.addSection(QStringLiteral("Connect"));
            for (const auto& host : state->hosts) {
                auto* row = m.addAction(QString::fromStdString(host));
                // The host name is captured by copy: state->hosts can be refilled while this row
                // still exists.
                QObject::connect(row, &QAction::triggered, [app, host] {
                    app->update([&](ui::App& a) {
                        auto* holder = a.try_global<TrayHolder>();
                        if (holder && holder->item)
                            deliver(a, { LaunchRequest::Connect { host } }, holder->item->launch);
                    });
                });
            }
        }
        m.addSeparator();
        auto* login = m.addAction(QStringLiteral("Launch at login"));
        login->setCheckable(true);
        // The saved preference decides the check mark at each rebuild. Qt flips the mark itself on
        // a click, but the handler ignores that and inverts the stored value, so a toggle that was
        // taken back shows correctly at the next opening.
        login->setChecked(tarvo_state::session::load().launch_at_login);
        QObject::connect(login, &QAction::triggered, [app] { toggle_launch_at_login(*app); });
        m.addSeparator();
        auto* quit = m.addAction(QStringLiteral("Quit Torvane"));
        QObject::connect(quit, &QAction::triggered,
            [app] { app->update([](ui::App& a) { a.dispatch_app_action(torvane::Quit {}); }); });
    }

    // The saved preference wins: the entry is written or removed to match it.
    void bring_autostart_in_step()
    {
        const bool wanted = tarvo_state::session::load().launch_at_login;
        auto path = autostart_path();
        if (!path)
            return;
        std::error_code ec;
        const bool present = std::filesystem::exists(*path, ec);
        // True only when the entry is neither wanted nor present. A wanted entry that exists is
        // still written again, so its Exec line follows a program that has moved.
        if (wanted == present && !wanted)
            return;
        auto program = updater::install::running_program();
        if (!program)
            return;
        std::lock_guard lock(autostart_mutex);
        if (auto done = set_autostart(*path, wanted, *program); !done)
            log()->warn("launch at login not brought in step: {}", done.error());
    }

    // Off the window's thread: the home folder may be slow.
    void keep_autostart_in_step(ui::App& app)
    {
        app.dispatcher().post_background(bring_autostart_in_step);
    }

} // namespace

// Needs the UI thread and picks the route by window count; with a window open, the request only
// goes as far as the launch's sender.
void deliver(ui::App& app, LaunchRequest request, const Launch& launch)
{
    if (windows::platform(app).window_count() == 0) {
        // The deferred call owns its copy, since `launch` may belong to an Item that is dropped
        // before the call runs.
        app.defer([copy = copy_of(launch, std::move(request))](ui::App& a) {
            if (auto* opener = a.try_global<windows::MainWindowOpener>(); opener && opener->open)
                opener->open(a, copy);
        });
        return;
    }
    // A launch without a sender ends here too, the same way as a closed channel: a warning and, if
    // the item is up, a message.
    if (!launch.sender || !launch.sender->try_send(std::move(request))) {
        log()->warn("a tray request was not delivered: the launch channel is closed");
        if (auto* holder = app.try_global<TrayHolder>(); holder && holder->item)
            holder->item->icon->showMessage(
                QStringLiteral("Torvane"), QStringLiteral("Torvane could not take the request."));
    }
}

// Prefers the launch loop's launch because it carries the sender; copy_of resets its request to
// "Show", and the given directory replaces its own. Without a loop the launch has no sender, so
// deliver can then only open a first window.
void refresh(ui::App& app, const std::filesystem::path& data_dir)
{
    if (auto* loop = app.try_global<windows::LaunchLoop>(); loop && loop->state) {
        auto launch = copy_of(loop->state->launch);
        launch.data_dir = data_dir;
        sync(app, launch);
        return;
    }
    sync(app, Launch { { LaunchRequest::Show {} }, data_dir, std::nullopt, std::nullopt, false });
}

QMenu* menu(ui::App& app)
{
    auto* holder = app.try_global<TrayHolder>();
    if (!holder || !holder->item)
        return nullptr;
    // Rebuilt here as well, because a caller that reads the menu directly does not trigger
    // aboutToShow. The returned pointer is valid until sync drops the item.
    rebuild_menu(*holder->item);
    return holder->item->menu.get();
}

// Can be called repeatedly: an existing item is kept, with the launch it was created with, and
// only `running` is worked out again. The autostart job is started before the pairing test, so the
// entry is kept in step even when no app is paired.
void sync(ui::App& app, const Launch& launch)
{
    keep_autostart_in_step(app);
    const bool paired = !tarvo_state::links::LinkStore::load(launch.data_dir).apps.empty();
    auto& holder = app.default_global<TrayHolder>();
    auto& state = app.default_global<TrayState>();
    if (!paired) {
        if (holder.item)
            log()->info("tray removed: no paired app");
        holder.item.reset();
        state.running = false;
        return;
    }
    if (!holder.item) {
        auto item = std::make_shared<Item>();
        item->app = &app;
        item->launch = copy_of(launch);
        item->menu = std::make_unique<QMenu>();
        item->icon = std::make_unique<QSystemTrayIcon>();
        QPixmap pixmap;
        // A missing asset leaves the pixmap null; the item is still created, with an empty icon.
        if (auto bytes = TarvoAssets::bytes("torvane-icon.png"))
            pixmap.loadFromData(
                reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
        item->icon->setIcon(QIcon(pixmap));
        item->icon->setToolTip(QStringLiteral("Torvane"));
        item->icon->setContextMenu(item->menu.get());
        Item* raw = item.get();
        QObject::connect(item->menu.get(), &QMenu::aboutToShow, [raw] { rebuild_menu(*raw); });
        QObject::connect(item->icon.get(), &QSystemTrayIcon::activated,
            [raw](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click shows the window; the context click is left to the menu set
                // above.
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                raw->app->update(
                    [raw](ui::App& a) { deliver(a, { LaunchRequest::Show {} }, raw->launch); });
            });
        // Filled once before the icon appears, so the menu has its rows before the first
        // aboutToShow.
        rebuild_menu(*item);
        item->icon->show();
        holder.item = std::move(item);
    }
    // Both tests are needed: isVisible reports that the icon was asked to show, which it also does
    // on a desktop without a tray. A wrong true here would keep the application running with no
    // window and no icon.
    state.running = QSystemTrayIcon::isSystemTrayAvailable() && holder.item->icon->isVisible();
    log()->info("tray {}", state.running ? "shown" : "not shown: the desktop has no tray");
}

} // namespace tarvo_ui::tray
