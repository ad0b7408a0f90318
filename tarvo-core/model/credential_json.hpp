#pragma once

// The JSON form of credentials and SSH keys (json_io.hpp's rules), apart from the types so that
// their users need not read nlohmann's header.

#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out credential_to_json(const Credential& credential);

json::JResult<Credential> credential_from_json(const json::Value& value);

json::Out credentials_to_json(std::span<const Credential> credentials);

json::JResult<std::vector<Credential>> credentials_from_json(const json::Value& value);

json::Out ssh_key_to_json(const SshKey& key);

json::JResult<SshKey> ssh_key_from_json(const json::Value& value);

json::Out ssh_keys_to_json(std::span<const SshKey> keys);

json::JResult<std::vector<SshKey>> ssh_keys_from_json(const json::Value& value);

} // namespace tarvo_core::model
