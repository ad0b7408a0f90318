// Above the host list: the search and quick-connect bar, the group filter row with its picker,
// the actions row with the New menu, and the New group dialog.

#include "tarvo-state/hosts/cloud_import.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;

    /// The chord hint of a toolbar button, beside its label.
    ui::Div with_hint(const Look& look, ui::Div button, std::string chord)
    {
        // Most of these buttons set a flex gap, which applies only between children. Returning
        // early means a button without a chord, such as Serial with its "", gets no extra child
        // and so no blank space after its label.
        if (chord.empty())
            return button;
        return std::move(button).child(chrome::mono(look, chord));
    }

    // The secondary button style of the actions row: a border and no fill. The label goes in as
    // the first child and the chord is added afterwards, so the hint always follows the text. Its
    // 30 height matches both halves of the New host button, which keeps the row level.
    ui::Div outline_button(
        const Look& look, std::string id, std::string_view label, std::string chord, Action action)
    {
        // t and sz name parts of look rather than fresh copies. Closures stored on the element,
        // such as the hover one below, therefore capture the finished colour by value and do not
        // depend on look still being there when they run.
        const auto& [t, sz] = look;
        auto b = ui::div()
                     .id(std::move(id))
                     .tab_stop()
                     .flex_none()
                     .whitespace_nowrap()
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
                     .on_click(click(std::move(action)))
                     .child(std::string(label));
        // The button is given up to with_hint, which takes it by value and hands it back, with or
        // without the hint. b must not be used after this.
        return with_hint(look, std::move(b), std::move(chord));
    }

    // One row of the New menu. Hover and keyboard focus share the same background, so the row
    // looks the same however it is reached. The row only runs on_click; it does not close the
    // menu.
    ui::Div menu_item(const Look& look, ui::ElementId id, std::optional<std::string> icon,
        std::string label, components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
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
                  .on_click(std::move(on_click));
        // The icon has to be added before the label, because children are laid out left to right
        // in the order they are added. The result of child is dropped here, so this relies on the
        // call changing item in place.
        if (icon)
            item.child(components::icon(look, *icon, t.foreground.secondary, 15));
        // min_w(0) lets the label become narrower than its text, which a flex child otherwise
        // refuses to do. Without it a long label would push past the menu's fixed width instead of
        // being cut short.
        return item.child(ui::div().flex_1().min_w(0).truncate().child(std::move(label)));
    }

    // Builds the menu's contents and position but holds no open state. render_actions_row calls it
    // only while menu_open is set, so closing the menu after a choice is left to whoever supplies
    // the actions.
    ui::Div new_menu(const Look& look, const ActionsRowActions& a)
    {
        const auto& [t, sz] = look;
        using tarvo_core::cloud::Provider;
        // The width of 240 is used again in the left offset at the end of this function, so the
        // two must change together.
        auto menu = components::menu_surface(look)
                        .w(sz(240))
                        .child(menu_item(look, "hosts_menu_new_group", std::nullopt, "New group",
                            click(a.new_group)))
                        .child(menu_item(look, "hosts_menu_import_ssh", std::nullopt,
                            "Import ~/.ssh/config", click(a.import_ssh_config)))
                        .child(ui::div().h(1).my(sz(3)).bg(col(t.stroke.default_)))
                        .child(ui::div().px(sz(12)).py(sz(4)).child(
                            components::field_label(look, "IMPORT FROM A CLOUD PROVIDER")));
        // Table order is display order, and the position also becomes the number in each row's id.
        // Moving an entry therefore moves its id too, while the click still carries the right
        // provider, since that comes from the entry itself.
        const std::pair<Provider, const char*> providers[]
            = { { Provider::Aws, "icons/providers/aws.svg" },
                  { Provider::DigitalOcean, "icons/providers/digitalocean.svg" },
                  { Provider::Azure, "icons/providers/azure.svg" },
                  { Provider::Hetzner, "icons/providers/hetzner.svg" } };
        // The bound is written by hand and must equal the number of table entries: a larger one
        // would read past the array, a smaller one would leave out the last providers.
        for (std::size_t i = 0; i < 4; ++i) {
            // The label is not kept in the table but asked of provider_name, so the menu uses the
            // same wording as the import code. The icon path converts to the optional string that
            // menu_item expects, so these rows take its icon branch.
            auto [provider, icon] = providers[i];
            menu.child(
                menu_item(look, ui::ElementId("hosts_menu_provider", static_cast<std::int64_t>(i)),
                    icon, std::string(tarvo_state::cloud_import::provider_name(provider)),
                    click<Provider>(a.cloud_import, provider)));
        }
        // The offsets are measured from the relative box around the chevron button, which is 26
        // wide and 30 high. Left is 26 - 240 = -214, so the menu's right edge falls at -214 + 240
        // = 26, level with the button's right edge, and the menu opens leftwards. Top 34 leaves a
        // gap of 4 below the button. A change to the button's size has to be carried over here.
        return ui::div().absolute().top(sz(34)).left(sz(26 - 240)).child(std::move(menu));
    }

    /// The picker under the Filter button: its filter, a row per group with its box, colour
    /// and count, and the keys it answers.
    ui::AnyElement filter_menu(
        const Look& look, const GroupFilterData& d, const GroupFilterActions& a)
    {
        const auto& [t, sz] = look;
        auto menu = components::menu_surface(look).w(sz(280));
        // The search field is optional; without one the menu starts directly with the group rows.
        if (d.search)
            menu.child(components::input_frame(look, *d.search).m(sz(4)));
        // The rows are drawn exactly as given, in the given order. No filtering by the search text
        // happens here, so d.rows must already hold just the matches.
        for (std::size_t index = 0; index < d.rows.size(); ++index) {
            const FilterRow& r = d.rows[index];
            // The box has the same size and border width whether the group is on or off; only
            // colours and the tick change. Toggling a group therefore never shifts the text beside
            // it.
            auto box = ui::div()
                           .size(sz(14))
                           .flex_none()
                           .flex()
                           .items_center()
                           .justify_center()
                           .rounded(sz(4))
                           .border(1)
                           .border_color(col(r.on ? t.accent.solid : t.stroke.control));
            // A chosen group gets a filled box with a tick of 10 inside the 14 square. The box is
            // moved through the chain and assigned back, because it is still needed when the row
            // is put together below.
            if (r.on)
                box = std::move(box)
                          .bg(col(t.accent.solid))
                          .child(components::icon(look, "icons/check.svg", t.accent.on_solid, 10));
            // Two separate flags shape a row: on fills the box, lit tints the whole row. Either
            // can be set without the other, so a lit row is not necessarily a chosen one.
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
                    .when(r.lit,
                        [&](ui::Div div) {
                            return std::move(div).bg(col(t.interaction.selected_background));
                        })
                    .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click([toggle = a.toggle_row, id = r.id, index](
                                  const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        // The closure keeps its own copies of the callback, the group id and the
                        // index, since r refers to data that may be gone by the time of a click.
                        // The index is the position among the rows as drawn, so it is valid only
                        // for this list; the id identifies the group itself. With no callback set,
                        // a click does nothing.
                        if (toggle)
                            toggle(app, id, index);
                    })
                    .child(std::move(box))
                    .child(ui::div().size(sz(8)).flex_none().rounded_full().bg(
                        col(theme::hex(r.color))))
                    .child(ui::div().flex_1().min_w(0).truncate().child(r.name))
                    .child(chrome::mono(look, std::to_string(r.count))));
        }
        // This depends only on the row list being empty, so the same text appears when there are
        // no groups at all as when the search finds none.
        if (d.rows.empty())
            menu.child(ui::div().px(sz(12)).py(sz(8)).child(
                components::caption(look, "No group matches.")));
        // The footer is text only. The keys it names are not bound in this function, so a change
        // to the key handling must be matched here by hand.
        menu.child(ui::div()
                       .flex()
                       .flex_row()
                       .gap(sz(10))
                       .px(sz(10))
                       .py(sz(6))
                       .border_t(1)
                       .border_color(col(t.stroke.default_))
                       .child(chrome::mono(look, "\u2191\u2193 move"))
                       .child(chrome::mono(look, "\u21B5 toggle"))
                       .child(chrome::mono(look, "esc close")));
        // The filter button is 26 high, so top 30 leaves the same gap of 4 as the New menu has,
        // and left 0 lines the picker up with the button's left edge. Both menus are deferred with
        // priority 2, while the New group dialog uses 3.
        return ui::into_element(
            ui::deferred(ui::div().absolute().top(sz(30)).left(0).child(std::move(menu)))
                .priority(2));
    }

    /// One group of the filter row, tinted in its colour while chosen.
    ui::Div group_chip(
        const Look& look, const FilterChip& chip, std::size_t i, const GroupFilterActions& a)
    {
        // The id uses the chip's position while the click passes chip.id, so the action still
        // reaches the right group when the chips before it change.
        const auto& [t, sz] = look;
        auto colour = theme::hex(chip.color);
        auto tinted = colour;
        // Only the copy is made translucent. At 12 percent it serves as the fill behind the name,
        // while the untouched colour is used at its own strength for the border and the dot.
        tinted.a = 0.12F;
        // A chip keeps its border in both states and changes only its colour, so switching it does
        // not alter its size or move its neighbours. The dot shows the group's colour even when
        // the chip is off. Names wider than 220 are cut short, so one long name cannot fill the
        // row.
        return ui::div()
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
            .text_color(col(chip.on ? t.foreground.emphasis : t.foreground.secondary))
            .border(1)
            .border_color(chip.on ? col(colour) : col(t.stroke.control))
            .when(chip.on, [&](ui::Div div) { return std::move(div).bg(col(tinted)); })
            .hover([e = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(e); })
            .focus(components::focus_ring(t))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(click<GroupId>(a.toggle_chip, chip.id))
            .child(ui::div().size(sz(7)).flex_none().rounded_full().bg(col(colour)))
            .child(ui::div().max_w(sz(220)).truncate().child(chip.name));
    }

} // namespace

