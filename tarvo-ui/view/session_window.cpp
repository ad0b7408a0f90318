/*
 * Adapts the main view to the interfaces that the session, SSH, database and workspace code work
 * through. An adapter wraps the view, its window and the update context (v_, w_, cx_) and keeps
 * its lasting state in the view, so one can be built on the spot wherever an update supplies those
 * three. Many methods forward to a module's free function, wrapping the same three in another
 * adapter when that module needs its own interface. Work that must outlast the current update goes
 * through defer, a spawned task or a weak reference.
 */
#include "tarvo-ui/view/session_window.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/client/keys.hpp"
#include "tarvo-ui/view/db_session/key_route.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/paste_image/upload.hpp"
#include "tarvo-ui/view/serial_session/serial_tab.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/window_actions.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"
#include "tarvo-ui/view/ssh_session/events.hpp"
#include "tarvo-ui/view/ssh_session/open.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"
#include "tarvo-ui/view/status_origin.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/view/workspace_window.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view {

// The view's own list, not a copy. Adding or removing a tab may move the others, so pointers and
// references to tabs must not be kept across such a change.
std::vector<sessions::SessionTab>& ViewWindow::tabs()
{
    return v_.tabs;
}
sessions::ClosedTabs& ViewWindow::closed_tabs()
{
    return v_.closed_tabs;
}
std::optional<sessions::TerminalFind>& ViewWindow::find()
{
    return v_.find;
}
sessions::Workspaces& ViewWindow::workspaces()
{
    return v_.vault_views.workspaces.live;
}

sessions::Shown ViewWindow::shown() const
{
    switch (v_.view.kind) {
    case MainView::Kind::Vault:
        return sessions::Shown::vault();
    case MainView::Kind::Files:
        return sessions::Shown::files();
    case MainView::Kind::Session:
        return sessions::Shown::session(v_.view.id);
    case MainView::Kind::Workspace:
        return sessions::Shown::workspace(v_.view.id);
    }
    // Serves a kind outside the enumerators; the vault needs no id, so it can stand in for it.
    return sessions::Shown::vault();
}

// Changes what is shown and nothing else: focus and redraw are left to the caller, as the session
// switcher does after its call.
void ViewWindow::show(sessions::Shown s)
{
    switch (s.kind) {
    case sessions::Shown::Kind::Vault:
        v_.view = MainView::vault();
        break;
    case sessions::Shown::Kind::Files:
        v_.view = MainView::files();
        break;
    case sessions::Shown::Kind::Session:
        v_.view = MainView::session(s.id);
        break;
    case sessions::Shown::Kind::Workspace:
        v_.view = MainView::workspace(s.id);
        break;
    }
}

void ViewWindow::show_vault_page(int page)
{
    v_.view = MainView::vault();
    // Clamped before the cast, so the page number stays within 0 to 7: -1 gives page 0 and 9 gives
    // page 7.
    v_.vault_page = static_cast<VaultPage>(std::clamp(page, 0, 7));
}

