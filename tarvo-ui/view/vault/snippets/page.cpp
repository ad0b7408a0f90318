// The Snippets page frame: the toolbar, the list of sections with the Zemry bar and the cards,
// and the page's entry in the registry.

#include "tarvo-ui/view/vault/snippets/page.hpp"

#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/snippets/handlers.hpp"
#include "tarvo-ui/view/vault/snippets/operations.hpp"

namespace tarvo_ui::view::vault::snippets {

namespace {

    using components::col;
    namespace sp = tarvo_state::snippet_page;
    namespace model = tarvo_core::model;

    constexpr const char* DROP_HIGHLIGHT = "#3a6b8f";

    /// The colour of the Zemry bar, which a section under a drag takes too.
    ui::Hsla bar_fill(const components::AppTheme& t)
    {
        return col(t.accent.subtle_background);
    }

    ui::Div toolbar(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        const bool zemry = fr.w.zemry_enabled();
        std::vector<components::Segment> grouping;
        if (zemry)
            grouping.push_back({ "Zemry",
                on_page(fr,
                    [](VaultWindow& w, SnippetsState& s) {
                        s.by_group = false;
                        w.redraw();
                    }),
                !fr.s.by_group });
        grouping.push_back({ "Vault group",
            on_page(fr,
                [](VaultWindow& w, SnippetsState& s) {
                    s.by_group = true;
                    w.redraw();
                }),
            fr.s.by_group || !zemry });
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
                  .when(!fr.s.editing.closed(),
                      [c = col(tints.active_fill)](ui::Div d) { return std::move(d).bg(c); })
                  .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                  .focus(components::focus_ring(t))
                  .on_click(
                      on_page(fr, [](VaultWindow& w, SnippetsState& s) { toggle_inspector(w, s); }))
                  .child(components::icon(fr.look, "icons/panel_right.svg",
                      fr.s.editing.closed() ? t.foreground.secondary : t.accent.foreground, 15));
        auto search = components::input_frame(fr.look, fr.s.search,
            ui::into_element(
                components::icon(fr.look, "icons/search.svg", t.foreground.placeholder, 13)))
                          .w(sz(220))
                          .flex_none();
        return ui::div()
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
            .child(text_button(fr, "snippet_new", "New snippet", true,
                on_page(fr, [](VaultWindow& w, SnippetsState& s) { new_snippet(w, s); })))
            .child(text_button(fr, "snippet_shell_history",
                fr.s.reading_history ? "Reading history\u2026" : "Shell history", false,
                [ref = fr.w.weak(), state_of = fr.state_of](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    ref(app, [&](VaultWindow& w) { import_shell_history(w, state_of); });
                }))
            .child(ui::div().flex_1())
            .child(components::caption(fr.look, "Group by"))
            .child(components::segmented(fr.look, "snippet_grouping", std::move(grouping)))
            .child(std::move(search))
            .child(chrome::mono(fr.look, fr.w.chord_label("find")))
            .child(std::move(toggle));
    }

    ui::Div zemry_bar(const Frame& fr, std::size_t total, std::size_t categories, std::size_t moves)
    {
        const auto& [t, sz] = fr.look;
        auto sparkle = col(theme::hex("#e0b552"));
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
                       .child(components::icon(fr.look, "icons/sparkles.svg", sparkle, 14))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .truncate()
                                  .text_size(sz(12))
                                  .text_color(col(t.foreground.primary))
                                  .child(sp::zemry_bar_text(total, categories)));
        if (moves > 0)
            bar.child(ui::div()
                          .id("snippet_undo_moves")
                          .flex_none()
                          .cursor_pointer()
                          .text_size(sz(12))
                          .font_weight(500)
                          .text_color(sparkle)
                          .on_click(on_page(
                              fr, [](VaultWindow& w, SnippetsState& s) { undo_moves(w, s); }))
                          .child(sp::undo_label(moves)));
        return bar;
    }

