// Inside a terminal tab: the line typed so far is followed key by key; Enter records the command
// into the tab's session list and the vault's command history; every other key refreshes the
// autocomplete popup under the cursor, whose keys, insertion and data live here too. Also the
// key-chain entries of the side panel's fields and of the terminal.

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/stepping.hpp"
#include "tarvo-ui/view/side_panel/parts.hpp"
#include "terminal/core/term.hpp"

#include <chrono>

namespace tarvo_ui::view::side_panel {

namespace sn = tarvo_state::snippets;
namespace tl = terminal::core::typed_line;
using components::Look;

PromptRow prompt_row(const terminal::view::TerminalViewportView& view)
{
    PromptRow out;
    const auto& handle = view.viewport.term;
    if (!handle)
        return out;
    // The emulator's grid as it stands now, not the last painted frame: an echo that has
    // arrived but is not drawn yet belongs to the row.
    auto term = handle->lock();
    const auto cursor = term->cursor();
    const auto& row = term->grid().row(cursor.line);
    for (std::size_t c = 0; c < term->columns(); ++c)
        tarvo_base::utf8::append(out.text, row[c].c);
    out.column = cursor.column;
    out.alt_screen = (term->mode() & terminal::core::Mode::ALT_SCREEN) != 0;
    return out;
}

namespace {

    std::int64_t now_ms()
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                      .count();
        return ms > 0 ? std::int64_t(ms) : 0;
    }

