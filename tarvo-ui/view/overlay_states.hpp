#pragma once

// The SSH connect prompt of the SSH session views: the main view holds it, clears it on a lock
// and lets Escape reach its owner.
// Threading: UI thread only.

#include "tarvo-ui/view/ssh_session/prompt.hpp"

namespace tarvo_ui::view {

/// The host-key, keyboard-interactive or secret prompt of an SSH connection; it moves with its
/// session's tab to another window.
using ConnectPrompt = ssh_session::ConnectPrompt;

} // namespace tarvo_ui::view
