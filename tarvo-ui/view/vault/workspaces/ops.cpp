/*
 * Changes `live`, the view's list of workspaces, when the user splits, closes or moves panes, and
 * mirrors that list into the vault rows. A workspace refers to its tabs by id, so the tab list can
 * run ahead of it; `reconcile_workspaces` drops the members left behind and moves the view if its
 * workspace went with them. `persist_workspaces` rebuilds the rows from `live` and the tabs.
 * Opening a window, restoring and telling other windows about a save are queued, so they run after
 * the current update has ended.
 */
#include "tarvo-ui/view/vault/workspaces/ops.hpp"

#include "tarvo-core/model/workspace.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/qt_window.hpp"
#include "ui/task.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
namespace model = tarvo_core::model;

namespace {

    // One counter for the process rather than one per window, so ids drawn in different windows
    // cannot collide. The vault rows are keyed by the workspace's uuid instead, because this count
    // starts at 1 again in the next process.
    std::atomic<WorkspaceNumber> next_id { 1 };

    ws::SplitSide split_side(DropSide side)
    {
        switch (side) {
        case DropSide::Left:
            return ws::SplitSide::Left;
        case DropSide::Right:
            return ws::SplitSide::Right;
        case DropSide::Top:
            return ws::SplitSide::Top;
        case DropSide::Bottom:
            return ws::SplitSide::Bottom;
        }
        // Reached by a value that has no case above. The switch has no default label, so a
        // compiler can warn when a side is added without a case here.
        return ws::SplitSide::Right;
    }

    // Translates by name and not by a cast: the two enums are separate types, and nothing here
    // relies on their numbering being the same.
    model::WorkspaceLayout saved_layout(ws::WorkspaceLayout layout)
    {
        switch (layout) {
        case ws::WorkspaceLayout::columns:
            return model::WorkspaceLayout::cols;
        case ws::WorkspaceLayout::rows:
            return model::WorkspaceLayout::rows;
        case ws::WorkspaceLayout::grid:
            return model::WorkspaceLayout::grid;
        }
        return model::WorkspaceLayout::grid;
    }

    // The result points into the list itself, so adding or removing a workspace can invalidate it.
    // `split_pane` looks its workspace up a second time after `remove_tab` for this reason.
    ws::WorkspaceLive* find(TarvoView& v, WorkspaceNumber id)
    {
        for (auto& w : v.vault_views.workspaces.live)
            if (w.id == id)
                return &w;
        return nullptr;
    }

    // The view is switched before the focus moves, so `focus_active_tab` runs with the new view in
    // place. Without a window the view still changes, but no focus moves.
    void show_and_focus(TarvoView& v, MainView shown, ui::Context<TarvoView>& cx)
    {
        v.view = shown;
        if (v.window)
            with_session_window(v, *v.window, cx,
                [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
    }

    // Puts the same text in the log and in the view's `error`. It does not take back the change to
    // the live list that could not be saved.
    void report_failure(TarvoView& v, const std::string& text, ui::Context<TarvoView>& cx)
    {
        activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
        v.vault_views.error = text;
        cx.notify();
    }

    bool is_tab(const TarvoView& v, TabId id)
    {
        return std::any_of(v.tabs.begin(), v.tabs.end(),
            [&](const sessions::SessionTab& t) { return t.id == id; });
    }

    /// A window to open beside this one: with content torn off this window, or with a new tab
    /// like one of its tabs.
    struct NewWindowJob {
        // Weak, so that a queued job does not keep the source window's view alive.
        ui::WeakEntity<TarvoView> source;
        Launch launch;
        tarvo_state::session::UiSession session;
        Shared shared;
        ui::Bounds bounds;
        // A job has either `moved` or `twin`: `tear_off` fills the first,
        // `duplicate_in_new_window` the second. `moved` carries running sessions, so a failed job
        // has to hand it back, while a twin is merely a tab still to be opened and can be dropped.
        std::optional<tear_off::Moved> moved;
        std::optional<sessions::ClosedTab> twin;
    };

    // Torn-off content that found no window goes back where it came from, its shells alive.
    void give_back(ui::App& app, NewWindowJob& job)
    {
        job.source.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // ViewWindow is built on a real window, so without one nothing is given back.
            if (!v.window)
                return;
            ViewWindow sw(v, *v.window, cx);
            if (job.moved)
                tear_off::adopt(sw, std::move(*job.moved));
            else
                v.vault_views.error = "The new window did not open.";
            sessions::focus_active_tab(sw);
            cx.notify();
        });
    }

