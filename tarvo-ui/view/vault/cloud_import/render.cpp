// The cloud-import panel: header, the provider's credential fields with the remember switch,
// the phase (warning, progress or the rows of a fetch), the import card and the footer action.

#include "tarvo-ui/view/vault/cloud_import/render.hpp"

#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/components/switch.hpp"
#include "ui/animation.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"

#include <numbers>

namespace tarvo_ui::view::vault::cloud_import {

namespace {

    using components::click;
    using components::col;
    using components::stop_press;

    // The height of one server row: its padding and its two lines.
    constexpr float ROW_HEIGHT = 46;

    // Builds the framed column with its title already in place and returns the box still open, so
    // credentials_card and import_card append their controls under the title in call order.
    // results_card draws the same frame itself because its heading is a row that also holds links.
    ui::Div card_box(const Look& look, std::string_view title)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(8))
            .p(sz(12))
            .rounded(sz(9))
            .border(1)
            .border_color(col(t.stroke.default_))
            .bg(col(t.surface.raised))
            .child(components::field_label(look, title));
    }

    // The id has to differ between links shown together, as "cloud_rows_all" and
    // "cloud_rows_refetch" do. The label arrives as a view and is copied into a string, so the
    // element does not depend on the caller's buffer once the call returns.
    ui::Div link(const Look& look, std::string id, std::string_view label, Action action)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .cursor_pointer()
            .text_size(sz(11.5f))
            .text_color(col(t.accent.foreground))
            .hover([h = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(click(std::move(action)))
            .child(std::string(label));
    }

    // Draws one server as a check box beside two lines of text. The row keeps no state: checked,
    // running and selectable come from RowData on each build, and a click only runs on_click, so a
    // tick appears once the caller supplies changed data and the panel is drawn again.
    ui::Div server_row(
        const Look& look, std::size_t index, const RowData& row, components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
        // Decides only the look of the row at the end of the function. The click handler is
        // attached either way, so the toggle action also receives the index of a dimmed row.
        const bool can = row.selectable;
        auto check = ui::div()
                         .size(sz(16))
                         .flex_none()
                         .rounded(sz(4))
                         .border(1)
                         .border_color(col(row.checked ? t.accent.solid : t.stroke.control))
                         .flex()
                         .items_center()
                         .justify_center();
        // The builder calls change check in place, which is why their results can be dropped here.
        // Both branches must set a background, as the shared part above sets only the border, and
        // the icon is added for a checked row alone.
        if (row.checked)
            check.bg(col(t.accent.solid))
                .child(components::icon(look, "icons/check.svg", t.accent.on_solid, 11));
        else
            check.bg(col(t.surface.input));
        // The name takes the free width and is cut when too long; min_w(0) is what lets a flex
        // item shrink below its text. The dot is flex_none, so a long name cannot squeeze it, and
        // the 9999 radius on a 6 by 6 box makes it a circle.
        auto line1
            = ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(6))
                  .child(ui::div().flex_1().min_w(0).truncate().text_size(sz(13)).child(row.name))
                  .child(ui::div().size(sz(6)).flex_none().rounded(9999).bg(
                      col(row.running ? t.status.success.foreground : t.foreground.placeholder)));
        // The empty flex_1 child between the two texts soaks up spare width and pushes the tag to
        // the right edge. When space runs short the address is truncated, while the tag keeps its
        // full width.
        auto line2 = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(sz(6))
                         .child(ui::div()
                                    .min_w(0)
                                    .truncate()
                                    .font_family(components::MONO_FAMILY)
                                    .text_size(sz(11))
                                    .text_color(col(t.foreground.secondary))
                                    .child(row.address))
                         .child(ui::div().flex_1())
                         .child(ui::div()
                                    .flex_none()
                                    .text_size(sz(11))
                                    .text_color(col(t.foreground.placeholder))
                                    .child(row.tag));
        // The index is part of the element id, so it names a position in the list and not a
        // particular server. The height must stay ROW_HEIGHT, because results_card multiplies that
        // constant by the row count to size the list; the padding of 6 on each side leaves 34 of
        // the 46 for both lines and the gap.
        auto out = ui::div()
                       .id(ui::ElementId("cloud_row", static_cast<std::int64_t>(index)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(ROW_HEIGHT))
                       .p(sz(6))
                       .rounded(sz(6))
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(std::move(on_click))
                       .child(std::move(check))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .flex()
                                  .flex_col()
                                  .gap(sz(2))
                                  .child(std::move(line1))
                                  .child(std::move(line2)));
        if (can)
            out.cursor_pointer().hover(
                [h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); });
        else
            out.opacity(0.55f);
        return out;
    }

    /// The region input with the menu button inside its frame and, while open, the menu of
    /// regions laid over what lies below.
    ui::Div region_block(
        const Look& look, const FieldData& f, const PanelData& d, const PanelActions& a)
    {
        // f.input is dereferenced below without a test, so the caller must pass a field that has
        // one; credentials_card skips the others before it gets here.
        const auto& [t, sz] = look;
        auto button
            = ui::div()
                  .id("cloud_region_menu_button")
                  .size(sz(20))
                  .flex_none()
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(sz(5))
                  .cursor_pointer()
                  .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                  .on_mouse_down(ui::MouseButton::Left,
                      [press = a.region_press](
                          const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                          // The press is stopped here by hand, since this button also has to run
                          // region_press on mouse down. That action therefore runs before
                          // region_menu, which waits for the click that completes the press.
                          app.stop_propagation();
                          if (press)
                              press(app);
                      })
                  .on_click(click(a.region_menu))
                  .child(
                      components::icon(look, "icons/chevron_down.svg", t.foreground.secondary, 11));
        // relative() makes this wrapper the reference for the absolutely placed menu below, so the
        // menu follows the input and takes its width through left(0) and right(0).
        auto field = ui::div().relative().child(
            components::input_frame(look, *f.input).child(std::move(button)));
        // The presence of region_menu is the open state: no value means a closed menu, and nothing
        // of it is built. The max height of 220 with vertical scroll holds a long region list; at
        // 28 per entry and 2 between them, about seven entries show at once.
        if (d.region_menu) {
            auto menu = ui::div()
                            .id("cloud_region_menu")
                            .flex()
                            .flex_col()
                            .gap(sz(2))
                            .p(sz(4))
                            .max_h(sz(220))
                            .overflow_y_scroll()
                            .rounded(sz(9))
                            .border(1)
                            .border_color(col(t.stroke.control))
                            .bg(col(t.surface.raised))
                            .shadow(components::large_shadow())
                            .on_mouse_down(ui::MouseButton::Left, stop_press);
            const auto& regions = d.region_menu->regions;
            // The loop index serves three purposes: it makes the entry's id unique, is compared
            // with selected for the highlight, and is what pick_region receives. All three refer
            // to positions in regions, so reordering or filtering the entries here alone would
            // make a pick report the wrong region.
            for (std::size_t i = 0; i < regions.size(); ++i)
                menu.child(
                    ui::div()
                        .id(ui::ElementId("cloud_region", static_cast<std::int64_t>(i)))
                        .flex()
                        .flex_row()
                        .items_center()
                        .h(sz(28))
                        .px(sz(8))
                        .rounded(sz(6))
                        .cursor_pointer()
                        .when(d.region_menu->selected == i,
                            [&](ui::Div x) {
                                return std::move(x).bg(col(t.interaction.selected_background));
                            })
                        .hover(
                            [h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                        .font_family(components::MONO_FAMILY)
                        .text_size(sz(12))
                        .on_click([pick = a.pick_region, i](
                                      const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            // Keeps the click on an entry from travelling on to the elements
                            // around the menu. The handler holds its own copies of the action and
                            // the index, because it runs long after this loop and the render call
                            // have ended.
                            app.stop_propagation();
                            if (pick)
                                pick(app, i);
                        })
                        .child(regions[i]));
            // Deferred drawing paints the menu after the ordinary content, so the fields and cards
            // that follow in the panel do not cover it. Being absolute, it also takes no room in
            // the column, and opening it does not shift the fields below.
            field.child(ui::deferred(
                ui::div().absolute().top(sz(36)).left(0).right(0).child(std::move(menu)))
                            .priority(2));
        }
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(5))
            .child(components::field_label(look, f.label))
            .child(std::move(field));
    }

    /// The refresh icon turning once every 850 ms while a fetch runs.
    ui::AnyElement spinner(const Look& look)
    {
        return ui::into_element(ui::with_animation("cloud_import_spinner",
            ui::Animation { std::chrono::milliseconds(850) }.repeating(),
            components::icon(look, "icons/refresh.svg", look.theme.foreground.secondary, 14)
                .flex_none(),
            [](ui::Svg icon, float p) {
                // Maps the progress of one cycle to an angle in radians: 0.25 gives a quarter
                // turn, and 1 gives a full turn, which looks the same as 0, so the repeat shows no
                // jump.
                return std::move(icon).with_rotation(p * 2 * std::numbers::pi_v<float>);
            }));
    }

    // The switch shows d.remember and reports clicks through a.remember; it does not flip anything
    // itself. Only the title varies with the panel data, while the line about where the
    // credentials are kept is fixed text.
    ui::Div remember_row(const Look& look, const PanelData& d, const PanelActions& a)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(10))
            .pt(sz(4))
            .child(components::switch_box(
                look, "cloud_import_remember", d.remember, click(a.remember)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .flex()
                       .flex_col()
                       .gap(sz(2))
                       .child(ui::div().text_size(sz(12.5f)).child(d.remember_title))
                       .child(ui::div()
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.secondary))
                                  .child("Kept in the encrypted vault on this computer.")));
    }

    ui::Div header(const Look& look, const PanelData& d, const PanelActions& a)
    {
        // The fixed height and flex_none keep the header whole while the body between it and the
        // footer gives way. A long provider name is truncated, so the close button stays reachable
        // at the right.
        const auto& [t, sz] = look;
        return ui::div()
            .h(sz(44))
            .flex_none()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .pl(sz(16))
            .pr(sz(10))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(components::icon(look, d.icon, t.foreground.primary, 16))
            .child(ui::div().flex_1().min_w(0).truncate().text_size(sz(14)).font_weight(600).child(
                "Import from " + d.provider))
            .child(
                ui::div()
                    .id("cloud_import_close")
                    .size(sz(28))
                    .flex()
                    .items_center()
                    .justify_center()
                    .rounded(sz(7))
                    .cursor_pointer()
                    .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(click(a.close))
                    .child(components::icon(look, "icons/close.svg", t.foreground.secondary, 14)));
    }

    ui::Div credentials_card(const Look& look, const PanelData& d, const PanelActions& a)
    {
        const auto& sz = look.sz;
        auto credentials = card_box(look, d.credentials_title);
        for (const auto& f : d.fields) {
            // A field without an input is dropped together with its label. This test also guards
            // the dereferences of f.input both below and in region_block, so it must stay ahead of
            // them.
            if (!f.input)
                continue;
            if (f.region)
                credentials.child(region_block(look, f, d, a));
            else
                credentials.child(ui::div()
                                      .flex()
                                      .flex_col()
                                      .gap(sz(5))
                                      .child(components::field_label(look, f.label))
                                      .child(components::input_frame(look, *f.input)));
        }
        credentials.child(components::caption(look, d.hint));
        credentials.child(remember_row(look, d, a));
        return credentials;
    }

    ui::Div warning(const Look& look, const std::string& message)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id("cloud_import_warning")
            .flex()
            .flex_row()
            .gap(sz(8))
            .p(sz(10))
            .rounded(sz(8))
            .border(1)
            .border_color(col(t.status.warning.border))
            .bg(col(t.status.warning.background))
            .child(components::icon(look, "icons/warning.svg", t.status.warning.foreground, 14))
            .child(ui::div().flex_1().min_w(0).text_size(sz(12)).child(message));
    }

    // Shows what a finished fetch returned: a heading with its links, then either a caption or the
    // list of rows. phase_part calls it only in the Loaded phase.
    ui::Div results_card(const Look& look, const PanelData& d, const PanelActions& a)
    {
        const auto& [t, sz] = look;
        auto results = ui::div()
                           .flex()
                           .flex_col()
                           .gap(sz(4))
                           .p(sz(12))
                           .rounded(sz(9))
                           .border(1)
                           .border_color(col(t.stroke.default_))
                           .bg(col(t.surface.raised));
        auto head = ui::div().h(sz(16)).flex().flex_row().items_center().gap(sz(10)).child(
            ui::div().flex_1().child(components::field_label(look, d.results_label)));
        // d.select_all holds the text of the link, and a.select_all is what it runs. Without a
        // text the link is left out, so the panel data decides both whether it is offered and how
        // it reads.
        if (d.select_all)
            head.child(link(look, "cloud_rows_all", *d.select_all, a.select_all));
        // Offered even when no rows came back, since in the Loaded phase the footer button turns
        // into the import button and this link is the panel's remaining way to fetch.
        head.child(link(look, "cloud_rows_refetch", "Fetch again", a.refetch));
        results.child(std::move(head));
        // A missing list and an empty one are treated alike and end the card with the caption.
        // Past this point d.rows can be dereferenced, which the list's item count and height rely
        // on.
        if (!d.rows || d.rows->empty())
            return results.child(components::caption(look, d.no_rows));
        // Every row sits in the body's scroll, the list as tall as its rows; only the rows in
        // the body's view are built, since an account can list thousands of servers.
        return results.child(ui::uniform_list(ui::ElementId("cloud_rows"), d.rows->size(),
            [rows = d.rows, theme = &t, zoom = sz, toggle = a.toggle_row](
                std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                // Runs when the list is laid out, after results_card has returned, so it works
                // from captured values and not from look, d or a. The theme is held by pointer and
                // must therefore outlive the list; Look is put together again from it and the
                // copied zoom.
                std::vector<ui::AnyElement> out;
                const Look row_look { *theme, zoom };
                // The range is half open and is also cut at the row count. With 10 rows, a range
                // of 8 to 12 builds rows 8 and 9. Here i is the index in the whole list, not in
                // the visible part, and toggle_row receives that same number.
                for (std::size_t i = first; i < end && i < rows->size(); ++i)
                    out.push_back(ui::into_element(server_row(row_look, i, (*rows)[i],
                        [toggle, i](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            if (toggle)
                                toggle(app, i);
                        })));
                return out;
            }).h(sz(ROW_HEIGHT * static_cast<float>(d.rows->size()))));
    }

    ui::Div import_card(const Look& look, const PanelData& d, const PanelActions& a)
    {
        // Collects where the hosts go and how they sign in. The controls only show the panel data
        // and pass choices to the actions; the import itself starts from the footer button.
        auto card = card_box(look, "IMPORT INTO");
        std::vector<components::Segment> segments;
        // The two segments take opposite values of to_provider_group, so exactly one is marked as
        // chosen.
        segments.push_back(
            { d.provider_group, click(a.target_provider_group), d.to_provider_group });
        segments.push_back({ "Another group", click(a.target_other_group), !d.to_provider_group });
        card.child(components::segmented(look, "cloud_target", std::move(segments)));
        // The group picker appears only when the data carries one. Its presence is tested
        // separately from to_provider_group, so whoever fills PanelData has to keep the two in
        // step.
        if (d.group)
            card.child(pickers::group_select(look, *d.group, a.group));
        card.child(components::field_label(look, "SIGN IN WITH"));
        card.child(pickers::list_select(look, d.key, a.key));
        card.child(components::caption(
            look, "Each host gets the login the image usually wants; edit any of them after."));
        return card;
    }

    /// What the phase adds to the body below the credentials, and the footer's button.
    components::FooterButton phase_part(
        const Look& look, const PanelData& d, const PanelActions& a, ui::Div& body)
    {
        const auto& sz = look.sz;
        // The default button, returned after the switch for Idle and Failed, so a failed fetch can
        // be tried again from the same place. Fetching and Loaded return their own button before
        // reaching that point.
        const components::FooterButton fetch { .id = "cloud_import_fetch",
            .label = "Fetch servers",
            .kind = components::FooterButtonKind::Primary,
            .on_click = click(a.fetch) };
        switch (d.phase) {
        case Phase::Idle:
            break;
        case Phase::Failed:
            body.child(warning(look, d.message));
            break;
        case Phase::Fetching:
            body.child(ui::div()
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(8))
                           .child(spinner(look))
                           .child(components::caption(look, d.fetching)));
            // The disabled button carries neither an id nor an action, so the footer cannot start
            // a second fetch while one is running.
            return { .label = "Fetching servers\u2026",
                .availability = components::Availability::Disabled };
        case Phase::Loaded:
            body.child(results_card(look, d, a));
            // Target and sign-in choices are shown only when there are rows to import. An empty
            // result leaves just the results card with its caption.
            if (d.rows && !d.rows->empty())
                body.child(import_card(look, d, a));
            // The import button needs at least one checked row. With 5 rows and checked at 0 the
            // label still shows but the button is disabled; with checked at 1 it becomes the
            // primary button that runs a.import.
            if (d.checked == 0)
                return { .label = d.import_label,
                    .availability = components::Availability::Disabled };
            return { .id = "cloud_import_go",
                .label = d.import_label,
                .kind = components::FooterButtonKind::Primary,
                .on_click = click(a.import) };
        }
        return fetch;
    }

} // namespace

ui::AnyElement render_panel(const Look& look, const PanelData& d, const PanelActions& a)
{
    const auto& sz = look.sz;
    // flex_1 gives the body the height left over by the header and footer, and min_h(0) lets it
    // become shorter than its content, so it scrolls instead of pushing the footer out of the
    // panel.
    auto body = components::scroll_column("cloud_import_body")
                    .flex_1()
                    .min_h(0)
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(16))
                    .child(credentials_card(look, d, a));
    // Must run after the credentials card was added and before body is moved into the column,
    // since it appends the phase's content to body as well as returning the footer's button.
    auto action = phase_part(look, d, a, body);
    // This column's footer keeps the 16 inset of its body.
    auto footer = components::dialog_footer(
        look, { .buttons = { std::move(action) }, .place = components::FooterPlace::Inspector })
                      .p(sz(16));
    return ui::into_element(components::inspector_column(look, "cloud_import_panel")
                                .child(header(look, d, a))
                                .child(std::move(body))
                                .child(std::move(footer)));
}

} // namespace tarvo_ui::view::vault::cloud_import
