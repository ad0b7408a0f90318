#pragma once

// Whole-file reading and writing of small files, such as the state files kept in the data
// directory.
// Threading: plain functions; any thread (they block on the file system).

#include "tarvo-base/io_error.hpp"
#include "tarvo-base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tarvo_base::file_io {

/// The whole file, or nothing when it cannot be read for any reason (a directory included).
std::optional<std::string> read_all(const std::filesystem::path& path);

/// Writes `bytes` to `temp` (created or truncated) and renames it over `path`. After a failed
/// rename the temporary file stays.
tarvo_base::Result<void, IoError> write_replacing(
    const std::filesystem::path& path, const std::filesystem::path& temp, const std::string& bytes);

/// Writes `bytes` to `path` in place (created or truncated).
tarvo_base::Result<void, IoError> write_in_place(
    const std::filesystem::path& path, const std::string& bytes);

/// `path` with its last extension replaced by `extension` (given without the dot).
std::filesystem::path with_extension(
    const std::filesystem::path& path, const std::string& extension);

} // namespace tarvo_base::file_io
