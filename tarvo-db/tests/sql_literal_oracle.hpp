#pragma once

// A judge of the literals the engines' dialects write, read with a lexer of each engine's own
// rules: the literal must lex whole (every quote closed, no comment, no statement end, no
// placeholder, no name), use no word but the writers' own, and, where the server's settings
// change how backslashes read (PostgreSQL's standard_conforming_strings, MariaDB's
// NO_BACKSLASH_ESCAPES, Amazon Redshift), lex the same under both readings. A text must read
// back as the very text, a decimal must be a plain number or NULL.

#include "db/core/connection/profile.hpp"
#include "db/core/core/value.hpp"

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sql_literal_oracle {

using tarvo_db_core::connection::DriverKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::core::ValueKind;

enum class Lexer : std::uint8_t {
    Standard,
    Postgres,
    Mysql,
    Sqlite,
    Mssql,
    Clickhouse,
    Redshift,
    Mongo
};

inline Lexer lexer_of(DriverKind kind)
{
    switch (kind) {
    case DriverKind::PostgreSQL:
        return Lexer::Postgres;
    case DriverKind::MySQL:
    case DriverKind::MariaDB:
        return Lexer::Mysql;
    case DriverKind::SQLite:
    case DriverKind::Turso:
        return Lexer::Sqlite;
    case DriverKind::SqlServer:
        return Lexer::Mssql;
    case DriverKind::ClickHouse:
        return Lexer::Clickhouse;
    case DriverKind::Redshift:
        return Lexer::Redshift;
    case DriverKind::MongoDB:
        return Lexer::Mongo;
    default:
        return Lexer::Standard;
    }
}

struct Token {
    enum Kind : std::uint8_t { Word, Number, String, Punct } kind = Punct;
    /// A word's or number's text, a punctuation mark, or a string's bytes as the server reads
    /// them (a hexadecimal string already turned into its bytes).
    std::string text;
    std::size_t end = 0;
    /// An N'' string (SQL Server's Unicode text).
    bool national = false;
};

struct Lexed {
    std::vector<Token> tokens;
    std::string error;
};

inline bool word_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool digit(char c)
{
    return c >= '0' && c <= '9';
}

inline std::optional<std::string> unhex(std::string_view h)
{
    if (h.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < h.size(); i += 2) {
        int v = 0;
        for (char c : h.substr(i, 2)) {
            const int d = digit(c)       ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return out;
}

// One quoted string from `i` (at its opening quote). `escapes`: a backslash takes the next
// character (the C escapes \0 \n \t \r \b \Z \xHH read as their bytes). `doubled`: two quotes
// are one. `strict`: a raw control character is an error (JSON).
inline std::optional<std::string> quoted_at(
    std::string_view s, std::size_t& i, bool escapes, bool doubled, bool strict, std::string& error)
{
    const char quote = s[i++];
    std::string out;
    while (i < s.size()) {
        const char c = s[i];
        if (strict && static_cast<unsigned char>(c) < 0x20) {
            error = "raw control character in a string";
            return std::nullopt;
        }
        if (escapes && c == '\\') {
            if (i + 1 >= s.size())
                break;
            const char e = s[i + 1];
            i += 2;
            switch (e) {
            case '0':
                out += '\0';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                // A form feed in a JSON string (the MongoDB shell's); elsewhere a plain 'f'.
                out += strict ? '\f' : 'f';
                break;
            case 'Z':
                out += '\x1a';
                break;
            case 'x':
                if (i + 2 <= s.size())
                    if (auto b = unhex(s.substr(i, 2))) {
                        out += *b;
                        i += 2;
                        break;
                    }
                out += 'x';
                break;
            case 'u': {
                // A code point past ASCII reads as '?': only the ASCII ones are compared.
                const auto h = i + 4 <= s.size() ? unhex(s.substr(i, 4)) : std::nullopt;
                if (!h) {
                    error = "a \\u escape without four hexadecimal digits";
                    return std::nullopt;
                }
                const bool ascii = (*h)[0] == 0 && static_cast<unsigned char>((*h)[1]) < 0x80;
                out += ascii ? (*h)[1] : '?';
                i += 4;
                break;
            }
            default:
                out += e;
            }
            continue;
        }
        if (c == quote) {
            if (doubled && i + 1 < s.size() && s[i + 1] == quote) {
                out += quote;
                i += 2;
                continue;
            }
            ++i;
            return out;
        }
        out += c;
        ++i;
    }
    error = "a string that never ends";
    return std::nullopt;
}

/// The literal's tokens as the engine reads it; `backslashes` says whether a backslash in a
/// plain single-quoted string escapes (a server setting on some engines).
inline Lexed lex(Lexer lexer, std::string_view s, bool backslashes)
{
    Lexed r;
    auto fail = [&](std::string why, std::size_t at) {
        r.error = why + " at byte " + std::to_string(at);
        return r;
    };
    const bool mongo = lexer == Lexer::Mongo;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t start = i;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-')
            return fail("a comment", i);
        if (c == '/' && i + 1 < s.size() && (s[i + 1] == '*' || s[i + 1] == '/'))
            return fail("a comment", i);
        if (c == '#' || c == ';' || c == '?' || c == '$' || c == '@' || c == '`')
            return fail(std::string("'") + c + "' outside a string", i);
        if (c == '"' && !mongo)
            return fail("a quoted name", i);
        if (c == '\'' || c == '"') {
            const bool escapes = mongo || lexer == Lexer::Clickhouse || backslashes;
            auto text = quoted_at(s, i, escapes, !mongo, mongo, r.error);
            if (!text)
                return fail(r.error, start);
            if (lexer == Lexer::Sqlite && text->find('\0') != std::string::npos)
                return fail("a NUL inside a string, where the parser stops", start);
            r.tokens.push_back({ Token::String, std::move(*text), i });
            continue;
        }
        if (word_start(c)) {
            while (i < s.size() && (word_start(s[i]) || digit(s[i])))
                ++i;
            std::string word(s.substr(start, i - start));
            // A prefixed string: E'' (always escaped), N'', X'' (hexadecimal bytes).
            if (i < s.size() && s[i] == '\'' && !mongo) {
                if (lexer == Lexer::Postgres && (word == "E" || word == "e")) {
                    auto text = quoted_at(s, i, true, true, false, r.error);
                    if (!text)
                        return fail(r.error, start);
                    r.tokens.push_back({ Token::String, std::move(*text), i });
                    continue;
                }
                if (word == "X" || word == "x") {
                    const std::size_t open = i;
                    auto hex = quoted_at(s, i, false, false, false, r.error);
                    auto bytes = hex ? unhex(*hex) : std::nullopt;
                    if (!bytes)
                        return fail("a hexadecimal string that is not hexadecimal", open);
                    r.tokens.push_back({ Token::String, std::move(*bytes), i });
                    continue;
                }
                if (lexer == Lexer::Mssql && word == "N") {
                    auto text = quoted_at(s, i, false, true, false, r.error);
                    if (!text)
                        return fail(r.error, start);
                    r.tokens.push_back({ Token::String, std::move(*text), i, true });
                    continue;
                }
                return fail("a word right before a quote", i);
            }
            r.tokens.push_back({ Token::Word, std::move(word), i });
            continue;
        }
        if (lexer == Lexer::Mssql && c == '0' && i + 1 < s.size() && s[i + 1] == 'x') {
            // SQL Server's binary constant.
            i += 2;
            while (i < s.size() && unhex(std::string(2, s[i])))
                ++i;
            if (i < s.size() && word_start(s[i]))
                return fail("a binary constant run into a word", i);
            r.tokens.push_back({ Token::Number, std::string(s.substr(start, i - start)), i });
            continue;
        }
        if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
            while (i < s.size() && (digit(s[i]) || s[i] == '.'))
                ++i;
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                ++i;
                if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                    ++i;
                while (i < s.size() && digit(s[i]))
                    ++i;
            }
            if (i < s.size() && word_start(s[i]))
                return fail("a number run into a word", i);
            r.tokens.push_back({ Token::Number, std::string(s.substr(start, i - start)), i });
            continue;
        }
        static constexpr std::string_view marks = "()[]{},:.+-|";
        if (marks.find(c) == std::string_view::npos || (c == '{' && !mongo) || (c == '}' && !mongo))
            return fail(std::string("'") + c + "' outside a string", i);
        ++i;
        r.tokens.push_back({ Token::Punct, std::string(1, c), i });
    }
    return r;
}

