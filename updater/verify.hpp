#pragma once

#include "updater/config.hpp"
#include "updater/manifest.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

// Checks a downloaded file against its offer: length, SHA-256 and the minisign signature
// (prehashed Ed25519 over BLAKE2b-512) whose trusted comment names this release.
// Threading: blocking; run on the blocking pool.
namespace updater::verify {

struct VerifyError {
    enum class Kind { Read, Size, Checksum, UnreadableSignature, NotVerified, WrongRelease, NoKey };
    Kind kind;
    std::string text; // Read: the error; WrongRelease: the claimed comment
    std::string expected; // WrongRelease: the expected comment
    std::uint64_t read = 0; // Size
    std::uint64_t wanted = 0; // Size

    std::string message() const;
};

/// "torvane 1.2.0 linux-x86_64" for this build's product, the offer's version and target.
std::string expected_comment(
    const config::ProductIdentity& identity, const manifest::Offer& offer, std::string_view target);

tarvo_base::Result<void, VerifyError> verify_file(const config::ProductIdentity& identity,
    const manifest::Offer& offer, std::string_view target, const std::filesystem::path& file);

} // namespace updater::verify
