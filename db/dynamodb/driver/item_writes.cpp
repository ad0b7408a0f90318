// The command envelope's dispatch and the item writes of a DynamoDB connection: puts of one
// item (PutItem) or many (BatchWriteItem with resending of unprocessed items), and the delete
// of one item by its key, which reports whether an item was there.

#include "db/core/core/text.hpp"
#include "db/core/data/json_read.hpp"
#include "db/dynamodb/driver/client.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"
#include "db/dynamodb/driver/values.hpp"

#include <spdlog/spdlog.h>

#include <thread>

namespace tarvo_db_dynamodb::driver {

using core::DbError;
using core::FormattedError;
using json = nlohmann::json;
using tarvo_base::fail;

namespace {

    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    constexpr std::size_t batch_size = 25;
    constexpr int batch_attempts = 5;

    // A many-item filter as the reader takes it: an empty object matches every item.
    std::optional<json> filter_of(const json& filter)
    {
        if (filter.is_object() && filter.empty())
            return std::nullopt;
        return filter;
    }

    QueryResult affected(std::uint64_t n)
    {
        QueryResult out;
        out.affected_rows = n;
        return out;
    }

} // namespace

DbResult<std::uint64_t> DynamoConnection::put_items(
    const std::string& table, const std::vector<json>& documents)
{
    const auto keys = TRY(key_attributes(table));
    std::vector<json> items;
    items.reserve(documents.size());
    for (const auto& doc : documents) {
        if (!doc.is_object())
            return fail(query_error("DynamoDB item payload must be a JSON object"));
        json item = json::object();
        for (auto it = doc.begin(); it != doc.end(); ++it)
            item[it.key()] = json_value_to_attribute_value(it.value());
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (!item.contains(keys[k]))
                return fail(query_error(std::string(k == 0 ? "Missing required partition key '"
                                                           : "Missing required sort key '")
                    + keys[k] + "' for PutItem"));
        items.push_back(std::move(item));
    }
    if (items.empty())
        return fail(query_error("Document payload is required"));
    const DynamoContext write_context { config_.region, std::nullopt };
    if (items.size() == 1) {
        auto r = client_->call("PutItem", { { "TableName", table }, { "Item", items.front() } });
        if (!r)
            return fail(request_error(r.error(), write_context));
        return std::uint64_t { 1 };
    }
    for (std::size_t at = 0; at < items.size(); at += batch_size) {
        json requests = json::array();
        for (std::size_t i = at; i < std::min(items.size(), at + batch_size); ++i)
            requests.push_back({ { "PutRequest", { { "Item", items[i] } } } });
        for (int attempt = 1;; ++attempt) {
            auto r
                = client_->call("BatchWriteItem", { { "RequestItems", { { table, requests } } } });
            if (!r)
                return fail(request_error(r.error(), write_context));
            json left = json::array();
            if (auto u = r->find("UnprocessedItems"); u != r->end() && u->is_object())
                if (auto t = u->find(table); t != u->end() && t->is_array())
                    left = *t;
            if (left.empty())
                break;
            if (attempt == batch_attempts)
                return fail(query_error("DynamoDB batch write left " + std::to_string(left.size())
                    + " unprocessed item(s) for table '" + table + "' after "
                    + std::to_string(batch_attempts) + " attempt(s)"));
            std::this_thread::sleep_for(std::chrono::milliseconds(25 << attempt));
            requests = std::move(left);
        }
    }
    return static_cast<std::uint64_t>(items.size());
}

DbResult<json> DynamoConnection::key_map_from_filter(
    const std::vector<std::string>& keys, const json& filter) const
{
    if (!filter.is_object())
        return fail(query_error("DynamoDB key filter must be a JSON object"));
    if (keys.empty())
        return fail(
            query_error("Table metadata is missing a partition key; cannot resolve item identity"));
    // Each key member's value as it stands; one the key's type cannot take is the service's
    // to refuse.
    json key = json::object();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto it = filter.find(keys[k]);
        if (it == filter.end())
            return fail(query_error("DynamoDB mutation requires "
                + std::string(k == 0 ? "partition" : "sort") + " key '" + keys[k] + "' in filter"));
        key[keys[k]] = json_value_to_attribute_value(*it);
    }
    return key;
}

