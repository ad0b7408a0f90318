#include "tarvo-db/session.hpp"

#include "db/core/query/language_service.hpp"
#include "db/core/sql/query_builder.hpp"
#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/ops/key_grid.hpp"
#include "tarvo-db/s3/s3.hpp"

#include <climits>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    // What a session does for an engine whose descriptor is gone (never the case for a
    // session opened through the registry): no SQL paths, no transactions.
    const tarvo_db_core::driver::EngineDescriptor& no_engine()
    {
        static const tarvo_db_core::driver::EngineDescriptor descriptor {};
        return descriptor;
    }

    using ops::Objects;
    using ops::objects_of;

    std::string plural(std::uint64_t n)
    {
        return n == 1 ? "" : "s";
    }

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

Outcome<std::shared_ptr<DbSession>> DbSession::open(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    auto opened = drivers::connect(saved, endpoint, std::move(abort));
    if (!opened)
        return tarvo_base::fail(std::move(opened.error()));
    auto session = std::make_shared<DbSession>(saved, std::move(opened->connection),
        std::move(opened->server), endpoint ? endpoint->local : std::nullopt);
    session->endpoint_ = endpoint;
    return session;
}

Outcome<std::shared_ptr<DbSession>> connect(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    return DbSession::open(saved, endpoint, std::move(abort));
}

Outcome<TestReport> test(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    const auto start = std::chrono::steady_clock::now();
    auto session = TRY(connect(saved, endpoint, abort));
    // Some engines send nothing while connecting (InfluxDB over HTTP): ask the server once,
    // so that a stopped server or a refused login does not pass as a working connection.
    {
        const auto stop = tarvo_db_core::connection::on_abort(
            abort, drivers::cancel_aside(session->connection().cancel_handle()));
        auto pinged = session->connection().ping();
        if (abort && abort->tripped())
            return tarvo_base::fail(std::string(drivers::CANCELLED));
        if (!pinged)
            return tarvo_base::fail(pinged.error().text());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    return TestReport { session->server(),
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms)) };
}

DbSession::DbSession(tarvo_core::model::Database saved,
    std::unique_ptr<core::Connection> connection, std::string server,
    std::optional<LocalCopy> local)
    : saved_(std::move(saved))
    , local_(std::move(local))
    , connection_(std::move(connection))
    , server_(std::move(server))
    , cancel_(connection_->cancel_handle())
{
    const auto* descriptor = drivers::engine_for(saved_.engine);
    engine_ = descriptor ? descriptor : &no_engine();
}

Outcome<void> DbSession::written()
{
    if (!local_ || !local_->save_back)
        return {};
    if (!engine_->flush_statement.empty()) // so that the file holds every committed change
        (void)connection_->execute(
            query::QueryRequest::from_statement(std::string(engine_->flush_statement)));
    auto saved = (*local_->save_back)();
    if (!saved)
        return tarvo_base::fail(
            fmt::format("The change is in the local copy but was not saved to {}: {}",
                local_->remote_path, saved.error()));
    return {};
}

bool DbSession::writes(std::string_view text) const
{
    return static_cast<int>(classify(text))
        > static_cast<int>(query::ExecutionClassification::Read);
}

query::ExecutionClassification DbSession::classify(std::string_view text) const
{
    // The language the driver's metadata names: Redis commands are not judged as SQL.
    auto language = tarvo_db_core::driver::QueryLanguage::sql();
    const auto& query_caps = connection_->metadata().query;
    if (query_caps && !query_caps->languages.empty())
        language.kind
            = static_cast<tarvo_db_core::driver::QueryLanguageKind>(query_caps->languages.front());
    return query::classify_query_for_language_with_service(
        language, text, &connection_->language_service());
}

Outcome<void> DbSession::check_read_only(std::string_view statement) const
{
    if (!saved_.read_only)
        return {};
    if (static_cast<int>(classify(statement)) <= 1)
        return {};
    std::string word(tarvo_base::text::trim_ascii(statement));
    // A JSON command envelope ({"op": "put", ...}) is named by its operation.
    if (const auto envelope = nlohmann::json::parse(word, nullptr, false);
        envelope.is_object() && envelope.contains("op") && envelope["op"].is_string())
        word = envelope["op"].get<std::string>();
    word = word.substr(0, word.find_first_of(" \t\r\n\f\v"));
    if (const auto call = word.find('('); call != std::string::npos) {
        // A shell-style call (db.users.deleteMany({})) is named by its method.
        word.resize(call);
        if (const auto dot = word.rfind('.'); dot != std::string::npos)
            word.erase(0, dot + 1);
    } else {
        word = tarvo_base::text::ascii_upper(word);
    }
    if (word.empty())
        word = "statement";
    return tarvo_base::fail(
        fmt::format("ERROR: cannot execute {} in a read-only transaction", word));
}

namespace {

    bool log_group_named(std::string_view group, std::string_view prefix)
    {
        return group.starts_with(tarvo_base::text::trim_ascii(prefix));
    }

    // A log query runs over the console's log groups, or over those the saved prefix names,
    // in the last hour.
    query::ExecutionContext log_group_context(std::vector<std::string> groups, std::string mode)
    {
        query::ExecutionContext::SourceSelection source;
        source.sources = std::move(groups);
        source.mode = std::move(mode);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                             .count();
        source.start_ms = now - 3'600'000;
        source.end_ms = now;
        query::ExecutionContext context;
        context.source = std::move(source);
        return context;
    }

    // The first word of a statement after white space and SQL comments, upper-cased.
    std::string first_keyword(std::string_view text)
    {
        std::size_t at = 0;
        for (;;) {
            while (at < text.size() && tarvo_base::text::is_ascii_space(text[at]))
                ++at;
            if (text.substr(at, 2) == "--") {
                at = std::min(text.find('\n', at), text.size());
            } else if (text.substr(at, 2) == "/*") {
                const auto end = text.find("*/", at + 2);
                at = end == std::string_view::npos ? text.size() : end + 2;
            } else {
                break;
            }
        }
        std::size_t end = at;
        while (end < text.size()
            && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        return tarvo_base::text::ascii_upper(text.substr(at, end - at));
    }

} // namespace

std::string log_query_mode(std::string_view statement, std::string_view chosen)
{
    const auto word = first_keyword(statement);
    if (word == "SELECT" || word == "WITH")
        return "sql";
    return std::string(chosen);
}

std::optional<LogSource> DbSession::console_log_source(
    const std::vector<ObjectSummary>& listed) const
{
    if (saved_.engine != tarvo_core::model::DbEngine::Cloudwatch)
        return std::nullopt;
    LogSource source;
    for (const auto& group : listed)
        if (log_group_named(group.name, saved_.log_group))
            source.groups.push_back(group.name);
    return source;
}

query::QueryRequest DbSession::request(std::string statement, const LogSource* source) const
{
    auto r = query::QueryRequest::from_statement(std::move(statement));
    r.database = default_database();
    // A read-only request is one whose Read ceiling is enforced by the driver.
    r.enforce_ceiling = saved_.read_only && engine_->enforces_read_ceiling;
    r.ceiling = saved_.read_only ? query::ExecutionClassification::Read
                                 : query::ExecutionClassification::AdminDestructive;
    if (connection_->kind() == tarvo_db_core::connection::DriverKind::CloudWatch) {
        if (source) {
            r.context
                = log_group_context(source->groups, log_query_mode(r.statement, source->mode));
        } else {
            std::vector<std::string> groups;
            if (auto schema = connection_->schema())
                for (const auto& group : schema->collections)
                    if (log_group_named(group.name, saved_.log_group))
                        groups.push_back(group.name);
            r.context = log_group_context(std::move(groups), log_query_mode(r.statement, "cwli"));
        }
    }
    return r;
}

tarvo_base::Result<void, core::DbError> DbSession::exec_statement(std::string statement)
{
    auto r = connection_->execute(request(std::move(statement)));
    if (!r)
        return tarvo_base::fail(std::move(r.error()));
    return {};
}

Outcome<void> DbSession::exec_plain(std::string statement)
{
    if (auto r = exec_statement(std::move(statement)); !r)
        return tarvo_base::fail(r.error().text());
    return {};
}

bool connection_lost(std::string_view error)
{
    const std::string text = tarvo_base::text::ascii_lower(error);
    static constexpr std::string_view SIGNS[] = {
        // PostgreSQL (libpq and the server's FATAL of a terminated backend)
        "no connection to the server",
        "server closed the connection unexpectedly",
        "terminating connection due to administrator command",
        "could not receive data from server",
        "could not send data to server",
        "connection to server was lost",
        "ssl syscall error: eof detected",
        // MySQL and MariaDB: the driver's hint on every error that ends the session (2006,
        // 2013, 2026 and the other socket and TLS failures), and the library's own words
        "the connection to the server was lost",
        "server has gone away",
        "lost connection to",
        "(2006)",
        "(2013)",
        "error 2006",
        "error 2013",
    };
    for (auto sign : SIGNS)
        if (text.find(sign) != std::string::npos)
            return true;
    return false;
}

namespace {

