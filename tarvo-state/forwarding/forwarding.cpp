#include "tarvo-state/forwarding/forwarding.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

namespace tarvo_state::forwarding {

namespace {

    const Host* find_host(const std::vector<Host>& hosts, const HostId& id)
    {
        for (const auto& h : hosts)
            if (h.id == id)
                return &h;
        return nullptr;
    }

    std::string via_name(const ForwardRule& rule, const std::vector<Host>& hosts)
    {
        const Host* h = find_host(hosts, rule.via_host);
        return h != nullptr ? h->name : "\u2014";
    }

    std::string dest_host(const ForwardRule& rule)
    {
        auto d = tarvo_base::text::trim(rule.dest_host);
        return d.empty() ? "127.0.0.1" : std::string(d);
    }

} // namespace

std::optional<std::uint16_t> parse_port(std::string_view input)
{
    auto port = tarvo_base::text::parse_port(input);
    if (!port || *port == 0)
        return std::nullopt;
    return port;
}

RuleDraft RuleDraft::from_rule(const ForwardRule& rule)
{
    RuleDraft d;
    d.label = rule.label;
    d.listen_port = std::to_string(rule.listen_port);
    d.bind_addr = rule.bind_addr;
    d.dest_host = rule.dest_host;
    d.dest_port = rule.dest_port == 0 ? std::string() : std::to_string(rule.dest_port);
    d.via = rule.via_host;
    d.autostart = rule.autostart;
    d.kind = rule.kind;
    return d;
}

std::set<ForwardId> live_rules(
    const std::map<ForwardId, TunnelId>& started, const std::map<TunnelId, TunnelStatus>& statuses)
{
    std::set<ForwardId> out;
    for (const auto& [rule, tunnel] : started) {
        auto it = statuses.find(tunnel);
        if (it == statuses.end() || it->second.live())
            out.insert(rule);
    }
    return out;
}

std::string route(const ForwardRule& rule, const std::vector<Host>& hosts)
{
    const std::string via = via_name(rule, hosts);
    switch (rule.kind) {
    case ForwardKind::Local:
        return fmt::format("Local:{} \u2192 {} \u2192 {}:{}", rule.listen_port, via,
            dest_host(rule), rule.dest_port);
    case ForwardKind::Remote:
        return fmt::format("{}:{} \u2192 this computer \u2192 {}:{}", via, rule.listen_port,
            dest_host(rule), rule.dest_port);
    case ForwardKind::Dynamic:
        return fmt::format("SOCKS on local port {} through {}", rule.listen_port, via);
    }
    return {};
}

bool rule_matches(const ForwardRule& rule, const std::vector<Host>& hosts, std::string_view search)
{
    auto needle = tarvo_base::text::needle(search);
    if (needle.empty())
        return true;
    auto hay = fmt::format("{} {} {} {} {}", rule.label, route(rule, hosts), rule.listen_port,
        rule.dest_host, via_name(rule, hosts));
    return tarvo_base::text::lower(hay).find(needle) != std::string::npos;
}

std::optional<GroupId> rule_group(const ForwardRule& rule, const std::vector<Host>& hosts)
{
    const Host* h = find_host(hosts, rule.via_host);
    return h != nullptr ? h->group : std::nullopt;
}

std::vector<const ForwardRule*> filter_rules(
    const app_state::VaultData& data, std::string_view search, const std::vector<GroupId>& groups)
{
    std::vector<const ForwardRule*> out;
    for (const auto& rule : data.forward_rules) {
        if (!groups.empty()) {
            auto g = rule_group(rule, data.hosts);
            if (!g || std::find(groups.begin(), groups.end(), *g) == groups.end())
                continue;
        }
        if (rule_matches(rule, data.hosts, search))
            out.push_back(&rule);
    }
    return out;
}

std::vector<std::pair<const Group*, std::size_t>> groups_with_rules(
    const app_state::VaultData& data)
{
    std::vector<std::pair<const Group*, std::size_t>> out;
    for (const auto& g : data.groups) {
        std::size_t n = 0;
        for (const auto& rule : data.forward_rules)
            if (rule_group(rule, data.hosts) == g.id)
                ++n;
        if (n != 0)
            out.emplace_back(&g, n);
    }
    return out;
}

std::vector<RuleSection> sections(const app_state::VaultData& data,
    const std::vector<const ForwardRule*>& rules, bool by_direction)
{
    std::vector<RuleSection> out;
    if (by_direction) {
        const std::tuple<ForwardKind, const char*, const char*, const char*> kinds[]
            = { { ForwardKind::Local, "L", "Local", "#6cb6e8" },
                  { ForwardKind::Remote, "R", "Remote", "#e0b552" },
                  { ForwardKind::Dynamic, "D", "Dynamic", "#b48ef0" } };
        for (const auto& [kind, key, title, color] : kinds) {
            RuleSection s { key, title, color, {} };
            for (const auto* r : rules)
                if (r->kind == kind)
                    s.rules.push_back(r);
            if (!s.rules.empty())
                out.push_back(std::move(s));
        }
        return out;
    }
    std::vector<bool> placed(rules.size(), false);
    for (const auto& g : data.groups) {
        RuleSection s { g.id.uuid.row_text(), g.name, g.color, {} };
        for (std::size_t i = 0; i < rules.size(); ++i)
            if (rule_group(*rules[i], data.hosts) == g.id) {
                s.rules.push_back(rules[i]);
                placed[i] = true;
            }
        if (!s.rules.empty())
            out.push_back(std::move(s));
    }
    RuleSection rest { "ungrouped", "Ungrouped", "#8c98a6", {} };
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (!placed[i])
            rest.rules.push_back(rules[i]);
    if (!rest.rules.empty())
        out.push_back(std::move(rest));
    return out;
}

} // namespace tarvo_state::forwarding
