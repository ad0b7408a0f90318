// Above the host list: the search and quick-connect bar, the group filter row with its picker,
// the actions row with the New menu, and the New group dialog.

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/cloud_import.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/cloud_import.hpp"
#include "tarvo-ui/view/vault/hosts/handlers.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/hosts/serial_form.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;
    namespace th = tarvo_state::hosts;

    // Builds a bordered button as wide as its content, for actions with a keyboard chord as well
    // as those without. The id and click handler are taken by value and moved into the element,
    // which keeps them after this call returns.
    ui::Div outline_button(const Frame& fr, std::string id, std::string_view label,
        std::string chord, components::ClickHandler click)
    {
        const auto& [t, sz] = fr.look;
        auto b = ui::div()
                     .id(std::move(id))
                     .tab_stop()
                     .flex()
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .gap(sz(6))
                     .h(sz(30))
                     .px(sz(12))
                     .rounded(sz(8))
                     .cursor_pointer()
                     .text_size(sz(12.5F))
                     .font_weight(500)
                     .text_color(col(t.foreground.primary))
                     .border(1)
                     .border_color(col(t.stroke.control))
                     .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                     .focus(components::focus_ring(t))
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .on_click(std::move(click))
                     .child(std::string(label));
        // The chord is left out altogether when there is none, since an empty child would still
        // cost the gap of 6 and shift the label off centre.
        if (!chord.empty())
            b.child(chrome::mono(fr.look, chord));
        return b;
    }

    // Closes the host page's pickers and the two menus of the cloud import, whose flags are
    // cleared separately here. It does not redraw, so that is left to the calling handler.
    void close_other_popovers(HostsState& s)
    {
        s.close_pickers();
        s.cloud_import.region_menu_open = s.cloud_import.key_picker_open = false;
    }

    // Builds one row of the New menu. Hover and keyboard focus share the same fill, so the row
    // looks alike whichever way it is reached.
    ui::Div menu_item(const Frame& fr, ui::ElementId id, std::optional<std::string> icon,
        std::string label, components::ClickHandler click)
    {
        const auto& [t, sz] = fr.look;
        auto item
            = ui::div()
                  .id(std::move(id))
                  .tab_stop()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(icon ? 10 : 12))
                  .h(sz(32))
                  .px(sz(12))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .text_size(sz(13))
                  .text_color(col(t.foreground.primary))
                  .hover([h = col(t.interaction.selected_background)](ui::Style& s) { s.bg(h); })
                  .focus([h = col(t.interaction.selected_background)](ui::Style& s) { s.bg(h); })
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click(std::move(click));
        // The icon has to be added before the label to stand on its left, as children are laid out
        // in the order they are added.
        if (icon)
            item.child(components::icon(fr.look, *icon, t.foreground.secondary, 15));
        // min_w(0) allows the label to become narrower than its text, which truncate needs in
        // order to cut a long one inside the fixed menu width.
        return item.child(ui::div().flex_1().min_w(0).truncate().child(std::move(label)));
    }

    // Builds the drop-down shown under the small arrow beside New host. It returns an absolutely
    // placed box, so the parent has to be a relative one that starts at the arrow button.
    ui::Div new_menu(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        using tarvo_core::cloud::Provider;
        auto menu = components::menu_surface(fr.look)
                        .w(sz(240))
                        .child(menu_item(fr, "hosts_menu_new_group", std::nullopt, "New group",
                            on_page(fr,
                                [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                                    // The menu closes and the dialog opens in one step, with a
                                    // single redraw for both. Focus goes to the name input so that
                                    // the name can be typed straight away.
                                    s.new_menu_open = false;
                                    s.new_group_open = true;
                                    components::set_input_text(w.app(), s.new_group_name, "");
                                    w.focus(components::input_focus(w.app(), s.new_group_name));
                                    w.redraw();
                                })))
                        .child(menu_item(fr, "hosts_menu_import_ssh", std::nullopt,
                            "Import ~/.ssh/config",
                            on_page(fr,
                                [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                                    // The whole action is handed to import_ssh_config; this
                                    // handler neither changes the menu flag nor redraws by itself.
                                    import_ssh_config(w, s);
                                })))
                        .child(ui::div().h(1).my(sz(3)).bg(col(t.stroke.default_)))
                        .child(ui::div().px(sz(12)).py(sz(4)).child(
                            components::field_label(fr.look, "IMPORT FROM A CLOUD PROVIDER")));
        // The order of this table is the order in the menu, and a provider's position also gives
        // its element id. The label is not kept here but comes from provider_name.
        const std::pair<Provider, const char*> providers[]
            = { { Provider::Aws, "icons/providers/aws.svg" },
                  { Provider::DigitalOcean, "icons/providers/digitalocean.svg" },
                  { Provider::Azure, "icons/providers/azure.svg" },
                  { Provider::Hetzner, "icons/providers/hetzner.svg" } };
        // The bound is written out, so it has to change together with the number of entries in the
        // table.
        for (std::size_t i = 0; i < 4; ++i) {
            // The binding copies the pair, and the handler then copies provider again, so nothing
            // refers to the local table once this function has returned.
            auto [provider, icon] = providers[i];
            menu.child(
                menu_item(fr, ui::ElementId("hosts_menu_provider", static_cast<std::int64_t>(i)),
                    icon, std::string(tarvo_state::cloud_import::provider_name(provider)),
                    on_page(fr, [provider](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                        open_cloud_import(w, s, provider);
                    })));
        }
        // Lines up the right edge of the menu with that of the arrow button. The button is 26 wide
        // and the menu 240, so left is -214 and the menu ends at -214 + 240 = 26. The top of 34 is
        // the button's height of 30 plus a gap of 4. These numbers must follow any change to
        // either size.
        return ui::div().absolute().top(sz(34)).left(sz(26 - 240)).child(std::move(menu));
    }

} // namespace

