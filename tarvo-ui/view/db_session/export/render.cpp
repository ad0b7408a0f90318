// The export dialog's builders: the options column (source, extractor, options, output file)
// beside the preview of the first rows, the footer, and the extractor menu.

#include "tarvo-ui/view/db_session/export/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::export_ {

namespace {

    using components::click;
    using components::col;
    using components::Look;
    namespace de = tarvo_state::db_export;

    using components::stop_press;

    // Puts the common field frame on a div the caller has already filled, and hands the same div
    // back. Its id, click handler and children therefore sit on the framed element itself, not on
    // a wrapper. The frame's setters run after the caller's, so a height, padding, corner, fill or
    // border set before the call is replaced here. The height of 34 matches the folder button in
    // `output_file`, which keeps the two level in their row.
    ui::Div ringed(const Look& look, ui::Div d)
    {
        // The binding goes by position: `t` is the theme and `sz` the function that scales a
        // design size. Reordering the members of Look would break this line wherever it is
        // repeated, while `look.theme` and `look.sz` would still hold.
        const auto& [t, sz] = look;
        return std::move(d)
            .h(sz(34))
            .px(sz(11))
            .rounded(sz(8))
            .bg(col(t.surface.input))
            .border(1)
            .border_color(col(t.stroke.control));
    }

