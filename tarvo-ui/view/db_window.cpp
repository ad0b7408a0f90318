/*
 * Carries out what the database tabs ask of the main view, on the view's own tabs, vault, status
 * line, dialogs and tunnels. A ViewDb is only three references, so work that finishes later cannot
 * keep it: dialog answers, timers and tunnel callbacks each build a new adapter from the view they
 * are given. Tabs are passed around by id and looked up again on each call, and changes that must
 * show end in a notify. The shortcut handler at the end builds the same adapter for the active tab
 * and forwards to the database operations.
 */
#include "tarvo-ui/view/db_window.hpp"

#include "tarvo-base/channel.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/status_origin.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/view/viewport_view.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tarvo_ui::view {

namespace db = db_session;

// Null both for an unknown id and for a tab of another kind, so callers holding an id from earlier
// must check. The pointer is borrowed from the tab entry and must not outlive it.
db::DbTab* ViewDb::db_tab(db::TabId id)
{
    for (auto& t : v_.tabs)
        if (t.id == id)
            if (auto* k = t.kind.as<sessions::TabKind::Database>())
                return k->tab.get();
    return nullptr;
}

std::string ViewDb::tab_title(db::TabId id)
{
    for (const auto& t : v_.tabs)
        if (t.id == id)
            return t.title;
    return {};
}

// The ids follow the order of the view's tab list.
std::vector<db::TabId> ViewDb::db_tab_ids()
{
    std::vector<db::TabId> ids;
    for (const auto& t : v_.tabs)
        if (t.kind.is_database())
            ids.push_back(t.id);
    return ids;
}

// Builds the idle terminal, moves the database tab into a session entry and appends it. The new
// tab is not brought to the front; that takes a separate show_tab with the returned id.
db::TabId ViewDb::add_db_tab(std::string title, std::unique_ptr<db::DbTab> tab)
{
    namespace core = terminal::core;
    ui::App& app = cx_;
    // Every tab carries a terminal; a database tab's is idle: nothing is ever written to it.
    auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
    // One hook is shared by the terminal and the entry's events, so both refer to the same
    // wake-up.
    auto hook = std::make_shared<core::WakeHook>();
    auto term = core::new_term_with_wake_hook(core::terminal_config(), sender, hook);
    // Transport, engine and database id are read from the tab before release() gives up its
    // pointer below. The transport goes to both the terminal view and the tab kind.
    auto transport = tab->console_transport;
    const auto theme = v_.theme;
    auto view = app.new_entity<terminal::view::TerminalViewportView>(
        [&](ui::Context<terminal::view::TerminalViewportView>&) {
            return terminal::view::TerminalViewportView(theme, term, transport, {});
        });
    sessions::SessionTab entry;
    entry.title = std::move(title);
    const auto engine = tab->engine;
    auto database = tab->database_id;
    entry.kind.value = sessions::TabKind::Database { sessions::DbTabPtr(tab.release()), engine,
        std::move(database), transport };
    entry.view = view;
    entry.focus = view.read(app).focus_handle;
    entry.events = sessions::TabEvents {
        std::make_shared<tarvo_base::Receiver<core::TerminalBackendEvent>>(std::move(receiver)),
        hook
    };
    entry.id = sessions::next_tab_id();
    // Copied out because the entry is moved from on the next line.
    const db::TabId id = entry.id;
    v_.tabs.push_back(std::move(entry));
    // Runs after the push, since the theme is applied by id and the tab has to be in the list to
    // be found.
    with_session_window(
        v_, w_, cx_, [&](sessions::SessionWindow& sw) { sessions::apply_tab_theme(sw, id); });
    return id;
}

void ViewDb::show_tab(db::TabId id)
{
    v_.view = MainView::session(id);
}

// Null while the vault is locked. The pointer leads into the view's vault, so it should not be
// kept beyond the current update.
const tarvo_state::app_state::VaultData* ViewDb::vault_data() const
{
    return v_.vault ? &v_.vault->data : nullptr;
}

tarvo_state::session::UiSession& ViewDb::session()
{
    return v_.session;
}

void ViewDb::persist_session()
{
    v_.persist_session(cx_);
}

