#include "db/mysql/driver/statement.hpp"

#include "db/core/query/language_service.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/mysql/driver/decode.hpp"
#include "db/mysql/driver/errors.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <errmsg.h>
#include <sys/socket.h>

namespace tarvo_db_mysql::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

namespace {

    // Rows still read (and dropped) after the budget is spent before the statement is
    // stopped: a short tail is cheaper to read than a second login.
    constexpr std::uint64_t tail_before_stop = 1000;

    // A failure of the run's reply. One the library could not read (a row or a column
    // definition that does not match what the reply announced) leaves the rest of that reply
    // on the connection, and the next statement would wait for an answer that never comes:
    // the connection is closed and the failure says so. Whether the statement ran is then not
    // known, as after a lost session.
    core::DbError reply_failed(MysqlClient& c, const MysqlClientError& e)
    {
        if (e.code != CR_UNKNOWN_ERROR && e.code != CR_MALFORMED_PACKET)
            return statement_error(e);
        if (const auto fd = mysql_get_socket(c.raw()); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        return core::DbError::unanswered(core::FormattedError::create(fmt::format(
            "The server's reply could not be read ({}); the connection was closed", e.message)));
    }

    // Reads what is left of a run after a failure, so that the session can take the next
    // statement.
    void drain(MYSQL* m)
    {
        while (mysql_more_results(m)) {
            if (mysql_next_result(m) > 0)
                return;
            MysqlResultPtr r(mysql_store_result(m));
        }
    }

    // The first part of a text, bytes or JSON cell longer than `bound` (when not 0), with its
    // size; nothing for a cell that is read whole. Only the part is looked at.
    std::optional<core::Value> cut_cell(
        CellForm form, const char* data, std::size_t length, std::size_t bound)
    {
        if (bound == 0 || !data || length <= bound)
            return std::nullopt;
        if (form == CellForm::Bytes)
            return core::Value::cut_bytes(std::vector<std::uint8_t>(data, data + bound), length);
        if (form != CellForm::Text && form != CellForm::Json)
            return std::nullopt;
        const auto part = core::utf8_prefix(std::string_view(data, length), bound);
        if (!valid_utf8(part))
            return core::Value::cut_bytes(std::vector<std::uint8_t>(data, data + bound), length);
        return form == CellForm::Json ? core::Value::cut_json(std::string(part), length)
                                      : core::Value::cut_text(std::string(part), length);
    }

    struct SetReader {
        MysqlClient& c;
        const RunOptions& options;
        std::uint64_t& budget;
        bool& stopped;
        bool truncated = false;
        std::uint64_t tail = 0;

        // The columns of a new set into `set`; the set's own cut starts anew.
        std::vector<FieldInfo> infos;
        std::vector<CellForm> forms;

        void columns(MYSQL_RES* res, QueryResult& set)
        {
            truncated = false;
            tail = 0;
            const unsigned n = mysql_num_fields(res);
            const MYSQL_FIELD* fields = mysql_fetch_fields(res);
            infos.clear();
            forms.clear();
            for (unsigned i = 0; i < n; ++i) {
                infos.push_back(field_info(fields[i]));
                forms.push_back(cell_form(infos.back()));
                set.columns.push_back(column_meta(infos.back()));
            }
        }

        // Whether the row just fetched is kept. Past the budget the rows are read and dropped,
        // and the statement is stopped once the tail grows long.
        bool keep()
        {
            if (budget > 0) {
                --budget;
                return true;
            }
            truncated = true;
            if (options.stop_early && !stopped && ++tail > tail_before_stop) {
                options.stop_early();
                stopped = true;
            }
            return false;
        }

        // The end of a set's rows: a read error fails it, the row-limit cut marks it.
        DbResult<void> finish(QueryResult& set)
        {
            if (mysql_errno(c.raw()) != 0) {
                const auto error = client_error(c.raw());
                // The driver's own stop at the row limit ends the read; it is no failure.
                if (!(stopped && error.code == ER_QUERY_INTERRUPTED))
                    return tarvo_base::fail(reply_failed(c, error));
            }
            if (truncated)
                set.set_rows_truncated(true);
            return {};
        }

        DbResult<void> read(
            MYSQL_RES* res, QueryResult& set, const core::Connection::RowChunkSink* sink)
        {
            columns(res, set);
            const std::size_t n = infos.size();
            const auto zone = c.zone_offset();
            std::vector<query::Row> chunk;
            std::vector<query::Row>& target = sink ? chunk : set.rows;
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                if (!keep())
                    continue;
                const unsigned long* lengths = mysql_fetch_lengths(res);
                query::Row values;
                values.reserve(n);
                for (std::size_t i = 0; i < n; ++i) {
                    auto part = cut_cell(forms[i], row[i], lengths[i], options.cell_bytes);
                    values.push_back(part
                            ? std::move(*part)
                            : decode_cell(infos[i], forms[i], row[i], lengths[i], zone));
                }
                target.push_back(std::move(values));
                if (sink && chunk.size() >= chunk_rows) {
                    TRY((*sink)(std::move(chunk)));
                    chunk = {};
                    chunk.reserve(chunk_rows);
                }
            }
            TRY(finish(set));
            if (sink && !chunk.empty())
                TRY((*sink)(std::move(chunk)));
            return {};
        }

        // The rows written cell by cell into packed chunks as they come off the wire.
        DbResult<void> read_packed(
            MYSQL_RES* res, QueryResult& set, const core::Connection::PackedSink& sink)
        {
            columns(res, set);
            const std::size_t n = infos.size();
            const auto zone = c.zone_offset();
            query::PackedRows chunk;
            chunk.reserve(chunk_rows);
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                if (!keep())
                    continue;
                const unsigned long* lengths = mysql_fetch_lengths(res);
                chunk.begin_row();
                for (std::size_t i = 0; i < n; ++i) {
                    if (auto part = cut_cell(forms[i], row[i], lengths[i], options.cell_bytes))
                        chunk.put(*part);
                    else
                        put_cell(chunk, infos[i], forms[i], row[i], lengths[i], zone);
                }
                chunk.end_row();
                if (chunk.size() >= chunk_rows) {
                    TRY(sink(std::move(chunk)));
                    chunk = {};
                    chunk.reserve(chunk_rows);
                }
            }
            TRY(finish(set));
            if (!chunk.empty())
                TRY(sink(std::move(chunk)));
            return {};
        }
    };

    std::vector<query::ServerNotice> warnings_of(
        MysqlClient& c, const std::vector<unsigned>& counts)
    {
        std::vector<query::ServerNotice> out;
        for (std::size_t i = 0; i + 1 < counts.size(); ++i)
            if (counts[i] > 0)
                out.push_back({ "Warning",
                    fmt::format("Statement {} of the batch raised {} warning{}; only the last "
                                "statement's warnings can be listed",
                        i + 1, counts[i], counts[i] == 1 ? "" : "s") });
        if (counts.empty() || counts.back() == 0)
            return out; // no extra round trip when there is nothing to read
        auto rows = c.text_rows("SHOW WARNINGS");
        if (!rows)
            return out;
        for (const auto& r : *rows) {
            if (r.size() < 3)
                continue;
            out.push_back({ r[0].value_or("Warning"),
                fmt::format("{} ({})", r[2].value_or(""), r[1].value_or("")) });
        }
        return out;
    }

    // The first words of a statement, upper-cased; "=" and "(" end a word.
    std::vector<std::string> leading_words(std::string_view text, std::size_t count)
    {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (out.size() < count && i < text.size()) {
            while (i < text.size()
                && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '='
                    || text[i] == '('))
                ++i;
            const std::size_t start = i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))
                && text[i] != '=' && text[i] != '(' && text[i] != ';')
                ++i;
            if (i == start)
                break;
            out.push_back(tarvo_base::text::ascii_upper(text.substr(start, i - start)));
        }
        return out;
    }

    // Skips "#" comments too, which the shared helper leaves alone.
    std::string_view strip_comments(std::string_view text)
    {
        for (;;) {
            text = query::strip_leading_comments(text);
            if (text.empty() || text.front() != '#')
                return text;
            const auto end = text.find('\n');
            if (end == std::string_view::npos)
                return {};
            text.remove_prefix(end + 1);
        }
    }

} // namespace

