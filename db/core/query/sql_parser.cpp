/*
 * Parses SQL with tree-sitter and turns syntax errors into editor diagnostics.
 * sql_syntax_diagnostics runs the chain: blank out certain ON COMMIT tails, parse, stop if the
 * tree has no error, then walk it for error and missing nodes. Blanking keeps the byte length, so
 * positions in the tree also hold for the original text. Text with a dollar-quoted body, or with
 * nothing but schema grants, gets no diagnostics even if its tree has errors.
 */
#include "db/core/query/sql_parser.hpp"

#include "db/core/detail/utf8.hpp"
#include "db/core/driver/capabilities.hpp"
#include "tarvo-base/text.hpp"

#include <cctype>
#include <string>

extern "C" const TSLanguage* tree_sitter_sql();

namespace tarvo_db_core::query {

namespace {

    struct ParserDeleter {
        void operator()(TSParser* p) const { ts_parser_delete(p); }
    };

    // The dollar sign counts as part of a word, so ON$ is not taken for ON.
    bool word_byte(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    }
    bool separator(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }

    // A copy of the text with ON COMMIT DROP / DELETE ROWS / PRESERVE ROWS blanked, or empty
    // when there is none; offsets and lines are kept.
    std::optional<std::string> blank_on_commit(std::string_view t)
    {
        static const std::vector<std::vector<std::string_view>> tails
            = { { "DROP" }, { "DELETE", "ROWS" }, { "PRESERVE", "ROWS" } };
        // Stays empty until the first match, so text without such a tail is not copied.
        std::optional<std::string> copy;
        std::size_t i = 0;
        while (i < t.size()) {
            char c = t[i];
            // Quoted text is skipped whole, so ON COMMIT DROP inside a string or quoted name is
            // kept. In 'it''s' the doubled quote moves j past both marks and the search goes on to
            // the real end.
            if (c == '\'' || c == '"') {
                std::size_t j = i + 1;
                while (true) {
                    auto q = t.find(c, j);
                    // An open quote runs to the end of the text, so nothing after it can match.
                    if (q == std::string_view::npos)
                        return copy;
                    if (q + 1 < t.size() && t[q + 1] == c) {
                        j = q + 2;
                        continue;
                    }
                    i = q + 1;
                    break;
                }
                continue;
            }
            if (t.substr(i, 2) == "--") {
                auto nl = t.find('\n', i);
                if (nl == std::string_view::npos)
                    return copy;
                i = nl + 1;
                continue;
            }
            if (t.substr(i, 2) == "/*") {
                auto end = t.find("*/", i + 2);
                if (end == std::string_view::npos)
                    return copy;
                i = end + 2;
                continue;
            }
            // Without this test on the byte before, the ON at the end of a longer word could
            // match.
            if (i == 0 || !word_byte(t[i - 1])) {
                if (auto after = match_words(t, i, { "ON", "COMMIT" });
                    after && *after < t.size() && separator(t[*after])) {
                    std::size_t k = *after;
                    while (k < t.size() && separator(t[k]))
                        ++k;
                    for (const auto& tail : tails) {
                        auto end = match_words(t, k, tail);
                        if (!end)
                            continue;
                        if (!copy)
                            copy = std::string(t);
                        // ON COMMIT DROP becomes 14 spaces; a tail spread over two lines keeps its
                        // line break, so rows still agree.
                        for (std::size_t b = i; b < *end; ++b)
                            if ((*copy)[b] != '\n' && (*copy)[b] != '\r')
                                (*copy)[b] = ' ';
                        i = *end;
                        // Jumps over the ++i below, since i already stands behind the tail.
                        goto next;
                    }
                }
            }
            ++i;
        next:;
        }
        return copy;
    }

    // Looks for a tag such as $fn$ that occurs again further on. With the tag at byte 0, j stops
    // at 3 and the 4-byte tag is searched for from byte 4. A parameter like $1 has no closing
    // dollar and is passed over.
    bool has_dollar_body(std::string_view t)
    {
        for (std::size_t i = t.find('$'); i != std::string_view::npos; i = t.find('$', i + 1)) {
            std::size_t j = i + 1;
            while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_'))
                ++j;
            if (j < t.size() && t[j] == '$'
                && t.find(t.substr(i, j - i + 1), j + 1) != std::string_view::npos)
                return true;
        }
        return false;
    }

