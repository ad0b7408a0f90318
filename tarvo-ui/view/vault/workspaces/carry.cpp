/*
 * Moves tabs and workspaces along the strip, out of a window and between windows. Mouse events
 * enter through the handlers of tear_off_source: moves may start or feed a carry, and the release
 * ends it, tears the item off or leaves it in place. What a drag must remember between events lies
 * in a PaneStripState found by the view's address, which the functions on a single view in the
 * first half use too. Steps that reach beyond the current update, or must see its result, are
 * deferred until it is over.
 */
#include "tarvo-ui/view/vault/workspaces/carry.hpp"

#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"
#include "tarvo-ui/view/vault/workspaces/ops.hpp"
#include "tarvo-ui/view/vault/workspaces/view.hpp"
#include "tarvo-ui/view/window_glue.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace tarvo_ui::view {

namespace ws = tarvo_state::workspaces;

windows::CarryState& carry_state(TarvoView& v)
{
    return vault::workspaces::pane_strip_state(v).carry;
}

std::optional<tear_off::Moved> release_item(
    TarvoView& v, const ws::StripItem& item, ui::Context<TarvoView>& cx)
{
    // A view without a window releases nothing and keeps its tabs.
    if (!v.window)
        return std::nullopt;
    ViewWindow sw(v, *v.window, cx);
    auto moved = tear_off::release_item(sw, item);
    // Runs after the release, when the view's tabs are final, and also when nothing came out of
    // it.
    vault::workspaces::reconcile_workspaces(v, cx);
    cx.notify();
    return moved;
}

void adopt(TarvoView& v, tear_off::Moved moved, ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewWindow sw(v, w, cx);
    tear_off::adopt(sw, std::move(moved));
}

tear_off::Moved hand_over(TarvoView& v, ui::Context<TarvoView>& cx)
{
    return v.hand_over(cx);
}

bool has_tabs(const TarvoView& v)
{
    return !v.tabs.empty();
}

// The result tells whether the pointer is in the strip band, not whether a tab moved: it is true
// even with no remote drag set. Right of the last slot the ghost still follows the pointer, but
// the order stays.
bool remote_drag_move(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, float x, float y)
{
    const std::uint32_t zoom = v.zoom_percent();
    if (!windows::within_strip_band({ x, y }, w.viewport_size().width, zoom))
        return false;
    auto& remote = vault::workspaces::pane_strip_state(v).remote_drag;
    if (!remote)
        return true;
    remote->x = windows::ghost_x(x, zoom);
    cx.notify();
    const ws::StripItem dragged = remote->item;
    // The first slot whose right edge lies right of the pointer takes the item on that side.
    for (const auto& [slot, bounds] : *v.vault_views.workspaces.strip_layout) {
        // With slots at 0 to 100 and 100 to 200 and the pointer at 130, the first is passed over
        // and the second takes the item. Its middle is 150, so the item goes before it; at 160 it
        // would go after. The dragged item's own slot is no target.
        if (vault::workspaces::same_item(slot, dragged) || x >= bounds.origin.x + bounds.size.width)
            continue;
        const bool after = x >= bounds.origin.x + bounds.size.width / 2;
        if (auto order = ws::reorder(vault::workspaces::strip_tabs(v),
                v.vault_views.workspaces.live, dragged, slot, after))
            vault::workspaces::sort_tabs(v, *order);
        // The first slot that fits decides, even when reorder gives no new order.
        break;
    }
    return true;
}

void set_remote_drag(TarvoView& v, const ws::StripItem& item, float ghost_x)
{
    // The label is looked up in this view and copied once. A group, or an id the view does not
    // hold, leaves it empty.
    std::string label;
    if (const auto* tab = std::get_if<ws::StripItem::Tab>(&item.value)) {
        for (const auto& t : v.tabs)
            if (t.id == tab->tab)
                label = t.title;
    } else if (const auto* w = std::get_if<ws::StripItem::Workspace>(&item.value)) {
        if (const auto* live = vault::workspaces::find_workspace(v, w->workspace))
            label = live->name;
    }
    vault::workspaces::pane_strip_state(v).remote_drag
        = vault::workspaces::RemoteDrag { item, label, ghost_x };
}

