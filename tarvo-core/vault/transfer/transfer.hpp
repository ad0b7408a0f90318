#pragma once

// Moving vaults between installations: what a transfer carries, its JSON form, the sealed
// bundle, the `.tvvault` file around it, and the QR frames a phone reads.
//
// Byte forms:
//   sealed bundle  the vault envelope ("VIDI", version 1, salt, nonce, AES-256-GCM ciphertext
//                  and tag) over the zstd (level 3) of the bundle's compact JSON, keyed by
//                  Argon2id of the password;
//   .tvvault file  "TVVAULT1" LF, one header line {"exported_from":..,"exported_at":..} LF,
//                  then the sealed bundle to the end of the file;
//   phone frame    "TVV1:" stream id ":" index ":" count ":" base64 of up to 705 bytes.
//
// JSON writing is compact, keys in declaration order, absent values as null, strings with
// only `"`, `\` and control characters escaped. Reading takes keys in any order, skips
// unknown keys, refuses a doubled or missing key, and also takes an array of the fields in
// order; its errors end with " at line L column C".
//
// Threading: plain values and pure functions, any thread. `seal`, `pack_bundle`, `pack_file`
// and `open_sealed` derive a key (64 MiB, three passes): never call them on the UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/snippet.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_core::model {
struct VaultData;
}

namespace tarvo_core::vault::transfer {

/// The content of one vault.
struct Transfer {
    std::uint32_t schema = 1;
    std::vector<tarvo_core::model::Group> groups;
    std::vector<tarvo_core::model::Host> hosts;
    std::vector<tarvo_core::model::SshKey> keys;
    std::vector<tarvo_core::model::Credential> credentials;
    std::vector<tarvo_core::model::ForwardRule> forward_rules;
    std::vector<tarvo_core::model::Snippet> snippets;
    std::vector<tarvo_core::model::KnownHost> known_hosts;
    std::vector<tarvo_core::model::Database> databases;

    /// Every record of the snapshot, in its order, secrets included; schema 1.
    static Transfer from_data(const tarvo_core::model::VaultData& data);

    friend bool operator==(const Transfer&, const Transfer&) = default;
};

/// One vault inside a transfer.
struct VaultTransfer {
    std::string name;
    std::optional<std::string> color;
    Transfer transfer;
    /// Names of hardware-bound keys taken out of `transfer.keys`.
    std::vector<std::string> left_behind;

    friend bool operator==(const VaultTransfer&, const VaultTransfer&) = default;
};

/// Keyboard-shortcut overrides: action name to keystroke, nothing for a cleared shortcut.
using Shortcuts = std::map<std::string, std::optional<std::string>>;

/// The whole transfer, the value that is sealed.
struct Bundle {
    std::uint32_t schema = 1;
    std::string exported_from;
    std::uint64_t exported_at = 0; // ms since the Unix epoch
    std::vector<VaultTransfer> vaults;
    std::optional<Shortcuts> shortcuts;

    /// "1 vault · 3 hosts · 1 key · 2 forwards": vaults, hosts and keys always, then
    /// databases, forwards and snippets when there are any.
    static std::string summary(std::span<const VaultTransfer> vaults);

    friend bool operator==(const Bundle&, const Bundle&) = default;
};

/// How strong an export passphrase is.
enum class Strength : std::uint8_t { TooShort, Fair, Strong };
/// Under 8 characters TooShort; 12 or more with two of lowercase, uppercase, numeric and
/// other characters Strong; else Fair. Characters are Unicode scalar values.
Strength strength_of(std::string_view passphrase);
/// "Too short", "Fair", "Strong".
const char* strength_label(Strength strength);

std::string to_json(const Transfer& transfer);
std::string to_json(const VaultTransfer& vault);
std::string to_json(const Bundle& bundle);

/// Each read fails with the reader's text: the missing or doubled key, or the type expected,
/// followed by " at line L column C".
tarvo_base::Result<Transfer, std::string> transfer_from_json(std::string_view text);
tarvo_base::Result<std::vector<VaultTransfer>, std::string> vaults_from_json(std::string_view text);
tarvo_base::Result<Bundle, std::string> bundle_from_json(std::string_view text);

/// The plain header of a `.tvvault` file.
struct FileHeader {
    std::string exported_from;
    std::uint64_t exported_at = 0;
    friend bool operator==(const FileHeader&, const FileHeader&) = default;
};

struct TransferError {
    struct WrongPassword {
        friend bool operator==(const WrongPassword&, const WrongPassword&) = default;
    };
    struct Unreadable {
        std::string detail;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    std::variant<WrongPassword, Unreadable> value;

