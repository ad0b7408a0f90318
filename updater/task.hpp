#pragma once

#include "updater/download.hpp"
#include "updater/install.hpp"
#include "updater/verify.hpp"

#include <atomic>
#include <filesystem>
#include <string>

// The download task of the update controller: prune, fetch, verify, stage.
// Threading: blocking; one thread of the blocking pool.
namespace updater {

/// Removes every entry of `root` other than the folder of `keep_version`; errors ignored.
void prune(const std::filesystem::path& root, std::string_view keep_version);

/// Runs the whole task for `offer` under `update_root` ("<data dir>/updates"), staging
/// beside `program`. The error is the text for the user.
tarvo_base::Result<install::Staged, std::string> download_and_stage(
    const config::ProductIdentity& identity, const manifest::Offer& offer,
    const std::filesystem::path& update_root, const std::filesystem::path& program,
    const download::Progress& progress, const std::atomic<bool>& cancel);

} // namespace updater
