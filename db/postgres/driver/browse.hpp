#pragma once

// A browse page, or a console's query, with its large cells cut by the server: a text, JSON,
// XML or bytea cell past the connection's cell bound comes as its first part and its size, so
// neither libpq nor this side ever holds the whole value.
// Threading: pure functions over plain data.

#include "db/core/core/value.hpp"
#include "db/core/query/types.hpp"
#include "db/postgres/driver/client.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_postgres::driver {

/// How a column of the page is cut on the server.
enum class ServerCut : std::uint8_t {
    None, ///< sent whole (small types, arrays, domains, types not known here)
    Text, ///< text, varchar, citext: counted and cut as the text's bytes
    Padded, ///< bpchar, whose padding a cast to text would drop
    Json, ///< json, cut as its text
    Jsonb, ///< jsonb, cut as the text it is sent as
    Bytes, ///< bytea
};

/// The cut of a column of type `name` (pg_type.typname of a base type); `same_encoding` tells
/// whether the server's bytes of a text are the bytes it sends (client and server encodings
/// agree), without which a text's size cannot be had without converting the whole value.
ServerCut server_cut_of(std::string_view name, bool same_encoding);

/// One column of the page as the plain page statement gives it.
struct PageColumn {
    std::string name;
    ServerCut cut = ServerCut::None;
};

/// The columns of a described statement with the cut each takes; none when two columns share a
/// name, which a wrapping query could not tell apart.
std::optional<std::vector<PageColumn>> page_columns(PgClient& client, const PGresult* described);
/// Whether any of the columns is cut on the server.
bool any_cut(const std::vector<PageColumn>& columns);

/// The statement `inner` (a query of rows: a browse page, a console's SELECT) wrapped so that every
/// column with a cut gives NULL in its own place when its value is longer than `bound` bytes,
/// and two more columns at the end of the row, in column order: the value's first `bound`
/// bytes (as bytea) and its size, both NULL when the value is whole. `quote` quotes an
/// identifier. The rows, their order, filter and paging are those of `inner`.
std::string cut_page_sql(const std::string& inner, const std::vector<PageColumn>& columns,
    std::size_t bound, const std::function<std::string(std::string_view)>& quote);

/// Folds the extra columns of a page read with `cut_page_sql` back into the cells they stand
/// for: a cut cell becomes its first part with its size (a text part shortened to its last
/// whole character), exactly as a cell cut by this side after reading it whole; a part that is
/// no UTF-8 text is unsupported under its column's type name. Removes the extra columns.
void fold_cut_cells(
    tarvo_db_core::query::QueryResult& result, const std::vector<PageColumn>& columns);

} // namespace tarvo_db_postgres::driver