    // The title with the close button.
    ui::Div dialog_header(const Look& look, const components::ClickHandler& close)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(10))
            .h(sz(46))
            .pl(sz(16))
            .pr(sz(10))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(components::icon(look, "icons/db_download.svg", col(t.foreground.secondary), 14))
            .child(ui::div()
                       .flex_1()
                       .text_size(sz(13.5F))
                       .font_weight(600)
                       .text_color(col(t.foreground.emphasis))
                       .child("Export data"))
            .child(ui::div()
                       .id("db_export_close")
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .size(sz(28))
                       .rounded(sz(7))
                       .cursor_pointer()
                       .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                       .on_click(close)
                       .child(components::icon(
                           look, "icons/close.svg", col(t.foreground.secondary), 12)));
    }

    // The extractor field: a click opens or closes the menu of extractors under it.
    ui::Div extractor_field(const Look& look, const ExportData& d, const ExportActions& a)
    {
        // The field shows the name of the current extractor and owns no state: whether the menu is
        // open, and where, comes in with `d` on each draw, and a click only reports back through
        // `toggle_menu`.
        const auto& [t, sz] = look;
        auto field = ringed(look,
            ui::div()
                .id("db_export_extractor")
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .cursor_pointer()
                .text_size(sz(12.5F))
                .text_color(col(t.foreground.emphasis))
                .on_click(
                    [toggle = a.toggle_menu](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                        // An unset action is an empty std::function, and calling one throws, hence
                        // the test. The menu's point is taken from the press, 120 to the left and
                        // 20 below it: a click at (400, 200) asks for a menu at (280, 220). The
                        // same point comes back as `d.menu_at` when the open menu is drawn.
                        if (toggle)
                            toggle(app, ui::Point { e.position.x - 120, e.position.y + 20 });
                    })
                .child(ui::div().flex_1().min_w(0).child(d.extractor))
                .child(components::icon(
                    look, "icons/chevron_down.svg", col(t.foreground.secondary), 10)));
        // The menu is added to this holder as a sibling of the field, not as its child, so it lies
        // outside the element whose click toggles it. The holder is `relative` so that the menu's
        // absolute box is measured from the field: top 36 against a field height of 34 leaves a
        // gap of 2. The menu proper is then positioned at `d.menu_at` and snapped to stay 8 inside
        // the window.
        auto holder = ui::div().relative().child(std::move(field));
        if (d.menu_open)
            holder.child(ui::div().absolute().top(sz(36)).left(0).child(
                ui::deferred(ui::anchored()
                                 .position(d.menu_at)
                                 .fit(ui::Fit::SnapToWindowWithMargin)
                                 .snap_margin(8)
                                 .child(extractor_menu(look, d.menu, a.menu)))
                    .priority(3)));
        return holder;
    }

    // The output file's path and the button that puts the keyboard in it.
    ui::Div output_file(const Look& look, const ExportData& d, const ExportActions& a)
    {
        // `d.path` is dereferenced without a test and is null by default, so whoever fills
        // ExportData has to point it at an input that lives through the draw. The path field takes
        // the width left by the fixed folder button, and `min_w(0)` lets it shrink below the
        // length of a long path instead of pushing the button out.
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(7))
            .child(section_caps(look, "OUTPUT FILE"))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .gap(sz(6))
                       .child(ringed(look,
                           ui::div()
                               .flex()
                               .flex_row()
                               .items_center()
                               .flex_1()
                               .min_w(0)
                               .font_family(components::MONO_FAMILY)
                               .text_size(sz(12))
                               .child(ui::div().flex_1().min_w(0).child(ui::AnyView(*d.path)))))
                       .child(ui::div()
                                  .id("db_export_folder")
                                  .flex()
                                  .flex_none()
                                  .items_center()
                                  .justify_center()
                                  .size(sz(34))
                                  .rounded(sz(8))
                                  .cursor_pointer()
                                  .border(1)
                                  .border_color(col(t.stroke.control))
                                  .hover([h = col(t.interaction.hover_background)](
                                             ui::Style& s) { s.bg(h); })
                                  .on_click(click(a.focus_path))
                                  .child(components::icon(
                                      look, "icons/folder.svg", col(t.foreground.secondary), 14))));
    }

    // The three option boxes; each is dimmed and unticked where it does not apply.
    ui::Div option_boxes(const Look& look, const ExportData& d, const ExportActions& a)
    {
        // Builds one box. The outer lambda may capture by reference because it is used up before
        // the function returns; the click handler inside it outlives the call, so it holds copies
        // of the action and the option.
        auto flip
            = [&](const char* id, const char* label, ExportOption option, bool on, bool applies) {
                  // The tick is `applies && on`, which leaves the stored choice alone. With
                  // `row_header` true and `row_header_applies` false the box is drawn unticked,
                  // and it shows its tick again as soon as an extractor is chosen that the option
                  // applies to.
                  return check_box(look, id, label, applies && on, applies,
                      [f = a.flip, option](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                          if (f)
                              f(app, option);
                      });
              };
        return ui::div()
            .flex()
            .flex_col()
            .gap(look.sz(10))
            .child(flip("db_export_transpose", "Transpose", ExportOption::Transpose, d.transpose,
                d.transpose_applies))
            .child(flip("db_export_header", "Add column header", ExportOption::ColumnHeader,
                d.column_header, d.header_applies))
            .child(flip("db_export_row_header", "Add row header", ExportOption::RowHeader,
                d.row_header, d.row_header_applies));
    }

    // The column keeps its width of 300 (`flex_none`) and scrolls when its sections are taller
    // than the dialog; `preview_column` takes whatever width is left.
    ui::Div options_column(const Look& look, const ExportData& d, const ExportActions& a)
    {
        const auto& [t, sz] = look;
        // The source name stays on one line and ends in an ellipsis when it is too long for the
        // column. It goes through `text::printable` before it is drawn, as the preview lines do.
        auto source = ringed(look,
            ui::div().flex().flex_row().items_center().overflow_hidden().child(
                ui::div()
                    .min_w(0)
                    .overflow_hidden()
                    .whitespace_nowrap()
                    .text_ellipsis()
                    .font_family(components::MONO_FAMILY)
                    .text_size(sz(12))
                    .text_color(col(t.foreground.primary))
                    .child(tarvo_base::text::printable(d.source))));
        return ui::div()
            .id("db_export_options")
            .flex()
            .flex_col()
            .flex_none()
            .w(sz(300))
            .gap(sz(16))
            .p(sz(16))
            .border_r(1)
            .border_color(col(t.stroke.default_))
            .overflow_y_scroll()
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(7))
                       .child(section_caps(look, "SOURCE"))
                       .child(std::move(source))
                       .child(components::caption(look, d.summary)))
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(7))
                       .child(section_caps(look, "EXTRACTOR"))
                       .child(extractor_field(look, d, a)))
            .child(option_boxes(look, d, a))
            .child(output_file(look, d, a));
    }

    // The first rows as the extractor writes them, numbered.
    ui::Div preview_column(const Look& look, const ExportData& d)
    {
        // Draws every line it is given: the cut to the first rows is made by whoever fills
        // `d.preview`, and PREVIEW_ROWS is used here just for the caption. A change to how many
        // rows are extracted has to go through that constant, or the caption will disagree with
        // the lines below it.
        const auto& [t, sz] = look;
        const auto& lines = d.preview;
        // The line height equals the height of each row below, 21, so one line of text fills its
        // row exactly. Change the two together.
        auto preview_rows = ui::div()
                                .flex()
                                .flex_col()
                                .py(sz(8))
                                .font_family(components::MONO_FAMILY)
                                .text_size(sz(12))
                                .line_height(ui::px(sz(21)));
        // The numbers count lines of output, not rows of the page: index 0 is shown as 1, and if
        // the extractor writes a header line first, that line is 1 and the first row is 2. Lines
        // are not wrapped, so each number stays beside its own line and long lines are reached by
        // scrolling sideways.
        for (std::size_t i = 0; i < lines.size(); ++i)
            preview_rows.child(ui::div()
                                   .flex()
                                   .flex_row()
                                   .h(sz(21))
                                   .child(ui::div()
                                              .flex_none()
                                              .w(sz(44))
                                              .pr(sz(12))
                                              .text_right()
                                              .text_color(col(t.foreground.disabled))
                                              .child(std::to_string(i + 1)))
                                   .child(ui::div()
                                              .pl(sz(12))
                                              .pr(sz(16))
                                              .whitespace_nowrap()
                                              .text_color(col(t.foreground.emphasis))
                                              .child(tarvo_base::text::printable(lines[i]))));
        // `min_w(0)` here and `min_h(0)` on the scrolling box let them become smaller than their
        // content. Without them a long unwrapped line or a tall preview would stretch the layout
        // instead of scrolling inside it.
        return ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_w(0)
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(36))
                       .px(sz(14))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(section_caps(look, "PREVIEW"))
                       .child(ui::div()
                                  .text_size(sz(11.5F))
                                  .text_color(col(t.foreground.secondary))
                                  .child(fmt::format("First {} rows", de::PREVIEW_ROWS)))
                       .child(ui::div().flex_1())
                       .child(ui::div()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.placeholder))
                                  .child(d.lines_caption)))
            .child(ui::div()
                       .id("db_export_preview")
                       .flex_1()
                       .min_h(0)
                       .overflow_scroll()
                       .bg(col(t.surface.canvas))
                       .child(std::move(preview_rows)));
    }

} // namespace

