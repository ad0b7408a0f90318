#pragma once

// The model behind each pane of the file browser: ordered listing rows with their texts,
// hidden and filtered rows, counts, selection, breadcrumbs, typed paths and path joins.
// Threading: plain functions; the UI thread or the listing task calls them.

#include "tarvo-core/sftp/entry.hpp"
#include "tarvo-core/sftp/path.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::sftp {

struct Entry {
    std::optional<std::uint64_t> modified;
    std::string name;
    std::string path;
    std::optional<std::uint32_t> mode;
    std::uint64_t size = 0;
    bool is_dir = false;
    bool is_link = false;
    bool broken = false;

    static Entry from_remote(const tarvo_core::sftp::SftpFileEntry& e);
    static Entry from_local(const tarvo_core::sftp::LocalFileEntry& e);
    /// The ".." row that leads to `parent`.
    static Entry parent_link(std::string parent);
};

enum class RowKind : std::uint8_t { Parent, Folder, File };

using SharedText = std::shared_ptr<const std::string>;

struct DisplayRow {
    std::optional<std::uint32_t> mode;
    SharedText name;
    SharedText path;
    SharedText modified;
    SharedText size;
    SharedText perms;
    bool is_dir = false;
    bool is_link = false;
    bool dim = false;
    bool hidden = false;
    RowKind kind = RowKind::File;
};

using Rows = std::shared_ptr<const std::vector<DisplayRow>>;

void sort_entries(std::vector<Entry>& entries);
Rows display_rows(
    const std::vector<Entry>& entries, std::int64_t utc_offset, bool with_permissions);
/// The listing's own array when nothing is hidden or filtered, else a narrowed copy; under a
/// filter only the matching entries, without the parent row.
Rows visible_rows(const Rows& all, bool show_hidden, std::string_view filter);
std::string count_label(const std::vector<DisplayRow>& visible, const std::vector<DisplayRow>& all);
/// What a pane shows while its folder is read: "Listing… 120,000 items" (none read yet:
/// "Listing…").
std::string listing_label(std::size_t names);

/// A size in steps of 1024: "1023 B", "1.5 KB", "300 MB".
std::string format_size(std::uint64_t bytes);
std::string format_mtime(std::uint64_t seconds, std::int64_t utc_offset);
std::string format_permissions(const Entry& entry);

std::optional<std::string> parent_dir(std::string_view path);
std::vector<std::pair<std::string, std::string>> breadcrumb_targets(std::string_view path);
/// How many leading crumbs the breadcrumb bar folds so that the rest fit in 40 characters,
/// each crumb costing its label's characters plus 3; the last crumb always shows.
std::size_t folded_crumbs(const std::vector<std::pair<std::string, std::string>>& crumbs);
std::string resolve_typed_path(
    std::string_view typed, std::string_view current, const std::optional<std::string>& home);
using tarvo_core::sftp::join_path;

struct Selection {
    std::optional<std::size_t> anchor;
    std::optional<std::size_t> cursor;
    std::shared_ptr<const std::set<std::size_t>> rows
        = std::make_shared<const std::set<std::size_t>>();

    void only(std::size_t row);
    void extend_to(std::size_t row);
    /// Adds or removes one row (a modifier click); it becomes anchor and cursor.
    void toggle(std::size_t row);
    std::optional<std::size_t> single() const;
};

} // namespace tarvo_state::sftp
