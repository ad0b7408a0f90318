#pragma once

// The window's pending connection prompt (ConnectPrompt): the host-key, keyboard-interactive or
// secret question of one SSH session, with the text inputs the user answers it in, and the
// answer of a prompt button (PromptAnswer).
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/auth.hpp"
#include "tarvo-core/ssh/handler.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/executor.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarvo_ui::view::ssh_session {

struct ConnectPrompt {
    struct HostKey {
        tarvo_core::ssh::handler::FingerprintPrompt prompt;
    };
    struct KeyboardInteractive {
        tarvo_core::ssh::auth::KeyboardInteractivePrompt prompt;
        /// One input per question, in question order.
        std::vector<ui::Entity<components::TextInput>> inputs;
        /// Per input, whether a frame has shown its question whole; written by the drawing.
        /// No answers are sent before every question has been seen.
        std::shared_ptr<std::vector<bool>> seen {};
    };
    struct Secret {
        tarvo_core::ssh::auth::SecretPrompt prompt;
        ui::Entity<components::TextInput> input;
    };
    std::variant<HostKey, KeyboardInteractive, Secret> value;
    /// When the window first drew the question; none before that.
    std::optional<ui::Instant> shown_at {};

    /// The session that asked, by which the question is answered and closed.
    const tarvo_core::model::SessionId& session() const
    {
        return std::visit(
            [](const auto& p) -> const tarvo_core::model::SessionId& { return p.prompt.session; },
            value);
    }
};

/// A host-key question takes no key for this long after it first shows, so that a key meant
/// for what was there before (a second Return on the host's card) does not answer it.
inline constexpr std::chrono::milliseconds HOST_KEY_READING_TIME { 1000 };

/// Whether the prompt is a host-key question that has not been on screen for
/// HOST_KEY_READING_TIME by `now` (or has not been drawn yet).
inline bool host_key_question_new(const ConnectPrompt& prompt, ui::Instant now)
{
    return std::holds_alternative<ConnectPrompt::HostKey>(prompt.value)
        && (!prompt.shown_at || now - *prompt.shown_at < HOST_KEY_READING_TIME);
}

/// The choice of a prompt button.
enum class PromptAnswer : std::uint8_t { Refuse = 0, Accept = 1, Submit = 2, Cancel = 3 };

} // namespace tarvo_ui::view::ssh_session
