// The real window platform: ui::QtWindow per window on the running QGuiApplication. A window
// closed by the desktop (or by its own close request) is noticed after its close event and
// removed, which runs the window-closed hooks.

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/windows/platform.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace tarvo_ui::windows {

namespace {

    // Declared early because QtHost keeps a reference to it. The constructor and remove of QtHost
    // are defined after QtPlatform, since remove needs its erase.
    class QtPlatform;

    // Watches one window's close events from outside (ui::QtWindow is final).
    class CloseWatch final : public QObject {
    public:
        explicit CloseWatch(std::function<void()> after_close)
            : after_close_(std::move(after_close))
        {
        }
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close) {
                // Whether the window agreed is known once the event has been handled.
                auto f = after_close_;
                // Queued, so it runs from the event loop after the close event has been delivered.
                // The watch is the context object: if it is destroyed first, Qt drops the call,
                // and the callback does not reach a deleted host.
                QMetaObject::invokeMethod(
                    this, [f] { f(); }, Qt::QueuedConnection);
            }
            // False passes the event on to the window, whose own handling decides whether it
            // closes.
            return false;
        }

    private:
        std::function<void()> after_close_;
    };

    // One Qt window together with the watch on its close events. QtPlatform owns it, in hosts_
    // while it is open and then in retiring_ until a later turn of the event loop.
    class QtHost final : public HostWindow {
    public:
        QtHost(
            QtPlatform& owner, ui::App& app, WindowHandle handle, const ui::WindowOptions& options);
        ~QtHost() override
        {
            // The watch goes before the window: its queued calls are dropped with it, and events
            // sent while the window is being destroyed no longer reach it.
            qt_->removeEventFilter(watch_.get());
            watch_.reset();
            qt_.reset();
        }

        WindowHandle handle() const override { return handle_; }
        ui::Window& window() override { return qt_->window(); }
        void set_root(ui::AnyView root) override { qt_->set_root(std::move(root)); }
        ui::Bounds screen_bounds() const override { return qt_->screen_bounds(); }
        std::optional<ui::DisplayInfo> display() const override { return qt_->display(); }
        bool is_active() const override { return qt_->isActive(); }
        bool is_visible() const override { return qt_->isVisible(); }
        bool is_minimized() const override { return qt_->windowStates() & Qt::WindowMinimized; }
        void activate() override
        {
            // showNormal both restores and shows, so a minimised window needs no separate show; a
            // visible one is just raised and focused.
            if (qt_->windowStates() & Qt::WindowMinimized)
                qt_->showNormal();
            else if (!qt_->isVisible())
                qt_->show();
            qt_->raise();
            qt_->requestActivate();
        }
        void minimize() override { qt_->showMinimized(); }
        // The host is not removed here: that follows from the close event, once the watch finds
        // the window no longer visible.
        bool request_close() override { return qt_->request_close(); }
        void remove() override;
        ui::QtWindow& qt() { return *qt_; }

    private:
        QtPlatform& owner_;
        ui::App& app_;
        WindowHandle handle_;
        std::unique_ptr<ui::QtWindow> qt_;
        std::unique_ptr<CloseWatch> watch_;
        bool removing_ = false;
    };

    class QtPlatform final : public Platform {
    public:
        tarvo_base::Result<HostWindow*, std::string> open_window(
            ui::App& app, const WindowOpenOptions& o) override
        {
            // Both checks come before a handle is taken or a host is built, so a failed open
            // leaves the platform unchanged. Qt needs the QGuiApplication before any QWindow is
            // created.
            if (!QGuiApplication::instance())
                return tarvo_base::fail(std::string("the UI toolkit is not running"));
            if (QGuiApplication::screens().isEmpty())
                return tarvo_base::fail(std::string("no display to open a window on"));
            ui::WindowOptions options;
            options.title = o.title;
            options.app_id = o.app_id;
            options.size = o.bounds.size;
            options.position = o.bounds.origin;
            options.min_size = o.min_size;
            options.frameless = o.client_decorations;
            options.show = o.show;
            options.focus = o.focus;
            // Ids are not reused, so a deferred erase that arrives late cannot hit a newer window.
            WindowHandle handle { next_id_++ };
            hosts_.push_back(std::make_unique<QtHost>(*this, app, handle, options));
            // The screen is matched by name on the finished window; a name that no connected
            // screen has leaves the window's screen as it was.
            if (o.display) {
                for (QScreen* s : QGuiApplication::screens())
                    if (s->name().toStdString() == *o.display)
                        hosts_.back()->qt().setScreen(s);
            }
            // The pointer survives other windows opening and closing, since the list holds
            // unique_ptrs. It ends when the removed host is cleared from retiring_.
            return static_cast<HostWindow*>(hosts_.back().get());
        }

        HostWindow* find(WindowHandle handle) override
        {
            for (auto& h : hosts_)
                if (h->handle() == handle)
                    return h.get();
            return nullptr;
        }

        std::vector<WindowHandle> window_stack() const override
        {
            // Keeps the order of ui::window_stack and skips windows without a host here: if that
            // order is 3, 9, 1 and only 1 and 3 have hosts, the result is 3, 1.
            std::vector<WindowHandle> out;
            for (ui::QtWindow* w : ui::window_stack())
                for (auto& h : hosts_)
                    if (&h->qt() == w)
                        out.push_back(h->handle());
            return out;
        }

        std::size_t window_count() const override { return hosts_.size(); }

        std::optional<WindowHandle> active_window() const override
        {
            // Null when no window of the application has the focus; no host matches it then, and
            // the result is none. The same holds when the focus is in a window that has no host.
            QWindow* focus = QGuiApplication::focusWindow();
            for (auto& h : hosts_)
                if (&h->qt() == focus)
                    return h->handle();
            return std::nullopt;
        }

        std::optional<ui::DisplayInfo> primary_display() const override
        {
            for (auto& d : ui::displays())
                if (d.primary)
                    return d;
            return std::nullopt;
        }

        // X11 and Wayland have no application activation apart from the windows' own.
        void activate_app() override { }

        void quit(ui::App& app) override
        {
            // The hooks run first, while the event loop is still going; QCoreApplication::quit
            // then tells it to exit.
            run_quit_hooks(app);
            QCoreApplication::quit();
        }

        void hide_app() override { not_implemented("hide the application"); }
        void hide_other_apps() override { not_implemented("hide other applications"); }
        void unhide_other_apps() override { not_implemented("show all applications"); }

        void erase(ui::App& app, WindowHandle handle)
        {
            auto it = std::find_if(
                hosts_.begin(), hosts_.end(), [&](auto& h) { return h->handle() == handle; });
            // A handle that has already been erased ends here, so the closed hooks do not run
            // twice for it.
            if (it == hosts_.end())
                return;
            // Taken out of hosts_ before anything else, so that find and window_count stop seeing
            // the window even if destroying it sets off further calls.
            auto doomed = std::move(*it);
            hosts_.erase(it);
            // Releases the native window at once, while the C++ object lives on in retiring_ for
            // an event that may still be running in it.
            doomed->qt().destroy();
            // The window may be removed from inside one of its own events (a key that closes
            // it): it is deleted once that event has returned to the event loop.
            retiring_.push_back(std::move(doomed));
            // With turn_ as the context, the call is dropped if the platform is destroyed first.
            // Several removals in one turn queue several calls: the first clears the list and the
            // others find it empty.
            QTimer::singleShot(0, &turn_, [this] { retiring_.clear(); });
            // The hooks see the application without this window: after the last one closes,
            // window_count() is 0.
            window_closed(app, handle);
        }

    private:
        static void not_implemented(const char* what)
        {
            // Only logged, so the caller gets no sign that nothing happened.
            activity_log::logger("tarvo_ui")->info("the desktop cannot {}: not implemented", what);
        }

        // In the order of opening, not of stacking; window_stack gives the latter.
        std::vector<std::unique_ptr<QtHost>> hosts_;
        std::vector<std::unique_ptr<QtHost>> retiring_; // removed, deleted on the next turn
        QObject turn_; // the context of that turn's call: it goes with the platform
        std::uint64_t next_id_ = 1;
    };

    QtHost::QtHost(
        QtPlatform& owner, ui::App& app, WindowHandle handle, const ui::WindowOptions& options)
        : owner_(owner)
        , app_(app)
        , handle_(handle)
        , qt_(std::make_unique<ui::QtWindow>(app, options))
    {
        // Runs after the close event has been handled. A window that refused to close is still
        // visible and is kept; one that is no longer visible is removed. The watch may hold this
        // because the host owns it and destroys it first.
        watch_ = std::make_unique<CloseWatch>([this] {
            if (!qt_->isVisible())
                remove();
        });
        qt_->installEventFilter(watch_.get());
    }

    void QtHost::remove()
    {
        // A removal can be asked for by a caller and by the watch for the same window; the flag
        // lets only the first queue an erase.
        if (std::exchange(removing_, true))
            return;
        auto* owner = &owner_;
        auto handle = handle_;
        // Deferred to the end of the update, so code that still uses the host in this update does
        // not lose it midway.
        app_.defer([owner, handle](ui::App& app) { owner->erase(app, handle); });
    }

} // namespace

std::shared_ptr<Platform> qt_platform()
{
    // Opens nothing yet; the toolkit and its screens are checked at each open_window.
    return std::make_shared<QtPlatform>();
}

} // namespace tarvo_ui::windows
