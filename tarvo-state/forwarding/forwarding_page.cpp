#include "tarvo-state/forwarding/forwarding_page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/pickers/picker.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::forwarding {

namespace {

    constexpr std::chrono::milliseconds REOPEN_GUARD { 300 };

    bool same_route(const ForwardRule& a, const ForwardRule& b)
    {
        return a.kind == b.kind && a.listen_port == b.listen_port && a.bind_addr == b.bind_addr
            && a.via_host == b.via_host && a.dest_host == b.dest_host && a.dest_port == b.dest_port;
    }

} // namespace

const ForwardRule* find_rule(const app_state::VaultData* data, const ForwardId& id)
{
    if (!data)
        return nullptr;
    for (const auto& r : data->forward_rules)
        if (r.id == id)
            return &r;
    return nullptr;
}

std::string_view kind_display_name(ForwardKind kind)
{
    switch (kind) {
    case ForwardKind::Local:
        return "Local";
    case ForwardKind::Remote:
        return "Remote";
    case ForwardKind::Dynamic:
        return "Dynamic";
    }
    return "Local";
}

std::set<ForwardId> live_set(
    const PageState& page, const std::map<TunnelId, TunnelStatus>& statuses)
{
    auto live = live_rules(page.running, statuses);
    live.insert(page.starting.begin(), page.starting.end());
    return live;
}

