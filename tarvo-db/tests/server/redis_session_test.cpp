// The session facade on the Redis test servers, as a database tab drives it: the numbered
// databases with their key counts, key grids narrowed by a pattern and paged by the SCAN
// cursor, console runs, a generated edit read back, the read-only guard, TLS settings, a
// cluster node and a sentinel port.

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"

#include "db/core/query/key_value_mutation.hpp"
#include "db/redis/tests/server/fake_server.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

namespace {

Database redis_entry(const std::string& port, const std::string& database = "0")
{
    Database d;
    d.name = "cache";
    d.engine = DbEngine::Redis;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = database;
    d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    d.ssl = DbSsl::Disable;
    return d;
}

std::shared_ptr<DbSession> open_or_fail(const Database& d)
{
    auto s = DbSession::open(d);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

std::string tag()
{
    static std::mt19937_64 rng(std::random_device {}());
    return "s" + std::to_string(rng() % 1000000000000ull);
}

RunOutcome run(DbSession& s, const std::string& text, std::uint32_t limit = 500)
{
    auto r = s.run_impl(text, limit);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
    return r ? *r : RunOutcome {};
}

ObjectSummary key_space(std::uint32_t index)
{
    return { "db" + std::to_string(index), std::nullopt, core::SchemaObjectKind::Table };
}

} // namespace

TEST(DbSessionRedis, PasswordEntryListsDatabasesAndNarrowsItsKeyGrid)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    auto entry = redis_entry(port, "8"); // database 8 belongs to this test alone
    entry.user = " default ";
    auto s = open_or_fail(entry);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->server().starts_with("Redis 7.")) << s->server();
    run(*s, "FLUSHDB");
    run(*s, "MSET user:1 a user:2 b other c");
    run(*s, "HSET user:3 f v");
    auto objects = s->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ(objects->size(), 32u);
    EXPECT_EQ(objects->at(8).name, "db8");
    EXPECT_EQ(objects->at(8).rows, 4u);
    EXPECT_EQ(objects->front().name, "db0");
    // The tab opens the saved database, where its console writes; a blank index is db0.
    EXPECT_EQ(objects->at(s->object_to_open(*objects)).name, "db8");
    auto blank = open_or_fail(redis_entry(port, " "));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->object_to_open(*objects), 0u);

    auto page = s->browse_page({ key_space(8), "user:*", "", 0, 100 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 3u);
    std::map<std::string, std::string> types;
    for (std::size_t r = 0; r < page->row_count(); ++r)
        types[page->cell(r, 0).text] = page->cell(r, 1).text;
    EXPECT_EQ(types,
        (std::map<std::string, std::string> {
            { "user:1", "string" }, { "user:2", "string" }, { "user:3", "hash" } }));
    EXPECT_FALSE(page->next_page_token);
}

