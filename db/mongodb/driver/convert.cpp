/*
 * Turns BSON from the server into the application's values, rows and columns. A cursor is drained
 * into owned document copies, a grid builder settles the columns from the first non-empty batch,
 * and then each document becomes a row, its fields converted one by one through a recursive switch
 * on the BSON type. Keys that first appear in later batches are added as columns at the end. The
 * builder keeps its columns, name index and last seen field order between batches, so one builder
 * serves one result. Key searches walk documents with the same depth limit as the conversion.
 */
#include "db/mongodb/driver/convert.hpp"

#include "db/core/data/document_json.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/reply_check.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_db_mongodb::driver {

namespace {

    std::string text_of(const char* s, std::uint32_t len)
    {
        // Built from pointer and length, so zero bytes inside the text are kept; a null pointer
        // gives an empty string.
        return s ? std::string(s, len) : std::string();
    }

    // Replies are refused past this nesting (reply_check.hpp); documents from elsewhere are
    // cut there, so that no walk recurses deeper.
    constexpr std::size_t max_walk_depth = max_reply_nesting;

    Value to_value(const bson_value_t& v, std::size_t cell_bytes, std::size_t depth);

    // Collects the fields in a sorted map: the result is ordered by key, not as in the document,
    // and a repeated key keeps its last value. `depth` counts the containers entered below the
    // outermost document and is passed on unchanged, because container_to_value raises it.
    Value document_to_value(const bson_t& document, std::size_t cell_bytes, std::size_t depth)
    {
        std::map<std::string, Value> entries;
        bson_iter_t it;
        if (bson_iter_init(&it, &document))
            while (bson_iter_next(&it))
                entries.insert_or_assign(std::string(bson_iter_key(&it), bson_iter_key_len(&it)),
                    to_value(*bson_iter_value(&it), cell_bytes, depth));
        return Value::document(std::move(entries));
    }

    Value container_to_value(const bson_value_t& value, std::size_t cell_bytes, std::size_t depth)
    {
        // Checked before the container is opened, so a container at the limit becomes a short text
        // in its parent while its siblings are still converted.
        if (depth >= max_walk_depth)
            return Value::text(fmt::format("(nested more than {} levels)", max_walk_depth));
        bson_t view;
        if (!view_of(value, view))
            return Value::null();
        if (value.value_type == BSON_TYPE_DOCUMENT)
            return document_to_value(view, cell_bytes, depth + 1);
        // Array elements are taken in stored order; their index keys are not read.
        std::vector<Value> items;
        bson_iter_t it;
        if (bson_iter_init(&it, &view))
            while (bson_iter_next(&it))
                items.push_back(to_value(*bson_iter_value(&it), cell_bytes, depth + 1));
        return Value::array(std::move(items));
    }

    // A string longer than the bound: its first part up to a whole character, and its size.
    Value string_value(const char* s, std::uint32_t len, std::size_t cell_bytes)
    {
        // A bound of 0 means no bound. With a bound of 4, "abcéd" (6 bytes, é taking bytes 4 and
        // 5) is cut to "abc" and carries the full size 6.
        if (cell_bytes == 0 || !s || len <= cell_bytes)
            return Value::text(text_of(s, len));
        return Value::cut_text(
            std::string(tarvo_db_core::core::utf8_prefix({ s, len }, cell_bytes)), len);
    }

    Value date_to_value(std::int64_t millis)
    {
        // A date the conversion cannot represent is shown as its plain millisecond count instead
        // of being lost.
        if (auto dt = tarvo_db_core::data::date_time_from_millis(millis))
            return Value::date_time(*dt);
        return Value::text(std::to_string(millis));
    }

} // namespace

Value bson_document_to_value(const bson_t& document, std::size_t cell_bytes)
{
    return document_to_value(document, cell_bytes, 0);
}

Value bson_to_value(const bson_value_t& v, std::size_t cell_bytes)
{
    return to_value(v, cell_bytes, 0);
}

