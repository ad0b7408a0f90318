/*
 * Changes the window's list of live workspaces as panes are split, closed, detached, torn off or
 * restored, and keeps the vault's rows in step with it. The operations share a pattern: change the
 * list, pick what the window shows and focuses, then call `persist_workspaces` and redraw.
 * Removing a tab can dissolve its workspace and so move list entries, which is why pointers from
 * `find` are fetched again after a removal. `reconcile_workspaces` brings the list back in line
 * with the open tabs and, the first time it runs with an open vault, queues `restore_workspaces`.
 */
#include "tarvo-ui/view/vault/workspaces/operations.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
namespace model = tarvo_core::model;
using sessions::Shown;

namespace {

    // Shared by the windows of the process, so two live workspaces do not get the same number. The
    // numbers start over with each run; the uuid is what ties a workspace to its saved row.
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
        // Reached only by a value outside the enumerators.
        return ws::SplitSide::Right;
    }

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

    // The pointer goes into the live list and holds only until the list is changed; null means no
    // such workspace.
    ws::WorkspaceLive* find(WorkspaceWindow& w, WorkspaceNumber id)
    {
        for (auto& live : w.state().live)
            if (live.id == id)
                return &live;
        return nullptr;
    }

    void show_and_focus(WorkspaceWindow& w, Shown shown)
    {
        auto& s = w.session_window();
        s.show(shown);
        sessions::focus_active_tab(s);
    }

    bool is_tab(WorkspaceWindow& w, TabId id)
    {
        const auto& tabs = w.session_window().tabs();
        return std::any_of(
            tabs.begin(), tabs.end(), [&](const sessions::SessionTab& t) { return t.id == id; });
    }

} // namespace

ws::WorkspaceLive* find_workspace(WorkspaceWindow& w, WorkspaceNumber id)
{
    return find(w, id);
}

// When no preset tree can be built from the members, the old tree, layout and zoom all stay.
// Otherwise the zoom is cleared, so the new arrangement is visible at once.
void set_layout(WorkspaceWindow& w, WorkspaceNumber id, ws::WorkspaceLayout layout)
{
    if (auto* target = find(w, id))
        if (auto tree = ws::PaneTree::preset(layout, target->members)) {
            target->tree = std::move(*tree);
            target->layout = layout;
            target->zoomed.reset();
        }
    persist_workspaces(w);
    w.session_window().redraw();
}

WorkspaceNumber next_workspace_id()
{
    return next_id.fetch_add(1);
}

// Takes the lowest free number: beside "Workspace 1" and "Workspace 3" it gives "Workspace 2". The
// loop ends because a list of n names can block at most n numbers.
std::string fresh_name(const ws::Workspaces& list)
{
    for (std::size_t n = 1;; ++n) {
        std::string name = "Workspace " + std::to_string(n);
        if (std::none_of(list.begin(), list.end(),
                [&](const ws::WorkspaceLive& w) { return w.name == name; }))
            return name;
    }
}

std::string fresh_colour(const ws::Workspaces& list)
{
    // The first palette colour that no workspace uses. The workspace's colour is folded to lower
    // case, so the same colour written in capitals also counts as used.
    for (const char* colour : TAB_COLOURS)
        if (std::none_of(list.begin(), list.end(), [&](const ws::WorkspaceLive& w) {
                return tarvo_base::text::ascii_lower(w.color) == colour;
            }))
            return colour;
    // With the whole palette in use, colours repeat by the length of the list.
    return TAB_COLOURS[list.size() % std::size(TAB_COLOURS)];
}

// Measures the pointer from the pane's centre as a share of its width and height, so the regions
// are the four triangles between the diagonals whatever the pane's shape. In a 200 by 100 pane at
// the origin, (150, 60) gives 0.25 and 0.1, hence Right, and (100, 10) gives 0 and -0.4, hence
// Top. Ties go to Left or Right, and the exact centre to Right.
DropSide side_at(ui::Point p, ui::Bounds pane)
{
    const float w = pane.size.width, h = pane.size.height;
    // Guards the divisions below against a pane without an area.
    if (w <= 0 || h <= 0)
        return DropSide::Right;
    const float rx = (p.x - pane.origin.x) / w - 0.5F;
    const float ry = (p.y - pane.origin.y) / h - 0.5F;
    if (std::fabs(ry) <= std::fabs(rx))
        return rx >= 0 ? DropSide::Right : DropSide::Left;
    return ry < 0 ? DropSide::Top : DropSide::Bottom;
}