bool& ViewWindow::side_panel()
{
    return v_.snippet_panel_open;
}
ui::FocusHandle ViewWindow::own_focus()
{
    return v_.focus;
}
// The active tab gets the focus first, with or without a vault. The steps after it then refine
// that for a vault page or a connected database tab.
void ViewWindow::focus_shown_control()
{
    sessions::focus_active_tab(*this);
    if (!v_.vault)
        return;
    if (v_.view.kind == MainView::Kind::Vault) {
        // The page's search field, where a page has one ("find" gives it the keys).
        vault_page_shortcut(v_, "find", w_, cx_);
        return;
    }
    // A database tab: the filter of its tables, when its sidebar shows (applied as it draws).
    auto* tab = active_tab();
    auto* db = tab ? tab->kind.as<sessions::TabKind::Database>() : nullptr;
    // Left as a request because the focus is given when the tab is next drawn: render_database_tab
    // takes it from there.
    if (db && db->tab && v_.session.db_sidebar_open && db->tab->status.connected())
        db->tab->pending_focus = components::input_focus(cx_, db->tab->tree_filter);
}
void ViewWindow::note_keystroke()
{
    // The earlier key's time has to be read before it is overwritten, as the test below needs it.
    // With a question shown at 10 and keys at 8, 12 and 13, the key at 12 sees 8 and repaints; the
    // key at 13 sees 12 and does not.
    const auto before = v_.last_key;
    v_.last_key = cx_.app().now();
    // The first key typed past a question that has not got the keys: it says where they go
    // (the key itself may repaint only its terminal).
    const auto& prompt = v_.connect_prompt;
    if (prompt && !prompt->keys && prompt->shown_at && !(before && *before >= *prompt->shown_at))
        cx_.notify();
}
std::optional<ui::Instant> ViewWindow::last_keystroke() const
{
    return v_.last_key;
}
void ViewWindow::set_status_notice(std::string text)
{
    v_.vault_views.notice = std::move(text);
    // Whatever condition came with the previous notice must not govern the new one.
    v_.vault_views.notice_holds = nullptr;
}
void ViewWindow::set_status_refusal(std::string text)
{
    // Copied here before the same string is moved into the notice.
    v_.vault_views.notice_refusal = text;
    set_status_notice(std::move(text));
}
// Points into the view's vault, so it is valid just as long as that vault stays in place; null
// while there is none.
const tarvo_state::app_state::VaultData* ViewWindow::vault_data() const
{
    return v_.vault ? &v_.vault->data : nullptr;
}
bool ViewWindow::vault_open() const
{
    return v_.vault.has_value();
}

// Null until the view has a core, so callers have to test it.
std::shared_ptr<tarvo_core::ssh::SshManager> ViewWindow::ssh_manager()
{
    return v_.core ? v_.core->manager : nullptr;
}

void ViewWindow::reload_vault_data()
{
    v_.reload_vault_data(cx_);
}

terminal::view::TabThemeColors ViewWindow::terminal_colors() const
{
    const auto& t = v_.theme;
    // Filled by position: after the dark flag come primary text, canvas, accent, danger, success
    // and warning. Two colours swapped here would still compile.
    return { t.dark, t.foreground.primary, t.surface.canvas, t.accent.foreground,
        t.status.danger.foreground, t.status.success.foreground, t.status.warning.foreground };
}

ui::Rgba ViewWindow::highlight_colour() const
{
    return v_.theme.status.warning.foreground;
}
widget_kit::theme::AppTheme ViewWindow::app_theme() const
{
    return v_.theme;
}
float ViewWindow::zoom() const
{
    // The view keeps whole percents; 125 becomes 1.25.
    return static_cast<float>(zoom_percent()) / 100.0F;
}
float ViewWindow::terminal_font_size() const
{
    return v_.session.terminal_font_size;
}
std::string ViewWindow::chord_label(std::string_view shortcut) const
{
    return shortcuts::chord_label(cx_, shortcut);
}
std::string ViewWindow::accent() const
{
    return v_.session.accent;
}
std::string ViewWindow::default_terminal_theme() const
{
    return v_.session.terminal_theme;
}
tarvo_state::session::CursorShape ViewWindow::cursor_shape() const
{
    return v_.session.cursor;
}

ViewWindow::WindowRef ViewWindow::weak()
{
    return adapter_ref<ViewWindow, sessions::SessionWindow>(cx_.weak_entity());
}

// Besides handing out the search input it switches the panel to its Snippets tab, where that input
// belongs. It does not open the panel.
std::optional<ui::Entity<widget_kit::kit::text_input::TextInput>> ViewWindow::side_panel_search()
{
    v_.side_panel.tab = side_panel::SidePanelTab::Snippets;
    return v_.side_panel.find_input;
}

std::optional<ui::AnyElement> ViewWindow::render_side_panel(sessions::TabId tab)
{
    if (!v_.snippet_panel_open)
        return std::nullopt;
    ViewPanel panel(*this);
    // The panel is brought to this tab before it is drawn. While it is closed, neither step runs.
    side_panel::follow(panel, tab);
    return side_panel::render(panel, tab);
}

std::optional<ui::AnyElement> ViewWindow::render_term_ac(sessions::TabId tab)
{
    ViewPanel panel(*this);
    return side_panel::render_term_ac(panel, tab);
}

std::optional<ui::AnyElement> ViewWindow::render_pane_drop(sessions::TabId tab)
{
    return with_workspaces(v_, w_, cx_, [&](auto& ww) {
        return vault::workspaces::render_pane_drop(ww, tab, components::col(v_.theme.accent.solid));
    });
}

