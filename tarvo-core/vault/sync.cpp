/*
 * Gives rows of the synced tables an identity and an edit stamp, so that separate copies of a
 * vault can be matched and compared. Triggers do the routine work inside SQLite: they call back
 * into the functions registered here, which draw stamps from one shared clock. A connection
 * therefore needs register_sync_functions before it writes to a table that carries the triggers.
 * Rows without an identity get one from the backfill, and the clock is seeded from the highest
 * stamp already stored. The sync_meta table created here also holds the data-encryption key.
 */
#include "tarvo-core/vault/sync.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/vault/crypto.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace tarvo_core::vault {

using tarvo_base::fail;

namespace {

    // Condition shared by all the triggers. A missing row reads as 0, so tracking is on by
    // default; a nonzero 'merge' flag silences the triggers, letting rows be written or deleted
    // without fresh stamps or tombstones.
    constexpr std::string_view MERGE_GATE
        = "COALESCE((SELECT val FROM sync_flags WHERE key='merge'),0)=0";

    // Turns a column value into the text that gets hashed for an identity, so a port stored as
    // integer 22 contributes "22". NULL stays apart from empty text here because
    // derived_entity_uuid must know whether a part is present.
    std::optional<std::string> value_text(sqlite3_value* value)
    {
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return fmt::format("{}", sqlite3_value_double(value));
        default: {
            // SQLite returns a null pointer for a zero-length blob, and a string_view needs a
            // usable pointer, hence the empty literal below. Text and blobs share this branch.
            const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
            int len = sqlite3_value_bytes(value);
            return tarvo_base::utf8::to_valid(
                std::string_view(bytes != nullptr ? bytes : "", static_cast<std::size_t>(len)));
        }
        }
    }

    void set_text(sqlite3_context* ctx, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; callers pass
        // temporaries that are gone right after it.
        sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    // Each call advances the clock, so two calls give two different stamps. For that reason the
    // function is registered without the deterministic flag, which would let SQLite reuse a
    // result.
    void hlc_now_fn(sqlite3_context* ctx, int, sqlite3_value**)
    {
        auto* clock = static_cast<std::shared_ptr<Hlc>*>(sqlite3_user_data(ctx));
        set_text(ctx, (*clock)->now());
    }

    void sync_new_uuid_fn(sqlite3_context* ctx, int, sqlite3_value**)
    {
        set_text(ctx, new_entity_uuid());
    }

    // Works out an identity from a kind and one parent identity. If the parent is NULL, not text
    // or empty, there is nothing to derive from and the result is a random identity, so the caller
    // never receives NULL.
    void sync_derived_uuid_fn(sqlite3_context* ctx, int, sqlite3_value** argv)
    {
        std::string kind;
        if (sqlite3_value_type(argv[0]) == SQLITE_TEXT)
            kind = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        std::optional<std::string> parent;
        if (sqlite3_value_type(argv[1]) == SQLITE_TEXT)
            parent = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        std::array<std::optional<std::string>, 1> parts { parent };
        set_text(ctx, derived_entity_uuid(kind, parts).value_or(new_entity_uuid()));
    }

    // How to derive identities for one table: the integer column that addresses a row, and the SQL
    // expressions whose values are hashed. The expressions are pasted into a query that aliases
    // the table as t, so they must use that alias.
    struct BackfillSpec {
        std::string_view table;
        std::string_view key;
        std::vector<std::string_view> parts;
    };

    // The order matters: monitor_configs hashes the uuid of its server, so servers must have been
    // filled before it. Changing the parts of an entry, or their order, changes the identities
    // derived from then on, and copies filled under different lists would no longer agree.
    const std::array<BackfillSpec, 7>& backfill_specs()
    {
        static const std::array<BackfillSpec, 7> specs = { {
            { "folders", "id", { "t.name" } },
            { "ssh_keys", "id", { "t.name", "t.public_key" } },
            { "credentials", "id", { "t.name", "t.username", "t.auth_type" } },
            { "servers", "id", { "t.name", "t.host", "t.port", "t.username" } },
            { "commands", "id", { "t.title", "t.content" } },
            { "notes", "id", { "t.title" } },
            { "monitor_configs", "node_id",
                { "(SELECT s.uuid FROM servers s WHERE s.id = t.node_id)" } },
        } };
        return specs;
    }

} // namespace