// Builds the menu for any holder: the dialog passes `d.menu` and `a.menu`, and nothing in here
// depends on the dialog. The title, the section captions and the items are appended to one surface
// by the two lambdas below, so the order of the calls is the order on the screen.
ui::AnyElement extractor_menu(
    const Look& look, const ExtractorMenuData& d, const ExtractorMenuActions& a)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    // The height limit at a scale of 1: a window of 900 gives 560, one of 500 gives 484 (500 less
    // 16), and one of 100 gives 120, because the lower bound wins over the window. A height of 0
    // means it was not set and gives 560; without that case it would fall to the minimum of 120.
    // The tab's id is part of the element id, which keeps the menus of different tabs apart.
    auto menu = components::menu_surface(look)
                    .id(ui::ElementId("db_extractor_menu", d.tab))
                    .w(sz(248))
                    // 8 from each edge of the window, where the menu snaps.
                    .max_h(d.window_height > 0
                            ? std::max(sz(120), std::min(sz(560), d.window_height - sz(16)))
                            : sz(560))
                    .overflow_y_scroll()
                    .p(sz(6))
                    .gap(sz(1))
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_mouse_down_out(
                        [close = a.close](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                            // Runs on a press outside the menu. The action is optional, as in the
                            // other handlers, and is tested before the call.
                            if (close)
                                close(app);
                        });
    menu.child(ui::div()
                   .py(sz(6))
                   .px(sz(10))
                   .text_size(sz(12.5F))
                   .font_weight(600)
                   .text_color(col(t.foreground.emphasis))
                   .child("Data extractors"));
    // Appends a ruled caption, in capitals, to the menu. `child` changes the builder in place, so
    // its result can be dropped here and in the similar calls below.
    auto section = [&](std::string_view caption) {
        menu.child(ui::div()
                       .mt(sz(4))
                       .pt(sz(8))
                       .px(sz(10))
                       .pb(sz(4))
                       .border_t(1)
                       .border_color(col(t.stroke.default_))
                       .text_size(sz(11))
                       .font_weight(600)
                       .text_color(col(t.foreground.placeholder))
                       .child(tarvo_base::text::upper(caption)));
    };
    // `checked` and `chosen` are separate because they mean different things: the first draws the
    // tick, the second fills the row as the current extractor. An extractor passes the same value
    // for both, while the header option can be ticked without ever being filled.
    auto item = [&](ui::ElementId eid, std::string_view label, std::string hint, bool checked,
                    bool chosen, bool enabled, components::ClickHandler on_click) {
        // The slot keeps its width of 14 with or without a tick, so the labels of ticked and
        // unticked rows start at the same place.
        auto slot = ui::div().flex_none().w(sz(14));
        if (checked)
            slot.child(components::icon(look, "icons/check.svg", col(t.accent.foreground), 13));
        // For the text colour, disabled is tested first and so wins over chosen. The hover style
        // replaces both the fill and the text colour while the pointer is on the row.
        auto row = ui::div()
                       .id(std::move(eid))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(28))
                       .px(sz(10))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(12.5F))
                       .text_color(col(!enabled ? t.foreground.disabled
                               : chosen         ? t.foreground.emphasis
                                                : t.foreground.primary))
                       .hover([h = col(tints.chip_fill), e = col(t.foreground.emphasis)](
                                  ui::Style& s) { s.bg(h).text_color(e); })
                       .on_click(std::move(on_click))
                       .child(std::move(slot))
                       .child(ui::div().flex_1().min_w(0).child(std::string(label)));
        if (chosen)
            row.bg(col(t.interaction.selected_background));
        // An empty hint adds no element, which is how the header option gets a row without a file
        // extension.
        if (!hint.empty())
            row.child(ui::div()
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(10.5F))
                          .text_color(col(t.foreground.placeholder))
                          .child(std::move(hint)));
        menu.child(std::move(row));
    };
    // Starts empty, so the first extractor with a named section opens that section.
    std::string_view last_section;
    // A caption is added whenever the section differs from the previous extractor's. Extractors of
    // one section must therefore be neighbours in the numbering: sections A, A, B, A would draw
    // the caption A twice. The counter has the 8-bit type that `choose` takes, so EXTRACTOR_COUNT
    // has to stay at 255 or below; beyond that `i` would wrap to 0 and the loop would not end.
    for (std::uint8_t i = 0; i < de::EXTRACTOR_COUNT; ++i) {
        if (de::extractor_section(i) != last_section) {
            last_section = de::extractor_section(i);
            section(last_section);
        }
        const bool chosen = d.chosen == i;
        // The index serves as element id, as the key for label and extension, and as the value
        // reported to `choose`. An extension of "csv" is shown as ".csv".
        item(ui::ElementId("db_extractor_item", i), de::extractor_label(i),
            fmt::format(".{}", de::extractor_extension(i)), chosen, chosen, true,
            [choose = a.choose, i](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // `i` is captured by value, since the click comes long after the loop has moved
                // on.
                if (choose)
                    choose(app, i);
            });
    }
    section("Options");
    // Drawn unticked and dimmed when the chosen extractor has no use for a header, whatever
    // `d.header` says, matching the same option in `option_boxes`.
    item(ui::ElementId("db_extractor_header"), "Add column header", {},
        d.header_applies && d.header, false, d.header_applies, click(a.flip_header));
    return ui::into_element(std::move(menu));
}