// True when a remote drag was set. Nothing is redrawn from here; that is up to the caller.
bool clear_remote_drag(TarvoView& v)
{
    return std::exchange(vault::workspaces::pane_strip_state(v).remote_drag, std::nullopt)
        .has_value();
}

void focus_active_tab(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewWindow sw(v, w, cx);
    sessions::focus_active_tab(sw);
}

std::uint32_t zoom_percent(const TarvoView& v)
{
    return v.zoom_percent();
}

} // namespace tarvo_ui::view

namespace tarvo_ui::view::vault::workspaces {

namespace {

    // UI thread only: the views of the process, by address, while they live.
    std::unordered_map<const TarvoView*, PaneStripState>& pane_strip_states()
    {
        // An unordered_map keeps references to its elements valid when it grows, so a state held
        // by a caller survives other views being added. It ends with forget_pane_strip_state.
        static std::unordered_map<const TarvoView*, PaneStripState> states;
        return states;
    }

} // namespace

PaneStripState& pane_strip_state(const TarvoView& v)
{
    // The first request creates an idle state, so asking again after the state was forgotten makes
    // a new entry.
    return pane_strip_states()[&v];
}

// Needed once a view ends: a later view at the same address would otherwise start with the old
// one's carry and drag flags.
void forget_pane_strip_state(const TarvoView& v)
{
    pane_strip_states().erase(&v);
}

bool same_item(const ws::StripItem& a, const ws::StripItem& b)
{
    // Equal indexes are what lets std::get below succeed; with different kinds it would throw.
    if (a.value.index() != b.value.index())
        return false;
    return std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            const auto& y = std::get<X>(b.value);
            if constexpr (std::is_same_v<X, ws::StripItem::Group>)
                return x.name == y.name;
            else if constexpr (std::is_same_v<X, ws::StripItem::Tab>)
                return x.tab == y.tab;
            else
                return x.workspace == y.workspace;
        },
        a.value);
}

std::vector<ws::StripTab> strip_tabs(const TarvoView& v)
{
    std::vector<ws::StripTab> items;
    const auto* data = v.vault ? &v.vault->data : nullptr;
    for (const auto& t : v.tabs)
        items.push_back({ t.id, t.group_name(data) });
    return items;
}

// Tabs missing from the order get the largest key and go to the end, and the stable sort keeps
// them in their present sequence. Tabs 1, 2, 3, 4 with the order 3, 1 become 3, 1, 2, 4.
void sort_tabs(TarvoView& v, const std::vector<TabId>& order)
{
    auto key = [&](TabId id) {
        auto it = std::find(order.begin(), order.end(), id);
        return it == order.end() ? std::numeric_limits<std::size_t>::max()
                                 : std::size_t(it - order.begin());
    };
    std::stable_sort(v.tabs.begin(), v.tabs.end(),
        [&](const sessions::SessionTab& a, const sessions::SessionTab& b) {
            return key(a.id) < key(b.id);
        });
}

namespace {

    // Compares counts, which relies on a workspace's members being distinct tabs of this view:
    // three members among three tabs are everything, among four they are not. A group never counts
    // as everything, nor does a workspace that is not live.
    bool holds_everything(const TarvoView& v, const ws::StripItem& item)
    {
        if (std::holds_alternative<ws::StripItem::Tab>(item.value))
            return v.tabs.size() == 1;
        if (const auto* w = std::get_if<ws::StripItem::Workspace>(&item.value))
            for (const auto& live : v.vault_views.workspaces.live)
                if (live.id == w->workspace)
                    return live.members.size() == v.tabs.size();
        return false;
    }