// The key grid's ttl and size: the seconds left to live (none without an expiry) and the
// bytes the server holds for the key, as TTL and MEMORY USAGE give them.
TEST(DbSessionRedis, KeyGridShowsTtlAndSize)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    auto s = open_or_fail(redis_entry(port, "14")); // database 14 belongs to this test alone
    ASSERT_TRUE(s);
    run(*s, "FLUSHDB");
    run(*s, "SET short v EX 100");
    run(*s, "SET long " + std::string(5000, 'x'));
    run(*s, "RPUSH list a b c");
    run(*s, "PEXPIRE list 1500");
    auto page = s->browse_page({ key_space(14), "", "", 0, 100 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->columns.size(), 4u);
    EXPECT_EQ(page->columns[2].name, "ttl");
    EXPECT_EQ(page->columns[3].name, "size");
    ASSERT_EQ(page->row_count(), 3u);
    // The server's own client, for what the server says.
    auto scalar = [&](const std::string& command) {
        const char* pw = std::getenv("TEST_PASSWORD");
        auto out = torvane_testing::run_command("redis-cli --no-auth-warning -p " + port + " -n 14 "
            + (pw ? std::string("-a '") + pw + "' " : std::string()) + command)
                       .output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    for (std::size_t r = 0; r < page->row_count(); ++r) {
        const std::string key = page->cell(r, 0).text;
        const auto ttl = page->cell(r, 2);
        if (key == "long") {
            EXPECT_EQ(ttl.kind, Cell::Kind::Null) << key;
        } else {
            ASSERT_EQ(ttl.kind, Cell::Kind::Number) << key;
            const int left = std::stoi(ttl.text);
            EXPECT_GT(left, 0) << key;
            // Rounded up to whole seconds: 1.5 s left reads 2.
            EXPECT_LE(left, key == "short" ? 100 : 2) << key;
        }
        const auto size = page->cell(r, 3);
        ASSERT_EQ(size.kind, Cell::Kind::Number) << key;
        EXPECT_EQ(size.text, scalar("MEMORY USAGE " + key)) << key;
    }
}

// Paging forward through a key space lists every key once, each page exactly its size: the
// next page goes on after the last key shown, from the keys its scan read past the page and its
// cursor, so that keys deleted meanwhile shift nothing. A page asked for again, and one under a
// pattern, scan from the first key. Judged with redis-cli.
TEST(DbSessionRedis, PagesHoldTheirSizeAndListEveryKeyOnce)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto s = open_or_fail(redis_entry(port, "20")); // database 20 belongs to this test alone
    ASSERT_TRUE(s);
    run(*s, "FLUSHDB");
    std::string mset = "MSET";
    for (int i = 0; i < 437; ++i)
        mset += " k:" + std::to_string(i) + " v";
    run(*s, mset + " other v");
    auto cli = [&](const std::string& command) {
        return torvane_testing::run_command("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port
            + " -a " + torvane_testing::quoted(password) + " -n 20 " + command)
            .output;
    };
    std::set<std::string> all;
    {
        std::istringstream lines(cli("--scan"));
        for (std::string line; std::getline(lines, line);)
            all.insert(line);
    }
    ASSERT_EQ(all.size(), 438u);

    // Each pass pages forward by index, as the pager asks, until a page comes back short.
    auto pass = [&](const std::string& filter, bool delete_shown) {
        std::vector<std::string> listed;
        std::vector<std::size_t> rows;
        for (std::uint32_t index = 0; index < 20; ++index) {
            auto page = s->browse_page({ key_space(20), filter, "", index, 50 });
            EXPECT_TRUE(page) << page.error();
            if (!page)
                break;
            rows.push_back(page->row_count());
            std::string del = "DEL";
            for (std::size_t r = 0; r < page->row_count(); ++r) {
                listed.push_back(page->cell(r, 0).text);
                del += " " + page->cell(r, 0).text;
            }
            if (delete_shown && page->row_count())
                run(*s, del);
            if (page->row_count() < 50)
                break;
        }
        return std::make_pair(listed, rows);
    };
    const auto [listed, rows] = pass("", false);
    EXPECT_EQ(rows, (std::vector<std::size_t> { 50, 50, 50, 50, 50, 50, 50, 50, 38 }));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), all);
    EXPECT_EQ(listed.size(), all.size()) << "a key was listed twice";

    // Page 3 again is the same keys as before, found from the start.
    auto again = s->browse_page({ key_space(20), "", "", 3, 50 });
    ASSERT_TRUE(again) << again.error();
    ASSERT_EQ(again->row_count(), 50u);
    for (std::size_t r = 0; r < 50; ++r)
        EXPECT_EQ(again->cell(r, 0).text, listed[150 + r]);

    const auto [matched, matched_rows] = pass("k:*", false);
    EXPECT_EQ(matched.size(), 437u);
    EXPECT_EQ(std::set<std::string>(matched.begin(), matched.end()).size(), 437u);
    EXPECT_EQ(matched_rows.back(), 37u);

    // Every page's keys are deleted before the next one is read: none is skipped.
    const auto [deleted, deleted_rows] = pass("", true);
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), all);
    EXPECT_EQ(deleted.size(), all.size());
    EXPECT_EQ(cli("DBSIZE"), "0\n");

    // Keys written after a scan returned every key are found: a page past where that scan ended
    // scans again. A page read again after the key space changed shows the keys there now.
    std::string more = "MSET";
    for (int i = 0; i < 900; ++i)
        more += " n:" + std::to_string(i) + " v";
    run(*s, more);
    for (std::uint32_t index : { 9u, 1u, 2u }) {
        auto later = s->browse_page({ key_space(20), "", "", index, 50 });
        ASSERT_TRUE(later) << later.error();
        EXPECT_EQ(later->row_count(), 50u) << "page " << index;
    }
    run(*s, "FLUSHDB");
    run(*s, mset);
    auto again_after = s->browse_page({ key_space(20), "", "", 2, 50 });
    ASSERT_TRUE(again_after) << again_after.error();
    ASSERT_EQ(again_after->row_count(), 50u);
    for (std::size_t r = 0; r < 50; ++r)
        EXPECT_TRUE(all.contains(again_after->cell(r, 0).text)) << again_after->cell(r, 0).text;
    run(*s, "FLUSHDB");
}

