#include "tarvo-state/palette.hpp"

#include "tarvo-state/forwarding.hpp"
#include "tarvo-state/text.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace tarvo_state::palette {

namespace model = tarvo_core::model;

namespace {

    constexpr std::string_view CONNECT_HINT = "Connect \u21B5";

    std::optional<std::string> group_color(
        const app_state::VaultData& data, const std::optional<model::GroupId>& id)
    {
        if (!id)
            return std::nullopt;
        for (const auto& g : data.groups)
            if (g.id == *id)
                return g.color;
        return std::nullopt;
    }

    PaletteItem host_item(
        const app_state::VaultData& data, const Host& h, const std::set<HostId>& connected)
    {
        PaletteItem item { h.name, host_target(h), group_color(data, h.group),
            { PaletteIcon::Os { h.os_hint } }, { PaletteAction::OpenHost { h.id } }, CONNECT_HINT,
            std::nullopt };
        if (connected.contains(h.id))
            item.badge = "Connected";
        return item;
    }

    std::vector<PaletteItem> forward_items(const app_state::VaultData& data,
        const std::set<ForwardId>& running, std::string_view query, bool want_running,
        std::size_t limit)
    {
        std::vector<PaletteItem> out;
        for (const auto& rule : data.forward_rules) {
            if (out.size() >= limit)
                break;
            if (running.contains(rule.id) != want_running
                || !forwarding::rule_matches(rule, data.hosts, query))
                continue;
            PaletteItem item { rule.label, forwarding::route(rule, data.hosts),
                group_color(data, forwarding::rule_group(rule, data.hosts)),
                { PaletteIcon::Forward { rule.kind } },
                want_running ? PaletteAction { PaletteAction::StopForward { rule.id } }
                             : PaletteAction { PaletteAction::StartForward { rule.id } },
                want_running ? std::string_view("Stop \u21B5") : std::string_view("Start \u21B5"),
                want_running ? std::optional<std::string_view>("Running") : std::nullopt };
            out.push_back(std::move(item));
        }
        return out;
    }

    std::string target_text(const hosts::AdHocTarget& t)
    {
        std::string out = t.user ? *t.user + "@" + t.host : t.host;
        if (t.port != 22)
            out += ":" + std::to_string(t.port);
        return out;
    }

} // namespace

std::string host_target(const Host& host)
{
    std::string out = host.user.empty() ? host.addr : host.user + "@" + host.addr;
    if (host.port != 22)
        out += ":" + std::to_string(host.port);
    return out;
}

std::vector<const Host*> recent_hosts(const app_state::VaultData& data)
{
    std::vector<std::pair<std::int64_t, HostId>> logs;
    for (const auto& log : data.session_logs)
        if (log.host_id)
            logs.emplace_back(log.started_at, *log.host_id);
    std::stable_sort(
        logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (logs.empty())
        return {};
    std::unordered_map<HostId, const Host*> by_id;
    for (const auto& h : data.hosts)
        by_id.try_emplace(h.id, &h);
    std::vector<const Host*> out;
    std::set<HostId> seen;
    for (const auto& [at, id] : logs) {
        if (!seen.insert(id).second)
            continue;
        if (auto it = by_id.find(id); it != by_id.end())
            out.push_back(it->second);
    }
    return out;
}

std::vector<HostHit> host_hits(
    const std::vector<Host>& hosts, std::string_view query, const std::vector<const Host*>& recent)
{
    std::unordered_map<HostId, std::uint64_t> recency;
    for (std::size_t r = 0; r < recent.size(); ++r)
        recency.try_emplace(recent[r]->id, r);
    // One buffer for every host's texts, lower-cased in place: a key in the palette looks at
    // every host, and the texts are mostly ASCII.
    std::string scratch;
    auto lower_scratch = [&]() -> std::string_view {
        text::lower_in_place(scratch);
        return scratch;
    };
    hosts::HostMatcher matches { std::string(query) };
    // host_target, lower-cased.
    auto target_matches = [&](const Host& h) {
        scratch.clear();
        if (!h.user.empty())
            scratch.append(h.user).append("@");
        scratch.append(h.addr);
        if (h.port != 22)
            scratch.append(":").append(std::to_string(h.port));
        return lower_scratch().find(query) != std::string_view::npos;
    };
    std::vector<HostHit> hits;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Host& h = hosts[i];
        if (!query.empty() && !matches(h) && !target_matches(h))
            continue;
        scratch.assign(h.name);
        const auto name = lower_scratch();
        const std::uint64_t closeness = name.starts_with(query) ? 0
            : name.find(query) != std::string_view::npos        ? 1
                                                                : 2;
        auto r = recency.find(h.id);
        hits.push_back({ &h,
            { closeness, r == recency.end() ? std::numeric_limits<std::uint64_t>::max() : r->second,
                i } });
    }
    std::sort(
        hits.begin(), hits.end(), [](const HostHit& a, const HostHit& b) { return a.key < b.key; });
    return hits;
}

std::vector<PaletteGroup> groups(const app_state::VaultData& data,
    const std::set<HostId>& connected, const std::set<ForwardId>& running,
    std::string_view query_text)
{
    const std::string q = text::needle(query_text);
    std::vector<PaletteGroup> out;
    out.push_back({ "Active port forwards", forward_items(data, running, q, true, SIZE_MAX) });

    const auto recent = recent_hosts(data);
    PaletteGroup host_group { "Hosts", {} };
    if (!q.empty()) {
        auto hits = host_hits(data.hosts, q, recent);
        for (std::size_t i = 0; i < hits.size() && i < 8; ++i)
            host_group.items.push_back(host_item(data, *hits[i].host, connected));
    } else if (!recent.empty()) {
        host_group.heading = "Recent hosts";
        for (std::size_t i = 0; i < recent.size() && i < 6; ++i)
            host_group.items.push_back(host_item(data, *recent[i], connected));
    } else {
        for (std::size_t i = 0; i < data.hosts.size() && i < 6; ++i)
            host_group.items.push_back(host_item(data, data.hosts[i], connected));
    }
    out.push_back(std::move(host_group));
    out.push_back({ "Start a port forward", forward_items(data, running, q, false, 6) });

    if (auto target = hosts::parse_quick_connect(q)) {
        PaletteItem item { target_text(*target),
            "One-off connection, nothing is added to the vault", std::nullopt,
            { PaletteIcon::AdHoc {} }, { PaletteAction::QuickConnect { *target } }, CONNECT_HINT,
            std::nullopt };
        PaletteGroup adhoc { "Connect without saving", { std::move(item) } };
        const bool saved = std::any_of(data.hosts.begin(), data.hosts.end(), [&](const Host& h) {
            return text::iequals_ascii(h.addr, target->host) && h.port == target->port
                && (!target->user || h.user == *target->user);
        });
        if (saved)
            out.push_back(std::move(adhoc));
        else
            out.insert(out.begin(), std::move(adhoc));
    }
    std::erase_if(out, [](const PaletteGroup& g) { return g.items.empty(); });
    return out;
}

std::vector<const PaletteItem*> rows(const std::vector<PaletteGroup>& groups)
{
    std::vector<const PaletteItem*> out;
    for (const auto& g : groups)
        for (const auto& item : g.items)
            out.push_back(&item);
    return out;
}

std::vector<std::size_t> row_counts(const std::vector<PaletteGroup>& groups)
{
    std::vector<std::size_t> out;
    for (const auto& g : groups)
        out.push_back(g.items.size());
    return out;
}

} // namespace tarvo_state::palette
