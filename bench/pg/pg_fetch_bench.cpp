// Fetches 1,000,000 rows of five mixed columns into the result grid and times it to the frame
// that paints them (the grid of a console, off screen), beside one psql session, connected once
// and fed the same statement, printing the rows unaligned to a pipe that is read and dropped;
// the two take turns, the one that goes first changing from round to round. Reports the peak
// resident memory of the fetch beside the size of the result as text. The rows arrive in chunks and
// are packed as they come, so the peak covers one chunk plus the packed grid.
// With --json the rows are a page of 200 large documents (about 110 KB each as json and as jsonb,
// numbers past a double's digits among them) instead, which the grid shows as the server's text.
// Needs TEST_PG_PORT and TEST_PASSWORD of scripts/test-servers.

#include "bench/db-common/client_session.hpp"
#include "bench/db-common/grid_stage.hpp"

#include "tarvo-db/session.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

long peak_rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

long rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    bool documents = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--json")
            documents = true;
    }
    const char* port = std::getenv("TEST_PG_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!port || !password) {
        std::fprintf(stderr, "TEST_PG_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Postgres;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.user = "app";
    saved.database = "appdb";
    saved.password = password;
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;
    auto setup = s.run_impl(
        "CREATE TABLE IF NOT EXISTS bench_rows AS SELECT g::int8 AS id, 'name-' || g AS label, "
        "(g * 1.25)::numeric(12,2) AS amount, timestamptz '2024-01-01' + g * interval '1 second' "
        "AS at, "
        "(g % 2 = 0) AS even FROM generate_series(1, 1000000) g",
        1);
    if (!setup) {
        std::fprintf(stderr, "%s\n", setup.error().c_str());
        return 1;
    }
    // 200 rows of one json and one jsonb document each: 1,000 objects of ten members, their
    // numbers with trailing zeros and past 64 bits and 17 digits.
    if (documents) {
        auto made = s.run_impl(
            "CREATE TABLE IF NOT EXISTS bench_json AS SELECT g AS id, d::json AS doc, d::jsonb AS "
            "docb FROM generate_series(1, 200) g, LATERAL (SELECT json_agg(json_build_object("
            "'n', i + g, 'price', ((i + g) * 1.25)::numeric(12, 2), 'big', "
            "12345678901234567890123 + i + g, 'pi', 3.14159265358979323846264, 'name', "
            "'item-' || i, 'ok', i % 2 = 0, 'tags', json_build_array('a', 'b', i), 'at', "
            "'2024-01-01', 'note', NULL, 'ratio', 0.10))::text AS d "
            "FROM generate_series(1, 1000) i) x",
            1);
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().c_str());
            return 1;
        }
    }
    const std::size_t row_count = documents ? 200 : 1000000;
    const std::string sql = documents ? "SELECT id, doc, docb FROM bench_json ORDER BY id"
                                      : "SELECT id, label, amount, at, even FROM bench_rows";
    const std::string conn
        = std::string("host=127.0.0.1 port=") + port + " user=app dbname=appdb sslmode=disable";
    const std::string psql = "PGPASSWORD='" + std::string(password) + "' psql '" + conn + "' -qAtX";

    // Text size of the result as psql prints it.
    FILE* p = popen((psql + " -c '" + sql + "' | wc -c").c_str(), "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    bench_client::Session peer(psql, bench_client::psql_dialect());
    if (!peer.ready()) {
        std::fprintf(stderr, "psql did not connect\n");
        return 1;
    }
    std::vector<double> ours, theirs;
    std::size_t grid_bytes = 0;
    long peak_delta = 0;
    std::string failure;
    const int status = bench_grid::with_stage("pg-fetch", [&](bench_grid::Stage& stage) {
        for (int round = 0; round < rounds && failure.empty(); ++round) {
            // Odd rounds run psql after the fetch, so that neither side always goes first.
            const bool peer_first = round % 2 == 0;
            if (peer_first)
                theirs.push_back(peer.run(sql + ";\n", false));
            std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
            const long before = rss_kib();
            const auto ms = bench_grid::fetch_to_frame(
                stage, s.connection(), s.request(sql), row_count, failure, &grid_bytes);
            if (!ms)
                return;
            ours.push_back(*ms);
            peak_delta = std::max(peak_delta, peak_rss_kib() - before);
            stage.clear();
            if (!peer_first)
                theirs.push_back(peer.run(sql + ";\n", false));
        }
    });
    if (status != 0 || !failure.empty()) {
        std::fprintf(stderr, "pg bench: %s\n", failure.c_str());
        return 1;
    }
    const double load = bench_client::load_now();
    const double ratio = bench_client::median(ours) / bench_client::median(theirs);
    const auto [low, high] = bench_client::ratio_spread(ours, theirs);
    std::printf("rows: %zu%s, result text size: %.1f MiB; %d rounds taking turns\n", row_count,
        documents ? " of a json and a jsonb document each, shown as the server's text" : "",
        text_bytes / 1048576.0, rounds);
    std::printf("peer: one psql -qAtX session fed each statement: median %.0f ms\n",
        bench_client::median(theirs));
    std::printf("fetch to the painted grid: median %.0f ms\n", bench_client::median(ours));
    std::printf("Torvane / psql %.2f (rounds %.2f-%.2f); load %.2f\n", ratio, low, high, load);
    bench_client::print_goal(documents ? "a page of 200 JSON documents painted beside psql"
                                       : "1,000,000 rows painted beside psql",
        ratio, 1.0);
    std::printf("  packed grid: %.1f MiB for the values (display cells are built when shown)\n",
        grid_bytes / 1048576.0);
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the text size, limit 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
