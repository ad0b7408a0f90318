// The Look panel: the colour tag of the tab's saved connection (while the vault is open and holds
// the record), the grid theme cards with their miniature grids, the row density, the NULL text
// and the two switches. Every click writes its value where it is kept at once and redraws.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/panel/panel.hpp"
#include "tarvo-ui/view/db_session/panel/views.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::panel {

using components::col;
using components::Look;
namespace dp = tarvo_state::db_panels;

namespace {

    // Makes the click handler for one fixed choice. A theme, a density, a NULL text and the two
    // flips all convert to LookPick at the call, so each control of the grid look goes through
    // this one function and ends in the same `pick` action.
    components::ClickHandler pick(const LookActions& a, dp::LookPick choice)
    {
        // The action is copied into the handler, because `a` is a local of render_db_look and is
        // gone by the time of a click. An empty action makes the click do nothing.
        return [f = a.pick, choice](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (f)
                f(app, choice);
        };
    }

    ui::Div section_caption(const Look& look, std::string_view text)
    {
        return ui::div()
            .text_size(look.sz(11))
            .font_weight(600)
            .text_color(col(look.theme.foreground.secondary))
            .child(std::string(text));
    }

    // Gives back a column that holds just its caption; the caller adds the control as the next
    // child, and the gap of 8 then falls between the two.
    ui::Div block(const Look& look, std::string_view title)
    {
        return ui::div().flex().flex_col().gap(look.sz(8)).child(section_caption(look, title));
    }

    // `current` affects the look alone: a click on the chip already chosen still calls the action
    // with its colour.
    ui::Div colour_chip(
        const Look& look, const LookActions& a, const dp::ColourChip& chip, bool current)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto dot = ui::div().flex_none().size(sz(12)).rounded(sz(3));
        // A chip without a dot colour stands as an outlined square, since there is no hex text to
        // parse. The results of these calls are dropped and `dot` is used again below, so the code
        // relies on the setters changing the object in place.
        if (chip.dot)
            std::move(dot).bg(col(theme::hex(chip.dot)));
        else
            std::move(dot).border(1).border_color(col(t.foreground.placeholder));
        // The id comes from the colour's enum value, so two chips with the same colour would
        // collide. min_w(0) together with the truncated label lets a chip get narrower than its
        // text instead of pushing the row wider.
        auto d = ui::div()
                     .id(ui::ElementId("db_look_colour", static_cast<std::int64_t>(chip.colour)))
                     .flex()
                     .flex_row()
                     // The three chips of a row share its width equally.
                     .flex_1()
                     .min_w(0)
                     .items_center()
                     .gap(sz(7))
                     .h(sz(30))
                     .px(sz(9))
                     .rounded(sz(7))
                     .border(1)
                     .cursor_pointer()
                     .text_size(sz(12))
                     .on_click([f = a.colour, colour = chip.colour](
                                   const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         if (f)
                             f(app, colour);
                     })
                     .child(std::move(dot))
                     .child(ui::div().truncate().child(chip.label));
        // The border has width 1 in both cases and just changes colour, so choosing a chip does
        // not move its neighbours.
        if (current)
            std::move(d)
                .border_color(col(tints.info_text))
                .bg(col(t.interaction.selected_background))
                .text_color(col(t.foreground.emphasis));
        else
            std::move(d)
                .border_color(col(t.stroke.control))
                .text_color(col(t.foreground.secondary));
        return d;
    }

    // Two palettes meet here: the miniature is painted in the colours of the theme it offers,
    // while the card around it and its label use the window's theme, so that the cards look alike
    // apart from their samples.
    ui::Div theme_card(const Look& look, const LookActions& a,
        tarvo_state::databases::GridTheme theme, bool current)
    {
        const auto& [t, sz] = look;
        // The parameter is also named `theme`, yet `theme::` still finds the namespace, because a
        // name before `::` is looked up among namespaces and types and not among variables.
        const auto tints = theme::tints(t);
        const dp::ThemePreview p = dp::theme_preview(theme);
        // Takes its colour as hex text from the preview. The lambda captures by reference, which
        // is fine as it is called just within this function.
        auto cell = [&](const char* text, const char* colour) {
            return ui::div().text_color(col(theme::hex(colour))).child(text);
        };
        auto row = [&]() { return ui::div().flex().flex_row().gap(sz(8)).px(sz(6)); };
        // The sample is fixed: a header, a plain row and a striped row with a null, so that each
        // colour of the preview appears at least once. It does not follow the user's own settings;
        // the stripe and the word "null" are drawn even when striped rows are off or another NULL
        // text is chosen.
        auto preview = ui::div()
                           .flex()
                           .flex_col()
                           .rounded(sz(6))
                           .overflow_hidden()
                           .border(1)
                           .border_color(col(theme::hex(p.border)))
                           .bg(col(theme::hex(p.background)))
                           .font_family(components::MONO_FAMILY)
                           .text_size(sz(9))
                           .line_height(ui::px(sz(15)))
                           .child(row()
                                      .bg(col(theme::hex(p.header)))
                                      .border_b(1)
                                      .border_color(col(theme::hex(p.border)))
                                      .child(cell("id", p.header_text))
                                      .child(cell("amount", p.header_text))
                                      .child(cell("status", p.header_text)))
                           .child(row()
                                      .child(cell("521", p.number))
                                      .child(cell("660.00", p.number))
                                      .child(cell("paid", p.text)))
                           .child(row()
                                      .bg(col(theme::hex(p.stripe)))
                                      .child(cell("522", p.number))
                                      .child(cell("null", p.null_cell).italic())
                                      .child(cell("pending", p.text)));
        auto label = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(sz(6))
                         .text_size(sz(12))
                         .text_color(col(current ? t.foreground.primary : t.foreground.secondary))
                         .child(dp::grid_theme_label(theme));
        // The check mark is added after the name, so it stands to the right of it, in the same
        // accent as the card's border.
        if (current)
            label.child(components::icon(look, "icons/check.svg", col(tints.info_text), 12));
        // The width is fixed, and the row that holds the cards wraps: two cards with their gap
        // need 132 + 8 + 132 = 272 units before a third starts a new line.
        return ui::div()
            .id(ui::ElementId("db_look_theme", static_cast<std::int64_t>(theme)))
            .flex()
            .flex_col()
            .w(sz(132))
            .gap(sz(7))
            .p(sz(7))
            .rounded(sz(9))
            .border(1)
            .border_color(col(current ? tints.info_text : t.stroke.default_))
            .cursor_pointer()
            .hover([h = col(tints.row_hover_fill)](ui::Style& s) { s.bg(h); })
            .on_click(pick(a, theme))
            .child(std::move(preview))
            .child(std::move(label));
    }

    // `on` decides the drawing, while the click sends `flip`, which carries no value of its own.
    // The new state is therefore worked out from the look in force at the click, not from the one
    // this frame was drawn with.
    ui::Div switch_row(const Look& look, const LookActions& a, const char* id,
        std::string_view title, std::string_view description, bool on, dp::LookPick flip)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        // The id and the click sit on the track, so the title and description beside it do not
        // react. The sizes depend on each other: a height of 18 less 2 of padding on both sides
        // leaves exactly the 14 of the knob, and the width leaves it 34 - 4 - 14 = 16 to travel.
        auto track = ui::div()
                         .id(id)
                         .flex()
                         .flex_row()
                         .flex_none()
                         .items_center()
                         .w(sz(34))
                         .h(sz(18))
                         .p(sz(2))
                         .rounded_full()
                         .cursor_pointer()
                         .bg(col(on ? tints.info_text : t.stroke.control))
                         .on_click(pick(a, flip))
                         .child(ui::div().size(sz(14)).rounded_full().bg(
                             col(on ? tints.on_accent : t.foreground.placeholder)));
        // The knob is the track's single child, so aligning to the end is what moves it to the
        // right for "on".
        if (on)
            std::move(track).justify_end();
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(10))
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .flex_1()
                       .min_w(0)
                       .gap(sz(2))
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child(std::string(title)))
                       .child(ui::div()
                                  .text_size(sz(11.5F))
                                  .text_color(col(t.foreground.secondary))
                                  .child(std::string(description))))
            .child(std::move(track));
    }

} // namespace

