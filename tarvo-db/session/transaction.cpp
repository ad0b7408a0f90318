// The user's transaction as the session follows it: manual mode, BEGIN before the next
// statement, Commit and Rollback, what the server did to it (aborted, rolled back, lost with
// the connection), and the units of statements that run in one transaction.

#include "tarvo-base/text.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/session/detail.hpp"

#include <fmt/format.h>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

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
        // The driver closed the connection itself for what the server sent.
        "so the connection was closed",
    };
    for (auto sign : SIGNS)
        if (text.find(sign) != std::string::npos)
            return true;
    return false;
}

namespace {

    using session_detail::first_word;
    using session_detail::lost_transaction_cause;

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
    const Held held = TRY(alone());
    if (auto opened = open_manual_transaction_alone(); !opened)
        return tarvo_base::fail(std::move(opened.error().message));
    return {};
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
    // The refusal of a second connection was about reads beside the transaction: with it over,
    // they read on the session's own connection again.
    std::lock_guard refusal(refused_lock_);
    second_refused_.reset();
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
    const Held held = TRY(alone());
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

Outcome<TxEnded> DbSession::finish_transaction(const std::string& statement)
{
    const Held held = TRY(alone());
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

Outcome<std::size_t> DbSession::run_in_transaction(const std::vector<std::string>& statements)
{
    for (const auto& s : statements)
        TRY(check_read_only(s));
    if (statements.empty())
        return std::size_t { 0 };
    // Alone on the connection from the first statement to the last: nothing of the tab's
    // lands between them, and the tab's own reads go to the second connection meanwhile.
    const Held held = TRY(alone());
    TRY(refuse_in_trouble());
    if (auto opened = open_manual_transaction_alone(); !opened)
        return tarvo_base::fail(std::move(opened.error().message));
    const bool own = !in_manual_transaction();
    session_detail::OwnWrites modes(*connection_);
    if (auto set = modes.begin(); !set)
        return tarvo_base::fail(set.error().text());
    if (own)
        TRY(exec_plain(engine_->begin.empty() ? "BEGIN" : std::string(engine_->begin)));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto req = request(statements[i]);
        req.row_limit = 1;
        // A cancel of this unit between two statements stops it before the next.
        auto r = order_.cancelled()
            ? core::DbResult<query::QueryResult>(tarvo_base::fail(core::DbError::cancelled()))
            : connection_->execute(req);
        if (!r) {
            // The driver's note on the transaction it saw open no longer holds once this
            // transaction of ours is rolled back.
            auto error = std::move(r.error());
            if (own && exec_plain(std::string(engine_->rollback)))
                error = std::move(error).rolled_back();
            // A statement whose connection ended before the server answered did not fail: it
            // may have run (a statement that commits by itself, as DDL does on some engines,
            // stays), and the user is told so.
            const std::string text = error.kind() == core::DbErrorKind::Unanswered
                ? fmt::format("Statement {}: {}. {}", i + 1, core::unanswered_text,
                    error.formatted()->to_display_string())
                : fmt::format("Statement {} failed: {}", i + 1, error.text());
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

} // namespace tarvo_db
