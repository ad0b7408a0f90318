#include "tarvo-state/hosts/cloud_import.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/host_form.hpp"

#include <fmt/format.h>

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

std::string_view incomplete_message(Provider provider)
{
    switch (provider) {
    case Provider::Aws:
        return "Fill in the access key, the secret and the region.";
    case Provider::Azure:
        return "Fill in the tenant, client, secret and subscription.";
    case Provider::DigitalOcean:
    case Provider::Hetzner:
        break;
    }
    return "Paste an API token first.";
}

std::string_view server_noun(Provider provider)
{
    switch (provider) {
    case Provider::Aws:
        return "instances";
    case Provider::DigitalOcean:
        return "droplets";
    case Provider::Azure:
        return "virtual machines";
    case Provider::Hetzner:
        break;
    }
    return "servers";
}

std::string results_label(Provider provider, std::size_t count)
{
    return fmt::format("{} {}", count, tarvo_base::text::ascii_upper(server_noun(provider)));
}

std::string no_rows_message(Provider provider)
{
    return fmt::format(
        "{} lists no {} for these credentials.", provider_name(provider), server_noun(provider));
}

std::string fetching_message(Provider provider)
{
    return fmt::format("Fetching {} from {}\u2026", server_noun(provider), provider_name(provider));
}

bool selectable(const Row& row)
{
    return !row.in_vault && !row.server.address.empty();
}

std::string row_address(const DiscoveredServer& server)
{
    if (server.address.empty())
        return {};
    return server.username.empty() ? server.address
                                   : fmt::format("{}@{}", server.username, server.address);
}

std::string row_tag(const Row& row)
{
    if (row.in_vault)
        return "In vault";
    if (row.server.address.empty())
        return "No address";
    std::string tag;
    for (const auto* part : { &row.server.region, &row.server.status })
        if (!part->empty())
            tag += (tag.empty() ? "" : " \u00B7 ") + *part;
    return tag;
}

Ticks ticks(const std::vector<Row>& rows)
{
    Ticks out;
    for (const auto& r : rows) {
        out.checked += r.selected ? 1 : 0;
        out.choosable += selectable(r) ? 1 : 0;
    }
    return out;
}

std::optional<std::string_view> select_all_label(const Ticks& t)
{
    if (t.choosable == 0)
        return std::nullopt;
    return t.checked == t.choosable ? "Select none" : "Select all";
}

void select_all(std::vector<Row>& rows)
{
    const bool any_unchecked = std::any_of(
        rows.begin(), rows.end(), [](const Row& r) { return selectable(r) && !r.selected; });
    for (auto& r : rows)
        r.selected = any_unchecked && selectable(r);
}

bool toggle_row(std::vector<Row>& rows, std::size_t index)
{
    if (index >= rows.size() || !selectable(rows[index]))
        return false;
    rows[index].selected = !rows[index].selected;
    return true;
}

std::string import_label(std::size_t checked)
{
    if (checked == 0)
        return "Import hosts";
    return checked == 1 ? std::string("Import 1 host") : fmt::format("Import {} hosts", checked);
}

const model::Group* provider_group(const std::vector<model::Group>& groups, Provider provider)
{
    const auto label = provider_name(provider);
    for (const auto& g : groups)
        if (tarvo_base::text::iequals_ascii(tarvo_base::text::trim(g.name), label))
            return &g;
    return nullptr;
}

std::string provider_group_label(const std::vector<model::Group>* groups, Provider provider)
{
    if (const auto* g = groups ? provider_group(*groups, provider) : nullptr)
        return "Group \u201c" + g->name + "\u201d";
    return "Create group \u201c" + std::string(provider_name(provider)) + "\u201d";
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
