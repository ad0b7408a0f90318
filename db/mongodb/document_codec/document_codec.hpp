#pragma once

// The visual document query and MongoDB query text: a find-mode query into the filter,
// projection and sort texts of a find form (strict JSON, with "$oid" and "$date" wrappers),
// an aggregate-mode query into a pipeline, either into one shell statement, and a find form's
// texts back into a visual query with whatever it cannot represent kept as unparsed clauses.
// Threading: stateless; any thread.

#include "db/core/core/document_query_codec.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tarvo_db_mongodb::document_codec {

namespace query = tarvo_db_core::query;
using tarvo_db_core::core::DbResult;

/// The codec's JSON value: object members in the order of insertion, never sorted.
using Json = nlohmann::ordered_json;

/// ", " between elements and members, ": " after keys, nothing else; doubles in their shortest
/// form, a whole number keeping ".0".
std::string write_json(const Json& json);
/// One JSON value, members in their typed order; none when the text does not read (a repeated
/// key, a number beyond a double, containers nested 128 deep or more, text after the value).
std::optional<Json> read_json(std::string_view text);

class MongoDocumentCodec : public tarvo_db_core::core::DocumentQueryCodec {
public:
    DbResult<query::DocumentFindSlots> render_find(
        const query::DocumentQuery& query) const override;
    DbResult<std::string> render_pipeline(const query::DocumentQuery& query) const override;
    DbResult<std::string> render_preview(
        const query::DocumentQuery& query, std::string_view collection) const override;
    query::ParsedFind parse_find(const query::DocumentFindSlots& slots) const override;
    std::optional<query::DocumentFieldKind> field_type(std::string_view type_name) const override;
    std::string operator_label(query::DocumentOperator op) const override;
    std::pair<std::string, std::string> object_id_wrapper() const override
    {
        return { "ObjectId(", ")" };
    }
    std::optional<std::uint32_t> object_id_hex_digits() const override { return 24; }

    static MongoDocumentCodec& instance();
};

} // namespace tarvo_db_mongodb::document_codec
