#include "tarvo-core/import/known_hosts_file.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/text.hpp"

#include <openssl/sha.h>

#include <array>

namespace tarvo_core::import {

namespace {

    constexpr std::string_view ALPHABET
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int sextet(char c)
    {
        auto at = ALPHABET.find(c);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    }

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
        if (p.empty() || p.find_first_of("*?") != std::string_view::npos || p.starts_with('!'))
            return std::nullopt;
        if (p.starts_with('[')) {
            auto close = p.find("]:", 1);
            if (close != std::string_view::npos)
                return std::pair { std::string(p.substr(1, close - 1)),
                    port_number(p.substr(close + 2)).value_or(22) };
        }
        return std::pair { std::string(p), std::uint16_t(22) };
    }

} // namespace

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
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0 || (v[k] = sextet(c)) < 0)
                return std::nullopt;
        }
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

std::vector<model::KnownHost> parse_known_hosts_text(std::string_view text)
{
    std::vector<model::KnownHost> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = tarvo_base::text::trim(line);
        if (line.empty() || line.front() == '#' || line.front() == '@' || line.front() == '|')
            continue;
        auto fields = model::split_white_space(line);
        if (fields.size() < 3)
            continue;
        auto blob = decode_base64_strict(fields[2]);
        if (!blob)
            continue;
        std::string fingerprint = sha256_fingerprint(*blob);
        std::string_view patterns = fields[0];
        while (true) {
            auto comma = patterns.find(',');
            if (auto host = pattern_host(patterns.substr(0, comma)))
                out.push_back({ std::move(host->first), host->second, std::string(fields[1]),
                    fingerprint, std::nullopt });
            if (comma == std::string_view::npos)
                break;
            patterns.remove_prefix(comma + 1);
        }
    }
    return out;
}

} // namespace tarvo_core::import
