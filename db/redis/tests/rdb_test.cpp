// The RDB reader and analyser on byte-exact fixtures built from the published format: the
// value types a current server no longer writes, the header, opcodes, expiries and databases,
// the report's rules, and damaged files (each error at its byte offset).

#include "db/redis/rdb/analyzer.hpp"
#include "db/redis/tests/rdb_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace tarvo_db_redis::rdb {
namespace {

    using rdb_test::RdbBuilder;
    using Report = tarvo_base::Result<core::DumpReport, DumpAnalysisError>;

    // Collects the positions handed to the progress callback, in call order, so that tests can
    // count the calls and see where the last one fell.
    struct Progress {
        std::vector<std::uint64_t> positions;
    };

    // Chains a memory source, a reader and the analyser over `bytes`, and passes the byte count as
    // the total. With no `progress` the callback stays default-constructed, as `cancel` does when
    // left out, so callers that pass neither also exercise a run without callbacks.
    Report analyze_bytes(const std::string& bytes, Progress* progress = nullptr,
        core::DumpAnalyzer::Cancel cancel = {})
    {
        MemorySource source(bytes);
        RdbReader reader(source);
        core::DumpAnalyzer::Progress on_progress;
        if (progress)
            on_progress = [progress](std::uint64_t at, std::optional<std::uint64_t>) {
                progress->positions.push_back(at);
            };
        return analyze_reader(reader, bytes.size(), on_progress, cancel);
    }

    // For files that should be valid. A failure is recorded without stopping the test, because the
    // ASSERT macros need a function that returns void; the caller then carries on with an empty
    // report.
    core::DumpReport report_of(const std::string& bytes)
    {
        auto r = analyze_bytes(bytes);
        EXPECT_TRUE(r) << (r ? "" : r.error().text());
        return r ? *r : core::DumpReport {};
    }