TEST(DbSessionRedis, ConsoleRunsAndGeneratedEditsReadBack)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    auto s = open_or_fail(redis_entry(port));
    ASSERT_TRUE(s);
    const auto t = tag();
    run(*s, "HSET " + t + ":h f1 v1");
    const auto hash = run(*s, "HGETALL " + t + ":h");
    ASSERT_TRUE(hash.grid);
    EXPECT_EQ(hash.grid->row_count(), 2u);
    EXPECT_EQ(run(*s, "GET " + t + ":missing").status, "(nil)");
    ASSERT_EQ(
        std::system(("printf 'a\\000\\377\\303z' | redis-cli --no-auth-warning -h 127.0.0.1 -p "
            + port + " -a '" + std::string(std::getenv("TEST_PASSWORD")) + "' -x SET " + t
            + ":bin > /dev/null")
                        .c_str()),
        0);
    // A short value that is no UTF-8 text shows quoted with its bytes escaped, as redis-cli
    // shows it; a long one its size and first bytes.
    EXPECT_EQ(run(*s, "GET " + t + ":bin").status, "\"a\\x00\\xff\\xc3z\"");
    auto by_cli = torvane_testing::run_command("redis-cli --no-raw --no-auth-warning -p " + port
        + " -a '" + std::string(std::getenv("TEST_PASSWORD")) + "' GET " + t + ":bin")
                      .output;
    while (!by_cli.empty() && by_cli.back() == '\n')
        by_cli.pop_back();
    EXPECT_EQ(run(*s, "GET " + t + ":bin").status, by_cli);
    run(*s, "SETRANGE " + t + ":bin 300 \"\\xff\"");
    EXPECT_TRUE(run(*s, "GET " + t + ":bin").status.starts_with("<301 bytes> 61 00 ff c3 7a 00"));
    run(*s, "RPUSH " + t + ":l a b c d");
    const auto cut = run(*s, "LRANGE " + t + ":l 0 -1", 2);
    ASSERT_TRUE(cut.grid);
    EXPECT_EQ(cut.grid->row_count(), 2u);

    // A hash field edited in the grid goes out as the generator's command.
    const std::string value = "it's a \"new\"\nvalue \\ with ;";
    const auto* generator = s->connection().query_generator();
    ASSERT_TRUE(generator);
    const auto statement = generator->generate_mutation(query::MutationSpec {
        query::KeyValueMutation { query::HashSet { t + ":h", { { "f1", value } } } } });
    ASSERT_TRUE(statement);
    run(*s, statement->statement);
    auto& kv = *s->connection().key_value_api();
    const auto read = kv.get_key({ t + ":h", std::nullopt, std::nullopt, false, false, false });
    ASSERT_TRUE(read);
    nlohmann::json j = nlohmann::json::parse(std::string(read->value.begin(), read->value.end()));
    EXPECT_EQ(j["f1"], value);
}

