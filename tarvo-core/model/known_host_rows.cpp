#include "tarvo-core/model/known_host_rows.hpp"

#include "tarvo-core/model/row_ops.hpp"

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

Result<void> delete_known_host(vault::Vault& vault, const std::string& host, std::uint16_t port)
{
    SqlValue values[] = { host, std::int64_t { port } };
    return write_row(vault, "DELETE FROM known_hosts WHERE host=?1 AND port=?2", values,
        "known host", host + ":" + std::to_string(port));
}

} // namespace tarvo_core::model