    // The first word of a statement, in upper case.
    std::string first_word(std::string_view text)
    {
        const auto word = text.substr(0, text.find_first_of(" \t\r\n;"));
        return tarvo_base::text::ascii_upper(word);
    }

    // A failure's text without the "ERROR: " the runs put before a driver's error.
    std::string cause_of(std::string_view error)
    {
        if (error.starts_with("ERROR: "))
            error.remove_prefix(7);
        return std::string(error);
    }

    // What the tab says of a transaction lost with its connection.
    constexpr std::string_view lost_transaction_cause
        = "the server ended the session with the transaction open, and nothing of it was "
          "committed";

    // A statement as a message names it: its first line, trimmed, without the closing
    // semicolon, at most 80 characters.
    std::string statement_label(std::string_view text)
    {
        text = tarvo_base::text::trim_ascii(text);
        text = text.substr(0, text.find_first_of("\r\n"));
        while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        if (text.size() <= 80)
            return std::string(text);
        return std::string(core::utf8_prefix(text, 79)) + "\u2026";
    }

} // namespace

WriteOutcome<void> DbSession::open_manual_transaction_alone()
{
    std::lock_guard lock(tx_lock_);
    if (!tx_.manual || tx_.open)
        return {};
    if (engine_->begin.empty())
        return tarvo_base::fail(
            WriteError::refusal(drivers::engine_name(saved_.engine) + " has no transactions here"));
    if (auto begun = exec_statement(std::string(engine_->begin)); !begun)
        return tarvo_base::fail(WriteError::database(begun.error()));
    tx_.open = true;
    tx_open_.store(true, std::memory_order_release);
    ended_by_.reset();
    return {};
}

Outcome<void> DbSession::ensure_transaction()
{
    const Held held = alone();
    if (auto opened = open_manual_transaction_alone(); !opened)
        return tarvo_base::fail(std::move(opened.error().message));
    return {};
}

DbSession::Held DbSession::users()
{
    Held held;
    held.connection_ = connection_.get();
    if (engine_->manual_transactions)
        held.alone_ = std::unique_lock(gate_);
    else
        held.shared_ = std::shared_lock(gate_);
    return held;
}

DbSession::Held DbSession::alone()
{
    Held held;
    held.connection_ = connection_.get();
    held.alone_ = std::unique_lock(gate_);
    return held;
}

Outcome<DbSession::Held> DbSession::own()
{
    Held held;
    held.connection_ = connection_.get();
    if (!engine_->manual_transactions) {
        // No transaction to keep out of: a script's statements are waited for.
        held.shared_ = std::shared_lock(gate_);
        return held;
    }
    for (;;) {
        if (!holds_transaction()) {
            // Waits for a statement or a script in flight; while the gate is held shared
            // nothing opens a transaction on the connection.
            std::shared_lock lock(gate_);
            if (!holds_transaction()) {
                held.shared_ = std::move(lock);
                std::lock_guard refused(refused_lock_);
                second_refused_.reset();
                return held;
            }
        }
        if (can_open_second())
            break;
        std::unique_lock wait(ended_lock_);
        ended_.wait_for(wait, std::chrono::seconds(1), [&] { return !holds_transaction(); });
    }
    held.second_ = TRY(second_connection());
    held.connection_ = held.second_.get();
    return held;
}

bool DbSession::can_open_second() const
{
    if (!connection_->metadata().file_based)
        return true;
    const std::string path = local_ ? local_->local_path.string() : saved_.file;
    const std::string trimmed(tarvo_base::text::trim_ascii(path));
    // A second connection to an in-memory database opens another, empty one.
    return !trimmed.empty() && trimmed != ":memory:"
        && !(trimmed.starts_with("file:") && trimmed.find("memory") != std::string::npos);
}

Outcome<std::shared_ptr<core::Connection>> DbSession::second_connection()
{
    std::lock_guard lock(second_lock_);
    if (!second_) {
        auto opened = drivers::connect(saved_, endpoint_);
        if (!opened) {
            auto refused = fmt::format("The tab's own reads need a connection of their own "
                                       "while a transaction is open, and it could not be "
                                       "opened: {}",
                opened.error());
            std::lock_guard refusal(refused_lock_);
            second_refused_ = refused;
            return tarvo_base::fail(std::move(refused));
        }
        if (!engine_->lock_wait_bound.empty())
            if (auto bounded = opened->connection->execute(
                    query::QueryRequest::from_statement(std::string(engine_->lock_wait_bound)));
                !bounded)
                spdlog::warn("[tarvo_db] the second connection waits for locks without a bound: {}",
                    bounded.error().text());
        second_ = std::move(opened->connection);
    }
    std::lock_guard refusal(refused_lock_);
    second_refused_.reset();
    return second_;
}

std::optional<std::string> DbSession::reads_refused() const
{
    std::lock_guard lock(refused_lock_);
    return second_refused_;
}

std::optional<std::string> DbSession::transaction_trouble() const
{
    const auto t = trouble();
    if (!t)
        return std::nullopt;
    return t->rolled_back ? "The server rolled back the transaction: " + t->cause
                          : "The transaction is aborted: " + t->cause;
}

std::optional<DbSession::TxTrouble> DbSession::trouble() const
{
    std::lock_guard lock(trouble_lock_);
    return trouble_;
}

void DbSession::set_trouble(std::optional<TxTrouble> trouble)
{
    std::lock_guard lock(trouble_lock_);
    trouble_ = std::move(trouble);
}

void DbSession::transaction_ended()
{
    {
        std::lock_guard lock(ended_lock_);
    }
    ended_.notify_all();
}

bool DbSession::lose_transaction()
{
    {
        std::lock_guard lock(tx_lock_);
        if (!tx_.open && !typed_tx_.load(std::memory_order_acquire))
            return false;
        tx_.open = false;
        tx_open_.store(false, std::memory_order_release);
        typed_tx_.store(false, std::memory_order_release);
        ended_by_.reset();
        tx_lost_.store(true, std::memory_order_release);
        set_trouble(TxTrouble { true, std::string(lost_transaction_cause) });
    }
    transaction_ended();
    return true;
}

void DbSession::observe_transaction(const std::string* failure, std::string_view statement)
{
    // The server ended the session, and with it the transaction, whose changes it never
    // committed; a dead connection's status says nothing more.
    if (failure && connection_lost(*failure)) {
        lose_transaction();
        return;
    }
    const auto state = connection_->transaction_state();
    if (state == core::TransactionState::Unknown)
        return;
    const bool server_open = state != core::TransactionState::Idle;
    bool ended = false;
    bool manual = false;
    {
        std::lock_guard lock(tx_lock_);
        const bool was_typed = typed_tx_.load(std::memory_order_acquire);
        if ((tx_.open || was_typed) && !server_open && !failure) {
            // The statement ended it: the toolbar's Commit or Rollback then has nothing to end
            // and says which statement did.
            const auto word = first_word(statement);
            const auto t = trouble();
            ended_by_ = statement_label(statement);
            ended_committed_ = word != "ROLLBACK" && word != "ABORT" && !(t && !t->rolled_back);
        }
        if (tx_.open && !server_open) {
            // Ended by the statement itself (a COMMIT or ROLLBACK of the user's, a statement
            // that commits on its own) or, after a failure, by the server.
            tx_.open = false;
            tx_open_.store(false, std::memory_order_release);
            ended = true;
            set_trouble(failure ? std::optional(TxTrouble { true, *failure }) : std::nullopt);
        } else if (tx_.open && state == core::TransactionState::Aborted) {
            if (failure && !trouble())
                set_trouble(TxTrouble { false, *failure });
        } else if (tx_.open) {
            // A rollback to a savepoint of the user's mends an aborted transaction.
            set_trouble(std::nullopt);
        }
        const bool typed = server_open && !tx_.open;
        ended = ended || (typed_tx_.load(std::memory_order_acquire) && !typed);
        typed_tx_.store(typed, std::memory_order_release);
        manual = tx_.manual;
    }
    if (ended)
        transaction_ended();
    if (ended && !manual)
        drop_second_connection();
}

bool DbSession::in_manual_transaction()
{
    std::lock_guard lock(tx_lock_);
    return tx_.manual;
}

Outcome<void> DbSession::set_manual_transactions(bool on)
{
    if (on && saved_.read_only)
        return tarvo_base::fail(
            std::string("A read-only connection has no transactions to manage"));
    if (on && !engine_->manual_transactions)
        return tarvo_base::fail(drivers::engine_name(saved_.engine) + " has no transactions here");
    const Held held = alone();
    std::unique_lock lock(tx_lock_);
    if (!on) {
        // Committing now would roll back what is lost already: the user ends it first.
        auto t = transaction_trouble();
        if (!t && tx_.open && connection_->transaction_state() == core::TransactionState::Aborted)
            t = "The transaction is aborted";
        if (t)
            return tarvo_base::fail(
                fmt::format("{}. End it with Rollback before switching to Tx: Auto.", *t));
    }
    if (!on && tx_.open) {
        if (auto committed = exec_plain(std::string(engine_->commit)); !committed) {
            if (connection_->transaction_state() != core::TransactionState::Idle)
                return tarvo_base::fail(std::move(committed.error()));
            // The commit failed and the server rolled the transaction back: it is over, and
            // manual mode stays on as the tab shows it.
            tx_.open = false;
            tx_open_.store(false, std::memory_order_release);
            lock.unlock();
            transaction_ended();
            return tarvo_base::fail(
                fmt::format("The transaction was rolled back: {}", committed.error()));
        }
        tx_.open = false;
        tx_open_.store(false, std::memory_order_release);
        tx_.manual = false;
        lock.unlock();
        transaction_ended();
        drop_second_connection();
        return written();
    }
    tx_.manual = on;
    lock.unlock();
    if (!on)
        drop_second_connection();
    return {};
}

void DbSession::drop_second_connection()
{
    std::shared_ptr<core::Connection> dropped;
    {
        std::lock_guard lock(second_lock_);
        dropped = std::move(second_);
    }
    // A read still using it keeps it until that read ends.
}

Outcome<TxEnded> DbSession::finish_transaction(const std::string& statement)
{
    const Held held = alone();
    std::unique_lock lock(tx_lock_);
    const bool commit = statement == engine_->commit;
    const auto was = trouble();
    const auto rolled_back = [&](const std::string& cause) {
        return tarvo_base::fail(fmt::format("The transaction was rolled back: {}", cause));
    };
    // Nothing open on the server: what ended the transaction is said, and nothing is sent.
    const auto none_open = [&]() -> Outcome<TxEnded> {
        set_trouble(std::nullopt);
        const auto by = std::exchange(ended_by_, std::nullopt);
        const char* nothing = commit ? "Nothing to commit" : "Nothing to roll back";
        if (was && was->rolled_back) {
            if (commit && tx_lost_.load(std::memory_order_acquire))
                return tarvo_base::fail(
                    fmt::format("The transaction's changes were lost: {}", was->cause));
            if (commit)
                return rolled_back(was->cause);
            return TxEnded { false,
                fmt::format(
                    "{}: the server had rolled the transaction back: {}", nothing, was->cause) };
        }
        if (by && !by->empty())
            return TxEnded { false,
                fmt::format("{}: the transaction was already {} by \"{}\"", nothing,
                    ended_committed_ ? "committed" : "rolled back", *by) };
        if (by)
            return TxEnded { false,
                fmt::format("{}: the transaction was already {}", nothing,
                    ended_committed_ ? "committed" : "rolled back") };
        return TxEnded { false, fmt::format("{}: no transaction is open", nothing) };
    };
    const bool typed = typed_tx_.load(std::memory_order_acquire);
    if (!tx_.open && !typed)
        return none_open();
    const auto before = connection_->transaction_state();
    if (before == core::TransactionState::Idle) {
        // Ended without the tab seeing it: the server's own status is what holds.
        tx_.open = false;
        tx_open_.store(false, std::memory_order_release);
        typed_tx_.store(false, std::memory_order_release);
        if (!ended_by_) {
            ended_by_ = std::string();
            ended_committed_ = true;
        }
        auto answer = none_open();
        lock.unlock();
        transaction_ended();
        return answer;
    }
    auto sent = exec_plain(statement);
    const auto after = connection_->transaction_state();
    if (!sent && after == core::TransactionState::Unknown && connection_lost(sent.error())) {
        lock.unlock();
        lose_transaction();
        return tarvo_base::fail(fmt::format(
            "The transaction's changes were lost: {} ({})", lost_transaction_cause, sent.error()));
    }
    // A failed COMMIT or ROLLBACK that the server did not act on leaves the transaction open.
    if (!sent && after != core::TransactionState::Idle)
        return tarvo_base::fail(std::move(sent.error()));
    tx_.open = false;
    tx_open_.store(false, std::memory_order_release);
    typed_tx_.store(false, std::memory_order_release);
    ended_by_.reset();
    set_trouble(std::nullopt);
    lock.unlock();
    transaction_ended();
    if (commit) {
        // The server answers the COMMIT of an aborted transaction by rolling it back; a commit
        // that failed (a deferred check) has rolled it back too.
        if (before == core::TransactionState::Aborted)
            return rolled_back(was ? was->cause : std::string("a statement in it failed"));
        if (!sent)
            return rolled_back(sent.error());
        TRY(written());
        return TxEnded { true, "Transaction committed" };
    }
    if (!sent)
        return tarvo_base::fail(std::move(sent.error()));
    return TxEnded { true, "Transaction rolled back" };
}

Outcome<RunOutcome> DbSession::run_impl(
    std::string_view statement, std::uint32_t row_limit, const LogSource* source)
{
    // The statement is read where it lies: a long one is copied once, into its request.
    const std::string_view text = tarvo_base::text::trim_ascii(statement);
    if (text.empty())
        return nothing_to_run();
    TRY(check_read_only(text));
    Outcome<RunOutcome> ran;
    {
        const Held held = users();
        const auto was = trouble();
        if (was && was->rolled_back) {
            // The server rolled the transaction back: what ran before is gone, and a statement
            // now would run outside of what the tab shows as the open transaction. A ROLLBACK
            // acknowledges it; a COMMIT is told what the server did.
            const std::string word = first_word(text);
            if (word == "COMMIT" || word == "END") {
                set_trouble(std::nullopt);
                return tarvo_base::fail(
                    fmt::format("ERROR: The transaction was rolled back: {}", was->cause));
            }
            if (word != "ROLLBACK")
                return tarvo_base::fail(fmt::format(
                    "ERROR: {}. Rollback ends it; the next statement then begins a new one.",
                    *transaction_trouble()));
            set_trouble(std::nullopt);
        }
        if (auto opened = open_manual_transaction_alone(); !opened)
            return tarvo_base::fail(std::move(opened.error().message));
        ran = run_on(*held, text, row_limit, true, source);
        if (engine_->manual_transactions) {
            const std::string cause = ran ? std::string() : cause_of(ran.error());
            const bool lost = transaction_lost();
            observe_transaction(ran ? nullptr : &cause, text);
            if (!ran && !lost && transaction_lost())
                ran = tarvo_base::fail(fmt::format("{}\nThe transaction's changes were lost: {}.",
                    ran.error(), lost_transaction_cause));
        }
        const bool aborted = was && !was->rolled_back;
        if (aborted && !ran)
            // Refused for the aborted transaction: the reason is the statement that aborted it.
            ran = tarvo_base::fail(
                fmt::format("{}\nThe transaction was aborted by an earlier statement: {}",
                    ran.error(), was->cause));
        else if (aborted && ran && !transaction_open()
            && (first_word(text) == "COMMIT" || first_word(text) == "END"))
            // The server answered the commit of the aborted transaction by rolling it back.
            ran = tarvo_base::fail(
                fmt::format("ERROR: The transaction was rolled back: {}", was->cause));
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
        ran = run_on(*held, text, row_limit, false, nullptr);
    }
    if (ran)
        merge_table_columns(text, *ran);
    return ran;
}

void DbSession::merge_table_columns(std::string_view text, RunOutcome& outcome)
{
    // For a plain SELECT of one table's own columns, the table's keys and types.
    if (engine_->sql && outcome.grid && outcome.more.empty())
        if (auto table = single_table(text))
            if (auto cols = columns_impl(*table))
                ops::merge_columns(*outcome.grid, *cols);
}

Outcome<RunOutcome> DbSession::run_on(core::Connection& connection, std::string_view text,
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
            fmt::format("A query reads at most {} log groups and {} are chosen: "
                        "choose at most {} under Log groups",
                max_query_log_groups, req.context->source->sources.size(), max_query_log_groups));
    // A huge cell is read as its first part and its size: a grid cannot show more, and a
    // value of hundreds of megabytes must not be held several times over.
    const core::CellBytesScope bounded(connection, core::default_cell_bytes);
    auto fetched = ops::fetch_grid(connection, req);
    if (!fetched)
        return tarvo_base::fail("ERROR: " + fetched.error().text());
    auto result = std::optional<query::QueryResult>(std::move(fetched->second));
    if (users && !in_manual_transaction() && writes(text))
        TRY(written());
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0,
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start)
            .count()));
    RunOutcome out;
    out.elapsed_ms = ms;
    // A procedure or a batch may return several result sets: each one with columns is shown,
    // up to a bound, and the first one's status says how many there were. The row limit
    // counts the rows of all the sets together, so a set it cut says so.
    std::optional<Grid> first;
    bool first_cut = false;
    std::vector<bool> more_cut;
    if (!result->columns.empty()) {
        first = std::move(fetched->first);
        first_cut = result->rows_truncated();
    }
    std::size_t row_sets = first ? 1 : 0;
    for (auto& set : result->additional_results) {
        if (set.columns.empty())
            continue;
        ++row_sets;
        const bool cut = set.rows_truncated();
        if (!first) {
            first = ops::grid(std::move(set));
            first_cut = cut;
        } else if (out.more.size() + 1 < shown_result_sets) {
            out.more.push_back({ ops::grid(std::move(set)), {} });
            more_cut.push_back(cut);
        }
    }
    result->additional_results.clear();
    const auto cut_note = [row_limit](bool cut) {
        return cut ? fmt::format(" \u00b7 rows past the limit of {} not read", row_limit)
                   : std::string();
    };
    if (first) {
        Grid g = std::move(*first);
        g.total = g.row_count();
        g.elapsed_ms = ms;
        // A driver that counted the rows it left out past the row limit says how many there
        // were.
        if (const auto total = result->total_rows(); total && result->rows_truncated())
            out.status = fmt::format("First {} of {} rows retrieved in {} ms",
                core::thousands(g.row_count()), core::thousands(*total), ms);
        else
            out.status = fmt::format(
                "{} row{} retrieved in {} ms", g.row_count(), plural(g.row_count()), ms);
        if (row_sets > 1) {
            const std::size_t shown = out.more.size() + 1;
            out.status += fmt::format(" \u00b7 result set 1 of {}", row_sets);
            if (shown < row_sets)
                out.status += fmt::format(", {} not shown", row_sets - shown);
            out.status += cut_note(first_cut);
            for (std::size_t k = 0; k < out.more.size(); ++k) {
                auto& more = out.more[k];
                more.grid.total = more.grid.row_count();
                more.grid.elapsed_ms = ms;
                more.status = fmt::format("{} row{} retrieved \u00b7 result set {} of {}{}",
                    more.grid.row_count(), plural(more.grid.row_count()), k + 2, row_sets,
                    cut_note(more_cut[k]));
            }
        }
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

Outcome<std::vector<GridColumn>> DbSession::columns_impl(const ObjectSummary& table)
{
    {
        std::lock_guard lock(columns_lock_);
        if (auto it = columns_.find(std::make_pair(table.schema.value_or(""), table.name));
            it != columns_.end())
            return it->second;
    }
    const Held held = TRY(own());
    return columns_on(*held, table);
}

Outcome<std::vector<GridColumn>> DbSession::columns_on(
    core::Connection& connection, const ObjectSummary& table)
{
    const auto key = std::make_pair(table.schema.value_or(""), table.name);
    {
        std::lock_guard lock(columns_lock_);
        if (auto it = columns_.find(key); it != columns_.end())
            return it->second;
    }
    std::vector<GridColumn> cols;
    if (engine_->sql)
        if (auto details = connection.table_details(table))
            for (const auto& c : details->columns)
                cols.push_back({ c.name, c.data_type, c.is_primary_key,
                    ops::numeric_type(query::ColumnKind::Unknown, c.data_type) });
    if (cols.empty()) {
        // Without table metadata the columns come from a one-row page.
        auto page = page_on(connection, { table, "", "", 0, 1 });
        if (!page)
            return tarvo_base::fail(std::move(page.error()));
        cols = std::move(page->columns);
    }
    std::lock_guard lock(columns_lock_);
    columns_[key] = cols;
    return cols;
}

Outcome<Grid> DbSession::browse(const BrowseRequest& b)
{
    Grid g = TRY(browse_page(b));
    if (auto cols = columns_impl(b.object))
        ops::merge_columns(g, *cols);
    return g;
}

template <typename T>
Outcome<T> DbSession::page_reading(const std::function<Outcome<T>(core::Connection&)>& read)
{
    if (!engine_->manual_transactions) {
        const std::shared_lock lock(gate_);
        return read(*connection_);
    }
    {
        const std::shared_lock lock(gate_);
        if (!holds_transaction())
            return read(*connection_);
    }
    Held held = alone();
    if (!holds_transaction())
        return read(*connection_);
    if (trouble() || connection_->transaction_state() == core::TransactionState::Aborted) {
        // The server reads nothing more inside the aborted transaction; what it would show
        // after the rollback is what is committed.
        held = Held {};
        const Held other = TRY(own());
        return read(*other);
    }
    if (!engine_->failure_aborts_transaction)
        return read(*connection_);
    // The read's failure, if it fails, is rolled back to the savepoint: the user's transaction
    // goes on as it was. Locks the read took stay until the transaction ends.
    if (auto saved = exec_plain("SAVEPOINT torvane_read"); !saved)
        return tarvo_base::fail(std::move(saved.error()));
    auto out = read(*connection_);
    if (connection_->transaction_state() == core::TransactionState::Aborted)
        (void)exec_statement("ROLLBACK TO SAVEPOINT torvane_read");
    (void)exec_statement("RELEASE SAVEPOINT torvane_read");
    return out;
}

Outcome<Grid> DbSession::browse_page(const BrowseRequest& b)
{
    return page_reading<Grid>([&](core::Connection& c) { return page_on(c, b); });
}

std::optional<std::uint64_t> DbSession::count(const BrowseRequest& b)
{
    using Counted = std::optional<std::uint64_t>;
    auto counted = page_reading<Counted>(
        [&](core::Connection& c) -> Outcome<Counted> { return count_on(c, b); });
    return counted ? *counted : std::nullopt;
}

std::optional<std::uint64_t> DbSession::count_on(
    core::Connection& connection, const BrowseRequest& r)
{
    const std::string filter(tarvo_base::text::trim_ascii(r.filter));
    if (engine_->sql) {
        if (!check_read_only("SELECT COUNT(*) FROM t" + (filter.empty() ? "" : " WHERE " + filter)))
            return std::nullopt;
        query::TableCountRequest req;
        req.table = r.object.name;
        req.schema = r.object.schema;
        req.database = default_database();
        if (!filter.empty())
            req.where_clause = filter;
        auto n = connection.count_table(req);
        if (!n || *n < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(*n);
    }
    if (auto* kv = connection.key_value_api()) {
        // The key space's size counts every key, not the ones a pattern matches.
        if (!filter.empty())
            return std::nullopt;
        auto n = kv->key_count(ops::keyspace(r.object.name));
        return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
    }
    if (auto points = count_points_on(connection, r))
        return points;
    if (objects_of(saved_.engine) != Objects::Documents)
        return std::nullopt; // the engine does not count rows
    auto json = ops::json_filter(r.filter);
    if (!json)
        return std::nullopt;
    auto [database, name] = collection(r.object);
    query::CollectionCountRequest req;
    req.collection = name;
    if (!database.empty())
        req.database = database;
    if (*json)
        req.filter_json = (*json)->dump();
    auto n = connection.count_collection(req);
    return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
}

Outcome<Grid> DbSession::page_on(core::Connection& connection, const BrowseRequest& b)
{
    const std::uint32_t size = b.page_size == 0 ? 1 : b.page_size;
    const std::uint64_t offset = static_cast<std::uint64_t>(size) * b.page;
    const auto order = TRY(ops::parse_order(b.order));
    const std::string filter(tarvo_base::text::trim_ascii(b.filter));
    const bool measurements = objects_of(saved_.engine) == Objects::Measurements;
    const core::CellBytesScope bounded(connection, core::default_cell_bytes);
    if (engine_->sql || measurements) {
        if (!filter.empty())
            TRY(check_read_only("SELECT * FROM t WHERE " + filter));
        // The filter is the user's own condition; it may not end the statement and start
        // another.
        if (tarvo_db_core::driver::QueryLanguage::statement_count(filter) > 1)
            return tarvo_base::fail(std::string("A filter may hold one condition only."));
    }
    if (engine_->sql) {
        query::TableBrowseRequest req;
        req.table = b.object.name;
        req.schema = b.object.schema;
        if (!filter.empty())
            req.where_clause = filter;
        req.limit = size;
        req.offset = offset;
        for (const auto& entry : order)
            req.order_by.push_back(ops::order_column(entry));
        auto result = connection.browse_table(req);
        if (!result)
            return tarvo_base::fail(result.error().text());
        return ops::grid(std::move(*result));
    }
    // A page that keeps an order of its own says so, so that no sort is offered over it.
    const auto unsorted = [](Outcome<Grid> page, std::string why) {
        if (page)
            page->sort_offer = query::SortOffer { {}, std::move(why) };
        return page;
    };
    switch (objects_of(saved_.engine)) {
    case Objects::Keys:
        return unsorted(browse_key_space(connection, b, size, offset),
            "Keys come in the order the server scans them: they can't be sorted");
    case Objects::Buckets:
        return unsorted(browse_bucket(connection, b, size, offset),
            "Objects come in the order of their keys: they can't be sorted");
    case Objects::Measurements: {
        // The name between double quotes, its backslashes and double quotes escaped.
        std::string sql = "SELECT * FROM \"";
        for (char c : b.object.name) {
            if (c == '\\' || c == '"')
                sql += '\\';
            sql += c;
        }
        sql += '"';
        if (!filter.empty())
            sql += " WHERE " + filter;
        // InfluxQL orders points by time alone.
        if (order.size() > 1 || (!order.empty() && order.front().first != "time"))
            return tarvo_base::fail(std::string("InfluxDB orders points by time only."));
        if (!order.empty())
            sql += fmt::format(" ORDER BY time {}",
                order.front().second == query::SortDirection::Desc ? "DESC" : "ASC");
        sql += fmt::format(" LIMIT {} OFFSET {}", size, offset);
        // The page's points and no more, whatever the server sends.
        auto limited = request(sql);
        limited.row_limit = size;
        auto result = connection.execute(limited);
        if (!result)
            return tarvo_base::fail(result.error().text());
        auto grid = ops::grid(std::move(*result));
        type_fields(connection, b.object, grid);
        grid.sort_offer = query::SortOffer { { "time" }, "InfluxDB orders points by time only." };
        return grid;
    }
    case Objects::Rows:
    case Objects::Documents:
        break;
    }
    // Document collections.
    auto [database, name] = collection(b.object);
    const auto json = TRY(ops::json_filter(b.filter));
    query::CollectionBrowseRequest req;
    req.database = database;
    req.collection = name;
    if (json)
        req.filter_json = json->dump();
    if (!order.empty()) {
        nlohmann::json sort = nlohmann::json::object(); // members ordered by name; a repeated
                                                        // column keeps its last direction
        for (const auto& [column, direction] : order)
            sort[column] = direction == query::SortDirection::Desc ? -1 : 1;
        req.sort_json = sort.dump();
    }
    req.offset = offset;
    req.limit = size;
    auto result = connection.browse_collection(req);
    if (!result)
        return tarvo_base::fail(result.error().text());
    return ops::grid(std::move(*result));
}

namespace {

    std::uint64_t ms_since(std::chrono::steady_clock::time_point start)
    {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0,
            std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count()));
    }

    Value optional_int(std::optional<std::uint64_t> v)
    {
        if (!v || *v > static_cast<std::uint64_t>(INT64_MAX))
            return Value::null();
        return Value::integer(static_cast<std::int64_t>(*v));
    }

    Grid fixed_grid(const std::vector<GridColumn>& columns, std::vector<std::vector<Value>> rows,
        std::uint64_t ms)
    {
        query::QueryResult r;
        for (const auto& c : columns) {
            query::ColumnMeta m;
            m.name = c.name;
            m.type_name = c.type_text;
            m.primary_key = c.key;
            m.kind = c.numeric ? query::ColumnKind::Integer : query::ColumnKind::Text;
            r.columns.push_back(std::move(m));
        }
        r.rows = std::move(rows);
        Grid g = ops::grid(std::move(r));
        g.elapsed_ms = ms;
        return g;
    }

    // A count cell: an integer of 0 or more, a non-negative float rounded, else its text as a
    // number.
    std::optional<std::uint64_t> count_of(const Value& v)
    {
        if (const auto* i = v.get_if<std::int64_t>())
            return *i < 0 ? std::nullopt
                          : std::optional<std::uint64_t>(static_cast<std::uint64_t>(*i));
        if (const auto* f = v.get_if<double>(); f && *f >= 0) {
            const double r = std::round(*f);
            return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
        }
        const std::string text = core::as_display_string_truncated(v);
        std::string_view t = text;
        if (t.starts_with('+'))
            t.remove_prefix(1);
        if (t.empty())
            return std::nullopt;
        std::uint64_t n = 0;
        for (char c : t) {
            if (c < '0' || c > '9')
                return std::nullopt;
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (n > (UINT64_MAX - d) / 10)
                return std::nullopt;
            n = n * 10 + d;
        }
        return n;
    }

} // namespace

