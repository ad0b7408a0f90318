#include "tarvo-core/model/activity_rows.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/json_io.hpp"
#include "tarvo-core/model/row_ops.hpp"

#include <algorithm>
#include <ctime>
#include <limits>
#include <sys/utsname.h>

namespace tarvo_core::model {

namespace {

    constexpr const char* history_base = "SELECT t.id, (SELECT uuid FROM servers WHERE id = "
                                         "t.server_id), t.server_name, t.command,"
                                         " t.ts, t.exit_code FROM cmd_history t";

    Result<SessionLog> session_log_from_row(const Statement& row)
    {
        SessionLog log;
        log.id = TRY(uuid_col(row, 0));
        log.started_at = TRY(int_col(row, 1));
        log.ended_at = TRY(opt_int_col(row, 2));
        log.host_id = TRY(opt_id_col<HostId>(row, 3));
        log.origin = TRY(text_col(row, 4));
        log.saved = TRY(int_col(row, 5)) != 0;
        return log;
    }

    Result<Note> note_from_row(const Statement& row)
    {
        Note note;
        note.id = TRY(uuid_col(row, 0));
        note.title = TRY(text_col(row, 1));
        note.body = TRY(text_col(row, 2));
        return note;
    }

    Result<CommandHistory> history_from_row(const Statement& row)
    {
        CommandHistory h;
        h.id = TRY(int_col(row, 0));
        h.host_id = TRY(opt_id_col<HostId>(row, 1));
        h.server_name = TRY(opt_text_col(row, 2));
        h.command = TRY(text_col(row, 3));
        h.ts = TRY(int_col(row, 4));
        auto code = TRY(opt_int_col(row, 5));
        if (code) {
            if (*code < std::numeric_limits<std::int32_t>::min()
                || *code > std::numeric_limits<std::int32_t>::max())
                return tarvo_base::fail(VaultError::sqlite_text(
                    20, "Integer " + std::to_string(*code) + " out of range at index 5"));
            h.exit_code = static_cast<std::int32_t>(*code);
        }
        return h;
    }

