/*
 * Walks a Redis dump once, front to back, and adds up where its bytes go. After the header check,
 * each pass of the loop takes one record: an opcode sets the database number or the pending expiry
 * or is stepped over, while a key record has its value skipped and its size handed to the
 * Aggregator. That object keeps running totals and a bounded heap of the largest keys, and is
 * consumed to build the sorted report at the end opcode. A failed read ends the walk without a
 * report.
 */
#include "db/redis/rdb/analyzer.hpp"

#include "db/core/core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace tarvo_db_redis::rdb {

namespace {

    // The values index label_names and the totals in types_, so the names have to follow the order
    // here, and both arrays need one entry per label.
    enum class Label : std::uint8_t { String, List, Set, ZSet, Hash, Stream };
    constexpr std::array<const char*, 6> label_names { "string", "list", "set", "zset", "hash",
        "stream" };

    constexpr std::uint64_t progress_records = 4096;
    constexpr std::uint64_t progress_bytes = 4 * 1024 * 1024;

    DumpAnalysisError malformed(std::string message, std::uint64_t offset)
    {
        return DumpAnalysisError::malformed(std::move(message), offset);
    }

    // The text cut to at most `limit` bytes at a character boundary.
    std::string clipped(std::string text, std::size_t limit)
    {
        if (text.size() <= limit)
            return text;
        // The text is longer than the limit here, so text[cut] exists. A byte of the form 10xxxxxx
        // continues a character, so the cut moves back to that character's first byte: with a
        // limit of 1024 and a two-byte character at positions 1023 and 1024, 1023 bytes are kept.
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        return text;
    }

    struct HeapEntry {
        core::DumpKeyEntry entry;
        std::uint64_t seq = 0;
    };
    // Orders a min-heap: the smallest size, then the lowest sequence number, on top.
    bool after(const HeapEntry& a, const HeapEntry& b)
    {
        if (a.entry.size_bytes != b.entry.size_bytes)
            return a.entry.size_bytes > b.entry.size_bytes;
        return a.seq > b.seq;
    }

    struct Totals {
        std::uint64_t keys = 0;
        std::uint64_t bytes = 0;
    };

    class Aggregator {
    public:
        void account(const std::string& raw_key, Label label, std::uint64_t size,
            std::uint64_t database, std::optional<std::uint64_t> expires_at_ms)
        {
            std::string name = tarvo_db_core::text::utf8_lossy(raw_key);
            key_count_ += 1;
            total_bytes_ += size;
            auto& t = types_[static_cast<std::size_t>(label)];
            t.keys += 1;
            t.bytes += size;
            std::string prefix = clipped(key_prefix(name), kept_text_limit);
            auto it = prefixes_.find(prefix);
            // Once the table holds prefix_limit prefixes, a new one is counted under "(other)",
            // while known ones keep their own entry. "(other)" itself may come on top, making
            // 10,001 entries.
            if (it == prefixes_.end() && prefixes_.size() >= prefix_limit) {
                prefix = "(other)";
                it = prefixes_.find(prefix);
            }
            if (it == prefixes_.end())
                it = prefixes_.emplace(std::move(prefix), Totals {}).first;
            it->second.keys += 1;
            it->second.bytes += size;
            ++seq_;
            // A full heap has its smallest key in front, and a key no larger is turned away before
            // an entry is built for it. With the smallest at 120 bytes, a key of 120 is refused
            // and one of 121 replaces it. The totals above have counted it either way.
            if (heap_.size() >= top_key_limit && size <= heap_.front().entry.size_bytes)
                return;
            HeapEntry e { { clipped(std::move(name), kept_text_limit),
                              label_names[static_cast<std::size_t>(label)], size,
                              static_cast<std::uint32_t>(database), expires_at_ms },
                seq_ };
            if (heap_.size() >= top_key_limit) {
                std::pop_heap(heap_.begin(), heap_.end(), after);
                heap_.pop_back();
            }
            heap_.push_back(std::move(e));
            std::push_heap(heap_.begin(), heap_.end(), after);
        }

        core::DumpReport into_report() &&
        {
            core::DumpReport r;
            r.key_count = key_count_;
            r.total_bytes = total_bytes_;
            for (std::size_t i = 0; i < types_.size(); ++i)
                if (types_[i].keys > 0)
                    r.types.push_back({ label_names[i], types_[i].keys, types_[i].bytes });
            std::stable_sort(r.types.begin(), r.types.end(),
                [](const auto& a, const auto& b) { return a.total_bytes > b.total_bytes; });
            // Puts larger sizes first and, among equal sizes, the key read later. The sort breaks
            // the heap order and the loop below moves the entries out, which is why this method
            // consumes the object.
            std::sort(heap_.begin(), heap_.end(),
                [](const auto& a, const auto& b) { return after(a, b); });
            for (auto& e : heap_)
                r.top_keys.push_back(std::move(e.entry));
            for (auto& [prefix, totals] : prefixes_)
                r.prefixes.push_back({ prefix, totals.keys, totals.bytes });
            std::stable_sort(r.prefixes.begin(), r.prefixes.end(),
                [](const auto& a, const auto& b) { return a.total_bytes > b.total_bytes; });
            return r;
        }

