#pragma once

// Importing a file of ~/.ssh off the UI thread: the read (a home folder on a slow or network
// disk, or a FIFO in the file's place), the parse and the save of a large file all run on the
// pool while the window keeps answering; the window then shows what the import did.
// Threading: `import_ssh_file` on the UI thread; the work and `insert_all` on the pool.

#include "tarvo-base/result.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault {

/// What an import did, for the window to show.
struct SshImportOutcome {
    /// Why nothing was imported (the file could not be read): the error line.
    std::optional<std::string> error;
    /// A vault write that failed: logged and shown as the window reports vault failures.
    std::optional<std::string> vault_failure;
    /// The vault took records (also when a later one failed).
    bool changed = false;
    std::string notice;
};

/// The import itself, on the pool: the file's text, or why it could not be read, and the
/// vault to store into.
using SshImport = SshImportOutcome (*)(
    const tarvo_core::import::Result<std::string>& text, tarvo_core::vault::Vault& vault);

/// Reads ~/.ssh/`name` and runs `work` on it on the pool, one import at a time (a second
/// click finds the first one's records in the vault); the window then shows the outcome. The
/// vault open now takes the records even when the window closes or locks meanwhile.
void import_ssh_file(VaultWindow& w, const char* name, SshImport work);

/// What storing records did: how many were stored, and the vault's error when one failed.
struct Inserted {
    std::size_t count = 0;
    std::optional<std::string> error;
};

/// Stores `records` with `insert` in one save of the vault: a large file is written once, and
/// a failure leaves no half-written file behind.
template <typename T, typename Insert>
Inserted insert_all(tarvo_core::vault::Vault& vault, const std::vector<T>& records, Insert insert)
{
    Inserted out;
    auto written = vault.batch([&]() -> tarvo_core::model::Result<void> {
        for (const auto& r : records) {
            TRY(insert(vault, r));
            ++out.count;
        }
        return {};
    });
    if (!written)
        out.error = written.error().message();
    return out;
}

} // namespace tarvo_ui::view::vault
