#pragma once

// Keys held on a FIDO2 security key: recognising them from their public line or their
// key-handle file, what the key-handle file says about the key, and enrolling a new one
// through the external `ssh-keygen`, which talks to the authenticator.
//
// The enrolment's PIN lives in `GenerateOptions` (wiped when dropped) and in the environment of
// the `ssh-keygen` child, which reads it through an askpass script that holds no PIN; it is
// never written to a file or a log.
// Threading: plain functions; `generate` blocks its thread for as long as `ssh-keygen` runs and
// must never run on the UI thread. Everything else is cheap and runs anywhere.

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_core::fido {

enum class SkAlgorithm : std::uint8_t { Ed25519 = 0, P256 = 1 };

/// The security-key algorithm named by the first word of a public key line; none for any other
/// text, an empty one included.
std::optional<SkAlgorithm> sk_algorithm_of_public_key(std::string_view public_line);
/// True when the trimmed text is an OpenSSH private key of one of the two security-key
/// algorithms ("ed25519-sk", "ecdsa-sk"); false for anything else, unreadable text included.
bool is_sk_private_key(std::string_view private_text);

/// What a security-key key-handle file says about its key.
struct SkInfo {
    std::string application;
    bool p256 = false;
    bool resident = false; // flag 0x20
    bool verify_required = false; // flag 0x04
    bool presence_required = false; // flag 0x01

    /// "Resident on the authenticator" or "Handle kept in the vault", then "touch to sign" and
    /// "PIN to sign" as the flags ask, joined with " · ".
    std::string summary() const;
};
/// The details of an unencrypted security-key key-handle file; none for an encrypted or
/// unreadable file and for any other key.
std::optional<SkInfo> sk_info(std::string_view private_text);

/// The `ssh-keygen` to run: the first PATH entry joined with "ssh-keygen" that is a regular
/// file (links followed, the execute bit not looked at), else "/usr/bin/ssh-keygen" when that
/// is one; none otherwise. Reads only file metadata.
std::optional<std::filesystem::path> keygen_binary();

/// What one enrolment asks of `ssh-keygen`. The PIN is wiped when the record is dropped.
struct GenerateOptions {
    std::string application;
    std::string comment;
    std::optional<tarvo_base::SecretString> pin;
    bool ecdsa = false;
    bool resident = false;
    bool verify_required = false;
};

/// The key-handle file's text and the trimmed public key line.
using GeneratedKey = std::pair<std::string, std::string>;

/// Enrols a key: runs `ssh-keygen` in a fresh "torvane-sk-…" folder of the temporary directory
/// (removed with its content on every way out) and reads the two files it writes. The error is
/// the sentence shown to the user. Blocks until `ssh-keygen` ends; there is no time limit, as it
/// waits for the user's touch.
tarvo_base::Result<GeneratedKey, std::string> generate(const GenerateOptions& options);

/// The arguments after the program name, for a key file at `key_path`.
std::vector<std::string> keygen_arguments(
    const GenerateOptions& options, std::string_view key_path);
/// The message of an `ssh-keygen` that failed with this standard error text.
std::string keygen_failure_message(std::string_view standard_error);

namespace detail {

    /// Replaces "/usr/bin/ssh-keygen" as the last place `keygen_binary` looks; an empty path
    /// turns the fallback off. For tests only, before any thread asks.
    void set_keygen_fallback(std::filesystem::path path);

} // namespace detail

} // namespace tarvo_core::fido