namespace {

    // The most scan marks kept, the oldest given up first.
    constexpr std::size_t max_key_scan_marks = 8;
    // A page of a huge key space whose few keys match the filter, or of a server that gives
    // cursor after cursor and no keys, ends after this many SCAN commands or this long, with
    // the keys found so far; the next page goes on from its cursor.
    constexpr std::uint64_t max_key_scans_per_page = 10'000;
    constexpr std::chrono::seconds key_page_budget { 10 };

    // A page's seconds left to live and bytes held come from one pipeline over the page alone,
    // not over the keys passed to reach it or read past it. Without them the columns stay
    // empty.
    void fill_ttl_and_size(core::KeyValueApi& keys, std::optional<std::uint32_t> database,
        std::vector<core::KeyEntry>& page)
    {
        if (page.empty())
            return;
        core::KeyMetadataRequest request;
        request.database = database;
        for (const auto& k : page)
            request.keys.push_back(k.key);
        auto metadata = keys.key_metadata(request);
        if (!metadata) {
            spdlog::debug("[tarvo_db] key grid without ttl and size: {}", metadata.error().text());
            return;
        }
        for (std::size_t i = 0; i < page.size() && i < metadata->size(); ++i) {
            page[i].ttl = (*metadata)[i].ttl;
            page[i].size = (*metadata)[i].memory_bytes;
        }
    }

} // namespace

