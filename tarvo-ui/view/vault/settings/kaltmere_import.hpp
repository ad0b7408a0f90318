#pragma once

// The import of a Kaltmere vault from the Security page: the file dialog, the password prompt,
// then the read and the inserts off the UI thread. The window that started it shows the outcome
// on its status line.
// Threading: UI thread only; the read and the inserts run in the background.

#include "tarvo-base/secret.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <string>

namespace tarvo_ui::view::vault::settings {

/// Asks for the file, then for its password, then imports its records into the open vault.
void import_kaltmere_vault(VaultWindow& w);
/// Reads the file at `path` with `password` and copies its records into the open vault, in the
/// background; nothing while the window is locked.
void run_kaltmere_import(VaultWindow& w, std::string path, tarvo_base::SecretString password);

} // namespace tarvo_ui::view::vault::settings