// Puts `placed` beside `target`. The offer decides how: it joins an existing workspace, is refused
// as the same pane or a full workspace, or, with no offer, forms a new workspace of the two tabs.
void split_pane(WorkspaceWindow& w, TabId placed, TabId target, DropSide side)
{
    auto& list = w.state().live;
    const WorkspaceNumber id = next_workspace_id();
    const model::Uuid uuid = model::Uuid::new_v4();
    // Name and colour are chosen before a tab is removed, so those of a workspace that this split
    // dissolves still count as used.
    std::string name = fresh_name(list);
    std::string colour = fresh_colour(list);
    auto offer = ws::split_offer(list, placed, target);
    if (!is_tab(w, placed) || !is_tab(w, target)) {
        // A tab that closed while it was dragged.
    } else if (offer && std::holds_alternative<ws::SplitOffer::Same>(offer->value)) {
    } else if (offer && std::holds_alternative<ws::SplitOffer::Full>(offer->value)) {
        w.set_notice("A workspace holds at most " + std::to_string(MAX_PANES) + " panes.");
    } else if (offer) {
        const WorkspaceNumber joined = std::get<ws::SplitOffer::Join>(offer->value).workspace;
        ws::WorkspaceLive* live = find(w, joined);
        // A move within one workspace takes the pane out of the tree directly. `remove_tab` could
        // dissolve a workspace of two panes, and there would be nothing left to join.
        if (live && live->contains(placed)) {
            if (auto rest = ws::PaneTree(live->tree).without(placed))
                live->set_tree(std::move(*rest));
            if (live->focus == placed)
                live->focus = live->members.front();
            if (live->zoomed == placed)
                live->zoomed.reset();
        } else {
            ws::remove_tab(list, placed);
        }
        // Looked up again because `remove_tab` may have erased another workspace and shifted the
        // entries.
        live = find(w, joined);
        if (live) {
            ws::PaneTree tree = live->tree;
            if (tree.split(target, split_side(side), placed)) {
                live->set_tree(std::move(tree));
                live->focus = placed;
                // A zoom left on another pane would hide the one just placed.
                live->zoomed.reset();
            }
            show_and_focus(w, Shown::workspace(joined));
        }
    } else {
        ws::remove_tab(list, placed);
        ws::PaneTree tree = ws::PaneTree::leaf(target);
        tree.split(target, split_side(side), placed);
        auto fresh
            = ws::WorkspaceLive::make({ std::move(name), std::move(colour), id, uuid }, tree);
        fresh.focus = placed;
        // The preferred layout, when it can be built from the two members, replaces the split made
        // above. The members are then read back from the new tree, so both list the panes in the
        // same order.
        const auto preferred = w.preferences().workspace_layout;
        if (auto preset = ws::PaneTree::preset(preferred, fresh.members)) {
            fresh.tree = std::move(*preset);
            fresh.members = fresh.tree.leaves();
            fresh.layout = preferred;
            fresh.zoomed.reset();
        }
        list.push_back(std::move(fresh));
        show_and_focus(w, Shown::workspace(id));
    }
    persist_workspaces(w);
    w.session_window().redraw();
}

void close_pane(WorkspaceWindow& w, TabId tab)
{
    auto& s = w.session_window();
    // Copied before the tab closes, because afterwards the workspace may be gone and its survivor
    // could not be found.
    std::vector<TabId> shown_members;
    if (s.shown().kind == Shown::Kind::Workspace)
        if (auto* live = find(w, s.shown().id))
            shown_members = live->members;
    sessions::close_tab(s, tab);
    // Closing the tab may already have dissolved the workspace, before reconcile could see it.
    if (s.shown().kind == Shown::Kind::Workspace) {
        if (find(w, s.shown().id)) {
            show_and_focus(w, s.shown());
        } else {
            // The workspace dissolved with this pane: its survivor shows on its own.
            auto survivor = std::find_if(shown_members.begin(), shown_members.end(),
                [&](TabId id) { return id != tab && is_tab(w, id); });
            show_and_focus(
                w, survivor != shown_members.end() ? Shown::session(*survivor) : Shown::vault());
        }
    }
    reconcile_workspaces(w);
    persist_workspaces(w);
    s.redraw();
}

