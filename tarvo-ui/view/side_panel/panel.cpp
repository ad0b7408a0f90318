// The side panel beside a terminal: what its inputs do, following the shown tab, the frame with
// its header, the Snippets tab with the find and autocomplete tools, and the writing of text into
// a tab and its broadcast partners.

#include "tarvo-ui/view/side_panel/panel.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/side_panel/parts.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>

namespace tarvo_ui::view::side_panel {

std::string first_line(std::string_view script)
{
    std::string_view line = script.substr(0, script.find('\n'));
    if (line.size() < script.size() && line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string(line);
}

ui::Div on_click_later(ui::Div d, PanelWindow::PanelRef weak, std::function<void(PanelWindow&)> f)
{
    d.on_click([weak = std::move(weak), f = std::move(f)](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { weak(app, f); });
    return d;
}

namespace {

    using components::col;
    using components::Look;
    using sessions::Shown;
    using theme::hex;

    /// The panel's subject: who the panel follows, with its colour and saved host.
    struct Subject {
        std::string label;
        std::string colour;
        std::optional<tarvo_core::model::HostId> host;
    };

    Subject subject_of(PanelWindow& w, const sessions::SessionTab& tab)
    {
        using sessions::TabKind;
        const auto* open = w.vault();
        const auto* data = open ? &open->data : nullptr;
        auto saved
            = [&](const std::optional<tarvo_core::model::HostId>& id) -> std::optional<Subject> {
            if (!data || !id)
                return std::nullopt;
            for (const auto& h : data->hosts)
                if (h.id == *id) {
                    std::string colour = "#8c98a6";
                    if (h.group)
                        for (const auto& g : data->groups)
                            if (g.id == *h.group)
                                colour = g.color;
                    return Subject { h.name, colour, h.id };
                }
            return std::nullopt;
        };
        if (tab.kind.as<TabKind::Local>())
            return { "Local", "#6cb6e8", std::nullopt };
        if (const auto* ssh = tab.kind.as<TabKind::Ssh>()) {
            if (auto s = saved(ssh->host))
                return *s;
            return { ssh->label, "#8c98a6", std::nullopt };
        }
        if (const auto* serial = tab.kind.as<TabKind::Serial>()) {
            if (auto s = saved(serial->serial.host))
                return *s;
            return { serial->serial.label, "#8c98a6", std::nullopt };
        }
        if (const auto* db = tab.kind.as<TabKind::Database>(); db && db->tab)
            return { tab.title, tarvo_state::databases::engine(db->tab->engine).color,
                std::nullopt };
        return { tab.title, "#8c98a6", std::nullopt };
    }

    bool shows_single_session(PanelWindow& w)
    {
        return w.sessions().shown().kind == Shown::Kind::Session;
    }

    void focus_shown_terminal(PanelWindow& w)
    {
        auto& sw = w.sessions();
        if (!shows_single_session(w))
            return;
        for (const auto& t : sw.tabs())
            if (t.id == sw.shown().id)
                sw.window().focus(t.focus);
    }

    /// Ends the window's find and clears its mark in the terminal; the field keeps its text.
    void drop_panel_find(PanelWindow& w)
    {
        auto& sw = w.sessions();
        std::optional<sessions::TerminalFind> taken = std::exchange(sw.find(), std::nullopt);
        if (!taken)
            return;
        for (auto& t : sw.tabs())
            if (t.id == taken->tab && t.view)
                t.view.update(sw.app(), [](terminal::view::TerminalViewportView& tv, auto& vcx) {
                    auto& vp = tv.viewport;
                    if (vp.selection_start || vp.selection_end || vp.select_all
                        || vp.selection_dragging) {
                        vp.selection_start.reset();
                        vp.selection_end.reset();
                        vp.select_all = false;
                        vp.selection_dragging = false;
                        vp.match_highlight.reset();
                        tv.discard_cached_text();
                    }
                    vcx.notify();
                });
        sw.redraw();
    }

    ui::Div tab_button(const Look& l, const char* id, const char* icon, bool current)
    {
        const auto& [t, sz] = l;
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(28))
            .rounded(sz(7))
            .cursor_pointer()
            .when(current, [&](ui::Div d) { return d.bg(col(t.interaction.hover_background)); })
            .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .child(components::icon(
                l, icon, current ? t.foreground.primary : t.foreground.secondary, 15));
    }

    ui::Div step_button(const Look& l, const char* id, const char* icon)
    {
        const auto& [t, sz] = l;
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(22))
            .rounded(sz(5))
            .cursor_pointer()
            .bg(col(t.interaction.hover_background))
            .child(components::icon(l, icon, t.foreground.secondary, 12));
    }

    ui::AnyElement render_tools(PanelWindow& w, TabId id);
    ui::AnyElement render_snippets(PanelWindow& w, TabId id);

    /// Escape in a field of the panel: the selection and the menu close, then the window's find
    /// ends or, without one, the terminal shown takes the keys again.
    void give_keys_back(PanelWindow& w)
    {
        auto& p = w.panel();
        auto& sw = w.sessions();
        p.selected_snippet.reset();
        p.ac_menu_open = false;
        if (sw.find())
            sessions::close_find_bar(sw);
        else
            focus_shown_terminal(w);
    }

} // namespace

// The snippet filter: Escape gives the keys back, Return runs the selected snippet, typing
// clears the selection.
void snippet_filter_changed(PanelWindow& w)
{
    auto& p = w.panel();
    auto& sw = w.sessions();
    auto keys = components::take_input_keys(sw.app(), p.snippet_filter);
    if (keys.escape) {
        give_keys_back(w);
    } else if (keys.enter) {
        if (shows_single_session(w))
            run_selected_snippet(w, sw.shown().id);
    } else {
        p.selected_snippet.reset();
    }
    sw.redraw();
}

// The history filter redraws; its rows follow its text.
void history_filter_changed(PanelWindow& w)
{
    (void)components::take_input_keys(w.sessions().app(), w.panel().history_filter);
    w.sessions().redraw();
}

// The panel's find field drives the window's one terminal find.
void find_input_changed(PanelWindow& w)
{
    auto& p = w.panel();
    auto& sw = w.sessions();
    auto [enter, escape, text] = p.find_input.update(sw.app(), [](sessions::FindInput& f, auto&) {
        return std::tuple { f.take_enter(), f.take_escape(), f.text };
    });
    if (escape) {
        give_keys_back(w);
        sw.redraw();
        return;
    }
    if (enter) {
        sessions::step_find(sw, +1);
        return;
    }
    if (!shows_single_session(w))
        return;
    const auto& find = sw.find();
    if (!text.empty()) {
        sessions::panel_find_for(sw, sw.shown().id, p.find_input);
        sessions::refresh_find(sw);
    } else if (find && !find->observer && !find->state.query.empty()) {
        // The field was emptied: the search ends. A find just opened on the empty field
        // (its selection marked, nothing typed yet) stays.
        drop_panel_find(w);
    }
}

void follow(PanelWindow& w, TabId tab)
{
    auto& find = w.sessions().find();
    if (find) {
        if (find->tab == tab || find->observer)
            return;
        drop_panel_find(w);
        if (find)
            return;
    }
    w.panel().find_input.update(w.sessions().app(), [](sessions::FindInput& f, auto&) {
        f.text.clear();
        f.all_selected = false;
    });
}

std::vector<SnippetSection> snippet_sections(PanelWindow& w)
{
    namespace sn = tarvo_state::snippets;
    std::vector<SnippetSection> out;
    const auto* vault = w.vault();
    if (!vault)
        return out;
    const std::string search = components::input_text(w.sessions().app(), w.panel().snippet_filter);
    std::vector<const tarvo_core::model::Snippet*> kept;
    for (const auto& s : vault->data.snippets)
        if (sn::snippet_matches(s, search))
            kept.push_back(&s);
    auto rows_of = [](const std::vector<const tarvo_core::model::Snippet*>& list) {
        std::vector<SnippetRow> rows;
        for (const auto* s : list)
            rows.push_back({ s->name, first_line(s->script), s->id });
        return rows;
    };
    if (w.session().zemry_enabled) {
        for (const auto& sec : sn::category_sections(kept, vault->learner, false))
            out.push_back(
                { std::string(sec.title), std::string(sec.color), rows_of(sec.snippets) });
    } else {
        for (const auto& sec : sn::group_sections(vault->data.groups, kept))
            out.push_back({ sec.group ? sec.group->name : "Ungrouped",
                sec.group ? sec.group->color : "#8c98a6", rows_of(sec.items) });
    }
    return out;
}

std::vector<SnippetRow> snippet_rows(PanelWindow& w)
{
    std::vector<SnippetRow> rows;
    for (auto& sec : snippet_sections(w))
        for (auto& r : sec.rows)
            rows.push_back(std::move(r));
    return rows;
}

sessions::SessionTab* find_tab(PanelWindow& w, TabId id)
{
    for (auto& t : w.sessions().tabs())
        if (t.id == id)
            return &t;
    return nullptr;
}

void paste_into_tab(PanelWindow& w, TabId id, std::string_view bytes)
{
    auto& sw = w.sessions();
    sessions::SessionTab* tab = find_tab(w, id);
    if (!tab)
        return;
    if (auto transport = tab->transport())
        (void)transport->write(std::string(bytes));
    for (auto other : tarvo_state::workspaces::broadcast_targets(sw.workspaces(), id))
        if (auto* t = find_tab(w, other))
            if (auto transport = t->transport())
                (void)transport->write(std::string(bytes));
    sw.window().focus(tab->focus);
    sw.redraw();
}

void run_selected_snippet(PanelWindow& w, TabId tab)
{
    auto rows = snippet_rows(w);
    const auto* vault = w.vault();
    if (rows.empty() || !vault)
        return;
    auto& p = w.panel();
    std::size_t at = std::min(p.selected_snippet.value_or(0), rows.size() - 1);
    for (const auto& s : vault->data.snippets)
        if (s.id == rows[at].id) {
            paste_into_tab(w, tab, tarvo_state::snippets::paste_text(s.script) + "\r");
            break;
        }
    p.selected_snippet.reset();
    w.sessions().redraw();
}

ui::AnyElement render(PanelWindow& w, TabId id)
{
    const Look l = w.look();
    const auto& [t, sz] = l;
    const sessions::SessionTab* tab = find_tab(w, id);
    auto root = ui::div()
                    .id("side_panel")
                    .flex()
                    .flex_col()
                    .flex_none()
                    .w(sz(300))
                    .min_h(0)
                    .bg(col(t.surface.panel))
                    .border_l(1)
                    .border_color(col(t.stroke.default_));
    if (!tab)
        return ui::into_element(std::move(root));
    const Subject subject = subject_of(w, *tab);
    auto& panel = w.panel();
    auto weak = w.weak();
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(2))
                      .h(sz(44))
                      .px(sz(10))
                      .border_b(1)
                      .border_color(col(t.stroke.default_));
    struct Button {
        const char* id;
        const char* icon;
        SidePanelTab tab;
    };
    for (const Button& b :
        { Button { "side_tab_snippets", "icons/braces.svg", SidePanelTab::Snippets },
            Button { "side_tab_history", "icons/history.svg", SidePanelTab::History },
            Button { "side_tab_theme", "icons/palette.svg", SidePanelTab::Theme } })
        header.child(on_click_later(
            tab_button(l, b.id, b.icon, panel.tab == b.tab), weak, [to = b.tab](PanelWindow& pw) {
                pw.panel().tab = to;
                pw.sessions().redraw();
            }));
    header.child(ui::div().flex_1());
    header.child(ui::div()
                     .id("side_subject")
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(6))
                     .min_w(0)
                     .text_size(sz(12))
                     .text_color(col(t.foreground.secondary))
                     .child(ui::div()
                                .id("side_subject_dot")
                                .flex_none()
                                .size(sz(8))
                                .rounded_full()
                                .bg(col(hex(subject.colour))))
                     .child(ui::div().min_w(0).truncate().child(
                         ui::text(tarvo_base::text::printable(subject.label)))));
    root.child(std::move(header));
    switch (panel.tab) {
    case SidePanelTab::Snippets:
        root.child(render_snippets(w, id));
        break;
    case SidePanelTab::History:
        root.child(render_history(w, id, subject.label, subject.host));
        break;
    case SidePanelTab::Theme:
        root.child(render_theme(w, id, subject.label, subject.host));
        break;
    }
    return ui::into_element(std::move(root));
}

