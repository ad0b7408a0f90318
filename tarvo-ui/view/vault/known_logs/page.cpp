// The controllers of the Known hosts and Session logs pages: what each page shows this frame and
// what its controls do, the pages' entries in the registry, and the pages' shared state.

#include "tarvo-ui/view/vault/known_logs/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-state/known_logs/logs.hpp"
#include "tarvo-state/palette/vault_menu.hpp"
#include "tarvo-ui/view/vault/known_logs/render.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_ui::view::vault::known_logs {

namespace {

    namespace kl = tarvo_state::known_logs;
    namespace model = tarvo_core::model;

    // The result borrows rather than copies: the filter is a pointer into the page state and the
    // rows are pointers into the window's vault data, so it holds good only while both stay in
    // place. Without vault data the rows stay empty and the empty text is still filled in.
    KnownHostsData known_hosts_data(VaultWindow& w, KnownLogsState& s)
    {
        KnownHostsData d;
        d.filter = &s.filter;
        std::string query = components::input_text(w.app(), s.filter);
        if (const auto* data = w.vault_data())
            d.rows = kl::filter_known_hosts(data->known_hosts, query);
        d.zone = s.time_zone;
        d.empty_text = std::string(kl::known_hosts_empty_text(query));
        // Progress is set only while an import is running. A finished import stays in the state
        // but leaves this empty, which turns the page's button from cancel back to import.
        if (s.importing && !s.importing->finished)
            d.progress = s.importing->progress_line("host keys");
        return d;
    }

    /// The actions of the rows drawn from `data`: each row's Forget names the host it showed.
    KnownHostsActions known_hosts_actions(
        VaultWindow& w, StateOf<KnownLogsState> state, const KnownHostsData& data)
    {
        // Host and port are copied out of the row pointers, because a click arrives after this
        // frame, when the vault data behind those pointers may have changed.
        std::vector<std::pair<std::string, std::uint16_t>> keys;
        keys.reserve(data.rows.size());
        for (const auto* row : data.rows)
            keys.emplace_back(row->host, row->port);
        KnownHostsActions a;
        a.import = later(w, state, import_known_hosts);
        a.cancel_import = later(w, state, cancel_known_hosts_import);
        a.forget = later(w, [keys = std::move(keys)](VaultWindow& win, std::size_t row) {
            // The row number counts within the filtered list, not the vault's: when the filter
            // leaves two hosts, row 1 is the second one shown. A number past the end does nothing.
            if (row < keys.size())
                forget(win, keys[row].first, keys[row].second);
        });
        return a;
    }

    LogsData logs_data(VaultWindow& w, const KnownLogsState& s)
    {
        LogsData d;
        const auto* data = w.vault_data();
        d.initial = tarvo_state::vault_menu::vault_initial(data ? w.profile() : std::string());
        // The saved-only choice is applied while the rows are built, so the row numbers used by
        // the actions already count the filtered list.
        if (data)
            d.rows = kl::log_rows(data->session_logs, data->hosts, s.saved_only, s.time_zone,
                kl::shell_name(std::getenv("SHELL")));
        d.saved_only = s.saved_only;
        d.empty_text = std::string(kl::logs_empty_text(s.saved_only));
        return d;
    }

    LogsActions logs_actions(VaultWindow& w, StateOf<KnownLogsState> state, const LogsData& data)
    {
        LogsActions a;
        a.toggle_saved_only = later(w, [state](VaultWindow& win) {
            state(win).saved_only = !state(win).saved_only;
            win.redraw();
        });
        // The ids are kept in drawing order, so that a click on row n flips the log drawn there
        // even if the vault's list has since changed.
        std::vector<model::Uuid> ids;
        for (const auto& row : data.rows)
            ids.push_back(row.id);
        a.toggle_saved = later(w, [ids = std::move(ids)](VaultWindow& win, std::size_t row) {
            if (row < ids.size())
                toggle_bookmark(win, ids[row]);
        });
        return a;
    }

} // namespace

KnownLogsState KnownLogsState::create(PageBuilder& b, const components::AppTheme& theme)
{
    KnownLogsState s;
    s.filter = components::new_input(b.app(), theme, "Search hosts");
    s.time_zone = [](std::int64_t ms) { return tarvo_state::logs::local_offset_at(ms); };
    // The last text seen lives behind a shared pointer because the observer has to write to it
    // from a lambda that is not mutable.
    auto last = std::make_shared<std::string>();
    s.observer = b.observe_input(s.filter, [last](VaultWindow& w, const auto& in) {
        // The signals are taken before the comparison, so they are consumed even when the text has
        // not changed.
        std::string text = components::input_text(w.app(), in);
        (void)components::take_input_signals(w.app(), in);
        if (text == *last)
            return;
        *last = std::move(text);
        w.redraw();
    });
    return s;
}

Page known_hosts_page(StateOf<KnownLogsState> state)
{
    Page p;
    p.id = VaultPage::KnownHosts;
    p.label = "Known Hosts";
    p.icon = "icons/shield_check.svg";
    p.command = "view-known-hosts";
    p.render = [state](VaultWindow& w) {
        // The data is built first and the actions from that same data, so row numbers in clicks
        // match the rows on screen.
        auto data = known_hosts_data(w, state(w));
        return render_known_hosts(w.look(), data, known_hosts_actions(w, state, data));
    };
    p.controller.shortcut = [state](VaultWindow& w, std::string_view id) {
        if (id != "find")
            return false;
        w.focus(components::input_focus(w.app(), state(w).filter));
        w.redraw();
        return true;
    };
    return p;
}

Page logs_page(StateOf<KnownLogsState> state)
{
    Page p;
    p.id = VaultPage::Logs;
    p.label = "Logs";
    p.icon = "icons/clock.svg";
    p.command = "view-logs";
    p.render = [state](VaultWindow& w) {
        auto data = logs_data(w, state(w));
        return render_logs(w.look(), data, logs_actions(w, state, data));
    };
    return p;
}

} // namespace tarvo_ui::view::vault::known_logs
