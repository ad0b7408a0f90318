#pragma once

#include "tarvo-base/result.hpp"
#include "updater/config.hpp"
#include "updater/version.hpp"

#include <filesystem>
#include <string>

// GNU mode predefines `linux` as a macro; the platform namespace carries that name.
#ifdef linux
#undef linux
#endif

// Staging the downloaded program beside the running one, and putting it in place.
namespace updater::install {

struct Staged {
    Version version;
    std::filesystem::path path;
};

struct InstallError {
    enum class Kind { ManualOnly, Rejected, Failed };
    Kind kind;
    std::string text;

    std::string message() const;
};

/// The running program's path (/proc/self/exe).
tarvo_base::Result<std::filesystem::path, InstallError> running_program();

namespace linux {

    /// Unpacks the gzip download `file` to "<program>.new" (mode 0755) beside `program`.
    /// Refuses programs a package manager looks after, and folders it cannot write.
    tarvo_base::Result<Staged, InstallError> stage_at(const config::ProductIdentity& identity,
        const Version& version, const std::filesystem::path& file,
        const std::filesystem::path& program);

    /// `stage_at` for the running program.
    tarvo_base::Result<Staged, InstallError> stage(const config::ProductIdentity& identity,
        const Version& version, const std::filesystem::path& file);

} // namespace linux

/// Renames `staged` over `program` in one step; returns the program's path.
tarvo_base::Result<std::filesystem::path, InstallError> apply_at(
    const std::filesystem::path& staged, const std::filesystem::path& program);
tarvo_base::Result<std::filesystem::path, InstallError> apply(const std::filesystem::path& staged);

} // namespace updater::install
