// Fetches 1,000,000 rows of five MergeTree columns from ClickHouse 18.16 into the result grid
// and times it to the frame that paints them (the grid of a console, off screen), beside the
// same rows fetched by the server's own client and by curl, in the same run, the contenders
// taking turns round by round:
//  - clickhouse-client: one session, connected once and fed each statement (native protocol,
//    straight to the server), writing the rows as TSV to a pipe that is read and dropped;
//  - curl sending the driver's own request through the shim, the same way the program goes;
//  - curl of the JSONCompact answer straight from the server's HTTP port.
// The program's driver cannot go straight to 18.16's HTTP port (the server refuses settings
// it does not know); that refusal is printed. Also reports the peak resident memory of the
// fetch beside the size of the result as text.
// Then the console's case: the first 500 rows of the same statement (the console keeps no
// more) from the run to the frame that paints them, beside the driver's own row-limited
// request sent on a bare socket and read until its 500th row and the first byte after it
// (the driver's sign of more rows), then closed; the two take turns, --first-rounds times (30).
// --first-rows-only takes that figure alone (to profile it); the console's time is also given
// split into the run to its grid and the frame that paints it.
// Needs TEST_CLICKHOUSE_SHIM_PORT, TEST_CLICKHOUSE_HTTP_PORT and TEST_CLICKHOUSE_TCP_PORT.

#include "bench/common/timed_command.hpp"
#include "bench/db-common/client_session.hpp"
#include "bench/db-common/grid_stage.hpp"

#include "tarvo-db/session.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

tarvo_core::model::Database clickhouse_at(const char* port)
{
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Clickhouse;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.user = "default";
    saved.database = "default";
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    return saved;
}

const char* const SQL = "SELECT id, label, amount, at, even FROM bench_rows";

bool make_table(tarvo_db::DbSession& s)
{
    for (const char* setup :
        { "CREATE TABLE IF NOT EXISTS bench_rows (id UInt64, label String, amount Decimal(12, 2), "
          "at DateTime, even UInt8) ENGINE = MergeTree ORDER BY id",
            "TRUNCATE TABLE bench_rows",
            "INSERT INTO bench_rows SELECT number, concat('name-', toString(number)), number * "
            "1.25, toDateTime('2024-01-01 00:00:00') + number, number % 2 = 0 FROM numbers(1, "
            "1000000)" }) {
        auto r = s.connection().execute(tarvo_db_core::query::QueryRequest::from_statement(setup));
        if (!r) {
            std::fprintf(stderr, "%s: %s\n", setup, r.error().text().c_str());
            return false;
        }
    }
    return true;
}

// What the driver's straight request gets from the server's own HTTP port.
std::string straight_answer(const char* http)
{
    auto session = tarvo_db::DbSession::open(clickhouse_at(http));
    if (!session)
        return session.error();
    auto fetched = tarvo_db::ops::fetch_grid((*session)->connection(), (*session)->request(SQL));
    if (!fetched)
        return fetched.error().text();
    return "it works (" + std::to_string(fetched->first.row_count()) + " rows)";
}