    ui::Div empty_state(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        return ui::div()
            .flex()
            .flex_col()
            .items_center()
            .gap(sz(6))
            .pt(sz(80))
            .child(components::tile(fr.look, "{ }", "#5fd0a0", "#0f2019", "#1e3d30", 40))
            .child(ui::div()
                       .text_size(sz(14))
                       .font_weight(600)
                       .text_color(col(t.foreground.primary))
                       .child("No snippets yet"))
            .child(components::caption(fr.look,
                "Save a command once and run it on any host from here or the terminal's side "
                "panel."));
    }

    /// What the pointer carries while a card is dragged: the tile and the name.
    ui::AnyElement drag_preview(
        const components::AppTheme& theme, components::Zoom sz, const std::string& name)
    {
        components::Look look { theme, sz };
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

    ui::Div snippet_card(const Frame& fr, const model::Snippet& snippet,
        const std::vector<model::Host>& hosts, std::int64_t number)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        auto head
            = ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .child(components::tile(fr.look, "{ }", "#5fd0a0", "#0f2019", "#1e3d30", 28))
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .truncate()
                             .text_size(sz(13))
                             .font_weight(500)
                             .text_color(col(t.foreground.primary))
                             .child(snippet.name));
        if (auto badge = sp::host_badge(snippet, hosts))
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
                           .child(std::move(*badge)));
        auto theme_copy = std::make_shared<components::AppTheme>(t);
        return components::card(fr.look, { "snippet_card", number }, fr.s.selected == snippet.id)
            .w(sz(236))
            .p(sz(12))
            .flex()
            .flex_col()
            .gap(sz(8))
            .on_click([ref = fr.w.weak(), state_of = fr.state_of, id = snippet.id](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                ref(app, [&](VaultWindow& w) { select_snippet(w, state_of(w), id); });
            })
            .on_drag<SnippetDrag>(SnippetDrag { snippet.id, snippet.name },
                [theme_copy, sz](const SnippetDrag& drag, ui::Point, ui::Window&, ui::App&) {
                    return drag_preview(*theme_copy, sz, drag.name);
                })
            .child(std::move(head))
            .child(ui::div()
                       .truncate()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(std::string(sp::first_line(snippet.script))));
    }

    ui::Div section(const Frame& fr, std::size_t index, const sp::SnippetSection& sec,
        const std::vector<model::Host>& hosts)
    {
        const auto& [t, sz] = fr.look;
        const bool folded = fr.s.collapsed.contains(sec.key);
        auto header = ui::div()
                          .id({ "snippet_section_header", static_cast<std::int64_t>(index) })
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(8))
                          .h(sz(30))
                          .px(sz(6))
                          .cursor_pointer()
                          .on_click(on_page(fr,
                              [key = sec.key](VaultWindow& w, SnippetsState& s) {
                                  if (!s.collapsed.erase(key))
                                      s.collapsed.insert(key);
                                  w.redraw();
                              }))
                          .child(components::icon(fr.look,
                              folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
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
                                     .child(std::to_string(sec.snippets.size())))
                          .child(ui::div().flex_1().h(1).bg(col(t.stroke.default_)));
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
                  .on_drop<SnippetDrag>(
                      [ref = fr.w.weak(), state_of = fr.state_of, target = sec.target](
                          const SnippetDrag& drag, ui::Window&, ui::App& app) {
                          ref(app, [&](VaultWindow& w) {
                              move_snippet(w, state_of(w), drag.id, target);
                          });
                      })
                  .child(std::move(header));
        if (folded)
            return box;
        if (sec.snippets.empty()) {
            box.child(ui::div().flex().items_center().justify_center().h(sz(36)).child(
                components::caption(fr.look, "Drop here")));
            return box;
        }
        auto grid = ui::div().flex().flex_row().flex_wrap().gap(sz(10)).px(sz(4)).pt(sz(6));
        for (std::size_t r = 0; r < sec.snippets.size(); ++r)
            grid.child(snippet_card(
                fr, *sec.snippets[r], hosts, static_cast<std::int64_t>(index * 1000 + r)));
        box.child(std::move(grid));
        return box;
    }

    ui::Div snippet_list(const Frame& fr, const tarvo_state::app_state::VaultData& data)
    {
        auto list = components::scroll_column("snippet_list").flex().flex_col().pb(fr.look.sz(20));
        const bool by_group = fr.s.by_group || !fr.w.zemry_enabled();
        const auto query = components::input_text(fr.w.app(), fr.s.search);
        std::vector<const model::Snippet*> matching;
        for (const auto& snippet : data.snippets)
            if (tarvo_state::snippets::snippet_matches(snippet, query))
                matching.push_back(&snippet);
        static const tarvo_core::zemry::Learner no_learner;
        const auto* learner = fr.w.zemry_learner();
        const bool dragging = fr.w.app().has_active_drag();
        const auto sections = sp::list_sections(
            data.groups, matching, learner ? *learner : no_learner, by_group, dragging);
        const std::size_t total = data.snippets.size();
        if (!by_group) {
            const auto filled = static_cast<std::size_t>(std::count_if(sections.begin(),
                sections.end(), [](const sp::SnippetSection& s) { return !s.snippets.empty(); }));
            list.child(zemry_bar(fr, total, filled, sp::override_count(data.snippets)));
        }
        if (total == 0)
            list.child(empty_state(fr));
        for (std::size_t i = 0; i < sections.size(); ++i)
            list.child(section(fr, i, sections[i], data.hosts));
        return list;
    }

    bool shortcut(VaultWindow& w, StateOf<SnippetsState> state_of, std::string_view id)
    {
        SnippetsState& s = state_of(w);
        if (id == "find") {
            w.focus(s.search_focus);
            w.redraw();
            return true;
        }
        if (id == "inspector") {
            toggle_inspector(w, s);
            return true;
        }
        return false;
    }

} // namespace

