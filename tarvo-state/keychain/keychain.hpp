#pragma once

// The Keychain page's model: what its inspector shows, the key list's sections and keyboard
// order, the rows of the identity form's key picker, and the texts the page builds from the
// vault (hosts counts, key lines, fingerprints, delete questions, the type detected from
// pasted text, import labels and the reading of key files).
// Threading: plain values and functions; `read_key_file` reads a file and belongs off the UI
// thread, everything else runs on the UI thread while the page draws.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-state/keychain/keys.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::keychain {

namespace model = tarvo_core::model;
using keys::KeyKind;
using model::CredentialId;
using model::GroupId;
using model::KeyId;
using model::KeyType;

/// Which keys an identity's key picker offers.
enum class IdentityKeyKind : std::uint8_t { NoKey = 0, Plain = 1, SecurityKey = 2, Hardware = 3 };

/// What the inspector shows: a stored key, or one of the forms that make a new item.
struct Inspected {
    struct Key {
        std::string public_key;
        std::string private_key;
        KeyId id;
        std::optional<GroupId> group;
        std::optional<KeyType> key_type;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct NewKey {
        std::optional<GroupId> group;
        friend bool operator==(const NewKey&, const NewKey&) = default;
    };
    struct Generate {
        std::optional<GroupId> group;
        KeyType algorithm = KeyType::Ed25519;
        friend bool operator==(const Generate&, const Generate&) = default;
    };
    struct Fido2 {
        std::optional<GroupId> group;
        keys::SkAlgorithm algorithm = keys::SkAlgorithm::Ed25519;
        bool resident = false;
        bool verify_required = false;
        friend bool operator==(const Fido2&, const Fido2&) = default;
    };
    struct TouchId {
        std::optional<GroupId> group;
        friend bool operator==(const TouchId&, const TouchId&) = default;
    };
    struct Identity {
        std::optional<CredentialId> id; // none for a new identity
        std::optional<KeyId> key;
        IdentityKeyKind key_kind = IdentityKeyKind::NoKey;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    std::variant<Key, NewKey, Generate, Fido2, TouchId, Identity> value;

    template <class V> V* as() { return std::get_if<V>(&value); }
    template <class V> const V* as() const { return std::get_if<V>(&value); }
    /// The group of a key form or stored key; none for an identity.
    std::optional<GroupId>* group();
    friend bool operator==(const Inspected&, const Inspected&) = default;
};

/// The inspected value a stored key loads.
Inspected inspect_key(const model::SshKey& key);
/// The kind an identity's secret gives its form: a password gives NoKey; a key gives the kind
/// of that key (Plain also for a key that is gone).
IdentityKeyKind identity_kind(
    const model::CredentialSecret& secret, const std::vector<model::SshKey>& keys);
/// Whether the kind's picker offers a key of that kind.
bool admits(IdentityKeyKind kind, const KeyKind& key);

// ---- the list ----

struct KeySection {
    std::string key; // the member of the folded set that folds it
    std::string label;
    std::string accent; // "#rrggbb"
    std::vector<const model::SshKey*> keys;
};

std::vector<const model::SshKey*> matching_keys(
    const std::vector<model::SshKey>& keys, std::string_view query);
std::vector<const model::Credential*> matching_identities(const std::vector<model::Credential>& all,
    const std::vector<model::SshKey>& keys, std::string_view query);
/// The sections of the matching keys: by kind ("type:" and the label) or by vault group (the
/// group's stored id text, "ungrouped" last).
std::vector<KeySection> key_sections(const std::vector<model::Group>& groups,
    const std::vector<const model::SshKey*>& keys, bool by_type);

/// The section key that folds the identities.
inline constexpr std::string_view IDENTITIES = "identities";

/// One stop of the keyboard's walk through the page.
struct ListItem {
    std::variant<KeyId, CredentialId> id;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};
/// The keys of the unfolded sections in order, then the matching identities unless folded.
std::vector<ListItem> keyboard_order(const std::vector<KeySection>& sections,
    const std::vector<const model::Credential*>& identities, const std::set<std::string>& folded);
/// The item after (+1) or before (-1) the current one, wrapping from the last to the first and
/// back, as the other vault lists do; the first (or the last, stepping back) when nothing is
/// current or the current item is not in the list; none for an empty list.
std::optional<ListItem> step_item(
    const std::vector<ListItem>& order, const std::optional<ListItem>& current, int delta);

/// The icon and accent of a kind; identities use "icons/user.svg" and IDENTITY_ACCENT.
std::string_view kind_icon(const KeyKind& kind);
std::string_view kind_accent(const KeyKind& kind);
inline constexpr std::string_view IDENTITY_ACCENT = "#5fd0a0";
inline constexpr std::string_view UNGROUPED_ACCENT = "#8c98a6";
/// "unused", "1 host" or "{} hosts".
std::string hosts_text(std::size_t hosts);

// ---- the inspector ----

/// The key picker's rows: the admitted keys passing the filter, in stored order.
struct KeyPickerRow {
    std::string title;
    std::string detail; // the kind label
    KeyId key;
    bool current = false;
};
std::vector<KeyPickerRow> identity_key_rows(const std::vector<model::SshKey>& keys,
    IdentityKeyKind kind, const std::optional<KeyId>& current, std::string_view filter);
/// A chosen key stays when the vault holds it and the kind admits it.
std::optional<KeyId> keep_chosen_key(const std::vector<model::SshKey>& keys, IdentityKeyKind kind,
    const std::optional<KeyId>& chosen);
/// The identity form's key select: the chosen key's name, else the kind's placeholder.
struct KeySelectText {
    std::string text;
    bool has_value = false;
};
KeySelectText key_select_text(const std::vector<model::SshKey>& keys, IdentityKeyKind kind,
    const std::optional<KeyId>& chosen);

/// The public key text in lines of 36 characters (code points, white space included).
std::vector<std::string> public_key_lines(std::string_view public_key);
/// The SHA-256 fingerprint of the first "AAAA…" token, decoded as canonical padded base64;
/// none when there is no such token or it does not decode.
std::optional<std::string> public_key_fingerprint(std::string_view public_key);
/// The Type row of the add-a-key form: "Detected from the key", a FIDO2 or type label, or
/// "Unrecognised".
std::string detected_type(std::string_view private_key, std::string_view public_key);

/// A delete question's texts.
struct DeleteQuestion {
    std::string title;
    std::string body;
    std::string button;
};
DeleteQuestion delete_key_question(std::string_view name, bool hardware, std::size_t hosts);
DeleteQuestion delete_identity_question(std::string_view name, std::size_t hosts);
/// A key is deleted as hardware-held when it is no security key and holds a reference.
bool deletes_as_hardware(const model::SshKey& key);

// ---- import ----

/// Key and certificate files larger than this are refused: no key file comes near it.
inline constexpr std::size_t MAX_KEY_FILE_BYTES = 1U << 20;
/// The whole file as UTF-8 text, or "Couldn’t read {path}: {why}". Only regular files are read
/// (a FIFO or a device would never end), up to MAX_KEY_FILE_BYTES.
tarvo_base::Result<std::string, std::string> read_key_file(const std::filesystem::path& path);
/// The sibling whose path is the chosen path with ".pub" appended.
std::filesystem::path public_sibling(const std::filesystem::path& path);
/// The label a file gives a key: its name less the last extension (".hidden" kept whole),
/// invalid UTF-8 replaced.
std::string label_of_file(const std::filesystem::path& path);

} // namespace tarvo_state::keychain