void ViewDb::save_connection_colour(const tarvo_core::model::Database& record)
{
    // With the vault locked there is no record to change, and the request is dropped silently.
    if (!v_.vault)
        return;
    ViewVault vault_window(v_, w_, cx_);
    auto& vault = *v_.vault->vault;
    // The rows change at once; the whole file is written on the vault's writer thread, so the
    // click does not wait for it (a failed write is reported from there).
    auto written
        = vault.batch_soon([&] { return tarvo_core::model::update_database(vault, record); });
    // An error known at once is reported here and ends the call, so neither the views nor an open
    // draft take on a colour that the vault refused.
    if (!written) {
        vault_window.report_vault_failure(written.error().message());
        return;
    }
    vault_window.vault_changed();
    // A form open on the record keeps the colour when it is saved later.
    auto& form = v_.vault_views.databases;
    // The id is compared so that a draft of another connection keeps its own colour.
    if (form.draft && form.selected == record.id)
        form.draft->color = record.color;
    cx_.notify();
}

components::Look ViewDb::look() const
{
    return v_.look();
}

// This is the same flag that opens the snippet panel, so a change made from a database tab also
// holds for the other tabs.
bool& ViewDb::side_panel()
{
    return v_.snippet_panel_open;
}

std::string ViewDb::chord_label(std::string_view shortcut) const
{
    return shortcuts::chord_label(cx_, shortcut);
}

void ViewDb::set_status_error(db_session::TabId id, std::string text)
{
    // The stamp copies the text before the next statement moves it away; swapping the two would
    // stamp an empty message. The origin is the tab passed in, which need not be the one on
    // screen.
    v_.vault_views.error_stamp = tarvo_state::status_line::Stamp { text,
        status_origin(MainView::session(id), v_.vault_page) };
    v_.vault_views.error = std::move(text);
    cx_.notify();
}

// The returned key comes from the activity log and identifies the entry just recorded.
std::string ViewDb::record_problem(
    std::string subject, std::string message, std::optional<tarvo_state::activity::QueryLine> query)
{
    auto key = tarvo_state::activity::db_failed(
        v_.activity, std::move(subject), std::move(message), std::move(query));
    cx_.notify();
    return key;
}

void ViewDb::open_text_prompt(
    std::string title, std::string text, std::function<void(DbWindow&, std::string)> submit)
{
    // The answer arrives in a later update, when this adapter is gone. The lambda therefore owns
    // only submit and builds a new adapter from the arguments it receives.
    v_.open_text_prompt_with(
        std::move(title), std::move(text), false,
        [submit = std::move(submit)](
            TarvoView& v, std::string answer, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewDb again(v, w, cx);
            submit(again, std::move(answer));
        },
        cx_);
}

void ViewDb::ask_confirm(std::string title, std::string message, std::string confirm_label,
    std::function<void(DbWindow&)> confirmed)
{
    // The view has one place for a question, so a new one replaces a question still open, whose
    // callback is then not run.
    v_.confirm = Confirm { std::move(title), std::move(message), std::move(confirm_label),
        [confirmed = std::move(confirmed)](
            TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewDb again(v, w, cx);
            confirmed(again);
        } };
}

void ViewDb::ask_choice(std::string title, std::string message, std::string alternate_label,
    std::function<void(DbWindow&)> alternate, std::string confirm_label,
    std::function<void(DbWindow&)> confirmed)
{
    // Confirm takes the confirming label and action before the alternate ones, the reverse of this
    // method's parameters; mixing them up would compile and swap the two buttons.
    Confirm c { std::move(title), std::move(message), std::move(confirm_label),
        [confirmed = std::move(confirmed)](
            TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewDb again(v, w, cx);
            confirmed(again);
        },
        std::move(alternate_label),
        [alternate = std::move(alternate)](
            TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewDb again(v, w, cx);
            alternate(again);
        } };
    v_.confirm = std::move(c);
}

void ViewDb::close_session_tab(db_session::TabId id)
{
    with_session_window(
        v_, w_, cx_, [id](sessions::SessionWindow& s) { sessions::close_tab(s, id); });
    cx_.notify();
}

