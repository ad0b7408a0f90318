// Analyses a dump of about 1 GB of mixed data written by redis-server (SAVE) with the RDB
// analyser and, in the same run and on the same file, with redis-check-rdb; both from a warm
// page cache. Reports each one's time, the analyser's throughput and both peak memories.
// Needs TEST_REDIS_DUMP_PORT and TEST_REDIS_DUMP_DIR of scripts/test-servers; the dump is
// written once and kept for later runs.

#include "db/redis/client/connection.hpp"
#include "db/redis/rdb/analyzer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

// Times an in-process analysis of one dump file against an external checker started as a child
// process. The dump is produced only when it does not exist yet: a server is emptied, filled
// through pipelined batches, told to save, and the saved file is renamed. Each round then runs the
// analyser first and the checker second on that same file. The first round's figures are dropped;
// the later ones are reduced to the best time and the highest peak of each side. The analyser's
// peak is read from this process, the checker's from the usage the kernel reports when the child
// is reaped.
extern char** environ;

namespace {

using tarvo_db_redis::client::Command;
using tarvo_db_redis::client::Connection;

// The prefix is six characters long, so for "VmHWM:   5120 kB" stol skips the blanks, stops at the
// unit and gives 5120. The result is -1 when no such line exists.
long peak_rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Sends the collected commands in one pipeline. The batch is emptied on failure too, so the caller
// can reuse it in either case; an empty batch sends nothing and counts as success.
bool flush(Connection& c, std::vector<Command>& batch)
{
    if (batch.empty())
        return true;
    auto r = c.pipeline(batch);
    batch.clear();
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return false;
    }
    return true;
}

// Takes the generator by reference, so each call moves it on and the next word differs.
std::string word(std::mt19937_64& rng, std::size_t n)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(n, 'x');
    for (auto& c : s)
        c = letters[rng() % 36];
    return s;
}

// About 1 GB in the dump: strings of several sizes, small and large hashes, lists, sets,
// sorted sets and streams, some with expiries, over two databases.
bool fill(Connection& c)
{
    // The fixed seed repeats the same words on every fill; stream ids and expiry times still
    // depend on when the server runs it.
    std::mt19937_64 rng(42);
    std::vector<Command> batch;
    // Returns true while a batch is still filling, and sends it at the 2,000th command; false
    // therefore means that a pipeline failed.
    auto add = [&](Command cmd) {
        batch.push_back(std::move(cmd));
        return batch.size() < 2000 || flush(c, batch);
    };
    for (int db : { 0, 3 }) {
        // SELECT travels in the same batch as the data, so commands queued earlier still go to the
        // previous database.
        if (!add({ "SELECT", std::to_string(db) }))
            return false;
        // Database 0 gets four times as much: 1,200,000 strings against 300,000 in database 3.
        const int scale = db == 0 ? 4 : 1;
        for (int i = 0; i < 300000 * scale; ++i)
            if (!add({ "SET", "str:" + std::to_string(i) + ":" + word(rng, 8),
                    word(rng, 200 + rng() % 400), "EX", std::to_string(100000 + i) }))
                return false;
        for (int i = 0; i < 20000 * scale; ++i) {
            Command h { "HSET", "user:" + std::to_string(i) };
            for (int f = 0; f < 30; ++f) {
                h.push_back("field" + std::to_string(f));
                h.push_back(word(rng, 20));
            }
            if (!add(std::move(h)))
                return false;
        }
        // With 1,000 fields these hashes exceed Redis's default limit for the compact encoding,
        // which the 30-field ones above stay under, so the dump holds both forms.
        for (int i = 0; i < 250 * scale; ++i) {
            Command h { "HSET", "bighash:" + std::to_string(i) };
            for (int f = 0; f < 1000; ++f) {
                h.push_back("f" + std::to_string(f));
                h.push_back(word(rng, 30));
            }
            if (!add(std::move(h)))
                return false;
        }
        for (int i = 0; i < 15000 * scale; ++i) {
            Command l { "RPUSH", "queue:" + std::to_string(i) };
            for (int e = 0; e < 60; ++e)
                l.push_back(word(rng, 25));
            if (!add(std::move(l)))
                return false;
        }
        for (int i = 0; i < 15000 * scale; ++i) {
            Command s { "SADD", "tags:" + std::to_string(i) };
            for (int e = 0; e < 40; ++e)
                s.push_back(word(rng, 12));
            if (!add(std::move(s)))
                return false;
            Command z { "ZADD", "rank:" + std::to_string(i) };
            // Every tenth sorted set has 200 members and the others 40, which puts them on both
            // sides of Redis's default compact limit of 128.
            for (int e = 0; e < (i % 10 == 0 ? 200 : 40); ++e) {
                z.push_back(std::to_string(rng() % 100000));
                z.push_back(word(rng, 12));
            }
            if (!add(std::move(z)))
                return false;
        }
        for (int i = 0; i < 2000 * scale; ++i)
            for (int e = 0; e < 50; ++e)
                if (!add({ "XADD", "events:" + std::to_string(i), "*", "kind", word(rng, 8), "body",
                        word(rng, 60) }))
                    return false;
    }
    // Sends the remainder below 2,000 commands, which add has not flushed.
    return flush(c, batch);
}

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