    private:
        std::vector<HeapEntry> heap_;
        std::array<Totals, 6> types_ {};
        std::unordered_map<std::string, Totals> prefixes_;
        std::uint64_t key_count_ = 0;
        std::uint64_t total_bytes_ = 0;
        std::uint64_t seq_ = 0;
    };

    // Steps over a stream value field by field, as it has no total length to jump by. Types 19 and
    // 21 add five lengths after the first three and one per group, and type 21 widens a consumer's
    // fixed part from 8 to 16 bytes. One wrong width would make everything after it be read from
    // the wrong place.
    RdbResult<void> skip_stream(RdbReader& r, std::uint8_t type)
    {
        const auto nodes = TRY(r.read_length());
        for (std::uint64_t i = 0; i < nodes; ++i) {
            TRY(r.skip_string());
            TRY(r.skip_string());
        }
        for (int i = 0; i < 3; ++i)
            TRY(r.read_length());
        if (type >= 19)
            for (int i = 0; i < 5; ++i)
                TRY(r.read_length());
        const auto groups = TRY(r.read_length());
        for (std::uint64_t g = 0; g < groups; ++g) {
            TRY(r.skip_string());
            TRY(r.read_length());
            TRY(r.read_length());
            if (type >= 19)
                TRY(r.read_length());
            const auto pending = TRY(r.read_length());
            for (std::uint64_t p = 0; p < pending; ++p) {
                TRY(r.skip(16 + 8));
                TRY(r.read_length());
            }
            const auto consumers = TRY(r.read_length());
            for (std::uint64_t c = 0; c < consumers; ++c) {
                TRY(r.skip_string());
                TRY(r.skip(type == 21 ? 16 : 8));
                const auto owned = TRY(r.read_length());
                for (std::uint64_t o = 0; o < owned; ++o)
                    TRY(r.skip(16));
            }
        }
        return {};
    }

    // Skips the value of a key record; its label, or nothing for an unknown type.
    RdbResult<std::optional<Label>> skip_value(RdbReader& r, std::uint8_t type)
    {
        // Types 1 to 5 store their elements one by one. Types 9 to 13, 16, 17 and 20 pack the
        // whole value into a single string, so one skip passes it.
        switch (type) {
        case 0:
            TRY(r.skip_string());
            return Label::String;
        case 1:
            TRY(skip_string_list(r, 1));
            return Label::List;
        case 2:
            TRY(skip_string_list(r, 1));
            return Label::Set;
        case 3: {
            const auto n = TRY(r.read_length());
            for (std::uint64_t i = 0; i < n; ++i) {
                TRY(r.skip_string());
                const auto len = TRY(r.read_u8());
                // The score is text behind a length byte: "1.5" is a 3 and three bytes. The
                // lengths 253 to 255 stand for not-a-number and the infinities and have no text
                // after them.
                if (len < 253)
                    TRY(r.skip(len));
            }
            return Label::ZSet;
        }
        case 4:
            TRY(skip_string_list(r, 2));
            return Label::Hash;
        case 5: {
            const auto n = TRY(r.read_length());
            for (std::uint64_t i = 0; i < n; ++i) {
                TRY(r.skip_string());
                TRY(r.skip(8));
            }
            return Label::ZSet;
        }
        case 9:
        case 13:
        case 16:
            TRY(r.skip_string());
            return Label::Hash;
        case 10:
            TRY(r.skip_string());
            return Label::List;
        case 11:
        case 20:
            TRY(r.skip_string());
            return Label::Set;
        case 12:
        case 17:
            TRY(r.skip_string());
            return Label::ZSet;
        case 14: {
            const auto n = TRY(r.read_length());
            for (std::uint64_t i = 0; i < n; ++i)
                TRY(r.skip_string());
            return Label::List;
        }
        case 18: {
            const auto n = TRY(r.read_length());
            for (std::uint64_t i = 0; i < n; ++i) {
                TRY(r.read_length());
                TRY(r.skip_string());
            }
            return Label::List;
        }
        case 15:
        case 19:
        case 21:
            TRY(skip_stream(r, type));
            return Label::Stream;
        default:
            // The layout of such a value is not known, so the walk cannot go past it and the
            // caller has to stop.
            return std::optional<Label> {};
        }
    }

    RdbResult<void> check_header(RdbReader& r)
    {
        char header[9];
        TRY(r.read_exact(header, sizeof header));
        if (std::memcmp(header, "REDIS", 5) != 0)
            return tarvo_base::fail(malformed("missing REDIS magic header", 0));
        for (int i = 5; i < 9; ++i)
            if (header[i] < '0' || header[i] > '9')
                return tarvo_base::fail(malformed("RDB version field is not ASCII digits", 5));
        return {};
    }