// Stacks the sections from top to bottom and marks the current choice in each by comparing it with
// `d`. It keeps no state: a click changes the stored value, and the next frame shows it.
ui::AnyElement look_panel(const Look& look, const LookData& d, const LookActions& a)
{
    using tarvo_state::databases::Density;
    using tarvo_state::databases::GridTheme;
    using tarvo_state::databases::NullDisplay;
    const auto& [t, sz] = look;
    const auto& grid = d.grid;
    auto body = ui::div().flex().flex_col().gap(sz(18));

    // The colour section appears when a connection name was given. render_db_look sets that name
    // and the `colour` action under the same condition, so chips on screen have an action behind
    // them.
    if (d.connection) {
        const auto& chips = dp::colour_chips();
        auto grid_of_chips = ui::div().flex().flex_col().gap(sz(6));
        // Two rows of three are read from one flat list, which must hold at least six chips: row
        // 1, column 2 is index 1 * 3 + 2 = 5. A seventh chip would not show until these bounds
        // change.
        for (std::size_t r = 0; r < 2; ++r) {
            auto line = ui::div().flex().flex_row().gap(sz(6));
            for (std::size_t c = 0; c < 3; ++c) {
                const auto& chip = chips[r * 3 + c];
                line.child(colour_chip(look, a, chip, chip.colour == d.colour));
            }
            grid_of_chips.child(std::move(line));
        }
        // The name can be long, so its element may shrink to nothing and is truncated, while the
        // empty flex_1 element pushes it to the right edge of the caption's line.
        body.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(8))
                       .child(ui::div()
                                  .flex()
                                  .flex_row()
                                  .items_center()
                                  .gap(sz(8))
                                  .child(section_caption(look, "CONNECTION COLOR"))
                                  .child(ui::div().flex_1())
                                  .child(ui::div()
                                             .min_w(0)
                                             .truncate()
                                             .text_size(sz(11))
                                             .text_color(col(t.foreground.secondary))
                                             .child(tarvo_base::text::printable(
                                                 fmt::format("Only {}", *d.connection)))))
                       .child(std::move(grid_of_chips))
                       .child(components::caption(look,
                           "Colors the session bar above, in Database and Tarvo, so you always "
                           "know which server you're on.")));
    }

    auto cards = ui::div().flex().flex_row().flex_wrap().gap(sz(8));
    // The themes are listed by hand and shown in this order, so a new GridTheme value gets no card
    // until it is added here. The same holds for the densities and NULL texts below.
    for (auto theme :
        { GridTheme::Marro, GridTheme::Midnight, GridTheme::Graphite, GridTheme::Paper })
        cards.child(theme_card(look, a, theme, theme == grid.theme));
    body.child(block(look, "GRID THEME").child(std::move(cards)));

    // Each segment is filled by position: label, click handler, and whether it is the chosen one.
    std::vector<components::Segment> densities;
    for (auto density : { Density::Compact, Density::Regular, Density::Roomy })
        densities.push_back(
            { dp::density_label(density), pick(a, density), density == grid.density });
    body.child(block(look, "ROW DENSITY")
                   .child(components::segmented(look, "db_look_density", std::move(densities))));

    // The label is the very string null_display_json gives for the value, so changing that string
    // changes the button as well. The monospaced font is set on the whole control.
    std::vector<components::Segment> nulls;
    for (auto n : { NullDisplay::Null, NullDisplay::Upper, NullDisplay::EmptySet })
        nulls.push_back(
            { tarvo_state::databases::null_display_json(n), pick(a, n), n == grid.null_as });
    body.child(block(look, "SHOW NULL AS")
                   .child(components::segmented(look, "db_look_null", std::move(nulls))
                              .font_family(components::MONO_FAMILY)));

    // The two ids have to differ, as do the flips: an id names the element, and the flip is the
    // sole thing that tells the action which setting to turn.
    body.child(ui::div()
                   .flex()
                   .flex_col()
                   .gap(sz(14))
                   .p(sz(14))
                   .rounded(sz(10))
                   .border(1)
                   .border_color(col(t.stroke.default_))
                   .bg(col(theme::tints(t).card_fill))
                   .child(switch_row(look, a, "db_look_zebra", "Striped rows",
                       "Shade every other row.", grid.zebra, dp::FlipZebra {}))
                   .child(switch_row(look, a, "db_look_types", "Column types",
                       "Show types next to column names.", grid.types, dp::FlipTypes {})));
    body.child(components::caption(
        look, "Applies to every database tab. Terminal themes stay under Tarvo."));

    // The element id carries no tab, unlike that of the History list: the grid settings here are
    // the same whichever tab shows them.
    return ui::into_element(components::scroll_column(ui::ElementId("db_look"))
                                .px(sz(12))
                                .py(sz(14))
                                .child(std::move(body)));
}

