#pragma once

#include "updater/config.hpp"
#include "updater/manifest.hpp"

#include <optional>
#include <string>
#include <variant>

// The update check: one or two channel manifests turned into at most one offer.
// Threading: blocking; run on the blocking pool, never on the UI thread.
namespace updater {

struct CheckError {
    enum class Kind { Unreachable, HttpStatus, BadAnswer };
    Kind kind;
    std::string text; // transport error or reason
    long status = 0;

    std::string message() const;
};

template <typename T> using CheckResult = tarvo_base::Result<T, CheckError>;

/// The manifest of the stable or beta channel; nothing when the channel answers 403/404.
CheckResult<std::optional<manifest::Manifest>> fetch_manifest(
    const config::ProductIdentity& identity, bool beta);

/// The newer offer of the stable channel and, with `beta`, the beta channel.
CheckResult<std::optional<manifest::Offer>> check_for_update(
    const config::ProductIdentity& identity, const Version& current, bool beta);

inline constexpr std::string_view TARGET = "linux-x86_64";

} // namespace updater