    std::uint64_t little_endian(const unsigned char* b, std::size_t n)
    {
        std::uint64_t v = 0;
        // Starts at the last, most significant byte: 0x10 0x27 gives 0x27, then 0x2710, which is
        // 10000. More than 8 bytes would push the top ones out of the result.
        for (std::size_t i = n; i-- > 0;)
            v = (v << 8) | b[i];
        return v;
    }

} // namespace

std::string key_prefix(std::string_view name)
{
    // The first separator of any kind decides: "a.b:c" counts under "a.". Longer names without one
    // share a single entry, so they do not fill the prefix table.
    const auto at = name.find_first_of(":./|");
    if (at != std::string_view::npos)
        return std::string(name.substr(0, at + 1));
    if (name.size() <= 32)
        return std::string(name);
    return "(no prefix)";
}

std::string RdbAnalyzer::size_caveat() const
{
    return "Sizes reflect each key's serialized footprint in the RDB file, not its footprint in "
           "live Redis memory. Allocator overhead and Redis's in-memory encodings (ziplists, "
           "listpacks, hash tables) mean the two numbers diverge, sometimes significantly.";
}

tarvo_base::Result<core::DumpReport, DumpAnalysisError> analyze_reader(RdbReader& r,
    std::optional<std::uint64_t> file_size, const core::DumpAnalyzer::Progress& progress,
    const core::DumpAnalyzer::Cancel& cancel)
{
    TRY(check_header(r));
    Aggregator totals;
    std::uint64_t database = 0;
    std::optional<std::uint64_t> expiry;
    std::uint64_t records = 0;
    std::uint64_t reported_at = 0;
    for (;;) {
        // Asked once per record, so a value being skipped is finished before a cancellation takes
        // effect.
        if (cancel && cancel())
            return tarvo_base::fail(DumpAnalysisError::cancelled());
        const std::uint64_t start = r.pos();
        const std::uint8_t b = TRY(r.read_u8());
        // Bytes from 0xF4 up are opcodes, lower ones the value type of a key. An opcode without a
        // case ends the walk, since the extent of its data is not known.
        if (b >= 0xF4) {
            switch (b) {
            case 0xF8:
                TRY(r.read_length());
                break;
            case 0xF9:
                TRY(r.read_u8());
                break;
            case 0xFA:
                TRY(r.skip_string());
                TRY(r.skip_string());
                break;
            case 0xFB:
                TRY(r.read_length());
                TRY(r.read_length());
                break;
            case 0xFC: {
                unsigned char ms[8];
                TRY(r.read_exact(ms, 8));
                expiry = little_endian(ms, 8);
                break;
            }
            case 0xFD: {
                unsigned char s[4];
                TRY(r.read_exact(s, 4));
                // Seconds become milliseconds, so both expiry opcodes store the same unit:
                // 1700000000 becomes 1700000000000. The product is 64 bits wide, which a 4-byte
                // count of seconds cannot overflow.
                expiry = little_endian(s, 4) * 1000;
                break;
            }
            case 0xFE:
                database = TRY(r.read_length());
                break;
            case 0xFF:
                TRY(r.try_skip_checksum());
                // Reports the final position whatever the thresholds below say. This is the one
                // exit that yields a report.
                if (progress)
                    progress(r.pos(), file_size);
                return std::move(totals).into_report();
            default:
                return tarvo_base::fail(malformed(
                    fmt::format("unsupported opcode 0x{:02X} is not implemented", b), start));
            }
        } else {
            const auto key = TRY(r.read_string());
            const auto label = TRY(skip_value(r, b));
            if (!label)
                return tarvo_base::fail(
                    malformed(fmt::format("unknown value type 0x{:02X}", b), start));
            // The start is the position of the type byte, so opcodes ahead of the key are not
            // counted. Key "ab" with value "xyz", each behind a one-byte length, takes 1 + 3 + 4 =
            // 8 bytes.
            totals.account(key, *label, r.pos() - start, database, expiry);
            // An expiry is read before the key it belongs to and holds for that key alone; without
            // the reset the next key would inherit it. The database number stays until another
            // 0xFE.
            expiry.reset();
        }
        // Opcodes count as records too. The byte threshold shows progress through a few huge
        // values, the record threshold through many small ones.
        ++records;
        if (progress
            && (records % progress_records == 0 || r.pos() - reported_at >= progress_bytes)) {
            progress(r.pos(), file_size);
            reported_at = r.pos();
        }
    }
}

tarvo_base::Result<core::DumpReport, DumpAnalysisError> RdbAnalyzer::analyze(
    const std::string& path, const Progress& progress, const Cancel& cancel) const
{
    auto file = FileSource::open(path);
    if (!file)
        return tarvo_base::fail(DumpAnalysisError::io(std::move(file.error())));
    const auto size = (*file)->size();
    RdbReader reader(**file);
    return analyze_reader(reader, size, progress, cancel);
}

} // namespace tarvo_db_redis::rdb
