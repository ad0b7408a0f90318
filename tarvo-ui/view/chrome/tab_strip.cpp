#include "tarvo-ui/view/chrome/tab_strip.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::chrome {

using components::col;
using components::MONO_FAMILY;
namespace ws = tarvo_state::workspaces;

namespace {

    using components::stop_press;

    const SessionTab* find_tab(const StripData& d, TabId id)
    {
        if (!d.tabs)
            return nullptr;
        for (const auto& t : *d.tabs)
            if (t.id == id)
                return &t;
        return nullptr;
    }

    const WorkspaceLive* find_workspace(const StripData& d, WorkspaceNumber id)
    {
        if (!d.workspaces)
            return nullptr;
        for (const auto& w : *d.workspaces)
            if (w.id == id)
                return &w;
        return nullptr;
    }

    bool same_item(const StripItem& a, const StripItem& b)
    {
        if (a.value.index() != b.value.index())
            return false;
        if (auto* t = std::get_if<StripItem::Tab>(&a.value))
            return t->tab == std::get<StripItem::Tab>(b.value).tab;
        if (auto* w = std::get_if<StripItem::Workspace>(&a.value))
            return w->workspace == std::get<StripItem::Workspace>(b.value).workspace;
        return std::get<StripItem::Group>(a.value).name == std::get<StripItem::Group>(b.value).name;
    }

    bool remote_is(const StripData& d, const StripItem& item)
    {
        return d.remote_drag && same_item(d.remote_drag->item, item);
    }

    /// A right press opens the tab menu for the item at the pointer.
    ui::Div with_menu(ui::Div d, const StripActions& a, StripItem item)
    {
        return std::move(d).on_mouse_down(ui::MouseButton::Right,
            [open = a.open_menu, item](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                app.stop_propagation();
                if (open)
                    open(app, item, e.position);
            });
    }

    ui::Div with_drag(ui::Div d, const StripActions& a, const StripItem& item,
        const std::vector<TabId>& members, const std::string& label)
    {
        if (a.drag_and_drop)
            d = a.drag_and_drop(std::move(d), item, members, label);
        return d;
    }

    ui::AnyElement tab_icon(const Look& look, const SessionTab& tab, bool active)
    {
        const auto& strip = look.theme;
        const auto& sz = look.sz;
        if (auto* local = tab.kind.as<sessions::TabKind::Local>(); local && local->from) {
            if (*local->from == "mirelock" || *local->from == "pellury")
                return ui::into_element(
                    ui::img(*local->from == "mirelock" ? "mirelock-icon.png" : "pellury-icon.png")
                        .size(sz(16))
                        .rounded(sz(4))
                        .flex_none());
        }
        if (const auto* db = tab.kind.as<sessions::TabKind::Database>(); db && db->tab)
            return ui::into_element(components::engine_tile(look, db->engine, 20));
        return ui::into_element(
            ui::div()
                .flex()
                .items_center()
                .justify_center()
                .flex_none()
                .size(sz(20))
                .rounded(sz(5))
                .font_family(MONO_FAMILY)
                .text_size(sz(9.5F))
                .bg(col(active ? strip.accent.subtle_background : strip.surface.raised))
                .text_color(col(active ? strip.accent.foreground : strip.foreground.secondary))
                .child(">_"));
    }

