#include "tarvo-core/model/text.hpp"

#include <cstdint>

namespace tarvo_core::model {

namespace {

    // Decodes the code point at `at`; sets `length` to its byte count. Invalid sequences give
    // U+FFFD of length 1, which is never white space.
    char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length)
    {
        auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
        std::uint8_t lead = byte(at);
        length = 1;
        if (lead < 0x80)
            return lead;
        std::size_t extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        if (extra == 0 || at + extra >= text.size())
            return 0xfffd;
        char32_t c = lead & (0x3f >> extra);
        for (std::size_t i = 1; i <= extra; ++i) {
            std::uint8_t b = byte(at + i);
            if ((b & 0xc0) != 0x80)
                return 0xfffd;
            c = (c << 6) | (b & 0x3f);
        }
        length = extra + 1;
        return c;
    }

} // namespace

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    auto pieces_begin = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        char32_t c = decode_at(text, at, length);
        if (!is_white_space(c)) {
            if (pieces_begin == std::string_view::npos)
                pieces_begin = at;
            end = at + length;
        }
        at += length;
    }
    if (pieces_begin == std::string_view::npos)
        return text.substr(0, 0);
    return text.substr(pieces_begin, end - pieces_begin);
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        char32_t c = decode_at(text, at, length);
        if (is_white_space(c)) {
            if (start != std::string_view::npos)
                pieces.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += length;
    }
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace tarvo_core::model
