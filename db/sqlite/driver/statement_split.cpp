#include "db/sqlite/driver/statement_split.hpp"

#include <sqlite3.h>

namespace tarvo_db_sqlite::driver {

namespace {

    bool is_white(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    std::string trimmed(std::string_view text)
    {
        auto const first = text.find_first_not_of(" \t\n\r\f\v");
        if (first == std::string_view::npos)
            return {};
        auto const last = text.find_last_not_of(" \t\n\r\f\v");
        return std::string(text.substr(first, last - first + 1));
    }

    // Skips white space including the Unicode spaces SQL texts carry in practice (NBSP, BOM-free).
    std::string_view skip_white(std::string_view text)
    {
        while (!text.empty()) {
            if (is_white(text.front())) {
                text.remove_prefix(1);
            } else if (text.starts_with("\xC2\xA0")) {
                text.remove_prefix(2);
            } else {
                break;
            }
        }
        return text;
    }

} // namespace

std::string_view strip_leading_comments(std::string_view text)
{
    while (true) {
        text = skip_white(text);
        if (text.starts_with("--")) {
            auto const end = text.find('\n');
            text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        } else if (text.starts_with("/*")) {
            auto const end = text.find("*/", 2);
            if (end == std::string_view::npos)
                return {};
            text = text.substr(end + 2);
        } else {
            return text;
        }
    }
}

bool sqlite_fragment_has_statement(std::string_view text)
{
    while (true) {
        text = skip_white(text);
        text = strip_leading_comments(text);
        if (text.empty())
            return false;
        text = skip_white(text);
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
            continue;
        }
        if (text.empty())
            return false;
        if (text.front() == ';') {
            text.remove_prefix(1);
            continue;
        }
        return true;
    }
}

std::vector<std::string> split_complete_statements(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ';')
            continue;
        std::string const candidate(text.substr(start, i + 1 - start));
        if (sqlite3_complete(candidate.c_str()) == 0)
            continue;
        if (sqlite_fragment_has_statement(candidate))
            out.push_back(trimmed(candidate));
        start = i + 1;
    }
    auto const rest = text.substr(start);
    if (sqlite_fragment_has_statement(rest))
        out.push_back(trimmed(rest));
    return out;
}

std::vector<std::string> split_sql_statements(std::string_view text)
{
    // A ';' inside a trigger body does not end the statement; SQLite's own completeness
    // test decides, as for row-limited requests.
    return split_complete_statements(text);
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const b = static_cast<unsigned char>(bytes[i]);
        int len = b < 0x80     ? 1
            : (b >> 5) == 0x6  ? 2
            : (b >> 4) == 0xE  ? 3
            : (b >> 3) == 0x1E ? 4
                               : 0;
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= bytes.size();
        for (int k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0xC0)
                == 0x80;
        if (ok && len > 1) {
            // Reject overlong forms and surrogates.
            auto const b1 = static_cast<unsigned char>(bytes[i + 1]);
            ok = !(len == 2 && b < 0xC2) && !(len == 3 && b == 0xE0 && b1 < 0xA0)
                && !(len == 3 && b == 0xED && b1 >= 0xA0) && !(len == 4 && b == 0xF0 && b1 < 0x90)
                && !(len == 4 && (b > 0xF4 || (b == 0xF4 && b1 >= 0x90)));
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes.substr(i, static_cast<std::size_t>(len)));
        i += static_cast<std::size_t>(len);
    }
    return out;
}

} // namespace tarvo_db_sqlite::driver