Outcome<Grid> DbSession::browse_key_space(
    core::Connection& connection, const BrowseRequest& b, std::uint32_t size, std::uint64_t offset)
{
    auto* keys = connection.key_value_api();
    if (!keys)
        return tarvo_base::fail(std::string("This connection has no key browser"));
    const auto start = std::chrono::steady_clock::now();
    core::KeyScanRequest scan;
    const std::string pattern(tarvo_base::text::trim_ascii(b.filter));
    if (!pattern.empty())
        scan.pattern = pattern;
    scan.database = ops::keyspace(b.object.name);
    const std::uint32_t batch = std::max<std::uint32_t>(100, size);
    // The page right after the last page read of this key space and pattern goes on from where
    // that one ended: the keys its scan read past it first, then SCAN from its cursor. Any other
    // page (one asked for again, a refresh, a jump) is found by scanning from the first key. A
    // mark serves one page and is taken out while that page is read, so that a page read again
    // scans afresh and two reads never share one.
    KeyScanMark mark { scan.database, pattern, 0, {}, std::nullopt, false };
    {
        std::lock_guard lock(key_scans_lock_);
        const auto found = std::find_if(
            key_scans_.begin(), key_scans_.end(), [&](const KeyScanMark& m) {
                return m.database == scan.database && m.pattern == pattern && m.position == offset;
            });
        if (found != key_scans_.end()) {
            mark = std::move(*found);
            key_scans_.erase(found);
        }
    }
    std::vector<core::KeyEntry> page;
    std::size_t next = 0; // the first key of `mark.ahead` not yet passed or taken
    // A scan never gives one cursor twice; a server that does would keep the page reading for
    // ever.
    std::set<std::string> cursors;
    std::uint64_t commands = 0;
    bool cut = false;
    for (;;) {
        while (next < mark.ahead.size() && mark.position < offset) {
            ++next;
            ++mark.position;
        }
        while (next < mark.ahead.size() && page.size() < size) {
            page.push_back(std::move(mark.ahead[next++]));
            ++mark.position;
        }
        if (page.size() >= size || mark.done)
            break;
        if (commands >= max_key_scans_per_page
            || std::chrono::steady_clock::now() - start >= key_page_budget) {
            cut = true;
            break;
        }
        // The keys still before the page are passed over by the scan itself, unread.
        scan.count = batch;
        scan.skip = offset - std::min(offset, mark.position);
        scan.cursor = mark.cursor;
        auto read = keys->scan_keys(scan);
        if (!read)
            return tarvo_base::fail(read.error().text());
        commands += std::max<std::uint64_t>(1, read->commands);
        mark.position += read->passed;
        mark.ahead = std::move(read->keys);
        next = 0;
        mark.cursor = std::move(read->next_cursor);
        mark.done = !mark.cursor;
        if (mark.cursor && !cursors.insert(*mark.cursor).second)
            return tarvo_base::fail(
                "The server's key scan came back to a cursor it had given before ("
                + tarvo_base::text::excerpt(*mark.cursor) + "), so the read stopped.");
    }
    mark.ahead.erase(mark.ahead.begin(), mark.ahead.begin() + static_cast<std::ptrdiff_t>(next));
    // A page cut short stands for a whole one: the page after it goes on from its cursor.
    if (cut)
        mark.position = offset + size;
    fill_ttl_and_size(*keys, scan.database, page);
    // A scan that has returned every key and has none left past the page leaves no mark: a
    // later page scans again, and finds the keys written since.
    if (!mark.done || !mark.ahead.empty()) {
        std::lock_guard lock(key_scans_lock_);
        std::erase_if(key_scans_, [&](const KeyScanMark& m) {
            return m.database == mark.database && m.pattern == mark.pattern
                && m.position == mark.position;
        });
        if (key_scans_.size() >= max_key_scan_marks)
            key_scans_.erase(key_scans_.begin());
        key_scans_.push_back(std::move(mark));
    }
    auto grid = ops::key_grid(page, ms_since(start));
    if (cut)
        grid.note = "scanned " + core::thousands(commands) + " cursors; more keys may follow";
    return grid;
}

