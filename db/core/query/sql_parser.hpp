#pragma once

// The SQL grammar parser behind the editor diagnostics and code actions.
// Threading: each call makes its own parser and tree; any thread.

#include "db/core/query/language_service.hpp"

#include <tree_sitter/api.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_core::query {

struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

/// The tree of `text`, or null when the grammar's ABI is not one this build accepts.
TreePtr parse_sql(std::string_view text);

/// Matches `words` at `start` ignoring ASCII case, separated by blanks, each ending at a
/// non-word byte; the offset after the last word when matched.
std::optional<std::size_t> match_words(
    std::string_view text, std::size_t start, const std::vector<std::string_view>& words);
void collect_error_nodes(TSNode node, std::string_view text, std::vector<EditorDiagnostic>& out);
/// Syntax diagnostics of editor text, with ON COMMIT clauses blanked and dollar-quoted
/// bodies and schema-wide GRANT/REVOKE scripts left alone.
std::vector<EditorDiagnostic> sql_syntax_diagnostics(std::string_view text);

} // namespace tarvo_db_core::query
