#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

// Where the program keeps its per-user data (the vault, the session file, settings and the
// instance socket), and how it writes there: every folder it makes is 0700 and every file
// 0600, whatever the umask, so that nothing of it is readable by other users.
// Threading: reads the environment and the file system only; any thread.
namespace tarvo_base {

/// The user's home folder: `HOME` when set and not empty, else the password entry's; nothing
/// when neither names one.
std::optional<std::filesystem::path> home_dir();

/// The per-user data directory: `TORVANE_DATA_DIR` as it is, else the XDG data home joined
/// with "Torvane"; nothing when there is no home directory. Creates nothing.
std::optional<std::filesystem::path> data_dir();

/// Creates `dir` and its missing parents, each new one with mode 0700, and narrows `dir`
/// itself to 0700 when it exists with more (a folder of an earlier version); parents that
/// existed are left as they are. An error when it cannot be made or is no folder.
std::error_code create_private_dir(const std::filesystem::path& dir);

/// Narrows `path` and, when it is a folder, everything under it: folders to 0700 and every
/// other entry to 0600 where it grants more, without following links (what earlier versions
/// wrote with wider rights). Entries of other owners and entries it cannot change are left.
void narrow_private_tree(const std::filesystem::path& path);

/// `open(2)` of `path` with `flags` (O_CREAT among them) as a file only its owner may read
/// and write: made 0600, and narrowed to 0600 when it existed with more. A FIFO, a socket or
/// a device at the path is refused without waiting on it (ENXIO), a folder with EISDIR. A
/// descriptor, or -1 with errno set.
int open_private_file(const std::filesystem::path& path, int flags);

} // namespace tarvo_base
