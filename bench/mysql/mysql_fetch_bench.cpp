// Fetches 1,000,000 rows of five mixed columns into the result grid and times it to the frame
// that paints them (the grid of a console, off screen), beside the mariadb client in batch
// mode, whole and with --quick: each one session, connected once and fed the same statement,
// writing the rows to a pipe that is read and dropped; the contenders take turns, the clients
// going first in one round and last in the next. Reports the peak resident memory of the fetch
// beside the size of the result as text. The rows stream in and are packed chunk by chunk. Needs
// TEST_MARIADB_PORT and TEST_PASSWORD of scripts/test-servers.

#include "bench/db-common/client_session.hpp"
#include "bench/db-common/grid_stage.hpp"

#include "db/mysql/driver/mysql_driver.hpp"
#include "tarvo-db/ops/grid.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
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

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    const char* port = std::getenv("TEST_MARIADB_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!port || !password) {
        std::fprintf(
            stderr, "TEST_MARIADB_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    namespace core = tarvo_db_core::core;
    tarvo_db_mysql::driver::MysqlDriver driver(core::DriverKind::MariaDB);
    core::ConnectionProfile profile;
    profile.config.kind = core::DriverKind::MariaDB;
    profile.config.host = "127.0.0.1";
    profile.config.port = static_cast<std::uint16_t>(std::stoi(port));
    profile.config.user = "app";
    profile.config.database = "appdb";
    profile.config.ssl_mode = "DISABLED";
    tarvo_base::SecretString secret(password);
    auto conn = driver.connect_with_password(profile, &secret);
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().text().c_str());
        return 1;
    }
    auto& c = **conn;
    auto setup = c.execute(tarvo_db_core::query::QueryRequest::from_statement(
        "CREATE TABLE IF NOT EXISTS bench_rows AS SELECT seq AS id, CONCAT('name-', seq) AS "
        "label, CAST(seq * 1.25 AS DECIMAL(12,2)) AS amount, TIMESTAMP '2024-01-01 00:00:00' + "
        "INTERVAL seq SECOND AS at, seq % 2 = 0 AS even FROM seq_1_to_1000000"));
    if (!setup) {
        std::fprintf(stderr, "%s\n", setup.error().text().c_str());
        return 1;
    }
    const std::string sql = "SELECT id, label, amount, at, even FROM bench_rows";
    const std::string client = std::string("mariadb --no-defaults -h127.0.0.1 -P") + port
        + " -uapp -p'" + password + "' --skip-ssl appdb -B -N";

    FILE* p = popen((client + " -e '" + sql + "' | wc -c").c_str(), "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    bench_client::Session whole(client + " --unbuffered", bench_client::mariadb_dialect());
    bench_client::Session quick(client + " --unbuffered --quick", bench_client::mariadb_dialect());
    if (!whole.ready() || !quick.ready()) {
        std::fprintf(stderr, "mariadb did not connect\n");
        return 1;
    }
    std::vector<double> ours, theirs_whole, theirs_quick;
    long peak_delta = 0;
    std::size_t grid_bytes = 0;
    std::string failure;
    const int status = bench_grid::with_stage("mysql-fetch", [&](bench_grid::Stage& stage) {
        for (int round = 0; round < rounds && failure.empty(); ++round) {
            // Odd rounds run the clients after the fetch, so that neither side always goes first.
            const bool peer_first = round % 2 == 0;
            const auto run_peers = [&] {
                theirs_whole.push_back(whole.run(sql + ";\n", false));
                theirs_quick.push_back(quick.run(sql + ";\n", false));
            };
            if (peer_first)
                run_peers();
            std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
            const long before = status_kib("VmRSS:");
            const auto ms = bench_grid::fetch_to_frame(stage, c,
                tarvo_db_core::query::QueryRequest::from_statement(sql), 1000000, failure,
                &grid_bytes);
            if (!ms)
                return;
            ours.push_back(*ms);
            peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
            stage.clear();
            if (!peer_first)
                run_peers();
        }
    });
    if (status != 0 || !failure.empty()) {
        std::fprintf(stderr, "mysql bench: %s\n", failure.c_str());
        return 1;
    }
    using bench_client::median;
    const double load = bench_client::load_now();
    const bool quick_faster = median(theirs_quick) < median(theirs_whole);
    const auto& faster = quick_faster ? theirs_quick : theirs_whole;
    const auto [low, high] = bench_client::ratio_spread(ours, faster);
    std::printf("rows: 1000000, result text size: %.1f MiB; %d rounds taking turns\n",
        text_bytes / 1048576.0, rounds);
    std::printf("peer: one mariadb -B -N session fed each statement: median %.0f ms; with "
                "--quick: median %.0f ms\n",
        median(theirs_whole), median(theirs_quick));
    std::printf("fetch to the painted grid: median %.0f ms\n", median(ours));
    std::printf("Torvane / the faster client (%s) %.2f (rounds %.2f-%.2f); load %.2f\n",
        quick_faster ? "--quick" : "whole", median(ours) / median(faster), low, high, load);
    bench_client::print_goal(
        "1,000,000 rows painted beside mariadb", median(ours) / median(faster), 1.0);
    std::printf("  packed grid: %.1f MiB for the values (display cells are built when shown)\n",
        grid_bytes / 1048576.0);
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the text size, limit 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
