#include "tarvo-core/model/known_host_rows.hpp"

#include "tarvo-core/model/row_ops.hpp"
#include "tarvo-core/vault/crypto.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::model {

namespace {

    Result<KnownHost> known_host_from_row(const Statement& row)
    {
        KnownHost k;
        k.host = TRY(text_col(row, 0));
        auto port = TRY(opt_int_col(row, 1));
        k.port = port && *port >= 0 && *port <= 65535 ? static_cast<std::uint16_t>(*port) : 22;
        k.key_type = TRY(opt_text_col(row, 2));
        k.fingerprint = TRY(text_col(row, 3));
        k.first_seen = TRY(opt_int_col(row, 4));
        return k;
    }

    /// Records staged per hold of the connection: the lock is let go after each part, so a
    /// write of the window waits at most for one.
    constexpr std::size_t STAGE_PART = 20000;

    /// The staged records live in a database of their own attached to the vault's connection:
    /// no image of the vault (a save, an undo) holds them. Detached when dropped.
    class Staging {
    public:
        static Result<Staging> attach(vault::Vault& vault)
        {
            TRY(vault.read([](sqlite3* db) {
                return vault::exec(db,
                    "ATTACH DATABASE ':memory:' AS known_hosts_import;"
                    "CREATE TABLE known_hosts_import.rows (host TEXT NOT NULL,"
                    " port INTEGER NOT NULL, fingerprint TEXT NOT NULL, key_type TEXT,"
                    " first_seen INTEGER, kt TEXT NOT NULL,"
                    " UNIQUE (host, port, kt) ON CONFLICT REPLACE)");
            }));
            return Staging(vault);
        }
        Staging(Staging&& other) noexcept
            : vault_(std::exchange(other.vault_, nullptr))
        {
        }
        Staging& operator=(Staging&&) = delete;
        ~Staging()
        {
            if (vault_)
                (void)vault_->read([](sqlite3* db) {
                    return vault::exec(db, "DETACH DATABASE known_hosts_import");
                });
        }

        /// Adds one part; a record replaces a staged one of its host, port and key type, and
        /// takes its place at the end, as a later insert would.
        Result<void> add(std::span<const KnownHost> part, std::int64_t now)
        {
            return vault_->read([&](sqlite3* db) -> Result<void> {
                TRY(vault::exec(db, "SAVEPOINT known_hosts_stage"));
                auto added = add_each(db, part, now);
                if (!added) {
                    (void)vault::exec(db, "ROLLBACK TO known_hosts_stage");
                    (void)vault::exec(db, "RELEASE known_hosts_stage");
                    return added;
                }
                return vault::exec(db, "RELEASE known_hosts_stage");
            });
        }

        /// The bytes the staged rows take at the least, stored as the vault stores them.
        Result<std::int64_t> least_bytes()
        {
            return vault_->read([](sqlite3* db) -> Result<std::int64_t> {
                auto sum = TRY(Statement::prepare(db,
                    "SELECT COALESCE(SUM(LENGTH(CAST(host AS BLOB))"
                    " + LENGTH(CAST(fingerprint AS BLOB)) + LENGTH(CAST(kt AS BLOB)) + 12), 0)"
                    " FROM known_hosts_import.rows"));
                TRY(sum.step());
                return sum.column_int(0);
            });
        }

    private:
        explicit Staging(vault::Vault& vault)
            : vault_(&vault)
        {
        }

        static Result<void> add_each(sqlite3* db, std::span<const KnownHost> part, std::int64_t now)
        {
            auto insert = TRY(Statement::prepare(db,
                "INSERT INTO known_hosts_import.rows VALUES"
                " (?1, ?2, ?3, ?4, ?5, LOWER(COALESCE(?4, '')))"));
            for (const auto& k : part) {
                TRY(insert.bind_text(1, k.host));
                TRY(insert.bind_int(2, k.port));
                TRY(insert.bind_text(3, k.fingerprint));
                TRY(insert.bind_opt_text(4, k.key_type));
                TRY(insert.bind_int(5, k.first_seen.value_or(now)));
                TRY(insert.run());
                insert.reset();
            }
            return {};
        }

        vault::Vault* vault_;
    };

    Result<std::int64_t> main_bytes(sqlite3* db)
    {
        auto pages = TRY(Statement::prepare(db, "PRAGMA main.page_count"));
        auto size = TRY(Statement::prepare(db, "PRAGMA main.page_size"));
        TRY(pages.step());
        TRY(size.step());
        return pages.column_int(0) * size.column_int(0);
    }

