/*
 * Brings an opened SQLite image up to the current schema and turns it into a Vault. finish_open
 * drives it: migrate runs the table scripts, column lists and tunnel lift unless the vault already
 * carries the current version and steps mark, and the per-connection setup follows on every open.
 * One-time conversions record a flag in schema_meta, so that they are not repeated. The steps
 * report whether they changed something, and a persistent vault is saved at the end only if one
 * did.
 */
#include "tarvo-core/vault/migrate.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/vault/claim.hpp"
#include "tarvo-core/vault/schema.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <array>

namespace tarvo_core::vault {

using tarvo_base::fail;

namespace {

    // Columns appended to tables of earlier versions, in the order they were introduced.
    constexpr std::array<const char*, 52> ADDED_COLUMNS = {
        "ALTER TABLE servers ADD COLUMN autostart INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE servers ADD COLUMN mirrors TEXT NOT NULL DEFAULT '[]'",
        "ALTER TABLE servers ADD COLUMN color TEXT",
        "ALTER TABLE folders ADD COLUMN color TEXT",
        "ALTER TABLE servers ADD COLUMN notes TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE servers ADD COLUMN run_on_connect TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE servers ADD COLUMN jump_host_id INTEGER",
        "ALTER TABLE known_hosts ADD COLUMN key_type TEXT",
        "ALTER TABLE folders ADD COLUMN uuid TEXT",
        "ALTER TABLE folders ADD COLUMN updated_at TEXT",
        "ALTER TABLE folders ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE ssh_keys ADD COLUMN uuid TEXT",
        "ALTER TABLE ssh_keys ADD COLUMN updated_at TEXT",
        "ALTER TABLE ssh_keys ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE credentials ADD COLUMN uuid TEXT",
        "ALTER TABLE credentials ADD COLUMN updated_at TEXT",
        "ALTER TABLE credentials ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE servers ADD COLUMN uuid TEXT",
        "ALTER TABLE servers ADD COLUMN updated_at TEXT",
        "ALTER TABLE servers ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE commands ADD COLUMN uuid TEXT",
        "ALTER TABLE commands ADD COLUMN updated_at TEXT",
        "ALTER TABLE commands ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE notes ADD COLUMN uuid TEXT",
        "ALTER TABLE notes ADD COLUMN updated_at TEXT",
        "ALTER TABLE notes ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE monitor_configs ADD COLUMN uuid TEXT",
        "ALTER TABLE monitor_configs ADD COLUMN updated_at TEXT",
        "ALTER TABLE monitor_configs ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE folders ADD COLUMN edited_by TEXT",
        "ALTER TABLE ssh_keys ADD COLUMN edited_by TEXT",
        "ALTER TABLE credentials ADD COLUMN edited_by TEXT",
        "ALTER TABLE servers ADD COLUMN edited_by TEXT",
        "ALTER TABLE commands ADD COLUMN edited_by TEXT",
        "ALTER TABLE notes ADD COLUMN edited_by TEXT",
        "ALTER TABLE monitor_configs ADD COLUMN edited_by TEXT",
        "ALTER TABLE servers ADD COLUMN position INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE servers ADD COLUMN tags TEXT NOT NULL DEFAULT '[]'",
        "ALTER TABLE servers ADD COLUMN theme TEXT",
        "ALTER TABLE servers ADD COLUMN os_hint TEXT",
        "ALTER TABLE folders ADD COLUMN position INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE ssh_keys ADD COLUMN folder_id INTEGER",
        "ALTER TABLE ssh_keys ADD COLUMN certificate TEXT",
        "ALTER TABLE commands ADD COLUMN folder_id INTEGER",
        "ALTER TABLE commands ADD COLUMN category_override TEXT",
        "ALTER TABLE known_hosts ADD COLUMN first_seen INTEGER",
        "ALTER TABLE servers ADD COLUMN chain TEXT NOT NULL DEFAULT '[]'",
        "ALTER TABLE servers ADD COLUMN agent_forwarding INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE servers ADD COLUMN startup_snippet_id INTEGER REFERENCES commands(id) ON "
        "DELETE SET NULL",
        "ALTER TABLE servers ADD COLUMN env TEXT NOT NULL DEFAULT '[]'",
        "ALTER TABLE servers ADD COLUMN encoding TEXT NOT NULL DEFAULT 'utf8'",
        "ALTER TABLE servers ADD COLUMN mosh INTEGER NOT NULL DEFAULT 0",
    };

