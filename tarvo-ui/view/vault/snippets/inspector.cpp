// The Snippets page's inspector (name, script, category and group, the hosts it runs on, and
// Save, Delete and Run) and the shell-history dialog.

#include "tarvo-base/text.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/snippets/handlers.hpp"
#include "tarvo-ui/view/vault/snippets/operations.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::snippets {

namespace {

    using components::col;
    namespace sp = tarvo_state::snippet_page;
    namespace model = tarvo_core::model;
    namespace zemry = tarvo_core::zemry;

    constexpr const char* NO_GROUP_COLOR = "#8c98a6";

    ui::Div section_column(const Frame& fr, std::string_view heading)
    {
        return ui::div()
            .flex()
            .flex_col()
            .gap(fr.look.sz(8))
            .child(components::field_label(fr.look, heading));
    }

    ui::Div menu_row(const Frame& fr, ui::ElementId id, std::optional<std::string_view> color,
        std::string_view label, bool current, components::ClickHandler on_click)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        auto row = ui::div()
                       .id(std::move(id))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(30))
                       .px(sz(10))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.primary))
                       .when(current,
                           [c = col(tints.menu_highlight_fill)](
                               ui::Div d) { return std::move(d).bg(c); })
                       .hover([h = col(tints.menu_highlight_fill)](ui::Style& s) { s.bg(h); })
                       .on_click(std::move(on_click));
        if (color)
            row.child(ui::div().size(sz(7)).flex_none().rounded_full().bg(col(theme::hex(*color))));
        row.child(ui::div().flex_1().child(std::string(label)));
        if (current)
            row.child(components::icon(fr.look, "icons/check.svg", t.accent.foreground, 12));
        return row;
    }

    ui::Div category_block(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        auto name = components::input_text(fr.w.app(), fr.s.name_input);
        auto script = components::input_text(fr.w.app(), fr.s.script_input);
        auto block = section_column(fr, "CATEGORY AND GROUP");
        block.child(ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(6))
                        .child(components::icon(
                            fr.look, "icons/sparkles.svg", col(theme::hex("#e0b552")), 12))
                        .child(ui::div()
                                   .text_size(sz(11.5F))
                                   .text_color(col(t.foreground.secondary))
                                   .child(sp::suggestion(name, script))));
        std::string current = fr.s.draft_category
            ? std::string(tarvo_state::snippets::category_title(*fr.s.draft_category))
            : "Automatic";
        block.child(ui::div()
                        .id("snippet_category_picker")
                        .tab_stop()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(8))
                        .h(sz(32))
                        .px(sz(10))
                        .rounded(sz(8))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .bg(col(t.surface.input))
                        .cursor_pointer()
                        .focus(components::focus_ring(t))
                        .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                        .on_click(on_page(fr,
                            [](VaultWindow& w, SnippetsState& s) {
                                s.category_menu_open = !s.category_menu_open;
                                w.redraw();
                            }))
                        .child(ui::div()
                                   .flex_1()
                                   .text_size(sz(13))
                                   .text_color(col(t.foreground.primary))
                                   .child(std::move(current)))
                        .child(components::icon(
                            fr.look, "icons/chevron_down.svg", t.foreground.secondary, 11)));
        if (fr.s.category_menu_open) {
            auto menu = components::menu_surface(fr.look).id("snippet_category_menu");
            menu.child(menu_row(fr, "snippet_category_auto", std::nullopt, "Automatic",
                !fr.s.draft_category, on_page(fr, [](VaultWindow& w, SnippetsState& s) {
                    s.draft_category.reset();
                    s.category_menu_open = false;
                    w.redraw();
                })));
            for (std::size_t i = 0; i < zemry::CATEGORY_COUNT; ++i) {
                auto c = static_cast<CategoryId>(i);
                menu.child(menu_row(fr, { "snippet_category_option", static_cast<std::int64_t>(i) },
                    tarvo_state::snippets::category_color(c),
                    tarvo_state::snippets::category_title(c), fr.s.draft_category == c,
                    on_page(fr, [c](VaultWindow& w, SnippetsState& s) {
                        s.draft_category = c;
                        s.category_menu_open = false;
                        w.redraw();
                    })));
            }
            block.child(std::move(menu));
        }
        block.child(pickers::render_group_select(
            fr.w, "snippet_group_picker", fr.s.group_picker, fr.s.draft_group));
        return block;
    }

    ui::Div targets_block(const Frame& fr, const tarvo_state::app_state::VaultData& data)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        auto block = section_column(fr, "RUN ON");
        auto chips = ui::div().flex().flex_row().flex_wrap().gap(sz(6));
        std::int64_t shown = 0;
        for (const auto& id : fr.s.draft_targets) {
            const auto host = std::find_if(data.hosts.begin(), data.hosts.end(),
                [&](const model::Host& h) { return h.id == id; });
            if (host == data.hosts.end())
                continue;
            std::string color = NO_GROUP_COLOR;
            if (host->group)
                for (const auto& g : data.groups)
                    if (g.id == *host->group)
                        color = g.color;
            auto c = col(theme::hex(color));
            chips.child(ui::div()
                            .id({ "snippet_target", shown++ })
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(6))
                            .h(sz(24))
                            .pl(sz(9))
                            .pr(sz(6))
                            .rounded(sz(7))
                            .bg(c.opacity(0.12F))
                            .text_size(sz(12))
                            .text_color(col(t.foreground.primary))
                            .cursor_pointer()
                            .on_click(on_page(fr,
                                [id](VaultWindow& w, SnippetsState& s) {
                                    std::erase(s.draft_targets, id);
                                    w.redraw();
                                }))
                            .child(ui::div().size(sz(7)).flex_none().rounded_full().bg(c))
                            .child(host->name)
                            .child(components::icon(
                                fr.look, "icons/close.svg", t.foreground.secondary, 10)));
        }
        if (shown == 0)
            block.child(components::caption(
                fr.look, "No target yet. Pick the hosts this snippet runs on."));
        else
            block.child(std::move(chips));
        block.child(components::field_label(fr.look, "Add a target"));
        const auto untargeted
            = tarvo_state::snippets::untargeted_hosts(data.hosts, fr.s.draft_targets, "");
        if (untargeted.size() > 7)
            block.child(components::input_frame(fr.look, fr.s.target_search,
                ui::into_element(
                    components::icon(fr.look, "icons/search.svg", t.foreground.placeholder, 13))));
        const auto matching = tarvo_state::snippets::untargeted_hosts(
            data.hosts, fr.s.draft_targets, components::input_text(fr.w.app(), fr.s.target_search));
        auto candidates = ui::div().flex().flex_row().flex_wrap().gap(sz(6));
        for (std::size_t i = 0; i < matching.size() && i < 7; ++i) {
            const model::HostId id = matching[i]->id;
            candidates.child(ui::div()
                                 .id({ "snippet_add_target", static_cast<std::int64_t>(i) })
                                 .tab_stop()
                                 .flex()
                                 .items_center()
                                 .gap(sz(6))
                                 .h(sz(30))
                                 .px(sz(12))
                                 .rounded(sz(8))
                                 .bg(col(tints.chip_fill))
                                 .text_size(sz(12.5F))
                                 .text_color(col(t.foreground.primary))
                                 .cursor_pointer()
                                 .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                                 .focus(components::focus_ring(t))
                                 .on_click(on_page(fr,
                                     [id](VaultWindow& w, SnippetsState& s) {
                                         sp::add_target(s.draft_targets, id);
                                         w.redraw();
                                     }))
                                 .child("+ " + matching[i]->name));
        }
        block.child(std::move(candidates));
        if (fr.s.notice)
            block.child(ui::div()
                            .id("snippet_notice")
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(6))
                            .child(components::icon(
                                fr.look, "icons/check.svg", t.status.success.foreground, 12))
                            .child(ui::div()
                                       .text_size(sz(11.5F))
                                       .text_color(col(t.foreground.primary))
                                       .child(*fr.s.notice)));
        return block;
    }

    ui::Div footer(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .py(sz(12))
                       .px(sz(14))
                       .border_t(1)
                       .border_color(col(t.stroke.default_));
        const auto script = components::input_text(fr.w.app(), fr.s.script_input);
        const bool blank = tarvo_base::text::trim(script).empty();
        auto save = [&fr] {
            return text_button(fr, "snippet_save", "Save", false,
                on_page(
                    fr, [](VaultWindow& w, SnippetsState& s) { (void)save_snippet_draft(w, s); }));
        };
        if (const auto* id = fr.s.editing.existing()) {
            row.child(text_button(fr, "snippet_delete", "Delete", false,
                [ref = fr.w.weak(), state_of = fr.state_of, id = *id](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    ref(app, [&](VaultWindow& w) { confirm_delete_snippet(w, state_of, id); });
                }));
            row.child(ui::div().flex_1());
            row.child(save());
            const auto run = sp::run_button(fr.s.draft_targets.size(), script);
            if (run.enabled)
                row.child(text_button(fr, "snippet_run", run.label, true,
                    on_page(fr, [](VaultWindow& w, SnippetsState& s) { run_snippet(w, s); })));
            else
                row.child(components::disabled_button(fr.look, run.label));
        } else {
            row.child(ui::div().flex_1());
            if (blank)
                row.child(components::disabled_button(fr.look, "Save snippet"));
            else
                row.child(save());
        }
        return row;
    }

} // namespace