Outcome<Grid> DbSession::browse_bucket(
    core::Connection& connection, const BrowseRequest& b, std::uint32_t size, std::uint64_t offset)
{
    const auto start = std::chrono::steady_clock::now();
    auto* store = connection.object_store_api();
    if (!store)
        return tarvo_base::fail(std::string("This connection cannot list buckets"));
    const std::string prefix(tarvo_base::text::trim_ascii(b.filter));
    auto entries = TRY(s3::level(*store, b.object.name, prefix));
    std::vector<std::vector<Value>> rows;
    for (std::uint64_t i = offset; i < entries.size() && rows.size() < size; ++i) {
        const auto& e = entries[i];
        rows.push_back({ Value::text(prefix + e.name), optional_int(e.size),
            e.modified.empty() ? Value::null() : Value::text(e.modified),
            Value::text(e.storage_class) });
    }
    return fixed_grid({ { "key", "string", true, false }, { "size", "bytes", false, true },
                          { "last_modified", "timestamp", false, false },
                          { "storage_class", "string", false, false } },
        std::move(rows), ms_since(start));
}

std::pair<std::string, std::string> DbSession::collection(const ObjectSummary& object) const
{
    if (object.schema)
        return { *object.schema, object.name };
    return { default_database().value_or(""), object.name };
}