    // Applied after the feature tables and the tunnel lift. As in the first list, each NOT NULL
    // column needs a non-null default, since SQLite refuses to add one without it.
    constexpr std::array<const char*, 5> LATER_COLUMNS = {
        "ALTER TABLE servers ADD COLUMN proxy_command TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE servers ADD COLUMN proxy_username TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE servers ADD COLUMN proxy_password TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE servers ADD COLUMN kind TEXT NOT NULL DEFAULT 'ssh'",
        "ALTER TABLE servers ADD COLUMN serial TEXT NOT NULL DEFAULT ''",
    };

    /// A flag query that fails counts as no flag.
    bool has_flag(sqlite3* db, const char* key)
    {
        auto select = Statement::prepare(db, "SELECT 1 FROM schema_meta WHERE key = ?1");
        if (!select || !select->bind_text(1, key))
            return false;
        // Only the presence of the key counts; its value is not read.
        auto row = select->step();
        return row && *row;
    }

    Result<void> set_flag(sqlite3* db, const char* key)
    {
        auto insert = TRY(Statement::prepare(
            db, "INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?1, '1')"));
        TRY(insert.bind_text(1, key));
        return insert.run();
    }

    // A non-object, a missing member and a member of another type all give an empty string, so odd
    // JSON in an old row can't throw out of the lift.
    std::string json_string_member(const nlohmann::json& element, const char* name)
    {
        if (!element.is_object())
            return {};
        auto it = element.find(name);
        if (it == element.end() || !it->is_string())
            return {};
        return it->get<std::string>();
    }

    struct LiftedRule {
        std::string label;
        std::string kind;
        std::uint16_t listen_port = 0;
        std::string bind_addr;
        std::string dest_host;
        std::uint16_t dest_port = 0;
    };

