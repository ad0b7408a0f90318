// Scans 1,000,000 keys into the key browser's grid a page at a time (the session's browse
// pages, which call scan_keys and carry its cursor), beside what `redis-cli --scan --count
// 1000` does, in the same run: once with a type filter (SCAN alone, no lookups of any kind, as
// in the peer's filtered loop) and once with every key's type resolved (the browse pages: a
// TYPE, PTTL and MEMORY USAGE per key for the type, ttl and size columns, which the peer never
// sends; the same lookups on hiredis are timed too).
// Debian's redis-cli 7.0 has no --count (its --scan sends SCAN without COUNT, ten keys a call), so
// the peer of the ratio is that loop on hiredis, redis-cli's own client library: SCAN cursor COUNT
// 1000 and every key written to /dev/null. redis-cli --scan itself is timed too. Reports the times,
// the ratios and the peak memory of the scan.
// Needs TEST_REDIS_PORT and TEST_PASSWORD of scripts/test-servers; fills database 9 once.

#include "bench/redis/bench_session.hpp"

#include "db/redis/driver/connection.hpp"
#include "tarvo-db/ops/key_grid.hpp"
#include "tarvo-db/session.hpp"

#include <hiredis/hiredis.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long peak_rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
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

constexpr std::uint64_t key_count = 1000000;

enum class PeerWork { Scan, ScanTypeFilter, ScanThenTypes, ScanThenLookups };

// redis-cli's --scan loop with COUNT 1000, on hiredis: every key printed to /dev/null. The
// other kinds of work are the key grid's own done on hiredis, for the server's share: SCAN
// with a TYPE filter, SCAN with one pipelined TYPE per key, and SCAN with the pipelined TYPE,
// PTTL and MEMORY USAGE per key that fill the grid's type, ttl and size columns.
double hiredis_scan(
    int port, const char* password, std::uint32_t db, PeerWork work = PeerWork::Scan)
{
    const auto t = std::chrono::steady_clock::now();
    redisContext* c = redisConnect("127.0.0.1", port);
    FILE* out = std::fopen("/dev/null", "w");
    if (!c || c->err || !out)
        std::exit(1);
    freeReplyObject(redisCommand(c, "AUTH %s", password));
    freeReplyObject(redisCommand(c, "SELECT %u", db));
    std::string cursor = "0";
    std::uint64_t keys = 0;
    do {
        auto* reply = static_cast<redisReply*>(work == PeerWork::ScanTypeFilter
                ? redisCommand(c, "SCAN %s COUNT 1000 TYPE string", cursor.c_str())
                : redisCommand(c, "SCAN %s COUNT 1000", cursor.c_str()));
        if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 2)
            std::exit(1);
        cursor.assign(reply->element[0]->str, reply->element[0]->len);
        for (std::size_t i = 0; i < reply->element[1]->elements; ++i) {
            const auto* k = reply->element[1]->element[i];
            std::fwrite(k->str, 1, k->len, out);
            std::fputc('\n', out);
            ++keys;
            if (work == PeerWork::ScanThenTypes || work == PeerWork::ScanThenLookups)
                redisAppendCommand(c, "TYPE %b", k->str, k->len);
            if (work == PeerWork::ScanThenLookups) {
                redisAppendCommand(c, "PTTL %b", k->str, k->len);
                redisAppendCommand(c, "MEMORY USAGE %b", k->str, k->len);
            }
        }
        const std::size_t per_key = work == PeerWork::ScanThenLookups ? 3
            : work == PeerWork::ScanThenTypes                         ? 1
                                                                      : 0;
        for (std::size_t i = 0; i < reply->element[1]->elements * per_key; ++i) {
            void* type = nullptr;
            if (redisGetReply(c, &type) != REDIS_OK)
                std::exit(1);
            freeReplyObject(type);
        }
        freeReplyObject(reply);
    } while (cursor != "0");
    std::fclose(out);
    redisFree(c);
    if (keys < key_count)
        std::exit(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
constexpr std::uint32_t database = 9;

// Pages of 1000 keys through the session, as the pager shows them; the keys seen.
std::uint64_t scan_all(tarvo_db::DbSession& s, const std::string& filter_type)
{
    auto* kv = s.connection().key_value_api();
    std::uint64_t keys = 0;
    if (!filter_type.empty()) {
        // The key browser's type filter: the server filters, no TYPE is sent.
        tarvo_db_core::core::KeyScanRequest scan;
        scan.database = database;
        scan.count = 1000;
        scan.key_type = tarvo_db_core::core::KeyType::String;
        for (;;) {
            auto page = kv->scan_keys(scan);
            if (!page) {
                std::fprintf(stderr, "%s\n", page.error().text().c_str());
                std::exit(1);
            }
            // The browse pages' own grid of the keys (their ttl and size cells empty).
            keys += tarvo_db::ops::key_grid(page->keys, 0).row_count();
            if (!page->next_cursor)
                break;
            scan.cursor = page->next_cursor;
        }
        return keys;
    }
    // Page after page, as the pager's next button asks for them: each goes on where the one
    // before ended, until a page comes back short or the pager's count of keys is reached.
    constexpr std::uint32_t size = 1000;
    const auto total = kv->key_count(database).value_or(0);
    for (std::uint32_t n = 0;; ++n) {
        tarvo_db::BrowseRequest b {
            { "db9", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table }, "", "", n, size
        };
        auto page = s.browse_page(b);
        if (!page) {
            std::fprintf(stderr, "%s\n", page.error().c_str());
            std::exit(1);
        }
        keys += page->row_count();
        if (page->row_count() < size || keys >= total)
            break;
    }
    return keys;
}

} // namespace

