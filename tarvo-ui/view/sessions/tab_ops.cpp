/*
 * Carries tabs through closing, reopening and duplicating, and keeps the window's view, workspaces
 * and list of closed tabs in step. A close runs from request_close_tab through close_tab_by_user
 * and close_tab to take_tab, each layer adding its own duty: the question, the workspace view, the
 * connection, the removal. Reopening and duplicating both go through open_like, which returns
 * nothing, so its callers compare the tab count before and after to learn whether a tab was
 * opened. The lookups at the top return pointers into the window's own lists.
 */
#include "tarvo-ui/view/sessions/tab_ops.hpp"

#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/paste.hpp"

#include <algorithm>
#include <thread>

namespace tarvo_ui::view::sessions {

namespace ws = tarvo_state::workspaces;

// The pointer refers to an element of the tab vector, so adding or removing a tab can invalidate
// it; look the id up again after such a call.
SessionTab* SessionWindow::tab(TabId id)
{
    for (auto& t : tabs())
        if (t.id == id)
            return &t;
    return nullptr;
}

WorkspaceLive* SessionWindow::workspace(std::uint64_t id)
{
    for (auto& w : workspaces())
        if (w.id == id)
            return &w;
    return nullptr;
}

// Null on the vault and file views, and also when the shown id or the workspace's focus no longer
// matches a tab.
SessionTab* SessionWindow::active_tab()
{
    Shown s = shown();
    if (s.kind == Shown::Kind::Session)
        return tab(s.id);
    if (s.kind == Shown::Kind::Workspace)
        if (auto* w = workspace(s.id))
            return tab(w->focus);
    return nullptr;
}

void SessionWindow::disconnect_ssh(tarvo_core::model::SessionId session)
{
    auto manager = ssh_manager();
    if (!manager)
        return;
    // Not awaited: the tab goes at once, the session ends on the core runtime.
    manager->disconnect_in_background({ session });
}

tarvo_base::Result<std::filesystem::path, std::string> SessionWindow::save_pasted_image(
    const terminal::view::PastedImage& image)
{
    return terminal::view::save_pasted_image(image);
}

void SessionWindow::put_image_on_server(
    TabId tab, tarvo_core::model::SessionId, std::string, std::string)
{
    // Without the SSH session views' uploader the picture cannot travel.
    apply_upload_outcome(*this, tab,
        UploadOutcome { UploadOutcome::Kind::Failed, "uploads are not available here" });
}

std::optional<SessionTab> take_tab(SessionWindow& window, TabId id)
{
    auto& list = window.tabs();
    auto it
        = std::find_if(list.begin(), list.end(), [&](const SessionTab& t) { return t.id == id; });
    if (it == list.end())
        return std::nullopt;
    // Index and tab are both saved before the erase, which invalidates the iterator; the index
    // later picks the neighbour.
    const auto index = std::size_t(it - list.begin());
    SessionTab taken = std::move(*it);
    list.erase(it);
    if (window.find() && window.find()->tab == id)
        close_find_bar(window);
    // Only a tab shown on its own needs a new view here. When a workspace is shown,
    // close_tab_by_user deals with one that disappears.
    if (window.shown() == Shown::session(id)) {
        // A tool's tab gives the view back to the tab it ran for, wherever that stands.
        const auto* local = taken.kind.as<TabKind::Local>();
        const auto opener = local ? local->opener : std::nullopt;
        if (opener && window.tab(*opener))
            window.show(Shown::session(*opener));
        else if (list.empty())
            window.show(Shown::vault());
        else
            window.show(Shown::session(list[index > 0 ? index - 1 : 0].id));
    }
    std::vector<TabId> open;
    for (const auto& t : list)
        open.push_back(t.id);
    // Pruning gets the ids that are left, so it has to come after the erase.
    ws::prune(window.workspaces(), open);
    window.reload_vault_data();
    window.redraw();
    return taken;
}

void focus_active_tab(SessionWindow& window)
{
    Shown s = window.shown();
    switch (s.kind) {
    case Shown::Kind::Vault:
    case Shown::Kind::Files:
        window.window().focus(window.own_focus());
        return;
    case Shown::Kind::Session:
        if (auto* t = window.tab(s.id))
            window.window().focus(t->focus);
        return;
    case Shown::Kind::Workspace:
        if (auto* w = window.workspace(s.id)) {
            if (auto* t = window.tab(w->focus))
                window.window().focus(t->focus);
            window.redraw();
        }
        return;
    }
}

// The pump holds a weak reference to the window. Once the window is gone the call through it fails
// and the handler answers false; otherwise apply_tab_event decides whether to go on.
void start_pump(SessionWindow& window, TabId id)
{
    auto ref = window.weak();
    pump_tab_events(
        window, id, [ref](ui::App& app, TabId tab, terminal::core::TerminalBackendEvent event) {
            bool go_on = false;
            if (!ref(app,
                    [&](SessionWindow& w) { go_on = apply_tab_event(w, tab, std::move(event)); }))
                return false;
            return go_on;
        });
}

namespace {

