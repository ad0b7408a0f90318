#pragma once

// The link answerer: every request of the sibling app that needs an answer reaches `handle` on
// the UI thread, one at a time; `answer` checks the token, acts in the windows and gives the one
// reply (none when a background job answers later through its own copy of the sender).
// PAIRING is the one pairing under way, shared by the answerer and the prompt of every window.
// Threading: UI thread only, except PAIRING, which is locked for each look-up or change.

#include "tarvo-link/pairing.hpp"
#include "tarvo-ui/launch.hpp"
#include "ui/context.hpp"

#include <mutex>
#include <optional>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::link {

using tarvo_link::pairing::Pairing;
using tarvo_link::pairing::PairingPrompt;
using tarvo_link::protocol::Reply;
using tarvo_link::protocol::Request;

struct PairingSlot {
    std::mutex mutex;
    std::optional<Pairing> pairing;
};
/// The process-wide pairing slot.
inline PairingSlot PAIRING;

/// Answers one request and sends its reply; a reply the socket side no longer waits for is
/// dropped.
void handle(ui::App& app, Request request, ReplySender reply, const Launch& launch);
/// The reply to one request, or none when it is answered later through `reply`.
std::optional<Reply> answer(
    ui::App& app, Request request, const Launch& launch, const ReplySender& reply);

/// Redraws every main window.
void notify_windows(ui::App& app);

/// The prompt every window shows now.
std::optional<PairingPrompt> prompt();

/// Allow in a window's prompt for the code it showed; the text for the status bar when nothing
/// was linked (none when the link was saved).
std::optional<std::string> allow(
    const std::string& code, const std::filesystem::path& data_dir, const std::string& vault);
/// Deny, or Escape on the prompt: a pending pairing becomes denied; true when it was pending.
bool deny();

} // namespace tarvo_ui::link