// Two keys whose names differ only in a byte above 0x7F: the key grid shows them apart, and
// each name as shown, typed into the console, reads, expires, renames and deletes that key
// and no other. Made and judged with redis-cli.
TEST(DbSessionRedis, KeyNamesThatAreNotUtf8KeepTheirBytes)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    // Database 17 belongs to this test alone. A name's bytes are written by the shell's printf.
    auto cli = [&](const std::string& command) {
        auto out = torvane_testing::run_command("redis-cli --no-auth-warning -h 127.0.0.1 -p "
            + port + " -a " + torvane_testing::quoted(password) + " -n 17 " + command)
                       .output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    cli("FLUSHDB");
    cli("SET \"$(printf 'k\\200')\" one");
    cli("SET \"$(printf 'k\\201')\" two");
    ASSERT_EQ(cli("DBSIZE"), "2");
    auto s = open_or_fail(redis_entry(port, "17"));
    ASSERT_TRUE(s);
    auto page = s->browse_page({ key_space(17), "", "", 0, 100 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 2u);
    std::set<std::string> shown;
    for (std::size_t r = 0; r < page->row_count(); ++r)
        shown.insert(page->cell(r, 0).text);
    EXPECT_EQ(shown, (std::set<std::string> { "\"k\\x80\"", "\"k\\x81\"" }));

    // The console's replies show the names as the grid does: in a grid of replies, nested in a
    // larger reply, and as a reply of their own; each reads back as its key.
    cli("RPUSH names \"$(printf 'k\\200')\" \"$(printf 'k\\201')\"");
    const std::set<std::string> names { "\"k\\x80\"", "\"k\\x81\"", "names" };
    for (const char* command : { "KEYS *", "LRANGE names 0 -1" }) {
        const auto replies = run(*s, command);
        ASSERT_TRUE(replies.grid) << command;
        std::set<std::string> cells;
        for (std::size_t r = 0; r < replies.grid->row_count(); ++r)
            cells.insert(replies.grid->cell(r, 1).text);
        cells.insert("names");
        EXPECT_EQ(cells, names) << command;
    }
    const auto scan = run(*s, "SCAN 0 MATCH k* COUNT 100").status;
    EXPECT_TRUE(
        scan == "1) 0\n2) [\"k\\x80\", \"k\\x81\"]" || scan == "1) 0\n2) [\"k\\x81\", \"k\\x80\"]")
        << scan;
    EXPECT_EQ(run(*s, "LINDEX names 1").status, "\"k\\x81\"");
    EXPECT_EQ(run(*s, "TYPE " + run(*s, "LINDEX names 0").status).status, "string");
    cli("DEL names");
    EXPECT_EQ(run(*s, "GET \"k\\x80\"").status, "one");
    EXPECT_EQ(run(*s, "GET \"k\\x81\"").status, "two");
    EXPECT_EQ(run(*s, "EXPIRE \"k\\x81\" 500").status, "(integer) 1");
    EXPECT_EQ(cli("TTL \"$(printf 'k\\201')\""), "500");
    EXPECT_EQ(cli("TTL \"$(printf 'k\\200')\""), "-1");
    EXPECT_EQ(run(*s, "RENAME \"k\\x80\" \"k\\x80\\xfe\"").status, "OK");
    EXPECT_EQ(cli("GET \"$(printf 'k\\200\\376')\""), "one");
    EXPECT_EQ(run(*s, "DEL \"k\\x81\"").status, "(integer) 1");
    EXPECT_EQ(cli("DBSIZE"), "1");
    EXPECT_EQ(cli("EXISTS \"$(printf 'k\\200\\376')\""), "1");
    cli("FLUSHDB");
}

// A console reply longer than the row limit keeps the limit's rows; a nested reply keeps the
// first elements and counts the rest. Filled with redis-cli.
TEST(DbSessionRedis, RepliesCutAtTheRowLimitSaySo)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto s = open_or_fail(redis_entry(port, "18")); // database 18 belongs to this test alone
    ASSERT_TRUE(s);
    run(*s, "FLUSHDB");
    const std::string fill = "for i in $(seq 1 100000); do echo \"HSET h f$i v\"; done; "
                             "for i in $(seq 1 10000); do echo \"XADD x * f $i\"; done";
    ASSERT_EQ(
        torvane_testing::run_command("(" + fill + ") | redis-cli --no-auth-warning -h 127.0.0.1 -p "
            + port + " -a " + torvane_testing::quoted(password) + " -n 18 --pipe > /dev/null")
            .status,
        0);
    const auto hash = run(*s, "HGETALL h");
    ASSERT_TRUE(hash.grid);
    EXPECT_EQ(hash.grid->row_count(), 500u);
    // The status counts the rows kept, not those the limit left out.
    EXPECT_EQ(hash.status, "500 rows retrieved in " + std::to_string(hash.elapsed_ms) + " ms");
    const auto few = run(*s, "HGETALL h", 300000);
    ASSERT_TRUE(few.grid);
    EXPECT_EQ(few.status, "200000 rows retrieved in " + std::to_string(few.elapsed_ms) + " ms");

    query::QueryRequest xrange = query::QueryRequest::from_statement("XRANGE x - +");
    xrange.row_limit = 500;
    auto entries = s->connection().execute(xrange);
    ASSERT_TRUE(entries) << entries.error().text();
    ASSERT_TRUE(entries->message);
    EXPECT_TRUE(entries->message->starts_with("1) [")) << entries->message->substr(0, 40);
    EXPECT_NE(entries->message->find("\n500) ["), std::string::npos);
    EXPECT_EQ(entries->message->find("\n501) ["), std::string::npos);
    EXPECT_TRUE(entries->message->ends_with("\n\u2026 9,500 more"))
        << entries->message->substr(entries->message->size() - 60);
    run(*s, "FLUSHDB");
}