    // The window opens after the current update; the job comes in as a plain pointer owned by a
    // local of the body (g++ 12 may destroy a coroutine's by-value class parameters twice).
    ui::Task<void> open_beside(ui::App& app, NewWindowJob* raw)
    {
        // Ownership is taken before the first step that can fail, so the early returns free the
        // job too.
        std::unique_ptr<NewWindowJob> job(raw);
        // The session and the shared parts are moved out of the job here. `source` and `moved`,
        // which `give_back` needs after a failure, stay in it.
        auto opened = open_tarvo_window(
            app, job->launch, std::move(job->session), std::move(job->shared), job->bounds, {});
        if (!opened) {
            activity_log::logger("tarvo_ui::windows")
                ->error("the new window did not open: {}", opened.error());
            give_back(app, *job);
            co_return;
        }
        auto& [handle, entity] = *opened;
        // Becomes true once the content is in place. If the new view has no window it stays false,
        // and `moved` has then not been consumed, so it can still go back to the source window.
        bool filled = false;
        entity.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.window)
                return;
            ViewWindow sw(v, *v.window, cx);
            if (job->moved)
                tear_off::adopt(sw, std::move(*job->moved));
            if (job->twin)
                sessions::open_like(sw, *job->twin);
            sessions::focus_active_tab(sw);
            filled = true;
        });
        if (!filled) {
            give_back(app, *job);
            co_return;
        }
        // The content goes in first and the window is activated afterwards. A handle that no
        // longer leads to a host is skipped.
        if (auto* host = windows::platform(app).find(handle))
            host->activate();
        co_return;
    }

} // namespace

ws::WorkspaceLive* find_workspace(TarvoView& v, WorkspaceNumber id)
{
    return find(v, id);
}

void set_layout(
    TarvoView& v, WorkspaceNumber id, ws::WorkspaceLayout layout, ui::Context<TarvoView>& cx)
{
    // The preset is built from `members` and replaces the whole tree, so divider positions the
    // user dragged are lost. If no tree can be built, the workspace keeps its tree, layout and
    // zoom.
    if (auto* target = find(v, id))
        if (auto tree = ws::PaneTree::preset(layout, target->members)) {
            target->tree = std::move(*tree);
            target->layout = layout;
            target->zoomed.reset();
        }
    persist_workspaces(v, cx);
    cx.notify();
}

WorkspaceNumber next_workspace_id()
{
    return next_id.fetch_add(1);
}

std::string fresh_name(const ws::Workspaces& list)
{
    // Gaps are filled: with "Workspace 1" and "Workspace 3" in the list the result is "Workspace
    // 2". The comparison is exact, so a workspace named "workspace 1" does not block "Workspace
    // 1".
    for (std::size_t n = 1;; ++n) {
        std::string name = "Workspace " + std::to_string(n);
        if (std::none_of(list.begin(), list.end(),
                [&](const ws::WorkspaceLive& w) { return w.name == name; }))
            return name;
    }
}

std::string fresh_colour(const ws::Workspaces& list)
{
    // Applied to the workspace's colour but not to the palette, so the entries of TAB_COLOURS must
    // stay in lower case; one with a capital letter would not match and would look free for good.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    for (const char* colour : TAB_COLOURS)
        if (std::none_of(list.begin(), list.end(),
                [&](const ws::WorkspaceLive& w) { return lower(w.color) == colour; }))
            return colour;
    // Repeats move through the palette as the list grows: with 8 workspaces 8 % 8 = 0 gives the
    // first colour, with 9 it is the second.
    return TAB_COLOURS[list.size() % std::size(TAB_COLOURS)];
}

