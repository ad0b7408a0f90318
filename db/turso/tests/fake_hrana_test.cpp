// Sessions, batons and faults against a Hrana fake: what only libSQL servers answer (batons,
// protocol 3 with get_autocommit, SQLite codes, 401, cut bodies) and tursodb cannot show.

#include "testing/http_server.hpp"

#include "db/turso/driver/connection.hpp"
#include "db/turso/driver/turso_driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace tarvo_db_turso;
using namespace tarvo_db_turso::driver;
using nlohmann::json;
using tarvo_db_core::core::DbErrorKind;
namespace http = torvane_testing::http;

/// A libSQL server of protocol 3 in miniature: a baton per stream, transactions per stream,
/// every statement answered with one row holding its text.
class FakeHrana {
public:
    FakeHrana()
        : server_([this](const http::Request& r) { return answer(r); })
    {
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::vector<http::Request> requests() const { return server_.requests(); }
    std::vector<std::string> statements_of(const std::string& baton) const
    {
        std::lock_guard lock(mutex_);
        auto it = log_.find(baton);
        return it == log_.end() ? std::vector<std::string> {} : it->second;
    }

    std::set<std::string> failing_close;
    std::optional<http::Response> next;
    /// Answers with no baton, as a server that keeps no streams between requests.
    std::atomic<bool> keeps_streams { true };
    /// Lets a held "SLOW" statement answer.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            ++released_;
        }
        release_.notify_all();
    }

private:
    http::Response answer(const http::Request& r)
    {
        if (next) {
            auto out = *next;
            next.reset();
            return out;
        }
        if (r.path != "/v3/pipeline")
            return { 404, "not found" };
        auto body = json::parse(r.body, nullptr, false);
        std::lock_guard lock(mutex_);
        std::string baton = body["baton"].is_string() ? body["baton"].get<std::string>()
                                                      : "s" + std::to_string(++streams_);
        json results = json::array();
        bool closed = false;
        for (const auto& req : body["requests"]) {
            const auto type = req["type"].get<std::string>();
            if (type == "batch") {
                json step_results = json::array();
                json step_errors = json::array();
                for (const auto& step : req["batch"]["steps"]) {
                    const auto sql = step["stmt"]["sql"].get<std::string>();
                    log_[baton].push_back(sql);
                    if (sql.starts_with("BEGIN"))
                        open_[baton] = true;
                    if (sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK"))
                        open_[baton] = false;
                    if (sql.starts_with("SLOW")) {
                        // A statement whose answer does not come until it is released.
                        std::unique_lock held(mutex_, std::adopt_lock);
                        const int at = released_;
                        release_.wait_for(
                            held, std::chrono::seconds(20), [&] { return released_ != at; });
                        held.release();
                    }
                    if (sql.starts_with("FAIL")) {
                        step_results.push_back(nullptr);
                        step_errors.push_back({ { "message", "UNIQUE constraint failed: t.id" },
                            { "code", "SQLITE_CONSTRAINT_UNIQUE" } });
                        continue;
                    }
                    // "MANY n" answers n rows, each holding the statement's text.
                    json rows = json::array();
                    const long many = sql.starts_with("MANY ") ? std::stol(sql.substr(5)) : 1;
                    for (long i = 0; i < many; ++i)
                        rows.push_back({ { { "type", "text" }, { "value", sql } } });
                    step_results.push_back(
                        { { "cols", { { { "name", "sql" }, { "decltype", "TEXT" } } } },
                            { "rows", std::move(rows) }, { "affected_row_count", 0 },
                            { "last_insert_rowid", nullptr } });
                    step_errors.push_back(nullptr);
                }
                results.push_back({ { "type", "ok" },
                    { "response",
                        { { "type", "batch" },
                            { "result",
                                { { "step_results", step_results },
                                    { "step_errors", step_errors } } } } } });
            } else if (type == "get_autocommit") {
                results.push_back({ { "type", "ok" },
                    { "response",
                        { { "type", "get_autocommit" }, { "is_autocommit", !open_[baton] } } } });
            } else if (type == "close") {
                log_[baton].push_back("<close>");
                closed = true;
                if (failing_close.contains(baton))
                    results.push_back({ { "type", "error" },
                        { "error",
                            { { "message", "stream expired" }, { "code", "STREAM_EXPIRED" } } } });
                else
                    results.push_back(
                        { { "type", "ok" }, { "response", { { "type", "close" } } } });
            }
        }
        return { 200,
            json({ { "baton", closed || !keeps_streams ? json(nullptr) : json(baton) },
                     { "base_url", nullptr }, { "results", results } })
                .dump() };
    }

    mutable std::mutex mutex_;
    std::condition_variable release_;
    int released_ = 0;
    int streams_ = 0;
    std::map<std::string, std::vector<std::string>> log_;
    std::map<std::string, bool> open_;
    http::Server server_; // last: its thread ends before the members it answers from
};

