/*
 * Draws the activity panel anew for one frame: a header, a line of column headings, and either a
 * message or a list of rows. render_panel builds one Palette and passes it down through
 * row_element to cell, detail_area and copy_button. Clicks on tabs, rows and copy buttons change
 * nothing drawn; they send a change of ActivityState through the update hook, and the result
 * arrives in the PanelData of a later frame. Handlers outlive the drawing call, so they hold
 * copies of hooks, keys and text and no references to the Palette or the data.
 */
#include "tarvo-ui/view/activity/panel.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::activity {

using components::col;
using components::MONO_FAMILY;

namespace {

    // Lets the tints be worked out once per frame. It borrows look and theme by reference and
    // lives on render_panel's stack, so a handler must not capture it; take the colours out by
    // value first, as copy_button does for hovering.
    struct Palette {
        const Look& look;
        const AppTheme& theme;
        tarvo_ui::theme::ChromeTints tints;
        ui::Hsla muted() const { return col(tints.muted_text); }
    };

    using components::stop_press;

    // Pending shares the warning colour here, while title_colour leaves a pending title in the
    // ordinary text colour, so a pending row is marked by its dot alone.
    ui::Hsla dot_colour(const AppTheme& t, RowStatus s)
    {
        switch (s) {
        case RowStatus::Good:
            return col(t.status.success.foreground);
        case RowStatus::Pending:
        case RowStatus::Warning:
            return col(t.status.warning.foreground);
        case RowStatus::Failed:
            return col(t.status.danger.foreground);
        case RowStatus::Idle:
            return col(t.foreground.placeholder);
        }
        return col(t.foreground.primary);
    }

    // A new status needs a case both here and in dot_colour, or it falls through to the primary
    // colour after the switch.
    ui::Hsla title_colour(const AppTheme& t, RowStatus s)
    {
        switch (s) {
        case RowStatus::Good:
        case RowStatus::Pending:
            return col(t.foreground.primary);
        case RowStatus::Warning:
            return col(t.status.warning.foreground);
        case RowStatus::Failed:
            return col(t.status.danger.foreground);
        case RowStatus::Idle:
            return col(t.foreground.secondary);
        }
        return col(t.foreground.primary);
    }

    // Returns the text colour first and the border colour second. cell unpacks the pair in that
    // order, and as both halves have the same type, a swap would compile unnoticed.
    std::pair<ui::Hsla, ui::Hsla> badge_colours(const Palette& p, BadgeColour b)
    {
        const AppTheme& t = p.theme;
        switch (b) {
        case BadgeColour::Accent:
            return { col(t.accent.foreground), col(p.tints.pill_border) };
        case BadgeColour::Violet: {
            const ui::Hsla violet = col(tarvo_ui::theme::hex("#b48ef0"));
            return { violet, violet.opacity(0.45F) };
        }
        case BadgeColour::Warning:
            return { col(t.status.warning.foreground),
                col(t.status.warning.foreground).opacity(0.45F) };
        case BadgeColour::Danger:
            return { col(t.status.danger.foreground),
                col(t.status.danger.foreground).opacity(0.45F) };
        case BadgeColour::Neutral:
            return { col(t.foreground.secondary), col(t.stroke.control) };
        }
        return { col(t.foreground.secondary), col(t.stroke.control) };
    }

    /// A cell box sized by its column's width rule.
    ui::Div sized(Zoom sz, const Column& c)
    {
        // A fixed column keeps its width and neither grows nor shrinks. The others start from a
        // basis of 0 and split the remaining width by their grow values: with 300 px left and no
        // minimum in the way, grows of 2 and 1 give 200 and 100. Headings and cells both come
        // through here, which keeps them in line.
        auto d = ui::div();
        if (c.kind == Column::Kind::Fixed)
            d.w(sz(c.width)).flex_none();
        else
            d.flex_grow(c.grow).flex_shrink(1).flex_basis(ui::pct(0)).min_w(sz(c.width));
        return d;
    }