void ViewWindow::open_ssh_tab(tarvo_core::model::HostId host)
{
    ssh_session::open_ssh_tab(*this, host);
}

void ViewWindow::open_database_tab(tarvo_core::model::DatabaseId database)
{
    ViewDb db(v_, w_, cx_);
    db_session::open_database_tab(db, database);
}

ui::AnyElement ViewWindow::render_database_tab(sessions::TabId id)
{
    ViewDb db(v_, w_, cx_);
    // The request is emptied as it is used, so the focus moves once. Left in place, it would pull
    // the focus back at each later drawing.
    if (auto* tab = db.db_tab(id); tab && tab->pending_focus)
        w_.focus(*std::exchange(tab->pending_focus, std::nullopt));
    return db_session::client::render_db_client(db, id, true, w_.viewport_size().width);
}

void ViewWindow::database_tab_closing(db_session::DbTab& tab)
{
    ViewDb db(v_, w_, cx_);
    db_session::db_tab_closed(db, tab);
}

bool ViewWindow::ask_before_closing_database(sessions::TabId id)
{
    // The callback keeps the tab's id alone and is given a window when it runs, because this
    // adapter and the ViewDb built here are gone once the call returns.
    ViewDb db(v_, w_, cx_);
    return db_session::db_close_asking(
        db, id, [id](db_session::DbWindow& again) { again.close_session_tab(id); });
}

sessions::DbKeyRoute ViewWindow::route_database_key(sessions::TabId id, const ui::Keystroke& key)
{
    ViewDb db(v_, w_, cx_);
    auto* tab = db.db_tab(id);
    // Without a database tab there is nothing to route the key to, and the answer is the plain
    // Focus.
    if (!tab)
        return sessions::DbKeyRoute::Focus;
    // The routing depends on whether the tab itself has the focus, so the flag is brought up to
    // date for each key, before the handlers are refreshed and the key is routed.
    for (const auto& t : v_.tabs)
        if (t.id == id)
            tab->keys.tab_focused = w_.is_focused(t.focus);
    auto handlers = db_session::client::key_handlers(db, id);
    handlers.refresh();
    return db_session::route_database_key(tab->keys, handlers, key);
}

void ViewWindow::persist_workspaces()
{
    with_workspaces(v_, w_, cx_, [](auto& ww) { vault::workspaces::persist_workspaces(ww); });
}

// The placed tab goes to the right of the target; the side is fixed here.
void ViewWindow::split_beside(sessions::TabId placed, sessions::TabId target)
{
    with_workspaces(v_, w_, cx_, [&](auto& ww) {
        vault::workspaces::split_pane(ww, placed, target, vault::workspaces::DropSide::Right);
    });
}

void ViewWindow::end_session_log(const tarvo_core::model::Uuid& row, std::int64_t since)
{
    ssh_session::close_session_log(*this, row, since);
}

void ViewWindow::connect_again(sessions::TabId tab)
{
    ssh_session::connect_again(*this, tab);
}

void ViewWindow::serial_control(sessions::TabId tab, sessions::SerialControl control)
{
    serial_session::serial_control(*this, tab, control);
}

void ViewWindow::put_image_on_server(sessions::TabId tab, tarvo_core::model::SessionId session,
    std::string bytes, std::string extension)
{
    paste_image::put_image_on_server(*this, tab, session, std::move(bytes), std::move(extension));
}

void ViewWindow::read_clipboard(
    const ui::ClipboardRequest& request, std::function<void(ui::ClipboardRead)> done)
{
    ui::read_clipboard(request, std::move(done));
}

void ViewWindow::release_database_endpoint(tarvo_core::model::DatabaseId database)
{
    ViewDb db(v_, w_, cx_);
    db.release_database_endpoint(database);
}

const sessions::KeyChain& ViewWindow::key_chain() const
{
    return v_.keys;
}

std::uint32_t ViewWindow::zoom_percent() const
{
    return v_.zoom_percent();
}

void ViewWindow::set_zoom(std::uint32_t percent)
{
    v_.set_zoom(percent, w_, cx_);
}

void ViewWindow::quit()
{
    // Deferred so that the quit action is dispatched after the current update, not from inside it.
    cx_.defer([](ui::App& a) { (void)a.dispatch_app_action(torvane::Quit {}); });
}

