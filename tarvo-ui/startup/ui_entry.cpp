#include "tarvo-ui/startup/ui_entry.hpp"

#include "tarvo-base/file_writer.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/run.hpp"
#include "tarvo-ui/startup/main_window.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/app.hpp"
#include "ui/qt_dispatcher.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace tarvo_ui::startup {

namespace {

    // The toolkit's own messages go to the log (target "qt"): its warnings are mostly about the
    // desktop it runs on, so they show only when asked for.
    void qt_messages(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        auto log = activity_log::logger("qt");
        auto text = message.toStdString();
        switch (type) {
        case QtDebugMsg:
            log->debug("{}", text);
            break;
        case QtInfoMsg:
        case QtWarningMsg:
            log->info("{}", text);
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            log->error("{}", text);
            break;
        }
    }

    void keep_vault_changed_outside(tarvo_core::vault::Vault& vault)
    {
        auto log = activity_log::logger("tarvo_ui::startup");
        auto kept = vault.keep_if_changed_outside();
        if (!kept)
            log->error("the vault file {} was changed outside Torvane and this session's vault "
                       "could not be kept beside it: {}",
                vault.path.string(), kept.error().message());
        else if (*kept)
            log->warn("the vault file {} was changed outside Torvane since this session last "
                      "saved it; it was not overwritten, and this session's vault was kept beside "
                      "it as {}",
                vault.path.string(), (*kept)->string());
    }

} // namespace

void window_failed(const std::string& error)
{
    std::cerr << "failed to open the Torvane window: " << error << "\n"
              << "This is usually a GPU or display problem; relaunch with TORVANE_LOG=info for "
                 "details.\n";
    std::abort();
}

std::optional<std::string> missing_display(
    const char* qpa_platform, const char* x11_display, const char* wayland_display)
{
    auto set = [](const char* v) { return v && *v; };
    if (set(qpa_platform) || set(x11_display) || set(wayland_display))
        return std::nullopt;
    return std::string("no display to open it on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

void run(Launch launch, std::function<void()> loop_ended)
{
    // This thread draws the windows: its vault changes hand the file to the writer thread.
    tarvo_core::vault::set_thread_save_wait(tarvo_core::vault::SaveWaitKind::NeverWaits);
    qInstallMessageHandler(qt_messages);
    // The toolkit still reports as the process exits, after the log's loggers are gone: those
    // late messages take the toolkit's own way out (a message there crashed the exit).
    struct HandlerReset {
        ~HandlerReset() { qInstallMessageHandler(nullptr); }
    } handler_reset;
    if (auto why = missing_display(
            std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")))
        window_failed(*why);
    static int argc = 1;
    static char name[] = "torvane";
    static char* argv[] = { name, nullptr };
    // QApplication rather than QGuiApplication: the tray needs the widgets module.
    QApplication qt(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setApplicationName(QStringLiteral("Torvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.mirelock.tarvo"));

    auto dispatcher = std::make_shared<ui::QtDispatcher>(4);
    auto app = std::make_unique<ui::App>(dispatcher);
    app->set_assets(std::make_shared<TarvoAssets>());
    windows::set_platform(*app, windows::qt_platform());

    // SIGINT and SIGTERM end the application as the Quit action does. The handler writes to a
    // pipe the event loop waits on once the main UI stands; a signal that came earlier is read
    // then.
    std::unique_ptr<QSocketNotifier> quit_watch;
    QTimer::singleShot(0, [&] {
        start_main_ui(*app, std::move(launch));
        if (quit_signal_fd() < 0)
            return;
        quit_watch = std::make_unique<QSocketNotifier>(quit_signal_fd(), QSocketNotifier::Read);
        QObject::connect(quit_watch.get(), &QSocketNotifier::activated, [&] {
            char drained[64];
            while (::read(quit_signal_fd(), drained, sizeof drained) > 0) { }
            if (quit_signalled())
                app->update([](ui::App& a) { a.dispatch_app_action(torvane::Quit {}); });
        });
    });
    qt.exec();
    // A secret copied in the last seconds is taken off the clipboard before the framework hands
    // what it owns to a clipboard manager on its way out.
    widget_kit::clipboard::forget_copied_secret();

    // Launches from now on start a new instance instead of handing their request to this one.
    if (loop_ended)
        loop_ended();
    quit_watch.reset();
    // Edits still being written on a vault's writer thread reach the file before the end.
    // Commands recorded since the last save are written first. This is local work with a
    // bound of its own, done before anything that may wait on the network.
    for (auto& [window, weak] : view::window_services(*app).views(*app))
        if (auto v = weak.upgrade())
            v->update(*app, [](view::TarvoView& tv, auto&) { view::save_recorded_history(tv); });
    std::vector<tarvo_core::vault::VaultPtr> open_vaults;
    for (auto& [window, weak] : view::window_services(*app).views(*app))
        if (auto v = weak.upgrade())
            if (const auto& open = v->read(*app).vault)
                if (std::find(open_vaults.begin(), open_vaults.end(), open->vault)
                    == open_vaults.end())
                    open_vaults.push_back(open->vault);
    // Quit waited for the writes with the window still up; what came after is written now
    // (the settings files too), all within the one bound.
    const auto deadline = std::chrono::steady_clock::now() + tarvo_core::vault::DRAIN_BOUND;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
    };
    for (const auto& vault : open_vaults)
        (void)vault->drain_saves(left());
    (void)tarvo_core::vault::drain_all_saves(left());
    (void)tarvo_base::file_io::FileWriter::shared().drain(left());
    // A vault file replaced since the last save would lose this session's vault at the next
    // start without a word: it is kept beside it, and the log says where.
    for (const auto& vault : open_vaults)
        keep_vault_changed_outside(*vault);
    open_vaults.clear();
    // From here the process ends within QUIT_BOUND, whatever a worker waits on.
    end_within(QUIT_BOUND);
    // The pool's threads are joined as the application goes: one still inside a network call
    // would hold the process, so it ends without tidying up instead.
    if (!dispatcher->wait_background_idle(std::chrono::milliseconds(500)))
        end_now("background jobs still waiting on the network");
    windows::stop_launch_loop(*app);
    // The windows go while the application that owns their views still exists.
    windows::set_platform(*app, nullptr);
    app.reset();
}

} // namespace tarvo_ui::startup
