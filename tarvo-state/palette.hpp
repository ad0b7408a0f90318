#pragma once

// What the quick-connect palette shows for a query: titled groups of saved hosts, forward
// rules and a one-off target, each item with its action.
// Threading: plain functions over the snapshot; the UI thread calls them.

#include "tarvo-state/app_state.hpp"
#include "tarvo-state/hosts.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::palette {

using tarvo_core::model::ForwardId;
using tarvo_core::model::ForwardKind;
using tarvo_core::model::Host;
using tarvo_core::model::HostId;

struct PaletteIcon {
    struct Os {
        std::optional<std::string> hint;
    };
    struct Forward {
        ForwardKind kind;
    };
    struct AdHoc { };
    std::variant<Os, Forward, AdHoc> value;
};

struct PaletteAction {
    struct StopForward {
        ForwardId rule;
    };
    struct StartForward {
        ForwardId rule;
    };
    struct OpenHost {
        HostId host;
    };
    struct QuickConnect {
        hosts::AdHocTarget target;
    };
    std::variant<StopForward, StartForward, OpenHost, QuickConnect> value;
};

struct PaletteItem {
    std::string title;
    std::string subtitle;
    std::optional<std::string> accent;
    PaletteIcon icon;
    PaletteAction action;
    std::string_view hint;
    std::optional<std::string_view> badge;
};

struct PaletteGroup {
    std::string_view heading;
    std::vector<PaletteItem> items;
};

/// user "@" addr, then ":" port unless it is 22.
std::string host_target(const Host& host);
/// Hosts of the session logs, newest start first, each once; deleted hosts skipped.
std::vector<const Host*> recent_hosts(const app_state::VaultData& data);

struct HostHit {
    const Host* host;
    std::array<std::uint64_t, 3> key; // closeness, recency, position
};
/// `query` already trimmed and lower-cased.
std::vector<HostHit> host_hits(
    const std::vector<Host>& hosts, std::string_view query, const std::vector<const Host*>& recent);

std::vector<PaletteGroup> groups(const app_state::VaultData& data,
    const std::set<HostId>& connected, const std::set<ForwardId>& running, std::string_view query);

/// The groups' rows in group order: the list that the selection counts in.
std::vector<const PaletteItem*> rows(const std::vector<PaletteGroup>& groups);
/// The number of rows in each group, in group order.
std::vector<std::size_t> row_counts(const std::vector<PaletteGroup>& groups);

} // namespace tarvo_state::palette
