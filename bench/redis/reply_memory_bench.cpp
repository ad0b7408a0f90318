// The memory of a large console reply: XRANGE of a stream of 1,000,000 entries run as the
// console runs it (the session's run_impl with the console's row limit of 500, on a worker
// thread as a tab's task is), then PING in its place. Reports the process's resident size
// before, its peak during the reply and its size once PING replaced the reply, beside
// redis-cli's own peak for the same XRANGE written to /dev/null (read with /usr/bin/time).
// Needs TEST_REDIS_PORT and TEST_PASSWORD of scripts/test-servers; fills database 10 once.

#include "bench/redis/bench_session.hpp"

#include "db/redis/driver/connection.hpp"
#include "tarvo-db/session.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr std::uint32_t database = 10;
constexpr std::uint64_t entries = 1000000;

long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string name = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size()));
    return -1;
}

// Starts the peak over from the size now.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

} // namespace

int main()
{
    const auto saved = redis_bench::saved_connection(database);
    if (!saved)
        return 2;
    const char* port = std::getenv("TEST_REDIS_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    const auto session = redis_bench::open_session(*saved);
    if (!session)
        return 1;
    auto& s = *session;
    auto length = s.run_impl("XLEN bench:stream", 500);
    if (!length || length->status != "(integer) " + std::to_string(entries)) {
        auto& redis = dynamic_cast<tarvo_db_redis::driver::RedisConnection&>(s.connection());
        (void)redis.query_pipeline(database, { { "DEL", "bench:stream" } });
        std::vector<tarvo_db_redis::client::Command> batch;
        for (std::uint64_t i = 0; i < entries; ++i) {
            batch.push_back({ "XADD", "bench:stream", "*", "field", "value " + std::to_string(i) });
            if (batch.size() == 10000 || i + 1 == entries) {
                if (!redis.query_pipeline(database, batch)) {
                    std::fprintf(stderr, "filling failed\n");
                    return 1;
                }
                batch.clear();
            }
        }
    }
    // Each reply on a thread of its own, as the tab's tasks run on the blocking pool.
    auto run = [&](const char* statement) {
        std::string status;
        std::thread([&] {
            auto r = s.run_impl(statement, 500);
            status = r ? r->status.substr(0, 60) : r.error();
        }).join();
        return status;
    };
    const long before = status_kib("VmRSS");
    reset_peak();
    const auto t = std::chrono::steady_clock::now();
    const std::string xrange = run("XRANGE bench:stream - +");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    const long peak = status_kib("VmHWM");
    const long held = status_kib("VmRSS");
    (void)run("PING");
    const long after = status_kib("VmRSS");

    // redis-cli's own peak, as /usr/bin/time reads it: a process spawned from this one would
    // count this process's peak as its own (the kernel keeps the peak of the memory replaced
    // at an exec).
    const std::string peer = "/usr/bin/time -f %M redis-cli --no-auth-warning -h 127.0.0.1 -p "
        + std::string(port) + " -a '" + password + "' -n " + std::to_string(database)
        + " XRANGE bench:stream - + 2>&1 > /dev/null";
    FILE* timed = ::popen(peer.c_str(), "r");
    long peer_kib = -1;
    if (!timed || std::fscanf(timed, "%ld", &peer_kib) != 1 || ::pclose(timed) != 0) {
        std::fprintf(stderr, "redis-cli under /usr/bin/time failed\n");
        return 1;
    }
    std::printf("XRANGE of %llu entries: %.2f s, status \"%s\"\n",
        static_cast<unsigned long long>(entries), took, xrange.c_str());
    std::printf("resident before %.1f MiB, peak %.1f MiB (+%.1f), right after %.1f MiB, after the "
                "next reply %.1f MiB (+%.1f)\n",
        mib(before), mib(peak), mib(peak - before), mib(held), mib(after), mib(after - before));
    std::printf("redis-cli XRANGE > /dev/null: peak %.1f MiB\n", mib(peer_kib));
    return 0;
}