// The tree and the key grid select other databases on the shared connection; the console's
// statements stay in the saved database, and a blank index is database 0. Read back with
// redis-cli.
TEST(DbSessionRedis, StatementsRunInTheSavedDatabaseAfterBrowsingOthers)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto cli = [&](int database, const std::string& command) {
        return torvane_testing::run_command("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port
            + " -a " + torvane_testing::quoted(password) + " -n " + std::to_string(database) + " "
            + command)
            .output;
    };
    for (const std::string saved : { "", " ", "9" }) { // database 9 belongs to this test alone
        SCOPED_TRACE("saved index '" + saved + "'");
        const int expected = saved == "9" ? 9 : 0;
        auto s = open_or_fail(redis_entry(port, saved));
        ASSERT_TRUE(s);
        const auto t = tag();
        for (std::uint32_t other : { 3u, 5u, 2u }) {
            ASSERT_TRUE(s->browse_page({ key_space(other), "", "", 0, 50 }));
            ASSERT_TRUE(s->connection().schema_for_database("db" + std::to_string(other)));
            ASSERT_TRUE(s->objects_impl());
            EXPECT_EQ(run(*s, "SET " + t + std::to_string(other) + " jval").status, "OK");
        }
        for (std::uint32_t other : { 3u, 5u, 2u }) {
            const auto key = t + std::to_string(other);
            EXPECT_EQ(cli(expected, "GET " + key), "jval\n") << key;
            for (int elsewhere : { 0, 2, 3, 5, 9 }) {
                if (elsewhere != expected) {
                    EXPECT_EQ(cli(elsewhere, "EXISTS " + key), "0\n")
                        << key << " in db" << elsewhere;
                }
            }
            cli(expected, "DEL " + key);
        }
    }
}

TEST(DbSessionRedis, ReadOnlyEntriesRefuseWritesBeforeSending)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    auto entry = redis_entry(port);
    entry.read_only = true;
    auto s = open_or_fail(entry);
    ASSERT_TRUE(s);
    const auto t = tag();
    const auto refused = s->run_impl("SET " + t + " v", 500);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "ERROR: cannot execute SET in a read-only transaction");
    EXPECT_EQ(run(*s, "GET " + t).status, "(nil)")
        << "reads run, and the SET never reached the server";
    // A refusal names the statement by its first white-space separated word in capitals,
    // whatever shape that word has.
    const std::pair<const char*, const char*> named[] = {
        { "  del(k) now", "DEL(K)" },
        { R"({"op":"set","key":"k"})", R"({"OP":"SET","KEY":"K"})" },
    };
    for (const auto& [statement, word] : named) {
        const auto other = s->run_impl(statement, 500);
        ASSERT_FALSE(other) << statement;
        EXPECT_EQ(other.error(),
            std::string("ERROR: cannot execute ") + word + " in a read-only transaction");
    }
}

TEST(DbSessionRedis, TlsSettingsOfTheSavedEntry)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_TLS_PORT");
    auto entry = redis_entry(port);
    entry.password.clear();
    entry.ssl = DbSsl::Require;
    auto s = open_or_fail(entry);
    ASSERT_TRUE(s);
    EXPECT_EQ(run(*s, "PING").status, "PONG");
    entry.ssl = DbSsl::Verify; // the saved record names no authority: the system's do not know it
    const auto verify = DbSession::open(entry);
    ASSERT_FALSE(verify);
    EXPECT_NE(verify.error().find("certificate verify failed"), std::string::npos)
        << verify.error();
    entry.ssl = DbSsl::Prefer;
    EXPECT_FALSE(DbSession::open(entry));
}

