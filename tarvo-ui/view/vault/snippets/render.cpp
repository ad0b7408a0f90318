// The Snippets page's toolbar and list: the Zemry bar, the sections (drop targets of a dragged
// card) and the cards.

#include "tarvo-ui/view/vault/snippets/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"

namespace tarvo_ui::view::vault::snippets {

namespace {

    using components::col;

    // The one colour of a drag in progress, shared by the border of the preview under the pointer
    // and the border of the section it hovers, so the two read as a pair. It is a hex string
    // because theme::hex parses it where it is used.
    constexpr const char* DROP_HIGHLIGHT = "#3a6b8f";

    /// The colour of the Zemry bar, which a section under a drag takes too.
    ui::Hsla bar_fill(const components::AppTheme& t)
    {
        return col(t.accent.subtle_background);
    }

    // Draws the line above the sections: the sparkle icon, the text and, while there is a label
    // for it, the undo link. The link reuses the sparkle's colour, which marks it as part of the
    // bar and not a separate button.
    ui::Div zemry_bar(const Look& look, const ZemryBarData& d, const ListActions& a)
    {
        const auto& [t, sz] = look;
        auto sparkle = col(theme::hex("#e0b552"));
        // Lengths pass through sz and so follow the zoom, while the border is a plain 1 and stays
        // a hairline at every zoom. The text has min_w(0) because a flex child otherwise refuses
        // to get narrower than its content. With it, a long text is cut short and the undo link,
        // which is flex_none, keeps its full width.
        auto bar = ui::div()
                       .id("snippet_zemry_bar")
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(34))
                       .px(sz(12))
                       .mx(sz(14))
                       .mt(sz(12))
                       .rounded(sz(9))
                       .border(1)
                       .border_color(col(t.stroke.default_))
                       .bg(bar_fill(t))
                       .child(components::icon(look, "icons/sparkles.svg", sparkle, 14))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .truncate()
                                  .text_size(sz(12))
                                  .text_color(col(t.foreground.primary))
                                  .child(d.text));
        // The label's presence is the only switch for the link: no label means no element and no
        // click handler. The check also guards the dereference of d.undo in the last call of the
        // chain.
        if (d.undo)
            bar.child(ui::div()
                          .id("snippet_undo_moves")
                          .flex_none()
                          .cursor_pointer()
                          .text_size(sz(12))
                          .font_weight(500)
                          .text_color(sparkle)
                          .on_click(click(a.undo_moves))
                          .child(*d.undo));
        return bar;
    }

    // A centred hint for a vault without snippets. render_list adds it on top of whatever sections
    // it was given and does not draw it instead of them.
    ui::Div empty_state(const Look& look)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .items_center()
            .gap(sz(6))
            .pt(sz(80))
            .child(components::tile(look, "{ }", "#5fd0a0", "#0f2019", "#1e3d30", 40))
            .child(ui::div()
                       .text_size(sz(14))
                       .font_weight(600)
                       .text_color(col(t.foreground.primary))
                       .child("No snippets yet"))
            .child(components::caption(look,
                "Save a command once and run it on any host from here or the terminal's side "
                "panel."));
    }

    /// What the pointer carries while a card is dragged: the tile and the name.
    ui::AnyElement drag_preview(
        const components::AppTheme& theme, components::Zoom sz, const std::string& name)
    {
        // The preview is built while a drag runs, outside the call that drew the card, so it gets
        // its own Look from the theme and zoom handed in and does not borrow the one of the frame.
        Look look { theme, sz };
        return ui::into_element(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .h(sz(32))
                .px(sz(10))
                .rounded(sz(8))
                .border(1)
                .border_color(col(theme::hex(DROP_HIGHLIGHT)))
                .bg(col(theme.surface.raised))
                .shadow(components::large_shadow())
                .child(components::tile(look, "{ }", "#5fd0a0", "#0f2019", "#1e3d30", 20))
                .child(ui::div()
                           .text_size(sz(12.5F))
                           .text_color(col(theme.foreground.primary))
                           .child(name)));
    }

    // Draws one card: the tile, name and optional badge on top, the first line of the script
    // below. The number only makes the element id unique within the page. What a click or a drop
    // reports is the snippet's own id, so the actions do not depend on where the card stands in
    // the list.
    ui::Div snippet_card(
        const Look& look, const CardData& card, std::int64_t number, const ListActions& a)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        auto head = ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(10))
                        .child(components::tile(look, "{ }", "#5fd0a0", "#0f2019", "#1e3d30", 28))
                        .child(ui::div()
                                   .flex_1()
                                   .min_w(0)
                                   .truncate()
                                   .text_size(sz(13))
                                   .font_weight(500)
                                   .text_color(col(t.foreground.primary))
                                   .child(card.name));
        // The badge is flex_none and the name beside it can shrink, so a long name loses its end
        // before the badge loses any of its text.
        if (card.badge)
            head.child(ui::div()
                           .flex()
                           .flex_none()
                           .items_center()
                           .h(sz(20))
                           .px(sz(7))
                           .rounded(sz(6))
                           .bg(col(tints.chip_fill))
                           .font_family(components::MONO_FAMILY)
                           .text_size(sz(10.5F))
                           .text_color(col(t.foreground.secondary))
                           .child(*card.badge));
        // The name t refers into the caller's Look, and the drag callback may run after this call
        // has returned. The callback therefore holds a copy of the theme. Keeping the copy behind
        // a shared_ptr means that copying the callback copies a pointer and not the whole theme.
        auto theme_copy = std::make_shared<components::AppTheme>(t);
        return components::card(look, { "snippet_card", number }, card.selected)
            .w(sz(236))
            .p(sz(12))
            .flex()
            .flex_col()
            .gap(sz(8))
            .on_click([select = a.select, id = card.id](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // Calling an empty std::function throws std::bad_function_call, so an action that
                // was left unset makes the click do nothing. The toggle and drop handlers of a
                // section follow the same rule.
                if (select)
                    select(app, id);
            })
            .on_drag<SnippetDrag>(SnippetDrag { card.id, card.name },
                [theme_copy, sz](const SnippetDrag& drag, ui::Point, ui::Window&, ui::App&) {
                    // The name comes from the payload and not from the card, because the card is a
                    // reference into the frame's data and the payload travels with the drag.
                    return drag_preview(*theme_copy, sz, drag.name);
                })
            .child(std::move(head))
            .child(ui::div()
                       .truncate()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(card.first_line));
    }

    // Draws one section as a box that holds the header and, unless folded, the cards. The drop
    // handlers sit on the box, not on the card grid, and are attached before the early returns
    // below, so a folded or an empty section accepts a dropped card as well.
    ui::Div section(
        const Look& look, std::size_t index, const SectionData& sec, const ListActions& a)
    {
        const auto& [t, sz] = look;
        // The count comes from sec.cards, not from what is drawn, so a folded section still shows
        // how many cards it holds. The caller must therefore fill the cards of folded sections
        // too. The last child is a line one unit high that takes the rest of the row.
        auto header = ui::div()
                          .id({ "snippet_section_header", static_cast<std::int64_t>(index) })
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(8))
                          .h(sz(30))
                          .px(sz(6))
                          .cursor_pointer()
                          .on_click([toggle = a.toggle_section, key = sec.key](
                                        const ui::ClickEvent&, ui::Window&, ui::App& app) {
                              // The section is reported by its key and not by its index, so the
                              // receiver need not know the order in which this frame drew the
                              // sections.
                              if (toggle)
                                  toggle(app, key);
                          })
                          .child(components::icon(look,
                              sec.folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                              t.foreground.secondary, 10))
                          .child(ui::div().size(sz(8)).flex_none().rounded_full().bg(
                              col(theme::hex(sec.color))))
                          .child(ui::div()
                                     .text_size(sz(12))
                                     .font_weight(600)
                                     .text_color(col(t.foreground.primary))
                                     .child(sec.title))
                          .child(ui::div()
                                     .font_family(components::MONO_FAMILY)
                                     .text_size(sz(11))
                                     .text_color(col(t.foreground.secondary))
                                     .child(std::to_string(sec.cards.size())))
                          .child(ui::div().flex_1().h(1).bg(col(t.stroke.default_)));
        // The box has a transparent border from the start. The drag style then changes only
        // colours, and the section's content does not move by the width of a border when a card
        // passes over it.
        auto box
            = ui::div()
                  .id("snippet_section_" + sec.key)
                  .flex()
                  .flex_col()
                  .mx(sz(10))
                  .mt(sz(10))
                  .px(sz(4))
                  .pb(sz(6))
                  .rounded(sz(9))
                  .border(1)
                  .border_color(ui::transparent_black())
                  .drag_over<SnippetDrag>([bg = bar_fill(t), b = col(theme::hex(DROP_HIGHLIGHT))](
                                              ui::Style& s) { s.bg(bg).border_color(b); })
                  .on_drop<SnippetDrag>([drop = a.drop, target = sec.target](
                                            const SnippetDrag& drag, ui::Window&, ui::App& app) {
                      // Passes the dragged snippet's id with this section's target. Nothing here
                      // compares the target with the section the card came from, so a card let go
                      // over its own section is reported like any other drop.
                      if (drop)
                          drop(app, drag.id, target);
                  })
                  .child(std::move(header));
        // Tested before the empty case, so a section that is both folded and empty shows its
        // header alone, without the hint.
        if (sec.folded)
            return box;
        // The hint gives an empty section some height, which leaves a visible area to aim a card
        // at.
        if (sec.cards.empty()) {
            box.child(ui::div().flex().items_center().justify_center().h(sz(36)).child(
                components::caption(look, "Drop here")));
            return box;
        }
        auto grid = ui::div().flex().flex_row().flex_wrap().gap(sz(10)).px(sz(4)).pt(sz(6));
        // The card number joins both positions: card 5 of section 2 gets 2 * 1000 + 5 = 2005, and
        // card 5 of section 3 gets 3005. The numbers stay distinct as long as a section holds at
        // most 1000 cards.
        for (std::size_t r = 0; r < sec.cards.size(); ++r)
            grid.child(
                snippet_card(look, sec.cards[r], static_cast<std::int64_t>(index * 1000 + r), a));
        box.child(std::move(grid));
        return box;
    }

    // The shape shared by text_button and inert_text_button. Size, padding and text size belong
    // here, because a change made in only one of the two would make the row jump when one replaces
    // the other. Colours, id and handlers are left to the callers.
    ui::Div text_button_box(const Look& look)
    {
        const auto& sz = look.sz;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .text_size(sz(12.5F));
    }

} // namespace