tarvo_db_core::core::ConnectionProfile profile_for(const std::string& url)
{
    tarvo_db_core::core::ConnectionProfile p;
    p.config.kind = tarvo_db_core::core::DriverKind::Turso;
    p.config.options["url"] = url;
    return p;
}

std::unique_ptr<connection::TursoConnection> open(FakeHrana& fake, const char* token = nullptr)
{
    std::optional<tarvo_base::SecretString> secret;
    if (token)
        secret.emplace(token);
    auto c = driver::TursoDriver::open(profile_for(fake.url()), secret ? &*secret : nullptr);
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    return c ? std::move(*c) : nullptr;
}

TEST(TursoFake, KeepsTheBatonAndSendsTheToken)
{
    FakeHrana fake;
    auto c = open(fake, "  tok-1  ");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->run("SELECT 1"));
    ASSERT_TRUE(c->run("SELECT 2"));
    EXPECT_EQ(fake.statements_of("s1"), (std::vector<std::string> { "SELECT 1", "SELECT 2" }));
    const auto requests = fake.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().headers.at("authorization"), "Bearer tok-1");
    ASSERT_TRUE(c->close());
    EXPECT_EQ(fake.statements_of("s1").back(), "<close>");
}

TEST(TursoFake, FinishOperationCommittedAndRolledBack)
{
    FakeHrana fake;
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto* factory = c->execution_session_factory();
    ASSERT_NE(factory, nullptr);

    auto committed = factory->open();
    ASSERT_TRUE(committed);
    auto& cc = static_cast<connection::TursoConnection&>(*(*committed)->connection());
    ASSERT_TRUE(cc.run("BEGIN"));
    ASSERT_TRUE(cc.run("COMMIT"));
    EXPECT_TRUE((*committed)->finish_operation());
    EXPECT_TRUE((*committed)->is_closed());
    EXPECT_EQ(
        fake.statements_of("s1"), (std::vector<std::string> { "BEGIN", "COMMIT", "<close>" }));

    auto open_tx = factory->open();
    ASSERT_TRUE(open_tx);
    auto& oc = static_cast<connection::TursoConnection&>(*(*open_tx)->connection());
    ASSERT_TRUE(oc.run("BEGIN"));
    auto finished = (*open_tx)->finish_operation();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().formatted()->message,
        "Operation finished with an open transaction; it was rolled back");
    EXPECT_EQ(
        fake.statements_of("s2"), (std::vector<std::string> { "BEGIN", "ROLLBACK", "<close>" }));
    // A closed session closes again without sending anything.
    EXPECT_TRUE((*open_tx)->close());
    EXPECT_EQ(fake.statements_of("s2").size(), 3u);
}

TEST(TursoFake, ShutdownClosesEverySessionAndReportsTheFirstFailure)
{
    FakeHrana fake;
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto* factory = c->execution_session_factory();
    std::vector<std::shared_ptr<tarvo_db_core::core::ExecutionSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        auto s = factory->open();
        ASSERT_TRUE(s);
        ASSERT_TRUE(static_cast<connection::TursoConnection&>(*(*s)->connection()).run("SELECT 1"));
        sessions.push_back(*s);
    }
    // The parent's own stream is opened last here.
    ASSERT_TRUE(c->run("SELECT 0"));
    fake.failing_close.insert("s2");
    auto closed = c->close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().formatted()->message, "stream expired");
    for (const auto* baton : { "s1", "s2", "s3", "s4" })
        EXPECT_EQ(fake.statements_of(baton).back(), "<close>") << baton;
    for (auto& s : sessions)
        EXPECT_TRUE(s->is_closed());
    auto refused = factory->open();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().formatted()->message,
        "Turso connection is shut down; no new sessions can be opened");
}

