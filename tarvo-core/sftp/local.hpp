#pragma once

// Files of this computer: the local listing and start folder, removal, renaming and
// copying of local entries, and the guards every local path passes before anything is
// written or removed (no filesystem root, no system folder, no auto-run location). Also
// the rule for names that a server or a listing delivers.
// Threading: plain blocking functions, callable from any thread; callers keep them off the
// UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/entry.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvo_core::sftp::local {

using LocalResult = tarvo_base::Result<std::string, ssh::error::Error>;

/// The resolved folder and its entries: folders first, then by lower-cased name; equal
/// names keep the folder's order. An empty path lists the home folder.
tarvo_base::Result<std::pair<std::string, std::vector<LocalFileEntry>>, ssh::error::Error>
local_list_dir(const std::string& path);

/// The home folder ($HOME, else the password database); "Could not resolve home directory".
LocalResult local_home_dir();

/// `path` unchanged, or the refusal of a filesystem root, a system folder or an auto-run
/// location (compared lower-cased, with "\" as "/" and Windows long-path prefixes removed).
tarvo_base::Result<std::filesystem::path, ssh::error::Error> check_local_path_policy(
    std::filesystem::path path);

/// The guards give the checked path with its own bytes (names need not be UTF-8); their
/// refusals show it as text.
/// The path resolved with links followed and checked; with `allow_missing` a path that does
/// not exist yet is checked as its resolved parent joined with its name.
LocalResult guard_local_path(const std::string& path, bool allow_missing);

/// The path with its folder resolved and its last component kept as it is (a link is
/// itself what is acted on), checked; with `must_exist` the entry must exist.
LocalResult guard_local_path_nofollow(const std::string& path, bool must_exist);

/// Removes a file, a link (not its target) or a folder with everything in it.
tarvo_base::Result<void, ssh::error::Error> local_remove(const std::string& path);

/// Renames `from` to `to`, making the destination's folder when it is missing.
tarvo_base::Result<void, ssh::error::Error> local_rename(
    const std::string& from, const std::string& to);

/// Copies a file (contents and permission bits), a link (as a link) or a folder with
/// everything in it; stops at the first error.
std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

/// Copies the entry at `source` into `dest_dir` as `name`, both paths guarded (the source
/// must exist). A target inside the source, or the source itself, is refused with "{} is
/// already there."; an existing target gives Error::DestinationExists unless `overwrite`.
/// Replacing copies beside the target under a staging name first and swaps it in, so a copy
/// that fails leaves the old entry as it was.
tarvo_base::Result<void, ssh::error::Error> copy_into(const std::string& source,
    const std::string& dest_dir, const std::string& name, bool overwrite);
/// False for "", ".", "..", and names holding "/" or a NUL byte.
bool is_safe_dir_entry_name(std::string_view name);

/// The local path that an entry a server or a listing names `name` gets inside the local
/// folder `folder`: the two joined by one "/". Every local path made from such a name is made
/// here, so that no name leads out of the folder: one that fails `is_safe_dir_entry_name`
/// (or an empty folder) gives none.
std::optional<std::string> path_for_entry(std::string_view folder, std::string_view name);
/// Why `path_for_entry` refused a name of a download, the name in its quoted form.
std::string refused_entry_text(std::string_view name);

/// The note on `count` items skipped for their names: nothing for 0, the singular text for 1,
/// the plural one with the count otherwise.
std::optional<std::string> skipped_names_note(std::uint64_t count);
/// How many skipped items a note names.
inline constexpr std::size_t SKIPPED_NAMED = 3;
/// " (a, b, c)" or " (a, b, c and 2 more)" for the named items of `count` skipped; "" for none.
std::string skipped_names_suffix(std::uint64_t count, const std::vector<std::string>& names);

/// A path's last component as a path parser finds it: repeated and trailing "/" and every
/// "." component except a leading one are ignored.
struct LastComponent {
    /// The path before it ("/" for a child of the root, "" for a bare relative name).
    std::string parent;
    std::string last;
    /// `last` is a normal name (not "." or "..").
    bool plain = false;
};
/// Nothing for a root or an empty path.
std::optional<LastComponent> split_last(std::string_view path);
/// False for a root or an empty path.
bool has_parent(std::string_view path);

/// Text with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// The quoted form of a path or name: between double quotes, with `"` and `\` escaped,
/// control characters as \t, \r, \n, \0 or \u{hex}, and invalid UTF-8 bytes as \xNN.
std::string quote_path(std::string_view bytes);

/// The order of both listings: folders first, then names by their full Unicode lower-casing
/// compared byte by byte; entries that compare equal keep their order.
void sort_listing(std::vector<LocalFileEntry>& entries);
void sort_listing(std::vector<SftpFileEntry>& entries);

} // namespace tarvo_core::sftp::local
