#pragma once

// Entries of remote (SFTP) and local directory listings.
// Threading: plain values.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

/// One entry of a remote folder.
struct SftpFileEntry {
    std::string name;
    /// The folder's resolved path and the name, joined by one "/".
    std::string path;
    /// Bytes; for a link to something other than a folder, the target's size when known.
    std::uint64_t size = 0;
    /// Seconds since the Unix epoch, of the entry itself (a link's own time).
    std::optional<std::uint64_t> modified;
    /// The entry's own mode word (file type and permission bits).
    std::optional<std::uint32_t> permissions;
    /// A folder, or a link whose target is a folder.
    bool is_dir = false;
    bool is_symlink = false;
    /// A link whose target could not be read.
    bool broken_link = false;
};

/// One entry of a local folder.
struct LocalFileEntry {
    std::string name;
    std::string path;
    /// The target's size for a link that resolves, else the entry's own.
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;
    bool is_dir = false;
    bool is_symlink = false;
    bool broken_link = false;
};

} // namespace tarvo_core::sftp
