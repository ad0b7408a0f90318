#pragma once

// The Files page's model: what each of its two panes shows (place, session, folder, rows,
// history, selection, filter), how a finished listing is applied, how keys and clicks move the
// selection, how a copy between the panes becomes a batch of jobs and how its conflicts are
// asked about, and the transfers list with its pruning and texts.
// Threading: plain values and functions; the UI thread owns the panes, listings are built on
// workers and handed over as shared immutable rows.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/sftp/copy_batch.hpp"
#include "tarvo-core/sftp/transfer.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-state/sftp/sftp.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo_state::sftp {

using tarvo_core::model::HostId;
using tarvo_core::model::SessionId;
using tarvo_core::sftp::TransferId;
using tarvo_core::sftp::TransferProgress;

enum class Side : std::uint8_t { Left = 0, Right = 1 };
inline Side other(Side s)
{
    return s == Side::Left ? Side::Right : Side::Left;
}
inline std::size_t index(Side s)
{
    return static_cast<std::size_t>(s);
}

enum class ListNav : std::uint8_t { Go = 0, Back = 1, Forward = 2, Refresh = 3 };

/// What a pane shows: nothing (its places picker), this computer, or a saved host.
struct Place {
    enum class Kind : std::uint8_t { None, ThisComputer, Host };
    Kind kind = Kind::None;
    HostId host {};

    static Place none() { return {}; }
    static Place this_computer() { return { Kind::ThisComputer, {} }; }
    static Place of_host(HostId id) { return { Kind::Host, id }; }
    bool operator==(const Place& o) const
    {
        return kind == o.kind && (kind != Kind::Host || host == o.host);
    }
};

/// One finished listing, built off the UI thread.
struct Loaded {
    std::string path;
    std::vector<std::pair<std::string, std::string>> crumbs; // label, folder
    std::size_t folded_crumbs = 0;
    std::string filter;
    Rows rows;
    Rows visible;
    bool show_hidden = true;
};

/// Builds the rows of a listed folder: the parent row, sorted entries, their texts and the
/// rows that pass the filter.
Loaded build_loaded(std::string folder, std::vector<Entry> entries, std::int64_t utc_offset,
    bool with_permissions, std::string filter, bool show_hidden);

inline constexpr std::size_t HISTORY_LIMIT = 100;
inline constexpr const char* CONNECT_TIMEOUT_TEXT
    = "The connection did not come up within 30 seconds.";
/// What a pane that had shown no folder yet shows once its first listing was stopped.
inline constexpr const char* LISTING_STOPPED_TEXT = "The listing was stopped. Ctrl+R lists again.";

/// What a host pane's header shows, looked up in the vault once per place and vault change.
struct HostHeader {
    std::optional<std::string> os_hint;
    std::string name;
    std::string detail;
};

/// The plain state of one pane.
struct PaneState {
    Place place;
    std::optional<SessionId> session;
    bool connecting = false;
    bool root = false;

    std::string path;
    std::vector<std::pair<std::string, std::string>> crumbs;
    std::size_t folded_crumbs = 0;
    /// Filled by the first frame that draws a host place; emptied by a new place or vault change.
    std::optional<HostHeader> header;
    std::vector<std::string> history;
    std::size_t history_index = 0;
    Rows rows = std::make_shared<const std::vector<DisplayRow>>();
    Rows visible = std::make_shared<const std::vector<DisplayRow>>();
    std::string count_label = "0 items";
    std::optional<std::string> error;
    bool loading = false;
    std::uint64_t generation = 0;
    Selection selection;

    std::string filter;
    bool filter_open = false;
    bool show_hidden = true;
    bool editing_path = false;
    bool picker_open = false;
    /// Window point of the open context menu.
    std::optional<std::pair<float, float>> menu_at;

    /// Points the pane at a new place and forgets everything of the old one.
    void show(Place next);
    /// Applies the filter and the hidden setting to the rows again; clears the selection.
    void narrow();
    /// Shows a host folder and takes files: a host pane with a session that is not connecting,
    /// or this computer.
    bool usable() const;
    bool can_back() const { return history_index > 0 && history_index < history.size(); }
    bool can_forward() const { return history_index + 1 < history.size(); }
};

