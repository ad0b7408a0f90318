#pragma once

// Credentials kept in the open vault, one sync_meta row per provider under
// "cloud_credentials.<provider>", as compact JSON: {"Aws":{"access_key_id":…,…}}. The vault
// file is encrypted as a whole, so they never reach the disk in the clear.
// Threading: any thread; each call holds the vault's connection lock for one statement.

#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/vault/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::vault {
class Vault;
}

namespace tarvo_core::cloud {

/// "cloud_credentials.aws" and the like.
std::string remembered_key(Provider provider);

/// The row's JSON text; every field written, exactly as given. The result holds secrets.
tarvo_base::SecretString credentials_json(const Credentials& credentials);
/// Reads a row's text: one variant member, every field of it a string.
tarvo_base::Result<Credentials, std::string> credentials_from_json(std::string_view text);

/// Stores or replaces the provider's row, then saves the vault.
tarvo_base::Result<void, vault::VaultError> remember(
    vault::Vault& vault, const Credentials& credentials);
/// The provider's remembered credentials, or none.
tarvo_base::Result<std::optional<Credentials>, vault::VaultError> remembered(
    vault::Vault& vault, Provider provider);
/// Deletes the provider's row and saves the vault.
tarvo_base::Result<void, vault::VaultError> forget(vault::Vault& vault, Provider provider);

} // namespace tarvo_core::cloud
