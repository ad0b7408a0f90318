/*
 * Builds a window's view and keeps the windows of the application in step. make_tarvo_view creates
 * the entity through build, registers it and then runs finish_opening for focus, the remembered
 * unlock and the launch request. Later changes follow one pattern: the window where a change was
 * made applies it at once, and a deferred job broadcasts it to the others, which reread the vault
 * or adopt the settings themselves. The tray's host names and the note about unsaved settings are
 * kept once per application, so every window works on the same ones.
 */
#include "tarvo-ui/view/tarvo_view.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/app/zemry_store.hpp"
#include "tarvo-ui/pairing.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/theme/terminal_font.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/updates/controller.hpp"
#include "tarvo-ui/view/input_hooks.hpp"
#include "tarvo-ui/view/key_router.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "ui/app_post.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <sys/utsname.h>

namespace tarvo_ui::view {

namespace {

    // Looks the logger up on each call, so one registered later is picked up; spdlog::get gives
    // null for an unknown name, and the default logger then stands in.
    std::shared_ptr<spdlog::logger> view_log()
    {
        auto log = spdlog::get("tarvo_ui::view");
        return log ? log : spdlog::default_logger();
    }

    /// Takes a notice away once what it says is no longer so in the vault's new snapshot (the
    /// copy it names was renamed or deleted), whichever way the snapshot was retaken.
    void notice_follows_vault(
        vault::VaultViewsState& views, const tarvo_core::model::VaultData& data)
    {
        // A notice without a check is left alone. Text and check go together, so that an old check
        // cannot take away a later notice.
        if (views.notice_holds && !views.notice_holds(data)) {
            views.notice.reset();
            views.notice_holds = nullptr;
        }
    }

} // namespace

// Joins user and machine name: "dev" on "desk.local" gives "dev@desk". A null user or one that is
// not valid UTF-8 becomes "me", while a bad node name is repaired instead of replaced.
std::string identity_label(const char* user, std::string_view node_name)
{
    std::string name
        = (user && tarvo_base::utf8::is_valid(user)) ? std::string(user) : std::string("me");
    std::string host = tarvo_base::utf8::to_valid(node_name);
    constexpr std::string_view suffix = ".local";
    if (host.size() > 5 && host.ends_with(suffix))
        host.resize(host.size() - suffix.size());
    return name + "@" + host;
}

std::string local_identity_label()
{
    // When uname fails the node name is empty, and the label ends at its "@", as in "dev@". The
    // view points into `u`, which outlives the call that copies from it.
    struct utsname u { };
    std::string_view node = uname(&u) == 0 ? std::string_view(u.nodename) : std::string_view();
    return identity_label(std::getenv("USER"), node);
}

// Whether `shared` is given decides the window's role. Without it the window is the primary one
// and shows the unlock form; with it the window takes over the given vault and core and shows no
// unlock form here, even if that vault is empty. The view is returned by value, so the observers
// set up here reach it through a weak entity and not by its address.
TarvoView TarvoView::build(Launch launch, UiSession session, std::optional<Shared> shared,
    ui::Window& window, ui::Context<TarvoView>& cx)
{
    auto& services = window_services(cx);
    bool given_shared = shared.has_value();
    install_text_input_hooks();
    TarvoView v;
    v.window = &window;
    v.controls = chrome::platform_controls(window);

    // 1. Theme from the session's appearance choices.
    theme::set_window_background(session.window_background);
    theme::set_schemes(session.dark_scheme, session.light_scheme);
    v.theme = theme::window_theme(session.window_theme, services.appearance(window));
    theme::set_terminal_font(cx.app(), session.terminal_font_family);
    // 2.
    v.focus = ui::FocusHandle::create();
    // 3. Only the first window of a locked application unlocks.
    bool unlocks = !given_shared;
    // 4.
    ViewBuilder builder(cx);
    // The vault views and the side panel are created with the theme, so it has to be settled
    // before them.
    v.vault_views = VaultViewsState::create(v.theme, builder);
    ViewPanelBuilder panel_builder(cx);
    v.side_panel = side_panel::create(panel_builder, v.theme);
    // A window opened from another with the vault open never restores the saved workspaces.
    v.vault_views.workspaces.restore_done = given_shared && shared->vault.has_value();
    // 5.
    Shared taken = given_shared ? std::move(*shared) : Shared {};
    v.vault = std::move(taken.vault);
    v.core = std::move(taken.core);
    v.core_profile = std::move(taken.core_profile);
    v.tunnel_statuses = std::move(taken.tunnel_statuses);
    // 6. Until the session tabs decide, a window without live sessions may always close.
    window.on_should_close([](ui::Window&, ui::App&) { return true; });
    // 7.
    v.activity = tarvo_state::activity::ActivityState(local_identity_label());
    v.last_input = cx.app().now();
    // 8, 9. The key router of the window, with the key handlers of the window's parts.
    v.keys = main_view_keys();
    v.key_interceptor = install_keystroke_interceptor(v, window, cx);
    // 10. Every change of the update controller redraws the window (toast, Settings).
    if (auto updates = updates::controller(cx.app()))
        v.update_observer = cx.observe(*updates,
            [](TarvoView&, const ui::Entity<updates::UpdateController>&,
                ui::Context<TarvoView>& vcx) { vcx.notify(); });
    // 11.
    auto weak = cx.weak_entity();
    // A Ctrl key released while another window has the keyboard sends no key-up here, so the flag
    // is dropped on deactivation; otherwise the window would go on as if the key were down.
    // Nothing is redrawn when it was not held.
    v.activation_observer
        = services.observe_activation(window, [weak, &app = cx.app()](bool active) {
              weak.update(app, [&](TarvoView& tv, ui::Context<TarvoView>& vcx) {
                  if (active || !tv.ctrl_held)
                      return;
                  tv.ctrl_held = false;
                  vcx.notify();
              });
          });
    v.appearance_observer = services.observe_appearance(
        window, [weak, &app = cx.app()](theme::SystemAppearance a) {
            weak.update(app,
                [&](TarvoView& tv, ui::Context<TarvoView>& vcx) { tv.apply_window_theme(a, vcx); });
        });
    // 12.
    v.primary = !given_shared;
    v.snippet_panel_open = session.snippet_panel_open;
    v.activity_open = session.activity_open;
    v.launch = std::move(launch);
    // Copied out first, because the next lines move the whole session into the view.
    std::optional<std::string> preferred = session.last_profile;
    v.session = std::move(session);
    if (unlocks)
        v.show_unlock(std::move(preferred), false, cx);
    return v;
}

// Continues build's numbered steps, once the entity exists and is registered.
void TarvoView::finish_opening(ui::Window& w, ui::Context<TarvoView>& cx)
{
    // 13.
    if (unlock)
        w.focus(components::input_focus(cx, unlock->password_input));
    // 14. Start-up unlock with the password remembered in the keyring.
    if (primary && session.keep_unlocked && !vault && unlock && !unlock->busy && !unlock->creating
        && unlock->selected) {
        // Reached only for a selected, existing vault whose unlock form is idle; a form that is
        // busy or creating a vault is left as it is.
        recall_unlock(*unlock->selected, cx);
    }
    // 15. Only the first window handles its launch's first request.
    if (primary) {
        // A background launch that merely asks to be shown is not handled, so it stays in the
        // background. Any other request is handled even then, and so is Show in an ordinary
        // launch.
        LaunchRequest first = launch.request;
        bool show = std::holds_alternative<LaunchRequest::Show>(first.value);
        if (!(launch.background && show))
            handle_launch_request(std::move(first), w, cx);
    }
    // 16.
    schedule_lock_timer(cx);
}

ui::Entity<TarvoView> make_tarvo_view(ui::App& app, ui::Window& window, Launch launch,
    UiSession session, std::optional<Shared> shared)
{
    // The scale is read before `session` is moved into build below.
    apply_zoom(window, session.ui_scale_percent);
    auto entity = app.new_entity<TarvoView>([&](ui::Context<TarvoView>& cx) {
        return TarvoView::build(
            std::move(launch), std::move(session), std::move(shared), window, cx);
    });
    // The registration holds a weak handle, so it does not keep the view of a closed window alive.
    register_view(app, window, entity.downgrade());
    bind_tab_keys(app);
    entity.update(
        app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { v.finish_opening(window, cx); });
    return entity;
}

// Gives what build takes as `shared` when a further window is opened from this one.
Shared TarvoView::share() const
{
    return Shared { vault, core, core_profile, tunnel_statuses };
}

namespace {

