#pragma once

// The Keychain page's drawing: the page around the list, the search row, the actions row with
// the New key menu, the list of key sections and identities, the inspector (a stored key with its
// certificate card and used-by list, and the forms that add, generate or enrol a key and edit an
// identity) and the pieces its forms are built from. Each builder draws from a data struct (what
// the frame shows) and an actions struct (what each control does); none reaches into the window.
// The declarations are grouped under the file that defines them.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-state/keychain/keychain.hpp"
#include "tarvo-state/keychain/keys.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::vault::keychain {

using components::ClickHandler;
using components::inspector_column;
using components::Look;
using Input = ui::Entity<components::TextInput>;
using tarvo_core::model::HostId;
using tarvo_core::model::KeyType;
using tarvo_state::keychain::IdentityKeyKind;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

using components::click;
using components::stop_press;

// ----- the search and actions rows (render_toolbar.cpp) -----

struct SearchData {
    const Input* search = nullptr;
    std::string find_chord;
};
ui::Div render_search_row(const Look& look, const SearchData& data);

enum class NewItem : std::uint8_t { NewKey, Generate, Fido2, Identity };
struct ActionsRowData {
    bool menu_open = false;
    bool by_type = false;
    bool inspector_open = false;
};
struct ActionsRowActions {
    /// The New key button and the menu's items (Import opens the file prompt instead).
    With<NewItem> open;
    Action import_key;
    Action toggle_menu;
    Action certificate;
    With<bool> group_by_type;
    Action toggle_inspector;
};
ui::Div render_actions_row(
    const Look& look, const ActionsRowData& data, const ActionsRowActions& actions);

// ----- the inspector (render_inspector.cpp) -----

/// A host of a used-by list.
struct UsedByHost {
    HostId id;
    std::string name;
    std::string user_at_address;
};

struct CertificateData {
    const Input* input = nullptr;
    bool empty = true; // nothing pasted or imported
    std::optional<std::string> error; // the certificate cannot be read
    std::vector<tarvo_state::keys::CertificateRow> rows;
    bool mismatch = false; // issued for another key
};

/// A stored key.
struct StoredKeyData {
    tarvo_state::keys::KeyKind kind;
    std::optional<std::string> hardware; // the security key's summary and application
    bool passphrase = false; // the encrypted key's passphrase card is shown
    std::string public_text; // trimmed; empty when none is on file
    std::vector<std::string> public_lines;
    std::optional<std::string> fingerprint;
    bool copied = false;
    CertificateData certificate;
    std::vector<UsedByHost> used_by;
};
/// The import form.
struct NewKeyData {
    std::string detected;
    bool blank = true; // no private key yet
    bool reveal_private_key = false; // the private key shows its text, not "*"
    const Input* private_key = nullptr;
    const Input* public_key = nullptr;
    const Input* certificate = nullptr;
};
struct GenerateData {
    KeyType algorithm;
};
struct Fido2Data {
    tarvo_state::keys::SkAlgorithm algorithm = tarvo_state::keys::SkAlgorithm::Ed25519;
    bool resident = false;
    bool verify_required = false;
    const Input* pin = nullptr;
    bool keygen_found = false;
};
struct TouchIdData { };
struct IdentityData {
    bool stored = false;
    IdentityKeyKind kind = IdentityKeyKind::NoKey;
    const Input* name = nullptr;
    const Input* username = nullptr;
    const Input* password = nullptr;
    pickers::ListSelectData key; // for every kind but NoKey
    std::vector<UsedByHost> used_by;
};

/// The KEY card every key form starts with, and the passphrase card.
struct KeyCardData {
    const Input* label = nullptr;
    pickers::GroupSelectData group;
};
struct PassphraseData {
    const Input* passphrase = nullptr;
    const Input* confirmation = nullptr;
    bool reveal = false;
    bool store = true;
};

struct InspectorData {
    std::variant<StoredKeyData, NewKeyData, GenerateData, Fido2Data, TouchIdData, IdentityData>
        form;
    KeyCardData key_card;
    PassphraseData passphrase;
    bool busy = false; // a key is being made
    /// While an imported key is unlocked off the UI thread: what it waits for.
    std::optional<std::string> deriving;
};
struct InspectorActions {
    Action collapse;
    Action submit;
    Action cancel_derive;
    Action remove; // the stored key's or identity's delete
    pickers::GroupSelectActions group;
    Action toggle_reveal;
    Action toggle_private_key; // the import form's private-key eye
    Action toggle_store;
    Action copy_public_key;
    Action import_certificate;
    Action import_key;
    With<std::filesystem::path> key_file_dropped;
    With<KeyType> algorithm;
    With<tarvo_state::keys::SkAlgorithm> sk_algorithm;
    Action toggle_resident;
    Action toggle_verify;
    With<IdentityKeyKind> identity_kind;
    pickers::ListSelectActions key;
    With<HostId> show_host;
};
ui::AnyElement render_inspector(
    const Look& look, const InspectorData& data, const InspectorActions& actions);