std::size_t ViewWindow::window_count() const
{
    return window_services(cx_).views(cx_).size();
}

bool ViewWindow::runs_in_background() const
{
    ui::App& app = cx_;
    auto* p = app.try_global<windows::Presence>();
    // No Presence registered counts as not running in the background.
    return p && p->background;
}

bool ViewWindow::tray_shown() const
{
    ui::App& app = cx_;
    auto* tray = app.try_global<TrayState>();
    return tray && tray->running;
}

void ViewWindow::retire()
{
    windows::retire(cx_);
}

std::size_t ViewWindow::live_forward_count() const
{
    return tarvo_state::forwarding::live_set(v_.vault_views.forwarding.page, v_.tunnel_statuses)
        .size();
}

void ViewWindow::stop_all_forwards()
{
    ViewVault vault(v_, w_, cx_);
    vault::forwarding::stop_all(
        vault, [](vault::VaultWindow& w) -> vault::forwarding::ForwardingState& {
            return w.views().forwarding;
        });
}

std::vector<tarvo_core::model::SessionId> ViewWindow::file_browser_sessions() const
{
    // The sessions the Files view started itself; those of SSH tabs are not among them.
    std::vector<tarvo_core::model::SessionId> out;
    for (const auto& [host, id] : v_.vault_views.sftp.host_sessions)
        out.push_back(id);
    return out;
}

void ViewWindow::ask_confirm(std::string title, std::string message, std::string confirm_label,
    std::function<void(SessionWindow&)> confirm)
{
    // Replaces any question already waiting in the view. The stored callback does not capture this
    // adapter, which is gone by the time of the answer; it builds a fresh one from the view,
    // window and context it is given then.
    v_.confirm = Confirm { std::move(title), std::move(message), std::move(confirm_label),
        [confirm = std::move(confirm)](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, w, cx);
            confirm(sw);
        } };
}

void ViewWindow::remove_window()
{
    // After this update: the window's view goes with the window. A window of the window layer
    // is removed there; any other (a headless window) through its own controls.
    ui::App& app = cx_;
    if (auto handle = windows::handle_of<TarvoView>(app, w_)) {
        cx_.defer([handle = *handle](ui::App& a) {
            // Looked up again inside the deferred job, as the window may have gone in the
            // meantime.
            if (auto* host = windows::platform(a).find(handle))
                host->remove();
        });
    } else if (auto controls = v_.controls) {
        cx_.defer([controls](ui::App&) { controls->remove(); });
    }
}

namespace {

    // What the new window is built from, bundled by value so that the task does not have to read
    // the view that asked for it.
    struct NewWindow {
        Launch launch;
        UiSession session;
        Shared shared;
        ui::Bounds bounds;
        std::optional<std::string> display;
    };

    // Opened from a task so that the new window's view is built outside this update.
    ui::Task<void> open_second_window(const std::shared_ptr<NewWindow>& kept, ui::App& app)
    {
        // The coroutine takes its parameter by reference, and the frame keeps just that reference.
        // This local copy of the pointer keeps the bundle alive until the task ends.
        auto job = kept;
        NewWindow& n = *job;
        // Session, shared parts and display are moved out, so a bundle serves for one opening.
        auto opened = open_tarvo_window(app, n.launch, std::move(n.session), std::move(n.shared),
            n.bounds, std::move(n.display));
        // A failure is logged and ends the task; the window that asked is not told.
        if (!opened) {
            activity_log::logger("tarvo_ui::view::sessions")
                ->error("the new window did not open: {}", opened.error());
            co_return;
        }
        auto& [handle, entity] = *opened;
        // The shown tab gets the keyboard focus first, then the window and the application are
        // brought to the front.
        entity.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.window)
                return;
            ViewWindow sw(v, *v.window, cx);
            sessions::focus_active_tab(sw);
        });
        auto& platform = windows::platform(app);
        if (auto* host = platform.find(handle))
            host->activate();
        platform.activate_app();
        co_return;
    }

} // namespace

