// Browse pages: where a page is read (inside the user's transaction, under a savepoint, or on
// the tab's own connection), the rows of a table or collection, a measurement's points, and
// their counts.

#include "tarvo-base/text.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/session.hpp"

#include <fmt/format.h>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    using ops::Objects;
    using ops::objects_of;

} // namespace

Outcome<Grid> DbSession::browse(const BrowseRequest& b)
{
    Grid g = TRY(browse_page(b));
    if (auto cols = columns_impl(b.object))
        ops::merge_columns(g, *cols);
    return g;
}

template <typename T>
Outcome<T> DbSession::page_reading(const std::function<Outcome<T>(core::Connection&)>& read)
{
    if (!engine_->manual_transactions) {
        const Held held = TRY(shared());
        return read(*connection_);
    }
    Held held = TRY(alone());
    if (!holds_transaction())
        return read(*connection_);
    if (trouble() || connection_->transaction_state() == core::TransactionState::Aborted) {
        // The server reads nothing more inside the aborted transaction; what it would show
        // after the rollback is what is committed.
        held = Held {};
        const Held other = TRY(own());
        return read(*other);
    }
    if (!engine_->failure_aborts_transaction)
        return read(*connection_);
    // The read's failure, if it fails, is rolled back to the savepoint: the user's transaction
    // goes on as it was. Locks the read took stay until the transaction ends.
    if (auto saved = exec_plain("SAVEPOINT torvane_read"); !saved)
        return tarvo_base::fail(std::move(saved.error()));
    auto out = read(*connection_);
    if (connection_->transaction_state() == core::TransactionState::Aborted)
        (void)exec_statement("ROLLBACK TO SAVEPOINT torvane_read");
    (void)exec_statement("RELEASE SAVEPOINT torvane_read");
    return out;
}

Outcome<Grid> DbSession::browse_page(const BrowseRequest& b)
{
    return page_reading<Grid>([&](core::Connection& c) { return page_on(c, b); });
}

std::optional<std::uint64_t> DbSession::count(const BrowseRequest& b)
{
    using Counted = std::optional<std::uint64_t>;
    auto counted = page_reading<Counted>(
        [&](core::Connection& c) -> Outcome<Counted> { return count_on(c, b); });
    return counted ? *counted : std::nullopt;
}