DbResult<std::uint64_t> DynamoConnection::delete_item(const std::string& table, const json& filter)
{
    const auto keys = TRY(key_attributes(table));
    auto key = TRY(key_map_from_filter(keys, filter));
    // The old item tells whether there was one to delete.
    auto r = client_->call(
        "DeleteItem", { { "TableName", table }, { "Key", key }, { "ReturnValues", "ALL_OLD" } });
    if (!r)
        return fail(request_error(r.error(), { config_.region, std::nullopt }));
    const auto old = r->find("Attributes");
    return std::uint64_t { old != r->end() && old->is_object() && !old->empty() ? 1u : 0u };
}

namespace {

    struct UpdateExpression {
        std::string expression;
        json names = json::object();
        json values = json::object();
    };

    // The payload's field set: the members of "$set" when it has one, else the payload.
    tarvo_base::Result<const json*, DbError> field_set(const json& payload)
    {
        if (!payload.is_object())
            return fail(query_error("DynamoDB update payload must be a JSON object"));
        if (const auto set = payload.find("$set"); set != payload.end()) {
            if (!set->is_object())
                return fail(query_error("$set must be a JSON object"));
            return &*set;
        }
        return &payload;
    }

    DbError operator_refused(const std::string& name)
    {
        return DbError::not_supported("DynamoDB update supports only plain field updates and "
                                      "optional '$set'; operator '"
            + name + "' is not supported");
    }

    // "SET #u0 = :v0, #u1 = :v1", the fields in byte order of their names.
    tarvo_base::Result<UpdateExpression, DbError> update_expression(
        const json& payload, const std::vector<std::string>& keys)
    {
        const json* fields = TRY(field_set(payload));
        if (fields->empty())
            return fail(query_error("DynamoDB update payload must include at least one field"));
        UpdateExpression out;
        out.expression = "SET ";
        std::size_t i = 0;
        for (auto it = fields->begin(); it != fields->end(); ++it, ++i) { // keys in byte order
            if (!it.key().empty() && it.key().front() == '$')
                return fail(operator_refused(it.key()));
            if (std::ranges::find(keys, it.key()) != keys.end())
                return fail(query_error("DynamoDB key field '" + it.key()
                    + "' cannot be updated; provide it in the filter instead"));
            const auto n = "#u" + std::to_string(i);
            const auto v = ":v" + std::to_string(i);
            out.names[n] = it.key();
            out.values[v] = json_value_to_attribute_value(it.value());
            out.expression += (i ? ", " : "") + n + " = " + v;
        }
        return out;
    }

} // namespace

DbResult<std::uint64_t> DynamoConnection::update_item(
    const std::string& table, const json& filter, const json& payload)
{
    const auto keys = TRY(key_attributes(table));
    auto key = TRY(key_map_from_filter(keys, filter));
    auto update = TRY(update_expression(payload, keys));
    // Only an item that still exists is updated; without the condition an item deleted
    // meanwhile would come back holding nothing but its key and these fields.
    update.names["#key"] = keys.front();
    auto r = client_->call("UpdateItem",
        { { "TableName", table }, { "Key", key }, { "UpdateExpression", update.expression },
            { "ConditionExpression", "attribute_exists(#key)" },
            { "ExpressionAttributeNames", update.names },
            { "ExpressionAttributeValues", update.values } });
    if (!r)
        return fail(request_error(r.error(), { config_.region, std::nullopt }));
    return std::uint64_t { 1 };
}