// Needs an open vault and a window known to the window layer; otherwise nothing happens, so a
// headless window opens no second one.
void ViewWindow::open_new_window()
{
    if (!v_.vault)
        return;
    ui::App& app = cx_;
    auto handle = windows::handle_of<TarvoView>(app, w_);
    auto* host = handle ? windows::platform(app).find(*handle) : nullptr;
    if (!host)
        return;
    ui::Bounds b = host->screen_bounds();
    // Shifted so that the new window does not cover the old one exactly: an origin of 100, 60
    // becomes 140, 100.
    b.origin.x += 40;
    b.origin.y += 40;
    auto display = host->display();
    // std::ref hands the task the application itself, which the coroutine takes by reference.
    ui::spawn_job(app.dispatcher(), open_second_window,
        NewWindow { v_.launch, v_.session, v_.share(), b,
            display ? std::optional<std::string>(display->id) : std::nullopt },
        std::ref(app));
}

// With A shown, B and C queued and the sessions of A and C asked for, the result holds A then C,
// and B is left for show_next_prompt. The any holds a vector of ConnectPrompt, the exact type
// put_prompt looks for.
std::optional<std::any> ViewWindow::take_prompt(
    const std::vector<tarvo_core::model::SessionId>& sessions)
{
    // The questions of those sessions, the shown one first, leave with them.
    auto of_sessions = [&](const ConnectPrompt& p) {
        return std::find(sessions.begin(), sessions.end(), p.session()) != sessions.end();
    };
    std::vector<ConnectPrompt> taken;
    if (v_.connect_prompt && of_sessions(*v_.connect_prompt)) {
        taken.push_back(std::move(*v_.connect_prompt));
        v_.connect_prompt.reset();
    }
    auto& queue = v_.queued_prompts;
    for (auto it = queue.begin(); it != queue.end();)
        if (of_sessions(*it)) {
            taken.push_back(std::move(*it));
            // erase returns the element after the removed one, so the iterator advances in one
            // branch alone.
            it = queue.erase(it);
        } else {
            ++it;
        }
    if (taken.empty())
        return std::nullopt;
    // The next question comes up if none is shown now. One that belongs to other sessions stays
    // where it is.
    if (!v_.connect_prompt)
        ssh_session::show_next_prompt(*this);
    return std::any(std::move(taken));
}

// Counterpart of take_prompt. An any holding another type gives a null pointer and is ignored; the
// questions go back in the order they were taken.
void ViewWindow::put_prompt(std::any prompt)
{
    if (auto* list = std::any_cast<std::vector<ConnectPrompt>>(&prompt))
        for (auto& p : *list)
            ssh_session::show_or_queue_prompt(*this, std::move(p));
}

// Leaves both maps empty, so this window no longer lists the sessions and tunnels it hands over.
// merge_forward_maps puts them into a window.
std::pair<ViewWindow::ForwardSessions, ViewWindow::Tunnels> ViewWindow::take_forward_maps()
{
    auto& page = v_.vault_views.forwarding.page;
    return { std::exchange(page.private_sessions, {}), std::exchange(page.running, {}) };
}

// Adds to what the page already has. An incoming entry replaces one with the same host or rule,
// and the rest stay.
void ViewWindow::merge_forward_maps(ForwardSessions sessions, Tunnels tunnels)
{
    auto& page = v_.vault_views.forwarding.page;
    for (auto& [host, session] : sessions)
        page.private_sessions[host] = session;
    for (auto& [rule, tunnel] : tunnels)
        page.running[rule] = tunnel;
}

void ViewWindow::workspace_removed(std::uint64_t)
{
}

void ViewWindow::edit_workspace(std::uint64_t workspace)
{
    with_workspaces(v_, window(), cx_,
        [workspace](auto& ww) { vault::workspaces::open_workspace_editor(ww, workspace); });
}

std::optional<ssh_session::ConnectPrompt>& ViewWindow::connect_prompt()
{
    return v_.connect_prompt;
}

std::deque<ssh_session::ConnectPrompt>& ViewWindow::queued_prompts()
{
    return v_.queued_prompts;
}

std::optional<ui::Instant>& ViewWindow::question_keys_gone()
{
    return v_.question_keys_gone;
}

std::shared_ptr<tarvo_core::ssh::EventSink> ViewWindow::event_sink()
{
    return v_.core ? v_.core->sink : nullptr;
}

