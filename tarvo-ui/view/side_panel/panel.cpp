// The side panel beside a terminal: its state's inputs and observers, following the shown tab,
// the frame with its header, the Snippets tab with the find and autocomplete tools, and the
// writing of text into a tab and its broadcast partners.

#include "tarvo-ui/view/side_panel/panel.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>

namespace tarvo_ui::view {

namespace side_panel {

    std::string first_line(std::string_view script)
    {
        std::string_view line = script.substr(0, script.find('\n'));
        if (line.size() < script.size() && line.ends_with('\r'))
            line.remove_suffix(1);
        return std::string(line);
    }

} // namespace side_panel

namespace {

    using components::col;
    using components::Look;
    using side_panel::SidePanelTab;
    using theme::hex;
    using ViewRef = ui::WeakEntity<TarvoView>;

    /// Runs `f` on the view inside an update, later, from a handler.
    template <class F> void later(ViewRef weak, ui::App& app, F f)
    {
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (v.window)
                f(v, *v.window, cx);
        });
    }

    ui::Div clickable(ui::Div d, ViewRef weak,
        std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)> f)
    {
        d.on_click([weak, f = std::move(f)](
                       const ui::ClickEvent&, ui::Window&, ui::App& app) { later(weak, app, f); });
        return d;
    }

    /// The panel's subject: who the panel follows, with its colour and saved host.
    struct Subject {
        std::string label;
        std::string colour;
        std::optional<tarvo_core::model::HostId> host;
    };

    Subject subject_of(const TarvoView& v, const sessions::SessionTab& tab)
    {
        using sessions::TabKind;
        const auto* data = v.vault ? &v.vault->data : nullptr;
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

    bool shows_single_session(const TarvoView& v)
    {
        return v.view.kind == MainView::Kind::Session;
    }

    void focus_shown_terminal(TarvoView& v, ui::Window& w)
    {
        if (!shows_single_session(v))
            return;
        for (const auto& t : v.tabs)
            if (t.id == v.view.id)
                w.focus(t.focus);
    }

    // The snippet filter: Escape gives the keys back, Return runs the selected snippet, typing
    // clears the selection.
    void observe_snippet_filter(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& p = v.side_panel;
        auto keys = components::take_input_keys(cx, p.snippet_filter);
        if (keys.escape) {
            p.selected_snippet.reset();
            p.ac_menu_open = false;
            if (v.window) {
                ViewWindow sw(v, *v.window, cx);
                if (v.find)
                    sessions::close_find_bar(sw);
                else
                    focus_shown_terminal(v, *v.window);
            }
        } else if (keys.enter) {
            if (shows_single_session(v))
                v.run_selected_snippet(v.view.id, cx);
        } else {
            p.selected_snippet.reset();
        }
        cx.notify();
    }

    // The history filter redraws; its rows follow its text.
    void observe_history_filter(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        (void)components::take_input_keys(cx, v.side_panel.history_filter);
        cx.notify();
    }

    // The panel's find field drives the window's one terminal find.
    void observe_find_input(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& p = v.side_panel;
        auto [enter, escape, text] = p.find_input.update(cx, [](sessions::FindInput& f, auto&) {
            return std::tuple { f.take_enter(), f.take_escape(), f.text };
        });
        if (!v.window)
            return;
        ViewWindow sw(v, *v.window, cx);
        if (escape) {
            p.selected_snippet.reset();
            p.ac_menu_open = false;
            if (v.find)
                sessions::close_find_bar(sw);
            else
                focus_shown_terminal(v, *v.window);
            cx.notify();
            return;
        }
        if (enter) {
            sessions::step_find(sw, +1);
            return;
        }
        if (!shows_single_session(v))
            return;
        if (!text.empty()) {
            sessions::panel_find_for(sw, v.view.id, p.find_input);
            sessions::refresh_find(sw);
        } else if (v.find && !v.find->observer && !v.find->state.query.empty()) {
            // The field was emptied: the search ends. A find just opened on the empty field
            // (its selection marked, nothing typed yet) stays.
            v.drop_panel_find(cx);
        }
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

} // namespace

void TarvoView::build_side_panel(ui::Context<TarvoView>& cx)
{
    auto& p = side_panel;
    p.snippet_filter = components::new_input(cx, theme, "Search snippets");
    p.history_filter = components::new_input(cx, theme, "Search history");
    sessions::FindInput field;
    field.placeholder = "Search terminal  " + shortcuts::chord_label(cx, "find");
    field.focus = ui::FocusHandle::create();
    p.find_input = cx.app().new_entity<sessions::FindInput>(std::move(field));
    p.subscriptions.push_back(cx.observe(p.snippet_filter,
        [](TarvoView& v, const ui::Entity<components::TextInput>&, ui::Context<TarvoView>& vcx) {
            observe_snippet_filter(v, vcx);
        }));
    p.subscriptions.push_back(cx.observe(p.history_filter,
        [](TarvoView& v, const ui::Entity<components::TextInput>&, ui::Context<TarvoView>& vcx) {
            observe_history_filter(v, vcx);
        }));
    p.subscriptions.push_back(
        cx.app().observe_raw(p.find_input.id(), [weak = cx.weak_entity()](ui::App& app) {
            weak.update(
                app, [](TarvoView& v, ui::Context<TarvoView>& vcx) { observe_find_input(v, vcx); });
        }));
}

void TarvoView::side_panel_follow(std::uint64_t tab, ui::Context<TarvoView>& cx)
{
    if (find) {
        if (find->tab == tab || find->observer)
            return;
        drop_panel_find(cx);
        if (find)
            return;
    }
    side_panel.find_input.update(cx, [](sessions::FindInput& f, auto&) {
        f.text.clear();
        f.all_selected = false;
    });
}

void TarvoView::drop_panel_find(ui::Context<TarvoView>& cx)
{
    std::optional<sessions::TerminalFind> taken = std::exchange(find, std::nullopt);
    if (!taken)
        return;
    for (auto& t : tabs)
        if (t.id == taken->tab && t.view)
            t.view.update(cx, [](terminal::view::TerminalViewportView& tv, auto& vcx) {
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
    cx.notify();
}

std::vector<side_panel::SnippetSection> TarvoView::side_snippet_sections(ui::App& app) const
{
    namespace sn = tarvo_state::snippets;
    std::vector<side_panel::SnippetSection> out;
    if (!vault)
        return out;
    const std::string search = components::input_text(app, side_panel.snippet_filter);
    std::vector<const tarvo_core::model::Snippet*> kept;
    for (const auto& s : vault->data.snippets)
        if (sn::snippet_matches(s, search))
            kept.push_back(&s);
    auto rows_of = [](const std::vector<const tarvo_core::model::Snippet*>& list) {
        std::vector<side_panel::SnippetRow> rows;
        for (const auto* s : list)
            rows.push_back({ s->name, side_panel::first_line(s->script), s->id });
        return rows;
    };
    if (session.zemry_enabled) {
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

std::vector<side_panel::SnippetRow> TarvoView::side_snippet_rows(ui::App& app) const
{
    std::vector<side_panel::SnippetRow> rows;
    for (auto& sec : side_snippet_sections(app))
        for (auto& r : sec.rows)
            rows.push_back(std::move(r));
    return rows;
}

void TarvoView::paste_into_tab(std::uint64_t id, std::string_view bytes, ui::Context<TarvoView>& cx)
{
    sessions::SessionTab* tab = nullptr;
    for (auto& t : tabs)
        if (t.id == id)
            tab = &t;
    if (!tab)
        return;
    if (auto transport = tab->transport())
        (void)transport->write(std::string(bytes));
    for (auto other : tarvo_state::workspaces::broadcast_targets(vault_views.workspaces.live, id))
        for (auto& t : tabs)
            if (t.id == other)
                if (auto transport = t.transport())
                    (void)transport->write(std::string(bytes));
    if (window)
        window->focus(tab->focus);
    cx.notify();
}

void TarvoView::run_selected_snippet(std::uint64_t tab, ui::Context<TarvoView>& cx)
{
    auto rows = side_snippet_rows(cx);
    if (rows.empty() || !vault)
        return;
    std::size_t at = std::min(side_panel.selected_snippet.value_or(0), rows.size() - 1);
    for (const auto& s : vault->data.snippets)
        if (s.id == rows[at].id) {
            paste_into_tab(tab, tarvo_state::snippets::paste_text(s.script) + "\r", cx);
            break;
        }
    side_panel.selected_snippet.reset();
    cx.notify();
}

ui::AnyElement TarvoView::render_side_panel(std::uint64_t id, ui::Context<TarvoView>& cx)
{
    const Look l = look();
    const auto& [t, sz] = l;
    const sessions::SessionTab* tab = nullptr;
    for (const auto& candidate : tabs)
        if (candidate.id == id)
            tab = &candidate;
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
    const Subject subject = subject_of(*this, *tab);
    auto weak = cx.weak_entity();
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
        header.child(clickable(tab_button(l, b.id, b.icon, side_panel.tab == b.tab), weak,
            [to = b.tab](TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
                v.side_panel.tab = to;
                vcx.notify();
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
    switch (side_panel.tab) {
    case SidePanelTab::Snippets:
        root.child(render_side_snippets(id, cx));
        break;
    case SidePanelTab::History:
        root.child(render_side_history(id, subject.label, subject.host, cx));
        break;
    case SidePanelTab::Theme:
        root.child(render_side_theme(id, subject.label, subject.host, cx));
        break;
    }
    return ui::into_element(std::move(root));
}

ui::Div TarvoView::side_section_label(
    std::string_view label, std::string_view colour, std::size_t count) const
{
    const Look l = look();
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

ui::AnyElement TarvoView::render_side_tools(std::uint64_t id, ui::Context<TarvoView>& cx)
{
    const Look l = look();
    const auto& [t, sz] = l;
    auto weak = cx.weak_entity();
    const bool dark = t.dark;
    auto frame = ui::div()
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
                                .child(ui::AnyView(side_panel.find_input)));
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
        return clickable(step_button(l, eid, icon), weak,
            [direction](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& vcx) {
                ViewWindow sw(v, w, vcx);
                sessions::step_find(sw, direction);
            });
    };
    frame.child(step("side_find_previous", "icons/chevron_up.svg", -1));
    frame.child(step("side_find_next", "icons/chevron_down.svg", +1));

    const bool on = session.terminal_autocomplete;
    auto ac_switch = clickable(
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
        weak, [](TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
            v.side_panel.ac_menu_open = !v.side_panel.ac_menu_open;
            vcx.notify();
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
    if (side_panel.ac_menu_open) {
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
            return clickable(std::move(o), weak,
                [value](TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
                    v.set_terminal_autocomplete(value, vcx);
                });
        };
        auto menu = ui::div()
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
            later(weak, app, [](TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
                if (std::exchange(v.side_panel.ac_menu_open, false))
                    vcx.notify();
            });
        });
        box.child(
            ui::deferred(ui::div().absolute().top(sz(84)).right(sz(12)).child(std::move(menu))));
    }
    return ui::into_element(std::move(box));
}

void TarvoView::set_terminal_autocomplete(bool on, ui::Context<TarvoView>& cx)
{
    session.terminal_autocomplete = on;
    side_panel.ac_menu_open = false;
    persist_session(cx);
    if (!on)
        side_panel.term_ac.reset();
    cx.notify();
}

ui::AnyElement TarvoView::render_side_snippets(std::uint64_t id, ui::Context<TarvoView>& cx)
{
    const Look l = look();
    const auto& [t, sz] = l;
    auto weak = cx.weak_entity();
    auto sections = side_snippet_sections(cx);
    // Only the headers and rows in sight, and a screen's worth on either side, are built: a vault
    // may hold thousands of snippets. Both have fixed heights, so spacers stand for the rest.
    constexpr float HEADER_HEIGHT = 32, ROW_HEIGHT = 42.2F;
    std::shared_ptr<ui::ScrollHandle> scroll;
    if (window) {
        auto& kept = window->with_element_state<std::shared_ptr<ui::ScrollHandle>>(
            ui::ElementId("side_snippets_scroll"));
        if (!kept)
            kept = ui::ScrollHandle::create();
        scroll = kept;
    }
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
            list.child(side_section_label(sec.label, sec.colour, sec.rows.size()));
        for (std::size_t ri = 0; ri < sec.rows.size(); ++ri, ++flat) {
            if (!in_sight(sz(ROW_HEIGHT)))
                continue;
            const auto& row = sec.rows[ri];
            auto r = ui::div()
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
                         .when(side_panel.selected_snippet == flat,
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
            list.child(clickable(std::move(r), weak,
                [tab = id, snippet = row.id](
                    TarvoView& v, ui::Window&, ui::Context<TarvoView>& vcx) {
                    if (!v.vault)
                        return;
                    for (const auto& s : v.vault->data.snippets)
                        if (s.id == snippet) {
                            v.paste_into_tab(tab, tarvo_state::snippets::paste_text(s.script), vcx);
                            return;
                        }
                }));
        }
    }
    if (skipped > 0)
        list.child(ui::div().flex_none().h(skipped));
    if (flat == 0) {
        bool blank
            = tarvo_base::text::trim(components::input_text(cx, side_panel.snippet_filter)).empty();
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
            .child(render_side_tools(id, cx))
            .child(ui::div().px(sz(10)).child(components::input_frame(l, side_panel.snippet_filter,
                ui::into_element(
                    components::icon(l, "icons/search.svg", t.foreground.placeholder, 13)))))
            .child(ui::div().px(sz(10)).child(
                components::caption(l, "Click to paste into the prompt. Return runs it.")))
            .child(std::move(list)));
}

} // namespace tarvo_ui::view