// A square button of 28 that holds an icon and no text. The size parameter sets only the icon, so
// buttons with different icons still line up. The inspector toggle at the end of the actions row
// uses the same square and corner radius but builds its own, because it also has a shown state.
ui::Div header_button(
    const Look& look, std::string id, std::string_view icon, float size, Action action)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .size(sz(28))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(sz(7))
        .cursor_pointer()
        .text_color(col(t.foreground.secondary))
        .hover([h = col(t.interaction.hover_background), p = col(t.foreground.primary)](
                   ui::Style& s) { s.bg(h).text_color(p); })
        .focus(components::focus_ring(t))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(click(std::move(action)))
        .child(components::icon(look, icon, t.foreground.secondary, size));
}

// Builds the bar from two independent parts: the search field appears only if d.search is set, and
// can_connect decides which form of the button follows. The action is moved into the live button
// and is simply dropped when the disabled one is drawn.
ui::Div render_search_bar(const Look& look, const SearchBarData& d, Action connect)
{
    const auto& [t, sz] = look;
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .gap(sz(10))
                   .h(sz(44))
                   .px(sz(16))
                   .border_b(1)
                   .border_color(col(t.stroke.default_));
    // The field is also what fills the row. Without it nothing stretches, and the Connect button
    // sits at the left instead of the right.
    if (d.search) {
        auto field = components::input_frame(look, *d.search,
            ui::into_element(
                components::icon(look, "icons/search.svg", t.foreground.placeholder, 14)));
        // Added after input_frame has built its contents, so the chord comes last in the frame.
        field.child(chrome::mono(look, d.find_chord));
        // The field takes all the width the button leaves, and min_w(0) lets it shrink in a narrow
        // window rather than push the button out. Its height of 32 leaves 6 above and below in the
        // 44 row.
        row.child(std::move(field).flex_1().min_w(0).h(sz(32)));
    }
    // Both branches show the same label, so the bar keeps its wording as can_connect changes. The
    // disabled form is given neither an id nor a handler.
    return row.child(d.can_connect
            ? components::button(look, "hosts_connect", "Connect", false, click(std::move(connect)))
            : components::disabled_button(look, "Connect"));
}

