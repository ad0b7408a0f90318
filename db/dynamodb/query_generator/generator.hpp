#pragma once

// The text the database views hand to the DynamoDB driver: a PartiQL SELECT for a visual read
// and a compact JSON command envelope for an item mutation of the grid and document editors.
// Document mutations come as engine mutations of kind "insert" (payload one document or an
// array of them), "update" (a document {filter, update, many, upsert}) and "delete" (a
// document {filter, many}). Nothing here contacts the service.
// Threading: stateless; any thread.

#include "db/core/query/generator.hpp"
#include "db/core/query/visual_query.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_dynamodb::query_generator {

namespace query = tarvo_db_core::query;

class DynamoQueryGenerator : public query::QueryGenerator {
public:
    std::vector<query::QueryCategory> supported_categories() const override
    {
        return { query::QueryCategory::Document };
    }
    /// The envelope of an insert, update or delete; nothing for any other mutation.
    std::optional<query::GeneratedQuery> generate_mutation(
        const query::MutationSpec& spec) const override;
    /// SELECT * FROM "table" [WHERE …] [ORDER BY "first sort column" ASC|DESC]; always a
    /// statement or a refusal.
    query::GenResult<std::optional<query::GeneratedQuery>> generate_read_from_spec(
        const query::VisualQuery& spec) const override;

    static const DynamoQueryGenerator& instance();
};

/// "name" with inner double quotes doubled.
std::string quote_partiql_identifier(std::string_view name);
std::string partiql_literal(const query::LiteralValue& value);
query::GenResult<std::string> partiql_predicate(const query::Predicate& predicate);
/// The condition of a filter tree; nothing when no predicate is in it.
query::GenResult<std::optional<std::string>> partiql_filter(const query::FilterNode& node);

} // namespace tarvo_db_dynamodb::query_generator
