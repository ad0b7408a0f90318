#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <span>
#include <string>
#include <vector>

// The two shapes most row operations take: a list read under the connection lock, and one
// statement followed by the save-after-write rule.
namespace tarvo_core::model {

/// Runs `sql` (no parameters) and turns every row into a T; the first bad row fails all.
template <typename T, typename FromRow>
Result<std::vector<T>> list_rows(vault::Vault& vault, const char* sql, FromRow from_row)
{
    return vault.read([&](sqlite3* db) -> Result<std::vector<T>> {
        auto stmt = TRY(Statement::prepare(db, sql));
        std::vector<T> out;
        while (TRY(stmt.step()))
            out.push_back(TRY(from_row(stmt)));
        return out;
    });
}

/// Runs one statement and saves unless a batch is open. With `missing_kind`, a statement
/// that changes no row fails with `NotFound` for that kind and `id_text`, saving nothing.
inline Result<void> write_row(vault::Vault& vault, const char* sql,
    std::span<const SqlValue> values, const char* missing_kind = nullptr,
    const std::string& id_text = {})
{
    return vault.write([&](sqlite3* db) -> Result<void> {
        auto changed = TRY(run_statement(db, sql, values));
        if (missing_kind != nullptr && changed == 0)
            return tarvo_base::fail(VaultError::not_found(missing_kind, id_text));
        return {};
    });
}

} // namespace tarvo_core::model
