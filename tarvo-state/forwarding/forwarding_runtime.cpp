#include "tarvo-state/forwarding/forwarding_runtime.hpp"

#include <fmt/format.h>

namespace tarvo_state::forwarding {

namespace {

    const Host* find_host(const app_state::VaultData& data, const HostId& id)
    {
        for (const auto& h : data.hosts)
            if (h.id == id)
                return &h;
        return nullptr;
    }

    std::string label_of(const app_state::VaultData* data, const ForwardId& id)
    {
        const ForwardRule* rule = find_rule(data, id);
        return rule ? rule->label : "Forwarding rule";
    }

    bool usable(activity::SshState state)
    {
        return state == activity::SshState::Connecting || state == activity::SshState::Connected
            || state == activity::SshState::Reconnecting;
    }

} // namespace

std::string not_connected_text(const std::string& host_name)
{
    return fmt::format("{} did not connect within {} seconds.", host_name, CONNECT_WAIT_SECONDS);
}

StartPlan start_rule(PageState& page, const app_state::VaultData* data, const ForwardId& id,
    const std::vector<SshTab>& tabs, const std::set<ForwardId>& live, const SessionId& fresh)
{
    const ForwardRule* rule = find_rule(data, id);
    if (!rule)
        return StartIgnored {};
    const Host* host = find_host(*data, rule->via_host);
    if (!host)
        return StartRefused { fmt::format(
            "\"{}\" goes through a host that is no longer in the vault.", rule->label) };
    if (host->serial)
        return StartRefused { fmt::format("\u201c{}\u201d is a serial connection, which has no {}.",
            host->name, "port forwards") };
    if (live.contains(id))
        return StartIgnored {};
    StartRule start;
    start.via = host->id;
    start.host_name = host->name;
    start.spec = tunnel_spec(*rule);
    bool chosen = false;
    for (const auto& tab : tabs)
        if (tab.host == host->id && usable(tab.state)) {
            start.session = tab.session;
            chosen = true;
            break;
        }
    if (!chosen) {
        if (auto it = page.private_sessions.find(host->id); it != page.private_sessions.end()) {
            start.session = it->second;
        } else {
            start.session = fresh;
            start.new_private = true;
            page.private_sessions[host->id] = fresh;
        }
    }
    page.starting.insert(id);
    start.ticket = ++page.last_ticket;
    page.start_tickets[id] = start.ticket;
    return start;
}

Followup rule_started(PageState& page, const app_state::VaultData* data, const ForwardId& rule,
    const HostId& via, std::uint64_t ticket, const StartResult& result)
{
    Followup out;
    auto awaited = page.start_tickets.find(rule);
    if (page.starting.contains(rule) && awaited != page.start_tickets.end()
        && awaited->second != ticket) {
        // A later start of the rule runs: this one is undone, its session still needed.
        if (const auto* tunnel = std::get_if<TunnelId>(&result))
            out.stop_tunnel = *tunnel;
        return out;
    }
    if (awaited != page.start_tickets.end())
        page.start_tickets.erase(awaited);
    const bool was_starting = page.starting.erase(rule) > 0;
    if (was_starting) {
        if (const auto* tunnel = std::get_if<TunnelId>(&result)) {
            page.running[rule] = *tunnel;
            return out;
        }
        out.error = fmt::format("{}: {}", label_of(data, rule), std::get<std::string>(result));
        out.release.push_back(via);
        return out;
    }
    // Stopped while it was starting: what the start made is undone quietly.
    if (const auto* tunnel = std::get_if<TunnelId>(&result))
        out.stop_tunnel = *tunnel;
    out.release.push_back(via);
    return out;
}

std::optional<TunnelId> stop_rule(
    PageState& page, std::map<TunnelId, TunnelStatus>& statuses, const ForwardId& rule)
{
    page.starting.erase(rule);
    page.start_tickets.erase(rule);
    auto it = page.running.find(rule);
    if (it == page.running.end())
        return std::nullopt;
    const TunnelId tunnel = it->second;
    page.running.erase(it);
    statuses.erase(tunnel);
    return tunnel;
}

std::optional<SessionId> release_session(PageState& page, const app_state::VaultData* data,
    const HostId& host, const std::set<ForwardId>& live, const std::vector<SshTab>& tabs)
{
    if (data)
        for (const auto& rule : data->forward_rules)
            if (rule.via_host == host && live.contains(rule.id))
                return std::nullopt;
    auto it = page.private_sessions.find(host);
    if (it == page.private_sessions.end())
        return std::nullopt;
    for (const auto& tab : tabs)
        if (tab.session == it->second)
            return std::nullopt;
    const SessionId session = it->second;
    page.private_sessions.erase(it);
    return session;
}

SyncOutcome sync_runtime(
    PageState& page, std::map<TunnelId, TunnelStatus>& statuses, const app_state::VaultData* data)
{
    SyncOutcome out;
    std::vector<std::pair<TunnelId, std::optional<std::string>>> ended;
    for (const auto& [id, status] : statuses) {
        if (status.state == tarvo_core::tunnel::TunnelState::Failed)
            ended.emplace_back(id, status.last_error.value_or("the tunnel failed"));
        else if (status.state == tarvo_core::tunnel::TunnelState::Stopped)
            ended.emplace_back(id, std::nullopt);
    }
    for (const auto& [tunnel, text] : ended) {
        statuses.erase(tunnel);
        auto it = std::find_if(page.running.begin(), page.running.end(),
            [&](const auto& entry) { return entry.second == tunnel; });
        if (it == page.running.end())
            continue;
        const ForwardId rule = it->first;
        page.running.erase(it);
        if (const ForwardRule* stored = find_rule(data, rule)) {
            if (text)
                out.error = fmt::format("{}: {}", stored->label, *text);
            out.release.push_back(stored->via_host);
        }
    }
    out.redraw = !ended.empty();
    if (page.selected && !find_rule(data, *page.selected)) {
        page.selected.reset();
        out.redraw = true;
    }
    return out;
}

std::vector<ForwardId> all_forwards(const PageState& page)
{
    std::vector<ForwardId> out;
    for (const auto& [rule, tunnel] : page.running)
        out.push_back(rule);
    for (const auto& rule : page.starting)
        out.push_back(rule);
    return out;
}

void hand_over(PageState& from, PageState& into)
{
    for (auto& [host, session] : std::exchange(from.private_sessions, {}))
        into.private_sessions[host] = session;
    for (auto& [rule, tunnel] : std::exchange(from.running, {}))
        into.running[rule] = tunnel;
}

} // namespace tarvo_state::forwarding