ui::Div text_button(const Frame& fr, std::string id, std::string_view label, bool primary,
    components::ClickHandler f)
{
    const auto& [t, sz] = fr.look;
    auto tints = theme::tints(t);
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .justify_center()
        .gap(sz(6))
        .h(sz(30))
        .px(sz(12))
        .rounded(sz(8))
        .text_size(sz(12.5F))
        .cursor_pointer()
        .bg(col(primary ? tints.primary_fill : tints.chip_fill))
        .text_color(col(primary ? tints.primary_text : t.foreground.primary))
        .hover(
            [h = col(primary ? tints.primary_hover : tints.hover_fill)](ui::Style& s) { s.bg(h); })
        .focus(components::focus_ring(t))
        .on_click(std::move(f))
        .child(std::string(label));
}

ui::AnyElement render_snippets(VaultWindow& w, StateOf<SnippetsState> state_of)
{
    SnippetsState& s = state_of(w);
    const auto* data = w.vault_data();
    repair(w, s);
    Frame fr { w, s, state_of, w.look() };
    auto body = ui::div().flex_1().min_h(0).flex().flex_row();
    auto column = ui::div().flex_1().min_w(0).min_h(0).flex().flex_col();
    if (data)
        column.child(snippet_list(fr, *data));
    body.child(std::move(column));
    if (!s.editing.closed())
        body.child(render_snippet_inspector(fr));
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
                               .child(toolbar(fr))
                               .child(std::move(body)));
    if (s.history)
        root.child(render_history_picker(fr));
    return ui::into_element(std::move(root));
}

Page page(StateOf<SnippetsState> state)
{
    Page p;
    p.id = VaultPage::Snippets;
    p.label = "Snippets";
    p.icon = "icons/braces.svg";
    p.command = "view-snippets";
    p.render = [state](VaultWindow& w) { return render_snippets(w, state); };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

} // namespace tarvo_ui::view::vault::snippets
