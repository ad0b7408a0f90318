#include "tarvo-state/hosts/cloud_import.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/host_form.hpp"

#include <algorithm>

namespace tarvo_state::cloud_import {

namespace model = tarvo_core::model;

std::string_view provider_name(Provider provider)
{
    switch (provider) {
    case Provider::Aws:
        return "AWS";
    case Provider::DigitalOcean:
        return "DigitalOcean";
    case Provider::Azure:
        return "Azure";
    case Provider::Hetzner:
        return "Hetzner Cloud";
    }
    return "AWS";
}

std::string_view provider_tag(Provider provider)
{
    switch (provider) {
    case Provider::Aws:
        return "aws";
    case Provider::DigitalOcean:
        return "digitalocean";
    case Provider::Azure:
        return "azure";
    case Provider::Hetzner:
        return "hetzner";
    }
    return "aws";
}

std::string_view credential_hint(Provider provider)
{
    switch (provider) {
    case Provider::Aws:
        return "Needs ec2:DescribeInstances, and ec2:DescribeImages to pick the login.";
    case Provider::DigitalOcean:
        return "API \u203a Tokens in the control panel. Read scope is enough.";
    case Provider::Azure:
        return "An app registration with the Reader role on the subscription.";
    case Provider::Hetzner:
        break;
    }
    return "Project \u203a Security \u203a API tokens in the Cloud Console. Read is enough.";
}

std::string_view remember_noun(Provider provider)
{
    return provider == Provider::Aws || provider == Provider::Azure ? "credentials" : "token";
}

std::optional<std::size_t> region_row(std::string_view typed)
{
    const auto region = tarvo_base::text::trim(typed);
    for (std::size_t i = 0; i < AWS_REGIONS.size(); ++i)
        if (AWS_REGIONS[i] == region)
            return i;
    return std::nullopt;
}

std::vector<picker::PickerRow> key_rows(const std::vector<model::SshKey>* keys,
    const std::optional<model::KeyId>& chosen, std::string_view filter)
{
    return host_form::key_rows(NO_KEY, chosen, keys, filter);
}

std::string key_label(
    const std::vector<model::SshKey>* keys, const std::optional<model::KeyId>& chosen)
{
    if (keys && chosen)
        for (const auto& k : *keys)
            if (k.id == *chosen)
                return k.name;
    return std::string(NO_KEY);
}

std::vector<Row> rows(const std::vector<model::Host>& hosts, std::vector<DiscoveredServer> servers)
{
    std::vector<std::pair<std::string, DiscoveredServer>> keyed;
    keyed.reserve(servers.size());
    for (auto& s : servers)
        keyed.emplace_back(tarvo_base::text::lower(s.name), std::move(s));
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> out;
    for (auto& [key, server] : keyed) {
        Row row { std::move(server), false, {}, false };
        const auto& s = row.server;
        auto match = std::find_if(hosts.begin(), hosts.end(), [&](const model::Host& h) {
            return s.address.empty()
                ? tarvo_base::text::iequals_ascii(h.name, s.name)
                : h.port == 22 && tarvo_base::text::iequals_ascii(h.addr, s.address);
        });
        if (match != hosts.end()) {
            row.in_vault = true;
            row.existing = match->id;
        } else {
            row.selected = !s.address.empty() && s.running;
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<model::Host> to_hosts(const std::vector<Row>& rows, Provider provider,
    const std::optional<model::KeyId>& key, const std::optional<model::GroupId>& group)
{
    std::vector<model::Host> out;
    for (const auto& row : rows) {
        if (!row.selected || row.in_vault || row.server.address.empty())
            continue;
        const auto& s = row.server;
        model::Host h;
        h.id = model::HostId::new_v4();
        h.name = s.name;
        h.addr = s.address;
        h.port = 22;
        h.user = s.username;
        if (key)
            h.auth.value = model::HostAuth::Key { *key };
        h.group = group;
        std::vector<std::string_view> candidates { provider_tag(provider), s.region };
        for (const auto& t : s.tags)
            candidates.push_back(t);
        for (auto c : candidates) {
            auto t = tarvo_base::text::trim(c);
            if (t.empty())
                continue;
            if (std::none_of(h.tags.begin(), h.tags.end(), [&](const std::string& have) {
                    return tarvo_base::text::iequals_ascii(have, t);
                }))
                h.tags.emplace_back(t);
        }
        h.os_hint = s.os_hint;
        out.push_back(std::move(h));
    }
    return out;
}

} // namespace tarvo_state::cloud_import
