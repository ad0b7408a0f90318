// Fetches 1,000,000 rows of five mixed columns into the result grid and compares the time
// with the mariadb client writing the same rows to /dev/null (batch mode, whole and with
// --quick), in the same run. Reports the peak resident memory of the fetch beside the size
// of the result as text. The rows stream in and are packed chunk by chunk.
// Needs TEST_MARIADB_PORT and TEST_PASSWORD of scripts/test-servers.

#include "db/mysql/driver/mysql_driver.hpp"
#include "tarvo-db/ops/grid.hpp"

#include <algorithm>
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
    const std::string whole = client + " -e '" + sql + "'";
    const std::string quick = client + " --quick -e '" + sql + "'";

    FILE* p = popen((whole + " | wc -c").c_str(), "r");
    long long text_bytes = 0;
    if (!p || std::fscanf(p, "%lld", &text_bytes) != 1)
        return 1;
    pclose(p);

    double best_whole = 1e9, best_quick = 1e9, best_grid = 1e9;
    long peak_delta = 0;
    std::size_t grid_bytes = 0;
    for (int round = 0; round < 3; ++round) {
        best_whole = std::min(best_whole, seconds_of(whole + " > /dev/null"));
        best_quick = std::min(best_quick, seconds_of(quick + " > /dev/null"));
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        const long before = status_kib("VmRSS:");
        const auto t = std::chrono::steady_clock::now();
        auto fetched
            = tarvo_db::ops::fetch_grid(c, tarvo_db_core::query::QueryRequest::from_statement(sql));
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
        std::size_t shown = 0; // what a grid view shows first: its first screen of cells
        for (std::size_t r = 0; r < 60; ++r)
            shown += grid.row_cells(r).size();
        if (shown != 300)
            return 1;
        best_grid = std::min(best_grid, secs);
        peak_delta = std::max(peak_delta, status_kib("VmHWM:") - before);
        grid_bytes = grid.values.bytes_used();
    }
    const double faster = std::min(best_whole, best_quick);
    std::printf("rows: 1000000, result text size: %.1f MiB\n", text_bytes / 1048576.0);
    std::printf("mariadb -B -N -e to /dev/null: %.3f s\n", best_whole);
    std::printf("mariadb -B -N --quick -e to /dev/null: %.3f s\n", best_quick);
    std::printf(
        "fetch into the result grid: %.3f s (ratio to the faster client %.2f, target <= 1.2)\n",
        best_grid, best_grid / faster);
    std::printf("  packed grid: %.1f MiB for the values (display cells are built when shown)\n",
        grid_bytes / 1048576.0);
    std::printf("peak memory of the fetch: %.1f MiB (%.2f x the text size, target <= 3)\n",
        peak_delta / 1024.0, peak_delta * 1024.0 / static_cast<double>(text_bytes));
    return 0;
}
