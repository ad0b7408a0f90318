// The browse page of a PostgreSQL table, its large cells cut by the server.

#include "db/postgres/driver/browse.hpp"

#include "db/core/query/table_browser.hpp"
#include "db/postgres/driver/connection.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

namespace tarvo_db_postgres::driver {

namespace {

    // The value's size in bytes as it is sent, and its first `bound` bytes as bytea, for a
    // column reference `ref`.
    struct CutExprs {
        // SQL text, not a value: evaluated by the server for each row.
        std::string size;
        std::string part;
    };

    // Both expressions must count the same bytes, those the client would receive, because the size
    // is compared with `bound` and later reported as the full length of the cut cell.
    CutExprs cut_exprs(ServerCut cut, const std::string& ref, std::size_t bound)
    {
        switch (cut) {
        case ServerCut::Text:
        case ServerCut::Json:
            // The first `bound` characters hold at least the first `bound` bytes; only those
            // characters are read from the stored value.
            return { fmt::format("octet_length({}::text)", ref),
                fmt::format(
                    "substring(textsend(left({}::text, {})) from 1 for {})", ref, bound, bound) };
        // A cast to text would drop the trailing blanks of a char(n) value, so it is measured and
        // sent as bpchar.
        case ServerCut::Padded:
            return { fmt::format("octet_length({})", ref),
                fmt::format("substring(bpcharsend({}) from 1 for {})", ref, bound) };
        // For example {} is sent as 3 bytes: the size is 3 - 1 = 2, and the part starts at byte 2.
        case ServerCut::Jsonb:
            // Sent as a version byte and the text.
            return { fmt::format("(octet_length(jsonb_send({})) - 1)", ref),
                fmt::format("substring(jsonb_send({}) from 2 for {})", ref, bound) };
        case ServerCut::Bytes:
            return { fmt::format("octet_length({})", ref),
                fmt::format("substring({} from 1 for {})", ref, bound) };
        case ServerCut::None:
            break;
        }
        return {};
    }