    // True if each non-empty piece between semicolons is a GRANT or REVOKE that names a schema;
    // one other statement makes it false.
    bool only_schema_grants(std::string_view t)
    {
        std::size_t start = 0;
        while (true) {
            auto semi = t.find(';', start);
            auto piece = strip_leading_comments(
                t.substr(start, semi == std::string_view::npos ? t.npos : semi - start));
            if (!piece.empty()) {
                std::string u = utf8::ascii_upper(piece);
                bool grant = u.starts_with("GRANT ") || u.starts_with("REVOKE ");
                bool schema_wide = u.find(" ON SCHEMA ") != std::string::npos
                    || u.find(" ON ALL TABLES IN SCHEMA ") != std::string::npos;
                if (!(grant && schema_wide))
                    return false;
            }
            if (semi == std::string_view::npos)
                return true;
            start = semi + 1;
        }
    }

} // namespace

TreePtr parse_sql(std::string_view text)
{
    const TSLanguage* language = tree_sitter_sql();
    auto abi = ts_language_version(language);
    // A grammar version outside this range yields a null tree, so callers must test the result
    // before use.
    if (abi < 13 || abi > 15)
        return nullptr;
    // The parser is freed on return; a tree-sitter tree does not depend on the parser that made
    // it.
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language))
        return nullptr;
    return TreePtr(ts_parser_parse_string(
        parser.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size())));
}

// Returns the offset behind the last word, or nothing. In "on commit drop" the words ON, COMMIT
// end at 9, while "on commits" fails the word-end check. start must not exceed the text size,
// since substr throws beyond it.
std::optional<std::size_t> match_words(
    std::string_view text, std::size_t start, const std::vector<std::string_view>& words)
{
    std::size_t i = start;
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (w > 0) {
            if (i >= text.size() || !separator(text[i]))
                return std::nullopt;
            while (i < text.size() && separator(text[i]))
                ++i;
        }
        if (!tarvo_base::text::iequals_ascii(text.substr(i, words[w].size()), words[w]))
            return std::nullopt;
        i += words[w].size();
        if (i < text.size() && word_byte(text[i]))
            return std::nullopt;
    }
    return i;
}

void collect_error_nodes(TSNode node, std::string_view text, std::vector<EditorDiagnostic>& out)
{
    // Tree-sitter counts rows from zero and columns in bytes, and these numbers go into the
    // diagnostics as they are.
    TSPoint a = ts_node_start_point(node), b = ts_node_end_point(node);
    if (std::string_view(ts_node_type(node)) == "ERROR") {
        auto s = ts_node_start_byte(node), e = ts_node_end_byte(node);
        std::string body;
        // A UTF-8 continuation byte has the form 10xxxxxx, so the mask shows whether an end of the
        // range would split a character. In that case the message goes out without the quoted
        // text.
        bool boundaries = e <= text.size() && s <= e
            && (s == text.size() || (static_cast<unsigned char>(text[s]) & 0xC0) != 0x80)
            && (e == text.size() || (static_cast<unsigned char>(text[e]) & 0xC0) != 0x80);
        if (boundaries)
            body = tarvo_db_core::truncate_string_safe(text.substr(s, e - s), 40);
        out.push_back(
            { "Unexpected: " + body, a.row, a.column, b.row, b.column, DiagnosticSeverity::Error });
        // Children are not visited, so errors nested in this node yield no further entries.
        return;
    }
    // A missing node is a token the parser put in to recover, and its type names what was
    // expected.
    if (ts_node_is_missing(node)) {
        out.push_back({ std::string("Missing: ") + ts_node_type(node), a.row, a.column, b.row,
            b.column, DiagnosticSeverity::Error });
        return;
    }
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do
            collect_error_nodes(ts_tree_cursor_current_node(&cursor), text, out);
        while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
}

std::vector<EditorDiagnostic> sql_syntax_diagnostics(std::string_view text)
{
    if (driver::trim_unicode(text).empty())
        return {};
    auto copy = blank_on_commit(text);
    auto tree = parse_sql(copy ? std::string_view(*copy) : text);
    if (!tree)
        return {};
    TSNode root = ts_tree_root_node(tree.get());
    if (!ts_node_has_error(root))
        return {};
    if (has_dollar_body(text) || only_schema_grants(text))
        return {};
    std::vector<EditorDiagnostic> out;
    // Gets the original text, not the blanked copy, so messages quote what was typed.
    collect_error_nodes(root, text, out);
    return out;
}

} // namespace tarvo_db_core::query
