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
#include <string>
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

/// What the fetch asks for when a credential field is left empty.
std::string_view incomplete_message(Provider provider);
/// What the provider calls its servers: "instances", "droplets", "virtual machines", "servers".
std::string_view server_noun(Provider provider);
/// The caption over the fetched rows: "3 DROPLETS".
std::string results_label(Provider provider, std::size_t count);
/// The caption of a fetch that found nothing.
std::string no_rows_message(Provider provider);
/// The caption while a fetch runs.
std::string fetching_message(Provider provider);

/// A row can be ticked when it has an address and the vault does not have it yet.
bool selectable(const Row& row);
/// The row's second line: "user@address", the address alone, or empty without an address.
std::string row_address(const DiscoveredServer& server);
/// The row's tag: "In vault", "No address", or its region and status joined by a dot.
std::string row_tag(const Row& row);

/// How many rows are ticked, and how many could be.
struct Ticks {
    std::size_t checked = 0;
    std::size_t choosable = 0;
};
Ticks ticks(const std::vector<Row>& rows);
/// The label of the select-all link: "Select none" when every row that can be is ticked,
/// "Select all" otherwise; none when no row can be ticked.
std::optional<std::string_view> select_all_label(const Ticks& ticks);
/// Ticks every row that can be, or unticks them all when they already are.
void select_all(std::vector<Row>& rows);
/// Flips the tick of the row at `index` when it can be ticked; false when it cannot.
bool toggle_row(std::vector<Row>& rows, std::size_t index);
/// The import button's label: "Import hosts", "Import 1 host", "Import 3 hosts".
std::string import_label(std::size_t checked);

/// The vault's group named after the provider (surrounding spaces and ASCII case ignored).
const tarvo_core::model::Group* provider_group(
    const std::vector<tarvo_core::model::Group>& groups, Provider provider);
/// The first choice of the import target: "Group “AWS”" when the vault has it, else
/// "Create group “AWS”".
std::string provider_group_label(
    const std::vector<tarvo_core::model::Group>* groups, Provider provider);
std::vector<tarvo_core::model::Host> to_hosts(const std::vector<Row>& rows, Provider provider,
    const std::optional<tarvo_core::model::KeyId>& key,
    const std::optional<tarvo_core::model::GroupId>& group);

} // namespace tarvo_state::cloud_import