// Stricter than vault_data: the view can hold vault data without an underlying vault object, and
// then this is null while vault_data is not. The view keeps ownership.
tarvo_core::vault::Vault* ViewWindow::open_vault()
{
    return v_.vault && v_.vault->vault ? v_.vault->vault.get() : nullptr;
}

void ViewWindow::set_error(std::string text)
{
    set_error_of(std::nullopt, std::move(text));
}

// Records the message with the place it belongs to, then asks for a repaint, which
// set_status_notice leaves to its caller.
void ViewWindow::set_error_of(std::optional<sessions::TabId> tab, std::string text)
{
    // A tab's message belongs to that tab; another one to the view shown when it came.
    const auto origin = tab ? status_origin(MainView::session(*tab), v_.vault_page)
                            : status_origin(v_.view, v_.vault_page);
    // The stamp needs its own copy of the text, so it is made before the string is moved away.
    v_.vault_views.error_stamp = tarvo_state::status_line::Stamp { text, origin };
    v_.vault_views.error = std::move(text);
    cx_.notify();
}

void ViewWindow::vault_changed()
{
    v_.vault_views.vault_changed();
}

// Looks through the Files view, port forwarding and the database tunnels in that order, and the
// first match names the place. Sessions of SSH tabs are not searched for, so one found in none of
// the three gives nothing.
std::optional<std::string> ViewWindow::session_place(
    const tarvo_core::model::SessionId& session) const
{
    for (const auto& [host, id] : v_.vault_views.sftp.host_sessions)
        if (id == session)
            return "Files view";
    for (const auto& [host, id] : v_.vault_views.forwarding.page.private_sessions)
        if (id == session)
            return "Port Forwarding";
    // A session opened to reach a database through its host (a tab, or the form's test).
    const auto& tunnels = v_.db_tunnels;
    for (const auto& [host, id] : tunnels.sessions)
        if (id == session) {
            const auto name = tunnels.opened_for.find(session);
            // Trimming serves the test alone: a blank name such as "  " gets the general wording,
            // while any other name is shown as stored.
            if (name == tunnels.opened_for.end() || tarvo_base::text::trim(name->second).empty())
                return "a database connection";
            return fmt::format("connection {}", name->second);
        }
    return std::nullopt;
}

ssh_session::EarlyOutput& ViewWindow::early_output()
{
    return v_.early_output;
}

components::Look ViewWindow::look() const
{
    return v_.look();
}

ViewWindow::SshRef ViewWindow::weak_ssh()
{
    return adapter_ref<ViewWindow, ssh_session::SshWindow>(cx_.weak_entity());
}

// Tries this window first, where the update is already under way, then the other open ones. True
// means that the job ran, once; false means that no reachable window holds the tab.
bool ViewWindow::with_window_of(sessions::TabId tab, const std::function<void(SshWindow&)>& job)
{
    auto holds = [tab](const TarvoView& v) {
        return std::any_of(
            v.tabs.begin(), v.tabs.end(), [tab](const auto& t) { return t.id == tab; });
    };
    if (holds(v_)) {
        job(*this);
        return true;
    }
    for (auto& [w, weak] : window_services(cx_).views(cx_)) {
        // This view was checked above and is in the middle of its own update.
        if (w == &w_)
            continue;
        // Set by the job's own run, since an update that went through may still have found no
        // window or no such tab.
        bool done = false;
        (void)weak.update(cx_, [&](TarvoView& other, ui::Context<TarvoView>& ocx) {
            if (!other.window || !holds(other))
                return;
            // The adapter lives for this one call, so the job must not keep a reference to it.
            ViewWindow adapter(other, *other.window, ocx);
            job(adapter);
            done = true;
        });
        if (done)
            return true;
    }
    return false;
}

// Finds the front window anew at each call. Without one the job is dropped and the caller hears
// nothing of it.
void in_front_window(ui::App& app, const std::function<void(sessions::SessionWindow&)>& job)
{
    auto front = windows::front<TarvoView>(app);
    if (!front)
        return;
    windows::update<TarvoView>(
        app, *front, [&](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, w, cx);
            job(sw);
        });
}

void bind_tab_keys(ui::App& app)
{
    // Passes the function and not a window, so the bindings are not tied to the window in front at
    // the time of binding.
    sessions::bind_tab_keys(app, &in_front_window);
}

} // namespace tarvo_ui::view