ui::Div render_snippet_inspector(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    auto tints = theme::tints(t);
    auto pane = ui::div()
                    .id("snippet_inspector_pane")
                    .w(sz(340))
                    .flex_none()
                    .min_h(0)
                    .flex()
                    .flex_col()
                    .bg(col(t.surface.panel))
                    .border_l(1)
                    .border_color(col(t.stroke.default_));
    const auto* data = fr.w.vault_data();
    if (!data)
        return pane;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(8))
                      .h(sz(44))
                      .px(sz(14))
                      .border_b(1)
                      .border_color(col(t.stroke.default_))
                      .child(ui::div()
                                 .flex_1()
                                 .text_size(sz(13.5F))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child(fr.s.editing.existing() ? "Edit snippet" : "New snippet"))
                      .child(ui::div()
                                 .id("snippet_inspector_close")
                                 .size(sz(28))
                                 .flex()
                                 .items_center()
                                 .justify_center()
                                 .rounded(sz(7))
                                 .cursor_pointer()
                                 .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                                 .on_click(on_page(fr,
                                     [](VaultWindow& w, SnippetsState& s) {
                                         s.category_menu_open = false;
                                         s.group_picker.open = false;
                                         s.editing = InspectorMode { InspectorMode::Closed {} };
                                         w.redraw();
                                     }))
                                 .child(components::icon(
                                     fr.look, "icons/close.svg", t.foreground.secondary, 13)));
    auto snippet = section_column(fr, "SNIPPET")
                       .child(components::input_frame(fr.look, fr.s.name_input))
                       .child(ui::div()
                                  .id("snippet_script")
                                  .pt(sz(6))
                                  .pb(sz(6))
                                  .px(sz(10))
                                  .rounded(sz(8))
                                  .bg(col(t.surface.input))
                                  .border(1)
                                  .border_color(col(t.stroke.control))
                                  .font_family("IBM Plex Mono")
                                  .text_size(sz(12))
                                  .child(ui::into_element(ui::AnyView(fr.s.script_input))));
    auto body = components::scroll_column("snippet_inspector")
                    .flex()
                    .flex_col()
                    .p(sz(14))
                    .gap(sz(18))
                    .child(std::move(snippet))
                    .child(category_block(fr))
                    .child(targets_block(fr, *data));
    return pane.child(std::move(header)).child(std::move(body)).child(footer(fr));
}