    // The LIKE pattern that matches `text` literally anywhere, with '\' as the escape.
    std::string contains_pattern(std::string_view text)
    {
        std::string out = "%";
        for (char c : text) {
            if (c == '\\' || c == '%' || c == '_')
                out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('%');
        return out;
    }

} // namespace

Result<std::vector<SessionLog>> session_logs(vault::Vault& vault)
{
    return list_rows<SessionLog>(vault,
        "SELECT t.uuid, t.started_at, t.ended_at, (SELECT uuid FROM servers WHERE id = t.host_id),"
        " t.origin, t.saved FROM session_logs t ORDER BY t.started_at DESC, t.id DESC",
        session_log_from_row);
}

Result<void> update_session_log(vault::Vault& vault, const SessionLog& log)
{
    SqlValue values[] = { log.id.row_text(), log.started_at,
        log.ended_at ? SqlValue { *log.ended_at } : SqlValue {},
        log.host_id ? SqlValue { to_db(*log.host_id) } : SqlValue {}, log.origin,
        std::int64_t { log.saved ? 1 : 0 } };
    return write_row(vault,
        "UPDATE session_logs SET started_at=?2, ended_at=?3, host_id=(SELECT id FROM"
        " servers WHERE uuid = ?4), origin=?5, saved=?6 WHERE uuid=?1",
        values, "session log", log.id.row_text());
}

std::string local_origin()
{
    struct utsname names { };
    std::string node;
    if (::uname(&names) == 0)
        node = names.nodename;
    // Invalid UTF-8 is replaced rather than stored.
    node = json::dump(json::Out(node));
    auto decoded = json::parse(node);
    node = decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
    return node.empty() ? "this computer" : node;
}

std::int64_t session_clock_ms()
{
    struct timespec t { };
    if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0)
        return 0;
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

std::int64_t session_end(std::int64_t started_at, std::int64_t since, std::int64_t now)
{
    const std::int64_t lasted = now > since ? now - since : 0;
    std::int64_t end = 0;
    if (__builtin_add_overflow(started_at, lasted, &end))
        return std::numeric_limits<std::int64_t>::max();
    return end;
}

Result<Uuid> start_session_log(vault::Vault& vault, const std::optional<HostId>& host)
{
    Uuid id = Uuid::new_v4();
    SqlValue values[] = { id.row_text(), now_ms(), SqlValue {},
        host ? SqlValue { to_db(*host) } : SqlValue {}, local_origin(), std::int64_t { 0 } };
    TRY(write_row(vault,
        "INSERT INTO session_logs (uuid, started_at, ended_at, host_id, origin, saved)"
        " VALUES (?1, ?2, ?3, (SELECT id FROM servers WHERE uuid = ?4), ?5, ?6)",
        values));
    return id;
}

Result<std::vector<Note>> notes(vault::Vault& vault)
{
    return list_rows<Note>(vault,
        "SELECT uuid, COALESCE(title,''), COALESCE(body,'') FROM notes ORDER BY"
        " id DESC",
        note_from_row);
}

Result<std::vector<CommandHistory>> history(
    vault::Vault& vault, const std::optional<std::string>& search)
{
    std::string_view needle = search ? tarvo_base::text::trim(*search) : std::string_view();
    std::string sql = history_base;
    std::vector<SqlValue> values;
    if (!needle.empty()) {
        // The whole table is searched, also one from elsewhere that holds more than the rows
        // kept after an insert.
        sql += " WHERE t.command LIKE ?1 ESCAPE '\\' ORDER BY t.ts DESC, t.id DESC LIMIT ?2";
        values.emplace_back(contains_pattern(needle));
    } else {
        sql += " ORDER BY t.ts DESC, t.id DESC LIMIT ?1";
    }
    values.emplace_back(history_limit);
    return vault.read([&](sqlite3* db) -> Result<std::vector<CommandHistory>> {
        auto stmt = TRY(Statement::prepare(db, sql));
        TRY(bind_all(stmt, values));
        std::vector<CommandHistory> out;
        while (TRY(stmt.step()))
            out.push_back(TRY(history_from_row(stmt)));
        return out;
    });
}

std::optional<std::vector<CommandHistory>> history_from_cached(std::string_view cached_search,
    const std::vector<CommandHistory>& cached, std::string_view search)
{
    namespace text = tarvo_base::text;
    const std::string wider = text::ascii_lower(text::trim(cached_search));
    const std::string needle = text::ascii_lower(text::trim(search));
    if (needle.empty() || cached.size() >= static_cast<std::size_t>(history_limit))
        return std::nullopt;
    // LIKE folds ASCII letters and compares every other character as it is, which a search of
    // the lower-cased bytes matches for ASCII needles; others are left to the vault.
    const auto ascii = [](std::string_view s) {
        return std::all_of(
            s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (!ascii(wider) || !ascii(needle) || needle.find(wider) == std::string::npos)
        return std::nullopt;
    std::vector<CommandHistory> out;
    for (const auto& row : cached)
        if (text::ascii_lower(row.command).find(needle) != std::string::npos)
            out.push_back(row);
    return out;
}

Result<void> record_command(vault::Vault& vault, const std::optional<HostId>& host,
    const std::string& server_name, std::string_view line, std::int64_t now)
{
    std::string command(tarvo_base::text::trim(line));
    if (command.empty())
        return tarvo_base::fail(VaultError::msg("empty command"));
    return vault.read([&](sqlite3* db) -> Result<void> {
        SqlValue server_id;
        if (host) {
            auto find = TRY(Statement::prepare(db, "SELECT id FROM servers WHERE uuid=?1"));
            TRY(find.bind_text(1, to_db(*host)));
            if (TRY(find.step()))
                server_id = find.column_int(0);
        }
        auto newest = TRY(Statement::prepare(db,
            "SELECT id, command, server_id FROM cmd_history ORDER BY ts DESC, id DESC LIMIT 1"));
        if (TRY(newest.step())) {
            auto newest_server = TRY(opt_int_col(newest, 2));
            bool same_server = newest_server ? (std::holds_alternative<std::int64_t>(server_id)
                                   && std::get<std::int64_t>(server_id) == *newest_server)
                                             : std::holds_alternative<std::monostate>(server_id);
            if (newest.column_text(1) == command && same_server) {
                SqlValue refresh[] = { now, newest.column_int(0) };
                TRY(run_statement(db, "UPDATE cmd_history SET ts = ?1 WHERE id = ?2", refresh));
                return {};
            }
        }
        SqlValue row[] = { server_id, server_name, command, now };
        TRY(run_statement(db,
            "INSERT INTO cmd_history (server_id, server_name, command, ts) VALUES"
            " (?1, ?2, ?3, ?4)",
            row));
        SqlValue keep[] = { history_keep };
        TRY(run_statement(db,
            "DELETE FROM cmd_history WHERE id IN (SELECT id FROM cmd_history ORDER"
            " BY ts DESC, id DESC LIMIT -1 OFFSET ?1)",
            keep));
        return {};
    });
}

} // namespace tarvo_core::model
