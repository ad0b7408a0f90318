// Writes 1,000,000 points of five fields into the InfluxDB 1.6.7 of scripts/test-servers (a
// database "bench" of its own), fetches them into the result grid through the driver, and
// compares the time with `influx -execute … -format csv` and with curl of the same /query to
// /dev/null in the same run. Reports the peak resident memory of the fetch beside the size of
// the JSON answer. The line-protocol batches go through a temporary folder that is removed at
// the end. Needs TEST_INFLUX_PORT and TEST_PASSWORD.

#include "tarvo-db/session.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Matches the start of a line, so callers pass the name with its colon, as in "VmRSS:"; stol then
// skips the padding and stops before the unit. A line "VmRSS:   2048 kB" gives 2048. The result is
// -1 when no line matches.
long status_kib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// Runs the command through the shell and waits, so the time includes starting the shell and the
// client process. A nonzero status ends the whole program, which spares callers a check; main uses
// it for untimed setup too and drops the result there.
double seconds_of(const std::string& command)
{
    const auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Owns the folder of the batch files: made on construction, removed with its contents when main
// returns. The clock's tick count in the name keeps runs apart.
struct TempDir {
    std::filesystem::path path;
    TempDir()
        : path(std::filesystem::temp_directory_path()
            / ("influx-bench-"
                + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

int main()
{
    const char* port_env = std::getenv("TEST_INFLUX_PORT");
    const char* pw_env = std::getenv("TEST_PASSWORD");
    if (!port_env || !pw_env) {
        std::fprintf(
            stderr, "TEST_INFLUX_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    // Missing settings end with 2 above; failures later in main end with 1.
    const std::string port = port_env, password = pw_env;
    const std::string base = "http://127.0.0.1:" + port;
    // The trailing space matters: the next argument is appended directly.
    const std::string auth = "-u 'admin:" + password + "' ";
    constexpr int points = 1'000'000;
    TempDir tmp;
    // Clears what an earlier run left behind, so the row count checked after each fetch can be
    // exact.
    seconds_of("curl -sS -o /dev/null " + auth + "-XPOST '" + base
        + "/query' --data-urlencode 'q=DROP DATABASE bench'");
    seconds_of("curl -sS -o /dev/null " + auth + "-XPOST '" + base
        + "/query' --data-urlencode 'q=CREATE DATABASE bench'");
    constexpr int batch = 100'000;
    // Ten batches of 100,000 points; batch 3 covers i from 300,000 to 399,999.
    for (int b = 0; b < points / batch; ++b) {
        const auto file = tmp.path / ("batch-" + std::to_string(b) + ".lp");
        {
            // The inner block closes the stream, which flushes it, before curl opens the file. For
            // i = 5 the line is m,host=h5 usage=1.25,count=5i,label="name-5",ok=true,load=7.5
            // 1600000000005. The i suffix makes count an integer field, and each point has its own
            // timestamp, since a point with the same tags and time would overwrite the earlier
            // one.
            std::ofstream out(file);
            for (int i = b * batch; i < (b + 1) * batch; ++i)
                out << "m,host=h" << (i % 8) << " usage=" << (i * 0.25) << ",count=" << i
                    << "i,label=\"name-" << i << "\",ok=" << (i % 2 ? "true" : "false")
                    << ",load=" << (i % 100) * 1.5 << " " << (1'600'000'000'000LL + i) << "\n";
        }
        // precision=ms has to agree with the millisecond timestamps written above, and
        // --data-binary keeps the newlines that separate the points.
        seconds_of("curl -sS -o /dev/null " + auth + "-XPOST '" + base
            + "/write?db=bench&precision=ms' --data-binary @" + file.string());
        // Removing each file once it is sent keeps at most one batch on disk.
        std::filesystem::remove(file);
    }
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Influx;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.user = "admin";
    saved.password = password;
    saved.database = "bench";
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    // The session stays the owner; this is only a reference for the rounds below.
    auto& s = **session;
    // Names the five fields and leaves out the host tag. The curl, influx and grid reads share
    // this text, so they stay comparable when it changes.
    const std::string sql = "SELECT usage, count, label, ok, load FROM m";
    const std::string curl = "curl -sS -o /dev/null -G " + auth + "'" + base
        + "/query' --data-urlencode 'db=bench' --data-urlencode 'epoch=ms' --data-urlencode 'q="
        + sql + "'";
    const std::string cli = "influx -host 127.0.0.1 -port " + port + " -username admin -password '"
        + password + "' -database bench -format csv -execute '" + sql + "' > /dev/null";
    // The same request as the timed curl, but counted by wc. It runs once before the rounds, and
    // its byte count is the divisor of the memory figure at the end.
    FILE* p = popen(("curl -sS -G " + auth + "'" + base
                        + "/query' --data-urlencode 'db=bench' --data-urlencode 'epoch=ms' "
                          "--data-urlencode 'q="
                        + sql + "' | wc -c")
                        .c_str(),
        "r");
    long long json_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &json_bytes) != 1)
        return 1;
    pclose(p);
    // The large start values let the first round replace them.
    double best_cli = 1e9, best_curl = 1e9, best_grid = 1e9;
    // Each round's ratio to curl, the contenders interleaved within it.
    double low = 1e9, high = 0;
    long peak_delta = 0;
    for (int round = 0; round < 3; ++round) {
        best_cli = std::min(best_cli, seconds_of(cli));
        const double curl_secs = seconds_of(curl);
        best_curl = std::min(best_curl, curl_secs);
        // The temporary stream is destroyed at the end of this statement, so the reset has reached
        // the kernel before the fetch starts. Without it VmHWM would still hold the highest point
        // of an earlier round.
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        const long before = status_kib("VmRSS:");
        const auto t = std::chrono::steady_clock::now();
        // Building the request is inside the timed span; checking the result is not.
        auto fetched = tarvo_db::ops::fetch_grid(s.connection(), s.request(sql));
        if (!fetched) {
            std::fprintf(stderr, "%s\n", fetched.error().text().c_str());
            return 1;
        }
        const double secs
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (fetched->first.row_count() != points) {
            std::fprintf(stderr, "fetched %zu rows\n", fetched->first.row_count());
            return 1;
        }
        best_grid = std::min(best_grid, secs);
        // Divides by the curl time of this same round, so a change in machine load between rounds
        // affects both sides.
        low = std::min(low, secs / curl_secs);
        high = std::max(high, secs / curl_secs);
        // The peak less the resident size before the fetch. Later rounds may reuse heap pages that
        // are still resident and so show a smaller growth, hence the largest of the three.
        peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
    }
    seconds_of("curl -sS -o /dev/null " + auth + "-XPOST '" + base
        + "/query' --data-urlencode 'q=DROP DATABASE bench'");
    std::printf("points: %d x 5 fields, JSON answer: %.1f MiB\n", points, json_bytes / 1048576.0);
    // The peer's command without its credentials.
    std::printf("peer: curl -G %s/query (db=bench, epoch=ms, q=%s) to /dev/null: %.3f s; influx "
                "-format csv to /dev/null: %.3f s\n",
        base.c_str(), sql.c_str(), best_curl, best_cli);
    // The first ratio divides the best times, which may come from different rounds. With grid
    // times 0.9 and 1.0 and curl times 1.0 and 0.8, the rounds give 0.90 and 1.25 and the bests
    // 0.9 / 0.8 = 1.125; it cannot fall outside the range of the rounds.
    std::printf("fetch into the result grid: %.3f s (ratio to curl %.2f, rounds %.2f-%.2f, target "
                "<= 1.0; ratio to influx %.2f)\n",
        best_grid, best_grid / best_curl, low, high, best_grid / best_cli);
    // peak_delta is in KiB: divided by 1024 it is MiB, multiplied by 1024 it is bytes, the unit of
    // json_bytes.
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the JSON, target <= 2)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(json_bytes));
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    // The first two fields are the 1 and 5 minute averages; they show how busy the machine was
    // during the run.
    load >> one >> five;
    std::printf("load average: %s (1 min), %s (5 min)\n", one.c_str(), five.c_str());
    return 0;
}