void dissolve_workspace(WorkspaceWindow& w, WorkspaceNumber id)
{
    auto& list = w.state().live;
    auto it = std::find_if(
        list.begin(), list.end(), [&](const ws::WorkspaceLive& l) { return l.id == id; });
    if (it == list.end())
        return;
    // Read before the erase, which destroys the entry. The tabs themselves stay open.
    const TabId focus = it->focus;
    list.erase(it);
    if (w.state().editor == id)
        w.state().editor.reset();
    if (w.session_window().shown() == Shown::workspace(id))
        show_and_focus(w, Shown::session(focus));
    persist_workspaces(w);
    w.session_window().redraw();
}

void confirm_close_workspace(WorkspaceWindow& w, WorkspaceNumber id)
{
    ws::WorkspaceLive* live = find(w, id);
    if (!live)
        return;
    w.ask_confirm("Close " + live->name + "?",
        "This disconnects " + chrome::tabs_summary(w.session_window().tabs(), live->members)
            + ". Unsaved output in those terminals is lost.",
        "Close workspace", [id](WorkspaceWindow& ww) {
            // The answer comes later, when the workspace may have changed or gone, so only the
            // number is captured and the members are read now. They are copied because closing
            // tabs can alter or remove the workspace being walked.
            auto& s = ww.session_window();
            const ws::WorkspaceLive* gone = find(ww, id);
            const auto members = gone ? gone->members : std::vector<TabId> {};
            for (TabId member : members)
                sessions::close_tab(s, member);
            // Removes the workspace if closing its tabs has not done so already.
            std::erase_if(ww.state().live, [&](const ws::WorkspaceLive& l) { return l.id == id; });
            if (ww.state().editor == id)
                ww.state().editor.reset();
            // The closed workspace gives the view to the window's first tab, not to the pages.
            if (s.shown() == Shown::workspace(id))
                show_and_focus(
                    ww, s.tabs().empty() ? Shown::vault() : Shown::session(s.tabs().front().id));
            reconcile_workspaces(ww);
            persist_workspaces(ww);
            s.redraw();
        });
    w.session_window().redraw();
}

void detach_pane(WorkspaceWindow& w, TabId tab)
{
    // The tab leaves its workspace but stays open, and is then shown on its own. A tab that has
    // closed meanwhile is only removed from the list.
    ws::remove_tab(w.state().live, tab);
    if (is_tab(w, tab))
        show_and_focus(w, Shown::session(tab));
    persist_workspaces(w);
    w.session_window().redraw();
}

ui::Point torn_off_corner(ui::Point pointer, ui::Size size, std::optional<ui::Bounds> display)
{
    ui::Point at { pointer.x - 190, pointer.y - 22 };
    if (!display)
        return pointer;
    // The farthest corner that keeps the whole window on the display. On a display 1920 wide at 0,
    // a window 1200 wide may start at 720 at most, so a pointer at 1000, giving 810, is pulled
    // back to 720. The outer `max` comes last, so the top left corner wins if the window is larger
    // than the display.
    const float right = display->origin.x + display->size.width - size.width;
    const float bottom = display->origin.y + display->size.height - size.height;
    at.x = std::max(display->origin.x, std::min(at.x, right));
    at.y = std::max(display->origin.y, std::min(at.y, bottom));
    return at;
}