ui::Div section_label(
    const Look& l, std::string_view label, std::string_view colour, std::size_t count)
{
    const auto& [t, sz] = l;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(7))
        .h(sz(26))
        .mt(sz(6))
        .child(ui::div().flex_none().size(sz(7)).rounded_full().bg(col(hex(colour))))
        .child(ui::div()
                   .text_size(sz(11))
                   .font_weight(600)
                   .text_color(col(t.foreground.secondary))
                   .truncate()
                   .child(ui::text(tarvo_base::text::printable(label))))
        .child(ui::div()
                   .font_family(components::MONO_FAMILY)
                   .text_size(sz(10.5f))
                   .text_color(col(t.foreground.placeholder))
                   .child(ui::text(std::to_string(count))));
}

void set_terminal_autocomplete(PanelWindow& w, bool on)
{
    auto& p = w.panel();
    w.set_autocomplete_preference(on);
    p.ac_menu_open = false;
    if (!on)
        p.term_ac.reset();
    w.sessions().redraw();
}

namespace {

    ui::AnyElement render_tools(PanelWindow& w, TabId id)
    {
        const Look l = w.look();
        const auto& [t, sz] = l;
        auto& panel = w.panel();
        const auto& find = w.sessions().find();
        auto weak = w.weak();
        const bool dark = t.dark;
        auto frame
            = ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(6))
                  .h(sz(32))
                  .px(sz(10))
                  .py(sz(8))
                  .rounded(sz(8))
                  .text_size(sz(13))
                  .bg(col(t.surface.input))
                  .border(1)
                  .border_color(col(t.stroke.control))
                  .text_color(col(t.foreground.primary))
                  .child(components::icon(l, "icons/search.svg", t.foreground.placeholder, 13))
                  .child(ui::div()
                             .id("side_find")
                             .flex_1()
                             .min_w(0)
                             .h_full()
                             .child(ui::AnyView(panel.find_input)));
        if (find && find->tab == id && !find->state.query.empty()) {
            const bool found = find->state.current.has_value();
            std::string status = found
                ? fmt::format("{} of {}", *find->state.current + 1, find->state.matches.size())
                : std::string("No matches");
            frame.child(
                ui::div()
                    .id("side_find_status")
                    .flex_none()
                    .font_family(components::MONO_FAMILY)
                    .text_size(sz(11))
                    .text_color(col(found ? t.foreground.secondary : t.status.warning.foreground))
                    .child(ui::text(std::move(status))));
        }
        auto step = [&](const char* eid, const char* icon, int direction) {
            return on_click_later(step_button(l, eid, icon), weak,
                [direction](PanelWindow& pw) { sessions::step_find(pw.sessions(), direction); });
        };
        frame.child(step("side_find_previous", "icons/chevron_up.svg", -1));
        frame.child(step("side_find_next", "icons/chevron_down.svg", +1));