// Draws the bar with the search input and the Connect button. Whether the text can be connected to
// is decided by the caller and passed as can_connect; this function does not examine the text.
ui::Div render_hosts_search_bar(const Frame& fr, bool can_connect)
{
    const auto& [t, sz] = fr.look;
    // The chord label is a child of the input frame, while flex_1 stretches the frame over the
    // width that the button leaves free.
    auto frame = components::input_frame(fr.look, fr.s.search,
        ui::into_element(
            components::icon(fr.look, "icons/search.svg", t.foreground.placeholder, 14)))
                     .child(chrome::mono(fr.look, fr.w.chord_label("find")))
                     .flex_1()
                     .h(sz(32));
    // The disabled variant is given no click handler, so host_search_submit cannot be reached
    // through this button while can_connect is false.
    auto connect = can_connect ? components::button(fr.look, "hosts_connect", "Connect", false,
                       on_page(fr,
                           [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                               host_search_submit(w, s);
                           }))
                               : components::disabled_button(fr.look, "Connect");
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(10))
        .h(sz(44))
        .px(sz(16))
        .border_b(1)
        .border_color(col(t.stroke.default_))
        .child(std::move(frame))
        .child(std::move(connect));
}

// Draws the Filter button with its drop-down picker, then a chip for each group and a Clear link.
// The picker and the chips edit the same group_filter list through toggle_group, so a group
// switched on in one is shown as on in the other after the redraw.
ui::Div render_group_filter_row(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    const auto* data = fr.w.vault_data();
    // Each entry pairs a pointer to a group with a count. The pointers are used during this render
    // only, and the handlers copy the group's id. Without vault data the list is empty and no
    // chips are drawn.
    auto groups = data ? th::groups_with_hosts(data->groups, data->hosts)
                       : std::vector<std::pair<const tarvo_core::model::Group*, std::size_t>> {};
    // group_filter_menu is an optional inside an optional. The outer one tells whether the picker
    // is open, the inner one which row is lit, if there is one.
    const bool open = fr.s.group_filter_menu.has_value();
    // A linear search through the chosen ids, made for each chip and each visible picker row.
    auto chosen = [&](const tarvo_core::model::GroupId& id) {
        return std::find(fr.s.group_filter.begin(), fr.s.group_filter.end(), id)
            != fr.s.group_filter.end();
    };

    auto button
        = ui::div()
              .id("hosts_filter_button")
              .tab_stop()
              .flex()
              .flex_row()
              .items_center()
              .gap(sz(6))
              .h(sz(26))
              .px(sz(9))
              .rounded(sz(7))
              .cursor_pointer()
              .text_size(sz(12))
              .text_color(col(t.foreground.secondary))
              .border(1)
              .border_color(col(t.stroke.control))
              .when(open,
                  [&](ui::Div d) {
                      return std::move(d).bg(col(t.interaction.selected_background));
                  })
              .hover([e = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(e); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(on_page(fr,
                  [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                      toggle_group_filter(w, s);
                  }))
              .child(components::icon(fr.look, "icons/filter.svg", t.foreground.secondary, 12))
              .child("Filter")
              .child(chrome::mono(fr.look, fr.w.chord_label("group-filter")));
    // The relative box gives the picker its origin: the menu's absolute offset below is measured
    // from here and not from the whole row.
    auto anchor = ui::div().relative().child(std::move(button));
    if (open) {
        // The picker's rows: the groups that hold hosts whose name holds the filter text.
        std::string q = tarvo_base::text::needle(
            components::input_text(fr.w.app(), fr.s.group_filter_search));
        // The search input is the menu's first child, so it stays above the rows however many of
        // them match.
        auto menu = components::menu_surface(fr.look).w(sz(280)).child(
            components::input_frame(fr.look, fr.s.group_filter_search).m(sz(4)));
        // Counts the rows that pass the text filter, and so supplies both the row indexes and the
        // test for an empty result.
        std::size_t shown = 0;
        for (const auto& [g, n] : groups) {
            // The group's name is lowercased before the search, so the needle matches only in
            // lower case. An empty needle skips the test and lets the group through.
            if (!q.empty() && tarvo_base::text::lower(g->name).find(q) == std::string::npos)
                continue;
            // The index counts visible rows and not positions in groups. If the first and third of
            // three groups match, they get 0 and 1, so the lit index has no gaps to step over
            // while a filter is typed.
            std::size_t index = shown++;
            bool on = chosen(g->id);
            // Dereferencing is allowed because this code runs only while the picker is open. An
            // empty inner optional equals no index, so an open picker may have no lit row.
            bool lit = *fr.s.group_filter_menu == std::optional(index);
            auto box = ui::div()
                           .size(sz(14))
                           .flex_none()
                           .flex()
                           .items_center()
                           .justify_center()
                           .rounded(sz(4))
                           .border(1)
                           .border_color(col(on ? t.accent.solid : t.stroke.control));
            // The fill and the check mark are added only for a chosen group; otherwise the
            // outlined box stays empty.
            if (on)
                box = std::move(box)
                          .bg(col(t.accent.solid))
                          .child(
                              components::icon(fr.look, "icons/check.svg", t.accent.on_solid, 10));
            // Picker rows are not tab stops, unlike the chips further down. The lit row is marked
            // from group_filter_menu instead of from keyboard focus.
            menu.child(
                ui::div()
                    .id(ui::ElementId("hosts_picker_row", static_cast<std::int64_t>(index)))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(32))
                    .px(sz(10))
                    .rounded(sz(6))
                    .cursor_pointer()
                    .text_size(sz(13))
                    .text_color(col(t.foreground.primary))
                    .when(lit,
                        [&](ui::Div d) {
                            return std::move(d).bg(col(t.interaction.selected_background));
                        })
                    .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(on_page(fr,
                        [id = g->id, index](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                            // Toggling leaves the picker open, so several groups can be ticked one
                            // after another.
                            th::toggle_group(s.group_filter, id);
                            // Moves the lit row to the one clicked. The test matters because
                            // assigning to the outer optional while it is empty would open the
                            // picker again.
                            if (s.group_filter_menu)
                                s.group_filter_menu = std::optional(index);
                            w.redraw();
                        }))
                    .child(std::move(box))
                    .child(ui::div().size(sz(8)).flex_none().rounded_full().bg(
                        col(theme::hex(g->color))))
                    .child(ui::div().flex_1().min_w(0).truncate().child(
                        tarvo_base::text::printable(g->name)))
                    .child(chrome::mono(fr.look, std::to_string(n))));
        }
        // Reached when the text matches nothing and also when there are no groups at all.
        if (shown == 0)
            menu.child(ui::div().px(sz(12)).py(sz(8)).child(
                components::caption(fr.look, "No group matches.")));
        // The footer with the key hints is added after the rows, behind a top border, and is drawn
        // even when no row matched.
        menu.child(ui::div()
                       .flex()
                       .flex_row()
                       .gap(sz(10))
                       .px(sz(10))
                       .py(sz(6))
                       .border_t(1)
                       .border_color(col(t.stroke.default_))
                       .child(chrome::mono(fr.look, "\u2191\u2193 move"))
                       .child(chrome::mono(fr.look, "\u21B5 toggle"))
                       .child(chrome::mono(fr.look, "esc close")));
        // The menu is placed absolutely, so opening it does not push the chips aside. The top of
        // 30 is the Filter button's height of 26 plus a gap of 4.
        anchor.child(ui::deferred(ui::div().absolute().top(sz(30)).left(0).child(std::move(menu)))
                         .priority(2));
    }

    // The chips may wrap onto further lines, so the row has a minimum height and some vertical
    // padding in place of a fixed height. A fixed one would not grow with the second line.
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_wrap()
                   .flex_none()
                   .items_center()
                   .gap(sz(6))
                   .min_h(sz(36))
                   .px(sz(16))
                   .py(sz(5))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .child(std::move(anchor));
    // The chips run over the full list and ignore the text typed into the picker, which narrows
    // the picker's rows alone.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto* g = groups[i].first;
        bool on = chosen(g->id);
        auto colour = theme::hex(g->color);
        // A copy of the group's colour for the fill of a chosen chip. With alpha at 0.12 it is a
        // faint tint, while the border and the dot keep the colour unchanged.
        auto tinted = colour;
        tinted.a = 0.12F;
        row.child(ui::div()
                      .id(ui::ElementId("hosts_group_chip", static_cast<std::int64_t>(i)))
                      .tab_stop()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(6))
                      .h(sz(24))
                      .px(sz(9))
                      .rounded(sz(7))
                      .cursor_pointer()
                      .text_size(sz(12))
                      .text_color(col(on ? t.foreground.emphasis : t.foreground.secondary))
                      .border(1)
                      .border_color(on ? col(colour) : col(t.stroke.control))
                      .when(on, [&](ui::Div d) { return std::move(d).bg(col(tinted)); })
                      .hover([e = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(e); })
                      .focus(components::focus_ring(t))
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .on_click(on_page(fr,
                          [id = g->id](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                              // Only the filter changes here, so a redraw is enough. The lit row
                              // of the picker is left alone, unlike with a click inside the
                              // picker.
                              th::toggle_group(s.group_filter, id);
                              w.redraw();
                          }))
                      .child(ui::div().size(sz(7)).flex_none().rounded_full().bg(col(colour)))
                      .child(ui::div().max_w(sz(220)).truncate().child(
                          tarvo_base::text::printable(g->name))));
    }
    // Tests the filter itself and not the chips. If a chosen group has no chip, because it is not
    // among the listed groups, the filter can still be cleared here.
    if (!fr.s.group_filter.empty())
        row.child(ui::div()
                      .id("hosts_filter_clear")
                      .tab_stop()
                      .px(sz(6))
                      .cursor_pointer()
                      .text_size(sz(12))
                      .text_color(col(t.accent.foreground))
                      .hover([c = col(t.accent.foreground)](ui::Style& s) {
                          s.underline(ui::Underline { c, 1, false });
                      })
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .on_click(on_page(fr,
                          [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                              s.group_filter.clear();
                              w.redraw();
                          }))
                      .child("Clear"));
    return row;
}