    // The count takes the danger colour only on the Problems tab and only above zero: 3 port
    // forwards stay in the placeholder colour, 3 problems do not. The tab's enum value is part of
    // the id, which tells the buttons apart.
    ui::Div tab_button(const Palette& p, ActivityTab tab, std::size_t count, bool active,
        const UpdateActivity& update)
    {
        const auto& sz = p.look.sz;
        const AppTheme& t = p.theme;
        const bool alarm = tab == ActivityTab::Problems && count != 0;
        auto d = ui::div()
                     .id(ui::ElementId("activity_tab", static_cast<std::int64_t>(tab)))
                     .flex()
                     .flex_row()
                     .items_center()
                     .flex_none()
                     .gap(sz(7))
                     .h(sz(26))
                     .px(sz(10))
                     .rounded(sz(6))
                     .text_size(sz(12))
                     .cursor_pointer()
                     .text_color(col(active ? t.foreground.emphasis : t.foreground.secondary));
        if (active)
            d.bg(col(p.tints.active_fill)).border(1).border_color(col(t.stroke.control));
        return std::move(d)
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click([update, tab](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                update(app, [tab](ActivityState& s) {
                    s.tab = tab;
                    return true;
                });
            })
            .child(std::string(tarvo_state::activity::tab_label(tab)))
            .child(ui::div()
                       .font_family(MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(
                           alarm ? col(t.status.danger.foreground) : col(t.foreground.placeholder))
                       .child(std::to_string(count)));
    }

    // The key does two jobs: it is the element's id and the name the flash is recorded under. The
    // label reads "Copied" while data.flash holds this key, so buttons sharing a key would all
    // change together. Callers add a suffix to the row key: for a row "p7", the keys "p7:copy",
    // "p7:error" and "p7:query" keep its three buttons apart, although the first two copy the same
    // message.
    ui::Div copy_button(const Palette& p, const std::string& key, std::string_view label,
        std::string text, const PanelData& data, const UpdateActivity& update)
    {
        const auto& sz = p.look.sz;
        const Look& look = p.look;
        const AppTheme& t = p.theme;
        const bool copied = data.flash && data.flash->first == key;
        const ui::Hsla hover_bg = col(t.interaction.hover_background),
                       hover_text = col(t.foreground.emphasis);
        return ui::div()
            .id(key)
            .flex()
            .flex_row()
            .items_center()
            .flex_none()
            .gap(sz(5))
            .h(sz(22))
            .px(sz(8))
            .rounded(sz(5))
            .cursor_pointer()
            .text_size(sz(11))
            .text_color(col(t.foreground.secondary))
            .border(1)
            .border_color(col(t.stroke.control))
            .hover([hover_bg, hover_text](ui::Style& s) { s.bg(hover_bg).text_color(hover_text); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click([update, key, text = std::move(text)](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // The copy is the button's own: the row behind it does not fold or expand.
                app.stop_propagation();
                // key and text are copied out of the closure, not moved, so a second click on the
                // same button still has them.
                copy_with_flash(app, update, key, text);
            })
            .child(components::icon(look, "icons/copy.svg", col(t.foreground.secondary), 11))
            .child(std::string(copied ? std::string_view("Copied") : label));
    }

    // Dereferences row.detail without a check, so call it only for a row that has one. row_element
    // does so by testing expanded, which implies it.
    ui::Div detail_area(
        const Palette& p, const Row& row, const PanelData& data, const UpdateActivity& update)
    {
        const AppTheme& t = p.theme;
        const Look& look = p.look;
        const auto& sz = look.sz;
        const RowDetail& d = *row.detail;
        auto area
            = ui::div().flex().flex_col().gap(sz(6)).pt(sz(2)).pr(sz(16)).pb(sz(14)).pl(sz(36));
        area.child(
            detail_caption(look, "ERROR", std::nullopt)
                .child(copy_button(p, row.key + ":error", "Copy error", d.message, data, update)));
        area.child(components::code_block(look, d.message, col(t.status.danger.foreground),
            col(t.status.danger.background), col(t.status.danger.border)));
        if (d.query) {
            area.child(detail_caption(look, "QUERY", fmt::format("line {}", d.query->second))
                           .mt(sz(6))
                           .child(copy_button(
                               p, row.key + ":query", "Copy query", d.query->first, data, update)));
            area.child(components::code_block(look, d.query->first, col(t.foreground.primary),
                col(t.surface.raised), col(t.stroke.subtle)));
        }
        return area;
    }

    // Text is cut when the column is too narrow, which needs min_w(0) on both the box and the
    // text: a flex item otherwise refuses to become narrower than its content. A badge stays on
    // one line and is not truncated.
    ui::Div cell(const Palette& p, const Column& c, const Cell& value)
    {
        const auto& sz = p.look.sz;
        const AppTheme& t = p.theme;
        auto box = sized(sz, c).flex().flex_row().items_center().min_w(0);
        if (value.kind == Cell::Kind::Text) {
            auto text = ui::div().text_size(sz(12)).truncate().min_w(0).text_color(
                col(value.muted ? t.foreground.secondary : t.foreground.primary));
            if (value.mono)
                text.font_family(MONO_FAMILY);
            return std::move(box).overflow_hidden().child(std::move(text).child(value.text));
        }
        const auto [text, border] = badge_colours(p, value.badge);
        return std::move(box).child(ui::div()
                                        .flex()
                                        .flex_row()
                                        .items_center()
                                        .h(sz(20))
                                        .px(sz(7))
                                        .rounded(sz(5))
                                        .border(1)
                                        .border_color(border)
                                        .font_family(MONO_FAMILY)
                                        .text_size(sz(11))
                                        .text_color(text)
                                        .whitespace_nowrap()
                                        .child(value.text));
    }

    // Puts the title in columns[0], the cells in the columns after it and, when open, the detail
    // beneath; columns must hold at least one entry. The row comes by value because render_panel
    // moves it out of data.rows, so use data here only for selected and flash.
    ui::Div row_element(const Palette& p, Row row, std::span<const Column> columns,
        const PanelData& data, const UpdateActivity& update)
    {
        const auto& sz = p.look.sz;
        const Look& look = p.look;
        const AppTheme& t = p.theme;
        const bool expandable = row.detail.has_value();
        // An empty selected equals no key, and a row without detail stays closed even if its key
        // is selected. As selected holds a single key, two rows with different keys are never open
        // together.
        const bool expanded = expandable && data.selected == row.key;
        const ui::Hsla dot = dot_colour(t, row.status);

        auto title = sized(sz, columns[0]).flex().flex_row().items_center().gap(sz(10)).min_w(0);
        title.child(ui::div()
                        .flex()
                        .items_center()
                        .justify_center()
                        .flex_none()
                        .size(sz(13))
                        .rounded_full()
                        .bg(dot.opacity(0.16F))
                        .child(ui::div().size(sz(7)).rounded_full().bg(dot)));
        if (expandable)
            title.child(components::icon(look,
                expanded ? "icons/chevron_down.svg" : "icons/chevron_right.svg",
                col(t.foreground.placeholder), 9));
        title.child(ui::div()
                        .flex_1()
                        .min_w(0)
                        .text_size(sz(13))
                        .font_weight(500)
                        .text_color(title_colour(t, row.status))
                        .truncate()
                        .child(row.label));
        if (expandable)
            title.child(
                copy_button(p, row.key + ":copy", "Copy", row.detail->message, data, update));

        auto line = ui::div()
                        .id(row.key + ":row")
                        .flex()
                        .flex_row()
                        .items_center()
                        .h(sz(38))
                        .px(sz(16))
                        .gap(sz(16))
                        .child(std::move(title));
        // Cells are counted without the title, hence i - 1: column 1 shows cells[0]. The loop ends
        // with the shorter list: given 4 columns and 2 cells, columns 1 and 2 are filled and
        // column 3 gets no box.
        for (std::size_t i = 1; i < columns.size() && i - 1 < row.cells.size(); ++i)
            line.child(cell(p, columns[i], row.cells[i - 1]));
        if (expandable) {
            // The handler sits on the line and not on outer, so a click inside the opened detail
            // does not fold the row.
            line.cursor_pointer().on_click(
                [update, key = row.key](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    update(app, [&key](ActivityState& s) {
                        tarvo_state::activity::toggle_selected(s, key);
                        return true;
                    });
                });
        }
        auto outer = ui::div()
                         .flex()
                         .flex_col()
                         .border_b(1)
                         .border_color(col(t.stroke.subtle))
                         .child(std::move(line));
        if (expanded)
            outer.child(detail_area(p, row, data, update));
        return outer;
    }

} // namespace

// Returns the caption as a flex row that the caller can extend; detail_area appends its copy
// button this way. It takes a Look because Palette is private to this file.
ui::Div detail_caption(const Look& look, std::string_view label, std::optional<std::string> extra)
{
    const auto& [theme, sz] = look;
    const ui::Hsla muted = col(tarvo_ui::theme::tints(theme).muted_text);
    auto d = ui::div().flex().flex_row().items_center().gap(sz(10)).child(
        ui::div().text_size(sz(10.5F)).font_weight(600).text_color(muted).child(
            std::string(label)));
    if (extra)
        d.child(ui::div()
                    .font_family(MONO_FAMILY)
                    .text_size(sz(11))
                    .text_color(muted)
                    .child(std::move(*extra)));
    return d;
}

// Posts a timer that ends the flash it has just started. Copies at 0 s and 1.0 s leave timers due
// at 1.4 s and 2.4 s, each carrying the number its own start_flash returned, so end_flash is told
// which flash has run out.
void copy_with_flash(ui::App& app, const UpdateActivity& update, std::string key, std::string text)
{
    widget_kit::clipboard::write_text(
        std::move(text), widget_kit::clipboard::CopySource::ContextMenu);
    std::uint64_t number = 0;
    // number is filled by reference and read right afterwards, so this relies on update running
    // the change before it returns. With the view gone the change is not run and number stays 0,
    // but then the timer's update does nothing either.
    update(app, [&](ActivityState& s) {
        number = tarvo_state::activity::start_flash(s, key);
        return true;
    });
    // The timer callback receives no App, so it keeps a plain pointer and enters update to obtain
    // a reference. The App must outlive the pending timer. The result of end_flash is passed on,
    // so the view redraws only when that is true.
    ui::App* owner = &app;
    app.dispatcher().post_at(app.now() + FLASH_TIME, [owner, update, number] {
        owner->update([&](ui::App& a) {
            update(a,
                [number](ActivityState& s) { return tarvo_state::activity::end_flash(s, number); });
        });
    });
}

// Takes data by value because the rows are moved out of it at the end. actions.update must be set,
// since tabs, rows and copy buttons call it untested; hide and clear may be empty, and their
// buttons then do nothing.
ui::Div render_panel(const Look& look, PanelData data, const PanelActions& actions)
{
    const auto& [theme, sz] = look;
    const Palette p { look, theme, tarvo_ui::theme::tints(theme) };
    const auto columns = tarvo_state::activity::columns(data.tab);
    const ui::Hsla hover_bg = col(theme.interaction.hover_background);

    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .flex_none()
                      .h(sz(40))
                      .gap(sz(4))
                      .pl(sz(14))
                      .pr(sz(10))
                      .border_b(1)
                      .border_color(col(theme.stroke.subtle))
                      .whitespace_nowrap();
    header.child(ui::div()
                     .mr(sz(14))
                     .text_size(sz(13))
                     .font_weight(600)
                     .text_color(col(theme.foreground.emphasis))
                     .child("Activity"));
    // A tab's enum value is the index into counts, so the order of ActivityTab and that of the
    // three counts have to agree. The Clear condition below depends on the same order when it
    // reads counts[2].
    for (const auto tab : tarvo_state::activity::ACTIVITY_TABS)
        header.child(tab_button(
            p, tab, data.counts[static_cast<std::size_t>(tab)], tab == data.tab, actions.update));
    header.child(ui::div().flex_1());
    header.child(
        ui::div().mr(sz(8)).text_size(sz(11.5F)).text_color(p.muted()).child(data.caption));
    if (data.tab == ActivityTab::Problems && data.counts[2] > 0) {
        header.child(ui::div()
                         .id("activity_clear")
                         .flex()
                         .items_center()
                         .flex_none()
                         .h(sz(26))
                         .px(sz(10))
                         .rounded(sz(6))
                         .border(1)
                         .border_color(col(theme.stroke.control))
                         .text_size(sz(12))
                         .text_color(col(theme.foreground.primary))
                         .cursor_pointer()
                         .hover([hover_bg](ui::Style& s) { s.bg(hover_bg); })
                         .on_mouse_down(ui::MouseButton::Left, stop_press)
                         .on_click([clear = actions.clear](
                                       const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                             if (clear)
                                 clear(w, app);
                         })
                         .child("Clear"));
    }
    header.child(
        ui::div()
            .id("activity_hide")
            .flex()
            .items_center()
            .justify_center()
            .flex_none()
            .size(sz(26))
            .rounded(sz(6))
            .cursor_pointer()
            .hover([hover_bg](ui::Style& s) { s.bg(hover_bg); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click([hide = actions.hide](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                if (hide)
                    hide(w, app);
            })
            .child(components::icon(
                look, "icons/chevron_down.svg", col(theme.foreground.secondary), 12)));

    // The gap and padding of 16 repeat those of the line in row_element. Change them in both
    // places, or the headings no longer stand over their columns.
    auto headings = ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .flex_none()
                        .h(sz(30))
                        .gap(sz(16))
                        .px(sz(16))
                        .border_b(1)
                        .border_color(p.muted());
    for (const auto& c : columns)
        headings.child(sized(sz, c)
                           .flex()
                           .items_center()
                           .min_w(0)
                           .text_size(sz(10.5F))
                           .font_weight(600)
                           .text_color(p.muted())
                           .truncate()
                           .child(std::string(c.header)));

    // The height does not follow the number of rows: of 236, the header takes 40 and the headings
    // 30, leaving about 166. A closed row is 38 plus a border of 1, so about four fit at a zoom of
    // 1.
    auto panel = ui::div()
                     .id("activity_panel")
                     .flex()
                     .flex_col()
                     .flex_none()
                     .h(sz(236))
                     .bg(col(theme.surface.panel))
                     .border_t(1)
                     .border_color(col(theme.stroke.default_))
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .child(std::move(header))
                     .child(std::move(headings));
    if (data.rows.empty()) {
        panel.child(ui::div()
                        .flex()
                        .flex_1()
                        .h(sz(120))
                        .items_center()
                        .justify_center()
                        .text_size(sz(13))
                        .text_color(p.muted())
                        .child(std::string(tarvo_state::activity::empty_text(data.tab))));
    } else {
        auto body = components::scroll_column("activity_rows");
        // Each row is moved out while data itself is passed along, so data.rows is left with
        // moved-from entries. row_element must not look up other rows through it.
        for (auto& row : data.rows)
            body.child(row_element(p, std::move(row), columns, data, actions.update));
        panel.child(std::move(body));
    }
    return panel;
}

} // namespace tarvo_ui::view::activity