TEST(DbSessionRedis, ClusterNodesAndSentinelPorts)
{
    TORVANE_SERVER_ENV(cluster_ports, "TEST_REDIS_CLUSTER_PORTS");
    TORVANE_SERVER_ENV(sentinel_port, "TEST_REDIS_SENTINEL_PORT");
    auto node = redis_entry(cluster_ports.substr(0, cluster_ports.find(',')));
    node.password.clear();
    auto s = open_or_fail(node);
    ASSERT_TRUE(s);
    auto objects = s->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ(objects->front().name, "db0");
    const auto t = tag();
    for (const char* k : { "a", "b", "c", "d", "e" })
        run(*s, "SET " + t + k + " v");
    auto grid = s->browse_page({ key_space(0), t + "*", "", 0, 100 });
    ASSERT_TRUE(grid) << grid.error();
    EXPECT_EQ(grid->row_count(), 5u) << "keys from every master";

    auto sentinel = redis_entry(sentinel_port);
    sentinel.password.clear();
    const auto refused = DbSession::open(sentinel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "Operation not supported: torvane detected a Redis Sentinel deployment at this address. "
        "Set "
        "this connection's topology to Sentinel and provide the Sentinel master/service name to "
        "connect through it.");
}

// A key space whose keys are few and far between, or a server that hands out cursor after cursor
// and no keys (a stand-in server: no real one can be made to scan for ever): a page ends after a
// bounded number of SCAN commands with the keys found so far, says so, and the next page goes
// on from the last cursor given.
TEST(DbSessionRedis, APageOfASparseKeySpaceEndsAfterItsScansAndTheNextGoesOn)
{
    constexpr std::uint64_t every = 3000; // one key behind every this many cursors
    redis_test::FakeServer sparse(
        [](const std::vector<std::string>& c) -> std::optional<std::string> {
            auto bulk = [](const std::string& t) {
                return "$" + std::to_string(t.size()) + "\r\n" + t + "\r\n";
            };
            if (c[0] == "ROLE")
                return "*3\r\n$6\r\nmaster\r\n:0\r\n*0\r\n";
            if (c[0] == "INFO")
                return bulk("redis_version:7.2.4\r\ncluster_enabled:0\r\n");
            if (c[0] == "PING")
                return "+PONG\r\n";
            if (c[0] == "DBSIZE")
                return ":1000000\r\n";
            if (c[0] == "TYPE")
                return "+string\r\n";
            if (c[0] == "PTTL" || c[0] == "MEMORY")
                return ":-1\r\n";
            if (c[0] == "SCAN") {
                const auto next = std::stoull(c[1]) + 1; // never 0: the scan never ends
                std::string keys = "*0\r\n";
                if (next % every == 0)
                    keys = "*1\r\n" + bulk("k" + std::to_string(next));
                return "*2\r\n" + bulk(std::to_string(next)) + keys;
            }
            return "+OK\r\n";
        });
    auto entry = redis_entry(std::to_string(sparse.port()));
    entry.password.clear();
    auto s = open_or_fail(entry);
    ASSERT_TRUE(s);

    auto scans = [&] {
        std::vector<std::uint64_t> cursors;
        for (const auto& c : sparse.commands())
            if (c[0] == "SCAN")
                cursors.push_back(std::stoull(c[1]));
        return cursors;
    };
    std::uint64_t before = 0;
    std::uint64_t last_cursor = 0;
    for (std::uint32_t index : { 0u, 1u }) {
        auto page = s->browse_page({ key_space(0), "", "", index, 100 });
        ASSERT_TRUE(page) << page.error();
        const auto cursors = scans();
        ASSERT_GT(cursors.size(), before);
        const std::vector<std::uint64_t> own(
            cursors.begin() + static_cast<std::ptrdiff_t>(before), cursors.end());
        EXPECT_GE(own.size(), 10'000u) << "page " << index;
        EXPECT_LT(own.size(), 11'000u) << "page " << index;
        // The second page's first SCAN is sent the cursor the first page's last one was given.
        EXPECT_EQ(own.front(), index == 0 ? 0 : last_cursor + 1);
        last_cursor = own.back();
        std::vector<std::string> expected;
        for (std::uint64_t k = own.front() + 1; k <= last_cursor + 1; ++k)
            if (k % every == 0)
                expected.push_back("k" + std::to_string(k));
        std::vector<std::string> shown;
        for (std::size_t r = 0; r < page->row_count(); ++r)
            shown.push_back(page->cell(r, 0).text);
        EXPECT_EQ(shown, expected) << "page " << index;
        EXPECT_GE(shown.size(), 3u);
        EXPECT_EQ(page->note,
            "scanned " + core::thousands(own.size()) + " cursors; more keys may follow");
        before = cursors.size();
    }
}
