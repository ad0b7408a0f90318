/*
 * Classifies code points by their utf8proc general category and lower-cases whole UTF-8 texts one
 * code point at a time.
 */
#include "db/core/detail/utf8.hpp"

#include <utf8proc.h>

#include <string>

namespace tarvo_db_core::utf8 {

bool is_alphabetic(char32_t c)
{
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT
        || cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_LO
        || cat == UTF8PROC_CATEGORY_NL;
}

bool is_alphanumeric(char32_t c)
{
    // Beyond letters this accepts decimal digits and other numbers such as the fraction one half.
    if (is_alphabetic(c))
        return true;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NO;
}

std::string unicode_lower(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decode(s, i);
        // A genuine U+FFFD takes three bytes, so length 1 marks a malformed byte. Copying it,
        // instead of encoding U+FFFD, keeps the input's bytes.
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
