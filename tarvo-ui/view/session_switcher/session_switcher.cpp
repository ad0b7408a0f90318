/*
 * Runs the switcher around one optional SwitcherState held by the window: a value there means
 * open, and emptying it closes the switcher and ends the filter subscription with it. Opening
 * creates the input and watches it; a notification of the input may close, switch, or move the
 * selection and ask for a redraw. Sections are rebuilt from the live tabs and the input's current
 * text for each drawing and each notification, so the selection is just an index into that
 * flattened list. Drawing corrects the index and stores it back for the next key.
 */
#include "tarvo-ui/view/session_switcher/session_switcher.hpp"

#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/session_switcher/render.hpp"

namespace tarvo_ui::view::session_switcher {

namespace {

    namespace sw = tarvo_state::session_switcher;
    using sessions::Shown;
    using sessions::TabKind;

    // The id matters for a session or a workspace alone; the other kinds carry 0. The final return
    // serves a value outside the enumerators.
    sw::Shown shown_of(const Shown& s)
    {
        switch (s.kind) {
        case Shown::Kind::Vault:
            return { sw::Shown::Kind::Other, 0 };
        case Shown::Kind::Files:
            return { sw::Shown::Kind::Files, 0 };
        case Shown::Kind::Session:
            return { sw::Shown::Kind::Session, s.id };
        case Shown::Kind::Workspace:
            return { sw::Shown::Kind::Workspace, s.id };
        }
        return {};
    }

    // Tries the tab kinds in turn, as() giving null for a kind that does not match. A database tab
    // whose state pointer is null falls through to the empty detail.
    std::string detail_of(const sessions::SessionTab& tab)
    {
        if (const auto* local = tab.kind.as<TabKind::Local>())
            return sessions::display_dir(local->cwd);
        if (const auto* ssh = tab.kind.as<TabKind::Ssh>())
            return sw::ssh_detail(ssh->label);
        if (const auto* serial = tab.kind.as<TabKind::Serial>())
            return serial->serial.label;
        if (const auto* db = tab.kind.as<TabKind::Database>(); db && db->tab)
            return db->tab->connection_line;
        return {};
    }

    std::vector<Section> all_sections(sessions::SessionWindow& w)
    {
        // Null while no vault is open; group_name then gets the null and has to cope with it.
        const auto* data = w.vault_data();
        std::vector<sw::SwitcherTab> tabs;
        for (const auto& t : w.tabs())
            tabs.push_back({ t.id, t.title, detail_of(t), t.group_name(data) });
        return sw::sections(tabs, w.workspaces(), shown_of(w.shown()));
    }

    LeadTile tile_of(sessions::SessionWindow& w, const SwitchTarget& target)
    {
        if (std::holds_alternative<SwitchTarget::Files>(target.value))
            return { LeadTile::Kind::Files, std::nullopt, {} };
        // Files was handled above, so the target is a tab or a workspace pane. A further
        // alternative in SwitchTarget would make the second std::get throw and needs its own case
        // first.
        const auto id = std::holds_alternative<SwitchTarget::Tab>(target.value)
            ? std::get<SwitchTarget::Tab>(target.value).tab
            : std::get<SwitchTarget::WorkspacePane>(target.value).tab;
        const sessions::SessionTab* tab = w.tab(id);
        if (!tab)
            return {};
        if (const auto* ssh = tab->kind.as<TabKind::Ssh>()) {
            LeadTile tile { LeadTile::Kind::Os, std::nullopt, {} };
            // A tab without a saved host, a host no longer in the vault or one without a hint
            // keeps the Os tile with the hint absent.
            if (const auto* data = w.vault_data(); data && ssh->host)
                for (const auto& h : data->hosts)
                    if (h.id == *ssh->host && h.os_hint)
                        tile.hint = *h.os_hint;
            return tile;
        }
        if (const auto* local = tab->kind.as<TabKind::Local>();
            local && local->from && (*local->from == "mirelock" || *local->from == "pellury"))
            return { LeadTile::Kind::Image, std::nullopt,
                *local->from == "mirelock" ? "mirelock-icon.png" : "pellury-icon.png" };
        return {};
    }