// Uses the same fill as a text_button that is not primary, so only the paler text tells the two
// apart. It has no tab stop either, which keeps it out of keyboard focus.
ui::Div inert_text_button(const Look& look, std::string_view label)
{
    const auto& t = look.theme;
    return text_button_box(look)
        .bg(col(theme::tints(t).chip_fill))
        .text_color(col(t.foreground.placeholder))
        .child(std::string(label));
}

// The primary flag picks fill, text and hover colour together from the tints, so a new variant has
// to set all three. The label is copied into a string of its own, so the view need only live until
// the call returns.
ui::Div text_button(
    const Look& look, std::string id, std::string_view label, bool primary, Action on_click)
{
    const auto& t = look.theme;
    auto tints = theme::tints(t);
    return text_button_box(look)
        .id(std::move(id))
        .tab_stop()
        .cursor_pointer()
        .bg(col(primary ? tints.primary_fill : tints.chip_fill))
        .text_color(col(primary ? tints.primary_text : t.foreground.primary))
        .hover(
            [h = col(primary ? tints.primary_hover : tints.hover_fill)](ui::Style& s) { s.bg(h); })
        .focus(components::focus_ring(t))
        .on_click(click(std::move(on_click)))
        .child(std::string(label));
}

// Draws the row from left to right: the two buttons, a stretching gap, the grouping, the search
// field if there is one, the find chord and the inspector toggle.
ui::Div render_toolbar(const Look& look, const ToolbarData& d, const ToolbarActions& a)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    std::vector<components::Segment> grouping;
    // Exactly one segment is selected in every case. With zemry set, by_group decides between the
    // two. Without it, the vault segment stands alone and is selected even when by_group is false,
    // which is what the second half of its condition is for.
    if (d.zemry)
        grouping.push_back({ "Zemry", click(a.group_by_zemry), !d.by_group });
    grouping.push_back({ "Vault group", click(a.group_by_vault), d.by_group || !d.zemry });
    // Built ahead of the row but appended last, so it ends up at the right edge. While the
    // inspector is open, both the fill and the icon colour change. The click runs the same action
    // in either state.
    auto toggle
        = ui::div()
              .id("snippet_inspector_toggle")
              .tab_stop()
              .size(sz(28))
              .flex()
              .flex_none()
              .items_center()
              .justify_center()
              .rounded(sz(7))
              .cursor_pointer()
              .when(d.inspector_open,
                  [c = col(tints.active_fill)](ui::Div div) { return std::move(div).bg(c); })
              .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
              .focus(components::focus_ring(t))
              .on_click(click(a.toggle_inspector))
              .child(components::icon(look, "icons/panel_right.svg",
                  d.inspector_open ? t.accent.foreground : t.foreground.secondary, 15));
    // While the history is being read only the label of the second button changes; it keeps its id
    // and stays clickable, so a repeated click reaches the action. The empty flex_1 child takes up
    // the free width and pushes what follows to the right.
    auto row = ui::div()
                   .id("snippet_toolbar")
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .gap(sz(8))
                   .h(sz(44))
                   .px(sz(14))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .bg(col(tints.card_fill))
                   .child(text_button(look, "snippet_new", "New snippet", true, a.new_snippet))
                   .child(text_button(look, "snippet_shell_history",
                       d.reading_history ? "Reading history\u2026" : "Shell history", false,
                       a.shell_history))
                   .child(ui::div().flex_1())
                   .child(components::caption(look, "Group by"))
                   .child(components::segmented(look, "snippet_grouping", std::move(grouping)));
    // A null pointer means no search field. The chord after it is drawn either way.
    if (d.search)
        row.child(components::input_frame(look, *d.search,
            ui::into_element(
                components::icon(look, "icons/search.svg", t.foreground.placeholder, 13)))
                      .w(sz(220))
                      .flex_none());
    return row.child(chrome::mono(look, d.find_chord)).child(std::move(toggle));
}

