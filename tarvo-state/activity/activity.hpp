#pragma once

// The activity panel's data: its tabs, column tables, rows and cells, the problems of a
// window and the per-window panel state, with the problem list built from plain facts
// about the window's tabs, tunnels and error line.
// Threading: plain values and functions; the owning window's UI thread uses them.

#include "tarvo-core/tunnel/records.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo_state::activity {

using tarvo_core::tunnel::TunnelId;
using Instant = std::chrono::steady_clock::time_point;

/// "just now", "5m", "1h 0m" or "3d 0h".
std::string format_elapsed(std::uint64_t seconds);
/// The first moment after `now` at which the format_elapsed text of a span begun at one of
/// `starts` changes (the next whole minute of the one whose minute ends first); none without
/// starts.
std::optional<Instant> next_elapsed_change(std::span<const Instant> starts, Instant now);
/// The local time of day as "HH:MM" (UTC when the zone cannot be determined).
std::string clock_now();

/// The table the panel shows; the order is that of the tab buttons.
enum class ActivityTab : std::uint8_t { PortForwards = 0, Sessions = 1, Problems = 2 };
inline constexpr ActivityTab ACTIVITY_TABS[]
    = { ActivityTab::PortForwards, ActivityTab::Sessions, ActivityTab::Problems };
std::string_view tab_label(ActivityTab tab);
std::string_view empty_text(ActivityTab tab);

enum class ProblemSource : std::uint8_t { Ssh = 0, Forward = 1, Proxy = 2, App = 3, Database = 4 };
/// "ssh", "forward", "proxy", "app" or "database".
std::string_view source_name(ProblemSource source);

/// A statement that failed and the line reported with it.
using QueryLine = std::pair<std::string, std::uint64_t>;

/// One line of trouble the user should know about.
struct Problem {
    std::string key;
    std::string message;
    std::string subject;
    std::optional<QueryLine> query;
    bool warning = false;
    ProblemSource source = ProblemSource::App;

    friend bool operator==(const Problem&, const Problem&) = default;
};

/// One column of a table: a fixed width, or a minimum width with a grow factor.
struct Column {
    enum class Kind : std::uint8_t { Fixed, Flex };
    std::string_view header;
    Kind kind = Kind::Fixed;
    float width = 0;
    float grow = 0;
};
/// The static column table of a tab; the first column is the row's title.
std::span<const Column> columns(ActivityTab tab);

enum class BadgeColour : std::uint8_t {
    Accent = 0,
    Violet = 1,
    Warning = 2,
    Danger = 3,
    Neutral = 4
};
enum class RowStatus : std::uint8_t { Good = 0, Pending = 1, Warning = 2, Failed = 3, Idle = 4 };

/// One cell after the title column: plain text (monospace, muted) or an outlined badge.
struct Cell {
    enum class Kind : std::uint8_t { Text, Badge };
    Kind kind = Kind::Text;
    bool mono = false;
    bool muted = false;
    BadgeColour badge = BadgeColour::Accent;
    std::string text;

    static Cell plain(std::string text, bool mono = false, bool muted = false)
    {
        return Cell { Kind::Text, mono, muted, BadgeColour::Accent, std::move(text) };
    }
    static Cell pill(BadgeColour colour, std::string text)
    {
        return Cell { Kind::Badge, false, false, colour, std::move(text) };
    }
    friend bool operator==(const Cell&, const Cell&) = default;
};

/// What an expanded problem row shows: the message as received and the failed query.
struct RowDetail {
    std::string message;
    std::optional<QueryLine> query;
    friend bool operator==(const RowDetail&, const RowDetail&) = default;
};

struct Row {
    std::string key;
    std::string label;
    std::vector<Cell> cells;
    std::optional<RowDetail> detail;
    RowStatus status = RowStatus::Good;
};

