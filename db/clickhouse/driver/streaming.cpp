// Whole JSONCompact answers read without a document tree: the rows of "data" become values as
// the parser meets them and reach a sink in chunks, so that a large answer is held once as
// text and once as the caller's rows, never as a tree of JSON values beside them.

#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/errors.hpp"
#include "db/clickhouse/driver/types.hpp"

#include <fmt/format.h>

namespace tarvo_db_clickhouse::driver::connection {

namespace {

    using nlohmann::json;
    constexpr std::size_t chunk_rows = 8192;

    // SAX events of one JSONCompact object. Gives up (`fallback`) on anything the streaming
    // reading does not cover, so that the whole-document reading decides instead.
    struct CompactSax {
        explicit CompactSax(const core::Connection::RowChunkSink& rows_sink)
            : sink(rows_sink)
        {
        }
        const core::Connection::RowChunkSink& sink;
        std::vector<std::string> names, type_texts;
        std::vector<types::ClickHouseType> parsed;
        std::vector<types::ConversionKind> kinds;
        std::vector<query::Row> rows;
        query::Row row;
        std::vector<std::string> seen_keys;
        std::optional<core::DbError> failure;
        bool fallback = false;
        bool meta_done = false, has_data = false;
        int depth = 0;
        enum class Section { None, Meta, Data, Other } section = Section::None;
        // The cell being built when it is an array or object; `stack` holds its open parts.
        json cell;
        std::vector<json*> stack;
        std::optional<std::string> pending_key;
        // Meta entries, read as small documents.
        json meta = json::array();

        bool stop_with(core::DbError e)
        {
            failure = std::move(e);
            return false;
        }

        bool flush()
        {
            if (rows.empty())
                return true;
            auto taken = sink(std::move(rows));
            rows.clear();
            if (!taken)
                return stop_with(std::move(taken.error()));
            return true;
        }

        bool add_value(json value)
        {
            if (section == Section::Meta) {
                if (!stack.empty())
                    return put(std::move(value));
                return true;
            }
            if (section != Section::Data)
                return true;
            if (!stack.empty())
                return put(std::move(value));
            if (depth != 3)
                return fallback_now(); // a row that is not an array
            const auto i = row.size();
            if (i >= parsed.size()) {
                row.emplace_back();
                return true; // the width is checked at the row's end
            }
            row.push_back(types::json_to_value(value, parsed[i], kinds[i]));
            return true;
        }

        bool put(json value)
        {
            json* top = stack.back();
            if (top->is_array()) {
                top->push_back(std::move(value));
            } else {
                (*top)[*pending_key] = std::move(value);
                pending_key.reset();
            }
            return true;
        }

        bool fallback_now()
        {
            fallback = true;
            return false;
        }

        bool open(json empty)
        {
            if (stack.empty()) {
                cell = std::move(empty);
                stack.push_back(&cell);
                return true;
            }
            json* top = stack.back();
            json* child = nullptr;
            if (top->is_array()) {
                top->push_back(std::move(empty));
                child = &top->back();
            } else {
                child = &((*top)[*pending_key] = std::move(empty));
                pending_key.reset();
            }
            stack.push_back(child);
            return true;
        }

        bool close()
        {
            stack.pop_back();
            if (!stack.empty())
                return true;
            json done = std::move(cell);
            if (section == Section::Meta) {
                meta.push_back(std::move(done));
                return true;
            }
            if (section != Section::Data)
                return true;
            const auto i = row.size();
            row.push_back(i < parsed.size() ? types::json_to_value(done, parsed[i], kinds[i])
                                            : core::Value::null());
            return true;
        }

        bool finish_meta()
        {
            for (const auto& c : meta) {
                if (c.is_object() && c.contains("name") && c.contains("type")
                    && c["name"].is_string() && c["type"].is_string()) {
                    names.push_back(c["name"].get<std::string>());
                    type_texts.push_back(c["type"].get<std::string>());
                } else {
                    return fallback_now();
                }
            }
            for (const auto& t : type_texts) {
                parsed.push_back(types::parse_clickhouse_type(t));
                kinds.push_back(types::conversion_kind(parsed.back()));
            }
            meta_done = true;
            return true;
        }

