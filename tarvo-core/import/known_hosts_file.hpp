#pragma once

// The entries of an OpenSSH known_hosts file that the vault can keep: one per concrete host
// pattern of a plain line, with the SHA-256 fingerprint of its key. Comments, certificate
// authority lines and hashed host names give nothing, and so do wildcard and negated patterns
// and keys that are not strict base64. A key that a "@revoked" line names is revoked whatever
// its pattern: no line gives an entry of it, and the connection refuses it.
// Threading: plain functions; any thread.

#include "tarvo-core/import/left_out.hpp"
#include "tarvo-core/model/known_host.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::import {

/// Standard base64 with padding and zero trailing bits; nothing for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);
/// The SHA-256 digest of the bytes in standard base64 without padding (43 characters).
std::string sha256_fingerprint(std::string_view bytes);

/// What a known_hosts file gives: its entries, the keys it revokes, and what was left out.
struct KnownHostsRead {
    /// The entries in file order (repeats kept), without `first_seen`.
    std::vector<model::KnownHost> entries;
    /// The fingerprints of the revoked keys, sorted, each once.
    std::vector<std::string> revoked;
    /// How many entries were left out because their key is revoked.
    std::size_t revoked_left_out = 0;
    /// The host names of entries left out for a control character in the name or key type.
    LeftOut hidden_characters;
};
KnownHostsRead read_known_hosts_text(std::string_view text);
/// The same, read a few MiB of lines at a time (the file passed over twice): between parts,
/// and once at the end, `go_on(done, total)` is told how far the read is (bytes of the two
/// passes); nothing is the result once it answers false.
std::optional<KnownHostsRead> read_known_hosts_text(
    std::string_view text, const std::function<bool(std::size_t done, std::size_t total)>& go_on);
/// The entries of `read_known_hosts_text`.
std::vector<model::KnownHost> parse_known_hosts_text(std::string_view text);
/// The fingerprints of the keys the "@revoked" lines name, sorted, each once.
std::vector<std::string> revoked_fingerprints(std::string_view text);

} // namespace tarvo_core::import
