#pragma once

// The tables a query names at its top level, found by a small lexical scan.
// Threading: pure functions.

#include "db/core/schema/query_table_ref.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::schema {

struct QueryToken {
    enum class Kind : std::uint8_t { Word, Dot, OpenParen, CloseParen, Other };
    Kind kind = Kind::Other;
    std::string text; // Word only
};

/// Tables after FROM, JOIN, UPDATE, DELETE FROM and INSERT INTO outside parentheses, in
/// text order, duplicates kept. Never fails.
std::vector<QueryTableRef> extract_referenced_tables(std::string_view sql);
std::optional<QueryTableRef> read_qualified_name(
    const std::vector<QueryToken>& tokens, std::size_t& pos);
void skip_alias(const std::vector<QueryToken>& tokens, std::size_t& pos);

} // namespace tarvo_db_core::schema
