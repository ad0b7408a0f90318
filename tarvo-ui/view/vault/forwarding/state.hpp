#pragma once

// The Port Forwarding page's view state: its plain state (tarvo-state's PageState: filters,
// modes and the forwards this window runs), its text inputs, made on the page's first frame,
// the via-host picker, and when each running rule started.
// Threading: UI thread only.

#include "tarvo-state/forwarding/forwarding_page.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"
#include "ui/entity.hpp"
#include "ui/executor.hpp"
#include "ui/focus.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <functional>
#include <map>
#include <optional>

namespace tarvo_ui::view::vault::forwarding {

using widget_kit::kit::text_input::TextInput;

struct ForwardingInputs {
    ui::Entity<TextInput> search;
    ui::Entity<TextInput> group_query;
    ui::Entity<TextInput> label;
    ui::Entity<TextInput> listen_port;
    ui::Entity<TextInput> bind_addr;
    ui::Entity<TextInput> dest_host;
    ui::Entity<TextInput> dest_port;
};

struct ForwardingState {
    tarvo_state::forwarding::PageState page;
    std::optional<ForwardingInputs> inputs;
    /// The rule form's via-host field, the shared list picker of the vault forms.
    pickers::ListPickerState via_picker;
    /// When each running rule's tunnel was last seen running (the activity panel's age).
    std::map<tarvo_core::model::ForwardId, ui::Instant> started;
    /// The error line a failed start of a rule put up, taken down when the rule runs.
    std::optional<std::pair<tarvo_core::model::ForwardId, std::string>> start_error;

    /// The page's state with its via-host picker: hosts found by name or address, the chosen
    /// one becomes the rule's via host.
    static ForwardingState create(PageBuilder& builder, const components::AppTheme& theme,
        std::function<ForwardingState&(VaultWindow&)> state_of);
};

/// Escape: closes the group picker, else the via-host picker; true when one was open.
bool dismiss(ForwardingState& state, ui::Instant now);

} // namespace tarvo_ui::view::vault::forwarding
