/*
 * Reads known_hosts text into host entries, leaving out keys that the same text revokes. Each read
 * makes two passes through each_key_line: add_revoked collects the fingerprints of revoked keys,
 * then add_entries checks every other key against that list, which must be complete and sorted by
 * then. Keys are compared by the SHA-256 fingerprint of their decoded bytes. The variant with a
 * callback does the same work part by part, so that it can report progress and be stopped.
 */
#include "tarvo-core/import/known_hosts_file.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/text.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace tarvo_core::import {

namespace {

    // The position of a character is its 6-bit value; both the encoder and sextet rely on this
    // order.
    constexpr std::string_view ALPHABET
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int sextet(char c)
    {
        auto at = ALPHABET.find(c);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    }

    // Three bytes become four characters; a rest of one byte gives two and a rest of two gives
    // three, with no '=' added. A 32-byte digest therefore gives 10 * 4 + 3 = 43 characters.
    std::string encode_unpadded(const unsigned char* p, std::size_t n)
    {
        std::string out;
        for (std::size_t i = 0; i < n; i += 3) {
            std::uint32_t v = std::uint32_t(p[i]) << 16;
            if (i + 1 < n)
                v |= std::uint32_t(p[i + 1]) << 8;
            if (i + 2 < n)
                v |= p[i + 2];
            out += ALPHABET[(v >> 18) & 63];
            out += ALPHABET[(v >> 12) & 63];
            if (i + 1 < n)
                out += ALPHABET[(v >> 6) & 63];
            if (i + 2 < n)
                out += ALPHABET[v & 63];
        }
        return out;
    }

    // Accepts one leading '+', then one to five digits. The length cap keeps n at 99999 or less,
    // so it cannot overflow before the range check: "2222" gives 2222, "70000" gives nothing.
    std::optional<std::uint16_t> port_number(std::string_view s)
    {
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.empty() || s.size() > 5)
            return std::nullopt;
        std::uint32_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return n > 65535 ? std::nullopt : std::optional(static_cast<std::uint16_t>(n));
    }

    /// The host and port of one pattern of the host field; nothing for patterns to skip.
    std::optional<std::pair<std::string, std::uint16_t>> pattern_host(std::string_view p)
    {
        // Wildcards and negated patterns do not name one single host, so they yield no entry.
        if (p.empty() || p.find_first_of("*?") != std::string_view::npos || p.starts_with('!'))
            return std::nullopt;
        if (p.starts_with('[')) {
            // "[example]:2222" gives host "example" and port 2222; a port that does not parse
            // becomes 22. Without "]:" the text is kept whole as the host, brackets included.
            auto close = p.find("]:", 1);
            if (close != std::string_view::npos)
                return std::pair { std::string(p.substr(1, close - 1)),
                    port_number(p.substr(close + 2)).value_or(22) };
        }
        return std::pair { std::string(p), std::uint16_t(22) };
    }

} // namespace

// Decodes padded base64 and gives nothing for empty text, a length that is not a multiple of 4, a
// foreign character, misplaced padding or leftover bits. One byte string thus has one accepted
// spelling.
std::optional<std::string> decode_base64_strict(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' is allowed only as the third or fourth character of the last group. Once one is
            // seen, the check below refuses anything but another '=', so "AB=C" fails.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0 || (v[k] = sextet(c)) < 0)
                return std::nullopt;
        }
        // The four values fill 24 bits. "QQ==" gives 0x410000, the single byte 0x41, while "QR=="
        // gives 0x411000, whose low 16 bits are not zero, and is refused.
        std::uint32_t n = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12
            | std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
        // Bits below the last whole byte must be zero.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))
            return std::nullopt;
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

std::string sha256_fingerprint(std::string_view bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return encode_unpadded(digest.data(), digest.size());
}

namespace {

    /// Calls `line` with the fields of each line that names a key, and whether a "@revoked"
    /// marker (taken off the fields) stood before them.
    template <typename Line> void each_key_line(std::string_view text, Line&& line)
    {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            std::string_view row = text.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            // A last line without a newline is still handled; start then moves to the end and
            // stops the loop.
            start = end == std::string_view::npos ? text.size() : end + 1;
            if (row.ends_with('\r'))
                row.remove_suffix(1);
            row = tarvo_base::text::trim(row);
            // A '|' at the start marks a hashed host name, which cannot be listed. A hashed line
            // behind "@revoked" starts with '@' instead, so it passes here and its key still
            // counts as revoked.
            if (row.empty() || row.front() == '#' || row.front() == '|')
                continue;
            auto fields = model::split_white_space(row);
            const bool marked = row.front() == '@';
            // Of the markers only a revocation counts; a certificate authority is not a key of
            // a host.
            if (marked && fields.front() != "@revoked")
                continue;
            if (marked)
                fields.erase(fields.begin());
            // The fields are now host patterns, key type and base64 key, which lets both callers
            // index up to fields[2]; further fields are ignored.
            if (fields.size() < 3)
                continue;
            line(fields, marked);
        }
    }

} // namespace