DropSide side_at(ui::Point p, ui::Bounds pane)
{
    const float w = pane.size.width, h = pane.size.height;
    // Guards the divisions below. The answer is the same as for a pointer at the exact centre.
    if (w <= 0 || h <= 0)
        return DropSide::Right;
    // Offsets from the centre as a share of the pane's own width and height, -0.5 to 0.5 inside
    // it, so the diagonals fit a pane of another shape than a square. In a 400 by 200 pane at the
    // origin, the pointer (100, 40) gives rx = -0.25 and ry = -0.3, which is Top, although it is
    // further from the centre sideways in pixels.
    const float rx = (p.x - pane.origin.x) / w - 0.5F;
    const float ry = (p.y - pane.origin.y) / h - 0.5F;
    if (std::fabs(ry) <= std::fabs(rx))
        return rx >= 0 ? DropSide::Right : DropSide::Left;
    return ry < 0 ? DropSide::Top : DropSide::Bottom;
}

// `split_offer` decides the case: Same changes nothing, Full leaves a notice, Join puts the tab
// into the target's workspace or moves it within, and no offer makes a new workspace of the two
// tabs.
void split_pane(TarvoView& v, TabId placed, TabId target, DropSide side, ui::Context<TarvoView>& cx)
{
    auto& list = v.vault_views.workspaces.live;
    // Drawn on each call, also when the tab joins an existing workspace or nothing happens, so the
    // ids in use can have gaps.
    const WorkspaceNumber id = next_workspace_id();
    const model::Uuid uuid = model::Uuid::new_v4();
    // Name and colour are chosen before `remove_tab` can dissolve a workspace, so those freed by
    // this same drop still count as taken.
    std::string name = fresh_name(list);
    std::string colour = fresh_colour(list);
    auto offer = ws::split_offer(list, placed, target);
    if (!is_tab(v, placed) || !is_tab(v, target)) {
        // A tab that closed while it was dragged.
    } else if (offer && std::holds_alternative<ws::SplitOffer::Same>(offer->value)) {
    } else if (offer && std::holds_alternative<ws::SplitOffer::Full>(offer->value)) {
        v.vault_views.notice = "A workspace holds at most " + std::to_string(MAX_PANES) + " panes.";
    } else if (offer) {
        const WorkspaceNumber joined = std::get<ws::SplitOffer::Join>(offer->value).workspace;
        ws::WorkspaceLive* w = find(v, joined);
        // A pane moved within its own workspace is cut out of the tree here and comes back through
        // the split below. `remove_tab` would dissolve a two-pane workspace at this point,
        // although the pane is about to return.
        if (w && w->contains(placed)) {
            if (auto rest = ws::PaneTree(w->tree).without(placed))
                w->set_tree(std::move(*rest));
            // Focus and zoom must not name a pane that the tree no longer holds, even for the case
            // that the split below fails.
            if (w->focus == placed)
                w->focus = w->members.front();
            if (w->zoomed == placed)
                w->zoomed.reset();
        } else {
            ws::remove_tab(list, placed);
        }
        // Looked up again because `remove_tab` may have dissolved another workspace and so changed
        // the list the first pointer leads into.
        w = find(v, joined);
        if (w) {
            // The split is tried on a copy, which becomes the workspace's tree on success alone.
            ws::PaneTree tree = w->tree;
            if (tree.split(target, split_side(side), placed)) {
                w->set_tree(std::move(tree));
                w->focus = placed;
                w->zoomed.reset();
            }
            show_and_focus(v, MainView::workspace(joined), cx);
        }
    } else {
        ws::remove_tab(list, placed);
        ws::PaneTree tree = ws::PaneTree::leaf(target);
        tree.split(target, split_side(side), placed);
        auto fresh
            = ws::WorkspaceLive::make({ std::move(name), std::move(colour), id, uuid }, tree);
        fresh.focus = placed;
        // The session's preferred preset takes the place of the plain split. The members are read
        // back from the new tree, so that the two agree. Without a preset tree, the split on the
        // side of the drop stays.
        if (auto preset = ws::PaneTree::preset(v.session.workspace_layout, fresh.members)) {
            fresh.tree = std::move(*preset);
            fresh.members = fresh.tree.leaves();
            fresh.layout = v.session.workspace_layout;
            fresh.zoomed.reset();
        }
        // Added before the view switches to its id, so the view does not name a workspace the list
        // lacks.
        list.push_back(std::move(fresh));
        show_and_focus(v, MainView::workspace(id), cx);
    }
    persist_workspaces(v, cx);
    cx.notify();
}