// The zero padding makes text order equal time order, which MAX(updated_at) and other text
// comparisons depend on. For example, 1700000000000 with counter 3 on node "a" gives
// "001700000000000:00003:a". Five digits hold the largest counter, 65535.
std::string format_stamp(std::uint64_t physical_ms, std::uint16_t counter, std::string_view node)
{
    return fmt::format("{:015}:{:05}:{}", physical_ms, counter, node);
}

std::uint64_t wall_clock_ms()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string Hlc::now()
{
    return now_at(wall_clock_ms());
}

// Gives a stamp later than the previous one even if the wall clock stands still or goes back. From
// time 1000 and counter 5, a wall time of 990 gives 1000 and 6, while 1001 gives 1001 and 0. The
// time has 48 bits of the state and the counter 16.
std::string Hlc::now_at(std::uint64_t wall_ms)
{
    std::uint64_t current = state_.load();
    std::uint64_t next = 0;
    // A failed exchange reloads current with the value another thread stored, so the next round
    // computes from that value and no two callers get the same state.
    do {
        std::uint64_t physical = current >> 16;
        std::uint64_t counter = current & 0xFFFF;
        if (wall_ms > physical)
            next = wall_ms << 16;
        else if (counter == 0xFFFF)
            next = (physical + 1) << 16;
        else
            next = current + 1;
    } while (!state_.compare_exchange_weak(current, next));
    return format_stamp(next >> 16, static_cast<std::uint16_t>(next & 0xFFFF), node_id_);
}

