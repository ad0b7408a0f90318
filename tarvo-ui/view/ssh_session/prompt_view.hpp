#pragma once

// The connection prompt overlay (host key, keyboard-interactive questions, a secret) drawn from
// the window's pending prompt on every frame, and the one operation behind its buttons. A
// question shows without the keys: they go on where they went (the user may be typing in
// another tab) until a click on it, its chord, or a pause in the typing moves them to it. Once
// it has them, Return in the last field of a prompt submits it, as its Continue does; Tab
// reaches its buttons, which Return or Space then press; Escape cancels it (the window's key
// chain). The answer task runs detached on the core runtime. Threading: UI thread only.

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
/// its inputs are read here. Nothing is sent without a prompt or a core. A Submit of
/// keyboard-interactive questions of which some were never seen whole brings the first of
/// those into view instead and sends nothing.
void answer_prompt(SshWindow& window, PromptAnswer answer);
/// Shows the question now when none is shown (or the shown one is of the same session, which
/// asks anew), else queues it behind the others: its session's question is then held, so that
/// it does not time out before the user has seen it.
void show_or_queue_prompt(SshWindow& window, ConnectPrompt prompt);
/// Shows the first queued question, if any, in the empty slot and starts its answer time; its
/// first frame gives it the keys unless the user is typing elsewhere.
void show_next_prompt(SshWindow& window);
/// Whether a question shows that has not taken the keys: they go on where they went.
bool prompt_keys_behind(SshWindow& window);
/// Moves the keys to the shown question that has not got them yet: its field `field` (a
/// keyboard-interactive question's, clicked), else its first. Nothing when it has them.
void take_prompt_keys(SshWindow& window, std::size_t field = 0);
/// Arranges for the shown question, which showed while the user typed elsewhere, to take the
/// keys once the typing has paused since it showed (tarvo_state::key_home); asked again while
/// the user types on.
void schedule_prompt_keys(SshWindow& window);
/// A question that has the keys takes the focus back when it went to what lies behind it.
void keep_prompt_keys(SshWindow& window);
/// Drops the session's question, shown or queued; the next queued one shows.
void drop_prompt_of(SshWindow& window, const tarvo_core::model::SessionId& session);
/// Gives the keyboard to a field of the prompt.
void focus_prompt_input(SshWindow& window, const ui::Entity<components::TextInput>& input);
/// Return in a field of a secret or keyboard-interactive prompt: the last (or only) field
/// submits the prompt, another moves the focus to the next field. False when the focus is in
/// no field of the prompt.
bool return_in_prompt(SshWindow& window);

/// The title of the first SSH tab of the session, else the window's place that holds it
/// ("Files view", "Port Forwarding"), else "Session".
std::string prompt_tab_title(SshWindow& window, const tarvo_core::model::SessionId& session);
/// Where a question of the session comes from: "tab web", "Files view", "Port Forwarding", else
/// "tab Session"; for a jump host's question on the way, "jump host of tab web" and so on.
std::string prompt_place(SshWindow& window, const tarvo_core::model::SessionId& session, bool jump);

} // namespace tarvo_ui::view::ssh_session
