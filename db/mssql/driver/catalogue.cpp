/*
 * Writes the queries that read SQL Server's catalogue views and turns their rows into the schema
 * structures shown to the user. Nothing here runs a query: a caller takes the text from one
 * function and hands the rows to its partner. The partners read cells by position, so a SELECT
 * list and the indexes that read it must change together. Names enter the SQL either bracketed as
 * identifiers or quoted as literals. Cells that are absent or of another type read as empty, zero
 * or false, and rows lacking a needed name are skipped.
 */
#include "db/mssql/driver/catalogue.hpp"

#include "db/core/core/text.hpp"
#include "db/core/schema/builders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tarvo_db_mssql::driver::catalogue {

namespace core = tarvo_db_core::core;

// Quotes a name as an identifier. A closing bracket inside it is doubled, since a single one would
// end the identifier early: a]b becomes [a]]b].
std::string bracketed(std::string_view name)
{
    std::string out = "[";
    for (char c : name) {
        out += c;
        if (c == ']')
            out += ']';
    }
    return out + "]";
}

// Quotes a name as a string value, doubling each single quote: O'Neil becomes 'O''Neil'. The cast
// to unsigned char matters where char is signed, since bytes from 0x80 up would be negative there
// and pass for ASCII.
std::string name_literal(std::string_view text)
{
    // A plain literal is read in the database's code page, where characters outside it turn
    // into '?' and no longer match the name; those names are written as national text.
    const bool ascii = std::all_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out = ascii ? "'" : "N'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Only a text cell gives a value. A null, a number and an index past the end of the row all look
// the same to the caller, so a numeric column read through this has to be cast to text in its
// query.
std::optional<std::string> text_cell(const tarvo_db_core::query::Row& row, std::size_t i)
{
    if (i >= row.size())
        return std::nullopt;
    if (const auto* t = row[i].get_if<core::Text>())
        return t->text;
    return std::nullopt;
}

// Accepts both integers and booleans, because the flags come from bit columns as well as from a
// CASE that yields 1 or 0.
bool flag_cell(const tarvo_db_core::query::Row& row, std::size_t i)
{
    if (i >= row.size())
        return false;
    if (const auto* n = row[i].get_if<std::int64_t>())
        return *n != 0;
    if (const auto* b = row[i].get_if<bool>())
        return *b;
    return false;
}

// Zero stands for a missing or non-integer cell as well as for a real zero.
std::int64_t number_cell(const tarvo_db_core::query::Row& row, std::size_t i)
{
    if (i >= row.size())
        return 0;
    if (const auto* n = row[i].get_if<std::int64_t>())
        return *n;
    return 0;
}

namespace {

    // The joins from an index to its columns, its table and the table's schema.
    std::string index_from(const std::string& db)
    {
        // Expects a name that is already bracketed. The result has one row for each column of an
        // index, and the inner join to sys.tables leaves out indexes on views.
        return fmt::format("FROM {0}.sys.indexes i JOIN {0}.sys.index_columns ic ON ic.object_id = "
                           "i.object_id AND ic.index_id = i.index_id JOIN {0}.sys.columns c ON "
                           "c.object_id = ic.object_id AND c.column_id = ic.column_id JOIN "
                           "{0}.sys.tables tbl ON tbl.object_id = i.object_id JOIN {0}.sys.schemas "
                           "s ON s.schema_id = tbl.schema_id",
            db);
    }

    // The joins from a foreign key to both tables, their schemas and the column pairs.
    std::string foreign_key_from(const std::string& db)
    {
        // Here pt and ps are the table that holds the key and its schema, while rt and rs are the
        // referenced side. A key over two columns gives two rows, one for each pair.
        return fmt::format(
            "FROM {0}.sys.foreign_keys fk JOIN {0}.sys.foreign_key_columns fkc ON "
            "fkc.constraint_object_id = fk.object_id JOIN {0}.sys.tables pt ON pt.object_id = "
            "fk.parent_object_id JOIN {0}.sys.schemas ps ON ps.schema_id = pt.schema_id JOIN "
            "{0}.sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = "
            "fkc.parent_column_id JOIN {0}.sys.tables rt ON rt.object_id = fk.referenced_object_id "
            "JOIN {0}.sys.schemas rs ON rs.schema_id = rt.schema_id JOIN {0}.sys.columns rc ON "
            "rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id",
            db);
    }

    // Both foreign key queries share this list, but foreign_keys_sql puts the table name before
    // it. The same column is therefore one cell further on in foreign_keys_from_rows than in
    // table_details_from_rows.
    const char* foreign_key_columns
        = "fk.name AS constraint_name, pc.name AS column_name, rs.name AS referenced_schema, "
          "rt.name AS referenced_table, rc.name AS referenced_column, "
          "fk.delete_referential_action_desc, fk.update_referential_action_desc";

    // The server's action description as shown: none for NO_ACTION, "SET_NULL" as "SET NULL".
    std::optional<std::string> action(const tarvo_db_core::query::Row& row, std::size_t i)
    {
        auto text = text_cell(row, i);
        if (!text || *text == "NO_ACTION")
            return std::nullopt;
        std::replace(text->begin(), text->end(), '_', ' ');
        return text;
    }

    // The lower bound has to be negative, because the catalogue gives -1 as the length of a (max)
    // type. Clamping keeps a huge value from wrapping round in the cast.
    std::int32_t length_cell(const tarvo_db_core::query::Row& row, std::size_t i)
    {
        const auto n = number_cell(row, i);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

    // Clamped before the cast, which would otherwise turn 256 into 0.
    std::uint8_t small_number_cell(const tarvo_db_core::query::Row& row, std::size_t i)
    {
        return static_cast<std::uint8_t>(std::clamp<std::int64_t>(number_cell(row, i), 0, 255));
    }

    // One column of sys.columns: name, type, nullable, then length, precision and scale from
    // cell `sizes` on.
    std::optional<schema::ColumnInfo> column_row(
        const tarvo_db_core::query::Row& row, std::size_t sizes)
    {
        auto name = text_cell(row, 0);
        if (!name)
            return std::nullopt;
        schema::ColumnInfo c;
        c.name = std::move(*name);
        // The three size cells lie side by side, but start at 3 in the view query and at 5 in the
        // table query, which has the default and the key flag before them.
        c.data_type = format_column_type(text_cell(row, 1).value_or(""), length_cell(row, sizes),
            small_number_cell(row, sizes + 1), small_number_cell(row, sizes + 2));
        c.nullable = flag_cell(row, 2);
        return c;
    }

    // Rows grouped by their first cell's name, in the order names first appear.
    template <typename T> struct NamedList {
        std::vector<T> items;
        // The pointer is good only until the next item is added, since the vector may then move
        // its contents. It is null when the name is new.
        T* find(const std::string& name)
        {
            auto it = std::find_if(
                items.begin(), items.end(), [&](const T& t) { return t.name == name; });
            return it == items.end() ? nullptr : &*it;
        }
    };

} // namespace

std::string types_sql(std::string_view database, std::string_view schema)
{
    // The left join keeps a type that has no matching built-in type, with a null base name.
    // Restricting bt to built-in types stops another user-defined type from being taken as the
    // base.
    return fmt::format("SELECT t.name AS type_name, bt.name AS base_type_name, t.is_table_type "
                       "FROM {0}.sys.types t JOIN {0}.sys.schemas s ON s.schema_id = t.schema_id "
                       "LEFT JOIN {0}.sys.types bt ON bt.user_type_id = t.system_type_id AND "
                       "bt.is_user_defined = 0 WHERE t.is_user_defined = 1 AND s.name = {1} "
                       "ORDER BY t.name",
        bracketed(database), name_literal(schema));
}

// A row of Phone, varchar and 0 becomes a domain whose values hold just "varchar". Without a base
// name the type is still listed, with no values.
std::vector<schema::CustomTypeInfo> types_from_rows(const Rows& rows, const std::string& schema)
{
    std::vector<schema::CustomTypeInfo> out;
    for (const auto& r : rows) {
        auto name = text_cell(r, 0);
        if (!name)
            continue;
        schema::CustomTypeInfo t;
        t.name = std::move(*name);
        t.schema = schema;
        // Table types are shown as composites, and every other user-defined type as a domain.
        t.kind = flag_cell(r, 2) ? "composite" : "domain";
        // As for other engines' domains, the base type is the one value.
        if (auto base = text_cell(r, 1))
            t.values.push_back(std::move(*base));
        out.push_back(std::move(t));
    }
    return out;
}

std::string indexes_sql(std::string_view database, std::string_view schema)
{
    // A table without a clustered index has a nameless entry in sys.indexes, which the NULL test
    // removes. Sorting by key_ordinal makes key columns arrive in key order, which the reader
    // relies on.
    return fmt::format("SELECT tbl.name AS table_name, i.name AS index_name, c.name AS "
                       "column_name, i.is_unique, i.is_primary_key, ic.key_ordinal {} WHERE "
                       "s.name = {} AND i.name IS NOT NULL ORDER BY tbl.name, i.name, "
                       "ic.key_ordinal",
        index_from(bracketed(database)), name_literal(schema));
}

// Gathers the rows of one index, one for each column, into a single entry. The ordinal in cell 5
// serves only the sorting in the query and is not read.
std::vector<schema::SchemaIndexInfo> indexes_from_rows(const Rows& rows, const std::string& schema)
{
    schema::SchemaIndexBuilder builder;
    for (const auto& r : rows) {
        auto table = text_cell(r, 0);
        auto index = text_cell(r, 1);
        auto column = text_cell(r, 2);
        if (!table || !index || !column)
            continue;
        // The table and index names are copied here, not moved, because set_primary needs them
        // again just below.
        builder.add_column(*table, *index, std::move(*column), flag_cell(r, 3));
        if (flag_cell(r, 4))
            builder.set_primary(*table, *index);
    }
    // Building uses up the builder, hence the move. The rows carry no schema name, so it is filled
    // in afterwards.
    auto out = std::move(builder).build_sorted();
    for (auto& i : out)
        i.schema = schema;
    return out;
}

std::string foreign_keys_sql(std::string_view database, std::string_view schema)
{
    // The filter is on the schema of the table holding the key, so keys that point into this
    // schema from another are not returned. The last sort column keeps the pairs of a composite
    // key in their declared order.
    return fmt::format("SELECT pt.name AS table_name, {} {} WHERE ps.name = {} ORDER BY pt.name, "
                       "fk.name, fkc.constraint_column_id",
        foreign_key_columns, foreign_key_from(bracketed(database)), name_literal(schema));
}

std::vector<schema::SchemaForeignKeyInfo> foreign_keys_from_rows(
    const Rows& rows, const std::string& schema)
{
    schema::SchemaForeignKeyBuilder builder;
    for (const auto& r : rows) {
        auto table = text_cell(r, 0);
        auto name = text_cell(r, 1);
        auto column = text_cell(r, 2);
        auto referenced_table = text_cell(r, 4);
        auto referenced_column = text_cell(r, 5);
        // The referenced schema in cell 3 is not required; it is passed on as absent. A pair
        // missing any of the other names would be useless and is dropped.
        if (!table || !name || !column || !referenced_table || !referenced_column)
            continue;
        builder.add_column(std::move(*table), std::move(*name), std::move(*column), text_cell(r, 3),
            std::move(*referenced_table), std::move(*referenced_column), action(r, 6),
            action(r, 7));
    }
    auto out = std::move(builder).build_sorted();
    for (auto& k : out)
        k.schema = schema;
    return out;
}

std::string routines_sql(std::string_view database, std::string_view schema)
{
    // The object id is cast because text_cell reads a number as absent, and every routine would
    // then be skipped. The type code is a two-character column, which is why procedures are
    // matched as 'P ' with a blank.
    return fmt::format("SELECT o.name, RTRIM(o.type) AS type_code, CAST(o.object_id AS "
                       "VARCHAR(20)) AS object_id FROM {0}.sys.objects o JOIN {0}.sys.schemas s "
                       "ON s.schema_id = o.schema_id WHERE s.name = {1} AND o.type IN ('P ', "
                       "'FN', 'IF', 'TF', 'AF') ORDER BY o.name",
        bracketed(database), name_literal(schema));
}

// With a schema given, each routine gets it. Without one it is read from cell 3, which
// routines_sql does not select, so such rows must come from a query that adds the schema as a
// fourth column.
std::vector<schema::RoutineInfo> routines_from_rows(
    const Rows& rows, const std::optional<std::string>& schema)
{
    std::vector<schema::RoutineInfo> out;
    for (const auto& r : rows) {
        auto name = text_cell(r, 0);
        auto code = text_cell(r, 1);
        auto id = text_cell(r, 2);
        if (!name || !code || !id)
            continue;
        // Trimmed again so that a code still padded to two characters, such as "P ", is
        // recognised.
        const auto type = tarvo_db_core::text::trim_white_space(*code);
        schema::RoutineInfo info;
        if (type == "P")
            info.kind = "procedure";
        else if (type == "FN" || type == "IF" || type == "TF")
            info.kind = "function";
        else if (type == "AF")
            info.kind = "aggregate";
        else
            continue;
        info.name = std::move(*name);
        info.schema = schema ? schema : text_cell(r, 3);
        // The signature holds the object id as text, not a parameter list.
        info.signature = std::move(*id);
        out.push_back(std::move(info));
    }
    return out;
}

std::string view_exists_sql(
    std::string_view database, std::string_view schema, std::string_view view)
{
    // The answer lies in whether a row comes back; the selected 1 has no meaning of its own.
    return fmt::format("SELECT 1 FROM {0}.sys.views v JOIN {0}.sys.schemas s ON s.schema_id = "
                       "v.schema_id WHERE s.name = {1} AND v.name = {2}",
        bracketed(database), name_literal(schema), name_literal(view));
}

std::string view_columns_sql(
    std::string_view database, std::string_view schema, std::string_view view)
{
    // Types are joined by user_type_id, which is unique. Several types can share a system_type_id,
    // so joining on that could repeat a column.
    return fmt::format("SELECT c.name AS column_name, t.name AS type_name, c.is_nullable AS "
                       "nullable, c.max_length, c.precision, c.scale FROM {0}.sys.columns c JOIN "
                       "{0}.sys.views v ON v.object_id = c.object_id JOIN {0}.sys.schemas s ON "
                       "s.schema_id = v.schema_id JOIN {0}.sys.types t ON t.user_type_id = "
                       "c.user_type_id WHERE s.name = {1} AND v.name = {2} ORDER BY "
                       "c.column_id",
        bracketed(database), name_literal(schema), name_literal(view));
}

// Cells 0 to 2 are name, type and nullability, and the sizes start at 3. The query's column_id
// order is kept.
std::vector<schema::ColumnInfo> view_columns_from_rows(const Rows& rows)
{
    std::vector<schema::ColumnInfo> out;
    for (const auto& r : rows)
        if (auto c = column_row(r, 3))
            out.push_back(std::move(*c));
    return out;
}

// The order of the statements is a contract with table_details_from_rows, which picks results by
// position: columns, indexes, foreign keys, check constraints, unique constraints.
std::vector<std::string> table_details_statements(
    std::string_view database, std::string_view schema, std::string_view table)
{
    const std::string db = bracketed(database);
    // Works only where the table is aliased tbl and its schema s; the foreign key statement uses
    // pt and ps and so spells out its own condition. Names enter as format arguments, so braces in
    // them are not taken for placeholders.
    const std::string filter
        = fmt::format("s.name = {} AND tbl.name = {}", name_literal(schema), name_literal(table));
    // The left joins keep columns that have no default or are not in the primary key. A table has
    // at most one primary key and a column at most one default, so no column is repeated.
    return {
        fmt::format("SELECT c.name AS column_name, t.name AS type_name, c.is_nullable AS nullable, "
                    "CAST(dc.definition AS NVARCHAR(MAX)) AS column_default, CASE WHEN "
                    "ic.column_id IS NOT NULL THEN 1 ELSE 0 END AS is_pk, c.max_length, "
                    "c.precision, c.scale FROM {0}.sys.columns c JOIN {0}.sys.tables tbl ON "
                    "tbl.object_id = c.object_id JOIN {0}.sys.schemas s ON s.schema_id = "
                    "tbl.schema_id JOIN {0}.sys.types t ON t.user_type_id = c.user_type_id LEFT "
                    "JOIN {0}.sys.default_constraints dc ON dc.parent_object_id = c.object_id AND "
                    "dc.parent_column_id = c.column_id LEFT JOIN {0}.sys.indexes pk ON "
                    "pk.object_id = c.object_id AND pk.is_primary_key = 1 LEFT JOIN "
                    "{0}.sys.index_columns ic ON ic.object_id = pk.object_id AND ic.index_id = "
                    "pk.index_id AND ic.column_id = c.column_id WHERE {1} ORDER BY c.column_id",
            db, filter),
        fmt::format("SELECT i.name AS index_name, c.name AS column_name, i.is_unique, "
                    "i.is_primary_key, ic.key_ordinal {} WHERE {} AND i.name IS NOT NULL ORDER BY "
                    "i.name, ic.key_ordinal",
            index_from(db), filter),
        fmt::format("SELECT {} {} WHERE ps.name = {} AND pt.name = {} ORDER BY fk.name, "
                    "fkc.constraint_column_id",
            foreign_key_columns, foreign_key_from(db), name_literal(schema), name_literal(table)),
        fmt::format("SELECT cc.name AS constraint_name, CAST(cc.definition AS NVARCHAR(MAX)) AS "
                    "check_clause, c.name AS column_name FROM {0}.sys.check_constraints cc JOIN "
                    "{0}.sys.tables tbl ON tbl.object_id = cc.parent_object_id JOIN "
                    "{0}.sys.schemas s ON s.schema_id = tbl.schema_id LEFT JOIN {0}.sys.columns c "
                    "ON c.object_id = cc.parent_object_id AND c.column_id = cc.parent_column_id "
                    "WHERE {1} ORDER BY cc.name",
            db, filter),
        fmt::format("SELECT i.name AS index_name, c.name AS column_name, ic.key_ordinal {} WHERE "
                    "{} AND i.is_unique_constraint = 1 ORDER BY i.name, ic.key_ordinal",
            index_from(db), filter),
    };
}

// Expects the results in the order of table_details_statements. A shorter list is accepted, and
// the parts it lacks come out empty.
core::TableDetails table_details_from_rows(
    const std::string& schema, const std::string& table, const std::vector<Rows>& rows)
{
    // Static because the lambda hands out a reference to it when a result is absent.
    static const Rows none;
    auto part = [&](std::size_t i) -> const Rows& { return i < rows.size() ? rows[i] : none; };
    core::TableDetails d;
    // Key columns in table order, kept only as a fallback for the primary key.
    std::vector<std::string> flagged;
    for (const auto& r : part(0)) {
        auto c = column_row(r, 5);
        if (!c)
            continue;
        c->default_value = text_cell(r, 3);
        c->is_primary_key = flag_cell(r, 4);
        // The name is copied before the column is moved into the result below.
        if (c->is_primary_key)
            flagged.push_back(c->name);
        d.columns.push_back(std::move(*c));
    }
    NamedList<schema::SchemaIndexInfo> indexes;
    for (const auto& r : part(1)) {
        auto name = text_cell(r, 0);
        auto column = text_cell(r, 1);
        if (!name || !column)
            continue;
        auto* index = indexes.find(*name);
        if (!index) {
            // Uniqueness and the primary flag are taken from the first row of an index; later rows
            // only add their column.
            indexes.items.push_back({ schema, table, *name, {}, flag_cell(r, 2), flag_cell(r, 3) });
            index = &indexes.items.back();
        }
        index->columns.push_back(std::move(*column));
    }
    d.indexes = std::move(indexes.items);
    // The key in key order, from its index; the flagged columns when no index row came.
    auto primary = std::find_if(d.indexes.begin(), d.indexes.end(),
        [](const schema::SchemaIndexInfo& i) { return i.primary; });
    // For columns a and b with PRIMARY KEY (b, a), the flags would give a, b while the index gives
    // b, a. The list is copied, since the index keeps its own.
    d.primary_key = primary != d.indexes.end() ? primary->columns : flagged;

    schema::ForeignKeyBuilder keys;
    // Without a leading table name the cells start with the key's name, one lower than in
    // foreign_keys_from_rows.
    for (const auto& r : part(2)) {
        auto name = text_cell(r, 0);
        auto column = text_cell(r, 1);
        auto referenced_table = text_cell(r, 3);
        auto referenced_column = text_cell(r, 4);
        if (!name || !column || !referenced_table || !referenced_column)
            continue;
        keys.add_column(std::move(*name), std::move(*column), text_cell(r, 2),
            std::move(*referenced_table), std::move(*referenced_column), action(r, 5),
            action(r, 6));
    }
    d.foreign_keys = std::move(keys).build_sorted();

    // Checks first, then unique constraints, both in name order; one entry per name.
    struct Constraint {
        std::string name;
        // Whether this is set decides the kind later on: set means a check, unset a unique
        // constraint.
        std::optional<std::string> check;
        std::vector<std::string> columns;
    };
    NamedList<Constraint> constraints;
    for (const auto& r : part(3)) {
        auto name = text_cell(r, 0);
        if (!name)
            continue;
        auto* c = constraints.find(*name);
        if (!c) {
            // A missing definition becomes an empty string rather than nothing, or the entry would
            // later be listed as unique.
            constraints.items.push_back({ *name, text_cell(r, 1).value_or(""), {} });
            c = &constraints.items.back();
        }
        // A check on the whole table belongs to no single column, so the cell may be null and the
        // column list stays empty.
        if (auto column = text_cell(r, 2);
            column && std::find(c->columns.begin(), c->columns.end(), *column) == c->columns.end())
            c->columns.push_back(std::move(*column));
    }
    for (const auto& r : part(4)) {
        auto name = text_cell(r, 0);
        auto column = text_cell(r, 1);
        if (!name || !column)
            continue;
        auto* c = constraints.find(*name);
        if (!c) {
            constraints.items.push_back({ *name, std::nullopt, {} });
            c = &constraints.items.back();
        }
        // Columns are added as the rows come, so their order rests on the key_ordinal sort in the
        // query.
        c->columns.push_back(std::move(*column));
    }
    // Braced initialisers are evaluated from left to right, so the check is tested for the kind
    // before its text is moved out.
    for (auto& c : constraints.items)
        d.constraints.push_back({ std::move(c.name),
            c.check ? schema::ConstraintKind::Check : schema::ConstraintKind::Unique,
            std::move(c.columns), std::move(c.check) });
    return d;
}

// Writes a type as it would be declared, from the sizes in the catalogue. A varchar of length 50
// gives varchar(50), an nvarchar of 100 bytes gives nvarchar(50), and a length of -1 gives (max)
// for either. The sign has to be tested before halving, since -1 / 2 is 0 in integer division.
std::string format_column_type(
    std::string_view type, std::int32_t max_length, std::uint8_t precision, std::uint8_t scale)
{
    const std::string name(type);
    if (name == "char" || name == "varchar" || name == "binary" || name == "varbinary")
        return max_length < 0 ? name + "(max)" : fmt::format("{}({})", name, max_length);
    // The catalogue counts bytes; a national character takes two.
    if (name == "nchar" || name == "nvarchar")
        return max_length < 0 ? name + "(max)" : fmt::format("{}({})", name, max_length / 2);
    // These use both numbers: precision 10 and scale 2 give decimal(10,2).
    if (name == "decimal" || name == "numeric")
        return fmt::format("{}({},{})", name, precision, scale);
    // A float without a number means float(53), so precision 53 is shown as the bare name and 24
    // would be float(24).
    if (name == "float")
        return precision <= 52 ? fmt::format("{}({})", name, precision) : name;
    // For these types the scale is the number of digits in the fractional seconds, as in
    // datetime2(7).
    if (name == "time" || name == "datetime2" || name == "datetimeoffset")
        return fmt::format("{}({})", name, scale);
    // Other types, such as int or a user-defined one, keep their name alone. The comparisons above
    // are case-sensitive, so they expect the catalogue's lower-case names.
    return name;
}

} // namespace tarvo_db_mssql::driver::catalogue