std::optional<std::string> DbSession::default_database() const
{
    const std::string db(tarvo_base::text::trim_ascii(saved_.database));
    if (!db.empty())
        return db;
    // A Redis connection selects whichever database a tree or key browse asked for last; the
    // tab's statements stay in the saved one, and a blank index is database 0.
    if (saved_.engine == DbEngine::Redis)
        return std::string("db0");
    return connection_->active_database();
}

namespace {

    // A measurement's name as an InfluxQL identifier: between double quotes, its backslashes
    // and double quotes escaped.
    std::string quoted_measurement(std::string_view name)
    {
        std::string out = "\"";
        for (char c : name) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        return out + '"';
    }

} // namespace

void DbSession::type_fields(
    core::Connection& connection, const ObjectSummary& measurement, Grid& grid)
{
    // A page's types come from the values of its first row, and a float field's whole
    // numbers (0, 1) arrive without a decimal point: the server's own field types decide.
    auto keys = connection.execute(
        request("SHOW FIELD KEYS FROM " + quoted_measurement(measurement.name)));
    if (!keys)
        return;
    std::map<std::string, std::string, std::less<>> types;
    for (const auto& row : keys->rows) {
        if (row.size() < 2)
            continue;
        const auto* name = row[0].get_if<tarvo_db_core::core::Text>();
        const auto* type = row[1].get_if<tarvo_db_core::core::Text>();
        if (name && type)
            types.emplace(name->text, type->text); // the first type of a field that has several
    }
    for (auto& c : grid.columns)
        if (auto it = types.find(c.name); it != types.end()) {
            c.type_text = it->second;
            c.numeric
                = it->second == "float" || it->second == "integer" || it->second == "unsigned";
        }
}

