#pragma once

// Reading a file of ~/.ssh for an import off the UI thread: a home folder on a slow or network
// disk, or a FIFO in the file's place, keeps the window answering meanwhile; and saving what it
// brings in one write of the vault.
// Threading: UI thread only; the read runs on the blocking pool.

#include "tarvo-base/result.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault {

using SshFileApply = void (*)(VaultWindow&, const tarvo_core::import::Result<std::string>&);

/// Reads ~/.ssh/`name` on the pool and hands its text, or why it could not be read, to `apply`
/// on the UI thread; nothing is applied when the window closed meanwhile.
void read_ssh_file(VaultWindow& w, const char* name, SshFileApply apply);

/// Stores `records` with `insert` in one save of the vault: a large file neither stalls the
/// window once a record nor leaves a half-written file behind a failure. Gives how many were
/// stored, or none after a failure, which the window reports.
template <typename T, typename Insert>
std::optional<std::size_t> insert_all(
    VaultWindow& w, tarvo_core::vault::Vault& vault, const std::vector<T>& records, Insert insert)
{
    std::size_t inserted = 0;
    auto written = vault.batch([&]() -> tarvo_core::model::Result<void> {
        for (const auto& r : records) {
            TRY(insert(vault, r));
            ++inserted;
        }
        return {};
    });
    if (!written) {
        w.report_vault_failure(written.error().message());
        if (inserted > 0)
            w.vault_changed();
        return std::nullopt;
    }
    w.vault_changed();
    return inserted;
}

} // namespace tarvo_ui::view::vault
