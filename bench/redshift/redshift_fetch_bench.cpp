// Fetches 1,000,000 rows of five mixed columns from the Redshift stand-in into the result grid
// through the read-only Redshift driver and compares the
// time with psql writing the same rows to /dev/null, in the same run. Reports the peak
// resident memory of the fetch beside the size of the result as text. The rows arrive in
// chunks and are packed as they come, so the peak covers one chunk plus the packed grid.
// Needs TEST_PG_PORT and TEST_PASSWORD of scripts/test-servers (the Redshift stand-in).

#include "tarvo-db/session.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

double seconds_of(const std::string& command)
{
    const auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main()
{
    const char* port = std::getenv("TEST_PG_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!port || !password) {
        std::fprintf(stderr, "TEST_PG_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Redshift;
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
    // A Redshift connection is read-only: the rows are made with psql beforehand.
    const std::string make = "PGPASSWORD='" + std::string(password)
        + "' psql 'host=127.0.0.1 port=" + port
        + " user=app dbname=appdb sslmode=disable' -qAt -c \"CREATE TABLE IF NOT EXISTS "
          "rs_bench_rows AS SELECT "
          "g::int8 AS id, 'name-' || g AS label, (g * 1.25)::numeric(12,2) AS amount, timestamptz "
          "'2024-01-01' + g "
          "* interval '1 second' AS at, (g % 2 = 0) AS even FROM generate_series(1, 1000000) g\" > "
          "/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make rs_bench_rows\n");
        return 1;
    }
    const std::string sql = "SELECT id, label, amount, at, even FROM rs_bench_rows";
    const std::string conn
        = std::string("host=127.0.0.1 port=") + port + " user=app dbname=appdb sslmode=disable";
    const std::string psql
        = "PGPASSWORD='" + std::string(password) + "' psql '" + conn + "' -At -c '" + sql + "'";

    // Text size of the result as psql prints it.
    std::string size_cmd = psql + " | wc -c";
    FILE* p = popen(size_cmd.c_str(), "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    double best_psql = 1e9, best_grid = 1e9;
    std::size_t grid_bytes = 0;
    long peak_delta = 0;
    for (int round = 0; round < 3; ++round) {
        best_psql = std::min(best_psql, seconds_of(psql + " > /dev/null"));
        {
            std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
            const long before = rss_kib();
            const auto t = std::chrono::steady_clock::now();
            auto req = s.request(sql);
            auto fetched = tarvo_db::ops::fetch_grid(s.connection(), req);
            if (!fetched) {
                std::fprintf(stderr, "%s\n", fetched.error().text().c_str());
                return 1;
            }
            const tarvo_db::Grid& grid = fetched->first;
            const double secs
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
            if (grid.row_count() != 1000000) {
                std::fprintf(stderr, "fetched %zu rows\n", grid.row_count());
                return 1;
            }
            // What a grid view shows first: the display cells of its first screen.
            std::size_t shown = 0;
            for (std::size_t r = 0; r < 60; ++r)
                shown += grid.row_cells(r).size();
            if (shown != 300)
                return 1;
            best_grid = std::min(best_grid, secs);
            peak_delta = std::max(peak_delta, peak_rss_kib() - before);
            grid_bytes = grid.values.bytes_used();
        }
    }
    std::printf("rows: 1000000, result text size: %.1f MiB\n", text_bytes / 1048576.0);
    std::printf("psql -At to /dev/null: %.3f s\n", best_psql);
    std::printf("fetch into the result grid: %.3f s (ratio to psql %.2f, target <= 1.2)\n",
        best_grid, best_grid / best_psql);
    std::printf("  packed grid: %.1f MiB for the values (display cells are built when shown)\n",
        grid_bytes / 1048576.0);
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the text size, target < 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
