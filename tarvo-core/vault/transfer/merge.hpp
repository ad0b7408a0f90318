#pragma once

// Folding an imported vault into a vault of this machine.
//
// `plan` compares every imported record with the target vault's records, decides whether it
// is inserted as new, inserted as a copy under a fresh id, written over the record it matches,
// or left out, and rewrites the references between records to the ids they will have after
// the import. It changes nothing; `apply` writes the result into the open vault in one
// transaction, so a failed write leaves the vault as it was.
//
// Matching takes, per imported record, the first vault record in stored order whose id is
// the same or whose content matches (groups by name; keys by public key; credentials by name
// and user; hosts by address, port and user; rules by host, kind and port; databases by
// engine, address, port, database, user, file and bucket; known hosts by address and port).
// Records are looked up through indexes built once per call, which give the same first match
// as a scan in stored order.
//
// Threading: `plan` reads its inputs only and runs on any thread; `apply` takes the vault's
// lock per statement and runs on the blocking pool.

#include "tarvo-base/result.hpp"
#include "tarvo-core/vault/error.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvo_core::vault {
class Vault;
}
namespace tarvo_core::model {
struct VaultData;
}

namespace tarvo_core::vault::merge {

/// The answer for records that already exist.
enum class ConflictChoice : std::uint8_t { KeepBoth = 0, Replace = 1, Skip = 2 };

struct Merge {
    /// Records to insert under the ids they carry.
    transfer::Transfer insert;
    /// Records to write over the stored record of the same id (no groups, no known hosts).
    transfer::Transfer update;
    /// Accepted host keys that take the place of the stored entry for their host and port.
    std::vector<tarvo_core::model::KnownHost> replace_known_hosts;
    /// The stored entry each of `replace_known_hosts` takes the place of, index for index.
    /// Only that entry is removed: other keys stored for the same host and port stay.
    std::vector<tarvo_core::model::KnownHost> replaced_known_hosts;

    friend bool operator==(const Merge&, const Merge&) = default;
};

struct MergeReport {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t copied = 0;
    std::uint64_t skipped = 0;

    MergeReport& operator+=(const MergeReport& other)
    {
        added += other.added;
        updated += other.updated;
        copied += other.copied;
        skipped += other.skipped;
        return *this;
    }
    friend bool operator==(const MergeReport&, const MergeReport&) = default;
};

/// Both ends trimmed of Unicode white space, then equal with ASCII letters folded.
bool same_name(std::string_view a, std::string_view b);

std::pair<Merge, MergeReport> plan(const tarvo_core::model::VaultData& existing,
    const transfer::Transfer& imported, ConflictChoice on_conflict);

/// Writes a merge into the vault in the order that keeps every reference resolvable (groups,
/// keys, credentials, hosts, rules, snippets, known hosts, databases), inside one SQLite
/// transaction and one save. On any failure the transaction is rolled back and nothing of the
/// merge remains, in the file or in the open vault.
tarvo_base::Result<void, tarvo_core::vault::VaultError> apply(
    tarvo_core::vault::Vault& vault, const Merge& merge);

} // namespace tarvo_core::vault::merge
