// Dumps written by the real server (SAVE): every encoding a current server writes, expiries and
// several databases, analysed through the driver's dump analyser; the report must match the
// keys written. These tests empty the dump server; they hold its lock.

#include "db/redis/rdb/analyzer.hpp"
#include "db/redis/tests/server/support.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace redis_test {
namespace {

    using tarvo_db_redis::client::Command;

    // The connection may be null, so tests assert it before use; the file is where the server's
    // SAVE puts its dump.
    struct DumpServer {
        std::unique_ptr<tarvo_db_redis::client::Connection> conn;
        std::string file;
    };

    DumpServer dump_server()
    {
        DumpServer d { raw(port_of(env("TEST_REDIS_DUMP_PORT")), false),
            env("TEST_REDIS_DUMP_DIR") + "/dump.rdb" };
        // FLUSHALL clears every database, including number 5 used below, so keys of an earlier run
        // cannot upset the exact counts.
        if (d.conn)
            must(*d.conn, { "FLUSHALL" });
        return d;
    }

    std::string encoding(DumpServer& d, const std::string& key)
    {
        return must(*d.conn, { "OBJECT", "ENCODING", key }).text;
    }

    TEST(RedisDump, EveryEncodingOfTheServerIsReported)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_DUMP_PORT");
        auto d = dump_server();
        ASSERT_TRUE(d.conn);
        auto& c = *d.conn;
        // Strings: raw, integer and compressible (LZF) values.
        must(c, { "SET", "str:raw", "hello world" });
        must(c, { "SET", "str:int", "12345" });
        // 204 bytes that are almost all one letter, so the compressed size is far below the
        // length; the size check near the end relies on this.
        must(c, { "SET", "str:lzf", std::string(200, 'a') + "tail" });
        must(c, { "SET", "str:ttl", "v", "EX", "3600" });
        // Lists, sets, hashes and sorted sets in their small and large encodings.
        must(c, { "RPUSH", "list:q", "a", "b", "c" });
        must(c, { "SADD", "set:ints", "1", "2", "3" });
        must(c, { "SADD", "set:words", "alpha", "beta" });
        must(c, { "HSET", "hash:small", "f", "v" });
        // 600 fields and 200 members are meant to outgrow the compact listpack encoding; the
        // encoding checks below confirm that they did.
        Command big_hash { "HSET", "hash:big" };
        Command big_zset { "ZADD", "zset:big" };
        for (int i = 0; i < 600; ++i) {
            big_hash.push_back("f" + std::to_string(i));
            big_hash.push_back("v");
        }
        for (int i = 0; i < 200; ++i) {
            // ZADD takes the score before the member, whereas HSET above takes the field before
            // its value.
            big_zset.push_back(std::to_string(i));
            big_zset.push_back("m" + std::to_string(i));
        }
        must(c, big_hash);
        must(c, big_zset);
        must(c, { "ZADD", "zset:small", "1", "m" });
        // A stream with a consumer group that has read, so it has pending entries.
        for (int i = 0; i < 5; ++i)
            must(c, { "XADD", "stream:s", "*", "n", std::to_string(i) });
        // Starting the group at 0 makes all five entries new to it. Reading three leaves those
        // pending for alice, as nothing acknowledges them.
        must(c, { "XGROUP", "CREATE", "stream:s", "g", "0" });
        must(c, { "XREADGROUP", "GROUP", "g", "alice", "COUNT", "3", "STREAMS", "stream:s", ">" });
        // Another database.
        must(c, { "SELECT", "5" });
        must(c, { "SET", "other:db", "v" });
        // SELECT holds for the connection, so without going back to 0 the encoding checks would
        // look for their keys in database 5.
        must(c, { "SELECT", "0" });

        // Checked before saving, so that the dump is known to hold each encoding. A server with
        // other thresholds fails here instead of quietly covering less.
        EXPECT_EQ(encoding(d, "str:raw"), "embstr");
        EXPECT_EQ(encoding(d, "str:int"), "int");
        EXPECT_EQ(encoding(d, "list:q"), "quicklist");
        EXPECT_EQ(encoding(d, "set:ints"), "intset");
        EXPECT_EQ(encoding(d, "set:words"), "hashtable");
        EXPECT_EQ(encoding(d, "hash:small"), "listpack");
        EXPECT_EQ(encoding(d, "hash:big"), "hashtable");
        EXPECT_EQ(encoding(d, "zset:small"), "listpack");
        EXPECT_EQ(encoding(d, "zset:big"), "skiplist");
        // SAVE replies only when the dump is written, so the analyser reads a finished file.
        must(c, { "SAVE" });

