/*
 * Offers editor actions for the statement at the cursor: a guard WHERE, a row limit, a qualifier
 * for an ambiguous column and a reformatted version. The statement is cut from the full text
 * first, and offsets found inside it are shifted back by its start, since the edits refer to the
 * whole text. Keyword checks decide the first two, a syntax tree with its scope decides the
 * qualifier, and the formatter supplies the last.
 */
#include "db/core/detail/utf8.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/core/query/language_service.hpp"
#include "db/core/query/sql_context.hpp"
#include "db/core/query/sql_parser.hpp"
#include "db/core/sql/formatter.hpp"

namespace tarvo_db_core::query {

namespace {

    // Builds the key for SchemaColumns::columns_of: lowercase, without one pair of double quotes,
    // and with the schema in front when known. Public.Users gives public.users.
    std::string table_key(const sql_context::ScopeRelation& r)
    {
        auto strip = [](std::string s) {
            s = utf8::unicode_lower(s);
            if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
                s = s.substr(1, s.size() - 2);
            return s;
        };
        return r.schema ? strip(*r.schema) + "." + strip(r.name) : strip(r.name);
    }

    void qualify_actions(std::string_view stmt, std::size_t stmt_start, std::size_t cursor,
        const SchemaColumns& columns, std::vector<CodeAction>& out)
    {
        if (cursor <= stmt_start)
            return;
        std::size_t local = cursor - stmt_start;
        auto tree = parse_sql(stmt);
        if (!tree)
            return;
        TSNode root = ts_tree_root_node(tree.get());
        auto node = sql_context::position_node(root, stmt, local);
        if (!node)
            return;
        auto scope = sql_context::scope_at(root, *node, stmt, local);
        // With fewer than two relations in scope the column cannot be ambiguous.
        if (scope.relations.size() < 2)
            return;
        auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        // Grows outwards from the cursor over identifier bytes. In SELECT id with the cursor at 8,
        // a moves back to 7 and b on to 9, giving id.
        std::size_t a = std::min(local, stmt.size()), b = a;
        while (a > 0 && ident(stmt[a - 1]))
            --a;
        while (b < stmt.size() && ident(stmt[b]))
            ++b;
        if (a == b)
            return;
        std::string column(stmt.substr(a, b - a));
        std::vector<std::string> candidates;
        for (const auto& r : scope.relations) {
            const auto* set = columns.columns_of(table_key(r));
            if (!set)
                continue;
            for (const auto& c : *set)
                if (utf8::ascii_lower(c) == utf8::ascii_lower(column)) {
                    // Once a table has an alias, SQL expects the alias as the qualifier.
                    candidates.push_back(r.alias ? *r.alias : r.name);
                    // One entry per relation, even if its column set holds names that differ just
                    // in case.
                    break;
                }
        }
        if (candidates.size() < 2)
            return;
        for (const auto& q : candidates)
            out.push_back({ "Qualify as " + q + "." + column, q + "." + column, stmt_start + a,
                stmt_start + b });
    }

} // namespace

std::vector<CodeAction> SqlLanguageService::code_actions_with_schema(
    std::string_view text, std::size_t cursor, const SchemaColumns& columns) const
{
    std::size_t at = std::min(cursor, text.size());
    driver::StatementRange range { 0, text.size() };
    // Takes the first statement that ends at or after the cursor. For ranges 0 to 8 and 9 to 17,
    // cursor 8 picks the first and 9 the second; if none fits, the whole text stands in.
    for (auto r : driver::sql_statement_ranges(text))
        if (r.end >= at) {
            range = r;
            break;
        }
    std::string_view stmt = text.substr(range.start, range.end - range.start);
    if (stmt.empty() || driver::trim_unicode(stmt).empty())
        return {};
    std::vector<CodeAction> out;
    auto trimmed = driver::trim_unicode(stmt);
    // Points just behind the last non-blank character, so inserted text lands before trailing
    // blanks. It is measured on the original text because lowercasing can change byte lengths, and
    // it relies on trimmed being a view into stmt.
    std::size_t insert_at
        = range.start + static_cast<std::size_t>(trimmed.data() - stmt.data()) + trimmed.size();
    std::string s = utf8::unicode_lower(trimmed);
    auto head = skip_cte_prefix(s);
    if (head.size() >= 6 && (head.starts_with("delete") || head.starts_with("update"))
        && !contains_where_clause(s))
        out.push_back(
            { "Add WHERE clause (matches no rows)", " WHERE 1 = 0", insert_at, insert_at });
    // String literals are taken out first, so a value such as 'no limit' does not count as a LIMIT
    // clause.
    std::string l(driver::trim_unicode(strip_single_quoted_literals(utf8::unicode_lower(stmt))));
    auto lhead = skip_cte_prefix(l);
    if (lhead.size() >= 6 && lhead.starts_with("select") && !contains_keyword_token(l, "limit")
        && !contains_keyword_token(l, "fetch") && !contains_keyword_token(l, "top"))
        out.push_back({ "Add LIMIT 100", " LIMIT 100", insert_at, insert_at });
    qualify_actions(stmt, range.start, cursor, columns, out);
    std::string formatted = sql::format_sql(stmt);
    // Differences in outer blanks alone do not earn an action.
    if (driver::trim_unicode(formatted) != driver::trim_unicode(stmt))
        out.push_back({ "Format statement", std::move(formatted), range.start, range.end });
    return out;
}

} // namespace tarvo_db_core::query
