#pragma once

// The cloud-import page beside the host list: which provider it is open for and for which
// open vault, the credential inputs, the progress of a fetch with its rows or its message,
// and the choices the import uses (group, key, remembering the credentials).
// A fetch result is applied only while `generation` still holds the value taken when it
// started: closing, reopening or fetching again makes a late result harmless.
// Threading: UI thread only.

#include "tarvo-core/cloud/discovered_server.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-state/hosts/cloud_import.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::cloud_import {

using Input = ui::Entity<components::TextInput>;

enum class Phase : std::uint8_t { Idle, Fetching, Failed, Loaded };

/// Where imported hosts go: no group, a chosen group, or the group named after the provider.
struct GroupTarget {
    enum class Kind : std::uint8_t { NoGroup, Existing, ProviderGroup };
    Kind kind = Kind::ProviderGroup;
    tarvo_core::model::GroupId group; // Existing only
};

struct CloudImportState {
    bool open = false;
    std::optional<tarvo_core::cloud::Provider> provider;
    std::string profile; // the open vault it was opened for
    bool region_menu_open = false;
    /// Whether the region menu was open when its button was pressed: the page's popover
    /// catcher closes it before the button's click, which then must not reopen it.
    bool region_menu_open_at_press = false;
    /// The popovers of the import card: the group of "Another group", the key to sign in with.
    pickers::GroupPickerState group_picker;
    pickers::ListPickerState key_picker;

    // Built with the Hosts page state; absent in states made without an application.
    std::optional<Input> token, access_key_id, secret_access_key, session_token, region;
    std::optional<Input> tenant_id, client_id, client_secret, subscription_id;

    Phase phase = Phase::Idle;
    std::string message; // Failed
    std::vector<tarvo_state::cloud_import::Row> rows; // Loaded
    std::uint64_t generation = 0;
    bool remember = false;
    std::optional<tarvo_core::model::KeyId> key;
    GroupTarget target;

    /// The provider's inputs, in focus order.
    std::vector<Input> inputs_of(tarvo_core::cloud::Provider provider) const;
    std::vector<Input> all_inputs() const;

    /// Closes the region menu and the two pickers; true when one was open.
    bool close_popovers()
    {
        const bool was = region_menu_open || group_picker.open || key_picker.open;
        region_menu_open = group_picker.open = key_picker.open = false;
        return was;
    }

    /// Closed, forgetting the provider, the phase and its rows; a running fetch's result will
    /// be dropped; its popovers close. `close_cloud_import` also empties the inputs.
    void close()
    {
        open = false;
        provider.reset();
        close_popovers();
        phase = Phase::Idle;
        message.clear();
        rows.clear();
        ++generation;
    }
};

} // namespace tarvo_ui::view::vault::cloud_import
