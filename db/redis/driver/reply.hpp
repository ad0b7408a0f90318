#pragma once

// A command's reply as the console shows it: a grid of "#" and "value" for an array of
// scalars, a text for everything else (nested replies one line per element). A bulk string that
// is not UTF-8 is shown quoted with its bytes escaped, as the console reads it back, wherever it
// stands; one too long for that is raw bytes at the top and its size inside a larger reply.
// What the reader dropped past its element limit is counted.
// Threading: pure functions.

#include "db/core/query/types.hpp"
#include "db/redis/client/value.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_redis::driver {

namespace query = tarvo_db_core::query;

query::QueryResult redis_value_to_result(
    client::Value reply, query::Elapsed elapsed, std::optional<std::uint32_t> row_limit);
/// `declared` is how many elements the reply had when the reader kept only the first of them
/// (0: `elements` are all). A table cut at the row limit, or by the reader, carries the
/// truncation mark and that count; a text says how many elements it leaves out.
query::QueryResult redis_array_to_result(std::vector<client::Value> elements,
    query::Elapsed elapsed, std::optional<std::uint32_t> row_limit, std::uint64_t declared = 0);
/// The one-line text of any value inside a larger one.
std::string redis_value_to_display(const client::Value& value);

} // namespace tarvo_db_redis::driver