namespace {

    // Converts one value by its BSON type. Scalars end here, while documents and arrays go through
    // container_to_value, which comes back here for each element with a greater depth. Types
    // without a counterpart of their own become readable text, such as "Timestamp(5, 1)" or
    // "MinKey".
    Value to_value(const bson_value_t& v, std::size_t cell_bytes, std::size_t depth)
    {
        switch (v.value_type) {
        case BSON_TYPE_DOUBLE:
            return Value::floating(v.value.v_double);
        case BSON_TYPE_UTF8:
            return string_value(v.value.v_utf8.str, v.value.v_utf8.len, cell_bytes);
        case BSON_TYPE_DOCUMENT:
        case BSON_TYPE_ARRAY:
            return container_to_value(v, cell_bytes, depth);
        case BSON_TYPE_BINARY: {
            const auto* data = v.value.v_binary.data;
            const std::uint32_t size = v.value.v_binary.data_len;
            // Bytes have no character borders, so the cut falls exactly at the bound; the full
            // size goes along with the part. The binary subtype is not kept in either case.
            if (cell_bytes > 0 && size > cell_bytes)
                return Value::cut_bytes(std::vector<std::uint8_t>(data, data + cell_bytes), size);
            return Value::bytes(std::vector<std::uint8_t>(data, data + size));
        }
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_NULL:
        case BSON_TYPE_EOD:
            return Value::null();
        case BSON_TYPE_OID:
            return Value::object_id(oid_hex(v.value.v_oid));
        case BSON_TYPE_BOOL:
            return Value::boolean(v.value.v_bool);
        case BSON_TYPE_DATE_TIME:
            return date_to_value(v.value.v_datetime);
        case BSON_TYPE_REGEX:
            // A pattern ^a with option i reads "/^a/i"; a null pattern or option string counts as
            // empty.
            return Value::text(
                fmt::format("/{}/{}", v.value.v_regex.regex ? v.value.v_regex.regex : "",
                    v.value.v_regex.options ? v.value.v_regex.options : ""));
        case BSON_TYPE_DBPOINTER:
            return Value::text("DBPointer");
        case BSON_TYPE_CODE:
            return Value::text(text_of(v.value.v_code.code, v.value.v_code.code_len));
        case BSON_TYPE_SYMBOL:
            return Value::text(text_of(v.value.v_symbol.symbol, v.value.v_symbol.len));
        case BSON_TYPE_CODEWSCOPE:
            // Only the code text is kept; the scope document is dropped.
            return Value::text(text_of(v.value.v_codewscope.code, v.value.v_codewscope.code_len));
        case BSON_TYPE_INT32:
            return Value::integer(v.value.v_int32);
        case BSON_TYPE_TIMESTAMP:
            return Value::text(fmt::format(
                "Timestamp({}, {})", v.value.v_timestamp.timestamp, v.value.v_timestamp.increment));
        case BSON_TYPE_INT64:
            return Value::integer(v.value.v_int64);
        case BSON_TYPE_DECIMAL128: {
            // The constant includes room for the terminating zero. Going through text keeps all
            // digits, which a double could not hold.
            char text[BSON_DECIMAL128_STRING];
            bson_decimal128_to_string(&v.value.v_decimal128, text);
            return Value::decimal(text);
        }
        case BSON_TYPE_MAXKEY:
            return Value::text("MaxKey");
        case BSON_TYPE_MINKEY:
            return Value::text("MinKey");
        }
        // Reached only by a type byte that none of the cases names.
        return Value::null();
    }

    bool document_contains_key(
        const bson_t& document, const std::vector<std::string>& keys, std::size_t depth);