    /// The forms that edit a record follow what another window (or device) saved of it.
    void forms_follow_vault(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        if (!v.window || !v.vault)
            return;
        ViewVault page(v, *v.window, cx);
        vault::hosts::follow_vault(page, v.vault_views.hosts);
    }

} // namespace

// This window's copy is new when the call returns, so the caller can read it at once; the other
// windows follow in a deferred job, after the current update. With a single window there is nobody
// to tell.
void TarvoView::reload_vault_data(ui::Context<TarvoView>& cx)
{
    refresh_vault_copy(cx);
    auto& services = window_services(cx);
    if (services.views(cx).size() < 2)
        return;
    ui::Window* origin = window;
    cx.defer([origin](ui::App& app) {
        window_services(app).broadcast(
            app, origin, [](TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
                v.refresh_vault_copy(vcx);
                // Their open pickers and menus list the old vault's rows.
                v.vault_views.vault_changed();
            });
    });
}

// The counterpart of reload_vault_data for a change of one host: every window rereads a single row
// where it can, instead of the whole vault.
void TarvoView::reload_host(const tarvo_core::model::HostId& host, ui::Context<TarvoView>& cx)
{
    refresh_host_copy(host, cx);
    auto& services = window_services(cx);
    if (services.views(cx).size() < 2)
        return;
    ui::Window* origin = window;
    // The host id is captured by value, since the job runs after this call has returned and the
    // caller's reference may be gone.
    cx.defer([origin, host](ui::App& app) {
        window_services(app).broadcast(
            app, origin, [host](TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
                v.refresh_host_copy(host, vcx);
                v.vault_views.vault_changed();
            });
    });
}

// Patches one host into the snapshot in place, and falls back to the full reload whenever that
// cannot be done.
void TarvoView::refresh_host_copy(const tarvo_core::model::HostId& host, ui::Context<TarvoView>& cx)
{
    if (!vault) {
        refresh_vault_copy(cx);
        return;
    }
    auto row = tarvo_core::model::host(*vault->vault, host);
    // Three cases lead to the full reload: the read failed, the host no longer exists, or the
    // snapshot did not take the row. Only the first is an error and is logged.
    if (!row || !*row || !vault->data.apply_host(**row)) {
        if (!row)
            view_log()->warn("host reread failed: {}", row.error().message());
        refresh_vault_copy(cx);
        return;
    }
    // The data was changed in place, so it needs a new revision just as a full reload gives it
    // one.
    vault->revision = tarvo_state::app_state::OpenVault::new_revision();
    for (auto& pane : vault_views.sftp.panes)
        pane.s.header.reset();
    notice_follows_vault(vault_views, vault->data);
    forms_follow_vault(*this, cx);
    // The tray's names follow the hosts in order: one name changes, or one comes in.
    auto& tray = cx.app().default_global<TrayState>().hosts;
    const auto& hosts = vault->data.hosts;
    auto at = std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.id == host; });
    auto index = at - hosts.begin();
    // Equal sizes mean a known host changed: its name is overwritten at its index. One name too
    // few means a new host: with hosts a, b, c and tray names a, c, b has index 1 and goes in
    // before c. The list is common to all windows, so after the first has inserted the name, the
    // next ones find equal sizes and write the same name again. Any other difference rebuilds the
    // list.
    if (tray.size() == hosts.size()) {
        tray[static_cast<std::size_t>(index)] = at->name;
    } else if (tray.size() + 1 == hosts.size()) {
        tray.insert(tray.begin() + index, at->name);
    } else {
        tray.clear();
        for (const auto& h : hosts)
            tray.push_back(h.name);
    }
    cx.notify();
}

