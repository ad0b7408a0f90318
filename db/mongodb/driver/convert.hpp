#pragma once

// BSON into cell values and documents into grid-shaped results: the one road from what the
// server sends to what the views show.
// Threading: pure functions, but for the cursor drains, which run on the caller's thread and
// read the cancel flag that another thread may set.

#include "db/core/core/companions.hpp"
#include "db/core/core/value.hpp"
#include "db/core/query/types.hpp"
#include "db/mongodb/driver/bson.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo_db_mongodb::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::DbResult;
using core::Value;

/// Never fails. Types without a cell value of their own become text: a regular expression
/// "/pattern/options", a timestamp "Timestamp(t, i)", code, symbols, "MinKey", "MaxKey",
/// "DBPointer", and a date beyond years -9999..9999 its milliseconds in decimal. Binary keeps
/// its payload and loses its subtype. A string or binary longer than `cell_bytes` (when not
/// 0), at any depth, keeps its first part and its size (core::Value::cut_size).
Value bson_to_value(const bson_value_t& value, std::size_t cell_bytes = 0);
/// The fields of a document as a `Value::Document`; a repeated key keeps its last value.
Value bson_document_to_value(const bson_t& document, std::size_t cell_bytes = 0);

/// Whether a key of `keys` names a field of a document anywhere inside the value.
bool bson_contains_key(const bson_value_t& value, const std::vector<std::string>& keys);
bool bson_document_contains_key(const bson_t& document, const std::vector<std::string>& keys);
/// Whether the document itself (not what it holds) has a key of `keys`.
bool bson_document_contains_key_top(const bson_t& document, const std::vector<std::string>& keys);

/// Drains a cursor into copies of its documents. After each document it reads the cancel
/// flag and fails with `DbError::Cancelled` when it is set; with a cap it stops once that many
/// documents are held.
DbResult<std::vector<BsonPtr>> collect_cursor_documents(mongoc_cursor_t& cursor,
    const std::atomic<bool>& cancel, std::optional<std::uint64_t> cap = std::nullopt);

/// The documents of the collection that match `filter` (none: all), counted by the server in
/// one aggregate ({$match}, {$group n: {$sum: 1}}) whose first document is read here. It
/// stands for libmongoc's own count, which aborts the program when the server leaves that
/// aggregate's cursor open; an open cursor is killed here like any other.
DbResult<std::int64_t> count_matching(
    mongoc_collection_t& collection, const bson_t* filter, const std::atomic<bool>& cancel);

/// Columns and rows of documents: one column per top-level key in order of first appearance,
/// `_id` moved to the front; type name "BSON", nullable, `_id` the key; kinds from the first
/// deciding value.
struct DocumentGrid {
    std::vector<query::ColumnMeta> columns;
    std::vector<query::Row> rows;
};
/// Strings and binaries past `cell_bytes` (when not 0) are converted in part.
DocumentGrid documents_to_result(const std::vector<BsonPtr>& documents, std::size_t cell_bytes = 0);

/// Copies of a batch of documents laid end to end in one buffer: one allocation per batch
/// rather than one per document.
class DocumentBatch {
public:
    void reserve(std::size_t documents, std::size_t bytes);
    void append(const bson_t& document);
    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::size_t byte_size() const { return bytes_.size(); }
    /// A borrowed view of document `i`, valid while the batch lives unchanged.
    void view(std::size_t i, bson_t& out) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::pair<std::size_t, std::uint32_t>> spans_;
};

/// A grid built a batch of documents at a time. The first batch orders the columns as
/// `documents_to_result` does; a key first seen in a later batch is appended as a new column,
/// and the rows made before it are one cell shorter.
class DocumentGridBuilder {
public:
    /// Strings and binaries past `cell_bytes` (when not 0), at any depth, are converted in part.
    explicit DocumentGridBuilder(std::size_t cell_bytes = 0)
        : cell_bytes_(cell_bytes)
    {
    }
    std::vector<query::Row> add_batch(const std::vector<BsonPtr>& documents);
    std::vector<query::Row> add_batch(const DocumentBatch& documents);
    const std::vector<query::ColumnMeta>& columns() const { return columns_; }
    std::vector<query::ColumnMeta> take_columns() { return std::move(columns_); }

private:
    void add_column(std::string_view key);
    /// Orders the columns from the first batch; `at(i)` is its document `i`.
    template <typename At> void order_columns(std::size_t count, const At& at);
    query::Row row_of(const bson_t& document);

    std::vector<query::ColumnMeta> columns_;
    std::vector<bool> kind_decided_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::size_t> layout_;
    std::vector<bool> filled_;
    bool started_ = false;
    std::size_t cell_bytes_ = 0;
};

/// The column kind a BSON type decides, if any.
std::optional<query::ColumnKind> column_kind_of(bson_type_t type);

} // namespace tarvo_db_mongodb::driver
