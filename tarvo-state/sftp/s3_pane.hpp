#pragma once

// The Files page's object-storage pane as plain state: which saved S3 connection it shows, the
// path and the listing in force, the filter, the selection with its anchor and keyboard row,
// the context menu and the notice, and the cancel flags of its running transfers. The texts it
// shows (location, provider line, summary, questions) are worked out here too.
// Paths: the empty path is the root (the bucket list, or the pinned bucket's top level);
// "media/photos/" is the prefix photos/ of bucket media; opened folders end with "/".
// Threading: plain values and functions, owned by the UI thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-db/s3/s3.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::s3 {

using tarvo_core::model::Database;
using tarvo_core::model::DatabaseId;
using tarvo_db::S3Entry;
using tarvo_db::s3::S3Item;
using tarvo_db::s3::TransferId;

struct S3PaneState {
    DatabaseId database {};
    tarvo_core::model::SessionId session {};
    std::string path;
    std::vector<S3Entry> entries;
    /// The listing in force stopped at the page cap; more entries stand behind it.
    bool cut = false;
    /// Objects of the level whose key cannot be shown.
    std::size_t unreadable = 0;
    bool loading = false;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    std::uint64_t generation = 0;
    std::set<std::size_t> selection;
    std::optional<std::size_t> anchor;
    std::optional<std::size_t> cursor;
    std::string filter;
    bool filter_open = false;
    std::optional<std::pair<float, float>> menu;
    bool editing_path = false;
    std::map<TransferId, std::shared_ptr<std::atomic<bool>>> cancels;
};

/// The record of the pane's database in the vault's list; none when it was removed.
const Database* find_database(const std::vector<Database>& databases, const DatabaseId& id);

/// The address of a path: "s3://", "host:/" or "account:/", the pinned bucket, then the path.
std::string location(const Database& database, std::string_view path);
/// "Amazon S3 · eu-west-1", "MinIO", "Cloudflare R2"; empty for no record.
std::string provider_line(const Database* database);

/// The entries whose name (trailing "/" left out) holds the trimmed, lower-cased filter.
std::vector<std::size_t> visible(const S3PaneState& pane);

/// Starts a listing of `path`: the generation its result must match. The filter stays in
/// force, in every folder.
std::uint64_t begin_list(S3PaneState& pane, std::string path);
/// Applies a listing's result when it is the latest; true when applied.
bool apply_list(S3PaneState& pane, std::uint64_t generation,
    tarvo_base::Result<tarvo_db::s3::Listed, std::string> result);
/// The path one level up ("" at the root).
std::string up_path(std::string_view path);
/// A path typed into the path field, turned back into a pane path: the location head and
/// pinned bucket removed, "s3://…", "/…" or relative to `current`, then "." and ".." resolved.
std::string typed_path(
    const Database& database, const std::string& current, std::string_view typed);

/// Arrow keys over the visible entries; the row to scroll to (lines above the entries counted).
std::optional<std::size_t> step(S3PaneState& pane, bool up, bool extend);
/// A single left click on entry `r` with the release's modifiers.
void click(S3PaneState& pane, std::size_t r, bool ctrl, bool shift);
/// The right button on entry `r` (none: the list's empty space) opens the menu at `at`.
void right_click(S3PaneState& pane, std::optional<std::size_t> r, std::pair<float, float> at);

S3Item item_of(const S3PaneState& pane, std::size_t index);
/// The selection in ascending order as job items.
std::vector<S3Item> selected_items(const S3PaneState& pane);

/// "Loading…", "2 of 12 selected", "3 of 12 items", "1 item".
std::string summary(const S3PaneState& pane);
/// The pane's line for a level cut at the page cap.
std::string cut_text(std::size_t shown);
/// The notice of objects the server listed whose key cannot be shown.
std::string unreadable_text(std::size_t count);

struct Question {
    std::string title;
    std::string message;
};
Question delete_question(const std::vector<S3Item>& items, const std::string& database_name);
/// The marker key of a typed folder name under `path`; none for a name of only spaces and "/".
std::optional<std::string> new_folder_key(const std::string& path, std::string_view typed);

} // namespace tarvo_state::s3