// Stacks the bar, the empty hint and the sections in one scrolling column, so the bar scrolls away
// with the cards. The three are independent of each other, and the caller decides which are
// present.
ui::Div render_list(const Look& look, const ListData& d, const ListActions& a)
{
    auto list = components::scroll_column("snippet_list").flex().flex_col().pb(look.sz(20));
    if (d.zemry_bar)
        list.child(zemry_bar(look, *d.zemry_bar, a));
    if (d.empty)
        list.child(empty_state(look));
    // The position i goes into the ids of the header and the cards, so it must differ for each
    // section of a frame.
    for (std::size_t i = 0; i < d.sections.size(); ++i)
        list.child(section(look, i, d.sections[i], a));
    return list;
}

// Puts the finished parts together and takes ownership of them. An absent part adds no element,
// except that the list's column stays.
ui::AnyElement render_page(ui::Div toolbar, std::optional<ui::Div> list,
    std::optional<ui::Div> inspector, std::optional<ui::Div> history)
{
    // The column is added even without a list, so that it fills the width and the inspector keeps
    // its place at the right. The zero minimum sizes let it become smaller than its content;
    // without them a long list would stretch the page where it should scroll.
    auto column = ui::div().flex_1().min_w(0).min_h(0).flex().flex_col();
    if (list)
        column.child(std::move(*list));
    auto body = ui::div().flex_1().min_h(0).flex().flex_row().child(std::move(column));
    if (inspector)
        body.child(std::move(*inspector));
    // The root is relative because the scrim of the history dialog is placed absolutely with
    // inset(0) and takes its bounds from the nearest positioned ancestor. Without it the scrim
    // would cover some other area than this page.
    auto root = ui::div()
                    .id("snippets_page")
                    .flex()
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .relative()
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .min_h(0)
                               .flex()
                               .flex_col()
                               .child(std::move(toolbar))
                               .child(std::move(body)));
    // Added after the toolbar and the body so that it is drawn over both.
    if (history)
        root.child(std::move(*history));
    return ui::into_element(std::move(root));
}

} // namespace tarvo_ui::view::vault::snippets
