#pragma once

// The link answerer: every request of the sibling app that needs an answer reaches `handle` on
// the UI thread, one at a time; `answer` checks the token, acts in the windows and gives the one
// reply (none when a background job answers later through its own copy of the sender).
// The pairing under way is tarvo-ui/pairing.hpp's.
// Threading: UI thread only.

#include "tarvo-link/protocol.hpp"
#include "tarvo-ui/launch.hpp"
#include "ui/context.hpp"

#include <mutex>
#include <optional>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::link {

using tarvo_link::protocol::Reply;
using tarvo_link::protocol::Request;

/// Answers one request and sends its reply; a reply the socket side no longer waits for is
/// dropped.
void handle(ui::App& app, Request request, ReplySender reply, const Launch& launch);
/// The reply to one request, or none when it is answered later through `reply`.
std::optional<Reply> answer(
    ui::App& app, Request request, const Launch& launch, const ReplySender& reply);

/// Redraws every main window.
void notify_windows(ui::App& app);

} // namespace tarvo_ui::link