// Retakes the whole snapshot for this window. Without an open vault it only empties the tray's
// host names.
void TarvoView::refresh_vault_copy(ui::Context<TarvoView>& cx)
{
    if (!vault) {
        cx.app().default_global<TrayState>().hosts.clear();
        cx.notify();
        return;
    }
    auto loaded = tarvo_state::app_state::VaultData::load(*vault->vault);
    // The Files page looks a host's header up again after any change of the vault.
    for (auto& pane : vault_views.sftp.panes)
        pane.s.header.reset();
    // A failed load keeps the old data and its revision, and the tray names below are then built
    // from that old data.
    if (!loaded) {
        view_log()->error("vault reload failed: {}", loaded.error().message());
    } else {
        // The new data must be in place before the notice and the forms are brought in line, as
        // both go by it.
        vault->data = std::move(*loaded);
        vault->revision = tarvo_state::app_state::OpenVault::new_revision();
        notice_follows_vault(vault_views, vault->data);
        forms_follow_vault(*this, cx);
        // With nothing unsaved here, the stored state is read back, which brings in what another
        // window stored. Unsaved changes are written instead, because reading would discard them.
        if (vault->zemry_saved()) {
            auto read = tarvo_state::zemry_store::load(
                tarvo_state::app_state::zemry_path(vault->vault->path));
            // Both members get the same value, so the learner counts as unchanged until it next
            // differs from what was stored.
            vault->learner = read;
            vault->saved_learner = std::move(read);
        } else {
            vault->save_zemry();
        }
    }
    std::vector<std::string> names;
    names.reserve(vault->data.hosts.size());
    for (const auto& host : vault->data.hosts)
        names.push_back(host.name);
    cx.app().default_global<TrayState>().hosts = std::move(names);
    cx.notify();
}