TEST(TursoFake, FaultsGiveClearErrors)
{
    FakeHrana fake;
    auto c = open(fake);
    ASSERT_TRUE(c);
    fake.next = http::Response(401, "Unauthorized");
    auto denied = c->run("SELECT 1");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind(), DbErrorKind::Authentication);

    http::Response cut(200, R"({"baton":"s9","results":[{"type":"ok")");
    cut.cut_after_body = true;
    cut.declared_length = 4000;
    fake.next = cut;
    auto broken = c->run("SELECT 1");
    ASSERT_FALSE(broken);

    auto script = c->execute(
        tarvo_db_core::query::QueryRequest::from_statement("SELECT 1; FAIL; SELECT 3"));
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error().kind(), DbErrorKind::ConstraintViolation);
    EXPECT_EQ(script.error().formatted()->detail, "Statement 2 of the batch failed");

    auto two = tarvo_db_core::query::QueryRequest::from_statement("SELECT ?; SELECT 2");
    two.params = { tarvo_db_core::core::Value::integer(1) };
    auto refused = c->execute(two);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().formatted()->message,
        "Bound parameters are only supported for single-statement queries");

    auto timed = tarvo_db_core::query::QueryRequest::from_statement("SELECT 1");
    timed.statement_timeout = 5;
    timed.enforce_ceiling = true;
    auto t = c->execute(timed);
    ASSERT_FALSE(t);
    EXPECT_EQ(*t.error().detail_text(), "Turso cannot enforce statement timeouts before execution");
}

