/*
 * Splits console text into the arguments of one Redis command and measures its first line.
 * parse_command drops the comment lines, joins the rest, trims white space and trailing
 * semicolons, then walks the text once, character by character, with an escape flag and two quote
 * flags. Flags left set at the end become errors. redis_first_line_range works on its own and
 * counts characters, not bytes.
 */
#include "db/redis/driver/command_line.hpp"

#include "db/core/core/text.hpp"
#include "tarvo-base/text.hpp"

#include <optional>

namespace tarvo_db_redis::driver {

namespace text = tarvo_db_core::text;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;

namespace {

    DbError parse_error(const char* message)
    {
        return DbError::query(FormattedError::create(message));
    }

    bool is_comment(std::string_view line)
    {
        const auto t = text::trim_white_space(line);
        return !t.empty() && t.front() == '#';
    }

    using tarvo_base::text::hex_digit;

    // The byte of "\xNN" whose "x" is at `at`, as a name escaped in the key grid writes it.
    std::optional<char> hex_byte(std::string_view t, std::size_t at)
    {
        // Needs two more bytes after the "x", so a cut-off "\x4" yields nothing and the caller
        // then takes the "x" as a plain escaped letter.
        if (at + 2 >= t.size() || t[at] != 'x')
            return std::nullopt;
        const int high = hex_digit(t[at + 1]), low = hex_digit(t[at + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "\x4A" this is 4 * 16 + 10 = 74, the letter J.
        return static_cast<char>(high * 16 + low);
    }

} // namespace

tarvo_base::Result<std::vector<std::string>, DbError> parse_command(std::string_view input)
{
    std::string joined;
    bool first = true;
    while (true) {
        const auto nl = input.find('\n');
        std::string_view line = input.substr(0, nl);
        // A carriage return belongs to the line ending only when a newline follows.
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!is_comment(line)) {
            // The newline goes between kept lines, so a leading comment leaves no blank line: "#
            // note", "GET a" joins to "GET a".
            if (!first)
                joined += '\n';
            joined += line;
            first = false;
        }
        if (nl == std::string_view::npos)
            break;
        input.remove_prefix(nl + 1);
    }
    std::string_view t = text::trim_white_space(joined);
    while (!t.empty() && t.back() == ';')
        t.remove_suffix(1);
    // Trims again because "GET a ;" leaves a blank once its semicolon is gone.
    t = text::trim_white_space(t);
    std::vector<std::string> args;
    if (t.empty())
        return args;
    std::string current;
    // An argument that had quotes counts even when empty: "" is the empty text, as the
    // command generator writes it.
    bool quoted = false;
    bool escape = false, single = false, dbl = false;
    std::size_t i = 0;
    while (i < t.size()) {
        const auto [cp, len] = text::decode_utf8(t, i);
        const std::string_view ch = t.substr(i, len);
        // Must run before the step past the character, while i still points at the "x"; the 3
        // bytes skipped are the "x" and its two digits.
        if (escape && dbl)
            if (const auto byte = hex_byte(t, i)) {
                current += *byte;
                escape = false;
                i += 3;
                continue;
            }
        i += len;
        if (escape) {
            current += ch;
            escape = false;
        } else if (ch == "\\") {
            // Tested ahead of the quotes, so a backslash also escapes inside single quotes.
            escape = true;
        } else if (ch == "\"" && !single) {
            // Quotes only switch state and never end an argument: a"b c"d is the one argument ab
            // cd.
            dbl = !dbl;
            quoted = true;
        } else if (ch == "'" && !dbl) {
            single = !single;
            quoted = true;
        } else if (text::is_white_space(cp)) {
            if (single || dbl) {
                current += ch;
            } else {
                if (!current.empty() || quoted)
                    args.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it is cleared before reuse.
                current.clear();
                quoted = false;
            }
        } else {
            current += ch;
        }
    }
    // Checked first: text ending in a backslash inside an open quote is reported as a dangling
    // escape.
    if (escape)
        return tarvo_base::fail(parse_error("Dangling escape character in command"));
    if (single)
        return tarvo_base::fail(parse_error("Unterminated single-quoted string"));
    if (dbl)
        return tarvo_base::fail(parse_error("Unterminated double-quoted string"));
    if (!current.empty() || quoted)
        args.push_back(std::move(current));
    return args;
}

FirstLineRange redis_first_line_range(std::string_view input)
{
    std::string_view line = input.substr(0, input.find('\n'));
    if (line.size() < input.size() && line.ends_with('\r'))
        line.remove_suffix(1);
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < line.size();) {
        i += text::decode_utf8(line, i).second;
        ++n;
    }
    // Empty input still spans one column, 0 to 1.
    return { 0, 0, 0, n == 0 ? 1u : n };
}

} // namespace tarvo_db_redis::driver
