#pragma once

// Entries of remote (SFTP) and local directory listings.
// Threading: plain values.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

struct SftpFileEntry {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified; // seconds since the Unix epoch
    std::optional<std::uint32_t> permissions;
    bool is_dir = false;
    bool is_symlink = false;
    bool is_broken_symlink = false;
};

struct LocalFileEntry {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;
    bool is_dir = false;
    bool is_symlink = false;
    bool is_broken_symlink = false;
};

} // namespace tarvo_core::sftp