/// What starting a listing decided: nothing (no place, or a host still connecting), else the
/// generation the result must still match and the folder to list.
struct ListStart {
    std::uint64_t generation = 0;
    std::string target;
    std::string filter;
    bool show_hidden = true;
    /// Going to another folder ended the filter in force: the caller empties its box.
    bool filter_ended = false;
};
/// Going to another folder than the one shown ends the filter; a refresh keeps it.
std::optional<ListStart> begin_listing(PaneState& pane, const std::optional<std::string>& path);
/// The running listing is given up: its result will be dropped, and the pane keeps the folder
/// it showed (one that showed none says so).
void end_listing(PaneState& pane);

/// What applying a listing left for the caller: a message for the status bar, and whether the
/// row list goes back to its top (another folder, or rows narrowed again by a filter or the
/// hidden setting changed while it listed); the same folder listed again keeps its place.
struct Applied {
    bool applied = false;
    std::optional<std::string> status_error;
    bool to_top = false;
};
/// A finished listing: the rows, or the error of reading the folder (this computer's or a host's).
using Listed = tarvo_base::Result<Loaded, tarvo_core::ssh::error::Error>;
Applied apply_listed(PaneState& pane, std::uint64_t generation, Listed result, ListNav nav);

/// Arrow keys: moves the cursor by `delta` rows (clamped), selecting only it or, with
/// `extend`, the range from the anchor. Nothing in an empty pane. Returns the new cursor.
std::optional<std::size_t> step(PaneState& pane, long delta, bool extend);
/// A click on a row with its modifiers.
void click_row(PaneState& pane, std::size_t row, bool shift, bool toggle);
/// Every row but "..".
void select_all(PaneState& pane);
/// The selected rows in order, without "..".
std::vector<DisplayRow> selected_rows(const PaneState& pane);
/// The row that Open and Rename act on: the selection holds exactly one row, and it is not "..".
std::optional<DisplayRow> single_entry(const PaneState& pane);

/// Which rows of a pane's context menu can be clicked. A pane that is not usable (a host
/// connecting again, a place taken away) offers only the hidden-files switch and Close, which
/// are always on; permissions are edited on a host only.
struct PaneMenuRules {
    bool open = false;
    bool copy = false;
    bool rename = false;
    bool remove = false;
    bool refresh = false;
    bool new_folder = false;
    bool select_all = false;
    bool permissions = false;
};
PaneMenuRules pane_menu_rules(const PaneState& pane, bool other_usable);

// ----- render statistics -----

/// The page's render counters, written to the debug log at most once a second.
struct RenderStats {
    std::uint64_t count = 0;
    std::chrono::steady_clock::duration last_build {};
    std::optional<std::chrono::steady_clock::time_point> last_log;

    /// True when a statistics line is due at `now`; it then moves `last_log` on. A clock that
    /// reads earlier than the last line counts as less than a second.
    bool log_due(std::chrono::steady_clock::time_point now);
};

/// A duration as "1.234ms", "56.000µs" or "2.500s".
std::string duration_text(std::chrono::steady_clock::duration d);

// ----- copy batches -----

/// Where one side of a copy lives, a job and a batch: the copy service's own.
using Target = tarvo_core::sftp::files::CopyTarget;
using Job = tarvo_core::sftp::files::CopyJob;
using Batch = tarvo_core::sftp::files::CopyBatch;
/// The pane's side of a copy: none for no place, a connecting host or one without a session.
std::optional<Target> target_of(const PaneState& pane);
/// A link of a host is copied as a file, a link of this computer as what it points to; ".."
/// is never a job.
Batch batch_from_rows(
    const std::vector<DisplayRow>& rows, Target source, Target dest, std::string dest_dir);
/// Jobs of paths dropped from the desktop, named by their last component.
Batch batch_from_paths(const std::vector<std::string>& paths, Target dest, std::string dest_dir);

/// The replace question after a batch: title, text and the confirm label.
struct ReplaceQuestion {
    std::string title;
    std::string message;
    std::string confirm_label = "Replace";
};
ReplaceQuestion replace_question(
    const std::vector<Job>& conflicts, const std::string& dest_dir, bool dest_is_session);

// ----- transfers list -----

