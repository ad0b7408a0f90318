// The side panel's History tab (this tab's commands and the host's earlier ones, put back on the
// prompt with a click) and its Theme tab (the tab's terminal theme, its source, a choice for the
// tab alone and the offer to save it on the host).

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/side_panel/parts.hpp"

namespace tarvo_ui::view::side_panel {

namespace {

    using components::col;
    using components::Look;
    using theme::hex;
    namespace themes = tarvo_state::terminal_themes;

    ui::Div row_text(const Look& l, const std::string& text)
    {
        const auto& [t, sz] = l;
        return ui::div()
            .text_size(sz(12.5f))
            .text_color(col(t.foreground.primary))
            .truncate()
            .child(ui::text(tarvo_base::text::printable(text)));
    }

    /// Saves the host with the theme, after which the tab follows its host again.
    void save_theme_on_host(PanelWindow& w, TabId tab, const tarvo_core::model::HostId& host,
        const std::string& theme_id);

} // namespace

const std::vector<tarvo_core::model::CommandHistory>& history_for(
    PanelWindow& w, const std::string& query)
{
    const auto* vault = w.vault();
    auto& cache = w.panel().history_cache;
    if (cache && cache->first == query)
        return cache->second;
    std::vector<tarvo_core::model::CommandHistory> rows;
    if (vault) {
        std::optional<std::string> filter;
        if (!tarvo_base::text::trim(query).empty())
            filter = query;
        if (auto read = tarvo_core::model::history(*vault->vault, filter))
            rows = std::move(*read);
    }
    cache = std::pair { query, std::move(rows) };
    return cache->second;
}

ui::AnyElement render_history(PanelWindow& w, TabId id, const std::string& label,
    const std::optional<tarvo_core::model::HostId>& host)
{
    const Look l = w.look();
    const auto& [t, sz] = l;
    auto& panel = w.panel();
    const std::string query = components::input_text(w.sessions().app(), panel.history_filter);
    const auto& saved = history_for(w, query);
    static const std::vector<std::string> none;
    auto found = panel.session_commands.find(id);
    const auto& mine = found == panel.session_commands.end() ? none : found->second;
    auto rows = tarvo_state::snippets::history_rows(mine, saved, host, query);
    auto weak = w.weak();
    auto list = components::scroll_column("side_history").flex_col().px(sz(8)).pb(sz(10));
    if (rows.terminal.empty() && rows.saved.empty()) {
        bool blank = tarvo_base::text::trim(query).empty();
        list.child(ui::div().pt(sz(14)).px(sz(9)).child(components::caption(
            l, blank ? "Commands you run here appear as you type them." : "No command matches.")));
    }
    const std::string before_title = "Earlier on " + (host ? label : std::string("this computer"));
    struct Section {
        const char* id;
        const std::string title;
        const std::vector<std::string>* commands;
    };
    for (const Section& sec : { Section { "now", "This session", &rows.terminal },
             Section { "before", before_title, &rows.saved } }) {
        if (sec.commands->empty())
            continue;
        list.child(section_label(l, sec.title, "#8c98a6", sec.commands->size()));
        for (std::size_t i = 0; i < sec.commands->size(); ++i) {
            const std::string& command = (*sec.commands)[i];
            auto r = ui::div()
                         .id(ui::ElementId(sec.id, std::int64_t(i)))
                         .flex()
                         .flex_col()
                         .gap(sz(2))
                         .px(sz(9))
                         .py(sz(6))
                         .rounded(sz(7))
                         .cursor_pointer()
                         .hover([bg = col(t.interaction.hover_background)](
                                    ui::Style& st) { st.bg(bg); })
                         .child(row_text(l, command));
            list.child(on_click_later(std::move(r), weak,
                [id, command](PanelWindow& pw) { paste_into_tab(pw, id, command); }));
        }
    }
    return ui::into_element(
        ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_h(0)
            .gap(sz(8))
            .pt(sz(10))
            .child(ui::div().px(sz(10)).child(components::input_frame(l, panel.history_filter,
                ui::into_element(
                    components::icon(l, "icons/search.svg", t.foreground.placeholder, 13)))))
            .child(ui::div().px(sz(10)).child(
                components::caption(l, "Click to paste a command into the prompt.")))
            .child(std::move(list)));
}

ui::AnyElement render_theme(PanelWindow& w, TabId id, const std::string& label,
    const std::optional<tarvo_core::model::HostId>& host)
{
    const Look l = w.look();
    const auto& [t, sz] = l;
    const auto* vault = w.vault();
    const sessions::SessionTab* tab = find_tab(w, id);
    const tarvo_core::model::Host* saved_host = nullptr;
    if (vault && host)
        for (const auto& h : vault->data.hosts)
            if (h.id == *host)
                saved_host = &h;
    const themes::TerminalTheme* current = nullptr;
    std::string source;
    bool offer = false;
    if (tab && tab->theme && !tab->theme->empty()) {
        current = &themes::theme_by_id(*tab->theme);
        source = "This session only";
        offer = saved_host && (!saved_host->theme || *saved_host->theme != current->id);
    } else if (saved_host && saved_host->theme && !saved_host->theme->empty()) {
        current = &themes::theme_by_id(*saved_host->theme);
        source = "From " + label + "'s host settings";
    } else {
        current = &themes::theme_by_id(w.session().terminal_theme);
        source = "Vault default, set in Settings";
    }
    auto weak = w.weak();
    auto top = ui::div().flex().flex_col().flex_none().gap(sz(10)).px(sz(10)).pt(sz(10)).child(
        ui::div()
            .id("side_theme_current")
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(10))
            .p(sz(10))
            .rounded(sz(9))
            .bg(col(t.surface.raised))
            .border(1)
            .border_color(col(t.stroke.default_))
            .child(components::theme_swatch(l, *current))
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(2))
                       .min_w(0)
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .font_weight(500)
                                  .text_color(col(t.foreground.emphasis))
                                  .child(ui::text(std::string(current->name))))
                       .child(components::caption(l, source))));
    if (offer) {
        const auto tints = theme::tints(t);
        auto b = ui::div()
                     .id("theme_for_host")
                     .flex()
                     .items_center()
                     .justify_center()
                     .w_full()
                     .min_w(0)
                     .py(sz(7))
                     .px(sz(12))
                     .rounded(sz(8))
                     .border(1)
                     .cursor_pointer()
                     .bg(col(tints.primary_fill))
                     .text_color(col(tints.primary_text))
                     .border_color(col(tints.primary_border))
                     .hover([bg = col(tints.primary_hover)](ui::Style& st) { st.bg(bg); })
                     .text_size(sz(12.5f))
                     .font_weight(500)
                     .child(ui::div().truncate().child(ui::text(tarvo_base::text::printable("Use "
                         + std::string(current->name) + " for every " + label + " session"))));
        top.child(on_click_later(std::move(b), weak,
            [id, theme_id = std::string(current->id), h = *host](
                PanelWindow& pw) { save_theme_on_host(pw, id, h, theme_id); }));
    }
    auto list = components::scroll_column("side_themes").flex_col().px(sz(8)).pb(sz(10));
    const auto all = themes::themes();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& th = all[i];
        const bool chosen = th.id == current->id;
        auto r
            = ui::div()
                  .id(ui::ElementId("side_theme", std::int64_t(i)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .px(sz(9))
                  .py(sz(6))
                  .rounded(sz(7))
                  .cursor_pointer()
                  .when(chosen,
                      [&](ui::Div d) { return d.bg(col(t.interaction.selected_background)); })
                  .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                  .child(components::theme_swatch(l, th))
                  .child(ui::div()
                             .flex()
                             .flex_col()
                             .flex_1()
                             .min_w(0)
                             .child(row_text(l, std::string(th.name)))
                             .child(components::caption(l, th.source)));
        if (chosen)
            r.child(components::icon(l, "icons/check.svg", t.accent.foreground, 13));
        list.child(on_click_later(
            std::move(r), weak, [id, theme_id = std::string(th.id)](PanelWindow& pw) {
                if (auto* chosen_tab = find_tab(pw, id))
                    chosen_tab->theme = theme_id;
                sessions::apply_tab_theme(pw.sessions(), id);
                pw.sessions().redraw();
            }));
    }
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .gap(sz(8))
                                .child(std::move(top))
                                .child(std::move(list)));
}

namespace {

    void save_theme_on_host(PanelWindow& w, TabId tab, const tarvo_core::model::HostId& host,
        const std::string& theme_id)
    {
        const auto* vault = w.vault();
        if (!vault)
            return;
        std::optional<tarvo_core::model::Host> record;
        for (const auto& h : vault->data.hosts)
            if (h.id == host)
                record = h;
        if (!record)
            return;
        record->theme = theme_id;
        if (auto saved = tarvo_core::model::update_host(*vault->vault, *record); !saved) {
            const std::string text = saved.error().message();
            activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
            w.set_error(text);
            w.sessions().redraw();
            return;
        }
        w.host_saved();
        if (auto* shown = find_tab(w, tab))
            shown->theme.reset();
        sessions::apply_all_tab_themes(w.sessions());
        w.sessions().redraw();
    }

} // namespace

} // namespace tarvo_ui::view::side_panel