    bool outside(const ui::Window& w, ui::Point p)
    {
        // The far edges count as outside: in a window 800 wide, x = 799 is inside and x = 800 is
        // not.
        const ui::Size size = w.viewport_size();
        return p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height;
    }

    /// The pointer in screen coordinates; none for a window the window layer does not know.
    std::optional<std::pair<windows::WindowHandle, ui::Point>> on_screen(
        ui::App& app, const ui::Window& w, ui::Point p)
    {
        auto handle = windows::handle_of<TarvoView>(app, w);
        auto* host = handle ? windows::platform(app).find(*handle) : nullptr;
        if (!host)
            return std::nullopt;
        // The pointer is relative to the window, so it may be negative: with the origin at (100,
        // 50), the point (-5, 20) becomes (95, 70).
        const auto origin = host->screen_bounds().origin;
        return std::pair { *handle, ui::Point { origin.x + p.x, origin.y + p.y } };
    }

    /// When a tab that was shown alone starts to be dragged, the window shows what would stand
    /// in for it if it closed (the tab before it, else the next, as its workspace when it has
    /// one), so that it can be dropped beside that.
    void show_substitute(TarvoView& v, TabId dragged, ui::Context<TarvoView>& cx)
    {
        // This runs deferred, so the view may have changed since the drag began. A tab seen as
        // part of a workspace needs no substitute either.
        if (!v.window || v.view != MainView::session(dragged))
            return;
        std::vector<TabId> ids;
        for (const auto& t : v.tabs)
            ids.push_back(t.id);
        const auto stop = ws::stand_in(ids, v.vault_views.workspaces.live, dragged);
        if (!stop)
            return;
        if (const auto* tab = std::get_if<ws::CycleStop::Tab>(&stop->value))
            v.view = MainView::session(tab->tab);
        else
            v.view = MainView::workspace(std::get<ws::CycleStop::Workspace>(stop->value).workspace);
        focus_active_tab(v, *v.window, cx);
        // Recorded after the switch, because tab_drag_released compares the view with this value
        // to see whether the substitute is still shown.
        pane_strip_state(v).stand_in = DragStandIn { dragged, v.view };
        cx.notify();
    }