using Transfers = std::map<TransferId, std::shared_ptr<const TransferProgress>>;
inline constexpr std::size_t KEPT_FINISHED = 20;

/// Drops the oldest finished transfers beyond 20 once 21 or more have finished.
void prune_transfers(Transfers& transfers, std::set<TransferId>& shown_done);
/// Drops the done and cancelled transfers already drawn (the user's refresh of a pane); failed
/// and partly done ones stay.
void drop_shown(Transfers& transfers, std::set<TransferId>& shown_done);
/// A transfer that goes again after its connection came back (the same session, kind and
/// name as an earlier failed one) takes the failed row's place: the panel does not keep a red
/// row for a file the retry delivered.
void replace_retried(Transfers& transfers, const TransferProgress& incoming);

struct TransferTexts {
    std::string kind;
    std::string amount;
    /// The state's word ("Done", "Partly done", "Cancelled", "Failed") or the running share.
    std::string status;
    /// The bar's filled part, 0 to 1.
    float fraction = 0;
    /// What an ended transfer says besides its word: the failure, or the note of what it left
    /// out or found changed; shown on a line of its own under the row.
    std::optional<std::string> detail;
};
/// `waiting`: a running transfer that has not moved for a while says so in place of its share.
TransferTexts transfer_texts(const TransferProgress& t, bool waiting = false);

/// How long a running transfer goes without moving before its row says it waits.
inline constexpr std::chrono::seconds STALL_AFTER { 5 };
inline constexpr const char* WAITING_TEXT = "Waiting for the server\u2026";

/// When each running transfer last moved, as the transfers panel saw it: a row whose bytes stop
/// (the connection stalled, the server stopped answering) says so after STALL_AFTER instead of
/// showing its last share as if it were current, and shows its share again once bytes move.
class TransferPace {
public:
    using Instant = std::chrono::steady_clock::time_point;
    /// Notes the list at `now`: a transfer first seen, or whose amount changed, moved now;
    /// those that ended or left the list are forgotten.
    void note(const Transfers& transfers, Instant now);
    /// A running transfer that has not moved for STALL_AFTER (one never noted has just moved).
    bool waiting(const TransferProgress& t, Instant now) const;
    /// The first moment after `now` at which a running transfer noted here starts to wait.
    std::optional<Instant> next_change(Instant now) const;

private:
    struct Seen {
        std::uint64_t done = 0;
        Instant moved;
    };
    std::map<TransferId, Seen> seen_;
};

/// "Delete", "Delete 3 items" questions and the texts of the page's dialogs.
std::string delete_title(const std::vector<DisplayRow>& rows);
/// What the delete question says will go, and from where ("this computer" or "the server"): a
/// folder with everything in it, a file, or several items. A link, also one to a folder, is a
/// file: only the link goes.
std::string delete_text(const std::vector<DisplayRow>& rows, bool on_server);
/// The rename dialog's title for the row's name.
std::string rename_title(std::string_view name);
inline constexpr const char* RENAME_TEXT = "The new name, in the same folder.";
/// Parses an octal permission text ("755", "0644", "4755"): trimmed, three or four octal digits.
std::optional<std::uint32_t> parse_octal_mode(std::string_view text);
/// The mode a permissions dialog starts with: the bits as chmod takes them, three digits below
/// 1000 octal, else four.
std::string mode_text(std::uint32_t mode);
/// The permissions dialog's title for the chosen rows.
std::string permissions_title(const std::vector<DisplayRow>& rows);
inline constexpr const char* PERMISSIONS_TEXT
    = "An octal mode, as chmod takes it: 644 for a file, 755 for a folder or a script.";
/// The status line's text for a typed mode that is not one.
std::string bad_mode_text(std::string_view typed);
/// The name typed in the new-folder dialog, trimmed; none when nothing is left.
std::optional<std::string> folder_name(std::string_view typed);
/// The name typed in a rename dialog, trimmed; none when nothing is left or it is the entry's
/// own name unchanged (a change of letter case is a change). A "/" in it names a place below
/// the folder; the engines refuse what they cannot use.
std::optional<std::string> renamed_to(std::string_view typed, std::string_view current);

} // namespace tarvo_state::sftp
