// Statement runs: a statement of the user's in the user's transaction, a reading statement of
// the tab's own, and the outcome a console shows (its result sets, status line, notifications
// and a script's report).

#include "tarvo-base/text.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/session/detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    using session_detail::cause_of;
    using session_detail::first_word;
    using session_detail::lost_transaction_cause;
    using session_detail::plural;

    // The console's status line holds at most this many characters: a long text reply (a
    // large string value) is the reply's first part, never the whole of it.
    constexpr std::size_t status_chars = 2000;

    std::string bounded_status(std::string text)
    {
        std::size_t at = 0;
        for (std::size_t chars = 0; at < text.size(); ++at)
            if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && chars++ == status_chars)
                break;
        if (at >= text.size())
            return text;
        text.resize(at);
        text.shrink_to_fit();
        return text + "…";
    }

    RunOutcome nothing_to_run()
    {
        RunOutcome out;
        out.status = "Nothing to run";
        return out;
    }

    // One line a notification: its channel, the server process that sent it and its payload.
    std::string notification_line(const nlohmann::json& n)
    {
        const auto text = [&](const char* key) {
            const auto it = n.find(key);
            return it != n.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const auto pid = n.find("pid");
        std::string line = fmt::format("Notification on \"{}\" from server process {}",
            text("channel"), pid != n.end() && pid->is_number_integer() ? pid->dump() : "?");
        if (const std::string payload = text("payload"); !payload.empty())
            line += ": " + payload;
        return line;
    }

    // The notifications a result carries, as the outcome's lines.
    void take_notifications(const query::QueryResult& result, RunOutcome& out)
    {
        if (!result.metadata)
            return;
        const auto& meta = *result.metadata;
        if (const auto kept = meta.find("notifications"); kept != meta.end() && kept->is_array()) {
            out.notifications.reserve(kept->size());
            for (const auto& n : *kept)
                if (n.is_object())
                    out.notifications.push_back(notification_line(n));
        }
        if (const auto dropped = meta.find("notifications_dropped");
            dropped != meta.end() && dropped->is_object())
            if (const auto text = dropped->find("text");
                text != dropped->end() && text->is_string())
                out.notifications_dropped = text->get<std::string>();
    }

    // What a script run printed and the database calls it made, as lines under the status:
    // the printed text, one line a call (method, target, classification, outcome, counts) and
    // the error that stopped the script. Empty for a result that is no script's.
    std::string script_report(const query::QueryResult& result)
    {
        if (!result.metadata || !result.metadata->is_object())
            return {};
        const auto& meta = *result.metadata;
        const auto calls = meta.find("script_operations");
        if (calls == meta.end() || !calls->is_array())
            return {};
        std::string out;
        const std::string printed
            = result.message ? std::string(tarvo_base::text::trim_ascii(*result.message)) : "";
        if (!printed.empty())
            out += "Printed:\n" + printed + "\n";
        out += calls->empty() ? "No database calls\n" : "Calls:\n";
        auto text_of = [](const nlohmann::json& j, const char* key) {
            const auto it = j.find(key);
            return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        for (const auto& call : *calls) {
            std::string line
                = fmt::format("{}. {}", call.value("index", 0) + 1, text_of(call, "method"));
            if (const auto target = call.find("target"); target != call.end())
                if (const auto name = text_of(*target, "name"); !name.empty())
                    line += " on " + name;
            if (const auto kind = text_of(call, "classification"); !kind.empty())
                line += " · " + kind;
            if (text_of(call, "outcome") == "success") {
                line += " · success";
                if (const auto counts = call.find("counts");
                    counts != call.end() && counts->is_object())
                    for (const auto& [name, n] : counts->items())
                        if (n.is_number_integer())
                            line += fmt::format(", {} {}", name, n.get<std::int64_t>());
            } else {
                line += " · failed: " + text_of(call, "message");
            }
            out += line + "\n";
        }
        if (const auto failure = meta.find("script_failure");
            failure != meta.end() && failure->is_object())
            out += "The script stopped: " + text_of(*failure, "message") + "\n";
        out.pop_back();
        return out;
    }

    // The table a plain single-table SELECT reads, for the key and type merge.
    std::optional<ObjectSummary> single_table(std::string_view trimmed)
    {
        std::string text(trimmed);
        while (!text.empty() && text.back() == ';')
            text.pop_back();
        text = tarvo_base::text::trim_ascii(text);
        const std::string lower = tarvo_base::text::ascii_lower(text);
        if (lower.size() < 6 || !lower.starts_with("select")
            || lower.find(';') != std::string::npos)
            return std::nullopt;
        if (!ops::selects_own_columns(text))
            return std::nullopt;
        auto from = lower.find(" from ");
        if (from == std::string::npos)
            return std::nullopt;
        std::string rest = text.substr(from + 6);
        rest.erase(0, rest.find_first_not_of(" \t\r\n"));
        std::string rest_lower = lower.substr(lower.size() - rest.size());
        if (rest.starts_with("(") || rest_lower.find(" join ") != std::string::npos
            || rest_lower.find(" from ") != std::string::npos
            || rest_lower.find(" union ") != std::string::npos)
            return std::nullopt;
        auto end = rest.find_first_of(" \t\r\n,");
        std::string name = rest.substr(0, end);
        if (end != std::string::npos) {
            auto next = rest.find_first_not_of(" \t\r\n", end);
            if (next != std::string::npos && rest[next] == ',')
                return std::nullopt;
        }
        auto strip = [](std::string s) {
            auto junk = [](char c) { return c == '"' || c == '`' || c == '[' || c == ']'; };
            while (!s.empty() && junk(s.front()))
                s.erase(s.begin());
            while (!s.empty() && junk(s.back()))
                s.pop_back();
            return s;
        };
        ObjectSummary o;
        auto dot = name.rfind('.');
        if (dot != std::string::npos) {
            o.schema = strip(name.substr(0, dot));
            o.name = strip(name.substr(dot + 1));
        } else {
            o.name = strip(name);
        }
        return o;
    }

} // namespace

Outcome<RunOutcome> DbSession::run_impl(
    std::string_view statement, std::uint32_t row_limit, const LogSource* source)
{
    auto ran = run(statement, row_limit, source);
    if (!ran)
        return tarvo_base::fail(std::move(ran.error().message));
    return std::move(*ran);
}

RunResult<RunOutcome> DbSession::run(
    std::string_view statement, std::uint32_t row_limit, const LogSource* source)
{
    // The statement is read where it lies: a long one is copied once, into its request.
    const std::string_view text = tarvo_base::text::trim_ascii(statement);
    if (text.empty())
        return nothing_to_run();
    TRY(check_read_only(text));
    RunResult<RunOutcome> ran;
    {
        auto turn = users();
        if (!turn)
            return tarvo_base::fail(RunFailure("ERROR: " + turn.error()));
        const Held held = std::move(*turn);
        const auto was = trouble();
        if (was && was->rolled_back) {
            // The server rolled the transaction back: what ran before is gone, and a statement
            // now would run outside of what the tab shows as the open transaction. A ROLLBACK
            // acknowledges it; a COMMIT is told what the server did.
            const std::string word = first_word(text);
            if (word == "COMMIT" || word == "END") {
                set_trouble(std::nullopt);
                return tarvo_base::fail(RunFailure(
                    fmt::format("ERROR: The transaction was rolled back: {}", was->cause)));
            }
            if (word != "ROLLBACK")
                return tarvo_base::fail(RunFailure(fmt::format(
                    "ERROR: {}. Rollback ends it; the next statement then begins a new one.",
                    *transaction_trouble())));
            set_trouble(std::nullopt);
        }
        if (auto opened = open_manual_transaction_alone(); !opened)
            return tarvo_base::fail(RunFailure(std::move(opened.error().message)));
        ran = run_on(*held, text, row_limit, true, source);
        if (engine_->manual_transactions) {
            const std::string cause = ran ? std::string() : cause_of(ran.error().message);
            const bool lost = transaction_lost();
            // A statement left unanswered ended its connection, and the transaction with it.
            if (!ran && ran.error().unanswered)
                lose_transaction();
            else
                observe_transaction(ran ? nullptr : &cause, text);
            if (!ran && !lost && transaction_lost())
                ran.error().message = fmt::format("{}\nThe transaction's changes were lost: {}.",
                    ran.error().message, lost_transaction_cause);
        }
        const bool aborted = was && !was->rolled_back;
        if (aborted && !ran && !ran.error().unanswered)
            // Refused for the aborted transaction: the reason is the statement that aborted it.
            ran.error().message
                = fmt::format("{}\nThe transaction was aborted by an earlier statement: {}",
                    ran.error().message, was->cause);
        else if (aborted && ran && !transaction_open()
            && (first_word(text) == "COMMIT" || first_word(text) == "END"))
            // The server answered the commit of the aborted transaction by rolling it back.
            ran = tarvo_base::fail(
                RunFailure(fmt::format("ERROR: The transaction was rolled back: {}", was->cause)));
    }
    if (ran)
        merge_table_columns(text, *ran);
    return ran;
}

Outcome<RunOutcome> DbSession::read_impl(std::string_view statement, std::uint32_t row_limit)
{
    // The statement is read where it lies: a long one is copied once, into its request.
    const std::string_view text = tarvo_base::text::trim_ascii(statement);
    if (text.empty())
        return nothing_to_run();
    TRY(check_read_only(text));
    // The tab's own statements only read: on a second connection nothing may change.
    if (writes(text))
        return tarvo_base::fail(std::string("ERROR: the tab's own statements only read"));
    Outcome<RunOutcome> ran;
    {
        const Held held = TRY(own());
        auto read = run_on(*held, text, row_limit, false, nullptr);
        if (!read)
            return tarvo_base::fail(std::move(read.error().message));
        ran = std::move(*read);
    }
    if (ran)
        merge_table_columns(text, *ran);
    return ran;
}

void DbSession::merge_table_columns(std::string_view text, RunOutcome& outcome)
{
    // For a plain SELECT of one table's own columns, the table's keys and types.
    if (engine_->sql && outcome.grid)
        if (auto table = single_table(text))
            if (auto cols = columns_impl(*table))
                ops::merge_columns(*outcome.grid, *cols);
}

RunResult<RunOutcome> DbSession::run_on(core::Connection& connection, std::string_view text,
    std::uint32_t row_limit, bool users, const LogSource* source)
{
    const auto start = std::chrono::steady_clock::now();
    auto req = request(std::string(text), source);
    req.row_limit = row_limit;
    // A query over more log groups than the service reads is refused here, in words, rather
    // than cut to some of them.
    if (req.context && req.context->source && req.context->source->mode != "sql"
        && req.context->source->sources.size() > max_query_log_groups)
        return tarvo_base::fail(
            RunFailure(fmt::format("A query reads at most {} log groups and {} are chosen: "
                                   "choose at most {} under Log groups",
                max_query_log_groups, req.context->source->sources.size(), max_query_log_groups)));
    // A huge cell is read as its first part and its size: a grid cannot show more, and a
    // value of hundreds of megabytes must not be held several times over.
    const core::CellBytesScope bounded(connection, core::default_cell_bytes);
    auto fetched = ops::fetch_grid(connection, req);
    // The statement may have run: the user is told so before the cause.
    if (!fetched && fetched.error().kind() == core::DbErrorKind::Unanswered)
        return tarvo_base::fail(RunFailure(fmt::format("{}. {}", core::unanswered_text,
                                               fetched.error().formatted()->to_display_string()),
            true));
    if (!fetched)
        return tarvo_base::fail(RunFailure("ERROR: " + fetched.error().text()));
    auto result = std::optional<query::QueryResult>(std::move(fetched->second));
    // The time is the statement's: a save of the local copy after it is not part of it.
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0,
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start)
            .count()));
    if (users && !in_manual_transaction() && writes(text))
        TRY(written());
    RunOutcome out;
    out.elapsed_ms = ms;
    // Only the first result set counts: the further sets of a procedure or a batch are dropped.
    // The row limit is the driver's; whether it cut the rows is not said.
    result->additional_results.clear();
    if (!result->columns.empty()) {
        Grid g = std::move(fetched->first);
        g.total = g.row_count();
        g.elapsed_ms = ms;
        out.status
            = fmt::format("{} row{} retrieved in {} ms", g.row_count(), plural(g.row_count()), ms);
        out.grid = std::move(g);
        if (auto report = script_report(*result); !report.empty())
            out.status += "\n" + report;
    } else if (auto report = script_report(*result); !report.empty()) {
        // A script without rows: its report is the reply, under the first line.
        out.status = fmt::format("Script ran in {} ms\n{}", ms, report);
    } else if (result->kind == query::ResultKind::Binary && result->binary) {
        // A value that is no text: its size and its first bytes in hex.
        const auto& bytes = *result->binary;
        std::string hex;
        for (std::size_t i = 0; i < bytes.size() && i < 64; ++i)
            hex += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
        out.status
            = fmt::format("<{} bytes> {}{}", bytes.size(), hex, bytes.size() > 64 ? " …" : "");
    } else if (result->message && !tarvo_base::text::trim_ascii(*result->message).empty()) {
        // At most four bytes a character: the bound of the status line is within this part.
        out.status = bounded_status(std::string(core::utf8_prefix(
            tarvo_base::text::trim_ascii(*result->message), 4 * status_chars + 8)));
        if (out.status != *result->message)
            out.reply = std::move(*result->message);
        return out;
    } else if (result->affected_rows) {
        out.status = fmt::format("{} row{} affected in {} ms", *result->affected_rows,
            plural(*result->affected_rows), ms);
    } else {
        out.status = fmt::format("Statement executed in {} ms", ms);
    }
    out.status = bounded_status(std::move(out.status));
    take_notifications(*result, out);
    return out;
}

} // namespace tarvo_db
