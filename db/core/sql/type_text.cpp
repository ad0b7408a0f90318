/*
 * Accepts or refuses a column type in two stages. The first refuses forbidden bytes and comment
 * markers wherever they stand, even inside quotes. The second moves a Cursor through a fixed
 * shape: names joined by dots or spaces, then optional arguments in parentheses, then an optional
 * "[]", after which the text must end. The stages depend on their order: control characters are
 * gone by the second, so a '\0' from peek can only mean the end.
 */
#include "db/core/sql/type_text.hpp"

#include <cctype>

namespace tarvo_db_core::sql {

namespace {

    // The cast matters because std::isalpha is undefined for negative values, which a plain char
    // can hold.
    bool letter(char c)
    {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    }
    bool digit(char c)
    {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    }

    struct Cursor {
        std::string_view s;
        std::size_t i = 0;
        bool at_end() const { return i >= s.size(); }
        char peek() const { return at_end() ? '\0' : s[i]; }
        void spaces()
        {
            while (!at_end() && s[i] == ' ')
                ++i;
        }
        // Moves past one name on success and leaves the position alone on failure. A quoted name
        // may contain spaces but not be empty.
        bool name()
        {
            if (peek() == '"') {
                std::size_t j = i + 1, n = 0;
                while (j < s.size()
                    && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'
                        || s[j] == ' ')) {
                    ++j;
                    ++n;
                }
                if (j >= s.size() || s[j] != '"' || n == 0)
                    return false;
                i = j + 1;
                return true;
            }
            if (!letter(peek()) && peek() != '_')
                return false;
            while (!at_end() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                ++i;
            return true;
        }
    };

} // namespace

bool is_valid_type_text(std::string_view type)
{
    if (type.empty())
        return false;
    for (char ch : type) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || ch == ';' || ch == '\\')
            return false;
    }
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    for (std::size_t i = 0; i + 1 < type.size(); ++i) {
        auto a = static_cast<unsigned char>(type[i]), b = static_cast<unsigned char>(type[i + 1]);
        if (a == 0xC2 && b >= 0x80 && b <= 0x9F)
            return false;
    }
    if (type.find("--") != std::string_view::npos || type.find("/*") != std::string_view::npos
        || type.find("*/") != std::string_view::npos)
        return false;
    std::size_t b = type.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return false;
    std::size_t e = type.find_last_not_of(" \t");
    Cursor c { type.substr(b, e - b + 1) };
    if (!c.name())
        return false;
    while (true) {
        std::size_t save = c.i;
        // No space is allowed around the dot: public.my_type passes, public . my_type does not.
        if (c.peek() == '.') {
            ++c.i;
            if (!c.name())
                return false;
            continue;
        }
        c.spaces();
        // A further word needs at least one space before it, so double precision passes while "a"b
        // is refused.
        if (c.i > save && (letter(c.peek()) || c.peek() == '_' || c.peek() == '"')) {
            if (!c.name())
                return false;
            continue;
        }
        break;
    }
    c.spaces();
    if (c.peek() == '(') {
        ++c.i;
        while (!c.at_end() && c.peek() != ')') {
            char ch = c.peek();
            // Letters are accepted only inside quotes here, so varchar(max) is refused.
            if (ch == ' ' || ch == ',' || digit(ch)) {
                ++c.i;
            } else if (ch == '\'') {
                // A doubled quote needs no special case: 'it''s' is read as 'it' followed directly
                // by 's'.
                auto close = c.s.find('\'', c.i + 1);
                if (close == std::string_view::npos)
                    return false;
                c.i = close + 1;
            } else {
                return false;
            }
        }
        if (c.peek() != ')')
            return false;
        ++c.i;
        c.spaces();
    }
    // Just one pair of brackets is taken, so int[][] fails the end check below, as do words after
    // the parentheses, such as timestamp(3) with time zone.
    if (c.s.substr(c.i, 2) == "[]") {
        c.i += 2;
        c.spaces();
    }
    return c.at_end();
}

} // namespace tarvo_db_core::sql
