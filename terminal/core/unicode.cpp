#include "terminal/core/unicode.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <memory>

namespace terminal::core {

namespace detail {

    int lookup_width(char32_t c)
    {
        if (c < 0x7F)
            return c >= 0x20 ? 1 : 0;
        if (c < 0xA0)
            return 0;
        auto category = utf8proc_category(utf8proc_int32_t(c));
        // Format characters (ZWJ, ZWNJ, soft hyphen...) and marks occupy no cell of their own.
        if (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME
            || category == UTF8PROC_CATEGORY_CF)
            return 0;
        int w = utf8proc_charwidth(utf8proc_int32_t(c));
        if (w < 0)
            return 1;
        return w > 2 ? 2 : w;
    }

    namespace {

        const int8_t* build_width_table()
        {
            static int8_t table[WIDTH_TABLE_SIZE];
            for (char32_t i = 0; i < WIDTH_TABLE_SIZE; ++i)
                table[i] = int8_t(lookup_width(i));
            return table;
        }

    } // namespace

    const int8_t* const width_table = build_width_table();

} // namespace detail

std::optional<std::string> decode_base64(std::string_view text)
{
    static constexpr auto table = [] {
        std::array<int8_t, 256> t {};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[uint8_t(alphabet[i])] = int8_t(i);
        return t;
    }();
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        int v = table[uint8_t(ch)];
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace terminal::core