    bool value_contains_key(
        const bson_value_t& value, const std::vector<std::string>& keys, std::size_t depth)
    {
        bson_t view;
        // At the depth limit the walk ends and that branch counts as having no match.
        if (depth >= max_walk_depth || !view_of(value, view))
            return false;
        if (value.value_type == BSON_TYPE_DOCUMENT)
            return document_contains_key(view, keys, depth + 1);
        bson_iter_t it;
        if (!bson_iter_init(&it, &view))
            return false;
        // Goes straight to the elements, so an array's index keys "0", "1" and so on are not
        // compared with the wanted keys.
        while (bson_iter_next(&it))
            if (value_contains_key(*bson_iter_value(&it), keys, depth + 1))
                return true;
        return false;
    }

    // Looks at each field's name first and then inside its value, depth first, stopping at the
    // first match. The depth stays the same here, since value_contains_key adds one on entering a
    // container.
    bool document_contains_key(
        const bson_t& document, const std::vector<std::string>& keys, std::size_t depth)
    {
        bson_iter_t it;
        if (!bson_iter_init(&it, &document))
            return false;
        while (bson_iter_next(&it)) {
            const std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                return true;
            if (value_contains_key(*bson_iter_value(&it), keys, depth))
                return true;
        }
        return false;
    }

} // namespace

bool bson_document_contains_key(const bson_t& document, const std::vector<std::string>& keys)
{
    return document_contains_key(document, keys, 0);
}

// Compares only the outermost field names: for {a: {b: 1}} and the key "b" this gives false, while
// bson_document_contains_key gives true.
bool bson_document_contains_key_top(const bson_t& document, const std::vector<std::string>& keys)
{
    bson_iter_t it;
    if (!bson_iter_init(&it, &document))
        return false;
    while (bson_iter_next(&it)) {
        const std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return true;
    }
    return false;
}

bool bson_contains_key(const bson_value_t& value, const std::vector<std::string>& keys)
{
    return value_contains_key(value, keys, 0);
}

// Copies up to `cap` documents out of the cursor, or all of them without a cap. The flag is
// checked after each document received, so a cancel takes effect when the next one arrives, and
// the documents gathered so far are discarded.
DbResult<std::vector<BsonPtr>> collect_cursor_documents(
    mongoc_cursor_t& cursor, const std::atomic<bool>& cancel, std::optional<std::uint64_t> cap)
{
    std::vector<BsonPtr> documents;
    // The cursor sends its command on the first mongoc_cursor_next, so a cap of 0 does not run it
    // at all.
    if (cap && *cap == 0)
        return documents;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(&cursor, &doc)) {
        if (cancel.load()) {
            spdlog::info("{} [QUERY] MongoDB query cancelled during cursor iteration", log_tag);
            return tarvo_base::fail(core::DbError::cancelled());
        }
        // The cursor owns `doc` and may reuse its memory on the next step, hence the copy.
        documents.push_back(copy_document(*doc));
        // Leaves before asking for another document, which could cost a further round trip.
        if (cap && documents.size() >= *cap)
            return documents;
    }
    bson_error_t error;
    // mongoc_cursor_next returns false both at the end and on failure; only this call tells them
    // apart.
    if (mongoc_cursor_error(&cursor, &error))
        return tarvo_base::fail(format_mongo_query_error(error));
    return documents;
}

