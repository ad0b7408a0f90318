#pragma once

// Text forms of the full-text search types (tsvector, tsquery) and the pgvector types,
// read from their binary wire forms. The texts match the server's own output functions.
// Threading: pure functions.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarvo_db_postgres::driver {

/// One parsed tsquery item.
struct TsQueryNode {
    enum class Kind : std::uint8_t { Operand, Not, Binary } kind = Kind::Operand;
    std::string lexeme;
    bool prefix = false;
    std::uint8_t weight = 0; // 8 A, 4 B, 2 C, 1 D
    std::uint8_t op = 0; // 2 and, 3 or, 4 phrase
    std::uint16_t distance = 0;
    std::unique_ptr<TsQueryNode> left; // the child of a not
    std::unique_ptr<TsQueryNode> right;
};

void push_text_search_lexeme(std::string& out, std::string_view lexeme);
void render_tsquery_node(
    const TsQueryNode& node, int parent_priority, bool right_of_phrase, std::string& out);

} // namespace tarvo_db_postgres::driver