// Writes the clipboard, marks the button named by key as copied and clears the mark after 1400 ms,
// unless a newer copy has taken it over.
void ViewDb::copy_with_flash(std::string text, std::string key)
{
    widget_kit::clipboard::write_text(
        std::move(text), widget_kit::clipboard::CopySource::ContextMenu);
    auto& s = v_.db_state;
    s.copy_flash = std::move(key);
    // Each timer remembers the number of its own copy. With copies at 0 ms and 1000 ms, the timer
    // at 1400 ms holds 1, finds 2 and leaves the mark; the one at 2400 ms matches and clears it.
    const std::uint64_t number = ++s.copy_generation;
    ui::App& app = cx_;
    // The timer goes through a weak reference, as the window may close before it fires.
    app.dispatcher().post_at(
        app.now() + std::chrono::milliseconds(1400), [ref = weak(), owner = &app, number] {
            ref(*owner, [&](DbWindow& w) {
                // The cast holds because the reference comes from this class's own weak(), which
                // builds a ViewDb.
                auto& again = static_cast<ViewDb&>(w).v_.db_state;
                if (again.copy_generation == number) {
                    again.copy_flash.reset();
                    w.redraw();
                }
            });
        });
    cx_.notify();
}

std::optional<std::string> ViewDb::copy_flash() const
{
    return v_.db_state.copy_flash;
}

void ViewDb::database_endpoint(const tarvo_core::model::Database& saved,
    std::function<void(DbWindow&, db::EndpointOutcome)> done)
{
    // The tunnel code reports with the view and context but no window, so the new adapter takes
    // the window stored in the view. The callback may run before this call returns, when the
    // endpoint is already known.
    db_tunnel::database_endpoint(
        v_, saved,
        [done = std::move(done)](
            TarvoView& v, db_tunnel::Outcome outcome, ui::Context<TarvoView>& cx) {
            if (!v.window)
                return;
            ViewDb again(v, *v.window, cx);
            done(again, std::move(outcome));
        },
        cx_);
}

void ViewDb::release_database_endpoint(const db::DatabaseId& id)
{
    db_tunnel::release_database_endpoint(v_, id, cx_);
}

void ViewDb::open_s3_in_sftp(const db::DatabaseId& id)
{
    ViewVault(v_, w_, cx_).open_s3_in_sftp(id);
}

// The opener stays unset when the tab in front is not a database tab.
void ViewDb::open_terminal(std::string title, tarvo_state::db_admin::ToolCommand command)
{
    ViewWindow sw(v_, w_, cx_);
    sessions::LocalTabRequest request;
    request.title = std::move(title);
    request.command = std::move(command);
    // The tool runs for the database tab shown (its dialogs show only there), which shows
    // again when the tool's tab goes.
    if (const auto* active = sw.active_tab(); active && active->kind.is_database())
        request.opener = active->id;
    sessions::open_local_tab(sw, std::move(request));
}

// True means the shortcut was handled, even if the operation found nothing to do; false leaves the
// key to other handlers.
bool database_shortcut(sessions::SessionWindow& window, std::string_view id)
{
    auto* active = window.active_tab();
    if (!active || !active->kind.is_database())
        return false;
    auto& vw = ViewWindow::of(window);
    ViewDb db(vw.view(), window.window(), vw.cx());
    // The operations take the tab by id, so nothing below depends on the active pointer staying
    // valid.
    const db::TabId tab = active->id;
    if (id == "db-new-console") {
        db::db_new_console(db, tab, std::nullopt);
        return true;
    }
    if (id == "db-refresh") {
        // With the object tree or its filter field focused the tree is read again; elsewhere
        // the rows of the inner tab in front.
        const db::DbTab* t = db.db_tab(tab);
        ui::Window& win = window.window();
        // Two places count as the tree: the tree itself and its filter field. If the tab cannot be
        // found, the reload branch is taken.
        if (t
            && (win.is_focused(t->tree_focus)
                || win.is_focused(t->tree_filter.read(db.app()).focus_handle)))
            db::db_refresh_tree(db, tab);
        else
            db::db_reload(db, tab);
        return true;
    }
    if (id == "db-sidebar") {
        // The sidebar state belongs to the saved session and is persisted at once, whereas the
        // side panel below is only toggled and redrawn.
        db.session().db_sidebar_open = !db.session().db_sidebar_open;
        db.persist_session();
        db.redraw();
        return true;
    }
    if (id == "db-panel") {
        db.side_panel() = !db.side_panel();
        db.redraw();
        return true;
    }
    return false;
}

ViewDb::Ref ViewDb::weak()
{
    // Holds the view's weak entity and not this adapter, so the result may be kept after the
    // current update ends.
    return adapter_ref<ViewDb, DbWindow>(cx_.weak_entity());
}

} // namespace tarvo_ui::view