/// The words each engine's writers put outside strings: keywords, functions and casts. The
/// words of a column type handed to a typed writer are allowed besides.
inline bool known_word(Lexer lexer, std::string_view w, std::string_view declared_type)
{
    using Words = std::set<std::string, std::less<>>;
    static const Words standard = { "NULL", "TRUE", "FALSE", "ARRAY" };
    static const Words postgres = { "NULL", "TRUE", "FALSE", "ARRAY", "jsonb", "numeric", "float8",
        "bytea", "date", "time", "text" };
    static const Words mysql = { "NULL", "TRUE", "FALSE", "_utf8mb4", "CAST", "AS", "FLOAT" };
    static const Words sqlite = { "NULL", "CAST", "AS", "TEXT" };
    static const Words mssql = { "NULL" };
    static const Words clickhouse = { "NULL", "true", "false", "nan", "inf", "unhex",
        "toDecimal128", "toDecimal256", "toDateTime", "toDateTime64", "CAST", "AS" };
    static const Words redshift = { "NULL", "TRUE", "FALSE", "CHR" };
    static const Words mongo
        = { "null", "true", "false", "NaN", "inf", "BinData", "ISODate", "ObjectId" };
    const Words* words = &standard;
    switch (lexer) {
    case Lexer::Standard:
        break;
    case Lexer::Postgres:
        words = &postgres;
        break;
    case Lexer::Mysql:
        words = &mysql;
        break;
    case Lexer::Sqlite:
        words = &sqlite;
        break;
    case Lexer::Mssql:
        words = &mssql;
        break;
    case Lexer::Clickhouse:
        words = &clickhouse;
        break;
    case Lexer::Redshift:
        words = &redshift;
        break;
    case Lexer::Mongo:
        words = &mongo;
        break;
    }
    if (words->contains(w))
        return true;
    // A cast to the column's type, or to the built-in element type of an array column.
    static const Words casts = { "int4", "int2", "int8", "boolean", "float4", "float8", "numeric",
        "varchar", "bpchar", "text", "citext", "uuid", "json", "jsonb", "date", "time", "timestamp",
        "timestamptz", "inet", "name" };
    if (lexer == Lexer::Postgres && casts.contains(w))
        return true;
    const auto at = declared_type.find(w);
    return !w.empty() && at != std::string_view::npos
        && (at == 0 || !word_start(declared_type[at - 1]));
}