    std::optional<LiftedRule> lift_element(const nlohmann::json& element)
    {
        std::string kind
            = element.is_object() && element.contains("type") && element["type"].is_string()
            ? element["type"].get<std::string>()
            : std::string("L");
        // Raises ASCII letters only, whatever the locale. A kind other than D or R is kept as it
        // stands and gets the label form of "L".
        for (char& c : kind)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        HostPort listen = split_host_port(json_string_member(element, "local"), "127.0.0.1");
        // Without a listening port there is no rule to make; the caller skips the element and goes
        // on with the next.
        if (!listen.port)
            return std::nullopt;
        // An absent remote leaves an empty host and port 0, which a "D" rule can do with: its
        // label uses the listening port alone.
        HostPort dest = split_host_port(json_string_member(element, "remote"), "");
        LiftedRule rule { .label = {},
            .kind = kind,
            .listen_port = *listen.port,
            .bind_addr = listen.host,
            .dest_host = dest.host,
            .dest_port = dest.port.value_or(0) };
        if (kind == "D")
            rule.label = fmt::format("SOCKS on {}", rule.listen_port);
        else if (kind == "R")
            rule.label = fmt::format(
                "{}:{} to remote {}", rule.dest_host, rule.dest_port, rule.listen_port);
        else
            rule.label
                = fmt::format("{} to {}:{}", rule.listen_port, rule.dest_host, rule.dest_port);
        return rule;
    }

} // namespace

// Reads "8080" as the default host with port 8080, "db" as a host without a port, and "[::1]:22"
// as host "::1" with port 22. The default host is used only for a bare port; ":22" gives an empty
// host.
HostPort split_host_port(std::string_view text, std::string_view default_host)
{
    std::string_view trimmed = tarvo_base::text::trim(text);
    // Tried before the search for a colon, because a lone number would otherwise be taken for a
    // host name.
    if (auto port = tarvo_base::text::parse_port(trimmed))
        return { std::string(default_host), port };
    // The last colon separates the port, so the colons inside a bracketed IPv6 address stay with
    // the host.
    auto colon = trimmed.rfind(':');
    if (colon == std::string_view::npos)
        return { std::string(trimmed), std::nullopt };
    std::string_view host = trimmed.substr(0, colon);
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    return { std::string(host), tarvo_base::text::parse_port(trimmed.substr(colon + 1)) };
}

// Makes ALTER TABLE repeatable: SQLite has no "IF NOT EXISTS" for columns, so the error for a
// column that is already there counts as success. It is recognised by its text, as the result code
// is a general one. Other errors, such as a missing table, are passed on.
Result<void> add_column(sqlite3* db, std::string_view statement)
{
    // A string_view need not end in a null character, which the C string passed to exec must.
    std::string sql(statement);
    auto done = exec(db, sql.c_str());
    if (!done && done.error().is<VaultError::Sqlite>()
        && done.error().get<VaultError::Sqlite>()->text.find("duplicate column name")
            != std::string::npos)
        return {};
    return done;
}

// Gives 0 when the table, the row or the value is missing or the query fails. The version is
// stored as text, hence the cast; text that doesn't start with a number also becomes 0.
std::int64_t stored_schema_version(sqlite3* db)
{
    auto select = Statement::prepare(
        db, "SELECT CAST(value AS INTEGER) FROM schema_meta WHERE key = 'schema_version'");
    if (!select)
        return 0;
    auto row = select->step();
    if (!row || !*row || select->column_is_null(0))
        return 0;
    return select->column_int(0);
}

// Copies the tunnels JSON of each server into rows of forward_rules, once per vault, and leaves
// the old column as it was. The result is true on the first run even if no rule came out of it,
// because the flag itself has to be saved.
Result<bool> lift_tunnels_into_forward_rules(sqlite3* db)
{
    if (has_flag(db, "forward_rules_lifted"))
        return false;
    auto select = TRY(Statement::prepare(db,
        "SELECT id, tunnels FROM servers WHERE tunnels IS NOT NULL AND tunnels <> '' AND tunnels "
        "<> '[]'"));
    // Prepared before the loop, so forward_rules must exist even when no server has tunnels.
    auto insert = TRY(Statement::prepare(db,
        "INSERT INTO forward_rules (uuid, label, kind, listen_port, bind_addr, via_host_id, "
        "dest_host, "
        "dest_port, autostart, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9)"));
    while (TRY(select.step())) {
        if (select.column_type(0) != SQLITE_INTEGER || select.column_type(1) != SQLITE_TEXT)
            continue;
        std::int64_t host_id = select.column_int(0);
        // With exceptions off, malformed text parses to a discarded value, which is not an array:
        // that server is skipped and the open goes on.
        nlohmann::json tunnels = nlohmann::json::parse(select.column_text(1), nullptr, false);
        if (!tunnels.is_array())
            continue;
        for (std::size_t i = 0; i < tunnels.size(); ++i) {
            auto rule = lift_element(tunnels[i]);
            if (!rule)
                continue;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
            TRY(insert.bind_text(1, new_entity_uuid()));
            TRY(insert.bind_text(2, rule->label));
            TRY(insert.bind_text(3, rule->kind));
            TRY(insert.bind_int(4, rule->listen_port));
            TRY(insert.bind_text(5, rule->bind_addr));
            TRY(insert.bind_int(6, host_id));
            TRY(insert.bind_text(7, rule->dest_host));
            TRY(insert.bind_int(8, rule->dest_port));
            // The position is the index in the old array, so skipped elements leave gaps: if
            // element 1 of three has no port, the rules get positions 0 and 2.
            TRY(insert.bind_int(9, static_cast<std::int64_t>(i)));
            TRY(insert.run());
        }
    }
    // Set only after the loop has finished; an error above returns first and leaves the lift
    // unmarked.
    TRY(set_flag(db, "forward_rules_lifted"));
    return true;
}

// Turns the single jump host into a chain of one: with jump_host_id 7 and server 7 having uuid
// "u7", the chain becomes ["u7"]. A chain that is already filled is kept. Jump hosts without a
// uuid are passed over and the flag is set all the same, so uuids must be in place first;
// finish_open therefore calls this after the backfill and not from migrate.
Result<bool> lift_jump_host_into_chain(sqlite3* db)
{
    if (has_flag(db, "chain_lifted"))
        return false;
    TRY(exec(db,
        "UPDATE servers SET chain = json_array(j.uuid) FROM servers AS j "
        "WHERE servers.jump_host_id = j.id AND j.uuid IS NOT NULL AND servers.chain = '[]'"));
    TRY(set_flag(db, "chain_lifted"));
    return true;
}

// The result covers the tunnel lift and the version number, not added tables or columns.
// finish_open makes up for that by marking every vault that went through here as changed.
Result<bool> migrate(sqlite3* db)
{
    bool changed = false;
    TRY(exec(db, OPEN_BASE_TABLES));
    std::int64_t version = stored_schema_version(db);
    // A vault from a newer build is refused before its columns or rows are touched, and the error
    // returns before anything is saved.
    if (version > SCHEMA_VERSION)
        return fail(VaultError::newer_schema(version, SCHEMA_VERSION));
    for (const char* statement : ADDED_COLUMNS)
        TRY(add_column(db, statement));
    TRY(exec(db, OPEN_FEATURE_TABLES));
    changed |= TRY(lift_tunnels_into_forward_rules(db));
    for (const char* statement : LATER_COLUMNS)
        TRY(add_column(db, statement));
    TRY(exec(db, OPEN_DATABASES_TABLE));
    // The version is written last, so a failure in a step above never records the new number.
    if (stored_schema_version(db) != SCHEMA_VERSION) {
        auto store = TRY(Statement::prepare(db,
            "INSERT INTO schema_meta (key, value) VALUES ('schema_version', ?1) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        TRY(store.bind_text(1, std::to_string(SCHEMA_VERSION)));
        TRY(store.run());
        changed = true;
    }
    return changed;
}

namespace {

    // The steps an open runs on a vault of an earlier version (the table scripts, the column
    // lists, the lifts) are done once per version of them: a vault that records this mark and
    // the current schema version skips them. Raise it whenever one of those steps changes.
    constexpr const char* OPEN_STEPS_KEY = "open_steps";
    // Compared for equality, not order: any other stored value makes the steps run again.
    constexpr const char* OPEN_STEPS_DONE = "7.1";

    // Needs both the version and the mark to match. A failed query answers false, which costs a
    // repeat of the steps but never skips them.
    bool open_steps_done(sqlite3* db)
    {
        if (stored_schema_version(db) != SCHEMA_VERSION)
            return false;
        auto select = Statement::prepare(db, "SELECT value FROM schema_meta WHERE key = ?1");
        if (!select || !select->bind_text(1, OPEN_STEPS_KEY))
            return false;
        auto row = select->step();
        return row && *row && select->column_text(0) == OPEN_STEPS_DONE;
    }

} // namespace

// The order matters: schema first, then connection settings, clock and SQL functions, then the
// steps that work on the sync columns, and the save last. db is borrowed from conn and must not be
// used once conn has moved into the Vault.
Result<VaultPtr> finish_open(Connection conn, Keys keys, std::filesystem::path path,
    std::string node_id, bool persist, std::shared_ptr<VaultClaim> claim)
{
    // A persistent vault must hold the claim on its path before the database is changed; a caller
    // that already has one passes it in. Without persist, the claim may stay null.
    if (persist && !claim)
        claim = TRY(VaultClaim::take(path));
    sqlite3* db = conn.get();
    // An up-to-date vault (the common case) skips the upgrade's DDL and keeps its triggers
    // when they stand as this build writes them: an open is then little more than the key
    // derivation, the decryption and the decompression.
    const bool current = open_steps_done(db);
    bool changed = false;
    if (!current)
        changed = TRY(migrate(db));
    // Foreign key enforcement is a setting of the connection, not of the file, so it is needed on
    // every open.
    TRY(exec(db, "PRAGMA foreign_keys = ON;"));
    TRY(exec(db, "PRAGMA secure_delete = ON;"));
    // secure_delete wipes only what is deleted from now on; VACUUM rebuilds the database without
    // the free pages that may still hold older rows. If it fails, the open continues without the
    // flag, and the next open tries again.
    if (!has_flag(db, "free_pages_scrubbed") && exec(db, "VACUUM;")) {
        TRY(exec(db,
            "INSERT OR REPLACE INTO schema_meta (key, value) VALUES ('free_pages_scrubbed', '1')"));
        changed = true;
    }
    std::shared_ptr<Hlc> clock = make_clock(db, std::move(node_id));
    // SQL functions also belong to the connection, so they are registered even for an up-to-date
    // vault, ahead of the backfill and the triggers. They share the clock with the Vault.
    TRY(register_sync_functions(db, clock));
    changed |= TRY(backfill_sync_columns(db));
    // Triggers that differ from this build's are replaced even when the steps mark is current.
    if (!current || !sync_triggers_current(db)) {
        TRY(create_sync_triggers(db));
        changed = true;
    }
    changed |= TRY(lift_jump_host_into_chain(db));
    changed |= TRY(get_or_create_dek(db)).created;
    // Every monitor starts paused after an open. IS NOT also matches NULL, which <> would miss.
    // This update leaves changed alone, so it causes no save by itself.
    TRY(exec(db, "UPDATE monitor_configs SET paused = 1 WHERE paused IS NOT 1"));
    // Marked only after every step has succeeded; an open that fails earlier runs them all again
    // next time.
    if (!current) {
        auto mark = TRY(Statement::prepare(
            db, "INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?1, ?2)"));
        TRY(mark.bind_text(1, OPEN_STEPS_KEY));
        TRY(mark.bind_text(2, OPEN_STEPS_DONE));
        TRY(mark.run());
        changed = true;
    }

    auto vault = std::make_shared<Vault>(std::move(path), std::move(conn), std::move(clock),
        std::move(keys), persist, std::move(claim));
    // A failed save fails the whole open, so the caller gets no vault whose upgrade didn't reach
    // the file.
    if (persist && changed)
        TRY(vault->save());
    return vault;
}

} // namespace tarvo_core::vault
