#pragma once

// The cloud import page's table: discovered servers sorted, marked when the vault has them,
// pre-ticked, and turned into new hosts.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-core/cloud/discovered_server.hpp"
#include "tarvo-core/model/host.hpp"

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

std::vector<Row> rows(
    const std::vector<tarvo_core::model::Host>& hosts, std::vector<DiscoveredServer> servers);
std::vector<tarvo_core::model::Host> to_hosts(const std::vector<Row>& rows, Provider provider,
    const std::optional<tarvo_core::model::KeyId>& key,
    const std::optional<tarvo_core::model::GroupId>& group);

} // namespace tarvo_state::cloud_import
