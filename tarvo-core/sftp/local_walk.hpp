#pragma once

// The walk of a local folder tree that an upload sends: its folders and the files to copy,
// links followed to what they point to (a link to a file is that file, a link to a folder that
// folder), and a count of what cannot be sent (a broken link, a link back into a folder it is
// inside of, a socket, a pipe, a device), so that nothing is left out without a word.
// Threading: a plain blocking function; callers run it on the blocking pool.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::sftp::local {

struct WalkedFile {
    /// The local path as walked (through links), for opening.
    std::string path;
    /// The path below the root, "/"-separated, in valid UTF-8 (invalid bytes replaced).
    std::string relative;
    std::uint64_t size = 0;
};

struct TreeWalk {
    /// The folders below the root by relative path, in the order they were found.
    std::vector<std::string> folders;
    std::vector<WalkedFile> files;
    /// The sum of the file sizes, saturating.
    std::uint64_t total = 0;
    /// Entries left out because they are no file or folder that can be sent.
    std::uint64_t skipped = 0;
    /// The relative paths of the first few of them, for the note that names them.
    std::vector<std::string> skipped_names;
    bool cancelled = false;
    /// "read_dir {folder}: {reason}" when a folder could not be read; the walk stops there.
    std::optional<std::string> error;
};

/// Walks the tree below `root`, last found folder first; `cancel` is tested before each folder.
TreeWalk walk_tree(const std::string& root, const std::atomic<bool>& cancel);

/// Nothing for 0; "1 item skipped: … (name)", "{n} items skipped: … (a, b, c and 2 more)"
/// otherwise; `names` are the first few of the skipped items (none: the note names none).
std::optional<std::string> skipped_entries_note(
    std::uint64_t count, const std::vector<std::string>& names = {});

} // namespace tarvo_core::sftp::local