    VaultError too_many(std::size_t count)
    {
        return VaultError::msg(
            fmt::format("{} host keys would take the vault past 64 MiB, the most "
                        "a vault file holds: none of them was imported.",
                count));
    }

    /// Replaces the vault's rows of the staged hosts, ports and key types and adds the staged
    /// rows in their order, in one batch; undone whole when the vault would grow too large.
    Result<void> merge(vault::Vault& vault, std::size_t count)
    {
        return vault.batch([&]() -> Result<void> {
            return vault.read([&](sqlite3* db) -> Result<void> {
                TRY(vault::exec(db, "SAVEPOINT known_hosts_merge"));
                auto merged = [&]() -> Result<void> {
                    TRY(vault::exec(db,
                        "DELETE FROM main.known_hosts WHERE EXISTS (SELECT 1 FROM"
                        " known_hosts_import.rows s WHERE s.host = known_hosts.host AND"
                        " s.port = known_hosts.port"
                        " AND s.kt = LOWER(COALESCE(known_hosts.key_type, '')))"));
                    TRY(vault::exec(db,
                        "INSERT INTO main.known_hosts (host, port, fingerprint, key_type,"
                        " first_seen) SELECT host, port, fingerprint, key_type, first_seen"
                        " FROM known_hosts_import.rows ORDER BY rowid"));
                    if (TRY(main_bytes(db)) > static_cast<std::int64_t>(vault::MAX_IMAGE_LEN))
                        return tarvo_base::fail(too_many(count));
                    return {};
                }();
                if (!merged) {
                    (void)vault::exec(db, "ROLLBACK TO known_hosts_merge");
                    (void)vault::exec(db, "RELEASE known_hosts_merge");
                    return merged;
                }
                return vault::exec(db, "RELEASE known_hosts_merge");
            });
        });
    }

} // namespace

Result<std::vector<KnownHost>> known_hosts(vault::Vault& vault)
{
    return list_rows<KnownHost>(vault,
        "SELECT host, port, key_type, COALESCE(fingerprint,''), first_seen"
        " FROM known_hosts ORDER BY host, port, id",
        known_host_from_row);
}

Result<void> insert_known_host(vault::Vault& vault, const KnownHost& known)
{
    SqlValue match[] = { known.host, std::int64_t { known.port }, opt_value(known.key_type) };
    SqlValue row[] = { known.host, std::int64_t { known.port }, known.fingerprint,
        opt_value(known.key_type), known.first_seen.value_or(now_ms()) };
    return vault.write([&](sqlite3* db) -> Result<void> {
        TRY(run_statement(db,
            "DELETE FROM known_hosts WHERE host=?1 AND port=?2 AND"
            " LOWER(COALESCE(key_type,'')) = LOWER(COALESCE(?3,''))",
            match));
        TRY(run_statement(db,
            "INSERT INTO known_hosts (host, port, fingerprint, key_type, first_seen)"
            " VALUES (?1, ?2, ?3, ?4, ?5)",
            row));
        return {};
    });
}

Result<BulkEnd> insert_known_hosts(
    vault::Vault& vault, std::span<const KnownHost> records, const BulkControl& control)
{
    auto cancelled = [&] { return control.cancelled && control.cancelled(); };
    auto staging = TRY(Staging::attach(vault));
    const std::int64_t now = now_ms();
    for (std::size_t done = 0; done < records.size();) {
        if (cancelled())
            return BulkEnd::Cancelled;
        const std::size_t n = std::min(STAGE_PART, records.size() - done);
        TRY(staging.add(records.subspan(done, n), now));
        done += n;
        if (control.progress)
            control.progress(done, records.size());
    }
    // The new rows alone would not fit: refused before the vault changes at all.
    if (TRY(staging.least_bytes()) > static_cast<std::int64_t>(vault::MAX_IMAGE_LEN))
        return tarvo_base::fail(too_many(records.size()));
    if (cancelled())
        return BulkEnd::Cancelled;
    TRY(merge(vault, records.size()));
    return BulkEnd::Done;
}

Result<void> delete_known_host(vault::Vault& vault, const std::string& host, std::uint16_t port)
{
    SqlValue values[] = { host, std::int64_t { port } };
    return write_row(vault, "DELETE FROM known_hosts WHERE host=?1 AND port=?2", values,
        "known host", host + ":" + std::to_string(port));
}

} // namespace tarvo_core::model
