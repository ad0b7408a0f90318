/*
 * Turns a generator error into readable text and a literal into a Value, both by switching on the
 * stored kind.
 */
#include "db/core/query/visual_query.hpp"

namespace tarvo_db_core::query {

std::string QueryGenError::message() const
{
    switch (kind) {
    case Kind::Unsupported:
        return "this generator does not support structured SELECT";
    case Kind::InvalidSpec:
        return "invalid spec: " + text;
    case Kind::InvalidIdentifier:
        return "identifier cannot be escaped: " + text;
    }
    // Reached only when kind holds a number outside its enumerators, since each named case returns
    // above.
    return text;
}

Value LiteralValue::to_value() const
{
    switch (kind) {
    case Kind::Text:
    // Both text kinds read the same field and give the same text value.
    case Kind::SecondText:
        return Value::text(text);
    case Kind::Integer:
        return Value::integer(integer);
    case Kind::Float:
        return Value::floating(floating);
    case Kind::Boolean:
        return Value::boolean(boolean);
    case Kind::Null:
        return Value::null();
    }
    return Value::null();
}

} // namespace tarvo_db_core::query
