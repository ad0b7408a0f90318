#pragma once

// The entries of an OpenSSH known_hosts file that the vault can keep: one per concrete host
// pattern of a plain line, with the SHA-256 fingerprint of its key. Comments, marker lines
// (certificate authorities, revoked keys) and hashed host names give nothing, and so do
// wildcard and negated patterns and keys that are not strict base64.
// Threading: plain functions; any thread.

#include "tarvo-core/model/known_host.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::import {

/// Standard base64 with padding and zero trailing bits; nothing for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);
/// The SHA-256 digest of the bytes in standard base64 without padding (43 characters).
std::string sha256_fingerprint(std::string_view bytes);

/// The entries in file order (repeats kept), without `first_seen`.
std::vector<model::KnownHost> parse_known_hosts_text(std::string_view text);

} // namespace tarvo_core::import