// Moves a tab, workspace or group to a window of its own. `opened` is handed on to `open_beside`,
// and is not called on the paths that return early.
void tear_off(WorkspaceWindow& w, const ws::StripItem& item, ui::Point pointer,
    std::function<void(WorkspaceWindow&, windows::WindowHandle)> opened)
{
    auto& s = w.session_window();
    if (!s.vault_open())
        return;
    const auto place = w.screen_place();
    if (!place)
        return;
    // The pointer arrives relative to the window; adding the window's origin makes it a screen
    // position.
    const ui::Point screen { place->bounds.origin.x + pointer.x,
        place->bounds.origin.y + pointer.y };
    ui::Size size = place->bounds.size;
    if (place->display) {
        size.width = std::min(size.width, place->display->size.width);
        size.height = std::min(size.height, place->display->size.height);
    }
    // From here on `moved` holds the item and the window no longer does, so each path below must
    // hand it on. That is why the checks that can fail, the vault and the window's place, come
    // before it.
    auto moved = tear_off::release_item(s, item);
    if (!moved)
        return;
    if (s.tabs().empty()) {
        // It was all the window held: it stays where it is.
        tear_off::adopt(s, std::move(*moved));
        sessions::focus_active_tab(s);
        return;
    }
    // The list is settled and saved without the item before the new window opens with it.
    reconcile_workspaces(w);
    persist_workspaces(w);
    w.open_beside(ui::Bounds { torn_off_corner(screen, size, place->display), size },
        std::move(*moved), std::nullopt, std::move(opened));
    s.redraw();
}

void duplicate_in_new_window(WorkspaceWindow& w, TabId tab)
{
    auto& s = w.session_window();
    if (!s.vault_open())
        return;
    // The twin is made from the tab's entry and the tab itself stays here. Without a twin or a
    // place on the screen nothing opens.
    auto twin = sessions::twin_of(s.tabs(), tab);
    const auto place = w.screen_place();
    if (!twin || !place)
        return;
    ui::Bounds bounds = place->bounds;
    // Shifted so that the new window does not cover this one exactly.
    bounds.origin.x += 40;
    bounds.origin.y += 40;
    w.open_beside(bounds, std::nullopt, std::move(*twin), {});
}

// Makes the vault's workspace rows equal to the live list. With saving turned off the rows are
// left untouched; with it on, an empty list deletes them all.
void persist_workspaces(WorkspaceWindow& w)
{
    auto* vault = w.vault();
    if (!w.keeps_workspaces() || !w.preferences().restore_workspaces || !vault)
        return;
    std::vector<model::Workspace> records;
    const auto& list = w.state().live;
    const auto& tabs = w.session_window().tabs();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& live = list[i];
        model::Workspace r;
        r.id = live.uuid;
        r.name = live.name;
        r.color = live.color;
        r.layout = saved_layout(live.layout);
        // The place in the list is saved with the row, so a reordered list changes the rows too.
        r.position = static_cast<std::int64_t>(i);
        for (TabId member : live.members)
            for (const auto& tab : tabs)
                if (tab.id == member) {
                    // A tab without a saved host adds no pane, so a row can hold fewer panes than
                    // the workspace shows. The panes follow the order of the members.
                    if (auto host = tab.saved_host())
                        r.panes.push_back(*host);
                    break;
                }
        records.push_back(std::move(r));
    }
    // The rows change at once in memory; the file is written on the vault's writer thread, so
    // the change does not wait for it. A save asked for later replaces one still waiting, so
    // the file ends with the last list; a failed write is reported from the writer.
    auto written = vault->batch_soon([&]() -> tarvo_core::vault::Result<void> {
        // Compares the stored ids with the live ones. With A and B stored and B and C live, B is
        // updated, C inserted and A deleted.
        auto saved = TRY(model::workspaces(*vault));
        std::set<model::Uuid> known;
        for (const auto& s : saved)
            known.insert(s.id);
        std::set<model::Uuid> kept;
        for (const auto& r : records) {
            kept.insert(r.id);
            if (known.contains(r.id))
                TRY(model::update_workspace(*vault, r));
            else
                TRY(model::insert_workspace(*vault, r));
        }
        for (const auto& s : saved)
            if (!kept.contains(s.id))
                TRY(model::delete_workspace(*vault, s.id));
        return {};
    });
    // After a failure the other windows are not given the new list.
    if (!written) {
        w.report_vault_failure(written.error().message());
        return;
    }
    // Only the workspace rows changed: every window on this vault takes the new list, and
    // nothing else of the vault data is read again.
    w.workspace_rows_saved(std::move(records));
}