// Puts the Filter button with its picker first, then a chip for each entry of d.chips, then Clear.
// It keeps no state: whether the picker is open, which chips are on and whether Clear shows all
// come from d, and clicks only call the actions.
ui::Div render_group_filter_row(
    const Look& look, const GroupFilterData& d, const GroupFilterActions& a)
{
    const auto& [t, sz] = look;
    auto button = ui::div()
                      .id("hosts_filter_button")
                      .tab_stop()
                      .flex_none()
                      .whitespace_nowrap()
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
                      .when(d.open,
                          [&](ui::Div div) {
                              // The background marks the button as pressed for as long as its
                              // picker is open.
                              return std::move(div).bg(col(t.interaction.selected_background));
                          })
                      .hover([e = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(e); })
                      .focus(components::focus_ring(t))
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .on_click(click(a.toggle))
                      .child(components::icon(look, "icons/filter.svg", t.foreground.secondary, 12))
                      .child("Filter");
    button = with_hint(look, std::move(button), d.chord);
    // The relative wrapper is what the picker's absolute offsets count from. It holds just the
    // button, so the picker stays attached to it even when the chips wrap onto more lines.
    auto anchor = ui::div().relative().child(std::move(button));
    // The picker is built only while open. It is added to the wrapper after the button, and being
    // absolute it takes no space in the row, so opening it does not move the chips.
    if (d.open)
        anchor.child(filter_menu(look, d, a));

    // A minimum height is used instead of a fixed one, so the row can grow when many chips wrap.
    // With a single line the 26 button and the padding of 5 on each side make 26 + 10 = 36, which
    // is that minimum.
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
    for (std::size_t i = 0; i < d.chips.size(); ++i)
        row.child(group_chip(look, d.chips[i], i, a));
    // Clear follows its own flag and is not worked out from the chips, so the caller has to keep
    // the two in step.
    if (d.clear)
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
                      .on_click(click(a.clear))
                      .child("Clear"));
    return row;
}

