#pragma once

// The codec between an engine's visual document query and its query text.
// Threading: codecs are stateless; any thread.

#include "db/core/core/companions.hpp"
#include "db/core/query/document_query.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_db_core::core {

class DocumentQueryCodec {
public:
    virtual ~DocumentQueryCodec() = default;
    /// The filter, projection and sort texts of a find-mode query.
    virtual DbResult<query::DocumentFindSlots> render_find(
        const query::DocumentQuery& query) const = 0;
    /// The pipeline text of an aggregate-mode query.
    virtual DbResult<std::string> render_pipeline(const query::DocumentQuery& query) const = 0;
    /// One statement of either mode for the named collection.
    virtual DbResult<std::string> render_preview(
        const query::DocumentQuery& query, std::string_view collection) const = 0;
    /// Never fails: what the visual query cannot hold comes back as unparsed clauses.
    virtual query::ParsedFind parse_find(const query::DocumentFindSlots& slots) const = 0;
    virtual std::optional<query::DocumentFieldKind> field_type(
        std::string_view type_name) const = 0;
    virtual std::string operator_label(query::DocumentOperator op) const = 0;
    /// The texts before and after the hexadecimal digits of an ObjectId literal.
    virtual std::pair<std::string, std::string> object_id_wrapper() const = 0;
    virtual std::optional<std::uint32_t> object_id_hex_digits() const = 0;
};

} // namespace tarvo_db_core::core