/// The activity state of one window; nothing of it is saved.
struct ActivityState {
    /// "user@host" of this machine, shown for local terminal rows.
    std::string local_identity;
    /// Per tab id: when the tab was first seen and that moment's "%H:%M".
    std::map<std::uint64_t, std::pair<Instant, std::string>> tab_started;
    /// Problems of failed tunnels, in tunnel id order.
    std::map<TunnelId, Problem> tunnel_problems;
    /// Per problem key: the "%H:%M" when the key first appeared.
    std::unordered_map<std::string, std::string> first_seen;
    /// Keys the user cleared; they stay hidden for the life of the window.
    std::set<std::string> dismissed;
    /// Failed database operations, oldest first.
    std::vector<Problem> db_problems;
    /// Key of the selected (expanded) row.
    std::optional<std::string> selected;
    /// The copy button showing "Copied" and the number of that copy.
    std::optional<std::pair<std::string, std::uint64_t>> flash;
    ActivityTab tab = ActivityTab::PortForwards;
    std::uint64_t db_problem_seq = 0;
    std::uint64_t flash_seq = 0;
    /// When a frame was last asked for, for the panel's next change of an elapsed time: the
    /// panel draws only when something changes, and the passing of a minute is a change.
    std::optional<Instant> refresh_at;

    explicit ActivityState(std::string identity = {})
        : local_identity(std::move(identity))
    {
    }
};

/// USER (or "me" when unset or not UTF-8), an at sign and the machine's node name.
std::string local_identity_label();

/// An SSH tab as the problem list and the sessions table see it.
enum class SshState : std::uint8_t { Connecting, Connected, Reconnecting, Failed, Ended };
struct SshTabFacts {
    std::uint64_t tab_id = 0;
    SshState state = SshState::Connecting;
    /// The failure text of a failed tab, the reason of a reconnecting one.
    std::string state_text;
    /// "user@host:port".
    std::string target;
    bool via_proxy = false;
};

/// A tunnel status as the problem list sees it.
struct TunnelFacts {
    TunnelId id = 0;
    bool failed = false;
    std::string listen;
    std::optional<std::string> error;
};

/// "tun-{}".
std::string tunnel_text(TunnelId id);
/// The target text cut before its last ':' (all of it when it has none).
std::string_view session_subject(std::string_view target);

/// Every current problem: failed tunnels, failed and reconnecting SSH tabs (in tab order),
/// the window's error line, then failed database operations.
std::vector<Problem> problems(const ActivityState& state, std::span<const SshTabFacts> ssh_tabs,
    const std::optional<std::string>& status_error);
/// The problems whose key the user has not dismissed, order kept.
std::vector<Problem> open_problems(const ActivityState& state, std::vector<Problem> all);
/// Dismisses every key of `all` and empties the tunnel and database lists; the caller
/// clears the window's error line.
void clear_problems(ActivityState& state, const std::vector<Problem>& all);
/// Records a failed database operation under the next "db:{}" key and returns the key.
std::string db_failed(
    ActivityState& state, std::string subject, std::string message, std::optional<QueryLine> query);

/// Frame bookkeeping, step 1: forgets closed tabs and stamps new ones.
void track_tabs(ActivityState& state, std::span<const std::uint64_t> tab_ids, Instant now,
    const std::string& clock);
/// Step 2: records each failed tunnel once; recovered tunnels keep their problem.
void track_tunnels(ActivityState& state, std::span<const TunnelFacts> tunnels);
/// Step 3: keeps first-seen times for exactly the current problem keys.
void track_first_seen(
    ActivityState& state, const std::vector<Problem>& all, const std::string& clock);

/// Copy flashes: the next flash number is stored with the button's key and returned.
std::uint64_t start_flash(ActivityState& state, std::string key);
/// Ends the flash `number` if it is still the one shown; true when it was.
bool end_flash(ActivityState& state, std::uint64_t number);
/// A click on a row: selects it, or deselects it when it was selected.
void toggle_selected(ActivityState& state, const std::string& key);

} // namespace tarvo_state::activity
