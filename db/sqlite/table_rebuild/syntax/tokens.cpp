/*
 * Cuts a statement into tokens, offers the Cursor steps that the grammar is read with, and formats
 * names for messages. Tokens hold byte offsets and no text, so they must be used with the same
 * statement they were cut from. A Cursor only views the statement and the token list, and both
 * have to outlive it. Parsing steps look at the current token first and advance only on a match; a
 * mismatch returns a message through TRY.
 */
#include "db/sqlite/table_rebuild/syntax/tokens.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace tarvo_db_sqlite::table_rebuild::syntax {

using tarvo_base::fail;

namespace {

    // Vertical tab is not in this set, so tokenize refuses it as an unsupported token.
    bool is_space(char c)
    {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    // Plain ranges keep the test independent of the locale and false for bytes of 0x80 and above,
    // which tokenize therefore refuses outside quotes.
    bool is_alpha(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    char fold(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // Scans a quoted token opened at `open` whose closing character doubles as its own escape.
    SyntaxResult<std::size_t> scan_quoted(std::string_view sql, std::size_t open, char quote)
    {
        std::size_t i = open + 1;
        while (i < sql.size()) {
            if (sql[i] == quote) {
                // A doubled quote is content and both bytes are skipped. For 'it''s' the pair at 3
                // and 4 is passed over, the quote at 6 closes the token and 7 is returned, one
                // past the end. The size test keeps a quote on the last byte from reading further.
                if (i + 1 < sql.size() && sql[i + 1] == quote) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return fail(std::string("unterminated quoted token"));
    }

} // namespace

bool ascii_iequals(std::string_view a, std::string_view b)
{
    // Folding never changes the length, so texts of different length can't match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = fold(c);
    return out;
}

std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool Token::is_word(std::string_view sql, std::string_view keyword) const
{
    // The kind test keeps quoted names from acting as keywords: "DESC" in double quotes is an
    // identifier, whatever its spelling.
    return kind == TokenKind::Word && ascii_iequals(text(sql), keyword);
}

// Tokens come out in text order without overlap, and each covers at least one byte, so the loop
// makes progress. Whitespace leaves no token and shows only as a gap between one token's end and
// the next one's start.
SyntaxResult<std::vector<Token>> tokenize(std::string_view sql)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < sql.size()) {
        char const c = sql[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        // The kind starts as Word, and the digit and letter branches below rely on that default.
        Token token { .start = i };
        if (c == '"' || c == '`') {
            token.kind = TokenKind::QuotedIdentifier;
            token.end = TRY(scan_quoted(sql, i, c));
        } else if (c == '\'') {
            token.kind = TokenKind::StringLiteral;
            token.end = TRY(scan_quoted(sql, i, c));
        } else if (c == '[') {
            // Brackets have no escape, so the first ] closes the name. In "[a]]" the token is
            // "[a]" and the second ] is refused.
            auto const close = sql.find(']', i + 1);
            if (close == std::string_view::npos)
                return fail(std::string("unterminated quoted token"));
            token.kind = TokenKind::QuotedIdentifier;
            token.end = close + 1;
        } else if ((c == '-' && i + 1 < sql.size() && sql[i + 1] == '-')
            || (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*')) {
            // This test has to come before the punctuation branch, which would otherwise turn "--"
            // into two minus tokens.
            return fail(std::string("comments are outside the bounded rebuild grammar"));
        } else if (is_digit(c)) {
            // A run of digits ends at the first other character, so numbers arrive in pieces:
            // "1.5E-3" gives 1, ".", 5, E, "-" and 3. Whoever reads a number has to compare
            // offsets to tell "1e5" from "1 e5", as both give the same two words.
            std::size_t j = i;
            while (j < sql.size() && is_digit(sql[j]))
                ++j;
            token.end = j;
        } else if (is_alpha(c) || c == '_') {
            std::size_t j = i;
            while (j < sql.size() && (is_alpha(sql[j]) || is_digit(sql[j]) || sql[j] == '_'))
                ++j;
            token.end = j;
        } else if (c == '(' || c == ')' || c == '+' || c == ',' || c == '-' || c == '.'
            || c == ';') {
            token.kind = TokenKind::Punctuation;
            token.punctuation = c;
            token.end = i + 1;
        } else {
            // The offset is zero-based and counts bytes, not characters.
            return fail(fmt::format("unsupported token starting at byte {}", i));
        }
        i = token.end;
        tokens.push_back(token);
    }
    return tokens;
}

std::string identifier_name(Token const& token, std::string_view sql)
{
    auto const text = token.text(sql);
    if (token.kind != TokenKind::QuotedIdentifier || text.size() < 2)
        return std::string(text);
    char const open = text.front();
    auto const inner = text.substr(1, text.size() - 2);
    if (open == '[')
        return std::string(inner);
    std::string name;
    // Copies the first quote of a doubled pair and skips the second: a""b inside double quotes
    // becomes a"b. Other quote characters pass through unchanged.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        name.push_back(inner[i]);
        if (inner[i] == open && i + 1 < inner.size() && inner[i + 1] == open)
            ++i;
    }
    return name;
}

SyntaxResult<std::string> Cursor::identifier()
{
    auto const* token = peek();
    if (token != nullptr && token->kind == TokenKind::StringLiteral)
        return fail(
            std::string("single-quoted identifiers are outside the bounded rebuild grammar"));
    // A keyword is also a Word and is accepted as a name, so a caller that gives a keyword meaning
    // at this place must test for it first.
    if (token == nullptr
        || (token->kind != TokenKind::Word && token->kind != TokenKind::QuotedIdentifier))
        return fail(std::string("expected identifier"));
    // The pointer stays usable after the step, since it points into the token list and not into
    // the cursor.
    advance();
    return identifier_name(*token, sql_);
}

SyntaxResult<void> Cursor::keyword(std::string_view k)
{
    if (!peek_keyword(k))
        return fail(fmt::format("expected keyword {}", k));
    advance();
    return {};
}

bool Cursor::peek_keyword(std::string_view k) const
{
    auto const* token = peek();
    return token != nullptr && token->is_word(sql_, k);
}

bool Cursor::peek_punctuation(char c) const
{
    auto const* token = peek();
    return token != nullptr && token->is_punctuation(c);
}

SyntaxResult<void> Cursor::punctuation(char c)
{
    if (!peek_punctuation(c))
        return fail(fmt::format("expected punctuation {}", c));
    advance();
    return {};
}

SyntaxResult<Token> Cursor::previous_token() const
{
    // Guards the subtraction below, which would wrap around at position 0.
    if (position_ == 0)
        return fail(std::string("cursor has no previously consumed token"));
    return tokens_[position_ - 1];
}

// Gives the end of the last consumed token, so a range closed with it leaves out the whitespace
// that follows.
SyntaxResult<std::size_t> Cursor::previous_end() const
{
    auto const token = TRY(previous_token());
    return token.end;
}

SyntaxResult<std::string> parse_builtin_collation(Cursor& cursor, std::string_view context)
{
    // Upper-casing first makes the match ignore case and gives callers one spelling: nocase is
    // returned as NOCASE.
    auto const name = ascii_upper(TRY(cursor.identifier()));
    if (name != "BINARY" && name != "NOCASE" && name != "RTRIM")
        return fail(fmt::format("{} BINARY, NOCASE, and RTRIM collations", context));
    return name;
}

namespace {

    // Without details a COLLATE, ASC or DESC is left unread, and the list then fails on the
    // missing comma or parenthesis. With details COLLATE must come before the direction. ASC is
    // consumed but gives the same term as no direction at all.
    SyntaxResult<KeyTerm> parse_identifier_with_key_details(Cursor& cursor, bool details)
    {
        KeyTerm term { .column = TRY(cursor.identifier()), .collation = {}, .descending = false };
        if (!details)
            return term;
        if (cursor.peek_keyword("COLLATE")) {
            cursor.advance();
            term.collation = TRY(parse_builtin_collation(cursor, "table key supports only"));
        }
        if (cursor.peek_keyword("DESC")) {
            cursor.advance();
            term.descending = true;
        } else if (cursor.peek_keyword("ASC")) {
            cursor.advance();
        }
        return term;
    }

} // namespace

SyntaxResult<std::vector<KeyTerm>> parse_key_identifier_list(Cursor& cursor, bool details)
{
    TRY(cursor.punctuation('('));
    std::vector<KeyTerm> terms;
    // One term is read before the loop, so "()" fails with "expected identifier", as does a
    // trailing comma. "(b DESC, a)" gives b descending, then a ascending.
    terms.push_back(TRY(parse_identifier_with_key_details(cursor, details)));
    while (true) {
        if (cursor.peek_punctuation(',')) {
            cursor.advance();
            terms.push_back(TRY(parse_identifier_with_key_details(cursor, details)));
            continue;
        }
        TRY(cursor.punctuation(')'));
        return terms;
    }
}

SyntaxResult<std::vector<std::string>> parse_identifier_list(Cursor& cursor)
{
    auto terms = TRY(parse_key_identifier_list(cursor, false));
    std::vector<std::string> names;
    names.reserve(terms.size());
    for (auto& term : terms)
        names.push_back(std::move(term.column));
    return names;
}

namespace {

    // Decodes one UTF-8 sequence; a malformed byte becomes U+FFFD and is escaped.
    std::uint32_t decode_utf8(std::string_view text, std::size_t& i)
    {
        // Unsigned, so that the shifts below see a lead byte such as 0xC3 as 195 and not as a
        // negative number.
        auto const b0 = static_cast<unsigned char>(text[i]);
        int const extra = b0 < 0x80 ? 0
            : (b0 >> 5) == 0x6      ? 1
            : (b0 >> 4) == 0xE      ? 2
            : (b0 >> 3) == 0x1E     ? 3
                                    : -1;
        if (extra == 0) {
            ++i;
            return b0;
        }
        // Covers stray continuation bytes and sequences cut off by the end of the text. Only one
        // byte is consumed, so the next byte is decoded afresh and the caller's loop moves on.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
            ++i;
            return 0xFFFD;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes. For C3 A9 that is 3, then 3 * 64 + 0x29 = 0xE9.
        std::uint32_t cp = b0 & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto const b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                ++i;
                return 0xFFFD;
            }
            cp = (cp << 6) | (b & 0x3Fu);
        }
        i += static_cast<std::size_t>(extra) + 1;
        return cp;
    }

    bool needs_escape(std::uint32_t cp)
    {
        // A combining mark would be drawn onto the character before it in a message, so it is
        // escaped like a control character. U+FFFD is included to make malformed bytes visible.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return true;
        // Combining marks: the main combining blocks.
        return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF)
            || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF)
            || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0xFFFD;
    }

} // namespace

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t const begin = i;
        // Moves i past the sequence, so begin to i covers its original bytes, which are copied
        // unchanged when no escape is needed.
        auto const cp = decode_utf8(text, i);
        switch (cp) {
        case '"':
            out += "\\\"";
            // Continues the while loop, not the switch, and so skips the general output below.
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case 0:
            out += "\\0";
            continue;
        default:
            break;
        }
        if (needs_escape(cp))
            out += fmt::format("\\u{{{:x}}}", cp);
        else
            out.append(text.substr(begin, i - begin));
    }
    out += "\"";
    return out;
}

} // namespace tarvo_db_sqlite::table_rebuild::syntax
