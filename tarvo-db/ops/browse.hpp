#pragma once

// The small rules of browsing one database object: the order text, a document filter,
// Redis key-space names, and the fixed grids of key spaces and buckets.
// Threading: pure functions.

#include "db/core/query/table_browser.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/model/database.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db::ops {

using OrderEntry = std::pair<std::string, tarvo_db_core::query::SortDirection>;

/// Comma-separated columns, each optionally followed by asc or desc.
tarvo_base::Result<std::vector<OrderEntry>, std::string> parse_order(std::string_view text);
/// A JSON object (strict, else relaxed: single quotes, bare member names); none for a blank text.
tarvo_base::Result<std::optional<nlohmann::json>, std::string> json_filter(std::string_view text);
/// The database index of a key-space name "db<number>".
std::optional<std::uint32_t> keyspace(std::string_view name);
/// An order entry as a column: "o.total" is the column total qualified by o.
tarvo_db_core::query::OrderByColumn order_column(const OrderEntry& entry);
/// What the tab of an engine lists and pages through: rows of tables (SQL engines), documents
/// of collections, keys of a key space, points of measurements, objects of buckets.
enum class Objects : std::uint8_t { Rows, Documents, Keys, Measurements, Buckets };
Objects objects_of(tarvo_core::model::DbEngine engine);

} // namespace tarvo_db::ops
