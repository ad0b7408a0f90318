// Fetches 1,000,000 rows of five MergeTree columns into the result grid through the shim in
// front of ClickHouse 18.16, and compares the time with clickhouse-client writing the same
// rows as TSV to /dev/null in the same run. Also times curl fetching the same JSONCompact
// answer directly from the server and through the shim, to show the shim's share, and reports
// the peak resident memory of the fetch beside the size of the result as text. The driver's own
// request (its settings) is timed with curl through the shim too.
// Needs TEST_CLICKHOUSE_SHIM_PORT, TEST_CLICKHOUSE_HTTP_PORT and TEST_CLICKHOUSE_TCP_PORT.

#include "tarvo-db/session.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

} // namespace

int main()
{
    const char* shim = std::getenv("TEST_CLICKHOUSE_SHIM_PORT");
    const char* http = std::getenv("TEST_CLICKHOUSE_HTTP_PORT");
    const char* tcp = std::getenv("TEST_CLICKHOUSE_TCP_PORT");
    if (!shim || !http || !tcp) {
        std::fprintf(stderr, "TEST_CLICKHOUSE_*_PORT must be set (scripts/test-servers)\n");
        return 2;
    }
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Clickhouse;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(shim));
    saved.user = "default";
    saved.database = "default";
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;
    for (const char* setup :
        { "CREATE TABLE IF NOT EXISTS bench_rows (id UInt64, label String, amount Decimal(12, 2), "
          "at DateTime, even UInt8) ENGINE = MergeTree ORDER BY id",
            "TRUNCATE TABLE bench_rows",
            "INSERT INTO bench_rows SELECT number, concat('name-', toString(number)), number * "
            "1.25, "
            "toDateTime('2024-01-01 00:00:00') + number, number % 2 = 0 FROM numbers(1, "
            "1000000)" }) {
        auto r = s.connection().execute(tarvo_db_core::query::QueryRequest::from_statement(setup));
        if (!r) {
            std::fprintf(stderr, "%s: %s\n", setup, r.error().text().c_str());
            return 1;
        }
    }
    const std::string sql = "SELECT id, label, amount, at, even FROM bench_rows";
    const std::string client
        = "clickhouse-client --port " + std::string(tcp) + " --format TSV --query '" + sql + "'";
    auto curl = [&](const char* port, bool through_shim) {
        return "curl -sS -o /dev/null --data-binary '" + sql + "' "
            + (through_shim ? "-H 'X-ClickHouse-Format: JSONCompact' " : "") + "'http://127.0.0.1:"
            + port + "/?" + (through_shim ? "" : "default_format=JSONCompact&")
            + "output_format_json_quote_64bit_integers=1'";
    };
    // The settings the driver sends with a whole answer, in its order.
    const std::string driver_request = "curl -sS -o /dev/null --data-binary '" + sql
        + "' -H 'X-ClickHouse-Format: JSONCompact' 'http://127.0.0.1:" + shim
        + "/?database=default&date_time_output_format=iso&output_format_json_quote_64bit_"
          "integers=1&output_format_json_quote_64bit_floats=1&output_format_json_quote_decimals="
          "1&output_format_json_quote_denormals=1&output_format_json_named_tuples_as_objects=0&"
          "output_format_json_validate_utf8=1&max_execution_time=30&result_overflow_mode=throw&"
          "max_result_bytes=134217728'";
    FILE* p = popen((client + " | wc -c").c_str(), "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    double best_client = 1e9, best_grid = 1e9, best_direct = 1e9, best_shim = 1e9, best_same = 1e9;
    // Each round's ratios, the contenders interleaved within it.
    double low_client = 1e9, high_client = 0, low_shim = 1e9, high_shim = 0, low_same = 1e9,
           high_same = 0;
    long peak_delta = 0;
    for (int round = 0; round < 3; ++round) {
        const double client_secs = seconds_of(client + " > /dev/null");
        const double shim_secs = seconds_of(curl(shim, true));
        best_client = std::min(best_client, client_secs);
        best_direct = std::min(best_direct, seconds_of(curl(http, false)));
        best_shim = std::min(best_shim, shim_secs);
        const double same_secs = seconds_of(driver_request);
        best_same = std::min(best_same, same_secs);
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
        if (fetched->first.row_count() != 1000000) {
            std::fprintf(stderr, "fetched %zu rows\n", fetched->first.row_count());
            return 1;
        }
        best_grid = std::min(best_grid, secs);
        low_client = std::min(low_client, secs / client_secs);
        high_client = std::max(high_client, secs / client_secs);
        low_shim = std::min(low_shim, secs / shim_secs);
        high_shim = std::max(high_shim, secs / shim_secs);
        low_same = std::min(low_same, secs / same_secs);
        high_same = std::max(high_same, secs / same_secs);
        peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
    }
    std::printf(
        "rows: 1000000 x 5 columns, result text size (TSV): %.1f MiB\n", text_bytes / 1048576.0);
    std::printf("peer: %s > /dev/null: %.3f s\n", client.c_str(), best_client);
    std::printf("curl of the JSONCompact answer: directly %.3f s, through the shim %.3f s\n",
        best_direct, best_shim);
    std::printf("curl of the driver's own request through the shim: %.3f s\n", best_same);
    std::printf("fetch into the result grid through the shim: %.3f s\n", best_grid);
    std::printf("ratio to clickhouse-client %.2f (rounds %.2f-%.2f, target <= 1.5); ratio to curl "
                "through the shim %.2f (rounds %.2f-%.2f, target <= 1.2)\n",
        best_grid / best_client, low_client, high_client, best_grid / best_shim, low_shim,
        high_shim);
    std::printf("ratio to curl sending the driver's request %.2f (rounds %.2f-%.2f)\n",
        best_grid / best_same, low_same, high_same);
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    load >> one >> five;
    std::printf("load average: %s (1 min), %s (5 min)\n", one.c_str(), five.c_str());
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the text size, target <= 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
