#include "tarvo-core/model/vault_data.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"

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
