#pragma once

#include "tarvo-base/result.hpp"
#include "updater/version.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// One channel's update manifest and the offer this machine can take from it.
namespace updater::manifest {

struct Artifact {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string signature; // the four lines of a minisign signature file
    bool operator==(const Artifact&) const = default;
};

struct Manifest {
    std::uint32_t schema = 0;
    std::string channel;
    Version version;
    std::string released_at;
    std::optional<std::string> notes_url;
    std::map<std::string, Artifact> targets;
};

struct Offer {
    Version version;
    std::optional<std::string> notes_url;
    Artifact artifact;
};

/// Reads a manifest (object or six-element array form). Only JSON white space may follow
/// the value. A download whose file name would leave its folder ("." or "..") is refused.
/// The error is the reader's message with its line and column.
tarvo_base::Result<Manifest, std::string> parse(std::string_view bytes);

/// An offer when the manifest is newer than `current` and names `target` exactly.
std::optional<Offer> select_for(
    const Manifest& manifest, const Version& current, std::string_view target);

} // namespace updater::manifest
