/*
 * Parses SQL with tree-sitter and turns the tree's error and missing nodes into editor
 * diagnostics. sql_syntax_diagnostics owns the parser and the tree for one call through the
 * deleters, and collect walks the tree depth first, a parent before its children.
 */
#include "db/core/src/query/sql_parser.hpp"

#include "db/core/src/driver/capabilities.hpp"

#include <tree_sitter/api.h>

#include <memory>
#include <string>

extern "C" const TSLanguage* tree_sitter_sql();

namespace tarvo_db_core::query {

namespace {

struct ParserDeleter {
    void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};

void collect(TSNode node, std::string_view text, std::vector<EditorDiagnostic>& out)
{
    bool error = std::string_view(ts_node_type(node)) == "ERROR";
    bool missing = ts_node_is_missing(node);
    if (error || missing) {
        TSPoint a = ts_node_start_point(node), b = ts_node_end_point(node);
        std::string message;
        if (missing) {
            message = std::string("Missing ") + ts_node_type(node);
        } else {
            // These byte offsets index text directly because the tree was parsed from the same
            // buffer.
            auto s = ts_node_start_byte(node), e = ts_node_end_byte(node);
            message = "Syntax error near '" +
                      tarvo_db_core::truncate_string_safe(text.substr(s, e - s), 40) + "'";
        }
        out.push_back({std::move(message), a.row, a.column, b.row, b.column, DiagnosticSeverity::Error});
        if (error)
            return; // one diagnostic per error node
    }
    // Cuts off subtrees without errors, so the walk doesn't visit the whole tree of a long text.
    if (!ts_node_has_error(node))
        return;
    std::uint32_t n = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < n; ++i)
        collect(ts_node_child(node, i), text, out);
}

} // namespace

std::vector<EditorDiagnostic> sql_syntax_diagnostics(std::string_view text)
{
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    // Fails when the grammar's ABI version doesn't fit the library; the caller then gets an empty
    // list.
    if (!ts_parser_set_language(parser.get(), tree_sitter_sql()))
        return {};
    std::unique_ptr<TSTree, TreeDeleter> tree(
        ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size())));
    if (!tree)
        return {};
    std::vector<EditorDiagnostic> out;
    collect(ts_tree_root_node(tree.get()), text, out);
    return out;
}

} // namespace tarvo_db_core::query
