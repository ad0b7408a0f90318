#pragma once

// The Port Forwarding page as plain state: its filters, folded sections, inspector modes,
// the two pickers' rows and keys, the order of its keyboard list, and the saving and
// deleting of rules. The page's text inputs and drawing are the view's; what they hold is
// passed in as a `RuleDraft`.
// Threading: plain values and functions; the owning window's UI thread uses them.

#include "tarvo-state/forwarding/forwarding.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_state::forwarding {

using Instant = std::chrono::steady_clock::time_point;
using tarvo_core::model::SessionId;

/// Everything of the page that is not an input: filters, modes and the window's forwards.
struct PageState {
    std::vector<GroupId> group_filter; // in the order chosen; empty: no filter
    bool group_picker_open = false;
    std::optional<std::size_t> group_highlight;
    std::optional<Instant> group_picker_closed_at;
    bool focus_group_query = false; // one-shot focus request
    bool by_direction = false; // "Group by": vault group (false) or direction
    std::set<std::string> collapsed; // keys of folded sections
    bool inspector_open = true;
    std::optional<ForwardId> selected;
    bool creating = false;
    bool kind_chosen = true;
    bool focus_form = false; // one-shot focus request
    std::optional<HostId> via_host;
    bool autostart = false;
    ForwardKind kind = ForwardKind::Local;
    // The forwards this window runs.
    std::map<HostId, SessionId> private_sessions; // sessions the page opened itself
    std::map<ForwardId, TunnelId> running;
    std::set<ForwardId> starting;
    /// The start each starting rule waits for: a save that restarts a rule whose start is
    /// still under way starts it again, and only the latest start's result counts.
    std::map<ForwardId, std::uint64_t> start_tickets;
    std::uint64_t last_ticket = 0;
};

/// The saved rule with the id; null when it is not in the vault (or no vault is open).
const ForwardRule* find_rule(const app_state::VaultData* data, const ForwardId& id);

/// The rules that count as live: running ones whose tunnel is starting, running or not
/// reported yet, and those whose start is under way.
std::set<ForwardId> live_set(
    const PageState& page, const std::map<TunnelId, TunnelStatus>& statuses);

/// One row of the via-host picker.
struct ViaRow {
    std::string title;
    std::optional<std::string> badge; // the host's group
    std::string detail; // "address:port"
    HostId host;
    bool selected = false;
    friend bool operator==(const ViaRow&, const ViaRow&) = default;
};
/// The hosts that may carry a forward (not serial consoles) matching `query` by name and
/// address, in snapshot order; none without a vault.
std::vector<ViaRow> via_rows(
    const app_state::VaultData* data, std::string_view query, const std::optional<HostId>& current);

/// The groups holding rules whose name contains the trimmed, lower-cased query.
std::vector<std::pair<const Group*, std::size_t>> picker_groups(
    const app_state::VaultData* data, std::string_view query);

/// The rules of the visible (unfolded) sections in display order: the keyboard list.
std::vector<ForwardId> list_items(
    const app_state::VaultData* data, std::string_view search, const PageState& page);

/// The latches of a single-line input that the group-query box reads.
struct KeyLatches {
    bool enter = false;
    bool escape = false;
    bool up = false;
    bool down = false;
};
/// The group-query box's keys: Escape closes the picker, Up and Down move the highlight
/// (Up wins), Enter toggles the highlighted (or first) visible group. True when the page
/// must be drawn again.
bool group_query_keys(PageState& page, KeyLatches keys,
    const std::vector<std::pair<const Group*, std::size_t>>& visible, Instant now);
/// The filter button and its shortcut: closes an open picker (noting when), else opens it
/// unless it closed less than 300 ms ago (the click that closed it is the same gesture).
void toggle_group_picker(PageState& page, Instant now);
/// Escape for the window: closes the group picker (noting when it was open), otherwise the
/// via-host picker; the group-query focus request is dropped.
void dismiss_overlays(PageState& page, bool& via_picker_open, Instant now);

/// Loads a saved rule into the form; none (nothing changes) when it is not in the vault.
std::optional<RuleDraft> select_rule(
    PageState& page, const app_state::VaultData* data, const ForwardId& id);
/// A new rule: the kind step first, the via host of the selected rule or the first host
/// that is not a serial console.
RuleDraft new_rule(PageState& page, const app_state::VaultData* data);

/// What a save of the form does.
struct SavePlan {
    ForwardRule rule; // as it is stored
    bool update = false; // an old rule is overwritten, else a new one inserted
    bool restart = false; // it was live and its route changed
    std::optional<HostId> old_via; // when the via host changed
};
/// None when the form is not complete (no message is shown for it); `live` is the page's
/// live set.
std::optional<SavePlan> plan_save(const PageState& page, const RuleDraft& draft,
    const app_state::VaultData& data, const std::set<ForwardId>& live, const ForwardId& new_id);
/// "Saved "{}"." or "Saved and restarted "{}"."
std::string saved_notice(const std::string& label, bool restarted);

struct DeleteQuestion {
    std::string title;
    std::string message;
    std::string confirm_label;
};
DeleteQuestion delete_question(const std::string& label, bool live);

/// The display name of a kind: "Local", "Remote" or "Dynamic".
std::string_view kind_display_name(ForwardKind kind);

} // namespace tarvo_state::forwarding