// Counts by aggregation: $match keeps the wanted documents, and $group with the constant _id 1
// puts them all into one group, adding 1 for each. Three matches give the single document {_id: 1,
// n: 3}.
DbResult<std::int64_t> count_matching(
    mongoc_collection_t& collection, const bson_t* filter, const std::atomic<bool>& cancel)
{
    BsonPtr match(bson_new());
    if (filter)
        BSON_APPEND_DOCUMENT(match.get(), "$match", filter);
    else
        BSON_APPEND_DOCUMENT(match.get(), "$match", BsonPtr(bson_new()).get());
    BsonPtr group(
        BCON_NEW("$group", "{", "_id", BCON_INT32(1), "n", "{", "$sum", BCON_INT32(1), "}", "}"));
    BsonPtr pipeline(bson_new());
    // The pipeline is passed as a document whose keys "0" and "1" are array indexes, so their
    // order is the order of the stages.
    BSON_APPEND_DOCUMENT(pipeline.get(), "0", match.get());
    BSON_APPEND_DOCUMENT(pipeline.get(), "1", group.get());
    CursorPtr cursor(mongoc_collection_aggregate(
        &collection, MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr));
    const auto documents = TRY(collect_cursor_documents(*cursor, cancel, 1));
    // No document: nothing matched.
    if (documents.empty())
        return std::int64_t { 0 };
    bson_iter_t it;
    // The server picks the number type of a sum, so all three are accepted; bson_iter_as_int64
    // reads each of them. Other types would come out as 0 and pass for a real count.
    if (!bson_iter_init_find(&it, documents.front().get(), "n")
        || !(BSON_ITER_HOLDS_INT32(&it) || BSON_ITER_HOLDS_INT64(&it)
            || BSON_ITER_HOLDS_DOUBLE(&it)))
        return tarvo_base::fail(core::DbError::query(
            core::FormattedError::create("The server's count came without a number of documents")));
    const std::int64_t n = bson_iter_as_int64(&it);
    if (n < 0)
        return tarvo_base::fail(core::DbError::query(
            core::FormattedError::create("The server counted a negative number of documents")));
    return n;
}

// Gives the column kind a value type suggests. No answer, as for null, documents and arrays,
// leaves the column open for a later value to decide.
std::optional<query::ColumnKind> column_kind_of(bson_type_t type)
{
    switch (type) {
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128:
        return query::ColumnKind::Float;
    case BSON_TYPE_UTF8:
        return query::ColumnKind::Text;
    case BSON_TYPE_BOOL:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
        return query::ColumnKind::Integer;
    case BSON_TYPE_DATE_TIME:
        return query::ColumnKind::Timestamp;
    default:
        return std::nullopt;
    }
}

// Columns are only added at the end, never moved, so positions held in `index_` and `layout_` stay
// valid. `columns_` and `kind_decided_` must grow together, because row_of uses one position for
// both.
void DocumentGridBuilder::add_column(std::string_view key)
{
    query::ColumnMeta c;
    c.name = std::string(key);
    c.type_name = "BSON";
    c.nullable = true;
    c.primary_key = key == "_id";
    c.kind = query::ColumnKind::Unknown;
    index_.emplace(c.name, columns_.size());
    columns_.push_back(std::move(c));
    kind_decided_.push_back(false);
}

// Builds one row, with a cell for each column known when it returns. Columns the document does not
// fill keep a default value, and a key not seen before adds a column.
query::Row DocumentGridBuilder::row_of(const bson_t& document)
{
    query::Row row(columns_.size());
    // A member reused from row to row, to spare an allocation for each document.
    auto& filled = filled_;
    filled.assign(columns_.size(), false);
    bson_iter_t it;
    if (!bson_iter_init(&it, &document))
        return row;
    std::size_t position = 0;
    while (bson_iter_next(&it)) {
        const std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
        // Documents of one collection mostly share their field order: the column of the
        // previous document's field at this position is tried before the name lookup.
        std::size_t col = 0;
        // After a document with _id, a, b the layout is 0, 1, 2. If the next has _id, b, position
        // 1 names "a", so the lookup finds column 2 and the layout becomes 0, 2, 2 for the
        // document after it.
        if (position < layout_.size() && columns_[layout_[position]].name == key) {
            col = layout_[position];
        } else {
            auto found = index_.find(std::string(key));
            if (found == index_.end()) {
                add_column(key);
                // Row and marks must cover the new column before `col` is used as an index below.
                row.resize(columns_.size());
                filled.resize(columns_.size(), false);
                col = columns_.size() - 1;
            } else {
                col = found->second;
            }
            if (position < layout_.size())
                layout_[position] = col;
            else
                layout_.push_back(col);
        }
        // Counts repeated keys too, so it stays the field's place in the document.
        ++position;
        if (filled[col])
            continue; // a repeated key: the first value is the document's
        filled[col] = true;
        const auto type = bson_iter_type(&it);
        // The first value with a known kind decides: null, then an int32, then a string leave the
        // column an Integer one. The cells are still converted by their own types.
        if (!kind_decided_[col])
            if (auto kind = column_kind_of(type)) {
                columns_[col].kind = *kind;
                kind_decided_[col] = true;
            }
        row[col] = bson_to_value(*bson_iter_value(&it), cell_bytes_);
    }
    return row;
}

