// Fuzz target: a binary result cell as a server sends it. The first byte picks the column's
// type (built-in scalars and arrays, an enum, a domain over text and an array of that domain);
// the rest is the cell.
#include "db/postgres/driver/decode.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace tarvo_db_postgres::driver;

constexpr std::array<const char*, 61> builtin = { "bool", "int2", "int4", "int8", "float4",
    "float8", "numeric", "text", "name", "bpchar", "citext", "varchar", "json", "jsonb", "bytea",
    "uuid", "date", "time", "timestamp", "timestamptz", "inet", "tid", "oid", "xid", "cid", "xid8",
    "tsvector", "tsquery", "vector", "halfvec", "sparsevec", "unknown", "_bool", "_int2", "_int4",
    "_int8", "_float4", "_float8", "_text", "_name", "_varchar", "_bpchar", "_citext", "_uuid",
    "_inet", "_json", "_jsonb", "_date", "_time", "_timestamp", "_timestamptz", "_numeric",
    "_tsvector", "_tsquery", "_vector", "_halfvec", "_sparsevec", "_money", "record", "anyarray",
    "xml" };

class Types : public PgTypeLookup {
public:
    const PgType* find(std::uint32_t oid) const override
    {
        for (const auto* t : { &varchar, &mood, &label, &labels })
            if (t->oid == oid)
                return t;
        return nullptr;
    }
    PgType varchar { 1043, "varchar", PgTypeKind::Simple, {} };
    PgType mood { 70001, "mood", PgTypeKind::Enum, {} };
    PgType label { 70002, "label", PgTypeKind::Domain, 1043 };
    PgType labels { 70003, "_label", PgTypeKind::Array, 70002 };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const Types types;
    const std::span<const std::uint8_t> cell(data + 1, size - 1);
    const std::size_t pick = data[0] % (builtin.size() + 3);
    if (pick < builtin.size()) {
        const PgType type { builtin_type_oid(builtin[pick]).value_or(0), builtin[pick],
            PgTypeKind::Simple, {} };
        (void)postgres_value_to_value(type, cell, types);
        // The packed cell a column's decoder writes reads back as the value it gives (floats
        // aside: a NaN equals no value).
        const ColumnDecoder decode(type, types);
        const Value value = decode(cell);
        tarvo_db_core::query::PackedRows packed;
        packed.begin_row();
        const bool unsupported = decode.put(cell, packed);
        packed.end_row();
        const auto kind = value.kind();
        if (unsupported != (kind == tarvo_db_core::core::ValueKind::Unsupported))
            __builtin_trap();
        if (kind != tarvo_db_core::core::ValueKind::Float
            && kind != tarvo_db_core::core::ValueKind::Array && packed.value(0, 0) != value)
            __builtin_trap();
    } else {
        const PgType* custom[] = { &types.mood, &types.label, &types.labels };
        (void)postgres_value_to_value(*custom[pick - builtin.size()], cell, types);
    }
    return 0;
}