    ui::AnyElement workspace_slot(
        const Look& look, const StripData& d, const StripActions& a, WorkspaceNumber id)
    {
        const auto& strip = look.theme;
        const auto& sz = look.sz;
        const WorkspaceLive* w = find_workspace(d, id);
        if (!w)
            return ui::into_element(ui::div());
        const bool active = d.shown_workspace == id;
        const ui::Hsla colour = col(tarvo_ui::theme::hex(w->color));
        const StripItem item { StripItem::Workspace { id } };
        const ui::Hsla hover_text = col(strip.foreground.primary);

        auto tab
            = ui::div()
                  .id(ui::ElementId("workspace_tab", static_cast<std::int64_t>(id)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .h(sz(30))
                  .max_w(sz(230))
                  .pl(sz(6))
                  .pr(sz(active ? 4 : 10))
                  .rounded(sz(7))
                  .border(1)
                  .border_color(active ? col(strip.stroke.control) : ui::transparent_black())
                  .cursor_pointer()
                  .text_size(sz(13))
                  .text_color(col(active ? strip.foreground.emphasis : strip.foreground.secondary))
                  .hover([hover_text](ui::Style& s) { s.text_color(hover_text); })
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_mouse_down(ui::MouseButton::Middle,
                      [close = a.confirm_close_workspace, id](
                          const ui::MouseDownEvent&, ui::Window& win, ui::App& app) {
                          app.stop_propagation();
                          if (close)
                              close(win, app, id);
                      })
                  .on_click([a, id](const ui::ClickEvent& e, ui::Window& win, ui::App& app) {
                      if (!e.keyboard && e.click_count == 2) {
                          if (a.edit_workspace)
                              a.edit_workspace(win, app, id);
                      } else if (a.show_workspace) {
                          a.show_workspace(win, app, id);
                      }
                  });
        if (active)
            tab.bg(col(strip.surface.raised));
        tab.child(
            ui::div()
                .flex()
                .items_center()
                .justify_center()
                .flex_none()
                .size(sz(20))
                .rounded(sz(5))
                .bg(colour)
                .child(components::icon(look, "icons/columns.svg", col(strip.surface.canvas), 11)));
        tab.child(ui::div().min_w(0).truncate().child(w->name));
        if (w->broadcast)
            tab.child(
                components::icon(look, "icons/activity.svg", col(strip.accent.foreground), 12));
        tab.child(ui::div()
                      .flex()
                      .items_center()
                      .justify_center()
                      .flex_none()
                      .min_w(sz(17))
                      .h(sz(17))
                      .px(sz(4))
                      .rounded(sz(9))
                      .border(1)
                      .border_color(colour.opacity(0.4F))
                      .font_family(MONO_FAMILY)
                      .text_size(sz(10.5F))
                      .font_weight(600)
                      .text_color(colour)
                      .child(std::to_string(w->members.size())));
        if (active) {
            const ui::Hsla hover_bg = col(strip.stroke.default_);
            tab.child(ui::div()
                          .id(ui::ElementId("close_workspace", static_cast<std::int64_t>(id)))
                          .flex()
                          .items_center()
                          .justify_center()
                          .flex_none()
                          .size(sz(18))
                          .rounded(sz(5))
                          .hover([hover_bg](ui::Style& s) { s.bg(hover_bg); })
                          .on_click([close = a.confirm_close_workspace, id](
                                        const ui::ClickEvent&, ui::Window& win, ui::App& app) {
                              app.stop_propagation();
                              if (close)
                                  close(win, app, id);
                          })
                          .child(components::icon(
                              look, "icons/close.svg", col(strip.foreground.secondary), 10)));
        }
        tab = with_drag(std::move(tab), a, item, {}, w->name);
        tab = with_menu(std::move(tab), a, item);

        auto slot = ui::div()
                        .id(ui::ElementId("workspace_tab_slot", static_cast<std::int64_t>(id)))
                        .flex()
                        .items_center()
                        .flex_none()
                        .pb(sz(2))
                        .border_b(2)
                        .border_color(colour)
                        .child(std::move(tab));
        if (remote_is(d, item))
            slot.opacity(0);
        return ui::into_element(std::move(slot));
    }

    ui::AnyElement tab_group(const Look& look, const AppTheme& strip, const StripData& d,
        const StripActions& a, const StripEntry::Group& g, std::size_t position)
    {
        const auto& [theme, sz] = look;
        (void)strip;
        const ui::Hsla colour = col(tarvo_ui::theme::hex(g.color));
        const bool collapsed = d.collapsed_groups && d.collapsed_groups->contains(g.name);
        const auto pos = static_cast<std::int64_t>(position);
        const ui::Hsla chip_hover = colour.opacity(0.26F), close_hover = colour.opacity(0.30F);

        auto chip = ui::div()
                        .id(ui::ElementId("group_chip", pos))
                        .flex()
                        .flex_row()
                        .items_center()
                        .flex_none()
                        .gap(sz(6))
                        .h(sz(24))
                        .pl(sz(9))
                        .pr(sz(4))
                        .rounded(sz(7))
                        .cursor_pointer()
                        .bg(colour.opacity(0.16F))
                        .hover([chip_hover](ui::Style& s) { s.bg(chip_hover); })
                        .text_size(sz(12))
                        .font_weight(500)
                        .text_color(colour)
                        .on_mouse_down(ui::MouseButton::Left, stop_press)
                        .on_click([toggle = a.toggle_group, name = g.name](
                                      const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            if (toggle)
                                toggle(app, name);
                        })
                        .child(g.name);
        if (collapsed)
            chip.child(ui::div()
                           .font_family(MONO_FAMILY)
                           .text_size(sz(10.5F))
                           .child(std::to_string(g.tabs.size())));
        chip.child(ui::div()
                       .id(ui::ElementId("group_close", pos))
                       .flex()
                       .items_center()
                       .justify_center()
                       .flex_none()
                       .size(sz(16))
                       .rounded(sz(4))
                       .hover([close_hover](ui::Style& s) { s.bg(close_hover); })
                       .on_click([a, d_tabs = d.tabs, name = g.name, members = g.tabs](
                                     const ui::ClickEvent&, ui::Window&, ui::App& app) {
                           app.stop_propagation();
                           if (!a.confirm)
                               return;
                           StripConfirm c;
                           c.title = fmt::format("Close group {}?", name);
                           c.message = fmt::format("This disconnects {}.",
                               d_tabs ? tabs_summary(*d_tabs, members) : "");
                           c.button = "Close all";
                           c.action
                               = [close = a.close_tab, members](ui::Window& w, ui::App& inner) {
                                     for (const TabId id : members)
                                         if (close)
                                             close(w, inner, id);
                                 };
                           a.confirm(app, std::move(c));
                       })
                       .child(components::icon(look, "icons/close.svg", colour, 9)));

        const StripItem item { StripItem::Group { g.name } };
        auto group = ui::div()
                         .id(ui::ElementId("tab_group", pos))
                         .flex()
                         .flex_row()
                         .items_center()
                         .flex_none()
                         .gap(sz(4))
                         .child(std::move(chip));
        if (!collapsed) {
            auto members = ui::div()
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(sz(4))
                               .pb(sz(2))
                               .border_b(2)
                               .border_color(colour);
            for (const TabId id : g.tabs)
                members.child(render_strip_session_tab(look, d, a, id, g.tabs));
            group.child(std::move(members));
        }
        group = with_drag(std::move(group), a, item, g.tabs, g.name);
        return ui::into_element(std::move(group));
    }

} // namespace

std::string tabs_summary(const std::vector<SessionTab>& tabs, const std::vector<TabId>& ids)
{
    std::vector<std::string> titles;
    for (const TabId id : ids)
        for (const auto& t : tabs)
            if (t.id == id)
                titles.push_back(t.title);
    return fmt::format("{} {}: {}", titles.size(), titles.size() == 1 ? "session" : "sessions",
        fmt::join(titles, ", "));
}

ui::AnyElement render_strip_session_tab(const Look& look, const StripData& d, const StripActions& a,
    TabId id, const std::vector<TabId>& group_members)
{
    const auto& [theme, sz] = look;
    const AppTheme strip = tarvo_ui::theme::strip_theme(theme);
    const Look strip_look { strip, sz };
    const SessionTab* tab = find_tab(d, id);
    if (!tab)
        return ui::into_element(ui::div());
    const bool active = d.shown_tab == id && !d.shown_workspace;
    const StripItem item { StripItem::Tab { id } };
    const ui::Hsla hover_text = col(strip.foreground.primary);

    auto root
        = ui::div()
              .id(ui::ElementId("session_tab", static_cast<std::int64_t>(id)))
              .flex()
              .flex_row()
              .items_center()
              .flex_none()
              .gap(sz(8))
              .h(sz(30))
              // A long label is cut, so that it leaves room for the other tabs.
              .max_w(sz(230))
              .pl(sz(6))
              .pr(sz(active ? 4 : 10))
              .rounded(sz(8))
              .cursor_pointer()
              .text_size(sz(12.5F))
              .border(1)
              .border_color(active ? col(strip.stroke.control) : ui::transparent_black())
              .text_color(col(active ? strip.foreground.emphasis : strip.foreground.secondary))
              .hover([hover_text](ui::Style& s) { s.text_color(hover_text); });
    if (active)
        root.bg(col(strip.interaction.hover_background));
    if (remote_is(d, item))
        root.opacity(0);
    root.on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_mouse_down(ui::MouseButton::Middle,
            [close = a.close_tab, id](const ui::MouseDownEvent&, ui::Window& w, ui::App& app) {
                app.stop_propagation();
                if (close)
                    close(w, app, id);
            })
        .on_click([show = a.show_tab, id](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            if (show)
                show(w, app, id);
        });
    root = with_drag(std::move(root), a, item, group_members, tab->title);
    root = with_menu(std::move(root), a, item);
    root.child(ui::div().flex().flex_none().child(tab_icon(strip_look, *tab, active)))
        .child(ui::div().id("tab_title").min_w(0).truncate().child(tab->title));
    if (active) {
        const ui::Hsla hover_bg = col(strip.stroke.default_);
        root.child(ui::div()
                       .id(ui::ElementId("close_tab", static_cast<std::int64_t>(id)))
                       .flex()
                       .items_center()
                       .justify_center()
                       .flex_none()
                       .size(sz(18))
                       .rounded(sz(5))
                       .text_color(col(strip.foreground.secondary))
                       .hover([hover_bg, hover_text](
                                  ui::Style& s) { s.bg(hover_bg).text_color(hover_text); })
                       .on_click([close = a.close_tab, id](
                                     const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                           app.stop_propagation();
                           if (close)
                               close(w, app, id);
                       })
                       .child(components::icon(
                           look, "icons/close.svg", col(strip.foreground.secondary), 10)));
    }
    return ui::into_element(std::move(root));
}

ui::Div render_session_tabs(const Look& look, const StripData& d, const StripActions& a)
{
    const auto& [theme, sz] = look;
    const AppTheme strip = tarvo_ui::theme::strip_theme(theme);
    const Look strip_look { strip, sz };
    std::vector<ws::StripTab> items;
    if (d.tabs)
        for (const auto& t : *d.tabs) {
            auto g = d.groups.find(t.id);
            items.push_back(
                { t.id, g == d.groups.end() ? std::nullopt : std::optional(g->second) });
        }
    static const std::vector<WorkspaceLive> none;
    const auto entries = ws::strip_entries(items, d.workspaces ? *d.workspaces : none);

    // Tabs wider than the room beside the window's buttons scroll under the strip instead of
    // being drawn over them. The hints and the menu sit beside the scrolling row, not in it: a
    // scrolling row leaves out children outside its view.
    auto row = ui::div()
                   .id("session_tabs")
                   .flex()
                   .flex_row()
                   .items_center()
                   .flex_shrink(1)
                   .min_w(0)
                   .gap(sz(4))
                   .overflow_x_scroll();
    if (d.scroll)
        row.track_scroll(d.scroll->handle);
    auto strip_items = std::make_shared<std::vector<StripItem>>();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (auto* t = std::get_if<StripEntry::Tab>(&e.value)) {
            strip_items->emplace_back().value.emplace<StripItem::Tab>(t->tab);
            row.child(render_strip_session_tab(look, d, a, t->tab, {}));
        } else if (auto* w = std::get_if<StripEntry::Workspace>(&e.value)) {
            strip_items->emplace_back().value.emplace<StripItem::Workspace>(w->workspace);
            row.child(workspace_slot(strip_look, d, a, w->workspace));
        } else {
            const auto& g = std::get<StripEntry::Group>(e.value);
            strip_items->emplace_back().value.emplace<StripItem::Group>(g.name);
            row.child(tab_group(look, strip, d, a, g, i));
        }
    }

    reveal_shown(d, entries);

    if (d.strip_layout || d.scroll) {
        row.on_children_prepainted(
            [layout = d.strip_layout, strip_items, scroll = d.scroll](
                std::span<const ui::Bounds> bounds, ui::Window& w, ui::App&) {
                if (layout) {
                    StripLayout fresh;
                    const std::size_t n = std::min(bounds.size(), strip_items->size());
                    fresh.reserve(n);
                    for (std::size_t i = 0; i < n; ++i)
                        fresh.emplace_back((*strip_items)[i], bounds[i]);
                    *layout = std::move(fresh);
                }
                if (scroll)
                    note_hidden(*scroll, bounds, w);
            });
    }
    auto strip_root = ui::div().flex().flex_row().items_center().flex_shrink(1).min_w(0);
    const bool marks = d.scroll && d.scroll->overflowing;
    if (marks)
        strip_root.child(
            hidden_mark(strip_look, true, d.scroll->hidden_before, d.scroll, entries.size()));
    strip_root.child(std::move(row));
    if (marks)
        strip_root.child(
            hidden_mark(strip_look, false, d.scroll->hidden_after, d.scroll, entries.size()));
    if (d.scroll) {
        const std::size_t laid = marks ? 3 : 1;
        strip_root.on_children_prepainted(
            [scroll = d.scroll, laid](std::span<const ui::Bounds> bounds, ui::Window& w, ui::App&) {
                if (bounds.size() >= laid)
                    note_room(*scroll, bounds.first(laid), w);
            });
    }
    if (d.strip_drag && d.drag_in_progress) {
        const bool long_hint
            = d.workspaces_by_drag && std::holds_alternative<StripItem::Tab>(d.strip_drag->value);
        strip_root.child(ui::deferred(
            ui::div()
                .id("strip_drop_hint")
                .absolute()
                .top(sz(46))
                .left(0)
                .right(0)
                .flex()
                .justify_center()
                .child(
                    components::drop_pill(look, 32)
                        .child(components::icon(
                            look, "icons/columns.svg", col(theme.accent.foreground), 14))
                        .child(long_hint ? "Drag along the tab bar to reorder, or drop on a side "
                                           "of a terminal to split it"
                                         : "Drag along the tab bar to reorder")))
                             .priority(1));
    }
    if (d.remote_drag) {
        strip_root.child(ui::deferred(ui::div()
                                          .id("strip_drag_pill")
                                          .absolute()
                                          .left(d.remote_drag->x)
                                          .top(sz(7))
                                          .child(components::drag_pill(look, d.remote_drag->label)))
                             .priority(1));
    }
    if (auto menu = render_tab_menu(look, d, a))
        strip_root.child(std::move(*menu));

    return strip_root;
}

} // namespace tarvo_ui::view::chrome