void close_pane(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx)
{
    // Copied before the close: once the workspace has dissolved, this is what still tells which
    // tab stood beside the closed one.
    std::vector<TabId> shown_members;
    if (v.view.kind == MainView::Kind::Workspace)
        if (auto* w = find(v, v.view.id))
            shown_members = w->members;
    if (v.window)
        with_session_window(
            v, *v.window, cx, [&](sessions::SessionWindow& s) { sessions::close_tab(s, tab); });
    // Closing the tab may already have dissolved the workspace, before reconcile could see it.
    if (v.view.kind == MainView::Kind::Workspace) {
        if (find(v, v.view.id)) {
            show_and_focus(v, v.view, cx);
        } else {
            // The workspace dissolved with this pane: its survivor shows on its own.
            auto survivor = std::find_if(shown_members.begin(), shown_members.end(),
                [&](TabId id) { return id != tab && is_tab(v, id); });
            // With members 4 and 7, closing 4 shows tab 7 on its own. If no other member is still
            // open, the window goes to the vault.
            show_and_focus(v,
                survivor != shown_members.end() ? MainView::session(*survivor) : MainView::vault(),
                cx);
        }
    }
    reconcile_workspaces(v, cx);
    // `reconcile_workspaces` saves by itself when it dissolved something. This save also covers a
    // workspace that lost a pane and lives on.
    persist_workspaces(v, cx);
    cx.notify();
}

void dissolve_workspace(TarvoView& v, WorkspaceNumber id, ui::Context<TarvoView>& cx)
{
    auto& list = v.vault_views.workspaces.live;
    auto it = std::find_if(
        list.begin(), list.end(), [&](const ws::WorkspaceLive& w) { return w.id == id; });
    if (it == list.end())
        return;
    // Read before the erase destroys the entry. The tabs stay open, since just their grouping
    // ends, and the focused one takes over the view if the workspace was on screen.
    const TabId focus = it->focus;
    list.erase(it);
    if (v.vault_views.workspaces.editor == id)
        v.vault_views.workspaces.editor.reset();
    if (v.view == MainView::workspace(id))
        show_and_focus(v, MainView::session(focus), cx);
    persist_workspaces(v, cx);
    cx.notify();
}

void confirm_close_workspace(TarvoView& v, WorkspaceNumber id, ui::Context<TarvoView>& cx)
{
    ws::WorkspaceLive* w = find(v, id);
    if (!w)
        return;
    // Nothing closes yet: this sets the question, and the callback does the work once it is
    // confirmed. It captures the id and not the pointer, because the list can change while the
    // question is open.
    v.vault_views.confirm = Confirm { "Close " + w->name + "?",
        "This disconnects " + chrome::tabs_summary(v.tabs, w->members)
            + ". Unsaved output in those terminals is lost.",
        "Close workspace", [id](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
            ws::WorkspaceLive* gone = find(view, id);
            if (!gone)
                return;
            // A copy, since closing a tab can change the members or dissolve the workspace while
            // the loop runs.
            const auto members = gone->members;
            with_session_window(view, win, vcx, [&](sessions::SessionWindow& s) {
                for (TabId member : members)
                    sessions::close_tab(s, member);
            });
            reconcile_workspaces(view, vcx);
            persist_workspaces(view, vcx);
            vcx.notify();
        } };
    cx.notify();
}

