/*
 * Controls the Known hosts and Session logs pages, from what a frame shows to what a click writes.
 * On a render, the page's callback gathers data from the window's vault data and the page state,
 * then builds the actions from that same data, so that a row number in a click means the row that
 * was drawn. Actions reach the window through a weak reference and look up the vault when they
 * run. Vault writes follow one pattern: a failure is reported to the window, and a success calls
 * vault_changed so that the window takes up the new data. The import does its reading, comparing
 * and storing within the one call.
 */
#include "tarvo-ui/view/vault/known_logs/pages.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-state/known_logs/logs.hpp"
#include "tarvo-state/palette/vault_menu.hpp"
#include "tarvo-ui/view/vault/known_logs/render.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_ui::view::vault::known_logs {

namespace {

    namespace kl = tarvo_state::known_logs;
    namespace model = tarvo_core::model;

    /// An action that runs f(window, args...) on the window; nothing once it is gone.
    template <class... Args, class F>
    std::function<void(ui::App&, const Args&...)> on_window(VaultWindow& w, F f)
    {
        // The extra argument types are named by the caller and the callable's type is deduced:
        // on_window<std::size_t> gives an action that takes the app and a row number, while plain
        // on_window gives one that takes the app alone. Holding a weak reference means a stored
        // action does not keep the window alive.
        return [ref = w.weak(), f = std::move(f)](ui::App& app, const Args&... args) {
            ref(app, [&](VaultWindow& win) { f(win, args...); });
        };
    }

    // Nothing is deleted by this call itself; the deletion sits in the confirm callback, which
    // owns copies of the host and port because the answer comes later.
    void forget(VaultWindow& w, std::string host, std::uint16_t port)
    {
        w.ask_confirm(fmt::format("Forget {}?", host),
            "Next time you connect, Torvane shows the server\u2019s fingerprint again and asks you "
            "to verify it before sending credentials.",
            "Forget key", [host, port](VaultWindow& win) {
                // The vault is looked up again at the time of the answer, as it may be gone since
                // the question was asked.
                auto* vault = win.vault();
                if (!vault)
                    return;
                if (auto deleted = model::delete_known_host(*vault, host, port); !deleted) {
                    win.report_vault_failure(deleted.error().message());
                    return;
                }
                // Reached only after a successful delete, so the notice never claims a removal
                // that failed.
                win.vault_changed();
                win.set_notice(fmt::format("Forgot {}.", host));
            });
        w.redraw();
    }

    // An id that is not among the loaded logs changes nothing, and neither does a window without
    // vault data or a vault.
    void toggle_bookmark(VaultWindow& w, const model::Uuid& id)
    {
        const auto* data = w.vault_data();
        auto* vault = w.vault();
        if (!data || !vault)
            return;
        for (const auto& log : data->session_logs) {
            if (log.id != id)
                continue;
            // The loaded logs are read-only here, so the flag is flipped on a copy and the whole
            // record is written back.
            model::SessionLog copy = log;
            copy.saved = !copy.saved;
            if (auto updated = model::update_session_log(*vault, copy); !updated) {
                w.report_vault_failure(updated.error().message());
                return;
            }
            // The loop ends right after this call, so it does not go on walking data that the
            // change may have replaced.
            w.vault_changed();
            return;
        }
    }

    KnownHostsData known_hosts_data(VaultWindow& w, KnownLogsState& s)
    {
        KnownHostsData d;
        d.filter = &s.filter;
        std::string query = components::input_text(w.app(), s.filter);
        if (const auto* data = w.vault_data())
            d.rows = kl::known_host_rows(data->known_hosts, query, s.time_zone);
        d.empty_text = std::string(kl::known_hosts_empty_text(query));
        return d;
    }

    /// The actions of the rows drawn from `data`: each row's Forget names the host it showed.
    KnownHostsActions known_hosts_actions(VaultWindow& w, const KnownHostsData& data)
    {
        // These copies are in drawing order and belong to the action, so the row number of a later
        // click can be looked up without the page data.
        std::vector<std::pair<std::string, std::uint16_t>> keys;
        for (const auto& row : data.rows)
            keys.emplace_back(row.host, row.port);
        KnownHostsActions a;
        a.import = on_window(w, [](VaultWindow& win) { import_known_hosts(win); });
        a.forget = on_window<std::size_t>(
            w, [keys = std::move(keys)](VaultWindow& win, std::size_t row) {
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
        // The state is fetched through the window when the click comes, not captured by reference
        // now.
        a.toggle_saved_only = on_window(w, [state](VaultWindow& win) {
            state(win).saved_only = !state(win).saved_only;
            win.redraw();
        });
        std::vector<model::Uuid> ids;
        for (const auto& row : data.rows)
            ids.push_back(row.id);
        a.toggle_saved
            = on_window<std::size_t>(w, [ids = std::move(ids)](VaultWindow& win, std::size_t row) {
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
    auto last = std::make_shared<std::string>();
    s.observer = b.observe_input(s.filter, [last](VaultWindow& w, const auto& in) {
        std::string text = components::input_text(w.app(), in);
        (void)components::take_input_signals(w.app(), in);
        // A notification that leaves the text as it was stops here and causes no redraw; the
        // filter itself is applied in the next render, which reads the input again.
        if (text == *last)
            return;
        *last = std::move(text);
        w.redraw();
    });
    return s;
}

void import_known_hosts(VaultWindow& w)
{
    namespace imp = tarvo_core::import;
    auto path = imp::ssh_dir_file("known_hosts");
    // A failed path lookup is turned into the same result type as a failed read, so the single
    // check below handles both.
    auto text = path ? imp::read_utf8_file(*path)
                     : imp::Result<std::string>(tarvo_base::fail(path.error()));
    if (!text) {
        w.set_error("known_hosts not read: " + text.error().message());
        w.redraw();
        return;
    }
    const auto* data = w.vault_data();
    // An empty list to compare with when there is no vault data. It is static so that the choice
    // below can refer to either list without copying one.
    static const std::vector<model::KnownHost> none;
    auto fresh
        = kl::new_known_hosts(data ? data->known_hosts : none, imp::parse_known_hosts_text(*text));
    if (fresh.empty()) {
        w.set_notice("Nothing new in ~/.ssh/known_hosts.");
        w.redraw();
        return;
    }
    auto* vault = w.vault();
    if (!vault)
        return;
    // One save for the whole file.
    std::size_t inserted = 0;
    // TRY leaves the lambda at the first failed insert, so the count holds the inserts before it:
    // if the third of five entries fails, it is 2.
    auto written = vault->batch([&]() -> model::Result<void> {
        for (const auto& entry : fresh) {
            TRY(model::insert_known_host(*vault, entry));
            ++inserted;
        }
        return {};
    });
    if (!written) {
        w.report_vault_failure(written.error().message());
        // With a count of 2 the window is told that the vault changed; when the very first insert
        // fails the count is 0 and only the failure is reported.
        if (inserted > 0)
            w.vault_changed();
        return;
    }
    w.vault_changed();
    w.set_notice(fmt::format("Imported {} host key{}.", inserted, inserted == 1 ? "" : "s"));
    w.redraw();
}

Page known_hosts_page(StateOf<KnownLogsState> state)
{
    Page p;
    p.id = VaultPage::KnownHosts;
    p.label = "Known Hosts";
    p.icon = "icons/shield_check.svg";
    p.command = "view-known-hosts";
    p.render = [state](VaultWindow& w) {
        auto data = known_hosts_data(w, state(w));
        return render_known_hosts(w.look(), data, known_hosts_actions(w, data));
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
