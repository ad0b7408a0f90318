#include "db/redis/client/value.hpp"

namespace tarvo_db_redis::client {

std::string_view Value::verbatim_text() const
{
    std::string_view t = text;
    if (t.size() >= 4 && t[3] == ':')
        t.remove_prefix(4);
    return t;
}

std::string_view Value::error_code() const
{
    std::string_view t = text;
    const auto space = t.find(' ');
    return space == std::string_view::npos ? t : t.substr(0, space);
}

std::optional<std::string_view> Value::error_detail() const
{
    std::string_view t = text;
    const auto space = t.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    return t.substr(space + 1);
}

const Value* Value::find_error() const
{
    if (kind == ValueKind::ServerError)
        return this;
    // Only the aggregate kinds carry elements; deep replies are walked without recursion
    // limits of their own because the reader bounds the nesting depth.
    for (const auto& e : elements)
        if (const auto* found = e.find_error())
            return found;
    return nullptr;
}

} // namespace tarvo_db_redis::client