DbResult<std::uint64_t> DynamoConnection::update_items(
    const std::string& table, const json& filter, const json& payload)
{
    const auto keys = TRY(key_attributes(table));
    const auto matched = TRY(collect_matching_key_maps(table, keys, filter_of(filter)));
    // The payload is judged after the read, as a single update would judge it.
    auto update = TRY(update_expression(payload, keys));
    update.names["#key"] = keys.front();
    std::uint64_t count = 0;
    for (const auto& key : matched) {
        // An item deleted since it was read is not brought back as a fragment: the condition
        // fails for it alone, and it is not counted.
        auto r = client_->call("UpdateItem",
            { { "TableName", table }, { "Key", key }, { "UpdateExpression", update.expression },
                { "ConditionExpression", "attribute_exists(#key)" },
                { "ExpressionAttributeNames", update.names },
                { "ExpressionAttributeValues", update.values } });
        if (!r) {
            if (r.error().kind == ServiceFailure::Kind::Service
                && r.error().code == "ConditionalCheckFailedException")
                continue;
            return fail(request_error(r.error(), { config_.region, std::nullopt }));
        }
        ++count;
    }
    return count;
}

DbResult<std::uint64_t> DynamoConnection::upsert_item(
    const std::string& table, const json& filter, const json& payload)
{
    // The table's key schema first: a missing or unreachable table says so before the
    // filter and the payload are looked at.
    const auto keys = TRY(key_attributes(table));
    if (!filter.is_object())
        return fail(query_error("DynamoDB key filter must be a JSON object for upsert"));
    const json* fields = TRY(field_set(payload));
    if (keys.empty())
        return fail(
            query_error("Table metadata is missing a partition key; cannot resolve item identity"));
    // Each key from the filter, else from the payload's fields.
    json key = json::object();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        auto found = filter.find(keys[k]);
        if (found == filter.end()) {
            found = fields->find(keys[k]);
            if (found == fields->end())
                return fail(query_error("DynamoDB upsert requires "
                    + std::string(k == 0 ? "partition" : "sort") + " key '" + keys[k]
                    + "' in filter or update payload"));
        }
        key[keys[k]] = json_value_to_attribute_value(*found);
    }
    // The update names no key field; the item put in its place carries every other field.
    json stripped = json::object();
    json attributes = json::object();
    for (auto it = fields->begin(); it != fields->end(); ++it) {
        if (std::ranges::find(keys, it.key()) != keys.end())
            continue;
        if (!it.key().empty() && it.key().front() == '$')
            return fail(operator_refused(it.key()));
        stripped[it.key()] = it.value();
        attributes[it.key()] = json_value_to_attribute_value(it.value());
    }
    auto update = TRY(update_expression(
        payload.contains("$set") ? json { { "$set", stripped } } : stripped, keys));
    std::string condition = "attribute_exists(#ck0)";
    if (!update.names.contains("#ck0"))
        update.names["#ck0"] = keys[0];
    if (keys.size() > 1) {
        condition += " AND attribute_exists(#ck1)";
        if (!update.names.contains("#ck1"))
            update.names["#ck1"] = keys[1];
    }
    auto r = client_->call("UpdateItem",
        { { "TableName", table }, { "Key", key }, { "UpdateExpression", update.expression },
            { "ConditionExpression", condition }, { "ExpressionAttributeNames", update.names },
            { "ExpressionAttributeValues", update.values } });
    if (r)
        return std::uint64_t { 1 };
    if (r.error().kind != ServiceFailure::Kind::Service
        || r.error().code != "ConditionalCheckFailedException")
        return fail(request_error(r.error(), { config_.region, std::nullopt }));
    json item = key;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        item[it.key()] = it.value();
    auto put = client_->call("PutItem", { { "TableName", table }, { "Item", item } });
    if (!put)
        return fail(request_error(put.error(), { config_.region, std::nullopt }));
    return std::uint64_t { 1 };
}

DbResult<std::uint64_t> DynamoConnection::delete_items(const std::string& table, const json& filter)
{
    const auto keys = TRY(key_attributes(table));
    const auto matched = TRY(collect_matching_key_maps(table, keys, filter_of(filter)));
    std::uint64_t count = 0;
    for (const auto& key : matched) {
        auto r = client_->call("DeleteItem", { { "TableName", table }, { "Key", key } });
        if (!r)
            return fail(request_error(r.error(), { config_.region, std::nullopt }));
        ++count;
    }
    return count;
}

