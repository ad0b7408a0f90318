#pragma once

// The keychain's rules for identities (saved user names with a password or a vault key).
// Threading: plain functions; any thread.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/host.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::identities {

using tarvo_core::model::Credential;
using tarvo_core::model::CredentialSecret;

/// "Asks for a password", "Password", or the key's kind and name ("Key · removed" when gone).
std::string auth_label(
    const CredentialSecret& secret, const std::vector<tarvo_core::model::SshKey>& keys);
std::vector<const tarvo_core::model::Host*> hosts_using(
    const std::vector<tarvo_core::model::Host>& hosts, const tarvo_core::model::CredentialId& id);
std::optional<std::string> check(std::string_view name, std::string_view username);

enum class AuthChoice { Password, Key, FidoKey, TouchIdKey };
tarvo_base::Result<CredentialSecret, std::string> secret(AuthChoice choice,
    std::string_view password, const std::optional<tarvo_core::model::KeyId>& key);
bool matches(const Credential& identity, const std::vector<tarvo_core::model::SshKey>& keys,
    std::string_view search);

} // namespace tarvo_state::identities
