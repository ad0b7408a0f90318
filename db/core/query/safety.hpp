#pragma once

// The lexer and statement rules behind execution classification of SQL text. The text is
// read under several lexical profiles so that a statement hidden by one dialect family's
// quoting or comment rules is still seen under another's.
// Threading: pure functions.

#include "db/core/query/execution_classification.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::query::safety {

struct Token {
    enum class Kind : std::uint8_t { Word, Quoted, Punct };
    Kind kind = Kind::Punct;
    std::string_view word; // the word as written (Word only); compared ASCII-case-insensitively
    char32_t punct = 0;

    bool is_punct(char32_t c) const { return kind == Kind::Punct && punct == c; }
    /// `upper` is an upper-case keyword.
    bool is_word(std::string_view upper) const;
    /// The word with ASCII letters upper-cased.
    std::string upper() const;
};

struct LexProfile {
    bool nested_block_comments = false;
    bool dash_comment_needs_space = false;
    bool hash_comments = false;
    bool executable_comments = false;
    bool backslash_escapes = false;
    bool escape_string_prefix = false;
    bool dollar_quotes = false;
    bool bracket_identifiers = false;
};

/// The four profiles, in the order they are applied.
const std::vector<LexProfile>& lex_profiles();

std::vector<Token> lex(std::string_view text, const LexProfile& profile);
/// One statement's tokens (no ";") classified.
ExecutionClassification classify_statement(
    const std::vector<Token>& tokens, std::size_t begin, std::size_t end);
/// The SQL rules: every profile, statements cut at ";", the most severe answer.
ExecutionClassification classify_sql(std::string_view text);

} // namespace tarvo_db_core::query::safety
