/*
 * Turns driver values into the two forms a statement can carry: literal SQL text for generated
 * statements, and bound parameters for the remote protocol. Both write arrays and documents as the
 * same JSON text, but they part over a NaN or infinite float, where the literal becomes NULL and
 * the parameter is refused with an error.
 */
#include "db/turso/driver/dialect.hpp"

#include "db/core/sql/engine_dialects.hpp"

#include <cmath>

namespace tarvo_db_turso::driver::dialect {

namespace core = tarvo_db_core::core;
using tarvo_base::fail;

std::string TursoDialect::value_to_literal(const core::Value& value) const
{
    if (const auto* f = value.get_if<double>(); f && !std::isfinite(*f))
        return "NULL";
    // Arrays and documents are written as the same compact JSON text that a bound parameter
    // carries, so a generated statement stores what an executed one would.
    if (value.kind() == core::ValueKind::Array || value.kind() == core::ValueKind::Document)
        return "'" + escape_string(core::to_json_string(value)) + "'";
    return SqliteDialect::value_to_literal(value);
}

const TursoDialect& TursoDialect::instance()
{
    // C++ lets one thread run this initialisation while others wait, so first calls need no lock.
    static const TursoDialect dialect;
    return dialect;
}

std::string escape_string(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // O'Brien becomes O''Brien; the enclosing quotes are left to the caller.
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

// value_json in hrana.cpp sends a kind it has no case for as null, so a Bool returned unchanged
// here would lose its value without an error.
tarvo_base::Result<core::Value, core::DbError> value_to_param(const core::Value& value)
{
    using VK = core::ValueKind;
    switch (value.kind()) {
    case VK::Null:
        return core::Value::null();
    case VK::Bool:
        return core::Value::integer(*value.get_if<bool>() ? 1 : 0);
    case VK::Int:
        return value;
    case VK::Float:
        if (!std::isfinite(*value.get_if<double>()))
            return fail(core::DbError::query(
                core::FormattedError::create("Cannot bind a non-finite floating point parameter")));
        return value;
    case VK::Text:
        return value;
    case VK::Json:
        return core::Value::text(value.get_if<core::Json>()->text);
    // The digits go as text, since a conversion to double could round them.
    case VK::Decimal:
        return core::Value::text(value.get_if<core::Decimal>()->text);
    case VK::ObjectId:
        return core::Value::text(value.get_if<core::ObjectId>()->text);
    case VK::Bytes:
        return value;
    case VK::DateTime: {
        const auto& dt = *value.get_if<core::DateTime>();
        return core::Value::text(tarvo_db_core::sql::rfc3339_utc_text(dt));
    }
    case VK::Date:
        return core::Value::text(core::format_date(*value.get_if<core::Date>()));
    case VK::Time:
        return core::Value::text(core::format_time(*value.get_if<core::Time>(), true));
    case VK::Array:
    case VK::Document:
        return core::Value::text(core::to_json_string(value));
    case VK::Unsupported:
        break;
    }
    // Only Unsupported breaks out of the switch, which is why the get_if below is not null.
    return fail(
        core::DbError::query(core::FormattedError::create("Cannot bind unsupported value of kind '"
            + value.get_if<core::Unsupported>()->text + "'")));
}

} // namespace tarvo_db_turso::driver::dialect
