#pragma once

// Opening and creating vault files, profile names and paths, and this device's node id.
// Threading: open_inner and create derive a key (64 MiB, three passes): run them on the
// blocking pool, never on the UI thread. The rest are cheap and safe on any thread.

#include "tarvo-core/vault/vault.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::vault {

inline constexpr std::string_view VAULT_EXTENSION = "torvane";
/// Node id of vaults opened only to be read.
inline constexpr std::string_view IMPORT_NODE_ID = "import";

/// How long an open waits for the saves of its file still under way in this program.
inline constexpr std::chrono::milliseconds WRITES_BEFORE_OPEN_BOUND { 60000 };

/// Opens the vault file at `path` with its master password. `persist` false opens it only
/// to read: it is upgraded in memory and never saved. Saves of the file still under way in
/// this program are waited for first (at most `WRITES_BEFORE_OPEN_BOUND`).
Result<VaultPtr> open_inner(const std::filesystem::path& path, std::string_view password,
    std::string node_id, bool persist);

/// Makes a new vault file at `path` (nothing may exist there) and returns it open.
Result<VaultPtr> create(
    const std::filesystem::path& path, std::string_view password, std::string node_id);

Result<void> validate_profile_name(std::string_view name);
/// data_dir/profiles/<trimmed name>.torvane
Result<std::filesystem::path> profile_path(
    const std::filesystem::path& data_dir, std::string_view name);
/// Profile names with a vault file, sorted by their bytes.
Result<std::vector<std::string>> list_profiles(const std::filesystem::path& data_dir);
/// This device's node id from sync_device.json, made (and stored) when missing or damaged.
std::string device_node_id(const std::filesystem::path& data_dir);

/// Loads a database image into a new in-memory connection that SQLite owns and may grow.
Result<Connection> load_image(std::span<const std::uint8_t> image);
/// The same from the image's zstd frames, inflated straight into SQLite's memory.
Result<Connection> load_compressed(std::span<const std::uint8_t> compressed);

} // namespace tarvo_core::vault
