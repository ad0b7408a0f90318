// A DynamoDB table described for the object tree: its key attributes as columns and its
// primary key and secondary indexes as indexes, read from one DescribeTable answer.

#include "db/dynamodb/driver/dynamodb_driver.hpp"

#include <map>

namespace tarvo_db_dynamodb::driver {

using core::DbError;
using core::FormattedError;
using json = nlohmann::json;
using tarvo_base::fail;

namespace {

    // The returned pointer refers into `object`, so the caller must keep that JSON alive while
    // using it. An absent member and one that is not a string both give null.
    const std::string* string_member(const json& object, const char* name)
    {
        if (!object.is_object())
            return nullptr;
        const auto it = object.find(name);
        return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    }

    // Hands back a reference, which is why the empty fallback is a static: a temporary array would
    // be gone before the caller's loop began. nlohmann's `find` gives `end()` on a non-object, so
    // such input also ends as the empty array.
    const json& array_member(const json& object, const char* name)
    {
        static const json none = json::array();
        const auto it = object.find(name);
        return it != object.end() && it->is_array() ? *it : none;
    }

    std::vector<std::string> names_of(const std::vector<DynamoKeyComponent>& components)
    {
        std::vector<std::string> out;
        for (const auto& c : components)
            out.push_back(c.name);
        return out;
    }

} // namespace

// Works in two passes: the first maps attribute names to types, the second walks the key schema in
// its own order and looks each name up. With id defined as S and the schema entry id/HASH, the
// result is {id, S, false}. The last field is true for a RANGE entry only.
std::vector<DynamoKeyComponent> extract_key_components(
    const json& key_schema, const json& attribute_definitions)
{
    std::map<std::string, std::string> types;
    if (attribute_definitions.is_array())
        for (const auto& d : attribute_definitions) {
            const auto* name = string_member(d, "AttributeName");
            const auto* type = string_member(d, "AttributeType");
            if (name && type)
                types[*name] = *type;
        }
    std::vector<DynamoKeyComponent> out;
    if (!key_schema.is_array())
        return out;
    for (const auto& k : key_schema) {
        const auto* name = string_member(k, "AttributeName");
        const auto* role = string_member(k, "KeyType");
        if (!name || !role || (*role != "HASH" && *role != "RANGE"))
            continue;
        const auto type = types.find(*name);
        // A key attribute without a definition is kept with the type "unknown", so the key does
        // not lose a column.
        out.push_back({ *name, type == types.end() ? "unknown" : type->second, *role == "RANGE" });
    }
    return out;
}

std::optional<schema::SchemaIndexInfo> key_components_to_index_info(const std::string& table,
    const std::string& name, const std::vector<DynamoKeyComponent>& components, bool unique)
{
    if (components.empty())
        return std::nullopt;
    schema::SchemaIndexInfo index;
    index.schema = "dynamodb";
    index.table = table;
    index.name = name;
    index.columns = names_of(components);
    index.unique = unique;
    // "PRIMARY" is the name `table_details_of` passes for the table's own key.
    index.primary = name == "PRIMARY";
    return index;
}

DbResult<core::TableDetails> table_details_of(const json& reply, const std::string& table)
{
    const auto described = reply.find("Table");
    if (described == reply.end() || !described->is_object())
        return fail(DbError::object_not_found(
            FormattedError::create("Table '" + table + "' was not found")));
    // DescribeTable lists attribute definitions once for the table, so the same list types the
    // keys of the secondary indexes below.
    const json& definitions = array_member(*described, "AttributeDefinitions");
    const auto keys = extract_key_components(array_member(*described, "KeySchema"), definitions);
    core::TableDetails out;
    // Only key attributes become columns, since DynamoDB declares no others for a table. A sort
    // key of type N shows as "N (sort_key)". Every item must carry its key attributes, hence not
    // nullable.
    for (const auto& k : keys) {
        schema::ColumnInfo column;
        column.name = k.name;
        column.data_type = k.attribute_type + (k.is_sort_key ? " (sort_key)" : " (partition_key)");
        column.nullable = false;
        column.is_primary_key = true;
        out.columns.push_back(std::move(column));
    }
    out.primary_key = names_of(keys);
    // Without a usable key schema there is no primary index, and the columns and primary key stay
    // empty.
    if (auto primary = key_components_to_index_info(table, "PRIMARY", keys, true))
        out.indexes.push_back(std::move(*primary));
    // Local secondary indexes come before global ones, each in the service's order.
    for (const char* list : { "LocalSecondaryIndexes", "GlobalSecondaryIndexes" })
        for (const auto& index : array_member(*described, list)) {
            const auto* name = string_member(index, "IndexName");
            if (!name)
                continue;
            if (auto info = key_components_to_index_info(table, *name,
                    extract_key_components(array_member(index, "KeySchema"), definitions), false))
                out.indexes.push_back(std::move(*info));
        }
    return out;
}

DbResult<core::TableDetails> DynamoConnection::table_details(const core::ObjectSummary& object)
{
    // The schema is checked before the request, so a refused database costs no call to the
    // service.
    TRY(check_database(object.schema));
    auto r = client_->call("DescribeTable", { { "TableName", object.name } });
    if (!r)
        return fail(classify_connection_error(format_failure(r.error(), region_context())));
    return table_details_of(*r, object.name);
}

} // namespace tarvo_db_dynamodb::driver
