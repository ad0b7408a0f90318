#pragma once

// MongoDB shell text for grid edits (inserts, updates, deletes, field patches, replacements),
// aggregations and visual reads. It writes three styles: shell literals with bare keys and
// ObjectId(...)/ISODate(...) for patches and replacements, compact strict JSON for find, and
// JSON indented by two spaces for mutations and pipelines. The text is handed back; nothing
// here runs it.
// Threading: stateless; any thread.

#include "db/core/core/value.hpp"
#include "db/core/query/generator.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_mongodb::query_generator {

namespace query = tarvo_db_core::query;
using tarvo_db_core::core::Value;

using Identity = std::vector<std::pair<std::string, Value>>;

/// The document mutations of the grid, as `EngineMutation` kinds of `MutationSpec`:
///   "insert": payload an Array of documents (or one Document);
///   "update": payload a Document {filter, update, many (bool), upsert (bool)};
///   "delete": payload a Document {filter, many (bool)}.
/// Values become JSON with the "$oid" and "$date" wrappers.
inline constexpr std::string_view insert_kind = "insert";
inline constexpr std::string_view update_kind = "update";
inline constexpr std::string_view delete_kind = "delete";

class MongoShellGenerator : public query::QueryGenerator {
public:
    std::vector<query::QueryCategory> supported_categories() const override
    {
        return { query::QueryCategory::Document };
    }
    std::optional<query::GeneratedQuery> generate_mutation(
        const query::MutationSpec& spec) const override;
    /// `body` is the pipeline as a JSON array.
    std::optional<query::GeneratedQuery> aggregate_query(
        const query::EngineGeneratorRequest& request) const override;
    /// updateOne with $set and $unset; nothing when the patch sets and unsets nothing.
    std::optional<query::GeneratedQuery> document_patch_query(
        const query::DocumentPatchRequest& patch) const override;
    /// replaceOne; always a statement.
    std::optional<query::GeneratedQuery> document_replace_query(
        const query::DocumentReplaceRequest& replace) const override;
    /// find(...) with optional sort, limit and skip; always a statement or a refusal.
    query::GenResult<std::optional<query::GeneratedQuery>> generate_read_from_spec(
        const query::VisualQuery& spec) const override;

    /// An insert, update or delete shell call; nothing for an engine mutation of another kind.
    std::optional<query::GeneratedQuery> document_mutation(
        std::string_view kind, std::string_view collection, const nlohmann::json& payload) const;
    query::GeneratedQuery aggregate(
        std::string_view collection, const std::vector<nlohmann::json>& stages) const;

    static const MongoShellGenerator& instance();
};

/// "db.users", or db["order-items"] for a name that is not an identifier.
std::string collection_accessor(std::string_view name);
/// The key bare when it is an identifier ("$" allowed), else a JSON string.
std::string shell_key(std::string_view key);
std::string shell_literal(const Value& value);
/// "{ k: v, ... }"; "{  }" when empty.
std::string identity_literal(const Identity& identity);
/// A filter tree as a MongoDB filter, in insertion order; nothing when no predicate has a column.
std::optional<nlohmann::ordered_json> filter_node_to_value(const query::FilterNode& node);
nlohmann::json literal_to_value(const query::LiteralValue& literal);

} // namespace tarvo_db_mongodb::query_generator
