#pragma once

// What the Keychain page keeps between two frames of a window: the search, the folded
// sections, what the inspector shows with the inputs of its forms and the group and key
// pickers, and the page's flags. Built once with the window's main view; locking, unlocking
// and switching vaults keep it. Nothing of it is saved.
// Threading: UI thread only.

#include "tarvo-state/keychain/keychain.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::keychain {

using Input = ui::Entity<components::TextInput>;
using tarvo_core::model::GroupId;
using tarvo_core::model::KeyId;
using tarvo_core::model::KeyType;
using tarvo_state::keychain::IdentityKeyKind;
using tarvo_state::keychain::Inspected;

struct KeychainState {
    Input search;
    ui::FocusHandle search_focus;
    std::set<std::string> collapsed;
    std::optional<Inspected> inspected;
    Input label;
    Input passphrase;
    Input confirm_passphrase;
    pickers::GroupPickerState group_picker;
    Input private_key;
    Input public_key;
    Input certificate;
    Input pin;
    Input identity_label;
    Input username;
    Input password;
    pickers::ListPickerState key_picker;
    std::vector<ui::Subscription> subscriptions;

    bool by_type = false;
    bool inspector_open = false;
    bool store_passphrase = true;
    bool reveal_passphrase = false;
    bool reveal_private_key = false; // the import form's private key shows its text
    bool copied = false;
    bool busy = false;
    bool new_menu_open = false;
    /// While a key of the New key form is unlocked off the UI thread: what the form says it
    /// waits for, and the run whose answer is awaited (Cancel drops it, and its answer).
    std::optional<std::string> deriving;
    std::shared_ptr<int> derive_run;

    /// Every input, observer and picker of the page.
    static KeychainState create(
        PageBuilder& builder, const components::AppTheme& theme, StateOf<KeychainState> state_of);

    /// The ten inputs of the forms, in the order a new page empties them.
    std::vector<Input> form_inputs() const;
    /// The page's part of the vault pages' Escape: the New menu and the pickers close; true when
    /// anything was open.
    bool dismiss();
    /// The page's part of the vault-changed broadcast: the New menu and the pickers close.
    void vault_changed();
};

} // namespace tarvo_ui::view::vault::keychain