namespace {

    void add_revoked(std::string_view text, std::vector<std::string>& out)
    {
        each_key_line(text, [&](const std::vector<std::string_view>& fields, bool revoked) {
            if (!revoked)
                return;
            if (auto blob = decode_base64_strict(fields[2]))
                out.push_back(sha256_fingerprint(*blob));
        });
    }

    // add_entries searches this list with binary_search, which needs it sorted; the same key
    // revoked on several lines is kept once.
    void sort_unique(std::vector<std::string>& keys)
    {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }

    /// Adds the entries of `text` to `read`, whose `revoked` is already whole.
    void add_entries(std::string_view text, KnownHostsRead& read)
    {
        each_key_line(text, [&](const std::vector<std::string_view>& fields, bool revoked) {
            if (revoked)
                return;
            auto blob = decode_base64_strict(fields[2]);
            if (!blob)
                return;
            std::string fingerprint = sha256_fingerprint(*blob);
            const bool refused
                = std::binary_search(read.revoked.begin(), read.revoked.end(), fingerprint);
            // One line yields an entry for each usable pattern: "a,b" gives two that share key
            // type and fingerprint. An empty piece between commas is skipped by pattern_host.
            std::string_view patterns = fields[0];
            while (true) {
                auto comma = patterns.find(',');
                if (auto host = pattern_host(patterns.substr(0, comma))) {
                    // Revocation is tested first, so a revoked key is counted here even if its
                    // host has control characters. The count is by pattern, not by line: "a,b,*.c"
                    // adds 2.
                    if (refused)
                        ++read.revoked_left_out;
                    else if (tarvo_base::text::has_control_character(host->first)
                        || tarvo_base::text::has_control_character(fields[1]))
                        read.hidden_characters.add(host->first);
                    else
                        read.entries.push_back({ std::move(host->first), host->second,
                            std::string(fields[1]), fingerprint, std::nullopt });
                }
                if (comma == std::string_view::npos)
                    break;
                patterns.remove_prefix(comma + 1);
            }
        });
    }

    /// The text cut after whole lines into parts of about `size` bytes.
    std::vector<std::string_view> parts_of(std::string_view text, std::size_t size)
    {
        std::vector<std::string_view> parts;
        while (!text.empty()) {
            // The search starts at offset `size`, so a part runs on to the end of the line there
            // and no line is split. With size 4, "ab\ncdef\ngh" is cut into "ab\ncdef\n" and "gh".
            const std::size_t newline
                = text.size() <= size ? std::string_view::npos : text.find('\n', size);
            const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
            parts.push_back(text.substr(0, end));
            text.remove_prefix(end);
        }
        return parts;
    }

} // namespace

std::vector<std::string> revoked_fingerprints(std::string_view text)
{
    std::vector<std::string> out;
    add_revoked(text, out);
    sort_unique(out);
    return out;
}

KnownHostsRead read_known_hosts_text(std::string_view text)
{
    KnownHostsRead read;
    // Must come before add_entries, which would otherwise let through a key revoked further down.
    read.revoked = revoked_fingerprints(text);
    add_entries(text, read);
    return read;
}

std::optional<KnownHostsRead> read_known_hosts_text(
    std::string_view text, const std::function<bool(std::size_t, std::size_t)>& go_on)
{
    constexpr std::size_t PART = 4u << 20;
    const auto parts = parts_of(text, PART);
    // Twice the text size, because both passes go over all parts and each adds its bytes to done.
    const std::size_t total = 2 * text.size();
    std::size_t done = 0;
    // Asks go_on before a part is handled, with the bytes finished so far; false abandons the
    // whole read, including entries already found. Without a callback nothing stops it.
    auto stopped = [&](std::string_view part) {
        const bool stop = go_on && !go_on(done, total);
        done += part.size();
        return stop;
    };
    KnownHostsRead read;
    // The revocations of the whole file first: a "@revoked" line anywhere revokes the key.
    for (auto part : parts) {
        if (stopped(part))
            return std::nullopt;
        add_revoked(part, read.revoked);
    }
    // Sorted once after the last part, since each part only appends its own fingerprints.
    sort_unique(read.revoked);
    for (auto part : parts) {
        if (stopped(part))
            return std::nullopt;
        add_entries(part, read);
    }
    // Reports completion with done equal to total; the answer is ignored because the result is
    // ready. For empty text this is the only call, with 0 and 0.
    if (go_on)
        (void)go_on(done, total);
    return read;
}

// Keeps only the entries; the revoked list, the count of those left out and the hidden-character
// record are dropped.
std::vector<model::KnownHost> parse_known_hosts_text(std::string_view text)
{
    return read_known_hosts_text(text).entries;
}

} // namespace tarvo_core::import