namespace {

    /// What the last write of session.json left unsaved, for every window.
    struct SessionUnsaved {
        // Empty while no write has failed, and again once a later one succeeds.
        std::optional<std::string> why;
    };

} // namespace

std::optional<std::string> TarvoView::session_unsaved(ui::App& app)
{
    return app.default_global<SessionUnsaved>().why;
}

void TarvoView::persist_session(ui::Context<TarvoView>& cx)
{
    // Written behind the window: a slow folder holds the file writer's thread, not this one.
    // How it went comes back here, to this window's status line.
    auto told = [post = ui::AppPost(cx.app()), weak = cx.weak_entity()](
                    const tarvo_base::Result<void, tarvo_base::IoError>& saved) {
        // Only the error text is taken here, as this may run on the writer's thread; the
        // application's state and the view are touched in the posted job alone.
        std::optional<std::string> failed;
        if (!saved)
            failed = saved.error().text;
        post([weak, failed](ui::App& app) {
            auto& unsaved = app.default_global<SessionUnsaved>().why;
            if (!failed) {
                unsaved.reset();
                return;
            }
            view_log()->warn("session not saved: {}", *failed);
            // Recorded for the application first, so the failure is known even if the window that
            // saved has closed and the weak update does nothing.
            unsaved
                = fmt::format("Settings not saved: {}. They apply until Torvane quits.", *failed);
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                v.vault_views.error = *unsaved;
                v.vault_views.error_stamp.reset();
                vcx.notify();
            });
        });
    };
    tarvo_state::session::save_behind(session, std::move(told));
    auto& services = window_services(cx);
    if (services.views(cx).size() < 2)
        return;
    // The others get the settings as they are now, whatever changes before the deferred job runs,
    // and without waiting for the write to succeed.
    UiSession copy = session;
    ui::Window* origin = window;
    cx.defer([origin, copy = std::move(copy)](ui::App& app) {
        window_services(app).broadcast(
            app, origin, [copy](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& vcx) {
                v.adopt_session(copy, w, vcx);
            });
    });
}