    template <class M> void prune(M& map, const std::vector<sessions::SessionTab>& tabs)
    {
        std::erase_if(map, [&](const auto& entry) {
            return std::none_of(
                tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == entry.first; });
        });
    }

    void term_ac_refresh(PanelWindow& w, TabId id);

    void record_typed_command(
        PanelWindow& w, const sessions::SessionTab& tab, const std::string& command)
    {
        auto& p = w.panel();
        if (auto* vault = w.vault()) {
            const auto host = tab.saved_host();
            std::string server_name;
            if (host)
                for (const auto& h : vault->data.hosts)
                    if (h.id == *host)
                        server_name = h.name;
            if (auto recorded = tarvo_core::model::record_command(
                    *vault->vault, host, server_name, command, now_ms());
                !recorded)
                activity_log::logger("tarvo_ui::view::side_panel")
                    ->warn("command not recorded: {}", recorded.error().message());
            else
                p.history_unsaved = true;
        }
        p.session_commands[tab.id].push_back(command);
        p.history_cache.reset();
        if (w.sessions().side_panel())
            w.sessions().redraw();
    }

    void submit_typed_line(PanelWindow& w, TabId tab)
    {
        auto& p = w.panel();
        auto& sw = w.sessions();
        const std::string typed = std::exchange(p.typed_lines[tab].line, std::string());
        if (p.term_ac) {
            p.term_ac.reset();
            sw.redraw();
        }
        prune(p.typed_lines, sw.tabs());
        prune(p.prompt_lines, sw.tabs());
        prune(p.session_commands, sw.tabs());
        std::optional<tl::PromptCapture> prompt;
        if (auto found = p.prompt_lines.find(tab); found != p.prompt_lines.end()) {
            prompt = std::move(found->second);
            p.prompt_lines.erase(found);
        }
        auto* t = find_tab(w, tab);
        if (!t || !t->view)
            return;
        auto row = prompt_row(t->view.read(sw.app()));
        auto command = tl::submitted_command(typed, prompt, row.text, row.alt_screen);
        if (command)
            record_typed_command(w, *t, *command);
    }

    /// A key on its way to a focused terminal: follows the typed line, records at Enter.
    void note_terminal_keystroke(PanelWindow& w, TabId tab, const ui::Keystroke& key)
    {
        tl::TypedKey typed { key.key, std::nullopt, key.modifiers.control, key.modifiers.alt,
            key.modifiers.shift, key.modifiers.platform, key.modifiers.function };
        if (key.key_char)
            typed.text = *key.key_char;
        const tl::LineEdit edit = tl::classify_key(typed);
        auto& p = w.panel();
        auto& line = p.typed_lines[tab];
        if (edit.kind == tl::LineEditKind::Enter) {
            submit_typed_line(w, tab);
            return;
        }
        if (edit.kind == tl::LineEditKind::Insert && line.line.empty())
            if (auto* t = find_tab(w, tab); t && t->view) {
                auto row = prompt_row(t->view.read(w.sessions().app()));
                p.prompt_lines[tab] = tl::capture_prompt(row.text, row.column);
            }
        tl::apply_edit(line, edit);
        // The key goes on to the terminal first; the suggestions (a vault query for a new line)
        // follow it in the next turn of the loop.
        w.sessions().app().defer([weak = w.weak(), tab](ui::App& app) {
            weak(app, [tab](PanelWindow& pw) { term_ac_refresh(pw, tab); });
        });
    }

    void term_ac_refresh(PanelWindow& w, TabId id)
    {
        auto& p = w.panel();
        auto& sw = w.sessions();
        const auto* vault = w.vault();
        auto close = [&] {
            if (p.term_ac) {
                p.term_ac.reset();
                sw.redraw();
            }
        };
        auto* tab = find_tab(w, id);
        if (!w.session().terminal_autocomplete || !tab || !tab->view)
            return close();
        auto row = prompt_row(tab->view.read(sw.app()));
        if (row.alt_screen || tl::is_password_prompt(row.text))
            return close();
        const std::string line = p.typed_lines[id].line;
        if (tarvo_base::utf8::decode_all(tarvo_base::text::trim_start(line)).size() < 2)
            return close();
        static const std::vector<std::string> none;
        static const std::vector<tarvo_core::model::Snippet> no_snippets;
        auto mine = p.session_commands.find(id);
        const auto& history = history_for(w, line);
        auto items = sn::suggestions(line, vault ? vault->data.snippets : no_snippets,
            mine == p.session_commands.end() ? none : mine->second, history, tab->saved_host());
        if (items.empty())
            return close();
        std::optional<std::size_t> selected;
        if (p.term_ac && p.term_ac->tab == id)
            selected = sn::kept_selection(p.term_ac->items, p.term_ac->selected, items);
        p.term_ac = TermAc { selected, line, std::move(items), id };
        sw.redraw();
    }

    /// Up, Down and Escape while the tab's popup is open; true when taken.
    bool term_ac_key(PanelWindow& w, TabId tab, const ui::Keystroke& key)
    {
        auto& ac = w.panel().term_ac;
        if (key.modifiers.any() || !ac || ac->tab != tab)
            return false;
        auto r = sn::popup_key(key.key, ac->selected, ac->items.size());
        if (!r.consumed)
            return false;
        if (r.close)
            ac.reset();
        else
            ac->selected = r.selected;
        w.sessions().redraw();
        return true;
    }

} // namespace

void save_recorded_history(SidePanelState& panel, tarvo_core::vault::Vault* vault)
{
    if (!vault || !std::exchange(panel.history_unsaved, false))
        return;
    if (auto taken = vault->save_soon(); !taken)
        activity_log::logger("tarvo_ui::view::side_panel")
            ->warn("command history not saved: {}", taken.error().message());
}

void term_ac_insert(PanelWindow& w, TabId id, std::size_t row)
{
    auto& p = w.panel();
    std::optional<TermAc> taken = std::exchange(p.term_ac, std::nullopt);
    if (!taken)
        return;
    w.sessions().redraw();
    auto* tab = find_tab(w, id);
    if (taken->tab != id || row >= taken->items.size() || !tab)
        return;
    const std::string& text = taken->items[row].text;
    // To this tab only: a broadcasting workspace's other panes have lines of their own.
    if (auto transport = tab->transport())
        (void)transport->write(sn::insertion_bytes(taken->query, text));
    p.typed_lines[id].line = text;
}