// ----- the page (render.cpp) -----

struct PageData {
    SearchData search;
    ActionsRowData actions_row;
    /// The New key menu or the key picker is open: a click anywhere else closes it.
    bool popover_open = false;
};
struct PageActions {
    ActionsRowActions actions_row;
    Action dismiss_popover;
};
/// The search row and the actions row over the list and, when one is shown, the inspector.
ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions,
    ui::Div list, std::optional<ui::AnyElement> inspector);

// ----- the list (render_list.cpp) -----

/// One card: a key or an identity.
struct CardData {
    std::string icon;
    std::string accent; // "#rrggbb"
    std::string title;
    std::string subtitle;
    bool selected = false;
    bool certificate = false; // the "+ cert" badge
};

struct ListSectionData {
    std::string key;
    std::string label;
    std::string accent;
    bool folded = false;
    std::vector<CardData> cards;
    std::vector<tarvo_core::model::KeyId> ids;
};

struct ListData {
    std::vector<ListSectionData> sections;
    std::optional<ListSectionData> identities; // present when an identity matches
    std::vector<tarvo_core::model::CredentialId> identity_ids;
    /// Shown when nothing matches: the search's or the empty vault's caption.
    std::optional<std::string> empty_caption;
};

struct ListActions {
    std::function<void(ui::App&, std::string key)> toggle_section;
    std::function<void(ui::App&, tarvo_core::model::KeyId)> click_key;
    std::function<void(ui::App&, tarvo_core::model::CredentialId)> click_identity;
};

/// The filled card: 236 wide with the icon tile, title, subtitle and an optional trailing
/// element.
ui::Div card_row(const components::Look& look, ui::Div card, const CardData& data,
    std::optional<ui::AnyElement> trailing);

/// The scrolling list "keychain_list".
ui::Div render_keychain_list(
    const components::Look& look, const ListData& data, const ListActions& actions);

// ----- the pieces of the inspector's forms (render_blocks.cpp) -----

/// The title and the collapse button; callers append more buttons.
ui::Div inspector_header(const Look& look, std::string_view title, ClickHandler on_collapse);
/// A 30 square icon button of a header (delete).
ui::Div header_icon_button(
    const Look& look, std::string id, std::string_view icon, ClickHandler on_click);
/// The footer bar with the main button; the disabled look when `on_click` is empty.
ui::Div inspector_footer(const Look& look, std::string_view label, ClickHandler on_click);
/// The scrolling body of a form.
ui::Div inspector_body(std::string id, const Look& look);
/// A bordered card; the caller appends its content.
ui::Div inspector_card(const Look& look);
/// A monospace framed box around an input element.
ui::Div mono_frame(const Look& look, ui::AnyElement input);
/// The kind's icon and label in a framed row.
ui::Div type_row(const Look& look, const tarvo_state::keys::KeyKind& kind);
/// A row with a label and caption at the left and a switch at the right.
ui::Div toggle_row(const Look& look, std::string id, std::string_view label,
    std::string_view caption, bool on, ClickHandler on_toggle);
/// The 34 by 18 switch.
ui::Div switch_track(const Look& look, std::string id, bool on, ClickHandler on_toggle);
/// A 30 high outlined button ("Copy", "Import…").
ui::Div small_button(
    const Look& look, std::string id, std::string_view label, ClickHandler on_click);
/// A row of the field label and, at its right end, an element.
ui::Div label_row(const Look& look, std::string_view label, std::optional<ui::AnyElement> trailing);

/// One host of a used-by list.
struct UsedByRow {
    std::string name;
    std::string user_at_address;
    ClickHandler on_click;
};
ui::Div used_by_card(const Look& look, std::vector<UsedByRow> rows, std::string_view empty_text);

/// A caption in the danger colour (the certificate's findings).
ui::Div danger_text(const Look& look, std::string_view text);

} // namespace tarvo_ui::view::vault::keychain
