// Fetches ROWS (default 1,000,000) rows of five columns from tursodb --sync-server into the
// result grid, and compares the time with curl posting the same Hrana pipeline and writing
// the answer to /dev/null in the same run; reports the peak resident memory of the fetch
// beside the size of the answer. Starts its own tursodb on TEST_PORT_BASE + 590 over a file
// made with sqlite3 in a temporary folder, removed at the end.
// Needs TEST_TURSO_BIN (scripts/test-servers) and TEST_PORT_BASE.

#include "bench/common/timed_command.hpp"

#include "tarvo-db/session.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using bench_command::seconds_of;

long status_kib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

struct Cleanup {
    std::filesystem::path dir;
    pid_t server = 0;
    ~Cleanup()
    {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace

int main()
{
    const char* bin = std::getenv("TEST_TURSO_BIN");
    const char* base = std::getenv("TEST_PORT_BASE");
    if (!bin || !base) {
        std::fprintf(
            stderr, "TEST_TURSO_BIN and TEST_PORT_BASE must be set (scripts/test-servers)\n");
        return 2;
    }
    const long rows = std::getenv("ROWS") ? std::atol(std::getenv("ROWS")) : 1000000;
    const std::string port = std::to_string(std::atoi(base) + 590);
    Cleanup cleanup;
    cleanup.dir
        = std::filesystem::temp_directory_path() / ("turso-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(cleanup.dir);
    const auto file = (cleanup.dir / "bench.db").string();
    if (seconds_of("sqlite3 '" + file
            + "' \"CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, label TEXT, amount REAL, at "
              "TEXT, even INTEGER); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
              "WHERE x < "
            + std::to_string(rows)
            + ") INSERT INTO bench_rows SELECT x, 'name-' || x, x * 1.25, datetime(1704067200 + x, "
              "'unixepoch'), x % 2 = 0 FROM n;\"")
        < 0)
        return 1;
    const std::string listen = "127.0.0.1:" + port;
    const char* argv[] = { bin, "--sync-server", listen.c_str(), file.c_str(), nullptr };
    if (posix_spawn(&cleanup.server, bin, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return 1;
    const std::string url = "http://127.0.0.1:" + port;
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        up = std::system(("curl -sf -o /dev/null " + url
                 + "/v2/pipeline -d '{\"baton\":null,\"requests\":[]}'")
                             .c_str())
            == 0;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up)
        return 1;

    const std::string sql = "SELECT id, label, amount, at, even FROM bench_rows";
    const std::string pipeline
        = R"({"baton":null,"requests":[{"type":"batch","batch":{"steps":[{"stmt":{"sql":")" + sql
        + R"(","args":[],"want_rows":true}}]}}]})";
    const std::string curl = "curl -sS -o /dev/null -H 'Content-Type: application/json' " + url
        + "/v2/pipeline --data-binary '" + pipeline + "'";
    FILE* p = popen(("curl -sS -H 'Content-Type: application/json' " + url
                        + "/v2/pipeline --data-binary '" + pipeline + "' | wc -c")
                        .c_str(),
        "r");
    long long answer_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &answer_bytes) != 1)
        return 1;
    pclose(p);

    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Turso;
    saved.url = url;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;
    double best_curl = 1e9, best_grid = 1e9;
    long peak_delta = 0;
    for (int round = 0; round < 3; ++round) {
        best_curl = std::min(best_curl, seconds_of(curl));
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        const long before = status_kib("VmRSS:");
        const auto t = std::chrono::steady_clock::now();
        auto request = s.request(sql);
        request.row_limit.reset();
        auto fetched = tarvo_db::ops::fetch_grid(s.connection(), request);
        if (!fetched) {
            std::fprintf(stderr, "%s\n", fetched.error().text().c_str());
            return 1;
        }
        const double secs
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (fetched->first.row_count() != static_cast<std::size_t>(rows)) {
            std::fprintf(stderr, "fetched %zu rows\n", fetched->first.row_count());
            return 1;
        }
        best_grid = std::min(best_grid, secs);
        peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
    }
    std::printf("rows: %ld x 5 columns, answer size (Hrana JSON): %.1f MiB\n", rows,
        answer_bytes / 1048576.0);
    std::printf("curl posting the pipeline to /dev/null: %.3f s\n", best_curl);
    std::printf("fetch into the result grid: %.3f s (ratio to curl %.2f, target <= 1.2)\n",
        best_grid, best_grid / best_curl);
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the answer, target <= 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(answer_bytes));
    return 0;
}
