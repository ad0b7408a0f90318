#pragma once

// Saves that the vault writes on its writer thread report their failure or a file changed
// outside there; this brings it to the windows on the UI thread.
// Threading: call on the UI thread; the report itself may run on any thread.

#include "tarvo-core/vault/vault.hpp"
#include "ui/app.hpp"

namespace tarvo_ui::view {

/// Makes a failed write of the vault's file show in every window on that vault as any failed
/// vault change does: logged as "vault change failed: …", and its text in the status line. A
/// save that found the file changed outside and wrote a copy beside it shows where it went
/// the same way, logged as "vault file changed outside: …".
void report_save_failures(ui::App& app, const tarvo_core::vault::VaultPtr& vault);

} // namespace tarvo_ui::view
