// The vault writes of the Known hosts and Session logs pages: forgetting a host key after a
// question, the bookmark of a session, and the import of ~/.ssh/known_hosts in one save.

#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-state/known_logs/logs.hpp"
#include "tarvo-ui/view/vault/known_logs/page.hpp"
#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include <fmt/format.h>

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

    /// The host keys of ~/.ssh/known_hosts that the vault lacks, saved at once.
    void apply_known_hosts(VaultWindow& w, const tarvo_core::import::Result<std::string>& text)
    {
        namespace imp = tarvo_core::import;
        if (!text) {
            w.set_error("known_hosts not read: " + text.error().message());
            w.redraw();
            return;
        }
        const auto* data = w.vault_data();
        static const std::vector<model::KnownHost> none;
        auto fresh = kl::new_known_hosts(
            data ? data->known_hosts : none, imp::parse_known_hosts_text(*text));
        if (fresh.empty()) {
            w.set_notice("Nothing new in ~/.ssh/known_hosts.");
            w.redraw();
            return;
        }
        auto* vault = w.vault();
        if (!vault)
            return;
        const auto inserted = insert_all(w, *vault, fresh, model::insert_known_host);
        if (!inserted)
            return;
        w.set_notice(fmt::format("Imported {} host key{}.", *inserted, *inserted == 1 ? "" : "s"));
        w.redraw();
    }

} // namespace

void import_known_hosts(VaultWindow& w)
{
    read_ssh_file(w, "known_hosts", apply_known_hosts);
}

} // namespace tarvo_ui::view::vault::known_logs
