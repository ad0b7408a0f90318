/*
 * Reads a snapshot of the vault's records and keeps its host list current after a single row is
 * written. Loading makes one read after another and returns at the first error, so a partly filled
 * snapshot never reaches the caller.
 */
#include "tarvo-core/model/vault_data.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"

#include <algorithm>

namespace tarvo_core::model {

tarvo_base::Result<VaultData, tarvo_core::vault::VaultError> VaultData::load(
    tarvo_core::vault::Vault& vault)
{
    VaultData d;
    d.groups = TRY(tarvo_core::model::groups(vault));
    d.hosts = TRY(tarvo_core::model::hosts(vault));
    d.ssh_keys = TRY(tarvo_core::model::ssh_keys(vault));
    d.credentials = TRY(tarvo_core::model::credentials(vault));
    d.forward_rules = TRY(tarvo_core::model::forward_rules(vault));
    d.snippets = TRY(tarvo_core::model::snippets(vault));
    d.known_hosts = TRY(tarvo_core::model::known_hosts(vault));
    d.session_logs = TRY(tarvo_core::model::session_logs(vault));
    d.workspaces = TRY(tarvo_core::model::workspaces(vault));
    d.databases = TRY(tarvo_core::model::databases(vault));
    return d;
}

bool VaultData::apply_host(const Host& row)
{
    auto same = [&](const Host& h) { return h.id == row.id; };
    // A known host may be overwritten in place only while its position is unchanged; otherwise the
    // vector would no longer match the listing's order.
    if (auto at = std::find_if(hosts.begin(), hosts.end(), same); at != hosts.end()) {
        if (at->position != row.position)
            return false;
        *at = row;
        return true;
    }
    // The listing orders by position, then by row id; a new row has the highest id.
    auto place = std::upper_bound(hosts.begin(), hosts.end(), row.position,
        [](std::int64_t position, const Host& h) { return position < h.position; });
    // The search yields the spot after the last host of equal position: with positions 1, 2, 2, 5,
    // a new row at 2 goes in at index 3.
    hosts.insert(place, row);
    return true;
}

// The pointers refer to elements of `hosts`, so they hold only until that vector changes, as it
// does when apply_host inserts a row.
std::vector<const Host*> VaultData::hosts_using_key(const KeyId& key) const
{
    std::vector<const Host*> out;
    for (const auto& h : hosts)
        if (const auto* k = std::get_if<HostAuth::Key>(&h.auth.value);
            k != nullptr && k->key == key)
            out.push_back(&h);
    return out;
}

} // namespace tarvo_core::model
