#pragma once

// The paired sibling apps and the hashes of their tokens, kept in links.json in the data
// directory. Loaded at each use and written whole at each change (to a sibling file renamed over
// it, so that a failed write leaves the old list); no cache, no lock.
// Threading: plain functions; any thread (they block on the file system).

#include "tarvo-base/io_error.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::links {

struct LinkedApp {
    std::string client;
    std::string name;
    std::string token_hash;
    std::string vault;
    std::int64_t linked_at_ms = 0;

    friend bool operator==(const LinkedApp&, const LinkedApp&) = default;
};

struct LinkStore {
    std::vector<LinkedApp> apps;

    /// The store of data_dir/links.json; empty when the file is missing or invalid anywhere.
    static LinkStore load(const std::filesystem::path& data_dir);
    /// The store of data_dir/links.json for a change of it: empty when the file is missing, an
    /// error when it exists but cannot be read or holds no valid list (it is then not replaced).
    static tarvo_base::Result<LinkStore, tarvo_base::IoError> read(
        const std::filesystem::path& data_dir);
    /// Creates data_dir and replaces links.json through "links.json.new".
    static tarvo_base::Result<void, tarvo_base::IoError> save(
        const LinkStore& store, const std::filesystem::path& data_dir);

    friend bool operator==(const LinkStore&, const LinkStore&) = default;
};

/// SHA-256 of the token's bytes as 64 lower-case hexadecimal digits.
std::string hash_token(std::string_view token);

} // namespace tarvo_state::links
