#pragma once

// The paired sibling apps and the hashes of their tokens, kept in links.json in the data
// directory. Loaded at each use and written whole at each change (to a sibling file renamed over
// it, so that a failed write leaves the old list) on the file writer's thread; what a save on its
// way is about to write is what a load reads. No cache, no lock.
// Threading: plain functions; any thread (load, read and save block on the file system,
// save_behind does not).

#include "tarvo-base/file_writer.hpp"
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
    /// Creates data_dir and replaces links.json through a temporary sibling, after the saves
    /// behind already asked for; blocks until it is written.
    static tarvo_base::Result<void, tarvo_base::IoError> save(
        const LinkStore& store, const std::filesystem::path& data_dir);
    /// As `save`, on the file writer's thread: returns at once; `saved` learns the outcome there.
    static void save_behind(const LinkStore& store, const std::filesystem::path& data_dir,
        tarvo_base::file_io::FileWriter::Written saved = {});

    friend bool operator==(const LinkStore&, const LinkStore&) = default;
};

/// SHA-256 of the token's bytes as 64 lower-case hexadecimal digits.
std::string hash_token(std::string_view token);

} // namespace tarvo_state::links
