#pragma once

// Importing a file of ~/.ssh off the UI thread: the read (a home folder on a slow or network
// disk, or a FIFO in the file's place), the parse and the save of a large file all run on the
// pool while the window keeps answering; the page shows how far the import is and can stop
// it; the window then shows what the import did.
// Threading: `import_ssh_file` on the UI thread; the work and `insert_all` on the pool;
// `ImportRun` is shared by both.

#include "tarvo-base/result.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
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

/// One running import: how far it is, for the page to show, and whether the user stopped it.
// Threading: thread-safe.
struct ImportRun {
    /// What the import is called where the window names it ("known_hosts", "ssh config").
    std::string name;
    std::atomic<bool> cancel { false };
    /// Set while the records are stored (after the read and the parse).
    std::atomic<bool> storing { false };
    /// How far the parse (bytes) or, once storing, the store (records) is; no total while
    /// neither tells.
    std::atomic<std::size_t> done { 0 };
    std::atomic<std::size_t> total { 0 };
    std::atomic<bool> finished { false };

    bool cancelled() const { return cancel.load(); }
    /// "Reading known_hosts… 40 %", then "Importing 1,200 of 40,000 host keys…".
    std::string progress_line(const char* records) const;
};

/// The import itself, on the pool: the file's text, or why it could not be read, the vault to
/// store into, and the run to report to and to look at for a cancel.
using SshImport = SshImportOutcome (*)(const tarvo_core::import::Result<std::string>& text,
    tarvo_core::vault::Vault& vault, ImportRun& run);

/// Reads ~/.ssh/`name` and runs `work` on it on the pool, one import at a time (a second
/// click finds the first one's records in the vault); the window redraws while it runs and
/// then shows the outcome. The vault open now takes the records even when the window closes
/// or locks meanwhile. `label` names the import where the window speaks of it ("ssh config").
/// The run is the result, for the page to show and to cancel.
std::shared_ptr<ImportRun> import_ssh_file(
    VaultWindow& w, const char* name, const char* label, SshImport work);

/// The imports still running in the application, by the name of their file; what quitting
/// asks about.
std::vector<std::string> running_imports(ui::App& app);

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
