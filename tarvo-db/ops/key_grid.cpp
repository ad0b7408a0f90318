/*
 * Builds the grid in two steps: a result without rows goes through grid() to set up the four
 * columns, then the keys are written straight into the packed rows. Cells are put by position, so
 * the puts must follow the column order: key, type, ttl, size.
 */
#include "tarvo-db/ops/key_grid.hpp"

#include "db/core/core/text.hpp"

#include <cstdint>

namespace tarvo_db::ops {

namespace {

    namespace query = tarvo_db_core::query;

    query::ColumnMeta column(const char* name, const char* type, bool key, bool numeric)
    {
        query::ColumnMeta m;
        m.name = name;
        m.type_name = type;
        m.primary_key = key;
        m.kind = numeric ? query::ColumnKind::Integer : query::ColumnKind::Text;
        return m;
    }

} // namespace

Grid key_grid(const std::vector<tarvo_db_core::core::KeyEntry>& keys, std::uint64_t elapsed_ms)
{
    query::QueryResult shape;
    shape.columns = { column("key", "string", true, false), column("type", "string", false, false),
        column("ttl", "int", false, true), column("size", "bytes", false, true) };
    Grid g = grid(std::move(shape));
    g.values.reserve(keys.size());
    for (const auto& k : keys) {
        g.values.begin_row();
        if (tarvo_db_core::text::is_valid_utf8(k.key))
            g.values.put_text(k.key);
        else
            g.values.put_text(tarvo_db_core::text::quoted_bytes(k.key));
        if (k.type)
            g.values.put_text(tarvo_db_core::core::key_type_name(*k.type));
        else
            g.values.put_null();
        if (k.ttl)
            g.values.put_int(*k.ttl);
        else
            g.values.put_null();
        // A size of 9223372036854775808 or more would turn negative in the signed cast, so it
        // becomes a null. The null still has to be put, or the row would be one cell short.
        if (k.size && *k.size <= static_cast<std::uint64_t>(INT64_MAX))
            g.values.put_int(static_cast<std::int64_t>(*k.size));
        else
            g.values.put_null();
        g.values.end_row();
    }
    g.elapsed_ms = elapsed_ms;
    return g;
}

} // namespace tarvo_db::ops