// Draws the row of actions: New host with its menu, Local terminal, Serial, the layout switch and
// the inspector toggle. host_count is used for one decision only, whether the layout switch
// appears.
ui::Div render_hosts_actions_row(const Frame& fr, std::size_t host_count)
{
    const auto& [t, sz] = fr.look;
    auto tints = theme::tints(t);
    // The serial form counts as a shown inspector too. For a host both flags are needed:
    // inspector_open without a draft has nothing to show and leaves the toggle unlit.
    bool inspector_shown = fr.s.serial_form.open || (fr.s.inspector_open && fr.s.draft);

    // The left half of a split button. Only its outer corners are rounded, so that the arrow
    // button can join it without a gap.
    auto new_host_button
        = ui::div()
              .id("hosts_new_host")
              .tab_stop()
              .flex()
              .flex_row()
              .items_center()
              .justify_center()
              .gap(sz(6))
              .h(sz(30))
              .px(sz(12))
              .rounded_corners({ sz(8), 0, 0, sz(8) })
              .cursor_pointer()
              .text_size(sz(12.5F))
              .font_weight(500)
              .bg(col(tints.primary_fill))
              .text_color(col(tints.primary_text))
              .border(1)
              .border_color(col(tints.primary_border))
              .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(on_page(
                  fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) { new_host(w, s); }))
              .child("New host")
              .child(chrome::mono(fr.look, fr.w.chord_label("new-host")));
    // The right half, with the opposite corners rounded. It has no left border, because the first
    // half's right border already draws the line between them; a second one would make it twice as
    // thick. Its width of 26 is also used by new_menu to place the menu.
    auto menu_button
        = ui::div()
              .id("hosts_new_menu_button")
              .tab_stop()
              .w(sz(26))
              .h(sz(30))
              .flex()
              .items_center()
              .justify_center()
              .rounded_corners({ 0, sz(8), sz(8), 0 })
              .cursor_pointer()
              .bg(col(tints.primary_fill))
              .border_t(1)
              .border_r(1)
              .border_b(1)
              .border_color(col(tints.primary_border))
              .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(on_page(fr,
                  [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                      // Pickers and import menus are closed first, so that the New menu does not
                      // open alongside one of them.
                      close_other_popovers(s);
                      s.new_menu_open = !s.new_menu_open;
                      w.redraw();
                  }))
              .child(components::icon(fr.look, "icons/chevron_down.svg", tints.primary_text, 12));
    // The relative box holds just the arrow button, which makes it the origin for the offsets in
    // new_menu.
    auto menu_box = ui::div().relative().child(std::move(menu_button));
    // The menu's elements are built only while it is open, so a closed menu costs nothing in a
    // render.
    if (fr.s.new_menu_open)
        menu_box.child(ui::deferred(new_menu(fr)).priority(2));

    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .gap(sz(8))
                   .h(sz(44))
                   .px(sz(16))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .child(ui::div()
                              .flex()
                              .flex_row()
                              .items_center()
                              .child(std::move(new_host_button))
                              .child(std::move(menu_box)))
                   .child(outline_button(fr, "hosts_local_terminal", "Local terminal",
                       fr.w.chord_label("new-tab"),
                       on_page(fr,
                           [](VaultWindow& w, HostsState&, const ui::ClickEvent&) {
                               // The page state goes unnamed in this handler, since opening a
                               // terminal changes nothing that belongs to the host page.
                               w.open_local_terminal();
                           })))
                   .child(outline_button(fr, "hosts_serial", "Serial", "",
                       on_page(fr,
                           [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                               // Open popovers are closed before the form is opened, so none is
                               // left hanging over it.
                               close_other_popovers(s);
                               open_serial_form(w, s, std::nullopt);
                           })))
                   .child(ui::div().flex_1());
    // With no hosts there is nothing to lay out, so the switch is left out. The chosen layout
    // stays in the page state and applies again once hosts exist.
    if (host_count > 0) {
        std::vector<components::Segment> segments;
        segments.push_back({ "Grid",
            on_page(fr,
                [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    s.layout = HostsLayout::Grid;
                    w.redraw();
                }),
            fr.s.layout == HostsLayout::Grid });
        segments.push_back({ "List",
            on_page(fr,
                [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    s.layout = HostsLayout::List;
                    w.redraw();
                }),
            fr.s.layout == HostsLayout::List });
        row.child(components::segmented(fr.look, "hosts_layout", std::move(segments)));
    }
    // The icon's colour and the button's fill both come from inspector_shown, so the toggle has to
    // be drawn after that flag is worked out above.
    auto icon_colour = inspector_shown ? t.foreground.primary : t.foreground.secondary;
    row.child(
        ui::div()
            .id("hosts_inspector_toggle")
            .tab_stop()
            .size(sz(28))
            .flex_none()
            .flex()
            .items_center()
            .justify_center()
            .rounded(sz(7))
            .cursor_pointer()
            .when(inspector_shown,
                [&](ui::Div d) { return std::move(d).bg(col(t.interaction.hover_background)); })
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(t))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(on_page(fr,
                [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    // When toggle_inspector returns false, the click starts a new host instead, so
                    // the button still leads somewhere.
                    if (!toggle_inspector(w, s))
                        new_host(w, s);
                }))
            .child(components::icon(fr.look, "icons/panel_right.svg", icon_colour, 15)));
    return row;
}