std::optional<std::uint64_t> DbSession::count_points(const BrowseRequest& b)
{
    if (objects_of(saved_.engine) != Objects::Measurements)
        return std::nullopt;
    const auto held = own();
    return held ? count_points_on(**held, b) : std::nullopt;
}

std::optional<std::uint64_t> DbSession::count_points_on(
    core::Connection& connection, const BrowseRequest& b)
{
    if (objects_of(saved_.engine) != Objects::Measurements)
        return std::nullopt;
    const std::string filter(tarvo_base::text::trim_ascii(b.filter));
    if (!filter.empty()
        && (!check_read_only("SELECT * FROM t WHERE " + filter)
            || tarvo_db_core::driver::QueryLanguage::statement_count(filter) > 1))
        return std::nullopt;
    auto result = connection.execute(request("SELECT count(*) FROM "
        + quoted_measurement(b.object.name) + (filter.empty() ? "" : " WHERE " + filter)));
    if (!result)
        return std::nullopt;
    // One column a field ("count_usage"); a point holds one field at least.
    std::optional<std::uint64_t> most;
    for (const auto& row : result->rows)
        for (std::size_t i = 0; i < row.size() && i < result->columns.size(); ++i) {
            if (!result->columns[i].name.starts_with("count_"))
                continue;
            std::optional<std::uint64_t> n;
            if (const auto* v = row[i].get_if<std::int64_t>(); v && *v >= 0)
                n = static_cast<std::uint64_t>(*v);
            else if (const auto* f = row[i].get_if<double>(); f && *f >= 0 && *f < 1.8e19)
                n = static_cast<std::uint64_t>(*f);
            if (n)
                most = std::max(most.value_or(0), *n);
        }
    // No row at all: no points under the filter.
    return most.value_or(0);
}

std::size_t DbSession::object_to_open(const std::vector<ObjectSummary>& objects) const
{
    if (saved_.engine != DbEngine::Redis)
        return 0;
    const auto index
        = ops::keyspace("db" + std::string(tarvo_base::text::trim_ascii(saved_.database)));
    if (!index)
        return 0;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (ops::keyspace(objects[i].name) == index)
            return i;
    return 0;
}

Outcome<std::vector<ObjectSummary>> DbSession::objects_impl()
{
    const Held held = TRY(own());
    return objects_on(*held);
}

Outcome<std::vector<ObjectSummary>> DbSession::objects_on(core::Connection& connection)
{
    std::vector<ObjectSummary> out;
    auto push
        = [&out](std::string name, std::optional<std::string> schema, core::SchemaObjectKind kind) {
              ObjectSummary o { std::move(name), std::move(schema), kind };
              if (std::none_of(out.begin(), out.end(),
                      [&](const ObjectSummary& x) { return x.same_object(o); }))
                  out.push_back(std::move(o));
          };
    if (objects_of(saved_.engine) == Objects::Buckets) {
        auto* store = connection.object_store_api();
        if (!store)
            return tarvo_base::fail(std::string("This connection cannot list buckets"));
        const std::string pinned = s3::pinned_bucket(saved_);
        auto buckets = store->list_buckets();
        if (!buckets)
            return tarvo_base::fail(buckets.error().text());
        for (const auto& bucket : *buckets)
            if (pinned.empty() || bucket.name == pinned)
                push(bucket.name, std::nullopt, core::SchemaObjectKind::Table);
        if (!pinned.empty())
            push(pinned, std::nullopt, core::SchemaObjectKind::Table);
        return out;
    }
    auto info = connection.schema();
    if (!info)
        return tarvo_base::fail(info.error().text());
    using tarvo_db_core::schema::DataShape;
    auto push_tables = [&](const tarvo_db_core::schema::DbSchemaInfo& schema) {
        // Tables first, then views, each with its own schema.
        for (bool views : { false, true })
            for (const auto& t : schema.tables) {
                const bool is_view = t.kind == tarvo_db_core::schema::TableKind::View
                    || t.kind == tarvo_db_core::schema::TableKind::MaterializedView;
                if (is_view != views)
                    continue;
                push(t.name, t.schema,
                    views ? core::SchemaObjectKind::View : core::SchemaObjectKind::Table);
            }
    };
    switch (info->shape) {
    case DataShape::Relational:
        push_tables(*info);
        if (out.empty())
            if (auto db = default_database())
                if (auto other = connection.schema_for_database(*db))
                    push_tables(*other);
        break;
    case DataShape::Document:
        for (const auto& c : info->collections)
            out.push_back({ c.name, c.database, core::SchemaObjectKind::Table, c.documents });
        break;
    case DataShape::KeySpaces:
        for (const auto& k : info->key_spaces)
            out.push_back({ "db" + std::to_string(k.index), std::nullopt,
                core::SchemaObjectKind::Table, k.keys });
        if (info->key_spaces.empty()) {
            const auto index
                = ops::keyspace("db" + std::string(tarvo_base::text::trim_ascii(saved_.database)));
            out.push_back({ "db" + std::to_string(index.value_or(0)), std::nullopt,
                core::SchemaObjectKind::Table });
        }
        break;
    case DataShape::TimeSeries:
        for (const auto& m : info->measurements)
            out.push_back({ m, std::nullopt, core::SchemaObjectKind::Table });
        break;
    case DataShape::Other:
        break;
    }
    if (engine_->sql)
        count_rows(connection, out);
    return out;
}

