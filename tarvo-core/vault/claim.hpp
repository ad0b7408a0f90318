#pragma once

// One writer per vault file. A program that opens a vault to change it holds a lock on a file
// beside it (`N.torvane.lock`, with the holder's process id inside) for as long as it keeps the
// vault open, so that a second program refuses to open it. Beside the lock, the claim keeps the
// stamp of the vault file as this program last read or wrote it: a save that finds another file
// in its place (another program, a restored backup, a sync tool) writes to a conflict copy
// beside it instead of over it.

#include "tarvo-base/result.hpp"
#include "tarvo-core/vault/error.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarvo_core::vault {

/// What tells one written vault file from another: its size, its 33-byte header (which holds
/// the fresh nonce of every save) and its last 16 bytes (the cipher's tag). Shorter files keep
/// what they have.
struct FileStamp {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
    bool operator==(const FileStamp&) const = default;
};

/// The stamp of a whole file image.
FileStamp stamp_of(std::span<const std::uint8_t> file);
/// The stamp of the file at `path`, reading only its ends; nullopt when nothing is there, an
/// `Io` "cannot read" error when it cannot be read. Any thread.
Result<std::optional<FileStamp>> read_stamp(const std::filesystem::path& path);

/// `profiles/N.torvane` → `profiles/N.torvane.lock`.
std::filesystem::path lock_path_for(const std::filesystem::path& vault_path);
/// `profiles/N.torvane` → `profiles/N-conflict-<date>.torvane`, for `number` 1, with "-2", "-3"
/// … after the date for the later numbers.
std::filesystem::path conflict_path_for(
    const std::filesystem::path& vault_path, std::string_view date, int number);
/// Today's local date as YYYY-MM-DD.
std::string local_date_today();

/// The text a second program shows for a vault that process `holder` (0: not known) holds.
std::string held_elsewhere_message(pid_t holder);

/// This program's hold on one vault file, shared by every open `Vault` of that file in the
/// process: taking it again in the same process gives the same claim. The lock goes when the
/// last holder drops it.
// Threading: thread-safe.
class VaultClaim {
public:
    /// Takes the lock of the vault file at `vault_path`, or shares the one this process holds.
    /// Another process holding it: a `Message` error with `held_elsewhere_message`. A lock file
    /// that cannot be made or locked here (a read-only folder, a file system without locks)
    /// gives a claim without the lock: the stamp check still guards the saves. Any thread.
    static Result<std::shared_ptr<VaultClaim>> take(const std::filesystem::path& vault_path);

    VaultClaim(const VaultClaim&) = delete;
    VaultClaim& operator=(const VaultClaim&) = delete;
    ~VaultClaim();

    const std::filesystem::path& vault_path() const { return vault_path_; }
    /// Whether the lock file is locked by this claim.
    bool locked() const { return fd_ >= 0; }

    /// Records `file` as what is now at `at` (the vault file or its conflict copy), read or
    /// written by this program; saves go there from now on.
    void note(const std::filesystem::path& at, std::span<const std::uint8_t> file);
    /// Where saves go: the vault file, or the conflict copy once it was changed outside.
    std::filesystem::path target() const;
    /// Whether the file at `target()` is no longer what this program last read or wrote there.
    /// Nothing known yet, or no file there: false (a save overwrites nothing). A file that cannot
    /// be read: true, since it cannot be shown to be ours.
    bool changed_outside() const;
    /// Points the saves at the first free conflict copy of the vault file for `date` and returns
    /// it. The next save there reports it once (`take_unreported`).
    std::filesystem::path divert(std::string_view date);
    /// The conflict copy that saves were diverted to and that no one was told about yet; it
    /// counts as told from then on.
    std::optional<std::filesystem::path> take_unreported();

private:
    VaultClaim(std::filesystem::path vault_path, std::filesystem::path key, int fd);

    const std::filesystem::path vault_path_;
    // The registry's key: the absolute, normalised vault path.
    const std::filesystem::path key_;
    const int fd_;

    mutable std::mutex m_;
    std::filesystem::path target_;
    std::optional<FileStamp> known_;
    bool unreported_ = false;
    // The conflict copy's own claim, so that no other program writes it either. Co-owned with
    // the registry of claims.
    std::shared_ptr<VaultClaim> copy_claim_;
};

} // namespace tarvo_core::vault
