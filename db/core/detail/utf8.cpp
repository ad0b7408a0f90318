#include "db/core/detail/utf8.hpp"

#include <utf8proc.h>

#include <string>

namespace tarvo_db_core::utf8 {

std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i)
{
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return { b0, 1 };
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
        static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0)
        return { 0xFFFD, 1 };
    return { static_cast<char32_t>(cp), static_cast<std::size_t>(n) };
}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::size_t white_space_len(std::string_view s, std::size_t i)
{
    if (i >= s.size())
        return 0;
    auto [cp, len] = decode(s, i);
    return is_white_space(cp) ? len : 0;
}

bool is_alphabetic(char32_t c)
{
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT
        || cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_LO
        || cat == UTF8PROC_CATEGORY_NL;
}

bool is_alphanumeric(char32_t c)
{
    if (is_alphabetic(c))
        return true;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NO;
}

std::string ascii_upper(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string unicode_lower(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decode(s, i);
        if (cp == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
            out += s[i]; // keep malformed bytes as they were
        } else {
            utf8proc_uint8_t buf[8];
            auto n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        }
        i += len;
    }
    return out;
}

} // namespace tarvo_db_core::utf8