DbResult<tarvo_db_core::data::CrudResult> DynamoConnection::update_document(
    const tarvo_db_core::data::DocumentUpdate& update)
{
    // Refused before the database or the table is looked at.
    if (update.many && update.upsert)
        return fail(DbError::not_supported("DynamoDB upsert is supported only for single-item "
                                           "updates. (operation=update_many_with_upsert)"));
    TRY(check_database(update.database));
    tarvo_db_core::data::CrudResult out;
    if (update.many)
        out.affected_rows = TRY(update_items(update.collection, update.filter, update.update));
    else if (update.upsert)
        out.affected_rows = TRY(upsert_item(update.collection, update.filter, update.update));
    else
        out.affected_rows = TRY(update_item(update.collection, update.filter, update.update));
    return out;
}

DbResult<tarvo_db_core::data::CrudResult> DynamoConnection::insert_document(
    const tarvo_db_core::data::DocumentInsert& insert)
{
    TRY(check_database(insert.database));
    tarvo_db_core::data::CrudResult out;
    out.affected_rows = TRY(put_items(insert.collection, insert.documents));
    return out;
}

DbResult<tarvo_db_core::data::CrudResult> DynamoConnection::delete_document(
    const tarvo_db_core::data::DocumentDelete& del)
{
    TRY(check_database(del.database));
    tarvo_db_core::data::CrudResult out;
    out.affected_rows = del.many ? TRY(delete_items(del.collection, del.filter))
                                 : TRY(delete_item(del.collection, del.filter));
    return out;
}

DbResult<QueryResult> DynamoConnection::execute_envelope(const QueryRequest& request)
{
    auto envelope = TRY(query_parser::parse_command_envelope(request.statement));
    auto database = [&request](const std::optional<std::string>& own) {
        return own ? *own : request.database.value_or("dynamodb");
    };
    if (auto* read = std::get_if<query_parser::DynamoCommandEnvelope::Read>(&envelope.command)) {
        TRY(check_database(database(read->database)));
        if (read->count) {
            query::CollectionCountRequest count;
            count.database = "dynamodb";
            count.collection = read->table;
            if (read->filter)
                count.filter_json = tarvo_db_core::data::write_json_exact(*read->filter);
            QueryResult result;
            query::ColumnMeta column;
            column.name = "Count";
            column.type_name = "Number";
            column.kind = query::ColumnKind::Integer;
            result.columns.push_back(std::move(column));
            const auto n = TRY(count_collection(count));
            result.rows.push_back({ n > std::uint64_t(INT64_MAX)
                    ? core::Value::decimal(std::to_string(n))
                    : core::Value::integer(static_cast<std::int64_t>(n)) });
            return result;
        }
        query::CollectionBrowseRequest browse;
        browse.database = "dynamodb";
        browse.collection = read->table;
        if (read->filter)
            browse.filter_json = tarvo_db_core::data::write_json_exact(*read->filter);
        browse.offset = read->offset.value_or(request.row_offset.value_or(0));
        const auto r = request.row_limit;
        const auto l = read->limit;
        std::uint64_t limit = 100;
        if (l && r)
            limit = *r >= *l ? *l : std::uint64_t { *r } + 1;
        else if (l)
            limit = *l;
        else if (r)
            limit = std::min<std::uint64_t>(std::uint64_t { *r } + 1, 4294967295u);
        browse.limit = static_cast<std::uint32_t>(limit);
        auto result = TRY(browse_items(browse, read->read_options));
        if (r && result.rows.size() > *r) {
            result.rows.resize(*r);
            result.next_page_token.reset();
            result.set_rows_truncated(true);
        }
        return result;
    }
    if (auto* put = std::get_if<query_parser::DynamoCommandEnvelope::Put>(&envelope.command))
        return affected(TRY(insert_document({ put->table, put->items, database(put->database) }))
                            .affected_rows);
    if (auto* del = std::get_if<query_parser::DynamoCommandEnvelope::Delete>(&envelope.command))
        return affected(
            TRY(delete_document({ del->table, database(del->database), del->key, del->many }))
                .affected_rows);
    const auto& update = std::get<query_parser::DynamoCommandEnvelope::Update>(envelope.command);
    return affected(TRY(update_document({ update.table, database(update.database), update.key,
                            update.update, update.many, update.upsert }))
                        .affected_rows);
}

} // namespace tarvo_db_dynamodb::driver
