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
    /// Whether the question has the keys. Until then the keys go on where they went when it
    /// came (the user may be typing in another tab); it takes them when the user clicks it or
    /// presses TAKE_KEYS_CHORD, or by itself once the typing has paused after it showed.
    bool keys = false;
    /// Where the keys were when the question took them: the terminal of tab `keys_tab` (0:
    /// none) or the text field `keys_field`. They go back there when the question goes, while
    /// that still shows.
    std::uint64_t keys_tab = 0;
    std::optional<ui::Entity<components::TextInput>> keys_field {};

    /// The session that asked, by which the question is answered and closed.
    const tarvo_core::model::SessionId& session() const
    {
        return std::visit(
            [](const auto& p) -> const tarvo_core::model::SessionId& { return p.prompt.session; },
            value);
    }
};

/// The chord that moves the keys to a question that shows while they go elsewhere; the
/// question names it. Ctrl and Shift with Return is nothing a shell or a form is typed with.
inline constexpr const char* TAKE_KEYS_CHORD = "ctrl-shift-enter";

/// The choice of a prompt button.
enum class PromptAnswer : std::uint8_t { Refuse = 0, Accept = 1, Submit = 2, Cancel = 3 };

} // namespace tarvo_ui::view::ssh_session
