#pragma once

// The Port Forwarding page's view state: its plain state (tarvo-state's PageState: filters,
// modes and the forwards this window runs), its text inputs, made on the page's first frame,
// the open flag of the via-host picker, and when each running rule started.
// Threading: UI thread only.

#include "tarvo-state/forwarding/forwarding_page.hpp"
#include "ui/entity.hpp"
#include "ui/executor.hpp"
#include "ui/focus.hpp"
#include "widget-kit/kit/text_input/state.hpp"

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
    ui::Entity<TextInput> via_query;
    /// The via-host field, a tab stop that gets the focus back when its picker closes.
    ui::FocusHandle via_field;
};

struct ForwardingState {
    tarvo_state::forwarding::PageState page;
    std::optional<ForwardingInputs> inputs;
    bool via_open = false;
    /// When each running rule's tunnel was last seen running (the activity panel's age).
    std::map<tarvo_core::model::ForwardId, ui::Instant> started;
};

/// Escape: closes the group picker, else the via-host picker; true when one was open.
bool dismiss(ForwardingState& state, ui::Instant now);

} // namespace tarvo_ui::view::vault::forwarding
