#pragma once

// Key declarations of a parsed table brought to one comparable form with the key columns
// of the indexes SQLite built.
// Threading: pure functions over values.

#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"

#include <string>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

struct ResolvedKeyTerm {
    std::string column;
    std::string collation;
    bool descending = false;
};

struct ResolvedKeyDeclaration {
    std::vector<ResolvedKeyTerm> terms;
    bool unique = false;
    bool table_constraint = false;
};

DbResult<ResolvedKeyTerm> resolve_key_term(std::string const& table,
    std::vector<syntax::Column> const& columns, syntax::KeyTerm const& term);
DbResult<ResolvedKeyDeclaration> resolve_key_declaration(std::string const& table,
    std::vector<syntax::Column> const& columns, syntax::KeyDeclaration declaration);
bool integer_primary_key_is_rowid_alias(ResolvedKeyDeclaration const& declaration,
    std::vector<syntax::Column> const& columns, std::vector<TableColumnCapture> const& captured);
std::vector<ResolvedKeyTerm> captured_key_terms(std::vector<IndexKeyCapture> const& keys);
bool key_terms_match(std::vector<ResolvedKeyTerm> const& a, std::vector<ResolvedKeyTerm> const& b);
bool identifier_lists_match(std::vector<std::string> const& a, std::vector<std::string> const& b);

} // namespace tarvo_db_sqlite::table_rebuild
