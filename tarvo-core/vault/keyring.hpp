#pragma once

// The remembered master password of a vault, one entry per profile in the desktop keyring
// (the Secret Service over D-Bus) under the service "dev.mirelock.tarvo.vault".
// Every call gives the keyring at most `CALL_BOUND` to answer (one that waits on a prompt of
// its own, or hangs, would hold the caller for D-Bus's 25 s per message): past that the call
// is cancelled and counts as no answer, and until the keyring answers again (a call of its own
// in the background asks it) every further call fails at once.
// Threading: blocking calls (each for at most CALL_BOUND); any thread except the UI thread.
// The password is never logged.

#include "tarvo-base/secret.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::vault::keyring {

inline constexpr std::string_view SERVICE = "dev.mirelock.tarvo.vault";

/// How long one call waits for the keyring.
inline constexpr std::chrono::seconds CALL_BOUND { 10 };

/// Stores (replacing) the profile's password; the error text says why it was not stored.
std::optional<std::string> remember(std::string_view profile, std::string_view password);
/// The stored password, or nothing when there is none or no keyring answers in time.
std::optional<tarvo_base::SecretString> recall(std::string_view profile);
/// Deletes the profile's entry; a missing entry or keyring is not reported.
void forget(std::string_view profile);
/// Whether a keyring answers on the session bus in time, so that a password can be kept at
/// all.
bool reachable();

/// What "Keep unlocked" says where no keyring answers.
inline constexpr std::string_view NO_KEYRING
    = "No keyring runs on this computer, so the password can't be kept here: the vault asks "
      "for it at every launch.";
/// Why a password was not stored when the keyring did not answer in time.
inline constexpr std::string_view NO_ANSWER
    = "the password was not saved to the keychain: the keyring did not answer";

} // namespace tarvo_core::vault::keyring
