#include "db/mssql/driver/transactions.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <string>
#include <vector>

namespace tarvo_db_mssql::driver {

namespace {

    struct Token {
        enum class Kind : std::uint8_t { Word, Comma, Other } kind;
        std::string word;
    };

    bool white_space(char32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
            || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
            || c == 0x205F || c == 0x3000;
    }

    // Letters and numbers of every script, and "#$@_": punctuation beside a word (a
    // full-width semicolon, a guillemet) ends it.
    bool word_char(char32_t c)
    {
        return c == '#' || c == '$' || c == '@' || c == '_' || tarvo_base::text::is_alphanumeric(c);
    }

    std::vector<Token> tokens(std::string_view batch)
    {
        const auto text = tarvo_base::utf8::decode_all(batch);
        std::vector<Token> out;
        std::size_t i = 0;
        const std::size_t n = text.size();
        auto at = [&](std::size_t k) { return k < n ? text[k] : U'\0'; };
        while (i < n) {
            const char32_t c = text[i];
            if (white_space(c)) {
                ++i;
            } else if (c == '-' && at(i + 1) == '-') {
                while (i < n && text[i] != '\n')
                    ++i;
                if (i == n)
                    break;
                ++i;
            } else if (c == '/' && at(i + 1) == '*') {
                std::size_t depth = 1;
                i += 2;
                while (i < n && depth > 0) {
                    if (text[i] == '/' && at(i + 1) == '*') {
                        ++depth;
                        i += 2;
                    } else if (text[i] == '*' && at(i + 1) == '/') {
                        --depth;
                        i += 2;
                    } else {
                        ++i;
                    }
                }
                if (depth > 0)
                    break;
            } else if (c == '\'' || c == '"' || c == '[') {
                const char32_t close = c == '[' ? U']' : c;
                ++i;
                while (i < n) {
                    if (text[i] == close) {
                        if (at(i + 1) == close) {
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    ++i;
                }
                out.push_back({ Token::Kind::Other, {} });
            } else if (word_char(c)) {
                std::string word;
                while (i < n && word_char(text[i])) {
                    char32_t w = text[i];
                    if (w >= 'a' && w <= 'z')
                        w = w - 'a' + 'A';
                    tarvo_base::utf8::append(word, w);
                    ++i;
                }
                out.push_back({ Token::Kind::Word, std::move(word) });
            } else {
                out.push_back({ c == ',' ? Token::Kind::Comma : Token::Kind::Other, {} });
                ++i;
            }
        }
        return out;
    }

    bool is_word(const std::vector<Token>& t, std::size_t i, std::string_view w)
    {
        return i < t.size() && t[i].kind == Token::Kind::Word && t[i].word == w;
    }

    bool tran_word(const std::vector<Token>& t, std::size_t i)
    {
        return is_word(t, i, "TRAN") || is_word(t, i, "TRANSACTION");
    }

} // namespace

bool opens_transaction(std::string_view batch)
{
    const auto t = tokens(batch);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (is_word(t, i, "BEGIN")
            && (tran_word(t, i + 1) || (is_word(t, i + 1, "DISTRIBUTED") && tran_word(t, i + 2))))
            return true;
        if (is_word(t, i, "SET")) {
            // SET a, b, c ON with IMPLICIT_TRANSACTIONS or ANSI_DEFAULTS among the words.
            bool listed = false;
            std::size_t k = i + 1;
            for (;;) {
                if (k >= t.size() || t[k].kind != Token::Kind::Word)
                    break;
                listed = listed || t[k].word == "IMPLICIT_TRANSACTIONS"
                    || t[k].word == "ANSI_DEFAULTS";
                if (k + 1 < t.size() && t[k + 1].kind == Token::Kind::Comma) {
                    k += 2;
                    continue;
                }
                if (is_word(t, k + 1, "ON") && listed)
                    return true;
                break;
            }
        }
    }
    return false;
}

bool is_kill_error(const tarvo_db_core::core::DbError& error)
{
    const auto* formatted = error.formatted();
    if (!formatted || !formatted->code)
        return false;
    const auto& code = *formatted->code;
    return code == "596" || code == "233" || code == "6005";
}

} // namespace tarvo_db_mssql::driver
