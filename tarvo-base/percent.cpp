/*
 * Encodes bytes one at a time and decodes leniently, with a check of the decoded whole at the end.
 */
#include "tarvo-base/percent.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

namespace tarvo_base {

namespace {

    bool unreserved(unsigned char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
    }

    using tarvo_base::text::hex_digit;

} // namespace

std::string percent_encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // The high half comes first: byte 0xE9 gives "%E9".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two more bytes after the percent sign. A cut-off "%4" or a non-hex "%zz" is no
        // error: the sign is copied and the rest read as plain text.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // Checked only once everything is decoded, because one character may span several escapes, as
    // in "%C3%A9".
    if (!utf8::is_valid(out))
        return std::nullopt;
    return out;
}

} // namespace tarvo_base
