#pragma once

// The port-forwarding page's model: port fields, the rule form, tunnel requests, live
// rules, search, route texts and the sections of the rule list.
// Threading: plain functions over the snapshot; the UI thread calls them.

#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-core/tunnel/records.hpp"
#include "tarvo-state/app/app_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::forwarding {

using tarvo_core::model::ForwardId;
using tarvo_core::model::ForwardKind;
using tarvo_core::model::ForwardRule;
using tarvo_core::model::Group;
using tarvo_core::model::GroupId;
using tarvo_core::model::Host;
using tarvo_core::model::HostId;
using tarvo_core::tunnel::TunnelId;
using tarvo_core::tunnel::TunnelKind;
using tarvo_core::tunnel::TunnelSpec;
using tarvo_core::tunnel::TunnelStatus;

/// 1 to 65535 with an optional "+", white space trimmed; anything else is none.
std::optional<std::uint16_t> parse_port(std::string_view text);

struct RuleDraft {
    std::string label;
    std::string listen_port;
    std::string bind_addr;
    std::string dest_host;
    std::string dest_port;
    std::optional<HostId> via;
    bool autostart = false;
    ForwardKind kind = ForwardKind::Local;

    static RuleDraft from_rule(const ForwardRule& rule);
};

using tarvo_core::ssh::connect::tunnel_spec;
std::set<ForwardId> live_rules(
    const std::map<ForwardId, TunnelId>& started, const std::map<TunnelId, TunnelStatus>& statuses);
std::string route(const ForwardRule& rule, const std::vector<Host>& hosts);
bool rule_matches(const ForwardRule& rule, const std::vector<Host>& hosts, std::string_view search);
/// The group of the rule's via host, when that host is in the snapshot and has one.
std::optional<GroupId> rule_group(const ForwardRule& rule, const std::vector<Host>& hosts);
std::vector<const ForwardRule*> filter_rules(
    const app_state::VaultData& data, std::string_view search, const std::vector<GroupId>& groups);
std::vector<std::pair<const Group*, std::size_t>> groups_with_rules(
    const app_state::VaultData& data);

struct RuleSection {
    std::string key;
    std::string title;
    std::string color;
    std::vector<const ForwardRule*> rules;
};
std::vector<RuleSection> sections(const app_state::VaultData& data,
    const std::vector<const ForwardRule*>& rules, bool by_direction);

} // namespace tarvo_state::forwarding