/// Answers one request with a body written as it goes, without a length, row after row: `rows`
/// of them and then the end of the answer, or rows without end (rows < 0) until the client
/// hangs up; `endless_cell` instead starts a text cell that never ends. tursodb cannot be made
/// to send a body without end, so this is a fake.
class StreamingHrana {
public:
    StreamingHrana(long rows, bool endless_cell = false)
        : acceptor_(io_, { asio::ip::make_address("127.0.0.1"), 0 })
        , thread_([this, rows, endless_cell] { serve(rows, endless_cell); })
    {
    }
    ~StreamingHrana() { thread_.join(); }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    std::uint64_t sent() const { return sent_.load(); }
    static std::string row()
    {
        return R"([{"type":"text","value":")" + std::string(200, 'r') + R"("}])";
    }

private:
    void serve(long rows, bool endless_cell)
    {
        asio::ip::tcp::socket socket(io_);
        asio::error_code error;
        acceptor_.accept(socket, error);
        if (error)
            return;
        // The whole request is read first: a socket closed on unread bytes resets.
        asio::streambuf request;
        const std::size_t head_end = asio::read_until(socket, request, "\r\n\r\n", error);
        std::string text(asio::buffers_begin(request.data()), asio::buffers_end(request.data()));
        std::size_t length = 0;
        for (std::string name : { "Content-Length: ", "content-length: " })
            if (auto at = text.find(name); at != std::string::npos)
                length = std::stoul(text.substr(at + name.size()));
        if (!error && text.size() < head_end + length)
            asio::read(
                socket, request, asio::transfer_exactly(head_end + length - text.size()), error);
        auto send = [&](const std::string& bytes) {
            asio::write(socket, asio::buffer(bytes), error);
            if (!error)
                sent_ += bytes.size();
            return !error;
        };
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Connection: close\r\n\r\n"
                           R"({"baton":null,"base_url":null,"results":[{"type":"ok","response":)"
                           R"({"type":"batch","result":{"step_results":[{"cols":[{"name":"v",)"
                           R"("decltype":"TEXT"}],"rows":[)";
        if (!send(head))
            return;
        const std::string batch_of_rows = [] {
            std::string b;
            for (int i = 0; i < 256; ++i)
                b += row() + ",";
            return b;
        }();
        if (endless_cell) {
            if (!send(R"([{"type":"text","value":")"))
                return;
            while (send(std::string(64 * 1024, 'x')))
                ;
            return;
        }
        for (long i = 0; rows < 0 || i < rows; i += 256)
            if (!send(batch_of_rows))
                return;
        send(row()
            + R"(],"affected_row_count":0,"last_insert_rowid":null}],"step_errors":[null]}}},)"
              R"({"type":"ok","response":{"type":"get_autocommit","is_autocommit":true}}]})");
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<std::uint64_t> sent_ { 0 };
    std::thread thread_;
};

// An answer is read as it arrives: far more than the client holds at once reads whole, a page's
// answer ends at its rows (the request closed, however much the server would send), and an
// answer or a value without end fails with a clear error once it passes its limit, instead of
// being held.
TEST(TursoFake, AnswersAreReadAsTheyArriveAndHoldOnlyBoundedParts)
{
    connection::ClientOptions small;
    small.max_body_bytes = 1u << 20;
    small.max_answer_bytes = 24u << 20;
    auto open_on = [&](const StreamingHrana& fake) {
        auto c = driver::TursoDriver::open(profile_for(fake.url()), nullptr, small);
        EXPECT_TRUE(c);
        return c ? std::move(*c) : nullptr;
    };
    const long rows = 40 * 256; // about 2.3 MiB of rows
    {
        StreamingHrana fake(-1);
        auto c = open_on(fake);
        auto page = tarvo_db_core::query::QueryRequest::from_statement("SELECT v FROM t");
        page.row_limit = 100;
        auto r = c->execute(page);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->rows.size(), 100u);
        EXPECT_EQ(r->rows[99][0], tarvo_db_core::core::Value::text(std::string(200, 'r')));
        EXPECT_TRUE(r->rows_truncated());
        // The client hung up after a few of the server's writes, far below the answer's limit.
        EXPECT_LT(fake.sent(), small.max_answer_bytes / 4);
    }
    {
        StreamingHrana fake(rows);
        auto c = open_on(fake);
        auto all = c->run("SELECT v FROM t");
        ASSERT_TRUE(all) << all.error().text();
        ASSERT_EQ(all->rows.size(), std::size_t(rows + 1));
        EXPECT_EQ(all->rows.back()[0], tarvo_db_core::core::Value::text(std::string(200, 'r')));
    }
    {
        StreamingHrana fake(-1);
        auto c = open_on(fake);
        auto endless = c->run("SELECT v FROM t");
        ASSERT_FALSE(endless);
        EXPECT_NE(endless.error().text().find("longer than 24 MiB"), std::string::npos)
            << endless.error().text();
        EXPECT_GE(fake.sent(), small.max_answer_bytes - (1u << 20));
    }
    {
        StreamingHrana fake(0, true);
        auto c = open_on(fake);
        auto endless = c->run("SELECT v FROM t");
        ASSERT_FALSE(endless);
        EXPECT_NE(endless.error().text().find("larger than 1 MiB"), std::string::npos)
            << endless.error().text();
        EXPECT_LT(fake.sent(), small.max_answer_bytes / 2);
    }
}

// Cancel of a statement whose answer does not come ends its request within about a second, as
// cancelled; the stream it ran on is left, and the next statement runs on a new one.
TEST(TursoFake, CancelOfARunningStatementEndsItsRequest)
{
    FakeHrana fake;
    auto connected
        = driver::TursoDriver().connect_with_secrets(profile_for(fake.url()), nullptr, nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    auto& c = **connected;
    EXPECT_TRUE(c.cancel()) << "a cancel with nothing running is no error";
    auto handle = c.cancel_handle();
    std::thread cancel([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)handle->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    auto r = c.execute(tarvo_db_core::query::QueryRequest::from_statement("SLOW 1"));
    const auto took = std::chrono::steady_clock::now() - started;
    cancel.join();
    fake.release();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled) << r.error().text();
    EXPECT_TRUE(handle->is_cancelled());
    EXPECT_LT(took, std::chrono::seconds(5));
    auto next = c.execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT 2"));
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(fake.statements_of("s1"), (std::vector<std::string> { "SELECT 1", "SLOW 1" }));
    EXPECT_EQ(fake.statements_of("s2"), (std::vector<std::string> { "SELECT 2" }));
}

// Cancel of a statement inside an explicit transaction ends its request too, on the tab's own
// connection as on a session's: the stream and the transaction on it are left, the cancel says
// the transaction's changes were lost, and the next statement runs on a new stream outside of
// any transaction. A session's cancel stops nothing of its parent's.
TEST(TursoFake, CancelInsideATransactionEndsItsRequestAndSaysTheTransactionIsLost)
{
    FakeHrana fake;
    auto connected
        = driver::TursoDriver().connect_with_secrets(profile_for(fake.url()), nullptr, nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    auto& parent = static_cast<connection::TursoConnection&>(**connected);
    auto session = parent.execution_session_factory()->open();
    ASSERT_TRUE(session);
    auto& child = static_cast<connection::TursoConnection&>(*(*session)->connection());

    // The connect's own statement opened the parent's stream s1.
    struct Case {
        const char* name;
        connection::TursoConnection& c;
        const char* stream; // the stream the transaction runs on
        std::vector<std::string> before;
        const char* next; // the one the statement after the cancel opens
    };
    const Case cases[] = {
        { "own connection", parent, "s1", { "SELECT 1" }, "s2" },
        { "session", child, "s3", {}, "s4" },
    };
    for (const auto& [name, c, stream, before, next] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(c.run("BEGIN"));
        ASSERT_TRUE(c.run("INSERT 1"));
        ASSERT_FALSE(c.is_autocommit());
        auto handle = c.cancel_handle();
        std::thread cancel([handle] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (void)handle->cancel();
        });
        const auto started = std::chrono::steady_clock::now();
        auto r = c.execute(tarvo_db_core::query::QueryRequest::from_statement("SLOW 1"));
        const auto took = std::chrono::steady_clock::now() - started;
        cancel.join();
        fake.release();
        EXPECT_LT(took, std::chrono::seconds(5));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled);
        EXPECT_EQ(r.error().text(),
            "Query cancelled. The open transaction's changes were lost with the connection: "
            "nothing of it was committed.");
        EXPECT_TRUE(c.is_autocommit());
        ASSERT_TRUE(c.run("SELECT 2"));
        auto ran = before;
        ran.insert(ran.end(), { "BEGIN", "INSERT 1", "SLOW 1" });
        EXPECT_EQ(fake.statements_of(stream), ran);
        EXPECT_EQ(fake.statements_of(next), (std::vector<std::string> { "SELECT 2" }));
    }
    // The parent's stream is untouched by its session's cancel.
    ASSERT_TRUE(parent.run("SELECT 3"));
    EXPECT_EQ(fake.statements_of("s2"), (std::vector<std::string> { "SELECT 2", "SELECT 3" }));

    // A server that keeps no streams keeps the transaction on its own connection: the cancel
    // loses nothing of it, and says only that it cancelled.
    fake.keeps_streams = false;
    ASSERT_TRUE(parent.run("SELECT 4")); // the baton of s2 is spent: no stream from now on
    ASSERT_TRUE(parent.run("BEGIN"));
    auto handle = parent.cancel_handle();
    std::thread cancel([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)handle->cancel();
    });
    auto r = parent.execute(tarvo_db_core::query::QueryRequest::from_statement("SLOW 2"));
    cancel.join();
    fake.release();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Query cancelled");
    EXPECT_FALSE(parent.is_autocommit());
}