std::uint64_t stored_clock_seed(sqlite3* db)
{
    // Each table's highest stamp alone: with the table's index on updated_at a lookup, not
    // a read of every row.
    std::string sql = "SELECT MAX(stamp) FROM (";
    for (std::size_t i = 0; i < SYNCED_TABLES.size(); ++i)
        sql += fmt::format("{}SELECT MAX(updated_at) AS stamp FROM {}", i == 0 ? "" : " UNION ALL ",
            SYNCED_TABLES[i]);
    sql += ")";
    // A missing table or column makes the preparation fail, which yields 0 and leaves the clock to
    // start from the wall time.
    auto statement = Statement::prepare(db, sql);
    if (!statement)
        return 0;
    auto row = statement->step();
    if (!row || !*row)
        return 0;
    std::string stamp = statement->column_text(0);
    // Without a colon, find returns npos and the whole text is taken as the time.
    // "001700000000000:00003:a" yields "001700000000000"; the backfill stamp yields 1.
    std::string_view head = std::string_view(stamp).substr(0, stamp.find(':'));
    if (!head.empty() && head.front() == '+')
        head.remove_prefix(1);
    if (head.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : head) {
        if (c < '0' || c > '9')
            return 0;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: value * 10 + digit fits in 64 bits exactly when
        // value is at most (UINT64_MAX - digit) / 10.
        if (value > (UINT64_MAX - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// Keeps one stamp from a badly set clock from dragging this clock far ahead. With a wall time of
// 1000000 the cap is 1600000: a stored 5000000 is cut to 1600000, while 1200000 is used as it is.
// The sum saturates rather than wrapping round to a small cap.
std::uint64_t seed_state(std::uint64_t stored_ms, std::uint64_t wall_ms)
{
    std::uint64_t cap
        = wall_ms > UINT64_MAX - MAX_CLOCK_LEAD_MS ? UINT64_MAX : wall_ms + MAX_CLOCK_LEAD_MS;
    return std::min(stored_ms, cap) << 16;
}

std::shared_ptr<Hlc> make_clock(sqlite3* db, std::string node_id)
{
    return std::make_shared<Hlc>(
        std::move(node_id), seed_state(stored_clock_seed(db), wall_clock_ms()));
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

std::string new_entity_uuid()
{
    std::array<std::uint8_t, 16> bytes;
    random_bytes(bytes);
    return to_hex(bytes);
}

// The same kind and parts give the same identity on any device, which lets copies that were filled
// separately recognise a row as the same. The result has the same 32-digit form as a random
// identity.
std::optional<std::string> derived_entity_uuid(
    std::string_view kind, std::span<const std::optional<std::string>> parts)
{
    bool any = false;
    for (const auto& part : parts)
        any = any || (part && !part->empty());
    // Without this test, all rows of a kind that have no content would hash to one shared
    // identity.
    if (!any)
        return std::nullopt;
    constexpr std::string_view domain = "torvane-backfill-v1";
    std::string input(domain);
    input.push_back('\0');
    input.append(kind);
    for (const auto& part : parts) {
        // The separator is written even for an absent part, so values keep their position:
        // "ab","c" and "a","bc" hash differently. An absent part and an empty one hash alike.
        input.push_back('\0');
        if (part)
            input.append(*part);
    }
    std::array<std::uint8_t, 32> digest;
    unsigned int digest_len = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &digest_len, EVP_sha256(), nullptr);
    return to_hex(std::span(digest).first(16));
}

Result<void> register_sync_functions(sqlite3* db, std::shared_ptr<Hlc> clock)
{
    // SQLite owns this copy of the handle and drops it with the function.
    auto* held = new std::shared_ptr<Hlc>(std::move(clock));
    // SQLite also runs the destructor when the registration itself fails, so the error path below
    // must not delete held again.
    int rc = sqlite3_create_function_v2(db, "hlc_now", 0, SQLITE_UTF8, held, hlc_now_fn, nullptr,
        nullptr, [](void* p) { delete static_cast<std::shared_ptr<Hlc>*>(p); });
    if (rc != SQLITE_OK)
        return fail(VaultError::sqlite(db));
    rc = sqlite3_create_function_v2(
        db, "sync_new_uuid", 0, SQLITE_UTF8, nullptr, sync_new_uuid_fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(VaultError::sqlite(db));
    rc = sqlite3_create_function_v2(db, "sync_derived_uuid", 2, SQLITE_UTF8, nullptr,
        sync_derived_uuid_fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(VaultError::sqlite(db));
    return {};
}

// Works through one table at a time and reports whether any row was written. It opens no
// transaction, so after a failure the rows already updated stay unless the caller wraps the call
// in one. Ordering by key makes the choice among identical rows repeatable: the lowest key gets
// the derived identity.
Result<bool> backfill_sync_columns(sqlite3* db)
{
    bool changed = false;
    for (const auto& spec : backfill_specs()) {
        std::string parts_sql;
        for (std::size_t i = 0; i < spec.parts.size(); ++i)
            parts_sql += fmt::format("{}{}", i == 0 ? "" : ", ", spec.parts[i]);
        auto select = TRY(Statement::prepare(db,
            fmt::format("SELECT t.{0}, {1} FROM {2} t WHERE t.uuid IS NULL ORDER BY t.{0}",
                spec.key, parts_sql, spec.table)));
        auto update = TRY(Statement::prepare(db,
            fmt::format("UPDATE {} SET uuid=?1, updated_at=?2 WHERE {}=?3", spec.table, spec.key)));
        // Read every row first: updating the uuid column while a query over it is still
        // stepping would leave SQLite free to skip or revisit rows.
        std::vector<std::pair<std::int64_t, std::optional<std::string>>> pending;
        std::set<std::string> given;
        while (TRY(select.step())) {
            // The update binds the key as an integer, so a row with another kind of key, such as
            // NULL, is passed over and keeps its NULL uuid.
            if (select.column_type(0) != SQLITE_INTEGER)
                continue;
            std::vector<std::optional<std::string>> parts;
            for (std::size_t i = 0; i < spec.parts.size(); ++i)
                parts.push_back(
                    value_text(sqlite3_column_value(select.get(), static_cast<int>(i + 1))));
            std::optional<std::string> identity = derived_entity_uuid(spec.table, parts);
            // Two folders of the same name derive the same identity, but uuid has a unique index.
            // The first keeps the derived one and later ones get random identities, as do rows
            // with nothing to hash.
            if (!identity || given.contains(*identity))
                identity = new_entity_uuid();
            given.insert(*identity);
            pending.emplace_back(select.column_int(0), std::move(identity));
        }
        select.reset();
        for (const auto& [key, identity] : pending) {
            update.reset();
            TRY(update.bind_text(1, *identity));
            // This stamp has time 1, so it sorts before stamps taken at present-day clock times,
            // and a real edit elsewhere counts as newer than a backfilled row.
            TRY(update.bind_text(2, BACKFILL_STAMP));
            TRY(update.bind_int(3, key));
            TRY(update.run());
            changed = true;
        }
    }
    return changed;
}

namespace {

    constexpr const char* SYNC_TABLES_SQL
        = "CREATE TABLE IF NOT EXISTS sync_tombstones (uuid TEXT PRIMARY KEY, "
          "entity_type TEXT NOT NULL, updated_at TEXT NOT NULL);"
          "CREATE TABLE IF NOT EXISTS sync_flags (key TEXT PRIMARY KEY, val INTEGER NOT NULL);"
          "CREATE TABLE IF NOT EXISTS sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

    /// The three triggers of a synced table, as SQLite keeps their text.
    std::array<std::pair<std::string, std::string>, 3> triggers_of(std::string_view table)
    {
        // A monitor row's identity comes from its server's uuid, with the same kind and part as
        // the backfill uses, so both routes give the same result. Rows of other tables get random
        // identities on insert.
        bool monitor = table == "monitor_configs";
        std::string identity = monitor ? "sync_derived_uuid('monitor_configs', (SELECT uuid FROM "
                                         "servers WHERE id = NEW.node_id))"
                                       : "sync_new_uuid()";
        // An update that sets its own updated_at is left alone, which also stops the trigger's own
        // UPDATE from firing it again. For monitor_configs, only a change to one of the three
        // named columns counts as an edit. IS and IS NOT compare NULLs as ordinary values.
        std::string update_when = monitor
            ? "NEW.updated_at IS OLD.updated_at AND (NEW.enabled_metrics IS NOT "
              "OLD.enabled_metrics "
              "OR NEW.custom_metrics IS NOT OLD.custom_metrics OR NEW.deleted IS NOT OLD.deleted)"
            : "NEW.updated_at IS OLD.updated_at";
        // An insert that brings its own uuid keeps its identity and stamp. A delete leaves a
        // tombstone, and a second delete of the same uuid refreshes it. The texts end in END
        // without a semicolon because they are later compared with what SQLite stores.
        return { {
            { fmt::format("{}_sync_ai", table),
                fmt::format("CREATE TRIGGER {0}_sync_ai AFTER INSERT ON {0} FOR EACH ROW "
                            "WHEN NEW.uuid IS NULL AND {1} BEGIN "
                            "UPDATE {0} SET uuid = {2}, updated_at = hlc_now(), edited_by = {3} "
                            "WHERE rowid = NEW.rowid; END",
                    table, MERGE_GATE, identity, EDITOR_LABEL_SQL) },
            { fmt::format("{}_sync_au", table),
                fmt::format("CREATE TRIGGER {0}_sync_au AFTER UPDATE ON {0} FOR EACH ROW "
                            "WHEN {3} AND {1} BEGIN "
                            "UPDATE {0} SET updated_at = hlc_now(), edited_by = {2} WHERE rowid = "
                            "NEW.rowid; END",
                    table, MERGE_GATE, EDITOR_LABEL_SQL, update_when) },
            { fmt::format("{}_sync_ad", table),
                fmt::format("CREATE TRIGGER {0}_sync_ad AFTER DELETE ON {0} FOR EACH ROW "
                            "WHEN OLD.uuid IS NOT NULL AND {1} BEGIN "
                            "INSERT INTO sync_tombstones(uuid, entity_type, updated_at) VALUES "
                            "(OLD.uuid, '{0}', hlc_now()) "
                            "ON CONFLICT(uuid) DO UPDATE SET updated_at = excluded.updated_at, "
                            "entity_type = excluded.entity_type; END",
                    table, MERGE_GATE) },
        } };
    }

    std::string uuid_index_of(std::string_view table)
    {
        return fmt::format("ux_{}_uuid", table);
    }

    /// The index that makes the table's highest stamp a lookup for the clock's seed.
    std::string stamp_index_of(std::string_view table)
    {
        return fmt::format("ix_{}_updated_at", table);
    }

} // namespace

// Triggers are dropped and created again, so a changed definition replaces the old one; tables and
// indexes that exist are kept. The unique index accepts many NULL uuids but fails on duplicate
// ones. No transaction is opened here.
Result<void> create_sync_triggers(sqlite3* db)
{
    TRY(exec(db, SYNC_TABLES_SQL));
    for (std::string_view table : SYNCED_TABLES) {
        std::string sql;
        for (const auto& [name, create] : triggers_of(table))
            sql += fmt::format("DROP TRIGGER IF EXISTS {};{};", name, create);
        TRY(exec(db, sql.c_str()));
        std::string index = fmt::format(
            "CREATE UNIQUE INDEX IF NOT EXISTS {} ON {}(uuid)", uuid_index_of(table), table);
        TRY(exec(db, index.c_str()));
        std::string stamps = fmt::format(
            "CREATE INDEX IF NOT EXISTS {} ON {}(updated_at)", stamp_index_of(table), table);
        TRY(exec(db, stamps.c_str()));
    }
    return {};
}

// Triggers are compared by their full text, so even a changed space in a definition makes this
// return false. Tables and indexes are checked by name alone, and additional triggers are ignored.
bool sync_triggers_current(sqlite3* db)
{
    auto select = Statement::prepare(db,
        "SELECT type, name, sql FROM sqlite_schema WHERE type IN ('table', 'index', 'trigger')");
    if (!select)
        return false;
    std::map<std::string, std::string, std::less<>> triggers;
    std::set<std::string, std::less<>> others;
    for (;;) {
        auto row = select->step();
        if (!row)
            return false;
        if (!*row)
            break;
        if (select->column_text(0) == "trigger")
            triggers.emplace(select->column_text(1), select->column_text(2));
        else
            others.insert(select->column_text(1));
    }
    for (const char* table : { "sync_tombstones", "sync_flags", "sync_meta" })
        if (!others.contains(table))
            return false;
    for (std::string_view table : SYNCED_TABLES) {
        if (!others.contains(uuid_index_of(table)) || !others.contains(stamp_index_of(table)))
            return false;
        for (const auto& [name, create] : triggers_of(table)) {
            auto found = triggers.find(name);
            if (found == triggers.end() || found->second != create)
                return false;
        }
    }
    return true;
}

namespace {

    Result<tarvo_base::SecretBytes> decode_hex(std::string_view text)
    {
        if (text.size() % 2 != 0)
            return fail(VaultError::format("dek hex: Odd number of digits"));
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        tarvo_base::SecretBytes out(text.size() / 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            int v = nibble(text[i]);
            if (v < 0)
                return fail(VaultError::format(
                    fmt::format("dek hex: Invalid character '{}' at position {}", text[i], i)));
            // The first digit of a pair sets the high half and the second is merged in: "a3" gives
            // 0xA0, then 0xA3.
            out.data()[i / 2]
                = static_cast<std::uint8_t>(i % 2 == 0 ? v << 4 : out.data()[i / 2] | v);
        }
        return out;
    }

} // namespace

// Returns the stored key, or makes and stores one, with created telling the two apart. Stored text
// that is not valid hex is an error and does not lead to a new key.
Result<Dek> get_or_create_dek(sqlite3* db)
{
    if (auto select = Statement::prepare(db, "SELECT value FROM sync_meta WHERE key='dek'")) {
        auto row = select->step();
        if (row && *row && !select->column_is_null(0)) {
            std::string stored = select->column_text(0);
            auto decoded = TRY(decode_hex(stored));
            tarvo_base::wipe(stored.data(), stored.size());
            // The key must be 32 bytes, which is 64 hex digits in the table.
            if (decoded.size() == 32)
                return Dek { std::move(decoded), false };
        }
    }
    Dek dek { tarvo_base::SecretBytes(32), true };
    random_bytes(dek.key.span());
    std::string hex = to_hex(dek.key.span());
    auto insert = TRY(Statement::prepare(db,
        "INSERT INTO sync_meta(key,value) VALUES('dek',?1) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value"));
    TRY(insert.bind_text(1, hex));
    // Wiping before the run requires that bind_text has taken its own copy of the text; otherwise
    // the wiped bytes would be stored.
    tarvo_base::wipe(hex.data(), hex.size());
    TRY(insert.run());
    return dek;
}

} // namespace tarvo_core::vault
