#pragma once

// The connection prompt overlay (host key, keyboard-interactive questions, a secret) drawn from
// the window's pending prompt on every frame, and the one operation behind its buttons. No key
// answers a prompt by itself: Enter in its inputs does nothing; Tab reaches its buttons, which
// Enter or Space then press; Escape drops it (the window's key chain). The answer task runs
// detached on the core runtime. Threading: UI thread only.

#include "tarvo-ui/view/ssh_session/prompt_dialogs.hpp"
#include "tarvo-ui/view/ssh_session/ssh_window.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::view::ssh_session {

/// The overlay of the pending prompt; none while the slot is empty.
std::optional<ui::AnyElement> render_prompt(SshWindow& window);
/// Takes the pending prompt out and sends the answer the button gave; the texts typed into
/// its inputs are read here. Nothing is sent without a prompt or a core.
void answer_prompt(SshWindow& window, PromptAnswer answer);

/// The title of the first SSH tab of the session, else the window's place that holds it
/// ("Files view", "Port Forwarding"), else "Session".
std::string prompt_tab_title(SshWindow& window, const tarvo_core::model::SessionId& session);
/// Where a question of the session comes from: "tab web", "Files view", "Port Forwarding", else
/// "tab Session"; for a jump host's question on the way, "jump host of tab web" and so on.
std::string prompt_place(SshWindow& window, const tarvo_core::model::SessionId& session, bool jump);

} // namespace tarvo_ui::view::ssh_session