std::optional<std::uint64_t> DbSession::count_on(
    core::Connection& connection, const BrowseRequest& r)
{
    const std::string filter(tarvo_base::text::trim_ascii(r.filter));
    if (engine_->sql) {
        if (!check_read_only("SELECT COUNT(*) FROM t" + (filter.empty() ? "" : " WHERE " + filter)))
            return std::nullopt;
        query::TableCountRequest req;
        req.table = r.object.name;
        req.schema = r.object.schema;
        req.database = default_database();
        if (!filter.empty())
            req.where_clause = filter;
        auto n = connection.count_table(req);
        if (!n || *n < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(*n);
    }
    if (auto* kv = connection.key_value_api()) {
        // The key space's size counts every key, not the ones a pattern matches.
        if (!filter.empty())
            return std::nullopt;
        auto n = kv->key_count(ops::keyspace(r.object.name));
        return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
    }
    if (auto points = count_points_on(connection, r))
        return points;
    if (objects_of(saved_.engine) != Objects::Documents)
        return std::nullopt; // the engine does not count rows
    auto json = ops::json_filter(r.filter);
    if (!json)
        return std::nullopt;
    auto [database, name] = collection(r.object);
    query::CollectionCountRequest req;
    req.collection = name;
    if (!database.empty())
        req.database = database;
    if (*json)
        req.filter_json = (*json)->dump();
    auto n = connection.count_collection(req);
    return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
}

Outcome<Grid> DbSession::page_on(core::Connection& connection, const BrowseRequest& b)
{
    const std::uint32_t size = b.page_size == 0 ? 1 : b.page_size;
    const std::uint64_t offset = static_cast<std::uint64_t>(size) * b.page;
    const auto order = TRY(ops::parse_order(b.order));
    const std::string filter(tarvo_base::text::trim_ascii(b.filter));
    const bool measurements = objects_of(saved_.engine) == Objects::Measurements;
    const core::CellBytesScope bounded(connection, core::default_cell_bytes);
    if (engine_->sql && !filter.empty())
        TRY(check_read_only("SELECT * FROM t WHERE " + filter));
    // The filter is the user's own condition; it may not end the statement and start another.
    if ((engine_->sql || measurements)
        && tarvo_db_core::driver::QueryLanguage::statement_count(filter) > 1)
        return tarvo_base::fail(std::string("A filter may hold one condition only."));
    if (engine_->sql) {
        query::TableBrowseRequest req;
        req.table = b.object.name;
        req.schema = b.object.schema;
        if (!filter.empty())
            req.where_clause = filter;
        req.limit = size;
        req.offset = offset;
        for (const auto& entry : order)
            req.order_by.push_back(ops::order_column(entry));
        auto result = connection.browse_table(req);
        if (!result)
            return tarvo_base::fail(result.error().text());
        return ops::grid(std::move(*result));
    }
    // A page that keeps an order of its own says so, so that no sort is offered over it.
    const auto unsorted = [](Outcome<Grid> page, std::string why) {
        if (page)
            page->sort_offer = query::SortOffer { {}, std::move(why) };
        return page;
    };
    switch (objects_of(saved_.engine)) {
    case Objects::Keys:
        return unsorted(browse_key_space(connection, b, size, offset),
            "Keys come in the order the server scans them: they can't be sorted");
    case Objects::Buckets:
        return unsorted(browse_bucket(connection, b, size, offset),
            "Objects come in the order of their keys: they can't be sorted");
    case Objects::Measurements: {
        // The name between double quotes, its backslashes and double quotes escaped.
        std::string sql = "SELECT * FROM \"";
        for (char c : b.object.name) {
            if (c == '\\' || c == '"')
                sql += '\\';
            sql += c;
        }
        sql += '"';
        if (!filter.empty())
            sql += " WHERE " + filter;
        // The first entry orders the points, its column as typed; the server says what it
        // cannot order by. A column that ends the statement and starts another is no column.
        // With no order the newest points come first, and paging moves back in time.
        if (order.empty()) {
            sql += " ORDER BY time DESC";
        } else {
            sql += fmt::format(" ORDER BY {} {}", order.front().first,
                order.front().second == query::SortDirection::Desc ? "DESC" : "ASC");
            if (tarvo_db_core::driver::QueryLanguage::statement_count(sql) > 1)
                return tarvo_base::fail(
                    std::string("ORDER BY takes columns, e.g. created_at desc"));
        }
        sql += fmt::format(" LIMIT {} OFFSET {}", size, offset);
        // The page's points and no more, whatever the server sends.
        auto limited = request(sql);
        limited.row_limit = size;
        auto result = connection.execute(limited);
        if (!result)
            return tarvo_base::fail(result.error().text());
        auto grid = ops::grid(std::move(*result));
        type_fields(connection, b.object, grid);
        grid.sort_offer = query::SortOffer { { "time" }, "InfluxDB orders points by time only." };
        return grid;
    }
    case Objects::Rows:
    case Objects::Documents:
        break;
    }
    // Document collections.
    auto [database, name] = collection(b.object);
    const auto json = TRY(ops::json_filter(b.filter));
    query::CollectionBrowseRequest req;
    req.database = database;
    req.collection = name;
    if (json)
        req.filter_json = json->dump();
    if (!order.empty()) {
        nlohmann::json sort = nlohmann::json::object(); // members ordered by name; a repeated
                                                        // column keeps its last direction
        for (const auto& [column, direction] : order)
            sort[column] = direction == query::SortDirection::Desc ? -1 : 1;
        req.sort_json = sort.dump();
    }
    req.offset = offset;
    req.limit = size;
    auto result = connection.browse_collection(req);
    if (!result)
        return tarvo_base::fail(result.error().text());
    return ops::grid(std::move(*result));
}

} // namespace tarvo_db
