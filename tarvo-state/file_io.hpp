#pragma once

// Whole-file reading and writing of the small JSON state files kept in the data directory.
// Threading: plain functions; any thread (they block on the file system).

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/json_io.hpp"
#include "tarvo-state/io_error.hpp"

#include <spdlog/logger.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tarvo_state::file_io {

/// The whole file, or nothing when it cannot be read for any reason (a directory included).
std::optional<std::string> read_all(const std::filesystem::path& path);

/// Writes `bytes` to `temp` (created or truncated) and renames it over `path`. After a failed
/// rename the temporary file stays.
tarvo_base::Result<void, IoError> write_replacing(
    const std::filesystem::path& path, const std::filesystem::path& temp, const std::string& bytes);

/// Writes `bytes` to `path` in place (created or truncated).
tarvo_base::Result<void, IoError> write_in_place(
    const std::filesystem::path& path, const std::string& bytes);

/// Indented JSON, two spaces per level, ": " between key and value, no final line break;
/// invalid UTF-8 is replaced so that writing cannot fail.
std::string pretty(const tarvo_core::model::json::Out& value);

/// The shortest text of a 32-bit float that reads back to it, as a JSON number value.
tarvo_core::model::json::Out float_out(float value);

/// `path` with its last extension replaced by `extension` (given without the dot).
std::filesystem::path with_extension(
    const std::filesystem::path& path, const std::string& extension);

/// The logger named after a module path ("tarvo_state::session"), sharing the default
/// logger's sinks until the logging set-up registers its own.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

} // namespace tarvo_state::file_io
