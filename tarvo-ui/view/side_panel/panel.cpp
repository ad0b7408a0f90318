// The side panel beside a terminal: what its inputs do, following the shown tab, the data and
// actions of its frame, header and Snippets tab, and the writing of text into a tab and its
// broadcast partners.

#include "tarvo-ui/view/side_panel/panel.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/side_panel/parts.hpp"
#include "tarvo-ui/view/side_panel/render.hpp"

#include <fmt/format.h>

#include <memory>

namespace tarvo_ui::view::side_panel {

namespace sp = tarvo_state::side_panel;

namespace {

    using components::Look;
    using sessions::Shown;

    sp::Subject subject_of(PanelWindow& w, const sessions::SessionTab& tab)
    {
        using sessions::TabKind;
        const auto* open = w.vault();
        const auto* data = open ? &open->data : nullptr;
        const std::string plain(sp::PLAIN_COLOUR);
        if (tab.kind.as<TabKind::Local>())
            return { "Local", "#6cb6e8", std::nullopt };
        if (const auto* ssh = tab.kind.as<TabKind::Ssh>())
            return sp::saved_subject(data, ssh->host)
                .value_or(sp::Subject { ssh->label, plain, std::nullopt });
        if (const auto* serial = tab.kind.as<TabKind::Serial>())
            return sp::saved_subject(data, serial->serial.host)
                .value_or(sp::Subject { serial->serial.label, plain, std::nullopt });
        if (const auto* db = tab.kind.as<TabKind::Database>(); db && db->tab)
            return { tab.title, tarvo_state::databases::engine(db->tab->engine).color,
                std::nullopt };
        return { tab.title, plain, std::nullopt };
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
    const auto [enter, escape] = components::take_input_keys(sw.app(), p.find_input);
    const std::string text = components::input_text(sw.app(), p.find_input);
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

SidePanelState create(PanelBuilder& b, const theme::AppTheme& theme)
{
    SidePanelState p;
    p.snippet_filter = components::new_input(b.app(), theme, "Search snippets");
    p.history_filter = components::new_input(b.app(), theme, "Search history");
    p.find_input = components::new_input(
        b.app(), theme, "Search terminal  " + shortcuts::chord_label(b.app(), "find"));
    p.subscriptions.push_back(b.observe_input(p.snippet_filter, snippet_filter_changed));
    p.subscriptions.push_back(b.observe_input(p.history_filter, history_filter_changed));
    p.subscriptions.push_back(b.observe_input(p.find_input, find_input_changed));
    return p;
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
    // Emptied only when it holds text: an edit notifies, and this runs as the panel is drawn.
    auto& app = w.sessions().app();
    if (!components::input_text(app, w.panel().find_input).empty())
        components::set_input_text(app, w.panel().find_input, "");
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
            rows.push_back({ s->name, sp::first_line(s->script), s->id });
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

namespace {

    /// Runs `f` on the window from a press, later; nothing once the window is gone.
    Action later(const PanelWindow::PanelRef& weak, std::function<void(PanelWindow&)> f)
    {
        return [weak, f = std::move(f)](ui::App& app) { weak(app, f); };
    }

    ToolsData tools_data(PanelWindow& w, TabId id)
    {
        auto& panel = w.panel();
        const auto& find = w.sessions().find();
        ToolsData d;
        d.find_input = panel.find_input;
        if (find && find->tab == id && !find->state.query.empty()) {
            d.found = find->state.current.has_value();
            d.find_status = d.found
                ? fmt::format("{} of {}", *find->state.current + 1, find->state.matches.size())
                : std::string("No matches");
        }
        d.autocomplete = w.session().terminal_autocomplete;
        d.menu_open = panel.ac_menu_open;
        return d;
    }

    ToolsActions tools_actions(const PanelWindow::PanelRef& weak)
    {
        ToolsActions a;
        a.step_find = [weak](int direction, ui::App& app) {
            weak(app,
                [direction](PanelWindow& pw) { sessions::step_find(pw.sessions(), direction); });
        };
        a.toggle_menu = later(weak, [](PanelWindow& pw) {
            pw.panel().ac_menu_open = !pw.panel().ac_menu_open;
            pw.sessions().redraw();
        });
        a.close_menu = later(weak, [](PanelWindow& pw) {
            if (std::exchange(pw.panel().ac_menu_open, false))
                pw.sessions().redraw();
        });
        a.set_autocomplete = [weak](bool on, ui::App& app) {
            weak(app, [on](PanelWindow& pw) { set_terminal_autocomplete(pw, on); });
        };
        return a;
    }

    // Only the headers and rows in sight, and a screen's worth on either side, are built: a
    // vault may hold thousands of snippets. Both have fixed heights, so spacers stand for the
    // rest.
    ui::AnyElement snippets_tab(PanelWindow& w, TabId id)
    {
        const Look l = w.look();
        auto& panel = w.panel();
        auto weak = w.weak();
        const auto sections = snippet_sections(w);
        auto& kept = w.sessions().window().with_element_state<std::shared_ptr<ui::ScrollHandle>>(
            ui::ElementId("side_snippets_scroll"));
        if (!kept)
            kept = ui::ScrollHandle::create();
        std::vector<std::size_t> counts;
        std::size_t total = 0;
        for (const auto& sec : sections) {
            counts.push_back(sec.rows.size());
            total += sec.rows.size();
        }
        const auto [from, to]
            = sp::built_band(kept->offset().y, kept->bounds().size.height, l.sz(2000));
        const auto pieces = sp::shown_pieces(
            counts, l.sz(SNIPPET_HEADER_HEIGHT), l.sz(SNIPPET_ROW_HEIGHT), from, to);

        SnippetsData d;
        d.tools = tools_data(w, id);
        d.filter = panel.snippet_filter;
        d.sections = sections;
        d.pieces = pieces;
        d.selected = panel.selected_snippet;
        d.scroll = kept;
        if (total == 0)
            d.empty = tarvo_base::text::trim(
                          components::input_text(w.sessions().app(), panel.snippet_filter))
                          .empty()
                ? "No snippets yet. Save one from the vault's Snippets page."
                : "No snippet matches.";
        SnippetsActions a;
        a.tools = tools_actions(weak);
        a.paste = [weak, id](tarvo_core::model::SnippetId snippet, ui::App& app) {
            weak(app, [id, snippet](PanelWindow& pw) {
                const auto* vault = pw.vault();
                if (!vault)
                    return;
                for (const auto& s : vault->data.snippets)
                    if (s.id == snippet) {
                        paste_into_tab(pw, id, tarvo_state::snippets::paste_text(s.script));
                        return;
                    }
            });
        };
        return render_snippets(l, d, a);
    }

} // namespace

ui::AnyElement render(PanelWindow& w, TabId id)
{
    const Look l = w.look();
    auto root = render_frame(l);
    const sessions::SessionTab* tab = find_tab(w, id);
    if (!tab)
        return ui::into_element(std::move(root));
    const sp::Subject subject = subject_of(w, *tab);
    auto& panel = w.panel();
    root.child(
        render_header(l, { panel.tab, subject }, [weak = w.weak()](SidePanelTab to, ui::App& app) {
            weak(app, [to](PanelWindow& pw) {
                pw.panel().tab = to;
                pw.sessions().redraw();
            });
        }));
    switch (panel.tab) {
    case SidePanelTab::Snippets:
        root.child(snippets_tab(w, id));
        break;
    case SidePanelTab::History:
        root.child(history_tab(w, id, subject.label, subject.host));
        break;
    case SidePanelTab::Theme:
        root.child(theme_tab(w, id, subject.label, subject.host));
        break;
    }
    return ui::into_element(std::move(root));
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

} // namespace tarvo_ui::view::side_panel