// Lays out the New host button and its menu half, the two outline buttons, a stretching spacer,
// then the optional layout switch and the inspector toggle. As with the filter row, everything
// shown comes from d and every click goes to a.
ui::Div render_actions_row(const Look& look, const ActionsRowData& d, const ActionsRowActions& a)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    // This is the left half of a split button. Only its left corners are rounded, and the chevron
    // half rounds only its right ones, so together they read as one shape. Height, fill, border
    // and hover colours must stay equal in both halves.
    auto new_host_button = ui::div()
                               .id("hosts_new_host")
                               .tab_stop()
                               .flex_none()
                               .whitespace_nowrap()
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
                               .on_click(click(a.new_host))
                               .child("New host");
    // The chord goes inside the left half because it belongs to New host, not to the menu next to
    // it.
    new_host_button = with_hint(look, std::move(new_host_button), d.new_host_chord);
    // This half draws its top, right and bottom borders but no left one. The right border of New
    // host serves as the divider; a left border here would make that line twice as thick.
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
              .on_click(click(a.toggle_menu))
              .child(components::icon(look, "icons/chevron_down.svg", tints.primary_text, 12));
    // The box wraps the chevron half alone, not the whole split button. new_menu computes its left
    // offset from a box 26 wide, so including New host would put the menu in the wrong place.
    auto menu_box = ui::div().relative().child(std::move(menu_button));
    if (d.menu_open)
        menu_box.child(ui::deferred(new_menu(look, a)).priority(2));

    // At a large zoom the row wraps onto a second line rather than squeezing its buttons.
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_wrap()
                   .flex_none()
                   .items_center()
                   .gap(sz(8))
                   .min_h(sz(44))
                   .py(sz(7))
                   .px(sz(16))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .child(ui::div()
                              .flex()
                              .flex_row()
                              .flex_none()
                              .items_center()
                              .child(std::move(new_host_button))
                              .child(std::move(menu_box)))
                   .child(outline_button(look, "hosts_local_terminal", "Local terminal",
                       d.new_tab_chord, a.local_terminal))
                   .child(outline_button(look, "hosts_serial", "Serial", "", a.serial))
                   .child(ui::div().flex_1());
    // The spacer added last takes up the free width, so whatever is added from here on ends up at
    // the right edge.
    if (d.layouts) {
        std::vector<components::Segment> segments;
        // Each segment compares itself with d.layout, so at most one is marked as current. A click
        // only reports the wanted layout; the mark moves once the row is drawn again with new
        // data.
        segments.push_back({ "Grid", click<HostsLayout>(a.layout, HostsLayout::Grid),
            d.layout == HostsLayout::Grid });
        segments.push_back({ "List", click<HostsLayout>(a.layout, HostsLayout::List),
            d.layout == HostsLayout::List });
        row.child(components::segmented(look, "hosts_layout", std::move(segments)));
    }
    // While the inspector is shown the toggle gets a stronger icon and a standing background. That
    // background is the hover colour, so the icon colour is what tells a shown panel from a button
    // merely under the pointer.
    auto icon_colour = d.inspector_shown ? t.foreground.primary : t.foreground.secondary;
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
            .when(d.inspector_shown,
                [&](ui::Div div) { return std::move(div).bg(col(t.interaction.hover_background)); })
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(t))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(click(a.toggle_inspector))
            .child(components::icon(look, "icons/panel_right.svg", icon_colour, 15)));
    return row;
}

// Unlike the menus, the dialog has no open flag: calling this function is what shows it, so the
// caller decides when. The input is only displayed here. Create passes no text to its action,
// which must get the name from the input itself.
ui::AnyElement render_new_group_dialog(
    const Look& look, const Input& name, const NewGroupActions& a)
{
    const auto& [t, sz] = look;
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
                    .child(components::caption(look,
                        "Groups hold hosts, keys, forwards and snippets and share their colour "
                        "across the vault."))
                    .child(components::input_frame(look, name));
    // The side padding of 22 equals the body's, so the buttons end in line with the input above
    // them. There is no top padding because the body's own 22 at the bottom already separates the
    // two.
    auto buttons = ui::div()
                       .flex()
                       .flex_row()
                       .justify_end()
                       .gap(sz(8))
                       .px(sz(22))
                       .pb(sz(18))
                       .child(components::button(
                           look, "hosts_new_group_cancel", "Cancel", true, click(a.dismiss)))
                       .child(components::button(
                           look, "hosts_new_group_create", "Create group", false, click(a.create)));
    // The scrim and the Cancel button share a.dismiss, so both ways out behave alike.
    return ui::into_element(
        ui::deferred(components::scrim("hosts_new_group_scrim", click(a.dismiss))
                         .child(components::dialog_surface(look, 400)
                                    .child(std::move(body))
                                    .child(std::move(buttons))))
            .priority(3));
}

} // namespace tarvo_ui::view::vault::hosts
