#pragma once

// The cloud import page's table: discovered servers sorted, marked when the vault has them,
// pre-ticked, and turned into new hosts.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-core/cloud/discovered_server.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-state/pickers/picker.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_state::cloud_import {

using tarvo_core::cloud::DiscoveredServer;
using tarvo_core::cloud::Provider;

struct Row {
    DiscoveredServer server;
    bool in_vault = false;
    tarvo_core::model::HostId existing; // meaningful only when in_vault
    bool selected = false;
};

/// "AWS", "DigitalOcean", "Azure", "Hetzner Cloud".
std::string_view provider_name(Provider provider);
/// "aws", "digitalocean", "azure", "hetzner".
std::string_view provider_tag(Provider provider);

/// Where the provider's credentials are made, shown under the credential fields.
std::string_view credential_hint(Provider provider);
/// What the remember switch keeps: "credentials" or "token".
std::string_view remember_noun(Provider provider);

/// The regions the AWS region menu offers, in menu order.
inline constexpr std::array<std::string_view, 20> AWS_REGIONS { "us-east-1", "us-east-2",
    "us-west-1", "us-west-2", "ca-central-1", "eu-west-1", "eu-west-2", "eu-west-3", "eu-central-1",
    "eu-north-1", "eu-south-1", "ap-south-1", "ap-southeast-1", "ap-southeast-2", "ap-northeast-1",
    "ap-northeast-2", "ap-northeast-3", "sa-east-1", "me-south-1", "af-south-1" };
/// The menu's row for the region as typed (surrounding white space ignored); none for a region
/// the menu does not list.
std::optional<std::size_t> region_row(std::string_view typed);

/// The label of the key picker's row for no key.
inline constexpr std::string_view NO_KEY = "No key \u2014 ask for a password";
/// The key picker's rows for the filter: no key, then the matching keys of the vault.
std::vector<tarvo_state::picker::PickerRow> key_rows(
    const std::vector<tarvo_core::model::SshKey>* keys,
    const std::optional<tarvo_core::model::KeyId>& chosen, std::string_view filter);
/// The name of the chosen key, or the no-key label when none is chosen or it is gone.
std::string key_label(const std::vector<tarvo_core::model::SshKey>* keys,
    const std::optional<tarvo_core::model::KeyId>& chosen);

std::vector<Row> rows(
    const std::vector<tarvo_core::model::Host>& hosts, std::vector<DiscoveredServer> servers);
std::vector<tarvo_core::model::Host> to_hosts(const std::vector<Row>& rows, Provider provider,
    const std::optional<tarvo_core::model::KeyId>& key,
    const std::optional<tarvo_core::model::GroupId>& group);

} // namespace tarvo_state::cloud_import