// The driver's row-limited request (its settings in its order, its headers, a query id of its
// own) on a bare socket: milliseconds from the connect to the byte after the `rows`th row
// line (or the end of the answer), or a negative number on a failure. The shim answers
// HTTP/1.0 without a chunked body, so the body's lines are counted as they come.
double raw_first_rows(const char* port, std::size_t rows, int round)
{
    const auto t = bench_view::Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string body = SQL;
    const std::string request = std::string("POST /?database=default&date_time_output_format=iso&"
                                            "output_format_json_quote_64bit_integers=1&output_"
                                            "format_json_quote_64bit_floats=1&output_format_json_"
                                            "quote_decimals=1&output_format_json_quote_denormals=1&"
                                            "output_format_json_named_tuples_as_objects=0&output_"
                                            "format_json_validate_utf8=1&max_execution_time=30&"
                                            "cancel_http_readonly_queries_on_client_close=1&query_"
                                            "id=bench-first-rows-")
        + std::to_string(::getpid()) + "-" + std::to_string(round)
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + port
        + "\r\nAuthorization: Basic ZGVmYXVsdDo=\r\nX-ClickHouse-Format: "
          "JSONCompactEachRowWithNamesAndTypes\r\nContent-Type: text/plain; "
          "charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL)
        != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    // The names and types lines, then the rows; the head ends at its blank line.
    const std::size_t lines_wanted = rows + 2;
    std::size_t lines = 0;
    bool in_body = false;
    std::string head;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        std::string_view piece(buf, static_cast<std::size_t>(n));
        if (!in_body) {
            head.append(piece);
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            if (head.rfind("HTTP/1.0 200", 0) != 0 && head.rfind("HTTP/1.1 200", 0) != 0) {
                ::close(fd);
                return -1;
            }
            in_body = true;
            piece = std::string_view(head).substr(end + 4);
        }
        bool done = false;
        for (std::size_t at = 0; at < piece.size(); ++at) {
            if (lines == lines_wanted) {
                done = true; // the first byte after the last row wanted
                break;
            }
            if (piece[at] == '\n')
                ++lines;
        }
        if (done)
            break;
    }
    ::close(fd);
    return lines >= lines_wanted ? bench_view::ms_since(t) : -1;
}