        tarvo_db_redis::driver::RedisDriver driver;
        const auto analyzer = driver.dump_analyzer();
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
        // The first callback records each progress report and the second, polled for cancellation,
        // never asks to stop.
        auto report = analyzer->analyze(
            d.file,
            [&](std::uint64_t at, std::optional<std::uint64_t> size) {
                progress.emplace_back(at, size);
            },
            [] { return false; });
        ASSERT_TRUE(report) << report.error().text();
        // Four str: keys, one list, two sets, two hashes, two sorted sets, one stream and the key
        // in database 5 make 13.
        EXPECT_EQ(report->key_count, 13u);
        std::map<std::string, std::uint64_t> types;
        std::uint64_t bytes = 0;
        for (const auto& t : report->types) {
            types[t.key_type] = t.key_count;
            bytes += t.total_bytes;
        }
        // The fifth string is other:db, so types are counted across databases. The prefixes below
        // count it apart, each prefix running up to and including the colon.
        EXPECT_EQ(types,
            (std::map<std::string, std::uint64_t> { { "string", 5 }, { "list", 1 }, { "set", 2 },
                { "hash", 2 }, { "zset", 2 }, { "stream", 1 } }));
        EXPECT_EQ(bytes, report->total_bytes);
        std::map<std::string, std::uint64_t> prefixes;
        for (const auto& p : report->prefixes)
            prefixes[p.prefix] = p.key_count;
        EXPECT_EQ(prefixes,
            (std::map<std::string, std::uint64_t> { { "str:", 4 }, { "list:", 1 }, { "set:", 2 },
                { "hash:", 2 }, { "zset:", 2 }, { "stream:", 1 }, { "other:", 1 } }));
        std::map<std::string, tarvo_db_core::core::DumpKeyEntry> keys;
        for (const auto& k : report->top_keys)
            keys[k.key] = k;
        // All keys fit in the top list. This must hold before the lookups below, because
        // operator[] would add an empty entry for a missing key.
        ASSERT_EQ(keys.size(), 13u);
        EXPECT_EQ(report->top_keys.front().key, "hash:big");
        for (std::size_t i = 1; i < report->top_keys.size(); ++i)
            EXPECT_GE(report->top_keys[i - 1].size_bytes, report->top_keys[i].size_bytes);
        EXPECT_EQ(keys["other:db"].database, 5u);
        const auto now_ms
            = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                             .count());
        ASSERT_TRUE(keys["str:ttl"].expires_at_ms);
        // The expiry was set a little before now_ms was read, so it lies slightly under now plus
        // one hour; a minute of tolerance covers the time the test took.
        EXPECT_NEAR(static_cast<double>(*keys["str:ttl"].expires_at_ms),
            static_cast<double>(now_ms + 3600000), 60000.0);
        EXPECT_FALSE(keys["str:raw"].expires_at_ms);
        EXPECT_LT(keys["str:lzf"].size_bytes, 100u) << "the compressed value is counted compressed";
        ASSERT_FALSE(progress.empty());
        // The last report must reach the end of the file, trailing checksum included.
        EXPECT_EQ(progress.back().first, std::filesystem::file_size(d.file));
        EXPECT_EQ(progress.back().second, std::filesystem::file_size(d.file));
    }

    TEST(RedisDump, DamagedDumpsFailAtTheirOffsets)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_DUMP_PORT");
        auto d = dump_server();
        ASSERT_TRUE(d.conn);
        for (int i = 0; i < 100; ++i)
            must(*d.conn,
                { "SET", "k:" + std::to_string(i), std::string(100, 'x') + std::to_string(i) });
        must(*d.conn, { "SAVE" });
        std::string bytes;
        {
            // The inner block closes the file once its bytes are in memory.
            std::ifstream in(d.file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const auto dir = std::filesystem::temp_directory_path() / ("redis-dump-test-" + tag());
        std::filesystem::create_directories(dir);
        tarvo_db_redis::rdb::RdbAnalyzer analyzer;
        // The last 9 bytes are the end marker and its 8-byte checksum, so the first cut loses just
        // these after complete keys. The second falls in the middle of the file, the third soon
        // after the 9-byte header.
        for (std::size_t cut : { bytes.size() - 9, bytes.size() / 2, std::size_t(20) }) {
            const auto path = (dir / "cut.rdb").string();
            // The temporary stream is closed at the end of this statement, so the analyser sees
            // all the bytes; opening it again truncates the file of the previous round.
            std::ofstream(path, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(cut));
            auto r = analyzer.analyze(path, {}, {});
            ASSERT_FALSE(r) << cut;
            ASSERT_TRUE(r.error().as_malformed()) << r.error().text();
            // The reported offset may lie before the cut, where the incomplete item began, but not
            // past it.
            EXPECT_LE(r.error().as_malformed()->offset, cut);
            EXPECT_TRUE(r.error().as_malformed()->message.starts_with("unexpected end of file"));
        }
        int polls = 0;
        const auto whole = (dir / "whole.rdb").string();
        std::ofstream(whole, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The first ten polls return false and the eleventh true, so the analysis has begun when
        // it is stopped. The file is whole, so the error can only come from the cancellation.
        auto cancelled = analyzer.analyze(whole, {}, [&] { return ++polls > 10; });
        ASSERT_FALSE(cancelled);
        EXPECT_TRUE(cancelled.error().is_cancelled());
        std::filesystem::remove_all(dir);
    }

} // namespace
} // namespace redis_test