int main(int argc, char** argv)
{
    // One pass of one side alone, for profiles: "filtered", "resolved", "peer-filtered".
    const std::string only = argc > 1 ? argv[1] : "";
    const auto saved = redis_bench::saved_connection(database);
    if (!saved)
        return 2;
    const char* port = std::getenv("TEST_REDIS_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    const auto session = redis_bench::open_session(*saved);
    if (!session)
        return 1;
    auto& s = *session;
    auto* kv = s.connection().key_value_api();
    if (kv->key_count(database).value_or(0) != key_count) {
        auto& redis = dynamic_cast<tarvo_db_redis::driver::RedisConnection&>(s.connection());
        (void)redis.query_pipeline(database, { { "FLUSHDB" } });
        std::vector<tarvo_db_redis::client::Command> batch;
        for (std::uint64_t i = 0; i < key_count; ++i) {
            batch.push_back({ "SET", "bench:key:" + std::to_string(i), "v" });
            if (batch.size() == 10000 || i + 1 == key_count) {
                if (!redis.query_pipeline(database, batch)) {
                    std::fprintf(stderr, "filling failed\n");
                    return 1;
                }
                batch.clear();
            }
        }
    }
    if (!only.empty()) {
        const auto t = std::chrono::steady_clock::now();
        std::uint64_t seen = key_count;
        if (only == "filtered" || only == "resolved")
            seen = scan_all(s, only == "filtered" ? "string" : "");
        else if (only == "peer-filtered")
            (void)hiredis_scan(std::stoi(port), password, database, PeerWork::ScanTypeFilter);
        else
            return 2;
        std::printf("%s: %llu keys, %.3f s\n", only.c_str(), static_cast<unsigned long long>(seen),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        return seen == key_count ? 0 : 1;
    }
    const std::string cli = "redis-cli -h 127.0.0.1 -p " + std::string(port) + " -a '" + password
        + "' --no-auth-warning -n " + std::to_string(database) + " --scan > /dev/null";
    double peer = 1e9, cli_scan = 1e9, filtered = 1e9, resolved = 1e9, same_filter = 1e9,
           same_types = 1e9, same_lookups = 1e9, last_page = 1e9;
    long peak = 0;
    // The ratios of each round, ours over the peer's same work in that round: their spread.
    struct Spread {
        double low = 1e9, high = 0;
        void add(double ratio)
        {
            low = std::min(low, ratio);
            high = std::max(high, ratio);
        }
    } filter_spread, lookup_spread, last_spread;
    for (int round = 0; round < 3; ++round) {
        cli_scan = std::min(cli_scan, seconds_of(cli));
        const double peer_round = hiredis_scan(std::stoi(port), password, database);
        peer = std::min(peer, peer_round);
        const double filter_round
            = hiredis_scan(std::stoi(port), password, database, PeerWork::ScanTypeFilter);
        same_filter = std::min(same_filter, filter_round);
        same_types = std::min(
            same_types, hiredis_scan(std::stoi(port), password, database, PeerWork::ScanThenTypes));
        const double lookups_round
            = hiredis_scan(std::stoi(port), password, database, PeerWork::ScanThenLookups);
        same_lookups = std::min(same_lookups, lookups_round);
        std::ofstream("/proc/self/clear_refs") << "5";
        auto t = std::chrono::steady_clock::now();
        if (scan_all(s, "string") != key_count)
            return 1;
        const double ours_filtered
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        filtered = std::min(filtered, ours_filtered);
        filter_spread.add(ours_filtered / filter_round);
        t = std::chrono::steady_clock::now();
        const auto seen = scan_all(s, "");
        const double ours_resolved
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        resolved = std::min(resolved, ours_resolved);
        lookup_spread.add(ours_resolved / lookups_round);
        if (seen != key_count) {
            std::fprintf(stderr, "scanned %llu keys\n", static_cast<unsigned long long>(seen));
            return 1;
        }
        peak = std::max(peak, peak_rss_kib());
        // The pager's Last button in a session that has read no page before: the 50 keys at
        // the end, found by scanning past the ones before them unread.
        const auto fresh = redis_bench::open_session(*saved);
        if (!fresh)
            return 1;
        t = std::chrono::steady_clock::now();
        const auto tail = fresh->browse_page(
            { { "db9", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table }, "", "",
                static_cast<std::uint32_t>(key_count / 50 - 1), 50 });
        const double ours_last
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        last_page = std::min(last_page, ours_last);
        last_spread.add(ours_last / peer_round);
        if (!tail || tail->row_count() != 50) {
            std::fprintf(stderr, "the last page failed\n");
            return 1;
        }
    }
    std::printf("keys: %llu in pages of 1000\n", static_cast<unsigned long long>(key_count));
    std::printf(
        "redis-cli --scan to /dev/null (7.0: no --count, ten keys a call): %.3f s\n", cli_scan);
    std::printf("redis-cli's scan loop with COUNT 1000 on hiredis, to /dev/null: %.3f s\n", peer);
    std::printf("key grid pages with a type filter (SCAN ... TYPE string alone: no TYPE, PTTL or "
                "MEMORY USAGE is sent, the ttl and size cells stay empty): %.3f s (ratio %.2f, "
                "target <= 1.0)\n",
        filtered, filtered / peer);
    std::printf("key grid pages with types resolved: %.3f s (ratio %.2f, target <= 1.5)\n",
        resolved, resolved / peer);
    std::printf("the same work on hiredis: SCAN with the type filter %.3f s (ours %.2f x, rounds "
                "%.2f-%.2f x), SCAN and one pipelined TYPE per key %.3f s (ours %.2f x)\n",
        same_filter, filtered / same_filter, filter_spread.low, filter_spread.high, same_types,
        resolved / same_types);
    std::printf("the key grid's own lookups on hiredis: SCAN and pipelined TYPE, PTTL and MEMORY "
                "USAGE per key %.3f s (ours %.2f x, rounds %.2f-%.2f x)\n",
        same_lookups, resolved / same_lookups, lookup_spread.low, lookup_spread.high);
    std::printf("the Last page of 50 keys in a fresh session: %.3f s (the peer sees the last keys "
                "only after its whole scan loop: ours %.2f x, rounds %.2f-%.2f x)\n",
        last_page, last_page / peer, last_spread.low, last_spread.high);
    std::printf("peak memory of the process: %.1f MiB\n", peak / 1024.0);
    return 0;
}
