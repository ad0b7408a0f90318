/*
 * Cuts a request text into single statements and leaves the judgement of where one ends to
 * sqlite3_complete. Each ';' is only a candidate: the text since the last cut is tested there, and
 * if SQLite calls it incomplete the scan runs on to the next one. Pieces with nothing to run are
 * recognized by skipping white space, comments, byte order marks and ';' until something else or
 * the end appears.
 */
#include "db/sqlite/driver/statement_split.hpp"

#include "tarvo-base/text.hpp"

#include <sqlite3.h>

namespace tarvo_db_sqlite::driver {

namespace {

    bool is_white(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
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
    // Loops because comments and white space can alternate. A line comment without a newline uses
    // up the whole rest, just as an unterminated block comment does.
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
        // In SELECT ';'; the first ';' lies inside the quotes, so the candidate is incomplete and
        // start stays put; the second one ends the statement.
        if (sqlite3_complete(candidate.c_str()) == 0)
            continue;
        if (sqlite_fragment_has_statement(candidate))
            out.emplace_back(tarvo_base::text::trim_ascii(candidate));
        start = i + 1;
    }
    // Text after the last cut counts as well, so a final statement needs no ';', and an unfinished
    // one is passed on as it stands.
    auto const rest = text.substr(start);
    if (sqlite_fragment_has_statement(rest))
        out.emplace_back(tarvo_base::text::trim_ascii(rest));
    return out;
}

std::vector<std::string> split_sql_statements(std::string_view text)
{
    // A ';' inside a trigger body does not end the statement; SQLite's own completeness
    // test decides, as for row-limited requests.
    return split_complete_statements(text);
}

} // namespace tarvo_db_sqlite::driver