void DocumentBatch::reserve(std::size_t documents, std::size_t bytes)
{
    spans_.reserve(documents);
    bytes_.reserve(bytes);
}

// Packs the documents into one buffer and notes offsets instead of pointers, because the buffer
// may move as it grows. Documents of 30 and 45 bytes get the spans (0, 30) and (30, 45).
void DocumentBatch::append(const bson_t& document)
{
    const std::uint8_t* data = bson_get_data(&document);
    spans_.emplace_back(bytes_.size(), document.len);
    bytes_.insert(bytes_.end(), data, data + document.len);
}

void DocumentBatch::view(std::size_t i, bson_t& out) const
{
    const auto [offset, length] = spans_[i];
    // `out` borrows the batch's bytes, so it must not be used after a further append. Bytes that
    // are not accepted as a document give an empty one, so `out` is usable either way.
    if (!bson_init_static(&out, bytes_.data() + offset, length))
        bson_init(&out);
}

template <typename At> void DocumentGridBuilder::order_columns(std::size_t count, const At& at)
{
    // Runs once per builder. An empty batch does not count as the first, so the ordering waits for
    // a batch with documents.
    if (started_ || count == 0)
        return;
    started_ = true;
    // The columns of the first batch: keys in order of first appearance, "_id" first.
    std::vector<std::string> names;
    std::unordered_map<std::string, bool> seen;
    for (std::size_t i = 0; i < count; ++i) {
        bson_iter_t it;
        if (!bson_iter_init(&it, &at(i)))
            continue;
        while (bson_iter_next(&it)) {
            std::string key(bson_iter_key(&it), bson_iter_key_len(&it));
            if (seen.emplace(key, true).second)
                names.push_back(std::move(key));
        }
    }
    auto id = std::find(names.begin(), names.end(), "_id");
    // Moves "_id" to the front and shifts the keys before it by one: a, _id, b becomes _id, a, b.
    if (id != names.end())
        std::rotate(names.begin(), id, id + 1);
    for (const auto& n : names)
        add_column(n);
}

std::vector<query::Row> DocumentGridBuilder::add_batch(const std::vector<BsonPtr>& documents)
{
    order_columns(documents.size(), [&](std::size_t i) -> const bson_t& { return *documents[i]; });
    std::vector<query::Row> rows;
    rows.reserve(documents.size());
    for (const auto& doc : documents)
        rows.push_back(row_of(*doc));
    return rows;
}

std::vector<query::Row> DocumentGridBuilder::add_batch(const DocumentBatch& documents)
{
    // One view serves every document in turn. That works because order_columns and the loop below
    // are done with a document before asking for the next.
    bson_t view;
    order_columns(documents.size(), [&](std::size_t i) -> const bson_t& {
        documents.view(i, view);
        return view;
    });
    std::vector<query::Row> rows;
    rows.reserve(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        documents.view(i, view);
        rows.push_back(row_of(view));
    }
    return rows;
}

DocumentGrid documents_to_result(const std::vector<BsonPtr>& documents, std::size_t cell_bytes)
{
    DocumentGridBuilder builder(cell_bytes);
    DocumentGrid out;
    out.rows = builder.add_batch(documents);
    // Taken after the rows, since add_batch is what creates the columns and settles their kinds.
    out.columns = builder.take_columns();
    return out;
}

} // namespace tarvo_db_mongodb::driver
