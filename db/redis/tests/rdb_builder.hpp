#pragma once

// Writes RDB bytes by the published format, for byte-exact fixtures of the value types a
// current server no longer writes, and for damaged files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rdb_test {

class RdbBuilder {
public:
    explicit RdbBuilder(std::string_view version = "0010") { out = "REDIS" + std::string(version); }

    RdbBuilder& byte(std::uint8_t b)
    {
        out.push_back(static_cast<char>(b));
        return *this;
    }
    RdbBuilder& raw(std::string_view bytes)
    {
        out += bytes;
        return *this;
    }
    RdbBuilder& length(std::uint64_t n)
    {
        if (n < 64)
            return byte(static_cast<std::uint8_t>(n));
        if (n < 16384)
            return byte(static_cast<std::uint8_t>(0x40 | (n >> 8)))
                .byte(static_cast<std::uint8_t>(n));
        if (n <= 0xFFFFFFFFull) {
            byte(0x80);
            for (int s = 24; s >= 0; s -= 8)
                byte(static_cast<std::uint8_t>(n >> s));
            return *this;
        }
        byte(0x81);
        for (int s = 56; s >= 0; s -= 8)
            byte(static_cast<std::uint8_t>(n >> s));
        return *this;
    }
    RdbBuilder& string(std::string_view s) { return length(s.size()).raw(s); }
    RdbBuilder& int8_string(std::int8_t v) { return byte(0xC0).byte(static_cast<std::uint8_t>(v)); }
    RdbBuilder& int16_string(std::int16_t v)
    {
        const auto u = static_cast<std::uint16_t>(v);
        return byte(0xC1).byte(u & 0xFF).byte(u >> 8);
    }
    RdbBuilder& int32_string(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        byte(0xC2);
        for (int s = 0; s < 32; s += 8)
            byte(static_cast<std::uint8_t>(u >> s));
        return *this;
    }
    /// An LZF string of the given compressed bytes and declared length.
    RdbBuilder& lzf_string(std::string_view compressed, std::uint64_t uncompressed)
    {
        return byte(0xC3).length(compressed.size()).length(uncompressed).raw(compressed);
    }
    RdbBuilder& le(std::uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    RdbBuilder& select_db(std::uint64_t db) { return byte(0xFE).length(db); }
    RdbBuilder& aux(std::string_view k, std::string_view v)
    {
        return byte(0xFA).string(k).string(v);
    }
    RdbBuilder& resize(std::uint64_t a, std::uint64_t b) { return byte(0xFB).length(a).length(b); }
    RdbBuilder& expire_ms(std::uint64_t ms) { return byte(0xFC).le(ms, 8); }
    RdbBuilder& expire_s(std::uint32_t s) { return byte(0xFD).le(s, 4); }
    RdbBuilder& key(std::uint8_t type, std::string_view name) { return byte(type).string(name); }
    RdbBuilder& eof(bool checksum = true)
    {
        byte(0xFF);
        if (checksum)
            raw(std::string(8, '\x5a'));
        return *this;
    }

    std::string out;
};

/// A ziplist of the given string entries (each shorter than 64 bytes), as the published
/// ziplist layout writes them: zlbytes, zltail, zllen, entries (prevlen, encoding, data), 0xFF.
inline std::string ziplist(const std::vector<std::string>& entries)
{
    std::string body;
    std::size_t prev = 0, tail = 10;
    for (const auto& e : entries) {
        tail = 10 + body.size();
        std::string entry;
        entry.push_back(static_cast<char>(prev));
        entry.push_back(static_cast<char>(e.size())); // 00pppppp: string of up to 63 bytes
        entry += e;
        prev = entry.size();
        body += entry;
    }
    std::string out;
    const std::uint32_t total = static_cast<std::uint32_t>(10 + body.size() + 1);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(total >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(tail >> (8 * i)));
    out.push_back(static_cast<char>(entries.size()));
    out.push_back(static_cast<char>(entries.size() >> 8));
    out += body;
    out.push_back('\xff');
    return out;
}

/// A zipmap of field/value pairs (each shorter than 254 bytes): zmlen, then (len key, len,
/// free 0, value) per pair, then 0xFF.
inline std::string zipmap(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    out.push_back(static_cast<char>(pairs.size()));
    for (const auto& [k, v] : pairs) {
        out.push_back(static_cast<char>(k.size()));
        out += k;
        out.push_back(static_cast<char>(v.size()));
        out.push_back('\0');
        out += v;
    }
    out.push_back('\xff');
    return out;
}

/// A listpack of string entries (each shorter than 64 bytes): total bytes, count, entries
/// (encoding 10xxxxxx, data, backlen), 0xFF.
inline std::string listpack(const std::vector<std::string>& entries)
{
    std::string body;
    for (const auto& e : entries) {
        body.push_back(static_cast<char>(0x80 | e.size()));
        body += e;
        body.push_back(static_cast<char>(1 + e.size()));
    }
    std::string out;
    const std::uint32_t total = static_cast<std::uint32_t>(6 + body.size() + 1);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(total >> (8 * i)));
    out.push_back(static_cast<char>(entries.size()));
    out.push_back(static_cast<char>(entries.size() >> 8));
    out += body;
    out.push_back('\xff');
    return out;
}

} // namespace rdb_test