ui::Div render_history_picker(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    auto tints = theme::tints(t);
    const HistoryPicker& h = *fr.s.history;
    const std::size_t n = h.commands.size();
    auto header = ui::div()
                      .flex()
                      .flex_col()
                      .flex_none()
                      .gap(sz(4))
                      .pt(sz(16))
                      .px(sz(16))
                      .pb(sz(10))
                      .child(ui::div()
                                 .text_size(sz(15))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child("Import from shell history"))
                      .child(components::caption(fr.look, sp::history_summary(n)));
    auto rows = components::scroll_column("history_rows").flex().flex_col().px(sz(10)).py(sz(6));
    for (std::size_t i = 0; i < n; ++i) {
        const bool ticked = h.ticked.contains(i);
        auto box = ui::div()
                       .size(sz(14))
                       .flex_none()
                       .flex()
                       .items_center()
                       .justify_center()
                       .rounded(sz(3))
                       .border(1)
                       .border_color(col(ticked ? t.accent.solid : t.stroke.control))
                       .bg(col(ticked ? t.accent.solid : t.surface.input));
        if (ticked)
            box.child(components::icon(fr.look, "icons/check.svg", t.accent.on_solid, 10));
        rows.child(ui::div()
                       .id({ "history_row", static_cast<std::int64_t>(i) })
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(32))
                       .px(sz(8))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .hover([c = col(tints.row_hover_fill)](ui::Style& s) { s.bg(c); })
                       .on_click(on_page(fr,
                           [i](VaultWindow& w, SnippetsState& s) {
                               if (!s.history)
                                   return;
                               if (!s.history->ticked.erase(i))
                                   s.history->ticked.insert(i);
                               w.redraw();
                           }))
                       .child(std::move(box))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .truncate()
                                  .font_family("IBM Plex Mono")
                                  .text_size(sz(12))
                                  .text_color(col(t.foreground.primary))
                                  .child(sp::history_row_text(h.commands[i].command)))
                       .child(ui::div()
                                  .flex_none()
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.secondary))
                                  .child(fmt::format("\u00D7{}", h.commands[i].count))));
    }
    auto foot = ui::div()
                    .flex()
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .gap(sz(8))
                    .px(sz(16))
                    .py(sz(12))
                    .border_t(1)
                    .border_color(col(t.stroke.default_));
    if (n > 0) {
        foot.child(text_button(fr, "history_all", "Select all", false,
            on_page(fr, [](VaultWindow& w, SnippetsState& s) {
                if (!s.history)
                    return;
                for (std::size_t i = 0; i < s.history->commands.size(); ++i)
                    s.history->ticked.insert(i);
                w.redraw();
            })));
        foot.child(text_button(
            fr, "history_none", "None", false, on_page(fr, [](VaultWindow& w, SnippetsState& s) {
                if (!s.history)
                    return;
                s.history->ticked.clear();
                w.redraw();
            })));
    }
    foot.child(ui::div().flex_1());
    foot.child(text_button(
        fr, "history_cancel", "Cancel", false, on_page(fr, [](VaultWindow& w, SnippetsState& s) {
            s.history.reset();
            w.redraw();
        })));
    if (h.ticked.empty())
        foot.child(components::disabled_button(fr.look, "Import"));
    else
        foot.child(text_button(fr, "history_import", fmt::format("Import {}", h.ticked.size()),
            true,
            on_page(fr, [](VaultWindow& w, SnippetsState& s) { import_ticked_history(w, s); })));
    auto dialog = components::dialog_surface(fr.look, 560)
                      .id("history_dialog")
                      .h(sz(520))
                      .flex()
                      .flex_col()
                      .child(std::move(header))
                      .child(std::move(rows))
                      .child(std::move(foot));
    return ui::div()
        .id("history_scrim")
        .absolute()
        .inset(0)
        .flex()
        .items_center()
        .justify_center()
        .bg(col(theme::hex("#0d0f12")).opacity(2.0F / 3.0F))
        .on_click(on_page(fr,
            [](VaultWindow& w, SnippetsState& s) {
                s.history.reset();
                w.redraw();
            }))
        .child(std::move(dialog));
}

} // namespace tarvo_ui::view::vault::snippets
