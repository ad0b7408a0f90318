// Pages of the engines that hold no tables: an S3 bucket's objects at one level, and the
// field types and point counts of an InfluxDB measurement.

#include "tarvo-base/text.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/s3/s3.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/session/detail.hpp"

#include <climits>

#include <map>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    using ops::Objects;
    using ops::objects_of;
    using session_detail::ms_since;

    // The grid's integer is signed, so a size above INT64_MAX becomes null like an absent one; the
    // cast alone would turn it negative.
    Value optional_int(std::optional<std::uint64_t> v)
    {
        if (!v || *v > static_cast<std::uint64_t>(INT64_MAX))
            return Value::null();
        return Value::integer(static_cast<std::int64_t>(*v));
    }

    // The columns and rows are packed into a query result and sent through ops::grid, the
    // conversion that builds a Grid from one. Each row must hold its cells in the order of the
    // columns, as nothing here checks it.
    Grid fixed_grid(const std::vector<GridColumn>& columns, std::vector<std::vector<Value>> rows,
        std::uint64_t ms)
    {
        query::QueryResult r;
        for (const auto& c : columns) {
            query::ColumnMeta m;
            m.name = c.name;
            m.type_name = c.type_text;
            m.primary_key = c.key;
            m.kind = c.numeric ? query::ColumnKind::Integer : query::ColumnKind::Text;
            r.columns.push_back(std::move(m));
        }
        r.rows = std::move(rows);
        Grid g = ops::grid(std::move(r));
        g.elapsed_ms = ms;
        return g;
    }

    // A measurement's name as an InfluxQL identifier: between double quotes, its backslashes
    // and double quotes escaped.
    std::string quoted_measurement(std::string_view name)
    {
        std::string out = "\"";
        for (char c : name) {
            // The escape goes in front of the character, so a"b\c comes out as "a\"b\\c".
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        return out + '"';
    }

} // namespace

// The filter is used as a key prefix, and the level under it is fetched whole before the page is
// cut from it, so a later page lists the level again.
Outcome<Grid> DbSession::browse_bucket(
    core::Connection& connection, const BrowseRequest& b, std::uint32_t size, std::uint64_t offset)
{
    const auto start = std::chrono::steady_clock::now();
    auto* store = connection.object_store_api();
    if (!store)
        return tarvo_base::fail(std::string("This connection cannot list buckets"));
    const std::string prefix(tarvo_base::text::trim_ascii(b.filter));
    auto entries = TRY(s3::level(*store, b.object.name, prefix));
    std::vector<std::vector<Value>> rows;
    // With 120 entries, an offset of 100 and a size of 50, this gives entries 100 to 119. An
    // offset past the end gives an empty page, not an error.
    for (std::uint64_t i = offset; i < entries.size() && rows.size() < size; ++i) {
        const auto& e = entries[i];
        rows.push_back({ Value::text(prefix + e.name), optional_int(e.size),
            e.modified.empty() ? Value::null() : Value::text(e.modified),
            Value::text(e.storage_class) });
    }
    // These four columns follow the order of the cells pushed above; change both together. The two
    // flags are key and numeric.
    return fixed_grid({ { "key", "string", true, false }, { "size", "bytes", false, true },
                          { "last_modified", "timestamp", false, false },
                          { "storage_class", "string", false, false } },
        std::move(rows), ms_since(start));
}

void DbSession::type_fields(
    core::Connection& connection, const ObjectSummary& measurement, Grid& grid)
{
    // A page's types come from the values of its first row, and a float field's whole
    // numbers (0, 1) arrive without a decimal point: the server's own field types decide.
    auto keys = connection.execute(
        request("SHOW FIELD KEYS FROM " + quoted_measurement(measurement.name)));
    // Types are a refinement only: on failure the page keeps the ones it came with.
    if (!keys)
        return;
    std::map<std::string, std::string, std::less<>> types;
    for (const auto& row : keys->rows) {
        if (row.size() < 2)
            continue;
        const auto* name = row[0].get_if<tarvo_db_core::core::Text>();
        const auto* type = row[1].get_if<tarvo_db_core::core::Text>();
        if (name && type)
            types.emplace(name->text, type->text); // the first type of a field that has several
    }
    for (auto& c : grid.columns)
        if (auto it = types.find(c.name); it != types.end()) {
            // Columns the reply does not name, such as time and the tags, keep their type.
            c.type_text = it->second;
            c.numeric
                = it->second == "float" || it->second == "integer" || it->second == "unsigned";
        }
}

// The engine is checked before own(), so other engines never ask for the connection. The held
// connection stays in scope until the count returns.
std::optional<std::uint64_t> DbSession::count_points(const BrowseRequest& b)
{
    if (objects_of(saved_.engine) != Objects::Measurements)
        return std::nullopt;
    const auto held = own();
    return held ? count_points_on(**held, b) : std::nullopt;
}

// No value means the count is unknown (another engine, a refused filter or a failed query); zero
// means the query ran and found nothing.
std::optional<std::uint64_t> DbSession::count_points_on(
    core::Connection& connection, const BrowseRequest& b)
{
    if (objects_of(saved_.engine) != Objects::Measurements)
        return std::nullopt;
    const std::string filter(tarvo_base::text::trim_ascii(b.filter));
    // The read-only check passes everything on a writable session, so the statement count is
    // tested as well: the filter must not bring in a second statement.
    if (!filter.empty()
        && (!check_read_only("SELECT * FROM t WHERE " + filter)
            || tarvo_db_core::driver::QueryLanguage::statement_count(filter) > 1))
        return std::nullopt;
    auto result = connection.execute(request("SELECT count(*) FROM "
        + quoted_measurement(b.object.name) + (filter.empty() ? "" : " WHERE " + filter)));
    if (!result)
        return std::nullopt;
    // One column a field ("count_usage"); a point holds one field at least.
    std::optional<std::uint64_t> most;
    // The largest count is taken, not the sum, which would count a point once for each of its
    // fields: count_usage 10 and count_idle 7 give 10.
    for (const auto& row : result->rows)
        for (std::size_t i = 0; i < row.size() && i < result->columns.size(); ++i) {
            // This passes over the time column.
            if (!result->columns[i].name.starts_with("count_"))
                continue;
            std::optional<std::uint64_t> n;
            if (const auto* v = row[i].get_if<std::int64_t>(); v && *v >= 0)
                n = static_cast<std::uint64_t>(*v);
            else if (const auto* f = row[i].get_if<double>(); f && *f >= 0 && *f < 1.8e19)
                n = static_cast<std::uint64_t>(*f);
            if (n)
                most = std::max(most.value_or(0), *n);
        }
    // No row at all: no points under the filter.
    return most.value_or(0);
}

} // namespace tarvo_db
