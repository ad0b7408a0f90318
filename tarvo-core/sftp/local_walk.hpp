#pragma once

// The walk of a local folder tree that an upload sends: its folders and the regular files to
// copy. A symbolic link is never followed, to a file or to a folder: it is skipped like a
// socket, a pipe or a device, and each is counted and named in the transfer's note. A folder
// met again below itself (a bind mount) is skipped the same way; a subfolder that cannot be
// read is named as not copied and the walk goes on.
// Threading: a plain blocking function; callers run it on the blocking pool.

#include "tarvo-core/sftp/folder_report.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::sftp::local {

struct WalkedFile {
    /// The local path as walked, for opening.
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
    /// What the walk left out: links, special files, subfolders it could not read.
    FolderReport report;
    bool cancelled = false;
    /// "read_dir {folder}: {reason}" when the root folder could not be read.
    std::optional<std::string> error;
};

/// Walks the tree below `root`, last found folder first; `cancel` is tested before each folder
/// and every few thousand entries of a large one.
TreeWalk walk_tree(const std::string& root, const std::atomic<bool>& cancel);

} // namespace tarvo_core::sftp::local