// Collects the look and, where there is one, the saved connection. The name shown is the caller's
// `label`, not the name in the record.
ui::AnyElement render_db_look(DbWindow& w, TabId id, const std::string& label)
{
    LookData d;
    d.grid = w.session().grid_look;
    const DbTab* tab = w.db_tab(id);
    // Both steps may give null: the tab can be gone, and the record may not be found. Either way
    // just the colour section is left out, since the grid look belongs to the session and can be
    // changed without them.
    const auto* saved = tab ? saved_connection(w.vault_data(), tab->database_id) : nullptr;
    if (saved) {
        d.connection = label;
        d.colour = saved->color;
    }
    LookActions a;
    const auto ref = w.weak();
    // A grid setting: written into the preferences, saved, and every console recoloured (the
    // grids read the look on their next frame).
    a.pick = [ref](ui::App& app, const dp::LookPick& choice) {
        // The order matters: the look is written first, because saving and recolouring both read
        // it from the session. Recolouring before the write would paint the consoles for the
        // previous theme. The redraw comes last and shows all of it.
        ref(app, [&](DbWindow& again) {
            auto& look = again.session().grid_look;
            // `look` is a reference into the session, so this assignment is the change itself.
            // picked gets the present look and a single choice, and its result replaces the whole
            // look.
            look = dp::picked(look, choice);
            again.persist_session();
            rehighlight_all(again);
            again.redraw();
        });
    };
    // The record's id is copied, because `saved` points into the vault's data, which may be
    // replaced or closed before the click.
    if (saved)
        a.colour = [ref, record = saved->id](ui::App& app, tarvo_core::model::ConnColor colour) {
            ref(app, [&](DbWindow& again) {
                // The vault is asked again at the click, and a closed one gives null. That null is
                // passed on to colour_change, and nothing is saved unless it gives back a change.
                const auto* data = again.vault_data();
                if (auto changed
                    = dp::colour_change(data ? &data->databases : nullptr, record, colour))
                    again.save_connection_colour(*changed);
            });
        };
    // `d` and `a` end with this function, which is why the handlers made in look_panel keep copies
    // of the actions and not references to them.
    return look_panel(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::panel
