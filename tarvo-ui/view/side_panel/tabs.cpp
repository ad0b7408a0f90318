// The data and actions of the side panel's History tab (this tab's commands and the host's
// earlier ones, put back on the prompt with a click) and its Theme tab (the tab's terminal theme,
// its source, a choice for the tab alone and the offer to save it on the host).

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/side_panel/parts.hpp"

namespace tarvo_ui::view::side_panel {

namespace {

    namespace sp = tarvo_state::side_panel;
    namespace themes = tarvo_state::terminal_themes;

    /// Saves the host with the theme, after which the tab follows its host again.
    void save_theme_on_host(PanelWindow& w, TabId tab, const tarvo_core::model::HostId& host,
        const std::string& theme_id);

} // namespace

// Answers in three steps: the cached rows for the same query, the cached rows narrowed to a longer
// query, then a read of the vault. The returned reference points into the panel's history cache,
// so it holds only until another query replaces that cache.
const std::vector<tarvo_core::model::CommandHistory>& history_for(
    PanelWindow& w, const std::string& query)
{
    const auto* vault = w.vault();
    auto& cache = w.panel().history_cache;
    if (cache && cache->first == query)
        return cache->second;
    // A typed line that grows is answered from the rows of its shorter self, off the vault.
    if (cache)
        if (auto rows
            = tarvo_core::model::history_from_cached(cache->first, cache->second, query)) {
            // The narrowed rows become the cache under the new query, so the next letter typed
            // starts from this shorter list.
            cache = std::pair { query, std::move(*rows) };
            return cache->second;
        }
    std::vector<tarvo_core::model::CommandHistory> rows;
    if (vault) {
        // A blank query reads without a filter, while any other goes in untrimmed: "  " asks for
        // everything, but " ls" keeps its leading space.
        std::optional<std::string> filter;
        if (!tarvo_base::text::trim(query).empty())
            filter = query;
        if (auto read = tarvo_core::model::history(*vault->vault, filter))
            rows = std::move(*read);
    }
    // An empty result is cached like any other, including the one made while no vault is open.
    cache = std::pair { query, std::move(rows) };
    return cache->second;
}

ui::AnyElement history_tab(PanelWindow& w, TabId id, const std::string& label,
    const std::optional<tarvo_core::model::HostId>& host)
{
    auto& panel = w.panel();
    const std::string query = components::input_text(w.sessions().app(), panel.history_filter);
    const auto& saved = history_for(w, query);
    // Gives `mine` something lasting to refer to when the tab has recorded no command, without
    // adding an entry to the map.
    static const std::vector<std::string> none;
    auto found = panel.session_commands.find(id);
    const auto& mine = found == panel.session_commands.end() ? none : found->second;
    // The sections below hold spans over these two lists, so `rows` must stay alive until
    // render_history returns.
    const auto rows = tarvo_state::snippets::history_rows(mine, saved, host, query);
    HistoryData d;
    d.filter = panel.history_filter;
    // The empty line shows only when both lists are empty, and its wording tells a tab without
    // history from a filter that matched nothing.
    if (rows.terminal.empty() && rows.saved.empty())
        d.empty = tarvo_base::text::trim(query).empty()
            ? "Commands you run here appear as you type them."
            : "No command matches.";
    if (!rows.terminal.empty())
        d.sections.push_back({ "now", "This session", rows.terminal });
    if (!rows.saved.empty())
        d.sections.push_back({ "before",
            "Earlier on " + (host ? label : std::string("this computer")), rows.saved });
    // The handler outlives this build, so it keeps the tab's id and a weak reference to the
    // window. The inner lambda borrows `command` and so must run before the handler returns.
    return render_history(
        w.look(), d, [weak = w.weak(), id](const std::string& command, ui::App& app) {
            weak(app, [id, &command](PanelWindow& pw) { paste_into_tab(pw, id, command); });
        });
}

ui::AnyElement theme_tab(PanelWindow& w, TabId id, const std::string& label,
    const std::optional<tarvo_core::model::HostId>& host)
{
    const auto* vault = w.vault();
    const sessions::SessionTab* tab = find_tab(w, id);
    // Stays null without a vault, without a host or when the host's record is gone. It points into
    // the vault's data, so it serves this build only and no handler captures it.
    const tarvo_core::model::Host* saved_host = nullptr;
    if (vault && host)
        for (const auto& h : vault->data.hosts)
            if (h.id == *host)
                saved_host = &h;
    const auto choice = sp::theme_choice(
        tab ? tab->theme : std::nullopt, saved_host, w.session().terminal_theme, label);
    ThemeData d;
    d.current = &themes::theme_by_id(choice.theme);
    d.source = choice.source;
    // Reads the name through `current`, which must be set first. With a theme named Dusk and the
    // label web1, the button says "Use Dusk for every web1 session".
    if (choice.offer_for_host)
        d.offer = "Use " + std::string(d.current->name) + " for every " + label + " session";
    d.themes = themes::themes();
    auto weak = w.weak();
    ThemeActions a;
    // `host` is dereferenced here, so theme_choice may make the offer only when a host was given.
    // The ids are copied because the press comes after this function has returned.
    if (choice.offer_for_host)
        a.save_on_host = [weak, id, theme_id = choice.theme, h = *host](ui::App& app) {
            weak(app, [&](PanelWindow& pw) { save_theme_on_host(pw, id, h, theme_id); });
        };
    // Sets the theme on the tab alone and writes nothing to the vault. The tab is looked up again
    // by id, since it may have closed after the panel was drawn.
    a.choose = [weak, id](const std::string& theme_id, ui::App& app) {
        weak(app, [id, &theme_id](PanelWindow& pw) {
            if (auto* chosen_tab = find_tab(pw, id))
                chosen_tab->theme = theme_id;
            sessions::apply_tab_theme(pw.sessions(), id);
            pw.sessions().redraw();
        });
    };
    return render_theme(w.look(), d, a);
}

namespace {

    void save_theme_on_host(PanelWindow& w, TabId tab, const tarvo_core::model::HostId& host,
        const std::string& theme_id)
    {
        const auto* vault = w.vault();
        if (!vault)
            return;
        // The change is made on a copy, so a failed write leaves the host in the loaded data as it
        // was.
        std::optional<tarvo_core::model::Host> record;
        for (const auto& h : vault->data.hosts)
            if (h.id == host)
                record = h;
        if (!record)
            return;
        record->theme = theme_id;
        // On failure the tab keeps its own theme, so the terminal still looks as chosen while the
        // error shows.
        if (auto saved = tarvo_core::model::update_host(*vault->vault, *record); !saved) {
            const std::string text = saved.error().message();
            activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
            w.set_error(text);
            w.sessions().redraw();
            return;
        }
        // The host's data is reloaded before the themes are applied below, so that tabs following
        // the host meet the new value.
        w.host_saved();
        if (auto* shown = find_tab(w, tab))
            shown->theme.reset();
        // Applies to all tabs, since others may be open on the same host.
        sessions::apply_all_tab_themes(w.sessions());
        w.sessions().redraw();
    }

} // namespace

} // namespace tarvo_ui::view::side_panel
