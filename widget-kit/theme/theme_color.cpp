/*
 * Turns hex colour text into float channels, reads a theme colour from JSON, and escapes text for
 * error messages. read_theme_color accepts a string or an object and passes the hex text to
 * HexColor::parse, but replaces that function's detailed error with one fixed message.
 * HexColor::parse quotes its input through debug_quoted, so control characters in a theme cannot
 * break up the message.
 */
#include "widget-kit/theme/theme_color.hpp"

#include "tarvo-base/text.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

namespace widget_kit::theme {

namespace {

    // Both letter cases are accepted: 'b' and 'B' give 11. Anything else gives no value, which the
    // caller turns into an error.
    std::optional<int> digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return std::nullopt;
    }

} // namespace

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    // The bytes are taken as unsigned so that those of a multi-byte UTF-8 character compare above
    // 0x20 and are copied unchanged, not escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

tarvo_base::Result<HexColor, std::string> HexColor::parse(std::string_view text)
{
    std::string_view t = tarvo_base::text::trim(text);
    bool ascii = true;
    // Lengths are counted in bytes, so "#é1" has the four bytes of a short colour. This check
    // gives it the message about the expected forms and not the one about a bad digit.
    for (std::size_t i = 1; i < t.size(); ++i)
        if (static_cast<unsigned char>(t[i]) >= 0x80)
            ascii = false;
    std::size_t n = t.size();
    if (n == 0 || t[0] != '#' || !(n == 4 || n == 5 || n == 7 || n == 9) || !ascii)
        return tarvo_base::fail("invalid hex color " + debug_quoted(text)
            + ": expected #rgb, #rgba, #rrggbb, or #rrggbbaa");
    // Alpha starts at 255, so the forms with three channels come out opaque.
    int ch[4] = { 0, 0, 0, 255 };
    bool short_form = n <= 5;
    std::size_t count = (n == 4 || n == 7) ? 3 : 4;
    for (std::size_t k = 0; k < count; ++k) {
        if (short_form) {
            auto d = digit(t[1 + k]);
            if (!d)
                return tarvo_base::fail(
                    "invalid hex color " + debug_quoted(text) + ": invalid digit found in string");
            // Multiplying by 17 repeats the digit: 'a' is 10, and 170 is 0xaa, the same as writing
            // "aa".
            ch[k] = *d * 17;
        } else {
            // Channel k takes the two characters from 1 + 2k. In "#1e90ff", channel 1 reads '9'
            // and '0', which gives 9 * 16 + 0 = 144.
            auto hi = digit(t[1 + 2 * k]), lo = digit(t[2 + 2 * k]);
            if (!hi || !lo)
                return tarvo_base::fail(
                    "invalid hex color " + debug_quoted(text) + ": invalid digit found in string");
            ch[k] = *hi * 16 + *lo;
        }
    }
    return HexColor { ch[0] / 255.0f, ch[1] / 255.0f, ch[2] / 255.0f, ch[3] / 255.0f };
}

tarvo_base::Result<ThemeColor, std::string> read_theme_color(const nlohmann::json& value)
{
    if (value.is_string()) {
        if (auto c = HexColor::parse(value.get_ref<const std::string&>()))
            return ThemeColor { *c };
    } else if (value.is_object()) {
        auto hex = value.find("hex");
        auto alpha = value.find("alpha");
        // Both keys are needed: an object with `hex` alone fails, even if the hex text has its own
        // alpha.
        if (hex != value.end() && alpha != value.end() && hex->is_string() && alpha->is_number()) {
            if (auto c = HexColor::parse(hex->get_ref<const std::string&>()))
                return ThemeColor { HexWithAlpha { *c, alpha->get<float>() } };
        }
    }
    // A wrong type, an absent key and bad hex text all end here with the same message.
    return tarvo_base::fail(std::string(kBadThemeColor));
}

} // namespace widget_kit::theme