ui::AnyElement export_dialog(const Look& look, const ExportData& d, const ExportActions& a)
{
    const auto& t = look.theme;
    // One handler serves the header's cross, the Cancel button and the shell, so each way out does
    // the same thing.
    auto close = click(a.close);
    using components::FooterButtonKind;
    // The footer has room for one message: a failed export's error, in the danger colour, takes
    // the place of the row caption until `d.error` is empty again.
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_export_cancel", .label = "Cancel", .on_click = close },
                { .id = "db_export_copy", .label = "Copy to clipboard", .on_click = click(a.copy) },
                { .id = "db_export_save", .label = "Export to file",
                    .kind = FooterButtonKind::Primary, .on_click = click(a.save) },
            },
            .message = d.error
                ? components::FooterMessage {
                    .text = *d.error, .colour = col(t.status.danger.foreground), .size = 12 }
                : components::FooterMessage {
                    .text = d.rows_caption, .colour = col(t.foreground.secondary), .size = 12 },
            .size = components::FooterButtonSize::Large,
        });
    // `close` is copied into the last argument, not moved: `dialog_header` reads it in the same
    // call, and C++ does not fix the order in which arguments are evaluated. `footer` is used once
    // and can be moved.
    return dialog_shell(look, "db_export", 1080, 600, dialog_header(look, close),
        ui::div()
            .flex()
            .flex_row()
            .child(options_column(look, d, a))
            .child(preview_column(look, d)),
        std::move(footer), close);
}

} // namespace tarvo_ui::view::db_session::export_