    // Records the workspace the tab is a pane of, if there is one, so that reopen_closed_tab can
    // put it back. It has to run while the tab is still a member, that is before take_tab prunes
    // the workspaces.
    void push_closed(SessionWindow& window, TabId id, ClosedTab like)
    {
        std::optional<std::uint64_t> workspace;
        for (const auto& w : window.workspaces())
            if (std::find(w.members.begin(), w.members.end(), id) != w.members.end()) {
                workspace = w.id;
                break;
            }
        window.closed_tabs().push(ClosedEntry { std::move(like), workspace });
    }

    /// Splits `new_tab` into the workspace beside `beside`, as duplicating a pane does.
    void split_into(WorkspaceLive& w, TabId beside, TabId new_tab)
    {
        // The split is tried on a copy, and the workspace gets the new tree only if it worked; a
        // missing neighbour leaves it untouched.
        auto tree = w.tree;
        if (tree.split(beside, ws::SplitSide::Right, new_tab))
            w.set_tree(std::move(tree));
    }

} // namespace

void close_tab(SessionWindow& window, TabId id)
{
    if (SessionTab* tab = window.tab(id)) {
        // Taken before anything is shut down or removed, as the description is built from the live
        // tab.
        std::optional<ClosedTab> like = closed_form(*tab);
        if (auto* ssh = tab->kind.as<TabKind::Ssh>()) {
            if (ssh->transport)
                ssh->transport->shutdown();
            // The session, its reconnect registration and its pending question go with the tab.
            if (window.ssh_manager())
                window.disconnect_ssh(ssh->session);
            (void)window.take_prompt({ ssh->session });
            if (ssh->session_log && window.vault_open())
                window.end_session_log(*ssh->session_log, ssh->session_log_since);
        } else if (auto* serial = tab->kind.as<TabKind::Serial>()) {
            if (serial->serial.transport)
                serial->serial.transport->shutdown();
        } else if (auto* local = tab->kind.as<TabKind::Local>()) {
            if (local->transport)
                local->transport->shutdown();
        }
        if (like)
            push_closed(window, id, std::move(*like));
        // Looked up again because the calls above went through the window, and the earlier pointer
        // may no longer hold.
        tab = window.tab(id);
        if (auto* db = tab ? tab->kind.as<TabKind::Database>() : nullptr; db && db->tab)
            window.database_tab_closing(*db->tab);
        auto gone = take_tab(window, id);
        release_freed_memory_soon(window.app());
    }
    // The keys go on, visibly, in what shows in its place.
    window.focus_shown_control();
}

// If the window puts its question, this call ends with the tab still open. Every other tab, and a
// database tab that needs no question, closes at once.
void request_close_tab(SessionWindow& window, TabId id)
{
    if (SessionTab* tab = window.tab(id); tab && tab->kind.as<TabKind::Database>())
        if (window.ask_before_closing_database(id))
            return;
    close_tab_by_user(window, id);
}

void close_tab_by_user(SessionWindow& window, TabId id)
{
    // Membership and the shown workspace's panes are copied before the close, since close_tab may
    // shrink or remove the workspace they are read from.
    const bool pane = std::any_of(window.workspaces().begin(), window.workspaces().end(),
        [&](const WorkspaceLive& w) { return w.contains(id); });
    const Shown shown = window.shown();
    std::vector<TabId> members;
    if (const auto* w = shown.kind == Shown::Kind::Workspace ? window.workspace(shown.id) : nullptr)
        members = w->members;
    close_tab(window, id);
    // The last pane but one closed dissolves the workspace shown: its survivor shows alone.
    if (shown.kind == Shown::Kind::Workspace && !window.workspace(shown.id))
        for (TabId member : members)
            if (member != id && window.tab(member)) {
                window.show(Shown::session(member));
                focus_active_tab(window);
                break;
            }
    // A pane the user closed leaves the saved workspace too, whether its workspace dissolved or
    // kept its other panes; otherwise the next unlock opens it again. (Tabs that go with a
    // window, a quit or another vault keep their place in it.)
    if (pane)
        window.persist_workspaces();
}

// None as well when no tab in the list has the id.
std::optional<ClosedTab> twin_of(const std::vector<SessionTab>& tabs, TabId id)
{
    for (const auto& t : tabs)
        if (t.id == id)
            return twin_form(t);
    return std::nullopt;
}

void open_like(SessionWindow& window, const ClosedTab& like)
{
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // The last branch takes whatever is neither Local nor Host and reads its database
            // field, so a new alternative needs a branch of its own.
            if constexpr (std::is_same_v<K, ClosedTab::Local>) {
                LocalTabRequest r;
                r.cwd = k.cwd;
                r.title = k.title;
                r.group = k.group;
                open_local_tab(window, std::move(r));
            } else if constexpr (std::is_same_v<K, ClosedTab::Host>) {
                window.open_ssh_tab(k.host);
            } else {
                window.open_database_tab(k.database);
            }
        },
        like.value);
}