void DbSession::count_rows(core::Connection& connection, std::vector<ObjectSummary>& list)
{
    if (engine_->row_count_statement.empty()) {
        const auto& dialect = connection.dialect();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < list.size() && i < 50; ++i) {
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(500))
                break;
            auto r = connection.execute(query::QueryRequest::from_statement(
                "SELECT COUNT(*) FROM " + dialect.qualified_table(list[i].schema, list[i].name)));
            if (!r || r->rows.empty() || r->rows.front().empty())
                continue;
            if (const auto* n = r->rows.front().front().get_if<std::int64_t>())
                list[i].rows = *n < 0
                    ? std::nullopt
                    : std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n));
        }
        return;
    }
    const std::string statement(engine_->row_count_statement);
    auto r = connection.execute(query::QueryRequest::from_statement(statement));
    if (!r)
        return;
    for (const auto& row : r->rows) {
        if (row.size() < 2 || row[0].is_null() || row[1].is_null())
            continue;
        const std::string schema = core::as_display_string_truncated(row[0]);
        const std::string name = core::as_display_string_truncated(row[1]);
        const auto count = row.size() > 2 ? count_of(row[2]) : std::nullopt;
        // A fourth value says whether the count is exact; an unknown answer counts as an
        // estimate.
        bool estimated = false;
        if (row.size() > 3) {
            const auto* flag = row[3].get_if<bool>();
            const auto* number = row[3].get_if<std::int64_t>();
            estimated = !(flag ? *flag : number && *number != 0);
        }
        for (auto& o : list)
            if (o.name == name && (!o.schema || *o.schema == schema)) {
                o.rows = count;
                o.rows_estimated = count && estimated;
            }
    }
}

Outcome<TableDetail> DbSession::details(const ObjectSummary& object)
{
    {
        std::lock_guard lock(details_lock_);
        for (const auto& [key, detail] : details_)
            if (key.same_object(object))
                return detail.clone();
    }
    const Held held = TRY(own());
    return details_on(*held, object);
}

Outcome<TableDetail> DbSession::details_on(
    core::Connection& connection, const ObjectSummary& object)
{
    TableDetail made;
    if (engine_->sql) {
        made = TRY(sql_details(connection, object));
    } else {
        for (const auto& c : TRY(columns_on(connection, object)))
            made.columns.push_back({ c.name, c.type_text, std::nullopt, true, c.key, false,
                details::text_type(c.type_text) });
        // A collection's indexes, as the server lists them; the columns stand without them.
        if (saved_.engine == tarvo_core::model::DbEngine::Mongo) {
            if (auto info = connection.table_details(object); info) {
                for (const auto& i : info->indexes)
                    made.indexes.push_back({ i.name, i.columns, i.unique, i.primary });
            } else {
                spdlog::warn("[tarvo_db] the indexes of {} were not read: {}", object.name,
                    info.error().text());
            }
        }
    }
    std::lock_guard lock(details_lock_);
    auto it = std::find_if(details_.begin(), details_.end(),
        [&](const auto& e) { return e.first.same_object(object); });
    if (it != details_.end())
        it->second = made.clone();
    else
        details_.emplace_back(object, made.clone());
    return made;
}

void DbSession::forget(const ObjectSummary& object)
{
    {
        std::lock_guard lock(details_lock_);
        std::erase_if(details_, [&](const auto& e) { return e.first.same_object(object); });
    }
    std::lock_guard lock(columns_lock_);
    columns_.erase(std::make_pair(object.schema.value_or(""), object.name));
}

Outcome<std::size_t> DbSession::run_in_transaction(const std::vector<std::string>& statements)
{
    for (const auto& s : statements)
        TRY(check_read_only(s));
    if (statements.empty())
        return std::size_t { 0 };
    // Alone on the connection from the first statement to the last: nothing of the tab's
    // lands between them, and the tab's own reads go to the second connection meanwhile.
    const Held held = alone();
    TRY(refuse_in_trouble());
    if (auto opened = open_manual_transaction_alone(); !opened)
        return tarvo_base::fail(std::move(opened.error().message));
    const bool own = !in_manual_transaction();
    if (own)
        TRY(exec_plain(engine_->begin.empty() ? "BEGIN" : std::string(engine_->begin)));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto req = request(statements[i]);
        req.row_limit = 1;
        auto r = connection_->execute(req);
        if (!r) {
            // The driver's note on the transaction it saw open no longer holds once this
            // transaction of ours is rolled back.
            auto error = std::move(r.error());
            if (own && exec_plain(std::string(engine_->rollback)))
                error = std::move(error).rolled_back();
            const std::string text = fmt::format("Statement {} failed: {}", i + 1, error.text());
            if (!own)
                observe_transaction(&text);
            return tarvo_base::fail(text);
        }
    }
    if (own) {
        TRY(exec_plain(std::string(engine_->commit)));
        TRY(written());
    } else {
        observe_transaction(nullptr);
    }
    return statements.size();
}

Outcome<void> DbSession::refuse_in_trouble() const
{
    if (const auto t = transaction_trouble())
        return tarvo_base::fail(fmt::format("{}. Rollback ends it.", *t));
    return {};
}

Outcome<TableDetail> DbSession::sql_details(
    core::Connection& connection, const ObjectSummary& object)
{
    auto info = connection.table_details(object);
    if (!info)
        return tarvo_base::fail(info.error().text());
    TableDetail d;
    std::vector<std::string> unique_columns;
    for (const auto& i : info->indexes) {
        d.indexes.push_back({ i.name, i.columns, i.unique, i.primary });
        if (i.unique && i.columns.size() == 1)
            unique_columns.push_back(i.columns.front());
    }
    auto is_unique = [&](const std::string& name) {
        return std::find(unique_columns.begin(), unique_columns.end(), name)
            != unique_columns.end();
    };
    if (!info->columns.empty()) {
        for (const auto& c : info->columns)
            d.columns.push_back({ c.name, c.data_type, c.default_value, c.nullable,
                c.is_primary_key, is_unique(c.name), details::text_type(c.data_type) });
    } else {
        for (const auto& c : TRY(columns_on(connection, object)))
            d.columns.push_back({ c.name, c.type_text, std::nullopt, true, c.key, is_unique(c.name),
                details::text_type(c.type_text) });
    }
    auto primary = std::find_if(
        d.indexes.begin(), d.indexes.end(), [](const IndexDetail& i) { return i.primary; });
    if (primary != d.indexes.end()) {
        d.keys.push_back({ primary->name, primary->columns, KeyDetail::Primary {} });
    } else if (!info->primary_key.empty()) {
        // The key's own order, which need not be the columns' (ClickHouse's ORDER BY).
        d.keys.push_back({ "PRIMARY", info->primary_key, KeyDetail::Primary {} });
    } else {
        std::vector<std::string> flagged;
        for (const auto& c : d.columns)
            if (c.primary_key)
                flagged.push_back(c.name);
        if (!flagged.empty())
            d.keys.push_back({ "PRIMARY", flagged, KeyDetail::Primary {} });
    }
    for (const auto& i : d.indexes)
        if (i.unique && !i.primary)
            d.keys.push_back({ i.name, i.columns, KeyDetail::Unique {} });
    for (const auto& fk : info->foreign_keys)
        d.keys.push_back({ fk.name, fk.columns,
            KeyDetail::Foreign { fk.referenced_table, fk.referenced_columns } });
    return d;
}

Outcome<core::TableDetails> DbSession::table_detail(const ObjectSummary& table)
{
    const Held held = TRY(own());
    auto d = held->table_details(table);
    if (!d)
        return tarvo_base::fail(d.error().text());
    return std::move(*d);
}

void DbSession::sever()
{
    if (transaction_open())
        tx_lost_.store(true, std::memory_order_release);
    cancel_->sever();
}

Outcome<void> DbSession::cancel()
{
    auto r = cancel_->cancel();
    if (!r)
        return tarvo_base::fail(r.error().text());
    return {};
}

} // namespace tarvo_db
