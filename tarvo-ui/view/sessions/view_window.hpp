/*
 * Adapts a main view V to the SessionWindow interface, so that the tab operations can run on it
 * without knowing its type. ViewSessionWindow owns nothing: its methods read and write the view's
 * fields through references, or pass the call to the view's context, the launch targets or the
 * window registry. Code that runs later must not keep the adapter, so weak() and the stored
 * confirm action build a new one when they are called. The two functions at the end connect the
 * adapter to folder launches and to the keystroke router.
 */
#pragma once

// The tab operations over a window's main view: SessionWindow made of the main view's own
// fields. Written over the view type V (the application's TarvoView) so that the main view
// needs only to hold the session state under these names:
//   std::vector<SessionTab> tabs; ClosedTabs closed_tabs; std::optional<TerminalFind> find;
// and the live workspaces, reached through live_workspaces(V&) found by argument-dependent
// lookup. Everything else is read from the fields the main view already has.
// Threading: UI thread only.

#include "tarvo-ui/presence.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/startup.hpp"
#include "tarvo-ui/view/launch_requests.hpp"
#include "tarvo-ui/view/main_view.hpp"
#include "tarvo-ui/view/sessions/key_router.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::view::sessions {

// Meant to live for one call only: it holds plain references to the view, the window and the
// context, and the context is valid just for the current update.
template <class V> class ViewSessionWindow final : public SessionWindow {
public:
    ViewSessionWindow(V& v, ui::Window& w, ui::Context<V>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
    {
    }

    std::vector<SessionTab>& tabs() override { return v_.tabs; }
    ClosedTabs& closed_tabs() override { return v_.closed_tabs; }
    std::optional<TerminalFind>& find() override { return v_.find; }
    Workspaces& workspaces() override { return live_workspaces(v_); }
    Shown shown() const override
    {
        switch (v_.view.kind) {
        case MainView::Kind::Vault:
            return Shown::vault();
        case MainView::Kind::Files:
            return Shown::files();
        case MainView::Kind::Session:
            return Shown::session(v_.view.id);
        case MainView::Kind::Workspace:
            return Shown::workspace(v_.view.id);
        }
        return Shown::vault();
    }
    // Changes the view only; the caller moves the keyboard focus and calls redraw().
    void show(Shown s) override
    {
        switch (s.kind) {
        case Shown::Kind::Vault:
            v_.view = MainView::vault();
            break;
        case Shown::Kind::Files:
            v_.view = MainView::files();
            break;
        case Shown::Kind::Session:
            v_.view = MainView::session(s.id);
            break;
        case Shown::Kind::Workspace:
            v_.view = MainView::workspace(s.id);
            break;
        }
    }
    void show_vault_page(int page) override
    {
        v_.view = MainView::vault();
        // The number is cast straight to VaultPage, so the order of its enumerators has to match
        // the page numbers the shortcuts use, 0 to 7.
        v_.vault_page = VaultPage(page);
    }
    bool& side_panel() override { return v_.snippet_panel_open; }

    ui::App& app() override { return cx_; }
    ui::Window& window() override { return w_; }
    ui::FocusHandle own_focus() override { return v_.focus; }
    void redraw() override { cx_.notify(); }
    void set_status_notice(std::string text) override
    {
        v_.vault_views.status_notice = std::move(text);
    }
    const tarvo_state::app_state::VaultData* vault_data() const override
    {
        // Points into the view's open vault and is null while there is none; do not keep it past a
        // call that may close or reload the vault.
        return v_.vault ? &v_.vault->data : nullptr;
    }
    bool vault_open() const override { return v_.vault.has_value(); }
    std::shared_ptr<tarvo_core::ssh::SshManager> ssh_manager() override
    {
        // Null until the core exists, which callers such as disconnect_ssh check for.
        return v_.core ? v_.core->manager : nullptr;
    }
    void reload_vault_data() override { v_.reload_vault_data(cx_); }
    terminal::view::TabThemeColors terminal_colors() const override
    {
        const auto& t = v_.theme;
        // Filled by position, so the order has to follow the fields of TabThemeColors.
        return { t.dark, t.foreground.primary, t.surface.canvas, t.accent.solid,
            t.status.danger.foreground, t.status.success.foreground, t.status.warning.foreground };
    }
    ui::Rgba highlight_colour() const override { return v_.theme.status.warning.foreground; }
    std::string accent() const override { return v_.session.accent; }
    std::string default_terminal_theme() const override { return v_.session.terminal_theme; }
    widget_kit::theme::AppTheme app_theme() const override { return v_.theme; }
    float zoom() const override { return tarvo_ui::scale::factor(); }
    float terminal_font_size() const override { return v_.session.terminal_font_size; }
    std::string chord_label(std::string_view id) const override
    {
        return tarvo_ui::shortcuts::chord_label(cx_, id);
    }

    WindowRef weak() override
    {
        auto weak = cx_.weak_entity();
        ui::Window* w = &w_;
        return [weak, w](ui::App& app, const std::function<void(SessionWindow&)>& job) {
            // If the view is gone, update yields no value, the job does not run and the caller
            // gets false. The captured window pointer is used only inside the job's update, that
            // is after the view was found.
            return weak
                .update(app,
                    [&](V& v, ui::Context<V>& cx) {
                        ViewSessionWindow sw(v, *w, cx);
                        job(sw);
                        return true;
                    })
                .value_or(false);
        };
    }

    void open_ssh_tab(tarvo_core::model::HostId host) override
    {
        ui::App& app = cx_;
        // Without a registered opener nothing happens, and callers notice it by the unchanged tab
        // count. The compile-time test leaves the call out for a view type the opener does not
        // accept.
        if (auto* t = app.try_global<LaunchTargets>(); t && t->open_ssh_tab)
            if constexpr (requires { t->open_ssh_tab(v_, host, cx_); })
                t->open_ssh_tab(v_, host, cx_);
    }
    void open_database_tab(tarvo_core::model::DatabaseId) override { }
    void persist_workspaces() override { }

    void ask_confirm(std::string title, std::string message, std::string label,
        std::function<void(SessionWindow&)> confirm) override
    {
        using ConfirmT = std::decay_t<decltype(*v_.vault_views.confirm)>;
        // There is one slot for a question: a new one replaces a question still open, whose action
        // is then dropped without running.
        v_.vault_views.confirm = ConfirmT { std::move(title), std::move(message), std::move(label),
            [confirm](V& v, ui::Window& w, ui::Context<V>& cx) {
                ViewSessionWindow sw(v, w, cx);
                confirm(sw);
            } };
    }
    bool confirm_open() const override { return v_.vault_views.confirm.has_value(); }
    void run_confirm() override
    {
        // Call it only while confirm_open() is true, as the optional is dereferenced unchecked.
        // The question is moved out and the slot emptied before the action runs, so the action may
        // ask a new question without having it wiped afterwards.
        auto c = std::move(*v_.vault_views.confirm);
        v_.vault_views.confirm.reset();
        if (c.action)
            c.action(v_, w_, cx_);
    }
    void close_confirm() override { v_.vault_views.confirm.reset(); }
    bool prompt_open() const override
    {
        return v_.connect_prompt.has_value() || v_.text_prompt.has_value();
    }
    void close_prompts() override
    {
        v_.connect_prompt.reset();
        v_.text_prompt.reset();
    }
    bool dismiss_overlays() override { return v_.dismiss_overlays(cx_); }
    std::uint32_t zoom_percent() const override { return tarvo_ui::scale::PERCENT; }
    void set_zoom(std::uint32_t percent) override { v_.set_zoom(percent, w_, cx_); }
    void quit() override
    {
        // Deferred, so the quit action is dispatched after the current update has finished with
        // the view.
        cx_.defer([](ui::App& a) { (void)a.dispatch_app_action(torvane::Quit {}); });
    }

    std::size_t window_count() const override
    {
        ui::App& app = cx_;
        return tarvo_ui::windows::views<V>(app, std::nullopt).size();
    }
    bool runs_in_background() const override
    {
        ui::App& app = cx_;
        auto* p = app.try_global<tarvo_ui::Presence>();
        // Counts as not running in the background when no presence has been set up.
        return p && p->background;
    }
    bool tray_shown() const override
    {
        // The hook is optional; without it the tray counts as not shown.
        auto* running = tarvo_ui::startup_hooks().tray_running;
        return running && running(cx_);
    }
    void retire() override { tarvo_ui::presence::retire(cx_); }
    void remove_window() override
    {
        if (auto h = tarvo_ui::windows::handle_of<V>(cx_, w_))
            if (auto* host = tarvo_ui::windows::platform(cx_).find(*h))
                cx_.defer([host](ui::App&) { host->remove(); });
    }

private:
    V& v_;
    ui::Window& w_;
    ui::Context<V>& cx_;
};

/// The launch targets the session tabs serve for the view type: a folder opens a local tab.
template <class V> void install_session_targets(ui::App& app)
{
    app.default_global<LaunchTargets>().open_local_tab
        = [](V& v, LocalTabSpec spec, ui::Context<V>& cx) {
              // A view that is not attached to a window cannot host a tab, so the request is
              // dropped.
              if (!v.window)
                  return;
              ViewSessionWindow<V> sw(v, *v.window, cx);
              LocalTabRequest r;
              if (spec.cwd)
                  r.cwd = std::filesystem::path(*spec.cwd);
              r.title = std::move(spec.title);
              r.group = std::move(spec.group);
              r.branch = std::move(spec.branch);
              r.from = std::move(spec.from);
              if (spec.command)
                  r.command = tarvo_state::db_admin::ToolCommand { *spec.command, {}, {} };
              open_local_tab(sw, std::move(r));
          };
}

/// The window's keystroke router over its main view.
template <class V> ui::Subscription install_view_router(V& v, ui::Window& w, ui::Context<V>& cx)
{
    // This adapter ends with the function; the router keeps only the weak reference, which makes a
    // new adapter for each job.
    ViewSessionWindow<V> sw(v, w, cx);
    return install_session_router(cx, w, sw.weak());
}

} // namespace tarvo_ui::view::sessions