    static TransferError unreadable(std::string detail)
    {
        return TransferError { Unreadable { std::move(detail) } };
    }
    bool wrong_password() const { return std::holds_alternative<WrongPassword>(value); }
    /// "The password is wrong, or the transfer was damaged." or "This transfer is not one
    /// Torvane can read: " and the detail.
    std::string message() const;
    friend bool operator==(const TransferError&, const TransferError&) = default;
};

template <typename T> using TResult = tarvo_base::Result<T, TransferError>;

inline constexpr std::string_view FILE_MAGIC = "TVVAULT1";
inline constexpr std::string_view FILE_EXTENSION = ".tvvault";
/// What `read_file` answers for every file it cannot split into header and sealed bundle.
inline constexpr std::string_view NOT_AN_EXPORT = "not a Torvane export";

/// Compress, draw a salt, derive the key, encrypt and wrap in the vault envelope.
TResult<std::vector<std::uint8_t>> seal(
    std::span<const std::uint8_t> json, const tarvo_base::SecretString& password);
/// `seal` over the bundle's compact JSON (which is held in wiping memory meanwhile).
TResult<std::vector<std::uint8_t>> pack_bundle(
    const Bundle& bundle, const tarvo_base::SecretString& password);
/// The complete `.tvvault` file content.
TResult<std::vector<std::uint8_t>> pack_file(
    const Bundle& bundle, const tarvo_base::SecretString& password);

struct FileParts {
    FileHeader header;
    std::span<const std::uint8_t> sealed; // a view into the input
};
/// Splits a file into its header and sealed bundle without opening the bundle. Every failure
/// (no marker line, no header line, a malformed header) is NOT_AN_EXPORT.
TResult<FileParts> read_file(std::span<const std::uint8_t> file);

/// The name a bare single-vault transfer gets when it is opened.
inline constexpr std::string_view BARE_TRANSFER_NAME = "imported";
/// What a wrong passphrase shows, and a change to the sealed part that no check can tell from
/// one (the first bytes of the ciphertext, the salt or the nonce).
inline constexpr std::string_view WRONG_PASSPHRASE = "That passphrase does not open this file.";

/// The user-facing sentence for an unreadable file: the error's text once, ending in a full
/// stop.
std::string not_a_transfer_message(const TransferError& error);

/// Opens a sealed bundle with a password: validates the envelope, derives the key, decrypts,
/// inflates (at most 64 MiB) and reads a `Bundle`, or else a bare `Transfer` as a bundle of one
/// vault named BARE_TRANSFER_NAME. A bundle of no vaults is read as a bare transfer; a bundle
/// of a newer schema is refused. Errors are the texts the import dialog shows: WRONG_PASSPHRASE
/// for a failed tag (a wrong passphrase or any change to the sealed bytes); every other failure
/// is the not-a-transfer message of the envelope's, inflater's or JSON reader's error.
tarvo_base::Result<Bundle, std::string> open_sealed(
    std::span<const std::uint8_t> sealed, const tarvo_base::SecretString& password);

/// Six decimal digits from the secure generator, leading zeros kept.
std::string one_time_code();
/// Lower-case hex SHA-256 of the bytes.
std::string stream_id(std::span<const std::uint8_t> bytes);
inline constexpr std::size_t FRAME_CHUNK = 705;
/// The phone frames of a sealed bundle, in index order; none for an empty input.
std::vector<std::string> frames(std::span<const std::uint8_t> sealed);

} // namespace tarvo_core::vault::transfer