std::vector<ViaRow> via_rows(
    const app_state::VaultData* data, std::string_view query, const std::optional<HostId>& current)
{
    std::vector<ViaRow> out;
    if (!data)
        return out;
    for (const auto& host : data->hosts) {
        if (host.serial || !picker::matches(query, { host.name, host.addr }))
            continue;
        ViaRow row;
        row.title = host.name;
        if (host.group)
            for (const auto& g : data->groups)
                if (g.id == *host.group)
                    row.badge = g.name;
        row.detail = fmt::format("{}:{}", host.addr, host.port);
        row.host = host.id;
        row.selected = current == host.id;
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::pair<const Group*, std::size_t>> picker_groups(
    const app_state::VaultData* data, std::string_view query)
{
    if (!data)
        return {};
    auto groups = groups_with_rules(*data);
    const std::string needle = tarvo_base::text::lower(tarvo_base::text::trim(query));
    if (needle.empty())
        return groups;
    std::erase_if(groups, [&](const auto& g) {
        return tarvo_base::text::lower(g.first->name).find(needle) == std::string::npos;
    });
    return groups;
}

std::vector<ForwardId> list_items(
    const app_state::VaultData* data, std::string_view search, const PageState& page)
{
    std::vector<ForwardId> out;
    if (!data)
        return out;
    const auto rules = filter_rules(*data, search, page.group_filter);
    for (const auto& section : sections(*data, rules, page.by_direction)) {
        if (!page.collapsed.empty() && page.collapsed.contains(section.key))
            continue;
        for (const auto* rule : section.rules)
            out.push_back(rule->id);
    }
    return out;
}

bool group_query_keys(PageState& page, KeyLatches keys,
    const std::vector<std::pair<const Group*, std::size_t>>& visible, Instant now)
{
    if (keys.escape) {
        if (page.group_picker_open)
            page.group_picker_closed_at = now;
        page.group_picker_open = false;
        page.focus_group_query = false;
        return true;
    }
    if (keys.up || keys.down) {
        page.group_highlight
            = hosts::step_selection(page.group_highlight, keys.up ? -1 : 1, visible.size());
        return true;
    }
    if (keys.enter) {
        const std::size_t row = page.group_highlight.value_or(0);
        if (row < visible.size())
            hosts::toggle_group(page.group_filter, visible[row].first->id);
        return true;
    }
    return false;
}

void toggle_group_picker(PageState& page, Instant now)
{
    if (page.group_picker_open) {
        page.group_picker_closed_at = now;
        page.group_picker_open = false;
        page.focus_group_query = false;
        return;
    }
    if (page.group_picker_closed_at && now - *page.group_picker_closed_at < REOPEN_GUARD)
        return;
    page.group_picker_open = true;
    page.group_highlight.reset();
    page.focus_group_query = true;
}

void dismiss_overlays(PageState& page, bool& via_picker_open, Instant now)
{
    if (page.group_picker_open)
        page.group_picker_closed_at = now;
    else
        via_picker_open = false;
    page.group_picker_open = false;
    page.focus_group_query = false;
}

std::optional<RuleDraft> select_rule(
    PageState& page, const app_state::VaultData* data, const ForwardId& id)
{
    const ForwardRule* rule = find_rule(data, id);
    if (!rule)
        return std::nullopt;
    page.selected = id;
    page.creating = false;
    page.kind_chosen = true;
    page.inspector_open = true;
    auto draft = RuleDraft::from_rule(*rule);
    page.kind = draft.kind;
    page.via_host = draft.via;
    page.autostart = draft.autostart;
    return draft;
}

RuleDraft new_rule(PageState& page, const app_state::VaultData* data)
{
    std::optional<HostId> via;
    if (data) {
        if (page.selected)
            if (const ForwardRule* rule = find_rule(data, *page.selected))
                via = rule->via_host;
        if (!via)
            for (const auto& host : data->hosts)
                if (!host.serial) {
                    via = host.id;
                    break;
                }
    }
    page.selected.reset();
    page.creating = true;
    page.kind_chosen = false;
    page.inspector_open = true;
    RuleDraft draft;
    draft.via = via;
    page.kind = draft.kind;
    page.via_host = draft.via;
    page.autostart = draft.autostart;
    return draft;
}

std::optional<SavePlan> plan_save(const PageState& page, const RuleDraft& draft,
    const app_state::VaultData& data, const std::set<ForwardId>& live, const ForwardId& new_id)
{
    if (!page.creating && !page.selected)
        return std::nullopt;
    const ForwardRule* old = page.selected ? find_rule(&data, *page.selected) : nullptr;
    const auto listen = parse_port(draft.listen_port);
    if (!listen || !draft.via)
        return std::nullopt;
    ForwardRule rule;
    if (draft.kind == ForwardKind::Dynamic) {
        rule.dest_port = 0;
    } else {
        const auto dest = parse_port(draft.dest_port);
        if (!dest)
            return std::nullopt;
        rule.dest_port = *dest;
        rule.dest_host = std::string(tarvo_base::text::trim(draft.dest_host));
    }
    rule.kind = draft.kind;
    rule.listen_port = *listen;
    const auto label = tarvo_base::text::trim(draft.label);
    rule.label = label.empty() ? fmt::format("{} {}", kind_display_name(draft.kind), *listen)
                               : std::string(label);
    rule.bind_addr = std::string(tarvo_base::text::trim(draft.bind_addr));
    rule.via_host = *draft.via;
    rule.autostart = draft.autostart;
    rule.id = old ? old->id : new_id;
    rule.position = old ? old->position : static_cast<std::int64_t>(data.forward_rules.size());
    SavePlan plan;
    plan.update = old != nullptr;
    if (old) {
        plan.restart = live.contains(old->id) && !same_route(*old, rule);
        if (old->via_host != rule.via_host)
            plan.old_via = old->via_host;
    }
    plan.rule = std::move(rule);
    return plan;
}

std::string saved_notice(const std::string& label, bool restarted)
{
    return restarted ? fmt::format("Saved and restarted \"{}\".", label)
                     : fmt::format("Saved \"{}\".", label);
}

DeleteQuestion delete_question(const std::string& label, bool live)
{
    return { fmt::format("Delete \"{}\"?", label),
        live ? "The forwarding rule is removed from the vault. It is running and stops now."
             : "The forwarding rule is removed from the vault.",
        "Delete" };
}

} // namespace tarvo_state::forwarding
