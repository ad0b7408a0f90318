#pragma once

// The visual document query of the document engines' query builders and the text slots of a
// find form it is rendered into and read back from.
// Threading: plain data.

#include "db/core/query/document_checks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::query {

struct DocumentSortKey {
    std::string field;
    bool descending = false;
    bool operator==(const DocumentSortKey&) const = default;
};

enum class DocumentAccumulatorKind : std::uint8_t { Count, Sum, Avg };

struct DocumentAccumulator {
    DocumentAccumulatorKind kind = DocumentAccumulatorKind::Count;
    /// Not read for Count.
    std::string field;
    std::string output;
    bool operator==(const DocumentAccumulator&) const = default;
};

struct DocumentGroupStage {
    std::vector<std::string> keys;
    std::vector<DocumentAccumulator> accumulators;
    bool operator==(const DocumentGroupStage&) const = default;
};

struct DocumentQuery {
    std::optional<std::uint64_t> limit;
    std::optional<std::uint64_t> skip;
    DocumentFilterGroup filter;
    std::vector<std::string> projection;
    /// The projection's fields are excluded instead of included.
    bool projection_exclude = false;
    std::vector<DocumentSortKey> sort;
    /// Aggregate mode only.
    std::optional<DocumentGroupStage> group;
    DocumentQueryMode mode = DocumentQueryMode::Find;
};

/// "Find" or "Aggregate".
inline const char* document_query_mode_name(DocumentQueryMode mode)
{
    return mode == DocumentQueryMode::Find ? "Find" : "Aggregate";
}

/// The value kind a schema type name stands for.
enum class DocumentFieldKind : std::uint8_t {
    Text,
    Int,
    Double,
    Date,
    Bool,
    ObjectId,
    Array,
    Document
};

/// The text slots of a find form; limit and skip are already numbers.
struct DocumentFindSlots {
    std::optional<std::uint64_t> limit;
    std::optional<std::uint64_t> skip;
    std::string filter;
    std::string projection;
    std::string sort;
    bool operator==(const DocumentFindSlots&) const = default;
};

/// The find-form text an unparsed clause came from.
enum class DocumentFindSlot : std::uint8_t { Filter, Projection, Sort };

struct UnparsedClause {
    std::string text;
    DocumentFindSlot slot = DocumentFindSlot::Filter;
    bool operator==(const UnparsedClause&) const = default;
};

/// What a find form reads back as: the visual query and what it cannot represent.
struct ParsedFind {
    DocumentQuery query;
    std::vector<UnparsedClause> unparsed;
};

} // namespace tarvo_db_core::query
