// The Databases page's connection test (`tarvo_db::test`: open a full session, read the server
// label, close) against `psql -c 'select 1'` as a whole process, both to the test PostgreSQL
// server over TLS, 20 runs each interleaved in one run; prints the medians and their ratio.
// Needs TEST_PG_PORT and TEST_PASSWORD of scripts/test-servers.

#include "tarvo-db/session.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    spdlog::set_level(spdlog::level::warn);
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Postgres;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.user = "app";
    saved.database = "appdb";
    saved.password = password;
    saved.ssl = tarvo_core::model::DbSsl::Require;
    const std::string psql = std::string("PGPASSWORD='") + password + "' psql 'host=127.0.0.1 port="
        + port + " user=app dbname=appdb sslmode=require' -qAt -c 'select 1' > /dev/null";

    constexpr int RUNS = 20;
    std::vector<double> ours, theirs;
    for (int i = 0; i < RUNS; ++i) {
        auto t = Clock::now();
        auto report = tarvo_db::test(saved);
        ours.push_back(ms_since(t));
        if (!report) {
            std::fprintf(stderr, "test failed: %s\n", report.error().c_str());
            return 1;
        }
        t = Clock::now();
        if (std::system(psql.c_str()) != 0) {
            std::fprintf(stderr, "psql failed\n");
            return 1;
        }
        theirs.push_back(ms_since(t));
    }
    const double a = median(ours), b = median(theirs);
    std::printf("connection test, median of %d: tarvo_db::test %.1f ms, psql -c 'select 1' "
                "%.1f ms, ratio %.2f\n",
        RUNS, a, b, a / b);
    return 0;
}