// Drops members whose tabs are gone, then repairs what depended on them: the shown page, the open
// editor and the saved rows.
void reconcile_workspaces(WorkspaceWindow& w)
{
    auto& state = w.state();
    auto& s = w.session_window();
    // A lock keeps the workspaces with their tabs behind the unlock card; an unlock of another
    // vault starts them over (see the unlock flow).
    if (!s.vault_open())
        return;
    std::set<TabId> open;
    for (const auto& t : s.tabs())
        open.insert(t.id);
    // Remembered before the removals, so that a dissolved workspace can still be followed to its
    // surviving tab.
    std::vector<TabId> shown_members;
    const Shown shown = s.shown();
    if (shown.kind == Shown::Kind::Workspace)
        if (auto* live = find(w, shown.id))
            shown_members = live->members;
    // Collected first and removed afterwards, because `remove_tab` changes the very lists this
    // loop walks. The set also keeps an id from being removed twice.
    std::set<TabId> stale;
    for (const auto& live : state.live)
        for (TabId m : live.members)
            if (!open.contains(m))
                stale.insert(m);
    std::size_t dissolved = 0;
    for (TabId id : stale)
        if (auto removal = ws::remove_tab(state.live, id))
            dissolved += std::holds_alternative<ws::TabRemoval::Dissolved>(removal->value) ? 1 : 0;
    if (shown.kind == Shown::Kind::Workspace && !find(w, shown.id)) {
        auto survivor = std::find_if(shown_members.begin(), shown_members.end(),
            [&](TabId id) { return open.contains(id); });
        // With no member left open, the window falls back to the vault page.
        if (survivor != shown_members.end())
            show_and_focus(w, Shown::session(*survivor));
        else
            s.show(Shown::vault());
    }
    if (state.editor && !find(w, *state.editor))
        state.editor.reset();
    // Only a dissolved workspace causes a save here; `close_pane` and `tear_off` save by
    // themselves right after this call.
    if (dissolved > 0)
        persist_workspaces(w);
    // The flag is set before the deferred call runs, so further calls meanwhile do not queue a
    // second restore. A locked vault returns above and leaves the flag unset, so the restore waits
    // for the first call with an open vault.
    if (!state.restore_done) {
        state.restore_done = true;
        s.app().defer([weak = w.weak_workspaces()](ui::App& app) {
            weak(app, [](WorkspaceWindow& ww) { restore_workspaces(ww); });
        });
    }
}

void restore_workspaces(WorkspaceWindow& w)
{
    auto& s = w.session_window();
    const auto* data = s.vault_data();
    if (!w.preferences().restore_workspaces || !s.vault_open() || !data)
        return;
    // A copy, so the records stay as they are while opening tabs changes the session state.
    const auto saved = data->workspaces;
    std::optional<WorkspaceNumber> first;
    for (const model::Workspace* record : ws::restorable(saved)) {
        std::vector<TabId> opened;
        for (std::size_t i = 0; i < record->panes.size() && i < MAX_PANES; ++i) {
            // The tab count shows whether a tab was really added; a host that opened none is left
            // out of the workspace.
            const std::size_t before = s.tabs().size();
            s.open_ssh_tab(record->panes[i]);
            if (s.tabs().size() > before)
                opened.push_back(s.tabs().back().id);
        }
        // A workspace needs two panes. A single tab that did open stays in the window as an
        // ordinary tab.
        if (opened.size() < 2)
            continue;
        const WorkspaceNumber id = next_workspace_id();
        const auto layout = ws::layout_of(*record);
        auto tree = ws::PaneTree::preset(layout, opened);
        if (!tree)
            continue;
        // The record's own id becomes the uuid, so the next save updates that row and does not
        // insert another.
        auto live = ws::WorkspaceLive::make(
            { record->name, record->color, id, record->id }, std::move(*tree));
        live.layout = layout;
        w.state().live.push_back(std::move(live));
        if (!first)
            first = id;
    }
    // The first workspace restored is shown, after all have been added. With none restored, the
    // shown page is not set here.
    if (first) {
        show_and_focus(w, Shown::workspace(*first));
        s.redraw();
    }
}

} // namespace tarvo_ui::view::vault::workspaces
