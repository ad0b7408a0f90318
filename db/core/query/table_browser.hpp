#pragma once

// Engine-neutral page and count requests and the browse statement builder.
// Threading: plain data; builders are pure.

#include "db/core/query/semantic_filter.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::query {

using QuoteFn = std::function<std::string(std::string_view)>;
using QualifyFn = std::function<std::string(const std::optional<std::string>&, std::string_view)>;

enum class SortDirection : std::uint8_t { Asc = 0, Desc = 1 };

struct OrderByColumn {
    ColumnRef column;
    SortDirection direction = SortDirection::Asc;
};

/// "ORDER BY" items: the column text, a blank, ASC or DESC.
std::string order_by_items(const std::vector<OrderByColumn>& order_by, const QuoteFn& quote);

struct TableBrowseRequest {
    std::string table;
    std::optional<std::string> schema;
    std::vector<OrderByColumn> order_by;
    std::vector<std::string> columns;
    std::optional<std::string> database;
    std::optional<std::string> where_clause;
    std::optional<SemanticFilter> filter;
    std::uint64_t offset = 0;
    std::uint32_t limit = 0;

    static std::string select_list_with(
        const std::vector<std::string>& columns, const QuoteFn& quote);
    std::string build_sql_with(const QuoteFn& quote, const QualifyFn& qualify) const;
};

struct TableCountRequest {
    std::string table;
    std::optional<std::string> schema;
    std::optional<std::string> database;
    std::optional<std::string> where_clause;
    std::optional<SemanticFilter> filter;
};

/// The page of a browse request in `dialect`: its semantic filter, when it has one, replaces
/// its condition text, and LIMIT and OFFSET are always written. Fails as the filter's
/// rendering fails.
DbResult<std::string> table_browse_sql(
    const sql::SqlDialect& dialect, const TableBrowseRequest& request);
/// "SELECT COUNT(*) FROM" the table, with the rendered filter or else the trimmed condition
/// text (none when it is blank).
DbResult<std::string> table_count_sql(
    const sql::SqlDialect& dialect, const TableCountRequest& request);

/// The page request of the document engines; read only by their own operations.
struct CollectionBrowseRequest {
    std::string collection;
    std::optional<std::string> database;
    std::optional<std::string> filter_json;
    std::optional<std::string> sort_json;
    std::optional<std::string> projection_json;
    std::optional<std::string> page_token;
    std::uint64_t offset = 0;
    std::uint32_t limit = 0;
    std::optional<std::int64_t> start_ms;
    std::optional<std::int64_t> end_ms;
    /// Where an engine reads one, it wins over `filter_json`.
    std::optional<SemanticFilter> semantic_filter = std::nullopt;
};

struct CollectionCountRequest {
    std::string collection;
    std::optional<std::string> database;
    std::optional<std::string> filter_json;
    /// Where an engine reads one, it wins over `filter_json`.
    std::optional<SemanticFilter> semantic_filter = std::nullopt;
};

} // namespace tarvo_db_core::query