namespace {
    // Names the settings that change how terminal text is drawn. The interface scale is one of
    // them, since zoom alters the size of the text as well.
    bool terminal_text_differs(const UiSession& a, const UiSession& b)
    {
        return a.terminal_font_family != b.terminal_font_family
            || a.terminal_font_size != b.terminal_font_size
            || a.terminal_native_rendering != b.terminal_native_rendering
            || a.ui_scale_percent != b.ui_scale_percent;
    }
} // namespace

// Takes over settings that another window broadcast. It neither saves nor broadcasts them again,
// so one change does not circle between the windows; equal settings cost nothing.
void TarvoView::adopt_session(UiSession received, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (received == session)
        return;
    // Compared before `session` is overwritten; afterwards the two would no longer differ.
    const bool terminal_text = terminal_text_differs(received, session);
    session = std::move(received);
    // Zoom and font come before the tabs, so that terminals shaping their text again do so with
    // the new values.
    apply_zoom(w, zoom_percent());
    theme::set_terminal_font(cx.app(), session.terminal_font_family);
    apply_to_tabs(terminal_text, w, cx);
    apply_window_looks(w, cx);
}

// Applies settings changed in this window to this window alone; saving them and telling the others
// is the work of persist_session.
void TarvoView::apply_own_session(UiSession next, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (next == session)
        return;
    const bool terminal_text = terminal_text_differs(next, session);
    session = std::move(next);
    apply_zoom(w, zoom_percent());
    apply_to_tabs(terminal_text, w, cx);
    apply_window_looks(w, cx);
}

void TarvoView::apply_to_tabs(bool terminal_text, ui::Window& w, ui::Context<TarvoView>& cx)
{
    // Only a change of how terminal text is drawn makes the terminals shape their text again;
    // any other setting re-themes them, which leaves an unchanged theme's text alone.
    with_session_window(*this, w, cx, [&](sessions::SessionWindow& sw) {
        if (terminal_text)
            sessions::apply_terminal_settings(sw);
        else
            sessions::apply_all_tab_themes(sw);
    });
}

// The setters for background and schemes take no window, while the theme is worked out for this
// window from the system appearance it has now.
void TarvoView::apply_window_looks(ui::Window& w, ui::Context<TarvoView>& cx)
{
    theme::set_window_background(session.window_background);
    theme::set_schemes(session.dark_scheme, session.light_scheme);
    apply_window_theme(window_services(cx).appearance(w), cx);
    w.refresh();
    cx.notify();
}

// Closes the topmost layer and tells whether there was one, so each call peels off one step: first
// the vault menu, then the confirmation together with the overlays of the vault views, then the
// pairing prompt. While the palette or the session switcher is open it does nothing and returns
// false.
bool TarvoView::dismiss_overlays(ui::Context<TarvoView>& cx)
{
    if (palette || session_switcher)
        return false;
    if (vault_menu) {
        vault_menu.reset();
        cx.notify();
        return true;
    }
    // Taken out before the test below, whose `||` stops at the first true side; this way the
    // confirmation goes even when the vault views closed something too.
    bool closed = std::exchange(confirm, std::nullopt).has_value();
    if (vault_views.dismiss_overlays() || closed) {
        cx.notify();
        return true;
    }
    // Escape on the pairing prompt denies the pairing; only this window is redrawn.
    if (vault && pairing::prompt() && pairing::deny()) {
        cx.notify();
        return true;
    }
    return false;
}

} // namespace tarvo_ui::view
