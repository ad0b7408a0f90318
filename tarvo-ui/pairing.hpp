#pragma once

// The one pairing a sibling app can have under way in this process, shared by the link answerer
// (link/) and the prompt of every window: what the prompt shows and the user's Allow or Deny.
// Threading: any thread; the slot is locked for each look-up or change.

#include "tarvo-link/pairing.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_ui::pairing {

using tarvo_link::pairing::Pairing;
using tarvo_link::pairing::PairingPrompt;

struct PairingSlot {
    std::mutex mutex;
    std::optional<Pairing> pairing;
    /// An Allow whose link is being written to links.json.
    bool saving = false;
};
/// The process-wide pairing slot.
inline PairingSlot PAIRING;

/// The monotonic clock of pairings, sped up by the time scale in tests.
tarvo_link::pairing::Clock::time_point now();

/// The prompt every window shows now.
std::optional<PairingPrompt> prompt();

/// What an Allow tells: the text for the status bar when nothing was linked, none when the link
/// was saved. It runs on the file writer's thread (or at once on the caller's when nothing was
/// to be saved) and must not block.
using Allowed = std::function<void(std::optional<std::string>)>;
/// Allow in a window's prompt for the code it showed: the link is written to links.json behind
/// the caller, and the pairing is approved once it is there. An Allow while the one before it is
/// being saved does nothing.
void allow(const std::string& code, const std::filesystem::path& data_dir, const std::string& vault,
    Allowed done);
/// Deny, or Escape on the prompt: a pending pairing becomes denied; true when it was pending.
bool deny();

} // namespace tarvo_ui::pairing
