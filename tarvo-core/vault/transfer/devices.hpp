#pragma once

// The blocking work behind the Devices dialogs: reading a vault profile into a transfer,
// building the bundle that is sealed, writing and reading `.tvvault` files, and running an
// import into the vaults of this machine.
//
// Threading: every function that touches a file or a vault derives keys or does I/O; run them
// on the blocking pool, never on the UI thread. The rest are pure.

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/vault/error.hpp"
#include "tarvo-core/vault/transfer/merge.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_core::vault::devices {

/// Opens one vault profile read-only with its password and takes its content. The vault is
/// closed before this returns.
tarvo_base::Result<transfer::VaultTransfer, tarvo_core::vault::VaultError> read_vault(
    const std::filesystem::path& data_dir, std::string_view name, std::string_view password);

/// A locked vault of this machine to open with the password typed for it; `index` is the
/// caller's (the row of the choice it came from).
struct LockedVault {
    std::size_t index = 0;
    std::string name;
    tarvo_base::SecretString password;
};

/// The vaults opened by `open_vaults`, and the message of each that did not open, by index.
struct OpenedVaults {
    std::vector<std::pair<std::size_t, transfer::VaultTransfer>> opened;
    std::vector<std::pair<std::size_t, std::string>> failed;
};

/// Reads each vault with its password, wiping the password after: "Wrong password" for a
/// wrong one, else the error's message.
OpenedVaults open_vaults(const std::filesystem::path& data_dir, std::vector<LockedVault> locked);

/// Takes hardware-bound keys out of the transfer; returns their names in order.
std::vector<std::string> without_hardware_keys(transfer::Transfer& transfer);

/// Empties private keys and passphrases, stored passwords of credentials and hosts, and the
/// passwords, tokens and secret keys of databases. References and everything else stay.
void strip_secrets(transfer::Transfer& transfer);

/// The bundle that is sealed: hardware-bound keys left behind (and listed per vault), secrets
/// stripped unless asked for, stamped with this machine's name and the time; no shortcuts.
transfer::Bundle bundle_of(std::vector<transfer::VaultTransfer> vaults, bool include_secrets,
    std::string exported_from, std::uint64_t exported_at);
/// The node name of the system, invalid UTF-8 replaced, a final ".local" cut off.
std::string machine_name();
/// Wall-clock milliseconds since the epoch; 0 before it.
std::uint64_t now_ms();

/// HOME (else USERPROFILE, else the empty path) joined with "Downloads" when that is a folder,
/// else the base itself. `env` reads one variable, nothing when unset.
std::filesystem::path default_export_folder(
    const std::function<std::optional<std::string>(const char*)>& env);
/// "Torvane-YYYY-MM-DD.tvvault" for the UTC date of the time.
std::string suggested_file_name(std::uint64_t exported_at_ms);

/// Writes the file through a sibling that is synced and then renamed over the path, so that a
/// failure never leaves a half-written file or destroys the one it was to replace. The result
/// is the number of bytes written or the system's error text.
tarvo_base::Result<std::uint64_t, std::string> write_export(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// The largest file unlocking reads: a sealed bundle cannot inflate past 64 MiB, and zstd never
/// makes its input much larger, so a bigger file is no transfer that could be opened.
inline constexpr std::uint64_t MAX_TRANSFER_FILE = 64u * 1024 * 1024 + 1024 * 1024;
/// Reads a transfer file: a regular file only (no FIFOs or devices, which could block or never
/// end), at most `limit` bytes (more is refused). Errors are the system's text.
tarvo_base::Result<std::vector<std::uint8_t>, std::string> read_transfer_file(
    const std::filesystem::path& path, std::uint64_t limit = MAX_TRANSFER_FILE);
/// Reads only up to the end of the header line (at most 64 KiB) and parses it.
tarvo_base::Result<transfer::FileHeader, std::string> read_header(
    const std::filesystem::path& path);

/// Where one included vault goes.
struct Job {
    struct Open { };
    struct Existing {
        tarvo_base::SecretString password;
    };
    struct New { };
    std::variant<Open, Existing, New> target;
};

struct WorkItem {
    std::size_t index = 0; // the vault's position in the bundle
    transfer::VaultTransfer vault;
    Job job;
};

/// The window's open vault, when there is one.
struct OpenTarget {
    tarvo_core::vault::VaultPtr vault;
    tarvo_core::model::VaultData data;
};

struct ImportDone {
    merge::MergeReport report;
    bool into_open = false;
    std::size_t vaults = 0;
};
struct ImportFailed {
    std::optional<std::size_t> index;
    std::string message;
};

/// Prepares every target first (opening local vaults, checking new names) and writes nothing
/// when one fails; then merges each vault into its target in one transaction and one save. A
/// vault that fails is left as it was; those before it stay imported.
tarvo_base::Result<ImportDone, ImportFailed> run_import(std::vector<WorkItem> work,
    const std::filesystem::path& data_dir, const std::string& node_id,
    const tarvo_base::SecretString& passphrase, std::optional<OpenTarget> open,
    merge::ConflictChoice on_conflict);

/// What the Import dialog shows of a file before it is unlocked: its header, or the error that
/// keeps it locked, and its size. Reads only up to the end of the header line.
struct FileFacts {
    std::optional<transfer::FileHeader> header;
    std::optional<std::string> error;
    std::uint64_t size = 0;
};
FileFacts describe_file(const std::filesystem::path& path);

/// Reads the file again and opens its sealed bundle with the passphrase: a read failure is the
/// system's text alone; otherwise the texts of `read_file` and `open_sealed`.
tarvo_base::Result<transfer::Bundle, std::string> unlock_file(
    const std::filesystem::path& path, const tarvo_base::SecretString& passphrase);

/// Where an incoming vault goes, decided when the file is unlocked.
struct Destination {
    struct Open { };
    struct Remembered {
        tarvo_base::SecretString password;
    };
    struct Locked { };
    struct New { };
    std::variant<Open, Remembered, Locked, New> value;
};
/// Named like the window's vault: Open; no local profile of the name: New; a recalled password:
/// Remembered; else Locked. Names compare byte for byte.
std::vector<Destination> destinations(const std::vector<transfer::VaultTransfer>& vaults,
    const std::optional<std::string>& open_profile, const std::vector<std::string>& profiles,
    const std::map<std::string, tarvo_base::SecretString>& recalled);

/// The Export dialog's check of its two passphrases, or nothing when they may be used.
std::optional<std::string> export_passphrase_error(
    std::string_view passphrase, std::string_view repeat);

/// "Imported 2 vaults: 10 added, 2 replaced, 1 left as they were."
std::string report_line(const merge::MergeReport& report, std::size_t vaults);

/// Whether any vault holds a private key or a credential's saved password.
bool holds_secrets(std::span<const transfer::VaultTransfer> vaults);

} // namespace tarvo_core::vault::devices
