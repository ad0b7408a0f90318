#include "tarvo-state/forwarding/forwarding_view.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::forwarding {

namespace {

    const Host* find_host(const app_state::VaultData& data, const std::optional<HostId>& id)
    {
        if (!id)
            return nullptr;
        for (const auto& h : data.hosts)
            if (h.id == *id)
                return &h;
        return nullptr;
    }

    double ease(double x)
    {
        x = std::clamp(x, 0.0, 1.0);
        return x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
    }

    bool same(const RuleDraft& a, const RuleDraft& b)
    {
        return a.autostart == b.autostart && a.label == b.label && a.kind == b.kind
            && a.listen_port == b.listen_port && a.bind_addr == b.bind_addr && a.via == b.via
            && a.dest_host == b.dest_host && a.dest_port == b.dest_port;
    }

} // namespace

std::string count_text(std::size_t shown, std::size_t total)
{
    if (shown != total)
        return fmt::format("{} of {}", shown, total);
    if (total == 1)
        return "1 rule";
    return fmt::format("{} rules", total);
}

ViaLabel via_label(const app_state::VaultData& data, const std::optional<HostId>& via)
{
    if (const Host* host = find_host(data, via))
        return { host->name, false };
    return { "Choose a host", true };
}

Inspector inspector(const PageState& page, const app_state::VaultData& data)
{
    Inspector out;
    if (!page.inspector_open || (!page.selected && !page.creating))
        return out;
    if (page.selected)
        for (const auto& r : data.forward_rules)
            if (r.id == *page.selected)
                out.rule = &r;
    if (out.rule) {
        out.title = "Forwarding rule";
        out.body = InspectorBody::Form;
        return out;
    }
    out.title = "New forwarding";
    out.body = page.kind_chosen ? InspectorBody::Form : InspectorBody::KindStep;
    return out;
}

KindLook kind_look(ForwardKind kind)
{
    switch (kind) {
    case ForwardKind::Local:
        return { "L", "#6cb6e8", "#132433", "#214a66" };
    case ForwardKind::Remote:
        return { "R", "#e0b552", "#2a2416", "#4a3d1c" };
    case ForwardKind::Dynamic:
        return { "D", "#b48ef0", "#221a33", "#3a2d55" };
    }
    return { "L", "#6cb6e8", "#132433", "#214a66" };
}

std::string segment_label(ForwardKind kind)
{
    return fmt::format("{}  {}", kind_look(kind).letter, kind_display_name(kind));
}

FormLabels form_labels(ForwardKind kind)
{
    switch (kind) {
    case ForwardKind::Local:
        return { "Local port", "Intermediate host", "Destination address",
            "Local forwarding opens a port on this computer. Connections to it travel over SSH to "
            "the "
            "intermediate host, which passes them on to the destination." };
    case ForwardKind::Remote:
        return { "Remote port", "Remote host", "Destination (from this computer)",
            "Remote forwarding opens a port on the remote host. Connections to it come back "
            "through the tunnel to an address this computer can reach, such as a local dev server "
            "receiving webhooks." };
    case ForwardKind::Dynamic:
        return { "Local SOCKS port", "Intermediate host", std::nullopt,
            "Dynamic forwarding runs a SOCKS proxy on this computer. Apps configured to use it can "
            "reach any address the intermediate host can reach." };
    }
    return form_labels(ForwardKind::Local);
}

std::optional<std::string> diagram_port(std::string_view text)
{
    if (auto port = parse_port(text))
        return std::to_string(*port);
    return std::nullopt;
}

std::optional<LiveLine> live_line(const PageState& page, const ForwardRule* rule,
    const std::set<ForwardId>& live, const std::map<TunnelId, TunnelStatus>& statuses)
{
    if (!rule || !live.contains(rule->id))
        return std::nullopt;
    if (auto running = page.running.find(rule->id); running != page.running.end())
        if (auto status = statuses.find(running->second); status != statuses.end()
            && status->second.state == tarvo_core::tunnel::TunnelState::Running)
            return LiveLine { fmt::format("Listening on {} \u00b7 {} active, {} total",
                                  status->second.listen, status->second.active,
                                  status->second.connections),
                true };
    return LiveLine { "Starting\u2026", false };
}

GroupChip group_chip(const app_state::VaultData& data, const std::optional<HostId>& via)
{
    if (const Host* host = find_host(data, via); host && host->group)
        for (const auto& g : data.groups)
            if (g.id == *host->group)
                return { g.name, g.color };
    return {};
}

bool draft_complete(const RuleDraft& draft)
{
    return parse_port(draft.listen_port) && draft.via
        && (draft.kind == ForwardKind::Dynamic || parse_port(draft.dest_port));
}

Footer footer(const RuleDraft& draft, const ForwardRule* rule, const std::set<ForwardId>& live)
{
    Footer out;
    const bool complete = draft_complete(draft);
    if (!rule) {
        out.can_save = complete;
        return out;
    }
    out.saved_rule = true;
    out.can_save = complete && !same(draft, RuleDraft::from_rule(*rule));
    out.live = live.contains(rule->id);
    return out;
}

DiagramFrame diagram_frame(double p)
{
    DiagramFrame f;
    if (p < 0.08)
        f.travel = 0;
    else if (p < 0.46)
        f.travel = 0.5 * ease((p - 0.08) / 0.38);
    else if (p < 0.54)
        f.travel = 0.5;
    else if (p < 0.92)
        f.travel = 0.5 + 0.5 * ease((p - 0.54) / 0.38);
    else
        f.travel = 1;
    const bool first_leg = p < 0.46;
    const bool middle = p >= 0.46 && p < 0.92;
    const bool passed = p >= 0.46;
    const bool arrived = p >= 0.92;
    f.lit[1] = passed;
    f.lit[2] = arrived;
    f.glow[0] = first_leg && p < 0.08;
    f.glow[1] = middle && p < 0.54;
    f.glow[2] = arrived;
    f.link_full[0] = passed;
    f.link_full[1] = arrived;
    if (first_leg && f.travel > 0)
        f.packet[0] = 2 * f.travel;
    if (middle && f.travel > 0.5)
        f.packet[1] = (f.travel - 0.5) * 2;
    return f;
}

DiagramNodes diagram_nodes(ForwardKind kind)
{
    switch (kind) {
    case ForwardKind::Local:
        return { { "This computer", "Intermediate host", "Destination" },
            { "icons/laptop.svg", "icons/server.svg", "icons/server.svg" }, "TCP" };
    case ForwardKind::Remote:
        return { { "Remote host", "This computer", "Destination" },
            { "icons/server.svg", "icons/laptop.svg", "icons/server.svg" }, "TCP" };
    case ForwardKind::Dynamic:
        return { { "This computer", "Intermediate host", "Anywhere" },
            { "icons/laptop.svg", "icons/server.svg", "icons/globe.svg" }, "SOCKS" };
    }
    return diagram_nodes(ForwardKind::Local);
}

} // namespace tarvo_state::forwarding