        // Scalars.
        bool null() { return add_value(nullptr); }
        bool boolean(bool v) { return add_value(v); }
        bool number_integer(json::number_integer_t v) { return add_value(v); }
        bool number_unsigned(json::number_unsigned_t v) { return add_value(v); }
        bool number_float(json::number_float_t v, const std::string&) { return add_value(v); }
        bool string(std::string& v) { return add_value(std::move(v)); }
        bool binary(json::binary_t&) { return fallback_now(); }

        bool start_object(std::size_t)
        {
            ++depth;
            if (depth == 1)
                return true;
            if ((section == Section::Meta && depth >= 3)
                || (section == Section::Data && depth >= 4))
                return open(json::object());
            if (section == Section::Data)
                return fallback_now(); // a row written as an object
            return true;
        }

        bool end_object()
        {
            --depth;
            if (!stack.empty())
                return close();
            if (depth == 1)
                section = Section::None;
            return true;
        }

        bool key(std::string& k)
        {
            if (!stack.empty()) {
                pending_key = k;
                return true;
            }
            if (depth != 1)
                return true;
            if (std::find(seen_keys.begin(), seen_keys.end(), k) != seen_keys.end())
                return fallback_now(); // the whole-document reading reports the repetition
            seen_keys.push_back(k);
            if (k == "meta") {
                section = Section::Meta;
            } else if (k == "data") {
                if (!meta_done)
                    return fallback_now();
                section = Section::Data;
                has_data = true;
            } else {
                section = Section::Other;
            }
            return true;
        }

        bool start_array(std::size_t)
        {
            ++depth;
            if (depth == 1)
                return fallback_now(); // the array form
            if ((section == Section::Meta && depth >= 3)
                || (section == Section::Data && depth >= 4))
                return open(json::array());
            if (section == Section::Data && depth == 3)
                row.reserve(parsed.size());
            return true;
        }

        bool end_array()
        {
            --depth;
            if (!stack.empty())
                return close();
            if (section == Section::Meta && depth == 1) {
                section = Section::None;
                return finish_meta();
            }
            if (section == Section::Data && depth == 2) {
                if (row.size() != parsed.size())
                    return stop_with(core::DbError::query(core::FormattedError::create(fmt::format(
                        "Invalid JSONCompact row width from ClickHouse: expected {}, received {}",
                        parsed.size(), row.size()))));
                rows.push_back(std::move(row));
                row = {};
                if (rows.size() >= chunk_rows)
                    return flush();
                return true;
            }
            if (section == Section::Data && depth == 1)
                section = Section::None;
            return true;
        }

        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
        {
            return fallback_now(); // the whole-document reading words the error
        }
    };

} // namespace

DbResult<query::QueryResult> parse_response_chunked(const http::HttpResponse& response,
    query::Elapsed elapsed, const core::Connection::RowChunkSink& sink)
{
    const auto& body = response.body;
    if (body.find_first_not_of(" \t\n\f\r") == std::string::npos)
        return statement_result(response.headers, elapsed);
    CompactSax sax { sink };
    const bool ok = json::sax_parse(body, &sax);
    if (sax.failure)
        return tarvo_base::fail(std::move(*sax.failure));
    if (!ok || sax.fallback || !sax.meta_done) {
        if (!sax.rows.empty() || sax.has_data) {
            // Rows already reached the sink; the answer broke off after them.
            auto whole = parse_response(response, elapsed);
            if (!whole)
                return tarvo_base::fail(std::move(whole.error()));
            return tarvo_base::fail(core::DbError::query(core::FormattedError::create(
                "Invalid JSONCompact response from ClickHouse: the rows could not be read")));
        }
        auto whole = TRY(parse_response(response, elapsed));
        if (!whole.rows.empty()) {
            TRY(sink(std::move(whole.rows)));
            whole.rows.clear();
        }
        return whole;
    }
    if (!sax.flush())
        return tarvo_base::fail(std::move(*sax.failure));
    auto shape = TRY(table_result(sax.names, sax.type_texts, {}, elapsed));
    return shape;
}

} // namespace tarvo_db_clickhouse::driver::connection