    // Pads to four digits, 7 giving "k:0007", so that keys 0 to 9999 have equal length and their
    // records equal size, which the tie tests rest on. Any int fits the buffer: two characters, at
    // most eleven for the number and the terminator take 14 of the 16 bytes.
    std::string fmt_key(int i)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "k:%04d", i);
        return buf;
    }

    // Checks the message and the offset together, since a right message at a wrong position still
    // misleads whoever inspects the file. The ASSERTs return from this helper only, so the calling
    // test goes on to its next case.
    void expect_malformed(const std::string& bytes, std::string_view message, std::uint64_t offset)
    {
        auto r = analyze_bytes(bytes);
        ASSERT_FALSE(r) << message;
        const auto* m = r.error().as_malformed();
        ASSERT_NE(m, nullptr) << r.error().text();
        EXPECT_EQ(m->message, message);
        EXPECT_EQ(m->offset, offset) << message;
    }

    // One key of a type a current server no longer writes: its label and its record size.
    struct Fixture {
        const char* name;
        std::uint8_t type;
        // The bytes that follow the key in a record. The type byte and the key are left out, so
        // that a test can write them with a name of its own.
        std::string value;
        const char* label;
    };

    std::vector<Fixture> old_type_fixtures()
    {
        using rdb_test::listpack;
        using rdb_test::ziplist;
        using rdb_test::zipmap;
        // Clears what the constructor wrote before building, so that only the value's bytes are
        // returned; a file header left in would land in the middle of a record.
        auto v = [](auto build) {
            RdbBuilder b("");
            b.out.clear();
            build(b);
            return b.out;
        };
        return {
            { "type01_plain_list", 1,
                v([](RdbBuilder& b) { b.length(2).string("a").string("bb"); }), "list" },
            { "type03_zset_text_scores", 3, v([](RdbBuilder& b) {
                 // A text score is a length byte and that many characters, here 3 and then "1.5".
                 // The bytes 253 and 255 stand alone with no text after them, so a reader that
                 // took them for lengths would run past the value.
                 b.length(3)
                     .string("m1")
                     .byte(3)
                     .raw("1.5")
                     .string("m2")
                     .byte(253)
                     .string("m3")
                     .byte(255);
             }),
                "zset" },
            { "type09_zipmap_hash", 9, v([](RdbBuilder& b) {
                 // A packed value travels inside one string, so the reader can step over the whole
                 // hash by the string's length without parsing the entries.
                 b.string(zipmap({ { "f", "v" }, { "g", "w" } }));
             }),
                "hash" },
            { "type10_ziplist_list", 10, v([](RdbBuilder& b) {
                 b.string(ziplist({ "a", "b", "c" }));
             }),
                "list" },
            { "type12_ziplist_zset", 12, v([](RdbBuilder& b) {
                 b.string(ziplist({ "m", "1", "n", "2" }));
             }),
                "zset" },
            { "type13_ziplist_hash", 13, v([](RdbBuilder& b) {
                 b.string(ziplist({ "f", "v" }));
             }),
                "hash" },
            { "type14_quicklist_list", 14, v([](RdbBuilder& b) {
                 // The count is of nodes, not elements: two ziplists follow, holding three
                 // elements between them. Skipping three strings here would run into the next
                 // record.
                 b.length(2).string(ziplist({ "a", "b" })).string(ziplist({ "c" }));
             }),
                "list" },
            { "type15_stream_listpacks", 15, v([](RdbBuilder& b) {
                 // One node: its 16-byte ID is written as a string with a length prefix, then its
                 // listpack. The IDs in the pending lists further down are raw, with no prefix, so
                 // the two forms must be skipped differently.
                 b.length(1).string(std::string(16, '\0')).string(listpack({ "f", "v" }));
                 b.length(1).length(1700000000000).length(0); // items, last id
                 b.length(1).string("grp").length(1700000000000).length(0); // a group
                 // A group's pending entry is a raw ID, an 8-byte little-endian time and a
                 // delivery count in the variable-length form.
                 b.length(1).raw(std::string(16, '\1')).le(1700000000000, 8).length(1); // PEL
                 // A consumer has a name, an 8-byte time and its own pending list, which repeats
                 // just the raw IDs; the time and count stand in the group's list above.
                 b.length(1)
                     .string("alice")
                     .le(1700000000000, 8)
                     .length(1)
                     .raw(std::string(16, '\1'));
             }),
                "stream" },
            { "type20_listpack_set", 20, v([](RdbBuilder& b) {
                 b.string(listpack({ "x", "y" }));
             }),
                "set" },
            { "type21_stream_listpacks3", 21, v([](RdbBuilder& b) {
                 b.length(1).string(std::string(16, '\0')).string(listpack({ "f", "v" }));
                 b.length(1).length(5).length(0); // items, last id
                 // Five more lengths than type 15 has at this point: two IDs of two parts each and
                 // one count. Skipping them as type 15 would make the group count come out as 5.
                 b.length(5).length(0).length(0).length(0).length(1); // first, max deleted, added
                 b.length(1).string("grp").length(5).length(0).length(1); // group, entries read
                 b.length(0); // no pending entries
                 // This type gives a consumer two 8-byte times where type 15 has one, and the
                 // pending count comes after both.
                 b.length(1).string("bob").le(1, 8).le(2, 8).length(0); // seen, active
             }),
                "stream" },
        };
    }

    // Puts each fixture in a file of its own and compares the reported size with the bytes
    // written. The sizes agree only if the skipper consumed exactly the value; one byte too few or
    // too many would also put the reader off the end opcode.
    TEST(RdbFixtures, OldValueTypesAreSkippedAndLabelled)
    {
        for (const auto& f : old_type_fixtures()) {
            RdbBuilder b;
            b.aux("redis-ver", "7.0.15").select_db(0).resize(1, 0);
            // Measured after the auxiliary field, the database selection and the size hint, so the
            // expected size covers the type byte, the key and the value and none of the opcodes
            // before them.
            const std::size_t record_start = b.out.size();
            b.key(f.type, std::string("fx:") + f.name).raw(f.value);
            const std::size_t record_size = b.out.size() - record_start;
            b.eof();
            const auto r = report_of(b.out);
            ASSERT_EQ(r.key_count, 1u) << f.name;
            EXPECT_EQ(r.total_bytes, record_size) << f.name;
            ASSERT_EQ(r.types.size(), 1u);
            EXPECT_EQ(r.types[0].key_type, f.label) << f.name;
            ASSERT_EQ(r.top_keys.size(), 1u);
            EXPECT_EQ(r.top_keys[0].key, std::string("fx:") + f.name);
            EXPECT_EQ(r.prefixes[0].prefix, "fx:");
        }
    }

    TEST(RdbHeader, AcceptsEveryDigitVersionAndRefusesTheRest)
    {
        // The version is checked for its digits, not against a list of known releases, so 9999
        // passes as 0003 does.
        for (const char* version : { "0003", "0012", "9999" })
            EXPECT_EQ(report_of(RdbBuilder(version).eof().out).key_count, 0u) << version;
        // A header cut short is blamed on its start, while a bad version is blamed on offset 5,
        // just after the five magic letters. With a whole header and nothing else, the missing
        // opcode is reported at 9.
        expect_malformed("REDIS", "unexpected end of file", 0);
        expect_malformed("XEDIS0010\xff", "missing REDIS magic header", 0);
        expect_malformed("REDIS00a1\xff", "RDB version field is not ASCII digits", 5);
        expect_malformed("REDIS0010", "unexpected end of file", 9);
    }

    TEST(RdbWalk, EmptyFileGivesAnEmptyReportAndOneProgressCall)
    {
        Progress p;
        auto r = analyze_bytes(RdbBuilder().eof().out, &p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->key_count, 0u);
        EXPECT_TRUE(r->types.empty() && r->top_keys.empty() && r->prefixes.empty());
        // 9 header bytes, the end opcode and 8 checksum bytes make 18. The closing call comes even
        // when no key was read.
        EXPECT_EQ(p.positions, std::vector<std::uint64_t> { 18 });
    }

    TEST(RdbWalk, ChecksumIsOptionalAndTrailingBytesIgnored)
    {
        // Lengths 1 to 7 stand for a checksum cut short, 8 for one whose value is wrong and 9 to
        // 12 for bytes beyond it. All pass, because reading stops at the end opcode.
        for (int extra = 0; extra <= 12; ++extra) {
            auto b = RdbBuilder().key(0, "k").string("v").eof(false);
            b.raw(std::string(static_cast<std::size_t>(extra), 'x'));
            EXPECT_EQ(report_of(b.out).key_count, 1u) << extra;
        }
    }

    TEST(RdbWalk, ExpiriesBelongToTheNextKeyAndDatabasesStay)
    {
        RdbBuilder b;
        b.key(0, "before").string("v");
        // The database opcode sits between the expiry and its key, so a pending expiry has to
        // survive other opcodes and be dropped only once a key has taken it. Seconds become
        // milliseconds: 1700000000 is reported as 1700000000000.
        b.expire_s(1700000000).select_db(3).key(0, "expiring").string("v");
        b.key(0, "after").string("v");
        b.expire_ms(1700000000123).key(0, "ms").string("v");
        b.eof();
        const auto r = report_of(b.out);
        // Looked up by name, because the top keys are ordered by size and not by their place in
        // the file.
        std::map<std::string, core::DumpKeyEntry> by_key;
        for (const auto& k : r.top_keys)
            by_key[k.key] = k;
        EXPECT_EQ(by_key["before"].database, 0u);
        EXPECT_FALSE(by_key["before"].expires_at_ms);
        EXPECT_EQ(by_key["expiring"].database, 3u);
        EXPECT_EQ(by_key["expiring"].expires_at_ms, 1700000000000u);
        EXPECT_FALSE(by_key["after"].expires_at_ms);
        EXPECT_EQ(by_key["ms"].expires_at_ms, 1700000000123u);
    }

    // A prefix runs up to and including the first delimiter, whichever of the four it is: "a/b:c"
    // gives "a/", not "a/b:". A key with no delimiter is its own prefix while it is short enough.
    TEST(RdbReport, PrefixesFollowTheirRule)
    {
        RdbBuilder b;
        for (const char* k : { "user:1", "user:2", "cart.x", "a|b", "a/b:c", ":abc", "" })
            b.key(0, k).string("v");
        // 32 bytes is the longest key without a delimiter that stands as its own prefix; the
        // 33-byte key next to it falls under "(no prefix)".
        b.key(0, std::string(32, 'n')).string("v");
        b.key(0, std::string(33, 'n')).string("v");
        // An integer-encoded key is turned into decimal text before the rule is applied, so it is
        // counted under "-1".
        b.byte(0).int16_string(-1).string("v");
        b.eof();
        const auto r = report_of(b.out);
        std::map<std::string, std::uint64_t> counts;
        for (const auto& p : r.prefixes)
            counts[p.prefix] = p.key_count;
        EXPECT_EQ(counts["user:"], 2u);
        EXPECT_EQ(counts["cart."], 1u);
        EXPECT_EQ(counts["a|"], 1u);
        EXPECT_EQ(counts["a/"], 1u);
        EXPECT_EQ(counts[":"], 1u);
        EXPECT_EQ(counts[""], 1u);
        EXPECT_EQ(counts[std::string(32, 'n')], 1u);
        EXPECT_EQ(counts["(no prefix)"], 1u);
        EXPECT_EQ(counts["-1"], 1u);
        // Largest total first; equal totals may stand next to each other, hence GE.
        for (std::size_t i = 1; i < r.prefixes.size(); ++i)
            EXPECT_GE(r.prefixes[i - 1].total_bytes, r.prefixes[i].total_bytes);
    }

    TEST(RdbReport, PrefixTableStopsAtItsLimit)
    {
        RdbBuilder b;
        // Fills the table exactly with distinct prefixes. Of the keys that follow, "p0:again"
        // still counts under its existing row, while the other two would need new rows and share
        // "(other)".
        for (std::size_t i = 0; i < prefix_limit; ++i)
            b.key(0, "p" + std::to_string(i) + ":k").string("v");
        b.key(0, "p0:again").string("v");
        b.key(0, "new:one").string("v");
        b.key(0, std::string(40, 'z')).string("v");
        b.eof();
        const auto r = report_of(b.out);
        // The extra row is "(other)", which does not count towards the limit. The 40-byte key
        // shows that "(no prefix)" has no reserved place and overflows like any new prefix.
        EXPECT_EQ(r.prefixes.size(), prefix_limit + 1);
        std::map<std::string, std::uint64_t> counts;
        for (const auto& p : r.prefixes)
            counts[p.prefix] = p.key_count;
        EXPECT_EQ(counts["p0:"], 2u);
        EXPECT_EQ(counts["(other)"], 2u);
    }

    // Equal-sized records make the tie rule visible. When the table is full a later key must be
    // strictly larger to get in, so k:0500 is left out and keys 0 to 499 stay.
    TEST(RdbReport, TopKeysKeepTheLargestEarliestFirstAmongEquals)
    {
        RdbBuilder b;
        for (int i = 0; i < 501; ++i)
            b.key(0, fmt_key(i)).string("vv");
        b.eof();
        auto r = report_of(b.out);
        ASSERT_EQ(r.top_keys.size(), top_key_limit);
        EXPECT_EQ(r.top_keys.front().key, fmt_key(499)); // the latest-read of the kept first
        EXPECT_EQ(r.top_keys.back().key, fmt_key(0));

        RdbBuilder c;
        for (int i = 0; i < 501; ++i)
            c.key(0, fmt_key(i)).string("vv");
        // A larger record pushes out one of the smallest, and among equals that is the earliest
        // read: k:0000 goes and k:0001 becomes the last.
        c.key(0, "big:one").string(std::string(100, 'x'));
        c.eof();
        r = report_of(c.out);
        EXPECT_EQ(r.top_keys.front().key, "big:one");
        EXPECT_EQ(r.top_keys.back().key, fmt_key(1)); // the earliest was displaced
    }

    // Each file passes one threshold and stays below the other, so the two ways of triggering a
    // call are seen apart.
    TEST(RdbWalk, ProgressIsThrottledByRecordsAndBytes)
    {
        RdbBuilder b;
        // Each record is 5 bytes, so the file is only 50,018 bytes long; the two calls before the
        // final one therefore come from the number of records.
        for (int i = 0; i < 10000; ++i)
            b.key(0, "k").string("v");
        b.eof();
        Progress p;
        ASSERT_TRUE(analyze_bytes(b.out, &p));
        ASSERT_EQ(p.positions.size(), 3u);
        EXPECT_EQ(p.positions.back(), b.out.size());

        RdbBuilder big;
        // Three records are too few for the record threshold. One record of 3 MiB is below the
        // byte threshold and two are above it; the third starts a new stretch that stays below.
        for (int i = 0; i < 3; ++i)
            big.key(0, "k").string(std::string(3 << 20, 'x'));
        big.eof();
        Progress q;
        ASSERT_TRUE(analyze_bytes(big.out, &q));
        EXPECT_EQ(q.positions.size(), 2u); // after 6 MiB, then at the end
    }

    TEST(RdbWalk, CancelStopsBetweenRecordsButNotBeforeTheHeader)
    {
        const auto good = RdbBuilder().key(0, "k").string("v").eof().out;
        // Cancelling from the first poll stops a valid file, but the broken header below still
        // gives its own error, because the header is read before the first poll.
        auto now = analyze_bytes(good, nullptr, [] { return true; });
        ASSERT_FALSE(now);
        EXPECT_TRUE(now.error().is_cancelled());
        auto bad = analyze_bytes("XEDIS0010", nullptr, [] { return true; });
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().as_malformed());
        int calls = 0;
        // Answers true on the second poll only, so the poll has to be repeated within a file of a
        // single key.
        auto later = analyze_bytes(good, nullptr, [&] { return ++calls == 2; });
        EXPECT_TRUE(later.error().is_cancelled());
    }

    TEST(RdbStrings, LzfKeysDecodeAndTheirFaultsAreMalformed)
    {
        // "aaaaaa": literal "a", then a back-reference of length 5 at distance 0.
        auto lzf = RdbBuilder()
                       .byte(0)
                       .lzf_string(std::string("\x00"
                                               "a"
                                               "\x60\x00",
                                       4),
                           6)
                       .string("v")
                       .eof();
        // The copy overlaps its own output: at distance 0 it reads the byte just written, so one
        // "a" becomes six. In these inputs the literals are split because "\x00a" would be read as
        // one escape, and lengths are given because of the zero bytes.
        EXPECT_EQ(report_of(lzf.out).top_keys.at(0).key, "aaaaaa");
        EXPECT_EQ(report_of(RdbBuilder().byte(0).lzf_string("", 0).string("v").eof().out)
                      .top_keys.at(0)
                      .key,
            "");
        // With no version quirks the offsets here add up the same way: 9 header bytes, the type at
        // 9, the encoding byte at 10, the two lengths at 11 and 12, and the compressed data from
        // 13.
        const auto mismatch = RdbBuilder().byte(0).lzf_string("", 5).string("v").eof().out;
        expect_malformed(
            mismatch, "LZF decompressed length 0 does not match the declared length 5", 13);
        // Control byte 0x20 asks for 3 bytes at distance 0, one byte back, while the output is
        // still empty. The offset is 15, after both input bytes were consumed.
        const auto before
            = RdbBuilder().byte(0).lzf_string(std::string("\x20\x00", 2), 3).string("v").eof().out;
        expect_malformed(before, "LZF back-reference points before the start of the output", 15);
        // Control byte 5 announces a run of six literals and only two follow, so the fault is
        // placed at 16, the end of the compressed data.
        const auto past = RdbBuilder()
                              .byte(0)
                              .lzf_string(std::string("\x05"
                                                      "ab",
                                              3),
                                  6)
                              .string("v")
                              .eof()
                              .out;
        expect_malformed(past, "LZF literal run reads past end of compressed input", 16);
        // The top three bits of 0xe0 are all set, which means that another length byte follows;
        // the input ends first. The 0x20 in the next case has a short length and lacks only its
        // offset byte.
        const auto no_len = RdbBuilder()
                                .byte(0)
                                .lzf_string(std::string("\x00"
                                                        "a"
                                                        "\xe0",
                                                3),
                                    9)
                                .string("v")
                                .eof()
                                .out;
        expect_malformed(no_len, "LZF back-reference length byte missing", 16);
        const auto no_off = RdbBuilder()
                                .byte(0)
                                .lzf_string(std::string("\x00"
                                                        "a"
                                                        "\x20",
                                                3),
                                    9)
                                .string("v")
                                .eof()
                                .out;
        expect_malformed(no_off, "LZF back-reference offset byte missing", 16);
        // The declared length takes five bytes, 12 to 16, so the refusal comes at 17, before any
        // data is read or space is needed for the output.
        const auto huge
            = RdbBuilder().byte(0).byte(0xC3).length(1).length(string_cap + 1).raw("x").eof().out;
        expect_malformed(
            huge, "LZF uncompressed length 16777217 exceeds the 16777216-byte cap", 17);
        // A value compressed with garbage is never decompressed.
        auto value = RdbBuilder().key(0, "k").lzf_string("garbage!", 1000).eof();
        // Only the 8 compressed bytes are stepped over; neither their content nor the declared
        // 1000 is checked for a value.
        EXPECT_EQ(report_of(value.out).key_count, 1u);
    }

    TEST(RdbStrings, AnLzfBombStopsAtTheCap)
    {
        // Back-references of the longest length repeat one byte past the 16 MiB cap.
        std::string bomb = std::string("\x00"
                                       "a",
            2);
        // Each three-byte step yields 7 + 255 + 2 = 264 bytes. The loop ends at 200,000 bytes
        // after 66,666 steps, which would expand to 17,599,825 bytes, past the cap of 16,777,216.
        while (bomb.size() < 200000)
            bomb += std::string("\xe0\xff\x00", 3);
        // The declared length is exactly the cap and passes the check made up front, so the limit
        // has to be enforced again while the output grows.
        const auto out = RdbBuilder().byte(0).lzf_string(bomb, string_cap).string("v").eof().out;
        auto r = analyze_bytes(out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().as_malformed()->message, "LZF output exceeds the 16777216-byte cap");
    }

    TEST(RdbDamage, EachFaultAtItsOffset)
    {
        const auto one = RdbBuilder().key(0, "k").string("value").out; // ends after the record
        // The file stops where an opcode should be. The shortened copy below stops inside a value
        // and gets the other message, which tells the two apart.
        expect_malformed(one, "unexpected end of file", one.size());
        auto cut = one;
        cut.resize(one.size() - 2);
        expect_malformed(cut, "unexpected end of file while skipping a value", cut.size());
        expect_malformed(
            RdbBuilder().byte(0).byte(0x82).eof().out, "unsupported length prefix 0x82", 10);
        expect_malformed(
            RdbBuilder().byte(0).byte(0xC4).eof().out, "unsupported special string encoding 4", 10);
        expect_malformed(RdbBuilder().key(7, "module").eof().out, "unknown value type 0x07", 9);
        expect_malformed(
            RdbBuilder().byte(0xF5).eof().out, "unsupported opcode 0xF5 is not implemented", 9);
        // The database number must be a plain length. The fault is at 11, after the offending byte
        // at 10, whereas an unsupported prefix is reported at its own position.
        expect_malformed(RdbBuilder().byte(0xFE).byte(0xC0).eof().out,
            "expected a plain length, found a special string encoding", 11);
        // The cap is inclusive: a key of exactly that size is read, and one byte more is refused
        // in the next case from its length alone, as no such body follows.
        auto at_cap = RdbBuilder()
                          .byte(0)
                          .length(string_cap)
                          .raw(std::string(string_cap, 'k'))
                          .string("v")
                          .eof();
        EXPECT_EQ(report_of(at_cap.out).key_count, 1u);
        expect_malformed(RdbBuilder().byte(0).length(string_cap + 1).eof().out,
            "string length 16777217 exceeds the 16777216-byte cap", 15);
        auto past_end = RdbBuilder().key(0, "k").length(1000).raw("short").out;
        expect_malformed(
            past_end, "unexpected end of file while skipping a value", past_end.size());
        // 254 is the third score byte that has no text after it; the old-type fixtures cover 253
        // and 255.
        const auto scores = RdbBuilder().key(3, "z").length(1).string("m").byte(254).eof().out;
        EXPECT_EQ(report_of(scores).key_count, 1u);
    }

    TEST(RdbDamage, FileErrorsAreIo)
    {
        RdbAnalyzer a;
        // Goes through the path-based entry point, unlike the tests above, so that opening the
        // file is covered; the failure must carry the system's text and not pose as a malformed
        // dump.
        auto r = a.analyze("/nonexistent/dump.rdb", {}, {});
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().as_io());
        EXPECT_NE(r.error().as_io()->text.find("No such file"), std::string::npos);
        EXPECT_EQ(a.file_extensions(), std::vector<std::string> { "rdb" });
        EXPECT_TRUE(a.size_caveat().starts_with("Sizes reflect each key's serialized footprint"));
    }

    // Damaged copies of a valid file: every outcome is a report or a malformed error at an
    // offset within the file; nothing crashes or reads past the bytes given.
    TEST(RdbDamage, MutatedFilesFailCleanly)
    {
        RdbBuilder b;
        // The size hint says 4 keys while 13 are written below, and the undamaged file is still
        // accepted: the hint is not held against the real count.
        b.aux("redis-ver", "7.0.15").select_db(0).resize(4, 1).expire_ms(1700000000000);
        for (const auto& f : old_type_fixtures())
            b.key(f.type, f.name).raw(f.value);
        b.key(0, "s").int32_string(123456).key(5, "z2").length(1).string("m").le(0, 8);
        b.key(18, "q").length(1).length(2).string(rdb_test::listpack({ "a" }));
        b.eof();
        // The starting file has to be valid, or the rounds below would fail early at one place and
        // test little else.
        ASSERT_TRUE(analyze_bytes(b.out));
        // A fixed seed and plain remainders, with no library distribution, give the same damage on
        // each platform, so a failing round can be repeated.
        std::mt19937 rng(7);
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = b.out;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[rng() % damaged.size()] = static_cast<char>(rng() % 256);
            // About one file in three is also cut, to anything from no bytes at all to one byte
            // short.
            if (rng() % 3 == 0)
                damaged.resize(rng() % damaged.size());
            auto r = analyze_bytes(damaged);
            if (!r) {
                ASSERT_NE(r.error().as_malformed(), nullptr) << r.error().text();
                // An offset equal to the size is allowed, because a file that ends too soon is
                // reported at its end.
                EXPECT_LE(r.error().as_malformed()->offset, damaged.size());
            }
        }
    }

} // namespace
} // namespace tarvo_db_redis::rdb
