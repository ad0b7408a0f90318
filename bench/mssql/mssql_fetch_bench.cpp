// Fetches 1,000,000 rows of five mixed columns (int, nvarchar, decimal(12,2), datetime, bit)
// from the TDS fake of db/mssql/tests into the result grid, and in the same run times bsqldb
// (FreeTDS's own client) writing the same rows to /dev/null and the driver's fetch alone (rows
// decoded and dropped). Also reports the fake's send time to each consumer and the peak
// resident memory of the grid fetch beside the size of the result as text, and the console's
// run of the same SELECT (its 500-row cap) with its peak memory, which the cap bounds. No SQL
// Server runs here, so the fake is the server; it runs in a child process, on its own threads.

#include "db/mssql/tests/tds_fake.hpp"
#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/session.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long status_kib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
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

template <typename F> double timed(F&& f)
{
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main()
{
    namespace f = tds_fake;
    constexpr int rows = 1'000'000;
    const std::string sql = "SELECT id, label, amount, at, even FROM bench_rows";
    // The fake makes its stream and serves it from a process of its own, so that neither the
    // stream nor the copies it sends are counted in this process's memory.
    int ports[2];
    if (::pipe(ports) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server < 0)
        return 1;
    if (server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(ports[0]);
        f::ResultSet set { { f::col::intn("id", 4), f::col::nvarchar("label", 64),
                               f::col::decimaln("amount", 12, 2), f::col::datetimn("at", 8),
                               f::col::bitn("even") },
            {} };
        set.rows.reserve(rows);
        for (int i = 1; i <= rows; ++i)
            set.rows.push_back(f::val::intn(i, 4) + f::val::nvarchar("name-" + std::to_string(i))
                + f::val::decimal(std::to_string(i * 125LL), 5)
                + f::val::datetime(45000 + i / 86400, (i % 86400) * 300u)
                + f::val::intn(i % 2 == 0, 1));
        const std::string stream = f::result(set);
        set.rows.clear();
        set.rows.shrink_to_fit();
        f::TdsFake fake;
        fake.on("SELECT @@SPID, DB_NAME()", [](f::Session& s) {
            return f::result({ { f::col::intn("", 2), f::col::nvarchar("", 256) },
                { f::val::intn(s.spid, 2) + f::val::nvarchar(s.database) } });
        });
        fake.on("SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(64))",
            f::result({ { f::col::nvarchar("", 256) }, { f::val::nvarchar("16.0.4135.4") } }));
        fake.on(sql, [&stream](f::Session&) { return stream; });
        fake.on(sql + "\n", [&stream](f::Session&) { return stream; });
        const std::uint64_t facts[2] = { fake.port(), stream.size() };
        if (::write(ports[1], facts, sizeof facts) != sizeof facts)
            ::_exit(1);
        ::close(ports[1]);
        for (;;)
            ::pause();
    }
    ::close(ports[1]);
    struct Server {
        pid_t pid;
        std::uint16_t port = 0;
        ~Server()
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } fake { server };
    std::uint64_t facts[2] = {};
    if (::read(ports[0], facts, sizeof facts) != sizeof facts)
        return 1;
    ::close(ports[0]);
    fake.port = static_cast<std::uint16_t>(facts[0]);
    const std::uint64_t stream_bytes = facts[1];

    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Mssql;
    saved.host = "127.0.0.1";
    saved.port = fake.port;
    saved.user = "sa";
    saved.password = "Secret1!";
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;
    const std::string client = "printf '" + sql + "\\ngo\\n' | bsqldb -S 127.0.0.1:"
        + std::to_string(fake.port) + " -U sa -P 'Secret1!' -t '\t' 2>/dev/null";
    FILE* p = popen((client + " | wc -c").c_str(), "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    double best_client = 1e9, best_grid = 1e9, best_fetch = 1e9, best_console = 1e9;
    long peak_delta = 0, console_delta = 0;
    for (int round = 0; round < 3; ++round) {
        best_client = std::min(best_client, seconds_of(client + " > /dev/null"));
        std::size_t seen = 0;
        best_fetch = std::min(best_fetch, timed([&] {
            auto r = s.connection().execute_chunked(s.request(sql),
                [&](std::vector<tarvo_db_core::query::Row>&& chunk)
                    -> tarvo_db_core::core::DbResult<void> {
                    seen += chunk.size();
                    return {};
                });
            if (!r || seen != rows) {
                std::fprintf(
                    stderr, "driver fetch: %zu rows %s\n", seen, r ? "" : r.error().text().c_str());
                std::exit(1);
            }
        }));
        {
            // The console's run: every row is read from the server, 500 are kept.
            std::ofstream("/proc/self/clear_refs") << "5";
            const long console_before = status_kib("VmRSS:");
            const auto c = std::chrono::steady_clock::now();
            auto run = s.run_impl(sql, 500);
            best_console = std::min(best_console,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - c).count());
            if (!run || !run->grid || run->grid->row_count() != 500) {
                std::fprintf(
                    stderr, "console run: %s\n", run ? run->status.c_str() : run.error().c_str());
                return 1;
            }
            console_delta = std::max(console_delta, status_kib("VmHWM:") - console_before);
        }
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        const long before = status_kib("VmRSS:");
        const auto t = std::chrono::steady_clock::now();
        auto fetched = tarvo_db::ops::fetch_grid(s.connection(), s.request(sql));
        if (!fetched) {
            std::fprintf(stderr, "%s\n", fetched.error().text().c_str());
            return 1;
        }
        const double secs
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (fetched->first.row_count() != rows) {
            std::fprintf(stderr, "fetched %zu rows\n", fetched->first.row_count());
            return 1;
        }
        best_grid = std::min(best_grid, secs);
        peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
    }
    std::printf("rows: 1000000 x 5 columns, token stream %.1f MiB, result text size (bsqldb): "
                "%.1f MiB\n",
        stream_bytes / 1048576.0, text_bytes / 1048576.0);
    std::printf("bsqldb to /dev/null: %.3f s\n", best_client);
    std::printf("fetch into the result grid: %.3f s (ratio to bsqldb %.2f, target <= 1.2)\n",
        best_grid, best_grid / best_client);
    std::printf("driver fetch alone: %.3f s (ratio to bsqldb %.2f, target <= 1.0)\n", best_fetch,
        best_fetch / best_client);
    std::printf(
        "the fake's send rate: at least %.0f MiB/s (its stream over the fastest consumer)\n",
        stream_bytes / 1048576.0 / std::min({ best_client, best_grid, best_fetch }));
    std::printf("peak memory of the grid fetch: %.1f MiB (%.2f x the text size, target <= 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    std::printf("console run (500-row cap): %.3f s, peak memory %.1f MiB (%.3f x the text size, "
                "target bounded by the cap: <= 0.05)\n",
        best_console, console_delta / 1024.0,
        console_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
