#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <optional>
#include <string>
#include <vector>

// Identities and stored keys as rows of `credentials` and `ssh_keys`. Writes save unless a
// batch is open. Threading: any thread; the connection lock orders the calls.
namespace tarvo_core::model {

/// Every identity in insertion order. One bad row fails the list.
Result<std::vector<Credential>> credentials(vault::Vault& vault);
Result<void> insert_credential(vault::Vault& vault, const Credential& credential);
/// `NotFound` ("no credential with id ...") when no row has the id; nothing is saved then.
Result<void> update_credential(vault::Vault& vault, const Credential& credential);
/// Deletes the identity; the hosts that used it switch to asking for their password.
/// `NotFound` ("no credential with id ...") when no row has the id; nothing is saved then.
Result<void> delete_credential(vault::Vault& vault, const CredentialId& id);

/// The three values that encode a secret.
struct CredentialParams {
    std::optional<std::string> password;
    std::string auth_type;
    std::optional<std::string> key; // the key's row text
};
CredentialParams credential_params(const Credential& credential);

/// Every stored key in insertion order, each with its detected type.
Result<std::vector<SshKey>> ssh_keys(vault::Vault& vault);
Result<void> insert_ssh_key(vault::Vault& vault, const SshKey& key);
/// `NotFound` ("no key with id ...") when no row has the id; nothing is saved then.
Result<void> update_ssh_key(vault::Vault& vault, const SshKey& key);
/// Deletes the key; identities and hosts that used it keep everything else and no key.
/// `NotFound` ("no key with id ...") when no row has the id; nothing is saved then.
Result<void> delete_ssh_key(vault::Vault& vault, const KeyId& id);

} // namespace tarvo_core::model
