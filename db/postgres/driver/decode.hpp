#pragma once

// Turns the cells of a binary-format PostgreSQL result into shared cell values.
// Decoding never fails a statement: a cell that cannot be read becomes an unsupported
// value carrying its column type's name.
// Threading: pure functions over borrowed bytes.

#include "db/core/core/value.hpp"
#include "db/core/query/packed_rows.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_postgres::driver {

using tarvo_db_core::core::Value;
namespace query = tarvo_db_core::query;

/// The kind of a catalogue type, from pg_type.typtype (and typcategory 'A' for arrays).
enum class PgTypeKind : std::uint8_t {
    Simple,
    Enum,
    Pseudo,
    Array,
    Range,
    Multirange,
    Domain,
    Composite
};

/// What the decoder needs to know about one column type.
struct PgType {
    std::uint32_t oid = 0;
    std::string name;
    PgTypeKind kind = PgTypeKind::Simple;
    /// Element type of an array, base type of a domain.
    std::optional<std::uint32_t> inner;
};

/// Resolves a type OID; implemented over the connection's type cache.
class PgTypeLookup {
public:
    virtual ~PgTypeLookup() = default;
    virtual const PgType* find(std::uint32_t oid) const = 0;
};

/// One cell: absent bytes mean NULL.
using PgCell = std::optional<std::span<const std::uint8_t>>;

/// A decode failure; the message is only for tests and is dropped otherwise.
struct DecodeFailure {
    std::string message;
};

template <typename T> struct Decoded {
    std::optional<T> value;
    std::optional<DecodeFailure> failure;
};

/// The identifier of the built-in type of that name the decoders read ("int4" is 23); none
/// for another name.
std::optional<std::uint32_t> builtin_type_oid(std::string_view name);

bool is_textual_pg_type(const PgType& type, const PgTypeLookup& types);

/// The cell as a value for a column of `type`.
Value postgres_value_to_value(const PgType& type, const PgCell& cell, const PgTypeLookup& types);

/// The decoding of one column's cells as postgres_value_to_value does it, with the column's type
/// looked at once: the common types go to their decoder without a lookup by name per cell.
class ColumnDecoder {
public:
    /// `type` and `types` are borrowed and must outlive the decoder. A text, JSON or bytea cell
    /// longer than `cell_bytes` (when not 0) is decoded as its first `cell_bytes` bytes and its
    /// size (core::Value::cut_size).
    ColumnDecoder(const PgType& type, const PgTypeLookup& types, std::size_t cell_bytes = 0);
    Value operator()(const PgCell& cell) const;
    /// The same cell written as the next cell of `out`; the common types are written without
    /// building a value. True when the cell went in as unsupported.
    bool put(const PgCell& cell, query::PackedRows& out) const;

private:
    const PgType* type_;
    const PgTypeLookup* types_;
    std::optional<Value> (*common_)(std::span<const std::uint8_t>) = nullptr;
    bool (*packed_)(std::span<const std::uint8_t>, query::PackedRows&) = nullptr;
    /// The first part of a cell past the bound, or nothing when the cell is read whole.
    std::optional<Value> cut(const PgCell& cell) const;
    std::size_t cell_bytes_ = 0;
    // What a cut cell of the column is (Null: never cut) and the bytes in front of its value
    // (jsonb's version byte).
    tarvo_db_core::core::ValueKind cut_kind_ = tarvo_db_core::core::ValueKind::Null;
    std::size_t cut_skip_ = 0;
};

/// Distinct type names of the unsupported cells, ascending.
std::set<std::string> unsupported_type_names(const std::vector<std::vector<Value>>& rows);
/// Adds the type names of the unsupported cells of rows `from` on, read in place.
void add_unsupported_type_names(
    const query::PackedRows& rows, std::size_t from, std::set<std::string>& names);

// Wire decoders, exposed for their own tests.
bool decode_numeric_text(std::span<const std::uint8_t> bytes, std::string& out, std::string& error);
/// `type`: "tsvector" or "tsquery"; another name fails with "unsupported text search type".
bool decode_text_search(std::string_view type, std::span<const std::uint8_t> bytes,
    std::string& out, std::string& error);
/// `type`: "vector", "halfvec" or "sparsevec"; another name fails with "unsupported pgvector
/// type".
bool decode_pgvector(std::string_view type, std::span<const std::uint8_t> bytes, std::string& out,
    std::string& error);
std::string format_pgvector_float4(float value);

} // namespace tarvo_db_postgres::driver