void unlink_pane(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx)
{
    auto removal = ws::remove_tab(v.vault_views.workspaces.live, tab);
    if (!removal)
        return;
    // Kept means the workspace lives on without this pane. Otherwise it has dissolved, and if that
    // was the one on screen, the tab just taken out is shown; it is still open, as only its
    // membership ended.
    if (auto* kept = std::get_if<ws::TabRemoval::Kept>(&removal->value)) {
        if (v.view == MainView::workspace(kept->workspace))
            show_and_focus(v, v.view, cx);
    } else if (v.view.kind == MainView::Kind::Workspace && !find(v, v.view.id)) {
        show_and_focus(v, MainView::session(tab), cx);
    }
    persist_workspaces(v, cx);
    cx.notify();
}

ui::Point torn_off_corner(ui::Point pointer, ui::Size size, std::optional<ui::Bounds> display)
{
    ui::Point at { pointer.x - 190, pointer.y - 22 };
    if (!display)
        return pointer;
    const float right = display->origin.x + display->size.width - size.width;
    const float bottom = display->origin.y + display->size.height - size.height;
    // The right and bottom limits apply first and the display's origin last. On a display 1920
    // wide a window of 1200 has right = 720, so a corner at 1310 moves to 720. If the window were
    // wider than the display, it would start at the display's left edge.
    at.x = std::max(display->origin.x, std::min(at.x, right));
    at.y = std::max(display->origin.y, std::min(at.y, bottom));
    return at;
}

void tear_off(
    TarvoView& v, const ws::StripItem& item, ui::Point pointer, ui::Context<TarvoView>& cx)
{
    if (!v.window || !v.vault)
        return;
    auto handle = windows::handle_of<TarvoView>(cx, *v.window);
    auto* host = handle ? windows::platform(cx).find(*handle) : nullptr;
    if (!host)
        return;
    const ui::Bounds frame = host->screen_bounds();
    // The pointer can lie outside the frame. With the frame at (300, 200) the pointer (900, -40)
    // becomes (1200, 160) on the screen.
    const ui::Point screen { frame.origin.x + pointer.x, frame.origin.y + pointer.y };
    // The display the window is on, else the primary one.
    std::optional<ui::Bounds> display;
    if (auto on = host->display())
        display = on->bounds;
    else if (auto primary = windows::platform(cx).primary_display())
        display = primary->bounds;
    ui::Size size = frame.size;
    // Cut to the display first, because `torn_off_corner` can keep inside it only a window that
    // fits.
    if (display) {
        size.width = std::min(size.width, display->size.width);
        size.height = std::min(size.height, display->size.height);
    }
    ViewWindow sw(v, *v.window, cx);
    // The item is taken out first and the tabs that remain are looked at afterwards, which treats
    // a single tab and a group alike.
    auto moved = tear_off::release_item(sw, item);
    if (!moved)
        return;
    if (v.tabs.empty()) {
        // It was all the window held: it stays where it is.
        tear_off::adopt(sw, std::move(*moved));
        sessions::focus_active_tab(sw);
        return;
    }
    // The released tabs are no longer in this window, so the view must move off a workspace that
    // left with them before the list is saved.
    reconcile_workspaces(v, cx);
    persist_workspaces(v, cx);
    auto job = std::make_unique<NewWindowJob>(NewWindowJob { cx.weak_entity(), v.launch, v.session,
        v.share(), ui::Bounds { torn_off_corner(screen, size, display), size }, std::move(*moved),
        std::nullopt });
    // `release` passes ownership to `open_beside`, which wraps the pointer again. The app goes by
    // reference, and the detached task runs on after this function returns.
    ui::spawn_on(cx.app().dispatcher(), open_beside, std::ref(cx.app()), job.release()).detach();
    cx.notify();
}

