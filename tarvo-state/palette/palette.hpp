#pragma once

// What the quick-connect palette shows for a query: titled groups of saved hosts, forward
// rules, the sections of Settings and a one-off target, each item with its action.
// Threading: plain functions over the snapshot; the UI thread calls them.

#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/settings/settings_page.hpp"

#include <array>
#include <cstddef>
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
    struct Settings { };
    std::variant<Os, Forward, AdHoc, Settings> value;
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
    struct ShowSettings {
        settings_page::SettingsPage page;
    };
    std::variant<StopForward, StartForward, OpenHost, QuickConnect, ShowSettings> value;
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

/// The hosts' texts that host_hits looks in, lower-cased once for a snapshot's hosts: a key in
/// the palette then searches one string instead of lower-casing every host again.
class HostIndex {
public:
    explicit HostIndex(const std::vector<Host>& hosts);
    /// The first `limit` of host_hits, over the hosts the index was made of.
    std::vector<HostHit> hits(const std::vector<Host>& hosts, std::string_view query,
        const std::vector<const Host*>& recent, std::size_t limit = SIZE_MAX) const;

private:
    std::string text_; // each host's match text and its target, each ended by a NUL
    std::vector<std::size_t> starts_; // where each host's text starts in text_, then the end
    std::string names_; // the names, lower-cased, one after another
    std::vector<std::size_t> name_starts_; // where each name starts in names_, then the end
};

/// The sections of the Settings page whose words the query's words begin (a query "sec" finds
/// Security; "settings" finds them all); none for an empty query. `query` already trimmed and
/// lower-cased.
std::vector<PaletteItem> settings_items(std::string_view query);

std::vector<PaletteGroup> groups(const app_state::VaultData& data,
    const std::set<HostId>& connected, const std::set<ForwardId>& running, std::string_view query);

/// The groups of the last query, built again only when the query, the snapshot (told by its
/// revision) or the live hosts and forwards change: the open palette draws every frame from it,
/// and a frame that changed none of them filters no host.
class GroupsMemo {
public:
    const std::vector<PaletteGroup>& groups(const app_state::VaultData& data,
        std::uint64_t revision, std::set<HostId> connected, std::set<ForwardId> running,
        std::string_view query);

private:
    struct Snapshot {
        std::uint64_t revision = 0;
        HostIndex index;
        std::vector<const Host*> recent;
    };
    std::optional<Snapshot> snapshot_;
    struct Inputs {
        std::uint64_t revision = 0;
        std::set<HostId> connected;
        std::set<ForwardId> running;
        std::string needle;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    std::optional<Inputs> built_;
    std::vector<PaletteGroup> groups_;
};

/// The groups' rows in group order: the list that the selection counts in.
std::vector<const PaletteItem*> rows(const std::vector<PaletteGroup>& groups);
/// The number of rows in each group, in group order.
std::vector<std::size_t> row_counts(const std::vector<PaletteGroup>& groups);

} // namespace tarvo_state::palette
