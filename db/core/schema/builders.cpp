/*
 * Groups rows that arrive one key column at a time into one record per foreign key or index. Each
 * add_column call finds or creates its record in an ordered map, fills the shared fields on the
 * first row and then adds the column. build_sorted() moves the records out in map order and can be
 * called only on an rvalue, so it comes last, after the rows and any set_primary call.
 */
#include "db/core/schema/builders.hpp"

#include <algorithm>

namespace tarvo_db_core::schema {

namespace {

    // std::map over std::string orders keys by unsigned bytes, shorter prefix first.
    void add_unique(std::vector<std::string>& list, std::string value)
    {
        // Keeps first-seen order while dropping repeats: b, a, b gives b, a.
        if (std::find(list.begin(), list.end(), value) == list.end())
            list.push_back(std::move(value));
    }

    void add_to_key(ForeignKeyInfo& key, std::string column, std::string referenced_column)
    {
        add_unique(key.columns, std::move(column));
        add_unique(key.referenced_columns, std::move(referenced_column));
    }

} // namespace

void ForeignKeyBuilder::add_column(std::string name, std::string column,
    std::optional<std::string> referenced_schema, std::string referenced_table,
    std::string referenced_column, std::optional<std::string> on_delete,
    std::optional<std::string> on_update)
{
    // The map copies name because it is passed as an lvalue, so it is still whole when moved into
    // the record below. Only the first row for a name sets the referenced table and actions; later
    // rows add columns alone.
    auto [it, inserted] = keys_.try_emplace(name);
    if (inserted) {
        it->second.name = std::move(name);
        it->second.referenced_schema = std::move(referenced_schema);
        it->second.referenced_table = std::move(referenced_table);
        it->second.on_delete = std::move(on_delete);
        it->second.on_update = std::move(on_update);
    }
    add_to_key(it->second, std::move(column), std::move(referenced_column));
}

std::vector<ForeignKeyInfo> ForeignKeyBuilder::build_sorted() &&
{
    std::vector<ForeignKeyInfo> out;
    for (auto& [k, v] : keys_)
        out.push_back(std::move(v));
    return out;
}

void SchemaForeignKeyBuilder::add_column(std::string table, std::string name, std::string column,
    std::optional<std::string> referenced_schema, std::string referenced_table,
    std::string referenced_column, std::optional<std::string> on_delete,
    std::optional<std::string> on_update)
{
    auto [it, inserted] = keys_.try_emplace({ table, name });
    if (inserted) {
        // Neither the map key nor the record receives a schema here, so one builder should be fed
        // the tables of one schema only.
        it->second.table = std::move(table);
        it->second.key.name = std::move(name);
        it->second.key.referenced_schema = std::move(referenced_schema);
        it->second.key.referenced_table = std::move(referenced_table);
        it->second.key.on_delete = std::move(on_delete);
        it->second.key.on_update = std::move(on_update);
    }
    add_to_key(it->second.key, std::move(column), std::move(referenced_column));
}

std::vector<SchemaForeignKeyInfo> SchemaForeignKeyBuilder::build_sorted() &&
{
    std::vector<SchemaForeignKeyInfo> out;
    for (auto& [k, v] : keys_)
        out.push_back(std::move(v));
    return out;
}

void SchemaIndexBuilder::add_column(
    std::string table, std::string index, std::string column, bool is_unique)
{
    auto [it, inserted] = indexes_.try_emplace({ table, index });
    if (inserted) {
        it->second.table = std::move(table);
        it->second.name = std::move(index);
        it->second.unique = is_unique;
    }
    // Columns stay in call order and, unlike in the foreign-key lists, repeats are kept, so rows
    // must arrive in key order and once each.
    it->second.columns.push_back(std::move(column));
}

void SchemaIndexBuilder::set_primary(const std::string& table, const std::string& index)
{
    // Uses find because operator[] would create an empty index record for an unknown pair.
    if (auto it = indexes_.find({ table, index }); it != indexes_.end())
        it->second.primary = true;
}

std::vector<SchemaIndexInfo> SchemaIndexBuilder::build_sorted() &&
{
    std::vector<SchemaIndexInfo> out;
    for (auto& [k, v] : indexes_)
        out.push_back(std::move(v));
    return out;
}

} // namespace tarvo_db_core::schema
