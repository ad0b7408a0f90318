#pragma once

// The window's pending connection prompt (ConnectPrompt): the host-key, keyboard-interactive or
// secret question of one SSH session, with the text inputs the user answers it in, and the
// answer of a prompt button (PromptAnswer).
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/auth.hpp"
#include "tarvo-core/ssh/handler.hpp"
#include "tarvo-ui/view/components/inputs.hpp"

#include <cstdint>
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
    };
    struct Secret {
        tarvo_core::ssh::auth::SecretPrompt prompt;
        ui::Entity<components::TextInput> input;
    };
    std::variant<HostKey, KeyboardInteractive, Secret> value;

    /// The session that asked, by which the question is answered and closed.
    const tarvo_core::model::SessionId& session() const
    {
        return std::visit(
            [](const auto& p) -> const tarvo_core::model::SessionId& { return p.prompt.session; },
            value);
    }
};

/// The choice of a prompt button.
enum class PromptAnswer : std::uint8_t { Refuse = 0, Accept = 1, Submit = 2, Cancel = 3 };

} // namespace tarvo_ui::view::ssh_session
