#pragma once

// The drawing of the connection prompts: the host-key question, the keyboard-interactive
// questions and the secret, over a scrim. The builders take the look, the prompt with what the
// window says of its session, and what a button does; the controller is prompt_view.cpp.
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/ssh_session/prompt.hpp"
#include "ui/element.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::view::ssh_session {

/// What the window says of the prompt's session.
struct PromptData {
    /// Where the question comes from ("tab web", "jump host of tab web", "Files view", …).
    std::string place;
    /// A keyboard-interactive question without a name: the title of the session's tab.
    std::string tab_title;
    /// The window's height: a dialog taller than it scrolls its questions.
    float window_height = 0;
    /// The question has not taken the keys: it is drawn as no focus trap and its fields take a
    /// press as the move of the keys to them, so that Tab and typing go on behind it.
    bool keys_behind = false;
    /// The user types on past the question: the label of the chord that moves the keys to it,
    /// which the question names.
    std::optional<std::string> typing_behind;
};

struct PromptActions {
    /// A prompt button: answers the prompt with its choice.
    std::function<void(ui::App&, PromptAnswer)> answer;
    /// A press on a question that has not got the keys: they move to its field `field` (0 for
    /// a press outside the fields).
    std::function<void(ui::App&, std::size_t field)> take_keys;
};

/// A keyboard-interactive question as its field label: trailing colons removed, upper case.
std::string question_label(std::string_view question);
/// The id of the frame of a keyboard-interactive question's input.
ui::ElementId kbi_input_id(std::size_t index);
/// The questions of the prompt not yet seen whole in a frame.
std::size_t unseen_questions(const ConnectPrompt::KeyboardInteractive& prompt);

ui::AnyElement render_prompt(const components::Look& look, const ConnectPrompt& prompt,
    const PromptData& data, const PromptActions& actions);

} // namespace tarvo_ui::view::ssh_session
