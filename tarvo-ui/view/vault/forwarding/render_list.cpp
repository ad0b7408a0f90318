/*
 * Draws the rule list of the forwarding page from prepared data and takes one of three paths: a
 * call to action when the vault holds no rules, a short caption when none match, or a scrolling
 * column of section headers with their rows beneath. The builders keep no state between frames;
 * what they show comes from the ListData passed in. Clicks go back through the callbacks in
 * ListActions, which the handlers copy together with the rule id or section key, so a handler
 * needs neither the list data nor the actions after the drawing has returned.
 */
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/forwarding/render_parts.hpp"

namespace tarvo_ui::view::vault::forwarding {

using components::col;
using namespace parts;

namespace {

    // Builds one rule card: tile, label over route, an optional live mark, then the switch. The
    // index only makes the element ids distinct, while the callbacks identify the rule by row.id,
    // so a changed order of rows cannot send a click to another rule.
    ui::Div render_row(
        const Look& look, const RowData& row, std::int64_t index, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        const auto kind = fw::kind_look(row.kind);
        auto first_line = ui::div().flex().flex_row().items_center().gap(sz(8)).child(
            ui::div()
                .text_size(sz(13))
                .font_weight(500)
                .text_color(col(theme.foreground.emphasis))
                .truncate()
                .child(row.label));
        // The tag joins first_line before that is moved into the card; added later, it would land
        // on a moved-from element.
        if (row.autostart)
            first_line.child(chrome::mono(look, "autostart"));
        auto card
            = components::card(look, ui::ElementId("fwd_rule", index), row.selected)
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(12))
                  .h(sz(56))
                  .px(sz(12))
                  .flex_none()
                  .on_click([select = a.select, id = row.id](
                                const ui::ClickEvent&, ui::Window&, ui::App& app) {
                      // An empty callback leaves the card drawn but makes its click do nothing.
                      if (select)
                          select(app, id);
                  })
                  .child(components::tile(look, kind.letter, kind.color, kind.dim, kind.border, 32))
                  .child(
                      ui::div()
                          .flex_1()
                          .min_w(0)
                          .flex()
                          .flex_col()
                          .gap(sz(3))
                          .child(std::move(first_line))
                          .child(mono_text(look, row.route, 11.5F, col(theme.foreground.secondary))
                                     .truncate()));
        // The live mark is appended before the switch, which keeps the switch last in the row
        // whether or not the mark is there.
        if (row.live)
            card.child(ui::div()
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(6))
                           .child(dot(look, 7, col(theme.status.success.foreground)))
                           .child(chrome::mono(look, "on")));
        // The switch shows row.live, not row.autostart: it reflects whether the rule is on now,
        // and turning it asks for a toggle instead of changing the row here.
        card.child(toggle_switch(
            look, "fwd_toggle", index, row.live, [toggle = a.toggle, id = row.id](ui::App& app) {
                if (toggle)
                    toggle(app, id);
            }));
        return card;
    }

    // Builds a section's header line, clickable over its whole width to fold. The folded flag
    // picks just the chevron, and the count comes from s.count, not from the rows passed, so it
    // can stay right while rows are left out.
    ui::Div render_section(
        const Look& look, const SectionData& s, std::int64_t index, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .id(ui::ElementId("fwd_section", index))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(30))
            .px(sz(6))
            .flex_none()
            .cursor_pointer()
            .on_click(
                [fold = a.fold, key = s.key](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (fold)
                        fold(app, key);
                })
            .child(components::icon(look,
                s.folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                col(theme.foreground.placeholder), 10))
            .child(dot(look, 8, hex(s.color)))
            .child(ui::div()
                       .text_size(sz(12))
                       .font_weight(600)
                       .text_color(col(theme.foreground.primary))
                       .child(s.title))
            .child(mono_text(look, std::to_string(s.count), 11, col(theme.foreground.placeholder)))
            .child(ui::div().flex_1().min_w(0).h(1).bg(col(theme.stroke.default_)));
    }

} // namespace

// The order of the two early returns matters: a vault without rules has no sections to show
// either, and testing sections first would give it the "No rules match." text instead of the
// button that creates a rule.
ui::AnyElement render_list(const Look& look, const ListData& d, const ListActions& a)
{
    const auto& [theme, sz] = look;
    if (!d.vault_has_rules)
        return ui::into_element(
            ui::div()
                .flex_1()
                .min_w(0)
                .flex()
                .flex_col()
                .items_center()
                .justify_center()
                .gap(sz(10))
                .child(components::icon(
                    look, "icons/forward.svg", col(theme.foreground.placeholder), 28))
                .child(ui::div()
                           .text_size(sz(15))
                           .font_weight(600)
                           .text_color(col(theme.foreground.emphasis))
                           .child("No forwarding rules"))
                .child(components::caption(
                    look, "A rule opens a port here or on a host and carries it over SSH."))
                .child(ui::div().mt(sz(6)).child(components::button(
                    look, "fwd_empty_new", "New forwarding", false, on(a.new_rule)))));
    if (d.sections.empty())
        return ui::into_element(
            ui::div().flex_1().min_w(0).flex().items_center().justify_center().child(
                components::caption(look, "No rules match.")));
    auto list
        = components::scroll_column("fwd_list").flex().flex_col().gap(sz(6)).p(sz(14)).min_w(0);
    // Runs on across sections, since the row ids share one name and must not repeat: with sections
    // of 3 and 2 rows, the second section's rows get 3 and 4. Restarting it per section would give
    // two rows the same id.
    std::int64_t row_index = 0;
    for (std::size_t i = 0; i < d.sections.size(); ++i) {
        const auto& s = d.sections[i];
        list.child(render_section(look, s, static_cast<std::int64_t>(i), a));
        // Rows are drawn whatever s.folded says, so a folded section hides its rows only if the
        // data comes without them.
        for (const auto& row : s.rows)
            list.child(render_row(look, row, row_index++, a));
    }
    return ui::into_element(std::move(list));
}

} // namespace tarvo_ui::view::vault::forwarding