    // Builds the cut value from the part the server sent; `size` is the length of the whole stored
    // value, not of the part. A part that is not bytes, or not valid UTF-8 where text is needed,
    // gives an unsupported value named after the column type.
    Value folded(ServerCut cut, const Value& part, std::uint64_t size, const std::string& type)
    {
        const auto* b = part.get_if<core::Bytes>();
        if (!b)
            return Value::unsupported(type);
        if (cut == ServerCut::Bytes)
            return Value::cut_bytes(b->bytes, size);
        std::string_view all(reinterpret_cast<const char*>(b->bytes.data()), b->bytes.size());
        // The server cuts by bytes, so the end can fall inside a character. With a bound of 5 and
        // two-byte characters, the part holds two whole characters and half of a third, and only
        // the first 4 bytes are kept.
        const auto text = all.substr(0, core::utf8_whole_prefix(all));
        if (!tarvo_base::utf8::is_valid(text))
            return Value::unsupported(type);
        return cut == ServerCut::Json || cut == ServerCut::Jsonb
            ? Value::cut_json(std::string(text), size)
            : Value::cut_text(std::string(text), size);
    }

} // namespace

ServerCut server_cut_of(std::string_view name, bool same_encoding)
{
    if (name == "bytea")
        return ServerCut::Bytes;
    if (name == "jsonb")
        return ServerCut::Jsonb;
    // octet_length() counts text in the server encoding while textsend() converts to the client's,
    // so the two agree only when the encodings match. bytea has no encoding and jsonb is measured
    // on its sent form, which is why both are decided above this check.
    if (!same_encoding)
        return ServerCut::None;
    if (name == "text" || name == "varchar" || name == "citext")
        return ServerCut::Text;
    if (name == "bpchar")
        return ServerCut::Padded;
    if (name == "json")
        return ServerCut::Json;
    return ServerCut::None;
}

// Wraps the page statement so that large cells arrive as NULL, with a part and a size for each
// cuttable column placed after all page columns. For id (not cut) and body (cut) the result has
// four columns: id, body, part of body, size of body. fold_cut_cells() relies on this layout.
std::string cut_page_sql(const std::string& inner, const std::vector<PageColumn>& columns,
    std::size_t bound, const std::function<std::string(std::string_view)>& quote)
{
    const std::string page = quote("torvane_page");
    std::string list, extra;
    for (const auto& c : columns) {
        const std::string name = quote(c.name);
        const std::string ref = page + "." + name;
        list += list.empty() ? "" : ", ";
        if (c.cut == ServerCut::None) {
            list += ref;
            continue;
        }
        const auto e = cut_exprs(c.cut, ref, bound);
        // A cell of exactly `bound` bytes is still sent whole.
        const std::string over = fmt::format("{} > {}", e.size, bound);
        // For a NULL cell the comparison is NULL, so the ELSE branch returns the cell itself and
        // both extra columns stay NULL.
        list += fmt::format("CASE WHEN {} THEN NULL ELSE {} END AS {}", over, ref, name);
        extra += fmt::format(
            ", CASE WHEN {0} THEN {1} END, CASE WHEN {0} THEN {2} END", over, e.part, e.size);
    }
    // The rows are those of the plain statement, in its order; the line break ends a comment
    // the statement may end with.
    return "SELECT " + list + extra + " FROM (" + inner + "\n) AS " + page;
}

// Undoes the layout of cut_page_sql(): moves each part and size back into its cell, then drops the
// extra columns. `columns` must be the list the statement was built from.
void fold_cut_cells(query::QueryResult& result, const std::vector<PageColumn>& columns)
{
    const std::size_t n = columns.size();
    std::set<std::string> unsupported;
    for (auto& row : result.rows) {
        // Index of the next part, with its size right after it. With three page columns of which
        // the last two are cuttable, their pairs sit at 3 and 4, then 5 and 6.
        std::size_t extra = n;
        for (std::size_t i = 0; i < n && extra + 1 < row.size(); ++i) {
            if (columns[i].cut == ServerCut::None)
                continue;
            const auto* size = row[extra + 1].get_if<std::int64_t>();
            // No size means the cell was within the bound or NULL, and row[i] already holds the
            // right value.
            if (size && *size >= 0) {
                const std::string& type
                    = i < result.columns.size() ? result.columns[i].type_name : std::string();
                row[i]
                    = folded(columns[i].cut, row[extra], static_cast<std::uint64_t>(*size), type);
                if (row[i].kind() == core::ValueKind::Unsupported)
                    unsupported.insert(type);
            }
            // Advances for uncut cells as well, since every cuttable column has its pair in every
            // row.
            extra += 2;
        }
        if (row.size() > n)
            row.resize(n);
    }
    if (result.columns.size() > n)
        result.columns.resize(n);
    // Returning here leaves the metadata as execute() produced it.
    if (unsupported.empty())
        return;
    if (result.metadata && result.metadata->contains("unsupported_types"))
        for (const auto& name : (*result.metadata)["unsupported_types"])
            if (name.is_string())
                unsupported.insert(name.get<std::string>());
    query::encode_unsupported_types(result.metadata, std::move(unsupported));
}

// Returns nullopt when two columns share a name, because the wrapping statement refers to columns
// by name and such a reference would be ambiguous.
std::optional<std::vector<PageColumn>> page_columns(PgClient& c, const PGresult* described)
{
    const char* server = PQparameterStatus(c.raw(), "server_encoding");
    const char* client = PQparameterStatus(c.raw(), "client_encoding");
    // An encoding the connection does not report counts as different, which turns off cutting for
    // text, char and json columns.
    const bool same = server && client && std::string_view(server) == client;
    std::vector<PageColumn> out;
    std::set<std::string> names;
    for (int i = 0; i < PQnfields(described); ++i) {
        const PgType& t = c.type_of(PQftype(described, i));
        // Only types of the Simple kind are matched by name; columns of other kinds are fetched
        // whole.
        out.push_back({ PQfname(described, i),
            t.kind == PgTypeKind::Simple ? server_cut_of(t.name, same) : ServerCut::None });
        if (!names.insert(out.back().name).second)
            return std::nullopt;
    }
    return out;
}

bool any_cut(const std::vector<PageColumn>& columns)
{
    return std::any_of(columns.begin(), columns.end(),
        [](const PageColumn& c) { return c.cut != ServerCut::None; });
}

// Empty plan.columns means that the plain statement runs unchanged and nothing is folded
// afterwards.
DbResult<PostgresConnection::BrowsePlan> PostgresConnection::browse_plan(
    const query::TableBrowseRequest& request)
{
    BrowsePlan plan;
    plan.statement = TRY(query::table_browse_sql(dialect(), request));
    const std::size_t bound = cell_bytes();
    if (bound == 0)
        return plan;
    // The page's columns as the plain statement gives them. A statement that cannot be
    // described fails with the server's reason (a table gone, a bad filter): inside a
    // transaction block that failure aborts the block, and running the statement after it would
    // only be refused for that.
    auto described = with_client(
        [&](PgClient& c) -> tarvo_base::Result<std::optional<std::vector<PageColumn>>, PgError> {
            auto desc = c.prepare_described(plan.statement);
            if (!desc)
                return tarvo_base::fail(std::move(desc.error()));
            return page_columns(c, desc->get());
        });
    if (!described)
        return tarvo_base::fail(format_pg_query_error(described.error()));
    auto& columns = *described;
    // Without a usable column list or a cuttable column, wrapping would gain nothing or fail.
    if (!columns || !any_cut(*columns))
        return plan;
    plan.statement = cut_page_sql(plan.statement, *columns, bound,
        [this](std::string_view name) { return dialect().quote_identifier(name); });
    // Moved only after cut_page_sql() has read the list.
    plan.columns = std::move(*columns);
    return plan;
}

// Gives the same text browse_table() would run, so with a cell bound set it also asks the server
// to describe the statement.
DbResult<std::string> PostgresConnection::browse_statement(const query::TableBrowseRequest& request)
{
    return TRY(browse_plan(request)).statement;
}

DbResult<query::QueryResult> PostgresConnection::browse_table(
    const query::TableBrowseRequest& request)
{
    auto plan = TRY(browse_plan(request));
    auto q = query::QueryRequest::from_statement(plan.statement);
    q.database = request.schema;
    auto result = TRY(execute(q));
    // Until this call the result still carries the extra part and size columns.
    if (!plan.columns.empty())
        fold_cut_cells(result, plan.columns);
    return result;
}

} // namespace tarvo_db_postgres::driver
