#pragma once

// Reading a file of ~/.ssh for an import off the UI thread: a home folder on a slow or network
// disk, or a FIFO in the file's place, keeps the window answering meanwhile.
// Threading: UI thread only; the read runs on the blocking pool.

#include "tarvo-core/import/import_error.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <string>

namespace tarvo_ui::view::vault {

using SshFileApply = void (*)(VaultWindow&, const tarvo_core::import::Result<std::string>&);

/// Reads ~/.ssh/`name` on the pool and hands its text, or why it could not be read, to `apply`
/// on the UI thread; nothing is applied when the window closed meanwhile.
void read_ssh_file(VaultWindow& w, const char* name, SshFileApply apply);

} // namespace tarvo_ui::view::vault