// A page whose answer ended at its rows leaves its stream usable: the answer gave the baton
// before the rows, so the next statement runs on the same stream, and a transaction open on it
// stays open there.
TEST(TursoFake, APageReadUpToItsRowsKeepsItsStream)
{
    FakeHrana fake;
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto page = tarvo_db_core::query::QueryRequest::from_statement("MANY 5000");
    page.row_limit = 10;
    struct Case {
        const char* begin;
        bool autocommit;
    };
    for (const auto& [begin, autocommit] : { Case { nullptr, true }, Case { "BEGIN", false } }) {
        if (begin) {
            ASSERT_TRUE(c->run(begin));
        }
        auto r = c->execute(page);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->rows.size(), 10u);
        EXPECT_TRUE(r->rows_truncated());
        EXPECT_EQ(c->is_autocommit(), autocommit);
    }
    ASSERT_TRUE(c->run("COMMIT"));
    EXPECT_EQ(fake.statements_of("s1"),
        (std::vector<std::string> { "MANY 5000", "BEGIN", "MANY 5000", "COMMIT" }));
}

TEST(TursoFake, ASilentListenerTimesOut)
{
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, { asio::ip::make_address("127.0.0.1"), 0 });
    connection::ClientOptions quick;
    quick.connect_timeout = std::chrono::milliseconds(2000);
    quick.stall_timeout = std::chrono::milliseconds(1000);
    auto c = driver::TursoDriver::open(
        profile_for("http://127.0.0.1:" + std::to_string(silent.local_endpoint().port())), nullptr,
        quick);
    ASSERT_TRUE(c);
    auto r = (*c)->run("SELECT 1");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("did not answer in time"), std::string::npos)
        << r.error().text();
}

} // namespace