std::optional<ui::AnyElement> render_term_ac(PanelWindow& w, TabId id)
{
    const auto& ac = w.panel().term_ac;
    auto* tab = find_tab(w, id);
    if (!ac || ac->tab != id || !tab || !tab->view)
        return std::nullopt;
    const auto& tv = tab->view.read(w.sessions().app());
    const auto& vp = tv.viewport;
    if (!vp.metrics || !vp.content)
        return std::nullopt;
    const Look l = w.look();
    PopupData d;
    d.query = ac->query;
    d.items = ac->items;
    d.selected = ac->selected;
    d.preview = ac->selected && *ac->selected < ac->items.size()
        && ac->items[*ac->selected].snippet.has_value();
    sn::PopupGeometry g;
    g.scale = l.sz(1);
    g.line_height = vp.metrics->line_height;
    g.cell_width = vp.metrics->cell_width;
    g.cursor_line = vp.content->cursor_line;
    g.cursor_column = vp.content->cursor_column;
    if (vp.painted_bounds) {
        g.width = vp.painted_bounds->width;
        g.height = vp.painted_bounds->height;
    }
    g.rows = ac->items.size();
    g.preview = d.preview;
    d.place = sn::place_popup(g);
    d.key_label = w.sessions().chord_label("accept-suggestion");
    return render_popup(l, d, [weak = w.weak(), id](std::size_t row, ui::App& app) {
        weak(app, [id, row](PanelWindow& pw) { term_ac_insert(pw, id, row); });
    });
}

using sessions::KeyResult;

namespace {

    bool plain(const ui::Keystroke& k)
    {
        return !k.modifiers.any();
    }

} // namespace

// The panel's fields: Up and Down move the snippet selection; Tab (Shift+Tab too) goes between
// the find and the snippet filter with the other's text selected.
KeyResult field_key(PanelWindow& w, const ui::Keystroke& k)
{
    const bool tab = k.key == "tab" && !k.modifiers.control && !k.modifiers.alt;
    if (!plain(k) && !tab)
        return KeyResult::Pass;
    auto& sw = w.sessions();
    auto& app = sw.app();
    auto& p = w.panel();
    ui::Window& win = sw.window();
    const auto filter_focus = components::input_focus(app, p.snippet_filter);
    const auto find_focus = components::input_focus(app, p.find_input);
    const bool in_filter = win.is_focused(filter_focus);
    const bool in_find = win.is_focused(find_focus);
    if (in_filter && (k.key == "up" || k.key == "down")) {
        p.selected_snippet = tarvo_state::side_panel::step_snippet(
            p.selected_snippet, k.key == "down", snippet_rows(w).size());
        sw.redraw();
        return KeyResult::Consumed;
    }
    if (tab && in_filter) {
        p.find_input.update(app, [](components::TextInput& in, auto& icx) { in.select_all(icx); });
        win.focus(find_focus);
        sw.redraw();
        return KeyResult::Consumed;
    }
    if (tab && in_find) {
        p.snippet_filter.update(
            app, [](components::TextInput& in, auto& icx) { in.select_all(icx); });
        win.focus(filter_focus);
        sw.redraw();
        return KeyResult::Consumed;
    }
    return KeyResult::Pass;
}

// A key in a focused terminal: the popup's keys first, then the typed line follows it.
KeyResult terminal_key(PanelWindow& w, const ui::Keystroke& k)
{
    auto* tab = sessions::focused_terminal_tab(w.sessions());
    if (!tab)
        return KeyResult::Pass;
    const TabId id = tab->id;
    if (term_ac_key(w, id, k))
        return KeyResult::Consumed;
    note_terminal_keystroke(w, id, k);
    return KeyResult::Pass;
}

bool shortcut(PanelWindow& w, std::string_view id)
{
    auto& sw = w.sessions();
    auto& p = w.panel();
    if (id == "run-snippet") {
        if (sw.shown().kind != sessions::Shown::Kind::Session)
            return false;
        sw.side_panel() = true;
        p.tab = SidePanelTab::Snippets;
        sw.window().focus(components::input_focus(sw.app(), p.snippet_filter));
        sw.redraw();
        return true;
    }
    if (id == "accept-suggestion") {
        const auto& ac = p.term_ac;
        auto* tab = sessions::focused_terminal_tab(sw);
        if (!ac || !ac->selected || !tab || tab->id != ac->tab)
            return false;
        term_ac_insert(w, ac->tab, *ac->selected);
        return true;
    }
    return false;
}

} // namespace tarvo_ui::view::side_panel