void duplicate_in_new_window(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx)
{
    if (!v.window || !v.vault)
        return;
    // No tab leaves this window, so unlike `tear_off` there is nothing to reconcile or save here.
    auto twin = sessions::twin_of(v.tabs, tab);
    auto handle = windows::handle_of<TarvoView>(cx, *v.window);
    auto* host = handle ? windows::platform(cx).find(*handle) : nullptr;
    if (!twin || !host)
        return;
    ui::Bounds bounds = host->screen_bounds();
    bounds.origin.x += 40;
    bounds.origin.y += 40;
    auto job = std::make_unique<NewWindowJob>(NewWindowJob {
        cx.weak_entity(), v.launch, v.session, v.share(), bounds, std::nullopt, std::move(*twin) });
    ui::spawn_on(cx.app().dispatcher(), open_beside, std::ref(cx.app()), job.release()).detach();
}

void persist_workspaces(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.primary || !v.session.restore_workspaces || !v.vault)
        return;
    std::vector<model::Workspace> records;
    const auto& list = v.vault_views.workspaces.live;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& w = list[i];
        model::Workspace r;
        r.id = w.uuid;
        r.name = w.name;
        r.color = w.color;
        r.layout = saved_layout(w.layout);
        r.position = static_cast<std::int64_t>(i);
        // Panes follow the order of the members, not that of the tab strip. A tab without a saved
        // host adds no pane: members 3, 5 and 8, where 5 has none, are saved as two panes. Divider
        // positions, focus and zoom are not recorded.
        for (TabId member : w.members)
            for (const auto& tab : v.tabs)
                if (tab.id == member) {
                    if (auto host = tab.saved_host())
                        r.panes.push_back(*host);
                    break;
                }
        records.push_back(std::move(r));
    }
    auto& vault = *v.vault->vault;
    // The rows change at once in memory; the file is written on the vault's writer thread, so
    // the change does not wait for it. A save asked for later replaces one still waiting, so
    // the file ends with the last list; a failed write is reported from the writer.
    auto written = vault.batch_soon([&]() -> tarvo_core::vault::Result<void> {
        // Rows and list are matched by uuid. With A and B saved and B and C live, B is updated, C
        // inserted and A deleted.
        auto saved = TRY(model::workspaces(vault));
        std::set<model::Uuid> known;
        for (const auto& s : saved)
            known.insert(s.id);
        std::set<model::Uuid> kept;
        for (const auto& r : records) {
            kept.insert(r.id);
            if (known.contains(r.id))
                TRY(model::update_workspace(vault, r));
            else
                TRY(model::insert_workspace(vault, r));
        }
        for (const auto& s : saved)
            if (!kept.contains(s.id))
                TRY(model::delete_workspace(vault, s.id));
        return {};
    });
    // Returning here leaves `data.workspaces` at its old value, so the windows do not take over a
    // list the vault refused.
    if (!written) {
        report_failure(v, written.error().message(), cx);
        return;
    }
    // Only the workspace rows changed: every window on this vault takes the new list, and
    // nothing else of the vault data is read again.
    v.vault->data.workspaces = records;
    if (window_services(cx).views(cx).size() < 2)
        return;
    // Deferred, so that the other views are updated after this one's update has ended. The records
    // are captured by value, and `of` picks out the windows that have the same vault open.
    cx.defer([origin = v.window, of = v.vault->vault, records = std::move(records)](ui::App& app) {
        window_services(app).broadcast(
            app, origin, [of, records](TarvoView& other, ui::Window&, ui::Context<TarvoView>&) {
                if (other.vault && other.vault->vault == of)
                    other.vault->data.workspaces = records;
            });
    });
}

