#pragma once

#include "updater/config.hpp"
#include "updater/manifest.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Downloading an offer's file into its version folder, resuming from a ".part" file.
// Threading: blocking; run on the blocking pool. The cancel flag may be set from any thread.
namespace updater::download {

struct DownloadError {
    enum class Kind { Failed, HttpStatus, Write, Cancelled };
    Kind kind;
    std::string text;
    long status = 0;

    std::string message() const;
};

using Progress = std::function<void(std::uint64_t done, std::uint64_t expected)>;

/// The part of `url` after its last "/"; "update" when that is empty.
std::string file_name_of(std::string_view url);

/// False for names that would not stay inside their folder ("", ".", "..", a NUL).
bool safe_file_name(std::string_view name);

/// Downloads `artifact` into `dir` (reusing a complete matching file, resuming a partial
/// one) and returns the path of the complete file. Length and signature are checked later.
tarvo_base::Result<std::filesystem::path, DownloadError> fetch(
    const config::ProductIdentity& identity, const manifest::Artifact& artifact,
    const std::filesystem::path& dir, const Progress& progress, const std::atomic<bool>& cancel);

} // namespace updater::download