// The time covers starting the child as well as its work. A status of -1 means it could not be
// started; otherwise it is the raw wait status, zero only for a normal exit with code 0.
Run run_peer(const std::string& file)
{
    const auto t = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = "/usr/bin/redis-check-rdb";
    char* argv[] = { path.data(), const_cast<char*>(file.c_str()), nullptr };
    Run r;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) {
        r.status = -1;
        return r;
    }
    posix_spawn_file_actions_destroy(&actions);
    rusage usage {};
    int status = 0;
    // wait4 gives the usage of this one child, so an earlier round's peak cannot leak into it. On
    // Linux ru_maxrss is in KiB, the unit of VmHWM.
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    r.peak_kib = usage.ru_maxrss;
    r.status = status;
    return r;
}

} // namespace

int main()
{
    const char* port = std::getenv("TEST_REDIS_DUMP_PORT");
    const char* dir = std::getenv("TEST_REDIS_DUMP_DIR");
    if (!port || !dir) {
        std::fprintf(stderr,
            "TEST_REDIS_DUMP_PORT and TEST_REDIS_DUMP_DIR must be set (scripts/test-servers)\n");
        return 2;
    }
    const std::string file = std::string(dir) + "/bench.rdb";
    // The file gets this name only after a successful SAVE, so an interrupted fill leaves none
    // behind and the next run starts again.
    if (!std::filesystem::exists(file)) {
        tarvo_db_redis::client::ConnectionInfo info;
        info.port = static_cast<std::uint16_t>(std::stoi(port));
        auto c = Connection::open(info);
        if (!c) {
            std::fprintf(stderr, "%s\n", c.error().text().c_str());
            return 1;
        }
        std::printf("writing the dump (once)...\n");
        // FLUSHALL empties every database of that server, so it must hold nothing worth keeping.
        // The chain stops at the first failure, and SAVE returns only once the dump is written.
        if (!(*c)->request({ "FLUSHALL" }) || !fill(**c) || !(*c)->request({ "SAVE" }))
            return 1;
        // The server writes dump.rdb (its file name cannot be changed at run time); keep it.
        std::filesystem::rename(std::string(dir) + "/dump.rdb", file);
        if (!(*c)->request({ "FLUSHALL" }))
            return 1;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;

    tarvo_db_redis::rdb::RdbAnalyzer analyzer;
    double best_ours = 1e9, best_peer = 1e9;
    long our_peak = 0, peer_peak = 0;
    std::uint64_t keys = 0;
    for (int round = 0; round < 4; ++round) {
        // The temporary stream is closed at the end of this statement, so the reset takes effect
        // before the clock starts.
        std::ofstream("/proc/self/clear_refs")
            << "5"; // the peak starts again from the current size
        const auto t = std::chrono::steady_clock::now();
        auto report = analyzer.analyze(file, {}, {});
        const double secs
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (!report) {
            std::fprintf(stderr, "%s\n", report.error().text().c_str());
            return 1;
        }
        keys = report->key_count;
        if (round > 0) { // the first round warms the page cache
            best_ours = std::min(best_ours, secs);
            // This is the resident peak of the whole process, not the growth during the analysis,
            // so anything else held here counts too.
            our_peak = std::max(our_peak, peak_rss_kib());
        }
        const auto peer = run_peer(file);
        if (peer.status != 0) {
            std::fprintf(stderr, "redis-check-rdb failed (%d)\n", peer.status);
            return 1;
        }
        if (round > 0) {
            best_peer = std::min(best_peer, peer.seconds);
            peer_peak = std::max(peer_peak, peer.peak_kib);
        }
    }
    std::printf("dump: %.1f MB, %llu keys\n", mb, static_cast<unsigned long long>(keys));
    std::printf("redis-check-rdb: %.3f s (%.0f MB/s), peak memory %.1f MiB\n", best_peer,
        mb / best_peer, peer_peak / 1024.0);
    std::printf("RDB analyser: %.3f s (%.0f MB/s, target >= 500), %.2f x redis-check-rdb's time "
                "(target < 1), peak memory of the process %.1f MiB (target < 64)\n",
        best_ours, mb / best_ours, best_ours / best_peer, our_peak / 1024.0);
    return 0;
}