void reconcile_workspaces(TarvoView& v, ui::Context<TarvoView>& cx)
{
    auto& state = v.vault_views.workspaces;
    // Without an open vault the list is emptied and the flag reset, so the next unlock restores
    // again. Nothing is saved on this path, so the rows in the vault keep the workspaces.
    if (!v.vault) {
        state.restore_done = false;
        state.live.clear();
        return;
    }
    std::set<TabId> open;
    for (const auto& t : v.tabs)
        open.insert(t.id);
    std::vector<TabId> shown_members;
    if (v.view.kind == MainView::Kind::Workspace)
        if (auto* w = find(v, v.view.id))
            shown_members = w->members;
    // Gathered first and removed afterwards, because `remove_tab` changes the list and the members
    // this loop walks.
    std::set<TabId> stale;
    for (const auto& w : state.live)
        for (TabId m : w.members)
            if (!open.contains(m))
                stale.insert(m);
    std::size_t dissolved = 0;
    for (TabId id : stale)
        if (auto removal = ws::remove_tab(state.live, id))
            dissolved += std::holds_alternative<ws::TabRemoval::Dissolved>(removal->value) ? 1 : 0;
    if (v.view.kind == MainView::Kind::Workspace && !find(v, v.view.id)) {
        auto survivor = std::find_if(shown_members.begin(), shown_members.end(),
            [&](TabId id) { return open.contains(id); });
        if (survivor != shown_members.end())
            show_and_focus(v, MainView::session(*survivor), cx);
        else
            v.view = MainView::vault();
    }
    if (state.editor && !find(v, *state.editor))
        state.editor.reset();
    // This function also runs while a workspace is drawn, so it saves just when a workspace
    // dissolved and not on each call.
    if (dissolved > 0)
        persist_workspaces(v, cx);
    if (!state.restore_done) {
        // Set before the restore is queued, so another call in the meantime does not queue a
        // second one. It is also set when the restore setting is off; turning that on later takes
        // effect at the next unlock.
        state.restore_done = true;
        auto weak = cx.weak_entity();
        cx.defer([weak](ui::App& app) {
            weak.update(app, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                if (view.window)
                    restore_workspaces(view, vcx);
            });
        });
    }
}

void restore_workspaces(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.session.restore_workspaces || !v.vault || !v.window)
        return;
    // A copy that lives through the loop: `restorable` hands out pointers to workspaces, and
    // opening tabs must not disturb them.
    const auto saved = v.vault->data.workspaces;
    std::optional<WorkspaceNumber> first;
    for (const model::Workspace* s : ws::restorable(saved)) {
        std::vector<TabId> opened;
        for (std::size_t i = 0; i < s->panes.size() && i < MAX_PANES; ++i) {
            // A grown tab list is the sign that the tab opened; the new one is then taken from the
            // end. A pane whose tab did not open is left out.
            const std::size_t before = v.tabs.size();
            v.open_ssh_tab(s->panes[i], *v.window, cx);
            if (v.tabs.size() > before)
                opened.push_back(v.tabs.back().id);
        }
        // A workspace needs two panes. If three were saved and two opened, it comes back with two;
        // if just one opened, its tab stays as an ordinary tab.
        if (opened.size() < 2)
            continue;
        const WorkspaceNumber id = next_workspace_id();
        const auto layout = ws::layout_of(*s);
        auto tree = ws::PaneTree::preset(layout, opened);
        if (!tree)
            continue;
        // The live id is new but the uuid is the saved one, so the next save updates the existing
        // row and does not insert a second one.
        auto live = ws::WorkspaceLive::make({ s->name, s->color, id, s->id }, std::move(*tree));
        live.layout = layout;
        v.vault_views.workspaces.live.push_back(std::move(live));
        if (!first)
            first = id;
    }
    if (first) {
        show_and_focus(v, MainView::workspace(*first), cx);
        cx.notify();
    }
}

} // namespace tarvo_ui::view::vault::workspaces
