#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"

#include <algorithm>
#include <limits>

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using sessions::Shown;

bool same_item(const ws::StripItem& a, const ws::StripItem& b)
{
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

std::vector<ws::StripTab> strip_tabs(WorkspaceWindow& w)
{
    std::vector<ws::StripTab> items;
    const auto* data = w.session_window().vault_data();
    for (const auto& t : w.session_window().tabs())
        items.push_back({ t.id, t.group_name(data) });
    return items;
}

void sort_tabs(WorkspaceWindow& w, const std::vector<TabId>& order)
{
    auto key = [&](TabId id) {
        auto it = std::find(order.begin(), order.end(), id);
        return it == order.end() ? std::numeric_limits<std::size_t>::max()
                                 : std::size_t(it - order.begin());
    };
    auto& tabs = w.session_window().tabs();
    std::stable_sort(tabs.begin(), tabs.end(),
        [&](const sessions::SessionTab& a, const sessions::SessionTab& b) {
            return key(a.id) < key(b.id);
        });
}

bool remote_drag_move(WorkspaceWindow& w, float x, float y)
{
    auto& s = w.session_window();
    const std::uint32_t zoom = s.zoom_percent();
    if (!windows::within_strip_band({ x, y }, s.window().viewport_size().width, zoom))
        return false;
    auto& remote = w.state().strip.remote_drag;
    if (!remote)
        return true;
    remote->x = windows::ghost_x(x, zoom);
    s.redraw();
    const ws::StripItem dragged = remote->item;
    // The first slot whose right edge lies right of the pointer takes the item on that side.
    for (const auto& [slot, bounds] : *w.state().strip_layout) {
        if (same_item(slot, dragged) || x >= bounds.origin.x + bounds.size.width)
            continue;
        const bool after = x >= bounds.origin.x + bounds.size.width / 2;
        if (auto order = ws::reorder(strip_tabs(w), w.state().live, dragged, slot, after))
            sort_tabs(w, *order);
        break;
    }
    return true;
}

namespace {

    bool holds_everything(WorkspaceWindow& w, const ws::StripItem& item)
    {
        const auto& tabs = w.session_window().tabs();
        if (std::holds_alternative<ws::StripItem::Tab>(item.value))
            return tabs.size() == 1;
        if (const auto* ws_item = std::get_if<ws::StripItem::Workspace>(&item.value))
            for (const auto& live : w.state().live)
                if (live.id == ws_item->workspace)
                    return live.members.size() == tabs.size();
        return false;
    }

    bool outside(const ui::Window& w, ui::Point p)
    {
        const ui::Size size = w.viewport_size();
        return p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height;
    }

    /// When a tab that was shown alone starts to be dragged, the window shows what would stand
    /// in for it if it closed (the tab before it, else the next, as its workspace when it has
    /// one), so that it can be dropped beside that.
    void show_substitute(WorkspaceWindow& w, TabId dragged)
    {
        auto& s = w.session_window();
        if (s.shown() != Shown::session(dragged))
            return;
        std::vector<TabId> ids;
        for (const auto& t : s.tabs())
            ids.push_back(t.id);
        const auto stop = ws::stand_in(ids, w.state().live, dragged);
        if (!stop)
            return;
        if (const auto* tab = std::get_if<ws::CycleStop::Tab>(&stop->value))
            s.show(Shown::session(tab->tab));
        else
            s.show(Shown::workspace(std::get<ws::CycleStop::Workspace>(stop->value).workspace));
        sessions::focus_active_tab(s);
        w.state().strip.stand_in = DragStandIn { dragged, s.shown() };
        s.redraw();
    }

    /// The first move of a strip drag: the pane highlight and the tab menu go, and a dragged tab
    /// gets its substitute once this update is over.
    void drag_started(WorkspaceWindow& w, const TabDrag& drag)
    {
        auto& strip = w.state().strip;
        strip.drag_started = true;
        strip.stand_in.reset();
        strip.drop.reset();
        w.state().pane_hover.side.reset();
        w.state().tab_menu.reset();
        if (const auto* tab = std::get_if<ws::StripItem::Tab>(&drag.item.value))
            w.session_window().app().defer(
                [weak = w.weak_workspaces(), dragged = tab->tab](ui::App& app) {
                    weak(app, [&](WorkspaceWindow& ww) { show_substitute(ww, dragged); });
                });
        w.session_window().redraw();
    }

    /// Tears the item off into a window of its own under the pointer (window coordinates);
    /// once that window holds it, the rest of the drag carries it on from there, as a window's
    /// whole content is carried, into the strip of a window it reaches.
    void tear_off_now(WorkspaceWindow& w, const ws::StripItem& item, ui::Point p)
    {
        w.state().strip.carry = windows::CarryWaiting {};
        w.session_window().app().defer([weak = w.weak_workspaces(), item, p](ui::App& app) {
            weak(app, [&](WorkspaceWindow& ww) {
                tear_off(ww, item, p, [item](WorkspaceWindow& source, windows::WindowHandle torn) {
                    auto& carry = source.state().strip.carry;
                    if (std::holds_alternative<windows::CarryWaiting>(carry))
                        carry = windows::Carry { item, torn, std::nullopt };
                });
            });
        });
    }

    void drag_moved(WorkspaceWindow& w, const TabDrag& drag, ui::Point p)
    {
        if (!w.state().strip.drag_started)
            drag_started(w, drag);
        auto& carry = w.state().strip.carry;
        if (std::holds_alternative<windows::CarryWaiting>(carry))
            return;
        auto& s = w.session_window();
        if (std::holds_alternative<windows::Carry>(carry)) {
            if (auto place = w.screen_place())
                w.carry_moved({ place->bounds.origin.x + p.x, place->bounds.origin.y + p.y });
            return;
        }
        if (!s.vault_open() || !outside(s.window(), p))
            return;
        auto place = w.screen_place();
        if (!place)
            return;
        w.state().pane_hover.side.reset();
        w.state().strip.drop.reset();
        if (holds_everything(w, drag.item))
            // All the window holds left it: it is carried, not torn off into a window of its own.
            carry = windows::Carry { drag.item, place->handle, std::nullopt };
        else
            tear_off_now(w, drag.item, p);
        s.redraw();
    }

    // A tear-off happens only as the pointer leaves the window; a release ends the carry.
    void released(WorkspaceWindow& w)
    {
        tab_drag_released(w);
        auto carry = std::exchange(w.state().strip.carry, windows::CarryIdle {});
        if (auto* carried = std::get_if<windows::Carry>(&carry))
            w.carry_released(*carried);
    }

} // namespace

void tab_drag_released(WorkspaceWindow& w)
{
    auto& strip = w.state().strip;
    strip.drag_started = false;
    auto stand_in = std::exchange(strip.stand_in, std::nullopt);
    if (!stand_in)
        return;
    // After this update, so that a drop handled in it (a split, a reorder) is seen.
    w.session_window().app().defer([weak = w.weak_workspaces(), done = *stand_in](ui::App& app) {
        weak(app, [&](WorkspaceWindow& ww) {
            const bool member = std::any_of(ww.state().live.begin(), ww.state().live.end(),
                [&](const ws::WorkspaceLive& wl) { return wl.contains(done.dragged); });
            auto& s = ww.session_window();
            if (s.shown() != done.shown || member || !s.tab(done.dragged))
                return;
            s.show(Shown::session(done.dragged));
            sessions::focus_active_tab(s);
            s.redraw();
        });
    });
}

void settle_carry(WorkspaceWindow& w)
{
    auto& carry = w.state().strip.carry;
    if (std::holds_alternative<windows::CarryIdle>(carry)
        || w.session_window().app().has_active_drag())
        return;
    auto ended = std::exchange(carry, windows::CarryIdle {});
    if (auto* carried = std::get_if<windows::Carry>(&ended))
        w.carry_released(*carried);
}

ui::Div tear_off_source(WorkspaceWindow::Ref weak, ui::Div root)
{
    auto on_release = [weak](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
        weak(app, [&](WorkspaceWindow& ww) { released(ww); });
    };
    return std::move(root)
        .on_mouse_up(ui::MouseButton::Left, on_release)
        .on_mouse_up_out(ui::MouseButton::Left, on_release)
        .on_drag_move<TabDrag>(
            [weak](const ui::DragMoveEvent<TabDrag>& e, ui::Window&, ui::App& app) {
                weak(app, [&](WorkspaceWindow& ww) { drag_moved(ww, e.payload, e.position); });
            });
}

} // namespace tarvo_ui::view::vault::workspaces