    /// The first move of a strip drag: the pane highlight and the tab menu go, and a dragged tab
    /// gets its substitute once this update is over.
    void drag_started(TarvoView& v, const TabDrag& drag, ui::Context<TarvoView>& cx)
    {
        auto& strip = pane_strip_state(v);
        strip.drag_started = true;
        // A record left from an earlier drag must not bring that drag's tab back.
        strip.stand_in.reset();
        v.vault_views.workspaces.pane_hover.side.reset();
        v.vault_views.workspaces.tab_menu.reset();
        // The tab id is copied and the view held weakly, so the deferred step depends on neither
        // the drag payload nor the view staying alive.
        if (const auto* tab = std::get_if<ws::StripItem::Tab>(&drag.item.value))
            cx.defer([weak = cx.weak_entity(), dragged = tab->tab](ui::App& app) {
                weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    show_substitute(view, dragged, vcx);
                });
            });
        cx.notify();
    }

    void drag_moved(
        TarvoView& v, const TabDrag& drag, ui::Point p, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        if (!pane_strip_state(v).drag_started)
            drag_started(v, drag, cx);
        auto& carry = pane_strip_state(v).carry;
        // While the carry is waiting, moves are ignored; once it is under way, they are passed on
        // in screen coordinates.
        if (std::holds_alternative<windows::CarryWaiting>(carry))
            return;
        if (std::holds_alternative<windows::Carry>(carry)) {
            if (auto at = on_screen(cx.app(), w, p))
                cx.defer([at = *at](ui::App& app) {
                    windows::carry_moved<TarvoView>(app, at.first, at.second);
                });
            return;
        }
        // A window's single tab dragged to y = -1 starts a carry. With two tabs it stays an
        // ordinary drag, which the release may turn into a tear-off.
        if (!v.vault || !outside(w, p) || !holds_everything(v, drag.item))
            return;
        auto handle = windows::handle_of<TarvoView>(cx.app(), w);
        if (!handle)
            return;
        // All the window holds left it: it is carried, not torn off into a window of its own.
        v.vault_views.workspaces.pane_hover.side.reset();
        // This move just starts the carry; the next one is the first to reach carry_moved.
        carry = windows::Carry { drag.item, *handle, std::nullopt };
        cx.notify();
    }

    void released(TarvoView& v, ui::Point p, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        // Comes before the branches, so the drag flag and the substitute are dealt with however
        // the release ends. It also runs for a plain click, which then finds no drag payload and
        // stops.
        tab_drag_released(v, cx);
        // Set to idle while being read, so a second release event cannot finish the same carry
        // twice.
        auto carry = std::exchange(pane_strip_state(v).carry, windows::CarryIdle {});
        if (auto* carried = std::get_if<windows::Carry>(&carry)) {
            cx.defer(
                [done = *carried](ui::App& app) { windows::carry_released<TarvoView>(app, done); });
            // Returning here keeps a carried item from being torn off as well.
            return;
        }
        const auto* drag = w.active_drag_payload<TabDrag>();
        if (!drag || !outside(w, p))
            return;
        // Released outside the window: the item moves into a window of its own there.
        auto weak = cx.weak_entity();
        // Item and point are copied, since the payload belongs to the drag and the deferred call
        // outlives this handler.
        cx.defer([weak, item = drag->item, p](ui::App& app) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                tear_off(view, item, p, vcx);
            });
        });
    }

} // namespace

void tab_drag_released(TarvoView& v, ui::Context<TarvoView>& cx)
{
    auto& strip = pane_strip_state(v);
    strip.drag_started = false;
    // Taken out at once, so a repeated call returns below and the tab is put back at most once.
    auto stand_in = std::exchange(strip.stand_in, std::nullopt);
    if (!stand_in)
        return;
    // After this update, so that a drop handled in it (a split, a reorder) is seen.
    cx.defer([weak = cx.weak_entity(), done = *stand_in](ui::App& app) {
        weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
            const bool member = std::any_of(view.vault_views.workspaces.live.begin(),
                view.vault_views.workspaces.live.end(),
                [&](const ws::WorkspaceLive& wl) { return wl.contains(done.dragged); });
            const bool open = std::any_of(view.tabs.begin(), view.tabs.end(),
                [&](const sessions::SessionTab& t) { return t.id == done.dragged; });
            // The dragged tab is shown again if the substitute is still in view and the tab is
            // open and alone. Dropped back on the strip, it returns; dropped into a split, it is
            // now a workspace member and the view stays.
            if (!view.window || view.view != done.shown || member || !open)
                return;
            view.view = MainView::session(done.dragged);
            focus_active_tab(view, *view.window, vcx);
            vcx.notify();
        });
    });
}

ui::Div tear_off_source(ui::WeakEntity<TarvoView> weak, ui::Div root)
{
    auto on_release = [weak](const ui::MouseUpEvent& e, ui::Window& w, ui::App& app) {
        weak.update(
            app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { released(v, e.position, w, cx); });
    };
    // Both handlers are needed: the button may come up over the root or outside it, and either
    // must end the drag.
    return std::move(root)
        .on_mouse_up(ui::MouseButton::Left, on_release)
        .on_mouse_up_out(ui::MouseButton::Left, on_release)
        .on_drag_move<TabDrag>(
            [weak](const ui::DragMoveEvent<TabDrag>& e, ui::Window& w, ui::App& app) {
                weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    drag_moved(v, e.payload, e.position, w, cx);
                });
            });
}

} // namespace tarvo_ui::view::vault::workspaces
