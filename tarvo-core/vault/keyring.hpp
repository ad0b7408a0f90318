#pragma once

// The remembered master password of a vault, one entry per profile in the desktop keyring
// (the Secret Service over D-Bus) under the service "dev.mirelock.tarvo.vault".
// Threading: blocking calls over D-Bus; any thread except the UI thread. No state, no lock.
// The password is never logged.

#include "tarvo-base/secret.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::vault::keyring {

inline constexpr std::string_view SERVICE = "dev.mirelock.tarvo.vault";

/// Stores (replacing) the profile's password; the error text says why it was not stored.
std::optional<std::string> remember(std::string_view profile, std::string_view password);
/// The stored password, or nothing when there is none or no keyring can be reached.
std::optional<tarvo_base::SecretString> recall(std::string_view profile);
/// Deletes the profile's entry; a missing entry or keyring is not reported.
void forget(std::string_view profile);
/// Whether a keyring answers on the session bus, so that a password can be kept at all.
bool reachable();

/// What "Keep unlocked" says where no keyring answers.
inline constexpr std::string_view NO_KEYRING
    = "No keyring runs on this computer, so the password can't be kept here: the vault asks "
      "for it at every launch.";

} // namespace tarvo_core::vault::keyring
