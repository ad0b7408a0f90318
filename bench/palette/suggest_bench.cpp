// What the inline suggestions cost over a large vault (5,000 snippets, 100,000 command-history
// rows: a vault from elsewhere may hold more than the 1,000 kept after an insert): the history
// query for a newly typed line (the cache misses on every new line), building the eight rows
// from the snippets and the query's rows, and the recording of a command at Enter with the cut to
// 1,000 rows. There is no peer program to run beside it; the budget for a key is 1 ms. The
// search looks through the whole table; the same search over the newest 1,000 rows only runs
// beside it for the ratio.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/snippets/suggestions.hpp"
#include "terminal/core/typed_line.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tv = tarvo_core::vault;
namespace model = tarvo_core::model;

namespace {

void must(tv::Result<void> result)
{
    if (!result) {
        std::fprintf(stderr, "bench set-up failed: %s\n", result.error().message().c_str());
        std::abort();
    }
}

tv::Result<void> fill_history(sqlite3* db, int rows)
{
    TRY(tv::exec(db, "BEGIN"));
    auto history = TRY(tv::Statement::prepare(db,
        "INSERT INTO cmd_history (server_id, server_name, command, ts) VALUES (NULL, '', ?1, ?2)"));
    for (int i = 0; i < rows; ++i) {
        history.reset();
        TRY(history.bind_text(
            1, (i % 2 ? "ls -la /var/www/site-" : "git pull origin feature-") + std::to_string(i)));
        TRY(history.bind_int(2, 1'700'000'000'000 + i));
        TRY(history.run());
    }
    return tv::exec(db, "COMMIT");
}

struct Fixture {
    std::filesystem::path dir;
    tv::VaultPtr vault;
    std::vector<model::Snippet> snippets;

    Fixture()
    {
        char templ[] = "/tmp/torvane-palette-bench-XXXXXX";
        dir = ::mkdtemp(templ);
        auto created = tv::create(dir / "large.torvane", "benchmark master password", "bench");
        if (!created)
            std::abort();
        vault = *created;
        must(vault->read([](sqlite3* db) { return fill_history(db, 100'000); }));
        for (int i = 0; i < 5000; ++i) {
            model::Snippet s;
            s.id = model::SnippetId::new_v4();
            s.name = "snippet " + std::to_string(i);
            s.script = "sudo systemctl restart service-" + std::to_string(i)
                + "\njournalctl -u service-" + std::to_string(i) + " -n 50";
            snippets.push_back(std::move(s));
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// A new typed line each time, as the cache holds only the last one.
void BM_HistoryQueryForANewLine(benchmark::State& state)
{
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = model::history(*f.vault, std::string("git p") + char('a' + n++ % 26));
        benchmark::DoNotOptimize(rows);
    }
}

// The same search over the newest 1,000 rows only (and any that share the last one's time), as
// it ran before it looked through the whole table: the peer, timed in the same run.
void BM_HistoryQueryOverTheNewestThousand(benchmark::State& state)
{
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        std::string pattern = std::string("%git p") + char('a' + n++ % 26) + "%";
        auto rows = f.vault->read([&](sqlite3* db) -> tv::Result<std::size_t> {
            auto stmt = TRY(tv::Statement::prepare(db,
                "SELECT t.id, (SELECT uuid FROM servers WHERE id = t.server_id), t.server_name,"
                " t.command, t.ts, t.exit_code FROM cmd_history t WHERE t.ts >= COALESCE((SELECT"
                " ts FROM cmd_history ORDER BY ts DESC LIMIT 1 OFFSET 999), -9223372036854775807"
                " - 1) AND t.command LIKE ?1 ESCAPE '\\' ORDER BY t.ts DESC, t.id DESC LIMIT 200"));
            TRY(stmt.bind_text(1, pattern));
            std::size_t count = 0;
            while (TRY(stmt.step()))
                ++count;
            return count;
        });
        benchmark::DoNotOptimize(rows);
    }
}

void BM_SuggestionsFromSnippetsAndRows(benchmark::State& state)
{
    auto& f = fixture();
    auto rows = model::history(*f.vault, std::string("gi")).value();
    std::vector<std::string> session = { "git status", "git diff", "make" };
    for (auto _ : state) {
        auto items
            = tarvo_state::snippets::suggestions("gi", f.snippets, session, rows, std::nullopt);
        benchmark::DoNotOptimize(items);
    }
}

// Enter: the first recording cuts the 100,000 rows to 1,000; the later ones find 1,000.
void BM_RecordAtEnter(benchmark::State& state)
{
    auto& f = fixture();
    std::int64_t now = 1'800'000'000'000;
    std::size_t n = 0;
    for (auto _ : state) {
        auto done = model::record_command(
            *f.vault, std::nullopt, "", "echo run-" + std::to_string(n++), now++);
        benchmark::DoNotOptimize(done);
    }
}

// After the first recording the table holds 1,000 rows.
void BM_HistoryQueryAfterTheCut(benchmark::State& state)
{
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = model::history(*f.vault, std::string("echo run-") + char('a' + n++ % 26));
        benchmark::DoNotOptimize(rows);
    }
}

// What a key does before it is written to the terminal: its class and the typed line's edit
// (the suggestions follow after the write).
void BM_KeyBeforeTheTransport(benchmark::State& state)
{
    terminal::core::typed_line::LineCapture line;
    terminal::core::typed_line::TypedKey key { "a", "a" };
    for (auto _ : state) {
        auto edit = terminal::core::typed_line::classify_key(key);
        terminal::core::typed_line::apply_edit(line, edit);
        if (line.line.size() > 64)
            line.line.clear();
        benchmark::DoNotOptimize(line);
    }
}

} // namespace

BENCHMARK(BM_KeyBeforeTheTransport)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_HistoryQueryForANewLine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HistoryQueryOverTheNewestThousand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SuggestionsFromSnippetsAndRows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RecordAtEnter)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HistoryQueryAfterTheCut)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