void reopen_closed_tab(SessionWindow& window)
{
    // The entry leaves the list even if opening it fails below, so the next call tries the one
    // closed before it.
    auto entry = window.closed_tabs().pop();
    if (!entry) {
        window.set_status_notice("No closed tab to reopen.");
        window.redraw();
        return;
    }
    const std::size_t before = window.tabs().size();
    open_like(window, entry->tab);
    if (window.tabs().size() == before) {
        window.set_status_notice("That tab's host is no longer in the vault.");
        window.redraw();
        return;
    }
    if (!entry->workspace)
        return;
    // Relies on a newly opened tab being added at the end of the list.
    TabId fresh = window.tabs().back().id;
    // The workspace may be gone by now, and the tab then stays on its own. Otherwise it is split
    // in to the right of the pane focused now, not at its former place.
    if (auto* w = window.workspace(*entry->workspace); w && !w->contains(fresh))
        split_into(*w, w->focus, fresh);
}

void duplicate_pane(SessionWindow& window, TabId id)
{
    // A full workspace takes no copy: none is opened to be left beside it.
    for (const auto& w : window.workspaces())
        if (w.contains(id) && w.members.size() >= tarvo_state::workspaces::MAX_PANES) {
            window.set_status_refusal(WORKSPACE_FULL);
            window.redraw();
            return;
        }
    // A tab that has no reopenable form ends the call here, with nothing opened and no message.
    auto twin = twin_of(window.tabs(), id);
    if (!twin)
        return;
    const std::size_t before = window.tabs().size();
    open_like(window, *twin);
    if (window.tabs().size() == before)
        return;
    TabId fresh = window.tabs().back().id;
    // A pane shown maximised hands the maximised place to its copy.
    bool zoomed = false;
    // Read before the split, because the split changes the workspace and its maximised pane might
    // not survive that.
    for (const auto& w : window.workspaces())
        zoomed = zoomed || (w.contains(id) && w.zoomed);
    // Beside the pane in its workspace; a tab in none makes a new workspace with its copy.
    window.split_beside(fresh, id);
    for (auto& w : window.workspaces())
        if (zoomed && w.contains(fresh))
            w.zoomed = fresh;
    window.redraw();
}

} // namespace tarvo_ui::view::sessions
