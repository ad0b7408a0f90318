// Splitting and classifying a large SQL dump, and console completion over a long script.

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/language_service.hpp"
#include "tarvo-db/syntax/sql_complete.hpp"
#include "tarvo-db/syntax/syntax.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// A dump of about `bytes` bytes: DDL, functions with dollar-quoted bodies, comments and
// INSERTs whose strings hold quotes, semicolons and non-ASCII text.
const std::string& dump(std::size_t bytes = 5u << 20)
{
    // Built once, on the first call; later calls get the same text whatever size they pass. The
    // benchmarks call dump() before their timing loops, so building it is never timed.
    static const std::string text = [bytes] {
        // A fixed seed gives the same numbers, and so the same dump, in every run.
        std::mt19937 rng(42);
        std::string out;
        out.reserve(bytes + 4096);
        int table = 0;
        // The size is checked only between tables, so the text always ends after a complete table
        // and may run past `bytes`.
        while (out.size() < bytes) {
            std::string t = "t" + std::to_string(table++);
            out += "-- Table " + t + "; generated\nCREATE TABLE " + t
                + " (id integer PRIMARY KEY, name text, note text, price numeric(10,2));\n";
            // The semicolons between the $body$ marks belong to the function; only the one after
            // plpgsql ends the statement.
            out += "CREATE FUNCTION f_" + t
                + "() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ LANGUAGE plpgsql;\n";
            out += "/* bulk data; keep */\n";
            for (int r = 0; r < 200; ++r) {
                // Drawn in order: the operands of "+" are evaluated in no fixed order.
                const auto note = rng() % 100000, price = rng() % 1000;
                // Of the three semicolons in this line only the last ends the statement: one sits
                // in the string, after a doubled quote, and one in a quoted identifier.
                out += "INSERT INTO " + t + " VALUES (" + std::to_string(r)
                    + ", 'O''Brien; \xC3\xA9t\xC3\xA9 " + std::to_string(note) + "', \"q;\", "
                    + std::to_string(price) + ".25);\n";
            }
            out += "SELECT count(*) FROM " + t + " WHERE note LIKE '%;%';\n";
        }
        return out;
    }();
    return text;
}

void SplitDump(benchmark::State& state)
{
    const auto& text = dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvo_db_core::driver::sql_statement_ranges(text));
    // Total bytes over all iterations, from which the library reports a throughput beside the
    // time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SplitDump)->Unit(benchmark::kMillisecond);

// Takes the same text as SplitDump through the console's splitter, so the two figures can be
// compared directly.
void ConsoleSplitDump(benchmark::State& state)
{
    const auto& text = dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvo_db::syntax::statements(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ConsoleSplitDump)->Unit(benchmark::kMillisecond);

// Hands over the whole dump as one query, so the time is for megabytes of text and not for a
// typical statement.
void ClassifyDump(benchmark::State& state)
{
    const auto& text = dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvo_db_core::query::classify_query_for_language_with_service(
            tarvo_db_core::driver::QueryLanguage::sql(), text, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ClassifyDump)->Unit(benchmark::kMillisecond);

void DetectDangerousDump(benchmark::State& state)
{
    const auto& text = dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvo_db_core::query::detect_dangerous_sql(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DetectDangerousDump)->Unit(benchmark::kMillisecond);

// 1,000 completions spread over a 2,000-line script, each resolving the statement's tables.
void CompleteScript(benchmark::State& state)
{
    std::string script;
    // Lines repeat in fours: the first three form one SELECT, closed by the semicolon that opens
    // the fourth, which then holds an UPDATE. 2,000 lines make 500 such groups.
    for (int i = 0; i < 2000; ++i)
        script += i % 4 == 0
            ? "SELECT o.id, u.name FROM orders o JOIN users u ON o.user_id = u.id\n"
            : i % 4 == 1 ? "WHERE o.total > 10 AND u.na\n"
            : i % 4 == 2 ? "  AND o.note <> 'x;y' ORDER BY o.\n"
                         : "; UPDATE users SET name = 'n' WHERE id = 1;\n";
    std::vector<std::size_t> positions;
    // Spaces the positions evenly, starting at 1: a script of 100,000 bytes gives 1, 101, 201 and
    // so on up to 99,901.
    for (std::size_t k = 0; k < 1000; ++k)
        positions.push_back(script.size() * k / 1000 + 1);
    std::vector<std::string> known = { "orders", "users", "items" };
    for (auto _ : state) {
        std::size_t found = 0;
        for (auto p : positions) {
            auto c = tarvo_db::sql_complete::completion_at(script, p);
            // A position without a completion skips the table lookup but still counts as an item
            // below.
            if (!c)
                continue;
            auto lo = script.rfind(';', p);
            auto hi = script.find(';', p);
            std::string_view stmt(script.data() + (lo == std::string::npos ? 0 : lo + 1),
                (hi == std::string::npos ? script.size() : hi)
                    - (lo == std::string::npos ? 0 : lo + 1));
            found += tarvo_db::sql_complete::statement_tables(stmt, known).size();
        }
        // The sum makes every lookup's result used, so the compiler cannot drop the work.
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(CompleteScript)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
