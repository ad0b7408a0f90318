#pragma once

// What the text inputs of a main window ask of it: whether a masked field's text may leave by
// Copy or Cut (the rule of the fields' eye buttons: a saved password or passphrase is not
// shown while Settings › Security asks for Touch ID, which nothing here can ask for), and where
// a paste into a field that took nothing says why (the window's status line).
// Threading: UI thread only.

#include "ui/app.hpp"
#include "ui/focus.hpp"

namespace tarvo_ui::view {

struct TarvoView;

inline constexpr const char* MASKED_COPY_REFUSED
    = "Touch ID to reveal passwords is on, but this machine can\u2019t ask for it. Turn the "
      "setting off in Settings to copy passwords here.";
/// The same for a key's passphrase or private key.
inline constexpr const char* MASKED_COPY_REFUSED_PASSPHRASE
    = "Touch ID to reveal passwords is on, but this machine can\u2019t ask for it. Turn the "
      "setting off in Settings to copy passphrases here.";

/// Installs both for every text input of the application; installing again changes nothing.
void install_text_input_hooks();

/// Whether the masked input's text may leave it in this window: when the setting is off, or
/// the field holds the password of a host or database not saved yet (its eye shows it too).
bool masked_copy_allowed(const TarvoView& v, ui::EntityId input);

} // namespace tarvo_ui::view