    // Runs on notifications of the input, which need not mean that its text changed. After close
    // or switch_to the state is gone, hence the returns before anything touches it again.
    void observe_filter(SwitcherWindow& w)
    {
        auto& state = w.switcher();
        if (!state)
            return;
        auto targets = sw::flatten(sections(w));
        auto& app = w.session_window().app();
        const auto step
            = components::take_filter_step(app, state->input, state->selected, targets.size());
        if (step.close) {
            close(w);
            return;
        }
        state->selected = step.selected;
        // Kept set with "or", so that a later notification without a move does not drop a reveal
        // still waiting for its drawing.
        state->reveal_selected = state->reveal_selected || step.moved;
        if (step.choose) {
            switch_to(w, targets[step.selected]);
            return;
        }
        w.session_window().redraw();
    }

} // namespace

void toggle(SwitcherWindow& w)
{
    if (w.switcher()) {
        close(w);
        return;
    }
    w.close_vault_menu();
    auto& sessions = w.session_window();
    SwitcherState s;
    s.input = components::new_input(sessions.app(), w.look().theme, "Filter sessions");
    s.observer = w.observe_filter(s.input, [](SwitcherWindow& sww) { observe_filter(sww); });
    // Read before the input takes the focus below; afterwards the tab that had it could no longer
    // be told.
    s.return_focus = w.focused_tab();
    sessions.window().focus(components::input_focus(sessions.app(), s.input));
    w.switcher() = std::move(s);
    sessions.redraw();
}

void close(SwitcherWindow& w)
{
    // The state is taken out first, so code reached through return_focus already finds the
    // switcher closed. A second call finds nothing and leaves the focus alone.
    std::optional<SwitcherState> taken = std::exchange(w.switcher(), std::nullopt);
    if (!taken)
        return;
    w.return_focus(taken->return_focus);
    w.session_window().redraw();
}

std::vector<Section> sections(SwitcherWindow& w)
{
    if (!w.switcher())
        return {};
    auto& sessions = w.session_window();
    return sw::filter_sections(
        all_sections(sessions), components::input_text(sessions.app(), w.switcher()->input));
}

// Drops the state without return_focus, since the focus goes to the target. A tab that has gone
// gets no focus, and a workspace that has gone leaves the shown view as it was; the redraw happens
// in each case.
void switch_to(SwitcherWindow& w, SwitchTarget target)
{
    w.switcher().reset();
    auto& s = w.session_window();
    if (std::holds_alternative<SwitchTarget::Files>(target.value)) {
        s.show(Shown::files());
        s.window().focus(s.own_focus());
    } else if (const auto* t = std::get_if<SwitchTarget::Tab>(&target.value)) {
        s.show(Shown::session(t->tab));
        if (const auto* tab = s.tab(t->tab))
            s.window().focus(tab->focus);
    } else {
        const auto& pane = std::get<SwitchTarget::WorkspacePane>(target.value);
        for (auto& l : s.workspaces())
            if (l.id == pane.workspace) {
                // The workspace's own focus must follow the chosen pane. If a pane is zoomed, the
                // zoom moves to the chosen one; an unzoomed workspace stays unzoomed.
                l.focus = pane.tab;
                if (l.zoomed)
                    l.zoomed = pane.tab;
                s.show(Shown::workspace(l.id));
                if (const auto* tab = s.tab(pane.tab))
                    s.window().focus(tab->focus);
                break;
            }
    }
    s.redraw();
}

std::optional<ui::AnyElement> render(SwitcherWindow& w)
{
    if (!w.switcher())
        return std::nullopt;
    auto& sessions = w.session_window();
    SwitcherState& s = *w.switcher();
    SwitcherData data;
    data.sections = session_switcher::sections(w);
    const auto counts = sw::row_counts(data.sections);
    data.filter = components::input_text(sessions.app(), s.input);
    // First drawing after opening: the selection starts at the opening row, and storing the text
    // makes the comparison below report no change. Later, a stored "ab" against a typed "abc"
    // counts as changed once, then matches again at the next drawing.
    if (!s.query) {
        s.selected = sw::opening_selection(data.sections);
        s.query = data.filter;
    }
    const bool changed = *s.query != data.filter;
    s.query = data.filter;
    const auto look = w.look();
    s.selected = components::drawn_row(
        *s.scroll, counts, s.selected, changed, s.reveal_selected, LIST_HEIGHTS, look.sz);
    // Same flattened order in which the drawing numbers its rows, so tile n belongs to row n.
    for (const auto& target : sw::flatten(data.sections))
        data.tiles.push_back(tile_of(sessions, target));
    data.selected = s.selected;
    data.input = s.input;
    data.scroll = s.scroll;

    SwitcherActions actions;
    // The actions outlive this call, so they hold a weak reference in place of w and look the
    // switcher up again when they run.
    auto weak = w.weak_switcher();
    actions.hover = [weak](std::size_t position, ui::App& app) {
        weak(app, [&](SwitcherWindow& sww) {
            // The switcher may have closed since it was drawn. Comparing first saves a redraw
            // while the pointer moves within one row, and reveal_selected is left alone because a
            // hovered row needs no scrolling.
            if (sww.switcher() && sww.switcher()->selected != position) {
                sww.switcher()->selected = position;
                sww.session_window().redraw();
            }
        });
    };
    actions.choose = [weak](SwitchTarget target, ui::Window&, ui::App& app) {
        weak(app, [&](SwitcherWindow& sww) { switch_to(sww, target); });
    };
    actions.dismiss
        = [weak](ui::Window&, ui::App& app) { weak(app, [](SwitcherWindow& sww) { close(sww); }); };
    return render_switcher(look, data, actions);
}

} // namespace tarvo_ui::view::session_switcher