        const bool on = w.session().terminal_autocomplete;
        auto ac_switch = on_click_later(
            ui::div()
                .id("side_ac_switch")
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(5))
                .h(sz(24))
                .px(sz(6))
                .rounded(sz(6))
                .cursor_pointer()
                .text_size(sz(12))
                .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                .text_color(col(on ? t.status.success.foreground : t.foreground.secondary))
                .child(ui::text(on ? "Enabled" : "Disabled"))
                .child(components::icon(l, "icons/chevron_down.svg", t.foreground.secondary, 10)),
            weak, [](PanelWindow& pw) {
                pw.panel().ac_menu_open = !pw.panel().ac_menu_open;
                pw.sessions().redraw();
            });
        auto ac_row = ui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(8))
                          .child(ui::div()
                                     .text_size(sz(12.5f))
                                     .text_color(col(t.foreground.primary))
                                     .child(ui::text("Autocomplete")))
                          .child(ui::div()
                                     .px(sz(5))
                                     .py(sz(1))
                                     .rounded(sz(4))
                                     .border(1)
                                     .border_color(col(hex(dark ? "#3a4450" : "#bcc2ca")))
                                     .text_size(sz(9.5f))
                                     .font_weight(600)
                                     .text_color(col(t.foreground.secondary))
                                     .child(ui::text("BETA")))
                          .child(ui::div().flex_1())
                          .child(std::move(ac_switch));
        auto box = ui::div()
                       .relative()
                       .flex()
                       .flex_col()
                       .flex_none()
                       .gap(sz(10))
                       .p(sz(10))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(std::move(frame))
                       .child(std::move(ac_row));
        if (panel.ac_menu_open) {
            auto option = [&](const char* label, bool value) {
                auto o = ui::div()
                             .id(ui::ElementId("side_ac_option", value ? 1 : 0))
                             .flex()
                             .items_center()
                             .justify_center()
                             .h(sz(30))
                             .rounded(sz(7))
                             .cursor_pointer()
                             .text_size(sz(12.5f))
                             .font_weight(500)
                             .text_color(col(t.foreground.primary))
                             .bg(col(t.interaction.hover_background))
                             .hover([bg = col(hex(dark ? "#3560a3" : "#2283e8"))](
                                        ui::Style& st) { st.bg(bg).text_color(ui::rgb(0xffffff)); })
                             .child(ui::text(label));
                return on_click_later(std::move(o), weak,
                    [value](PanelWindow& pw) { set_terminal_autocomplete(pw, value); });
            };
            auto menu
                = ui::div()
                      .id("side_ac_menu")
                      .flex()
                      .flex_col()
                      .gap(sz(7))
                      .p(sz(7))
                      .w(sz(240))
                      .rounded(sz(9))
                      .bg(col(hex(dark ? "#111820" : "#ffffff")))
                      .border(1)
                      .border_color(col(hex(dark ? "#3a4450" : "#bcc2ca")))
                      .shadow(components::large_shadow())
                      .child(ui::div()
                                 .text_size(sz(12.5f))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child(ui::text("Autocomplete")))
                      .child(ui::div()
                                 .text_size(sz(12))
                                 .line_height(sz(18))
                                 .text_color(col(t.foreground.secondary))
                                 .child(ui::text("Suggests your snippets and command history as "
                                                 "you type in the terminal. Press \u2193 to "
                                                 "choose one, Return to insert it; the key is "
                                                 "in Shortcuts.")))
                      .child(option("Enabled", true))
                      .child(option("Disabled", false));
            menu.on_mouse_down_out([weak](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                weak(app, [](PanelWindow& pw) {
                    if (std::exchange(pw.panel().ac_menu_open, false))
                        pw.sessions().redraw();
                });
            });
            box.child(ui::deferred(
                ui::div().absolute().top(sz(84)).right(sz(12)).child(std::move(menu))));
        }
        return ui::into_element(std::move(box));
    }

    ui::AnyElement render_snippets(PanelWindow& w, TabId id)
    {
        const Look l = w.look();
        const auto& [t, sz] = l;
        auto& panel = w.panel();
        ui::Window& window = w.sessions().window();
        auto weak = w.weak();
        auto sections = snippet_sections(w);
        // Only the headers and rows in sight, and a screen's worth on either side, are built: a
        // vault may hold thousands of snippets. Both have fixed heights, so spacers stand for the
        // rest.
        constexpr float HEADER_HEIGHT = 32, ROW_HEIGHT = 42.2F;
        auto& kept = window.with_element_state<std::shared_ptr<ui::ScrollHandle>>(
            ui::ElementId("side_snippets_scroll"));
        if (!kept)
            kept = ui::ScrollHandle::create();
        std::shared_ptr<ui::ScrollHandle> scroll = kept;
        float from = 0, to = std::numeric_limits<float>::max();
        if (scroll && scroll->bounds().size.height > 0) {
            const float seen = scroll->bounds().size.height;
            from = scroll->offset().y - seen;
            to = scroll->offset().y + 2 * seen;
        } else {
            to = sz(2000); // before the first layout: about two screens
        }
        auto list = components::scroll_column("side_snippets").flex_col().px(sz(8)).pb(sz(10));
        if (scroll)
            list.track_scroll(scroll);
        float y = 0, skipped = 0;
        auto in_sight = [&](float height) {
            const bool seen = y + height > from && y < to;
            y += height;
            if (seen && skipped > 0) {
                list.child(ui::div().flex_none().h(skipped));
                skipped = 0;
            }
            if (!seen)
                skipped += height;
            return seen;
        };
        std::size_t flat = 0;
        const ui::Hsla selected_fill = col(hex(t.dark ? "#141d27" : "#e6effc"));
        for (std::size_t si = 0; si < sections.size(); ++si) {
            const auto& sec = sections[si];
            if (in_sight(sz(HEADER_HEIGHT)))
                list.child(section_label(l, sec.label, sec.colour, sec.rows.size()));
            for (std::size_t ri = 0; ri < sec.rows.size(); ++ri, ++flat) {
                if (!in_sight(sz(ROW_HEIGHT)))
                    continue;
                const auto& row = sec.rows[ri];
                auto r
                    = ui::div()
                          .id(ui::ElementId("side_snippet", std::int64_t(1000 * si + ri)))
                          .flex()
                          .flex_col()
                          .flex_none()
                          .h(sz(ROW_HEIGHT))
                          .gap(sz(2))
                          .px(sz(9))
                          .py(sz(6))
                          .rounded(sz(7))
                          .cursor_pointer()
                          .when(panel.selected_snippet == flat,
                              [&](ui::Div d) { return d.bg(selected_fill); })
                          .hover([bg = col(t.interaction.hover_background)](
                                     ui::Style& st) { st.bg(bg); })
                          .child(ui::div()
                                     .text_size(sz(12.5f))
                                     .text_color(col(t.foreground.primary))
                                     .truncate()
                                     .child(ui::text(tarvo_base::text::printable(row.name))))
                          .child(ui::div()
                                     .font_family(components::MONO_FAMILY)
                                     .text_size(sz(11))
                                     .text_color(col(t.foreground.secondary))
                                     .truncate()
                                     .child(ui::text(tarvo_base::text::printable(row.first_line))));
                list.child(on_click_later(
                    std::move(r), weak, [tab = id, snippet = row.id](PanelWindow& pw) {
                        const auto* vault = pw.vault();
                        if (!vault)
                            return;
                        for (const auto& s : vault->data.snippets)
                            if (s.id == snippet) {
                                paste_into_tab(
                                    pw, tab, tarvo_state::snippets::paste_text(s.script));
                                return;
                            }
                    }));
            }
        }
        if (skipped > 0)
            list.child(ui::div().flex_none().h(skipped));
        if (flat == 0) {
            bool blank = tarvo_base::text::trim(
                components::input_text(w.sessions().app(), panel.snippet_filter))
                             .empty();
            list.child(ui::div().pt(sz(14)).px(sz(9)).child(components::caption(l,
                blank ? "No snippets yet. Save one from the vault's Snippets page."
                      : "No snippet matches.")));
        }
        return ui::into_element(
            ui::div()
                .flex()
                .flex_col()
                .flex_1()
                .min_h(0)
                .gap(sz(8))
                .child(render_tools(w, id))
                .child(ui::div().px(sz(10)).child(components::input_frame(l, panel.snippet_filter,
                    ui::into_element(
                        components::icon(l, "icons/search.svg", t.foreground.placeholder, 13)))))
                .child(ui::div().px(sz(10)).child(
                    components::caption(l, "Click to paste into the prompt. Return runs it.")))
                .child(std::move(list)));
    }

} // namespace

} // namespace tarvo_ui::view::side_panel