// Builds the dialog over a scrim. It does not look at new_group_open, so the caller has to render
// it only while that flag is set.
ui::AnyElement render_new_group_dialog(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    // One handler serves both a click on the scrim and the Cancel button, so the two ways out
    // cannot drift apart. It only hides the dialog and creates nothing.
    auto dismiss = on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
        s.new_group_open = false;
        w.redraw();
    });
    auto body = ui::div()
                    .flex()
                    .flex_col()
                    .gap(sz(10))
                    .p(sz(22))
                    .child(ui::div()
                               .text_size(sz(15))
                               .font_weight(600)
                               .text_color(col(t.foreground.emphasis))
                               .child("New group"))
                    .child(components::caption(fr.look,
                        "Groups hold hosts, keys, forwards and snippets and share their colour "
                        "across the vault."))
                    .child(components::input_frame(fr.look, fr.s.new_group_name));
    // dismiss is passed by name and not moved, because the scrim further down needs it as well.
    auto buttons
        = ui::div()
              .flex()
              .flex_row()
              .justify_end()
              .gap(sz(8))
              .px(sz(22))
              .pb(sz(18))
              .child(components::button(fr.look, "hosts_new_group_cancel", "Cancel", true, dismiss))
              .child(components::button(fr.look, "hosts_new_group_create", "Create group", false,
                  on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                      // Creation is left to create_group_from_dialog. This handler does not hide
                      // the dialog itself, so closing it is not tied to the click alone.
                      create_group_from_dialog(w, s);
                  })));
    // The priority of 3 ranks above the 2 given to the Filter picker and the New menu, which
    // places the dialog over both.
    return ui::into_element(ui::deferred(components::scrim("hosts_new_group_scrim", dismiss)
                                             .child(components::dialog_surface(fr.look, 400)
                                                        .child(std::move(body))
                                                        .child(std::move(buttons))))
                                .priority(3));
}

} // namespace tarvo_ui::view::vault::hosts
