#pragma once

// The bounded CREATE TABLE grammar: a stored table definition parsed into columns, keys,
// constraints and the byte ranges of every clause, so the rebuild can edit the text in place.
// Threading: pure functions over values; safe from any thread.

#include "db/sqlite/table_rebuild/syntax/tokens.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild::syntax {

struct ForeignKeyFacts {
    std::vector<std::string> columns;
    std::string referenced_table;
    std::optional<std::vector<std::string>> referenced_columns;
    std::string on_delete = "NO ACTION";
    std::string on_update = "NO ACTION";
    std::string deferrable = "NOT DEFERRABLE";
    Range source_range;
};

struct ColumnFacts {
    std::string name;
    std::string collation = "BINARY";
    std::optional<std::string> declared_type;
    std::optional<std::string> default_value; // the DEFAULT value's source text
    std::optional<ForeignKeyFacts> references;
};

struct KeyDeclaration {
    std::vector<KeyTerm> terms;
    std::size_t position = 0;
    bool unique = false;
    bool table_constraint = false;
};

struct Column {
    std::string name;
    ColumnFacts facts;
    std::optional<Range> type_range;
    std::optional<Range> not_null_range;
    std::optional<Range> default_range;
    std::optional<Range> default_value_range;
    unsigned primary_key_position = 0;
    bool nullable = true;
    bool primary_key_descending = false;
    bool unique = false;
    std::vector<KeyDeclaration> keys;
    Range clauses_range;
    Range definition_range;
    Range removal_range;
};

struct PrimaryKeyConstraint {
    std::vector<KeyTerm> terms;
};
struct UniqueConstraint {
    std::vector<KeyTerm> terms;
};
struct ForeignKeyConstraint {
    ForeignKeyFacts facts;
};
using TableConstraint = std::variant<PrimaryKeyConstraint, UniqueConstraint, ForeignKeyConstraint>;

struct CreateTable {
    std::string sql;
    std::vector<Column> columns;
    std::vector<TableConstraint> constraints;
    std::vector<KeyDeclaration> keys;
    Range name_range;

    /// `keys` stably sorted by source position.
    std::vector<KeyDeclaration> key_declarations() const;
    /// Source texts of every REFERENCES clause: the columns' first, then the constraints'.
    std::vector<std::string> foreign_key_declaration_sources() const;
};

SyntaxResult<CreateTable> parse_create_table(std::string_view sql);
SyntaxResult<Column> parse_column(std::string_view sql, std::span<Token const> tokens);
SyntaxResult<TableConstraint> parse_table_constraint(
    std::string_view sql, std::span<Token const> tokens);
SyntaxResult<void> parse_type(Cursor& cursor);
SyntaxResult<void> parse_default_atom(Cursor& cursor);
SyntaxResult<ForeignKeyFacts> parse_references(Cursor& cursor);
bool is_clause_start(std::string_view sql, Token const* token);

} // namespace tarvo_db_sqlite::table_rebuild::syntax