/// The plain-number grammar, written apart from the writers' own check.
inline bool plain_number(const std::string& t)
{
    static const std::regex number(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    return std::regex_match(t, number);
}

/// The text the literal reads as where it is one text: its strings joined, with CHR(n) as the
/// character n.
inline std::string text_read(const std::vector<Token>& tokens)
{
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::String)
            out += tokens[i].text;
        if (tokens[i].kind == Token::Word && tokens[i].text == "CHR" && i + 3 < tokens.size()
            && tokens[i + 2].kind == Token::Number)
            out += static_cast<char>(std::stoi(tokens[i + 2].text));
    }
    return out;
}

/// Why the literal the engine's dialect wrote for `value` is unsafe or wrong; empty when it is
/// neither.
inline std::string judge(DriverKind kind, const Value& value, std::string_view literal,
    std::string_view declared_type = {})
{
    const Lexer lexer = lexer_of(kind);
    const Lexed plain = lex(lexer, literal, false);
    if (!plain.error.empty())
        return plain.error;
    const bool setting
        = lexer == Lexer::Postgres || lexer == Lexer::Mysql || lexer == Lexer::Redshift;
    if (setting) {
        const Lexed escaped = lex(lexer, literal, true);
        if (!escaped.error.empty())
            return "with backslash escapes: " + escaped.error;
        auto ends = [](const Lexed& l) {
            std::vector<std::size_t> e;
            for (const auto& t : l.tokens)
                e.push_back(t.end);
            return e;
        };
        if (ends(plain) != ends(escaped))
            return "reads apart where backslashes escape";
        if (value.kind() == ValueKind::Text && text_read(plain.tokens) != text_read(escaped.tokens))
            return "reads as another text where backslashes escape";
    }
    int round = 0, square = 0, curly = 0;
    for (const auto& t : plain.tokens) {
        if (t.kind == Token::Word && !known_word(lexer, t.text, declared_type))
            return "the word '" + t.text + "' outside a string";
        if (t.kind != Token::Punct)
            continue;
        round += t.text == "(" ? 1 : t.text == ")" ? -1 : 0;
        square += t.text == "[" ? 1 : t.text == "]" ? -1 : 0;
        curly += t.text == "{" ? 1 : t.text == "}" ? -1 : 0;
        if (round < 0 || square < 0 || curly < 0)
            return "a bracket closed that was never opened";
    }
    if (round != 0 || square != 0 || curly != 0)
        return "a bracket left open";
    if (plain.tokens.empty())
        return "an empty literal";
    const auto k = value.kind();
    if (lexer == Lexer::Mssql
        && (k == ValueKind::Text || k == ValueKind::Json || k == ValueKind::Array
            || k == ValueKind::Document || k == ValueKind::ObjectId)) {
        // Without N the server reads the text in the database's code page.
        for (const auto& t : plain.tokens)
            if (t.kind == Token::String && !t.national)
                return "a text without N";
        // No arrays or documents: one text of the tagged JSON, which names the value's kind.
        if (k == ValueKind::Array || k == ValueKind::Document || k == ValueKind::ObjectId) {
            if (plain.tokens.size() != 1)
                return "an array, document or object id as other than one text";
            const std::string tag = k == ValueKind::Array ? "Array"
                : k == ValueKind::Document                ? "Document"
                                                          : "ObjectId";
            const auto& json = plain.tokens[0].text;
            if (!json.starts_with("{\"" + tag + "\":") || !json.ends_with('}'))
                return "an array, document or object id whose text is not its tagged JSON";
        }
    }
    if (const auto* t = value.get_if<tarvo_db_core::core::Text>()) {
        if (text_read(plain.tokens) != t->text)
            return "reads back as another text";
    }
    if (const auto* d = value.get_if<tarvo_db_core::core::Decimal>()) {
        std::string lowered = d->text;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
            [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (!lowered.empty() && (lowered[0] == '+' || lowered[0] == '-'))
            lowered.erase(0, 1);
        const bool word = lexer == Lexer::Postgres
            && (lowered == "nan" || lowered == "infinity" || lowered == "inf");
        if (plain_number(d->text) || word) {
            // The decimal's own digits, bare, signed or quoted.
            bool found = false;
            for (std::size_t i = 0; i < plain.tokens.size() && !found; ++i) {
                const auto& t = plain.tokens[i];
                found = ((t.kind == Token::Number || t.kind == Token::String) && t.text == d->text)
                    || (t.kind == Token::Punct && i + 1 < plain.tokens.size()
                        && t.text + plain.tokens[i + 1].text == d->text);
            }
            if (!found)
                return "a decimal written as another number";
        } else {
            // NULL, in whatever cast or array: no text and no number of its own.
            for (const auto& t : plain.tokens)
                if (t.kind == Token::String
                    || (t.kind == Token::Number
                        && declared_type.find(t.text) == std::string_view::npos))
                    return "a decimal that is no number written as other than NULL";
        }
    }
    return {};
}

} // namespace sql_literal_oracle