bool is_transaction_control(std::string_view statement)
{
    const auto w = leading_words(strip_comments(statement), 3);
    if (w.empty())
        return false;
    const std::string& a = w[0];
    const std::string b = w.size() > 1 ? w[1] : "";
    const std::string c = w.size() > 2 ? w[2] : "";
    if (a == "START")
        return b == "TRANSACTION";
    if (a == "BEGIN")
        return b != "NOT"; // BEGIN NOT ATOMIC opens a compound statement
    if (a == "COMMIT" || a == "ROLLBACK" || a == "SAVEPOINT" || a == "RELEASE" || a == "XA")
        return true;
    if (a == "LOCK" || a == "UNLOCK")
        return b == "TABLES" || b == "TABLE";
    if (a == "SET") {
        auto names_autocommit = [](const std::string& x) {
            return x == "AUTOCOMMIT" || x == "@@AUTOCOMMIT" || x == "@@SESSION.AUTOCOMMIT"
                || x == "@@LOCAL.AUTOCOMMIT";
        };
        if (b == "TRANSACTION" || names_autocommit(b))
            return true;
        if (b == "SESSION" || b == "LOCAL" || b == "GLOBAL")
            return c == "TRANSACTION" || names_autocommit(c);
    }
    return false;
}

DbResult<RunOutput> run_statements(MysqlClient& c, std::string_view text, const RunOptions& options)
{
    MYSQL* m = c.raw();
    if (mysql_real_query(m, text.data(), text.size()) != 0)
        return tarvo_base::fail(reply_failed(c, client_error(m)));
    RunOutput out;
    std::vector<unsigned> warnings;
    std::uint64_t budget = options.row_limit.value_or(UINT64_MAX);
    bool stopped = false;
    bool first_rows = true;
    SetReader reader { c, options, budget, stopped, false, 0, {}, {} };
    for (;;) {
        QueryResult set;
        if (mysql_field_count(m) > 0) {
            MysqlResultPtr res(mysql_use_result(m));
            if (!res)
                return tarvo_base::fail(reply_failed(c, client_error(m)));
            // Packed rows belong to the run's first set, which `combine` makes the result
            // itself; rows of a later set stay in that set.
            auto read = out.sets.empty() && options.packed_sink
                ? reader.read_packed(res.get(), set, *options.packed_sink)
                : reader.read(res.get(), set, first_rows ? options.sink : nullptr);
            first_rows = false;
            if (!read) {
                res.reset();
                drain(m);
                return tarvo_base::fail(std::move(read.error()));
            }
        } else {
            set.affected_rows = mysql_affected_rows(m);
        }
        c.track_session_changes();
        warnings.push_back(mysql_warning_count(m));
        out.sets.push_back(std::move(set));
        const int next = mysql_next_result(m);
        if (next > 0)
            return tarvo_base::fail(reply_failed(c, client_error(m)));
        if (next < 0)
            break;
    }
    out.notices = warnings_of(c, warnings);
    return out;
}

