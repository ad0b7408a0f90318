#pragma once

// Tokens, the token cursor and the key lists of the bounded CREATE TABLE grammar that the
// verified rebuild reads stored table and index definitions with.
// Threading: pure functions over values; safe from any thread.

#include "tarvo-base/result.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild::syntax {

/// Every failure of the syntax layer is one plain text.
template <typename T> using SyntaxResult = tarvo_base::Result<T, std::string>;

/// A half-open byte range [start, end) of the statement text.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(Range const&) const = default;
};

enum class TokenKind { Word, QuotedIdentifier, StringLiteral, Punctuation };

struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Word;
    char punctuation = 0; // set for Punctuation only

    std::string_view text(std::string_view sql) const { return sql.substr(start, end - start); }
    /// True for a Word equal to `keyword` ignoring ASCII case.
    bool is_word(std::string_view sql, std::string_view keyword) const;
    bool is_punctuation(char c) const { return kind == TokenKind::Punctuation && punctuation == c; }
};

/// Splits a statement into tokens; comments, non-ASCII bytes outside quotes and unknown
/// characters are refused.
SyntaxResult<std::vector<Token>> tokenize(std::string_view sql);

/// A read position over a slice of the tokens of one statement.
class Cursor {
public:
    Cursor(std::string_view sql, std::span<Token const> tokens)
        : sql_(sql)
        , tokens_(tokens)
    {
    }

    std::string_view sql() const { return sql_; }
    Token const* peek() const { return position_ < tokens_.size() ? &tokens_[position_] : nullptr; }
    Token const* peek_at(std::size_t ahead) const
    {
        return position_ + ahead < tokens_.size() ? &tokens_[position_ + ahead] : nullptr;
    }
    bool at_end() const { return position_ >= tokens_.size(); }
    std::size_t position() const { return position_; }
    void advance()
    {
        if (position_ < tokens_.size())
            ++position_;
    }

    SyntaxResult<std::string> identifier();
    SyntaxResult<void> keyword(std::string_view k);
    bool peek_keyword(std::string_view k) const;
    bool peek_punctuation(char c) const;
    SyntaxResult<void> punctuation(char c);
    SyntaxResult<Token> previous_token() const;
    SyntaxResult<std::size_t> previous_end() const;

private:
    std::string_view sql_;
    std::span<Token const> tokens_;
    std::size_t position_ = 0;
};

/// The name an identifier token stands for (quotes removed, doubled quotes undone).
std::string identifier_name(Token const& token, std::string_view sql);

struct KeyTerm {
    std::string column;
    std::optional<std::string> collation; // upper case
    bool descending = false;
    bool operator==(KeyTerm const&) const = default;
};

/// "(" term ("," term)* ")"; with details a term may carry COLLATE and ASC/DESC.
SyntaxResult<std::vector<KeyTerm>> parse_key_identifier_list(Cursor& cursor, bool details);
SyntaxResult<std::vector<std::string>> parse_identifier_list(Cursor& cursor);
/// BINARY, NOCASE or RTRIM in upper case; `context` leads the refusal text.
SyntaxResult<std::string> parse_builtin_collation(Cursor& cursor, std::string_view context);

/// Text between double quotes with backslash escapes, for messages.
std::string debug_quoted(std::string_view text);

bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

} // namespace tarvo_db_sqlite::table_rebuild::syntax
