#pragma once

// The one pairing a sibling app can have under way in this process, shared by the link answerer
// (link/) and the prompt of every window: what the prompt shows and the user's Allow or Deny.
// Threading: any thread; the slot is locked for each look-up or change.

#include "tarvo-link/pairing.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_ui::pairing {

using tarvo_link::pairing::Pairing;
using tarvo_link::pairing::PairingPrompt;

struct PairingSlot {
    std::mutex mutex;
    std::optional<Pairing> pairing;
};
/// The process-wide pairing slot.
inline PairingSlot PAIRING;

/// The monotonic clock of pairings, sped up by the time scale in tests.
tarvo_link::pairing::Clock::time_point now();

/// The prompt every window shows now.
std::optional<PairingPrompt> prompt();

/// Allow in a window's prompt for the code it showed; the text for the status bar when nothing
/// was linked (none when the link was saved).
std::optional<std::string> allow(
    const std::string& code, const std::filesystem::path& data_dir, const std::string& vault);
/// Deny, or Escape on the prompt: a pending pairing becomes denied; true when it was pending.
bool deny();

} // namespace tarvo_ui::pairing