QueryResult combine(RunOutput output)
{
    if (output.sets.empty())
        return {};
    QueryResult first = std::move(output.sets.front());
    for (std::size_t i = 1; i < output.sets.size(); ++i)
        first.push_additional_result(std::move(output.sets[i]));
    return first;
}

DbResult<std::string> bind_parameters(
    std::string_view text, const std::vector<core::Value>& params, bool no_backslash_escapes)
{
    const auto& dialect = tarvo_db_core::sql::MysqlDialect::instance();
    std::string out;
    out.reserve(text.size() + params.size() * 8);
    std::size_t used = 0;
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto copy_until = [&](std::size_t end) {
        out.append(text.substr(i, end - i));
        i = end;
    };
    while (i < n) {
        const char ch = text[i];
        if (ch == '\'' || ch == '"' || ch == '`') {
            std::size_t j = i + 1;
            while (j < n) {
                if (text[j] == '\\' && ch != '`' && !no_backslash_escapes) {
                    j += 2;
                } else if (text[j] == ch) {
                    if (j + 1 < n && text[j + 1] == ch)
                        j += 2;
                    else
                        break;
                } else {
                    ++j;
                }
            }
            copy_until(std::min(n, j + 1));
        } else if (ch == '#'
            || (ch == '-' && i + 1 < n && text[i + 1] == '-'
                && (i + 2 >= n || std::isspace(static_cast<unsigned char>(text[i + 2]))))) {
            const auto end = text.find('\n', i);
            copy_until(end == std::string_view::npos ? n : end);
        } else if (ch == '/' && i + 1 < n && text[i + 1] == '*') {
            const auto end = text.find("*/", i + 2);
            copy_until(end == std::string_view::npos ? n : end + 2);
        } else if (ch == '?') {
            if (used >= params.size())
                return tarvo_base::fail(core::DbError::value_resolution(
                    fmt::format("the statement has more placeholders than the {} values given",
                        params.size())));
            out += dialect.value_to_literal(params[used++]);
            ++i;
        } else {
            out += ch;
            ++i;
        }
    }
    if (used != params.size())
        return tarvo_base::fail(core::DbError::value_resolution(fmt::format(
            "the statement has {} placeholders but {} values were given", used, params.size())));
    return out;
}

} // namespace tarvo_db_mysql::driver
