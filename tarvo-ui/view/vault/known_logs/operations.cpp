// The vault writes of the Known hosts and Session logs pages: forgetting a host key after a
// question, the bookmark of a session, and the import of ~/.ssh/known_hosts in one save, off
// the UI thread, with its progress and its cancel.

#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-state/known_logs/logs.hpp"
#include "tarvo-ui/view/vault/known_logs/page.hpp"
#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace tarvo_ui::view::vault::known_logs {

namespace kl = tarvo_state::known_logs;
namespace model = tarvo_core::model;

void forget(VaultWindow& w, std::string host, std::uint16_t port)
{
    // Rows of one host on several ports are told apart by the port.
    const std::string address = kl::known_host_address(host, port);
    w.ask_confirm(fmt::format("Forget {}?", address),
        "Next time you connect, Torvane shows the server\u2019s fingerprint again and asks you "
        "to verify it before sending credentials.",
        "Forget key", [host, port, address](VaultWindow& win) {
            auto* vault = win.vault();
            if (!vault)
                return;
            if (auto deleted = model::delete_known_host(*vault, host, port); !deleted) {
                win.report_vault_failure(deleted.error().message());
                return;
            }
            win.vault_changed();
            win.set_notice(fmt::format("Forgot {}.", address));
        });
    w.redraw();
}

void toggle_bookmark(VaultWindow& w, const model::Uuid& id)
{
    const auto* data = w.vault_data();
    auto* vault = w.vault();
    if (!data || !vault)
        return;
    for (const auto& log : data->session_logs) {
        if (log.id != id)
            continue;
        model::SessionLog copy = log;
        copy.saved = !copy.saved;
        if (auto updated = model::update_session_log(*vault, copy); !updated) {
            w.report_vault_failure(updated.error().message());
            return;
        }
        w.vault_changed();
        return;
    }
}

namespace {

    /// The host keys of ~/.ssh/known_hosts that the vault lacks, saved in one go; on the pool.
    /// Edits made in the window meanwhile are saved as always; the file gets the import's
    /// keys all at once at its end, or none when it is cancelled or fails.
    SshImportOutcome import_known(const tarvo_core::import::Result<std::string>& text,
        tarvo_core::vault::Vault& vault, ImportRun& run)
    {
        namespace imp = tarvo_core::import;
        const SshImportOutcome cancelled { {}, {}, false,
            "The known_hosts import was cancelled: nothing was imported." };
        if (!text)
            return { "known_hosts not read: " + text.error().message(), {}, false, {} };
        auto read = imp::read_known_hosts_text(*text, [&run](std::size_t done, std::size_t total) {
            run.total = total;
            run.done = done;
            return !run.cancelled();
        });
        if (!read)
            return cancelled;
        const auto stored = model::known_hosts(vault);
        if (!stored)
            return { {}, stored.error().message(), false, {} };
        const auto fresh = kl::new_known_hosts(*stored, read->entries);
        read->entries = {}; // a million entries are held once, not twice
        run.done = 0;
        run.total = fresh.size();
        run.storing = true;
        model::BulkControl control { [&run](std::size_t done, std::size_t) { run.done = done; },
            [&run] { return run.cancelled(); } };
        auto stored_all = model::insert_known_hosts(vault, fresh, control);
        if (!stored_all)
            return { {}, stored_all.error().message(), false, {} };
        if (*stored_all == model::BulkEnd::Cancelled)
            return cancelled;
        kl::KnownHostsImportReport report { fresh.size(), read->revoked_left_out,
            read->hidden_characters, 0 };
        // The vault keeps a key the file revokes (it may travel to machines without the
        // revocation); the notice says so, and connecting here refuses it.
        for (const auto& row : *stored)
            if (std::binary_search(read->revoked.begin(), read->revoked.end(), row.fingerprint))
                ++report.revoked_in_vault;
        return { {}, {}, !fresh.empty(), kl::known_hosts_import_notice(report) };
    }

} // namespace

void import_known_hosts(VaultWindow& w, KnownLogsState& s)
{
    if (s.importing && !s.importing->finished)
        return;
    s.importing = import_ssh_file(w, "known_hosts", "known_hosts", import_known);
    w.redraw();
}

void cancel_known_hosts_import(VaultWindow& w, KnownLogsState& s)
{
    if (!s.importing || s.importing->finished)
        return;
    s.importing->cancel = true;
    w.redraw();
}

} // namespace tarvo_ui::view::vault::known_logs