struct Rounds {
    std::vector<double> ours, client, shim_curl, straight_curl;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int first_rounds = 30;
    bool first_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--first-rounds" && i + 1 < argc)
            first_rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--first-rows-only")
            first_only = true;
    }
    const char* shim = std::getenv("TEST_CLICKHOUSE_SHIM_PORT");
    const char* http = std::getenv("TEST_CLICKHOUSE_HTTP_PORT");
    const char* tcp = std::getenv("TEST_CLICKHOUSE_TCP_PORT");
    if (!shim || !http || !tcp) {
        std::fprintf(stderr, "TEST_CLICKHOUSE_*_PORT must be set (scripts/test-servers)\n");
        return 2;
    }
    auto session = tarvo_db::DbSession::open(clickhouse_at(shim));
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;
    if (!make_table(s))
        return 1;
    const std::string client_command
        = "clickhouse-client --port " + std::string(tcp) + " --format TSV";
    // The settings the driver sends with a whole answer, in its order.
    const std::string driver_request = "curl -sS -o /dev/null --data-binary '" + std::string(SQL)
        + "' -H 'X-ClickHouse-Format: JSONCompact' 'http://127.0.0.1:" + shim
        + "/?database=default&date_time_output_format=iso&output_format_json_quote_64bit_"
          "integers=1&output_format_json_quote_64bit_floats=1&output_format_json_quote_decimals="
          "1&output_format_json_quote_denormals=1&output_format_json_named_tuples_as_objects=0&"
          "output_format_json_validate_utf8=1&max_execution_time=30&result_overflow_mode=throw&"
          "max_result_bytes=134217728'";
    const std::string straight_curl = "curl -sS -o /dev/null --data-binary '" + std::string(SQL)
        + "' 'http://127.0.0.1:" + http
        + "/?default_format=JSONCompact&output_format_json_quote_64bit_integers=1'";
    FILE* p = popen(("clickhouse-client --port " + std::string(tcp) + " --format TSV --query '"
                        + SQL + "' | wc -c")
                        .c_str(),
        "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    bench_client::Session client(client_command, bench_client::clickhouse_dialect());
    if (!client.ready()) {
        std::fprintf(stderr, "clickhouse-client did not connect\n");
        return 1;
    }
    Rounds r;
    std::vector<double> first_ours, first_raw;
    // The console's time split at the grid it got: the run (request, reading, shaping) and the
    // frame that paints it.
    std::vector<double> first_run, first_frame;
    long peak_delta = 0;
    std::string failure;
    const int status = bench_grid::with_stage("clickhouse-fetch", [&](bench_grid::Stage& stage) {
        // The console's first rows: a run of the statement under the console's limit to its
        // painted grid, beside the raw request; the first of the two changes each round.
        constexpr std::size_t console_rows = 500;
        for (int round = 0; round < first_rounds && failure.empty(); ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (round % 2 == 0)) {
                    const auto t = bench_view::Clock::now();
                    auto run = s.run_impl(SQL, console_rows);
                    if (!run || !run->grid || run->grid->row_count() != console_rows) {
                        failure = run ? "the console run gave no 500 rows: " + run->status
                                      : run.error();
                        return;
                    }
                    first_run.push_back(bench_view::ms_since(t));
                    stage.show(std::make_shared<const tarvo_db::Grid>(std::move(*run->grid)));
                    first_ours.push_back(bench_view::ms_since(t));
                    first_frame.push_back(first_ours.back() - first_run.back());
                    stage.clear();
                } else {
                    const double ms = raw_first_rows(shim, console_rows, round);
                    if (ms < 0) {
                        failure = "the raw request did not give 500 rows";
                        return;
                    }
                    first_raw.push_back(ms);
                }
            }
        }
        for (int round = 0; round < rounds && failure.empty() && !first_only; ++round) {
            r.client.push_back(client.run(std::string(SQL) + ";\n", false));
            r.shim_curl.push_back(bench_command::seconds_of(driver_request) * 1e3);
            r.straight_curl.push_back(bench_command::seconds_of(straight_curl) * 1e3);
            std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
            const long before = status_kib("VmRSS:");
            const auto ms = bench_grid::fetch_to_frame(
                stage, s.connection(), s.request(SQL), 1000000, failure);
            if (!ms)
                return;
            r.ours.push_back(*ms);
            peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
            stage.clear();
        }
    });
    if (status != 0 || !failure.empty()) {
        std::fprintf(stderr, "clickhouse bench: %s\n", failure.c_str());
        return 1;
    }
    const double load = bench_client::load_now();
    using bench_client::median;
    using bench_client::ratio_spread;
    {
        const auto [fl, fh] = ratio_spread(first_ours, first_raw);
        std::printf("first 500 rows of the statement: the console's run to the painted grid "
                    "median %.2f ms, the driver's request read raw %.2f ms; Torvane / raw %.2f "
                    "(rounds %.2f-%.2f); %d rounds taking turns; load %.2f\n",
            median(first_ours), median(first_raw), median(first_ours) / median(first_raw), fl, fh,
            first_rounds, load);
        std::printf("  of the console's time: the run to its grid median %.2f ms, the frame that "
                    "paints it median %.2f ms\n",
            median(first_run), median(first_frame));
        bench_client::print_goal("first 500 rows painted beside the raw request",
            median(first_ours) / median(first_raw), 1.2);
        if (first_only)
            return 0;
    }
    std::printf(
        "rows: 1000000 x 5 columns, result text size (TSV): %.1f MiB; %d rounds taking turns\n",
        text_bytes / 1048576.0, rounds);
    std::printf("fetch through the shim to the painted grid: median %.0f ms\n", median(r.ours));
    std::printf("peer: one %s session fed each statement (native, straight): median %.0f ms\n",
        client_command.c_str(), median(r.client));
    std::printf("curl of the driver's request through the shim: median %.0f ms; curl of "
                "JSONCompact straight from the server: median %.0f ms\n",
        median(r.shim_curl), median(r.straight_curl));
    std::printf(
        "the driver straight to the server's HTTP port: %s\n", straight_answer(http).c_str());
    const auto [cl, ch] = ratio_spread(r.ours, r.client);
    const auto [sl, sh] = ratio_spread(r.ours, r.shim_curl);
    const auto [dl, dh] = ratio_spread(r.ours, r.straight_curl);
    std::printf("Torvane / clickhouse-client %.2f (rounds %.2f-%.2f); Torvane / curl through the "
                "shim %.2f (rounds %.2f-%.2f); Torvane (shim) / curl straight %.2f (rounds "
                "%.2f-%.2f); load %.2f\n",
        median(r.ours) / median(r.client), cl, ch, median(r.ours) / median(r.shim_curl), sl, sh,
        median(r.ours) / median(r.straight_curl), dl, dh, load);
    bench_client::print_goal(
        "1,000,000 rows painted beside clickhouse-client", median(r.ours) / median(r.client), 1.2);
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the text size, limit 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
