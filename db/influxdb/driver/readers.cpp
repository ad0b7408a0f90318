#include "db/influxdb/driver/readers.hpp"

#include "db/influxdb/driver/injection.hpp"
#include "tarvo-base/text.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace tarvo_db_influxdb::driver {

namespace {

    using tarvo_db_core::core::Value;
    using tarvo_db_core::query::ColumnKind;
    using tarvo_db_core::query::ColumnMeta;
    using tarvo_db_core::query::QueryResult;
    using tarvo_db_core::query::Row;
    using Json = nlohmann::json;

    /// Deeper answers are refused: no InfluxDB answer nests more than a few levels.
    constexpr int max_json_depth = 64;

    bool lower_equals(std::string_view a, std::string_view lower)
    {
        if (a.size() != lower.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i])
                return false;
        return true;
    }

    ColumnMeta column(
        std::string name, std::string type, ColumnKind kind, bool nullable = true, bool key = false)
    {
        ColumnMeta c;
        c.name = std::move(name);
        c.type_name = std::move(type);
        c.kind = kind;
        c.nullable = nullable;
        c.primary_key = key;
        return c;
    }

    // ---- InfluxQL JSON ----

    constexpr std::int64_t min_ms = -8334632851200000LL; // -262143-01-01
    constexpr std::int64_t max_ms = 8210298412799999LL; // 262142-12-31T23:59:59.999

    std::optional<Value> datetime_of_ms(std::int64_t ms)
    {
        if (ms < min_ms || ms > max_ms)
            return std::nullopt;
        std::int64_t s = ms / 1000, r = ms % 1000;
        if (r < 0) {
            r += 1000;
            --s;
        }
        return Value::date_time(tarvo_db_core::core::date_time_from_unix(
            s, static_cast<std::uint32_t>(r) * 1'000'000u));
    }

    std::string type_of_first(const Json& v)
    {
        if (v.is_boolean())
            return "boolean";
        if (v.is_number_float())
            return "float";
        if (v.is_number())
            return "integer";
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (read_i64(s))
                return "integer";
            if (read_f64(s))
                return "float";
            if (s == "true" || s == "false")
                return "boolean";
        }
        return "text";
    }

    ColumnKind kind_of_type(std::string_view t)
    {
        if (t == "float")
            return ColumnKind::Float;
        if (t == "integer" || t == "boolean")
            return ColumnKind::Integer;
        if (t == "timestamp_ms" || t == "datetime")
            return ColumnKind::Timestamp;
        return ColumnKind::Text;
    }

    Value convert(const Json& v, std::string_view type)
    {
        if (type == "timestamp_ms") {
            if (v.is_null())
                return Value::null();
            if (v.is_number_integer()) {
                if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)
                    return Value::text(v.dump());
                if (auto d = datetime_of_ms(v.get<std::int64_t>()))
                    return std::move(*d);
                return Value::text(v.dump());
            }
            if (v.is_string()) {
                const auto& s = v.get_ref<const std::string&>();
                if (auto i = read_i64(s))
                    if (auto d = datetime_of_ms(*i))
                        return std::move(*d);
                if (auto ms = rfc3339_to_ms(s))
                    if (auto d = datetime_of_ms(*ms))
                        return std::move(*d);
                return Value::text(s);
            }
            return Value::text(v.dump());
        }
        switch (v.type()) {
        case Json::value_t::null:
            return Value::null();
        case Json::value_t::boolean:
            return Value::boolean(v.get<bool>());
        case Json::value_t::number_integer:
            if (type == "float")
                return Value::floating(v.get<double>());
            return Value::integer(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            if (type == "float" || v.get<std::uint64_t>() > INT64_MAX)
                return Value::floating(v.get<double>());
            return Value::integer(v.get<std::int64_t>());
        case Json::value_t::number_float:
            return Value::floating(v.get<double>());
        case Json::value_t::string:
            return Value::text(v.get<std::string>());
        default:
            return Value::text(v.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }

    // ---- Flux CSV ----

    struct FluxType {
        std::string name;
        ColumnKind kind;
    };

    FluxType flux_type(std::string_view datatype)
    {
        if (datatype == "long" || datatype == "unsignedLong")
            return { "integer", ColumnKind::Integer };
        if (datatype == "double")
            return { "float", ColumnKind::Float };
        if (datatype == "boolean")
            return { "boolean", ColumnKind::Integer };
        if (datatype.size() >= 8 && datatype.starts_with("dateTime"))
            return { "datetime", ColumnKind::Timestamp };
        return { "text", ColumnKind::Text };
    }

    Value flux_cell(std::string_view cell, std::string_view datatype)
    {
        if (cell.empty())
            return Value::null();
        if (datatype == "long" || datatype == "unsignedLong") {
            if (auto i = read_i64(cell))
                return Value::integer(*i);
        } else if (datatype == "double") {
            if (auto f = read_f64(cell))
                return Value::floating(*f);
        } else if (datatype == "boolean") {
            if (cell == "true" || cell == "True" || cell == "TRUE")
                return Value::boolean(true);
            if (cell == "false" || cell == "False" || cell == "FALSE")
                return Value::boolean(false);
        }
        return Value::text(std::string(cell));
    }

    // The deepest nesting of arrays and objects, strings skipped.
    int nesting_depth(std::string_view body)
    {
        int depth = 0, deepest = 0;
        bool in_string = false;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const char c = body[i];
            if (in_string) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                deepest = std::max(deepest, ++depth);
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return deepest;
    }

    bool blank(std::string_view line)
    {
        return tarvo_base::text::trim(line).empty();
    }

} // namespace

std::string InfluxParseError::display() const
{
    return (kind == Kind::Query ? "InfluxDB query error: " : "Malformed InfluxDB response: ")
        + text;
}

std::optional<std::int64_t> read_i64(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        at = 1;
    }
    if (at == s.size())
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(s[i] - '0');
        if (v > (UINT64_MAX - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    if (negative) {
        if (v > static_cast<std::uint64_t>(INT64_MAX) + 1)
            return std::nullopt;
        return static_cast<std::int64_t>(0 - v);
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<double> read_f64(std::string_view s)
{
    auto body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-'))
        body.remove_prefix(1);
    if (lower_equals(body, "inf") || lower_equals(body, "infinity"))
        return s[0] == '-' ? -INFINITY : INFINITY;
    if (lower_equals(body, "nan"))
        return NAN;
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
        return std::nullopt;
    double v = 0;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ptr != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    return v;
}

ParseResult parse_influxql_json(std::string_view body)
{
    if (nesting_depth(body) > max_json_depth)
        return tarvo_base::fail(InfluxParseError {
            InfluxParseError::Kind::Malformed, "the answer nests deeper than the reader allows" });
    Json doc;
    try {
        doc = Json::parse(body.begin(), body.end());
    } catch (const Json::exception& e) {
        return tarvo_base::fail(InfluxParseError { InfluxParseError::Kind::Malformed, e.what() });
    }
    if (!doc.is_object() || !doc.contains("results") || !doc["results"].is_array())
        return tarvo_base::fail(
            InfluxParseError { InfluxParseError::Kind::Malformed, "missing 'results' array" });
    auto& results = doc["results"];
    if (results.empty())
        return tarvo_base::fail(
            InfluxParseError { InfluxParseError::Kind::Malformed, "empty 'results' array" });
    for (const auto& r : results)
        if (r.is_object() && r.contains("error") && r["error"].is_string())
            return tarvo_base::fail(
                InfluxParseError { InfluxParseError::Kind::Query, r["error"].get<std::string>() });
    std::vector<std::pair<std::size_t, Json*>> kept;
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto& r = results[i];
        if (r.is_object() && r.contains("series") && r["series"].is_array() && !r["series"].empty())
            kept.emplace_back(i, &r["series"]);
    }
    QueryResult out;
    if (kept.empty())
        return out;
    const bool several_statements = kept.size() != 1;
    bool columns_set = false;
    for (auto& [index, series_list] : kept) {
        const bool several_series = series_list->size() > 1;
        for (auto& series : *series_list) {
            if (!series.is_object())
                continue;
            std::string name;
            if (series.contains("name") && series["name"].is_string())
                name = series["name"].get<std::string>();
            std::vector<std::string> names;
            if (series.contains("columns") && series["columns"].is_array())
                for (const auto& c : series["columns"])
                    if (c.is_string())
                        names.push_back(c.get<std::string>());
            Json* values = series.contains("values") && series["values"].is_array()
                ? &series["values"]
                : nullptr;
            const Json* first_row = nullptr;
            if (values)
                for (const auto& v : *values)
                    if (v.is_array()) {
                        first_row = &v;
                        break;
                    }
            std::vector<std::string> types;
            types.reserve(names.size());
            for (std::size_t c = 0; c < names.size(); ++c) {
                if (names[c] == "time")
                    types.emplace_back("timestamp_ms");
                else if (first_row && c < first_row->size())
                    types.push_back(type_of_first((*first_row)[c]));
                else
                    types.emplace_back("text");
            }
            if (!columns_set) {
                columns_set = true;
                if (several_statements)
                    out.columns.push_back(
                        column("statement_index", "integer", ColumnKind::Integer, false));
                if (several_series)
                    out.columns.push_back(column("_series", "text", ColumnKind::Text, false));
                for (std::size_t c = 0; c < names.size(); ++c)
                    out.columns.push_back(column(
                        names[c], types[c], kind_of_type(types[c]), true, names[c] == "time"));
            }
            if (!values)
                continue;
            out.rows.reserve(out.rows.size() + values->size());
            for (auto& v : *values) {
                if (!v.is_array())
                    continue;
                Row row;
                row.reserve(v.size() + 2);
                if (several_statements)
                    row.push_back(Value::integer(static_cast<std::int64_t>(index)));
                if (several_series)
                    row.push_back(Value::text(name));
                for (std::size_t c = 0; c < v.size(); ++c)
                    row.push_back(convert(v[c], c < types.size() ? types[c] : "text"));
                out.rows.push_back(std::move(row));
                v = nullptr; // release the parsed row as soon as it is converted
            }
        }
    }
    return out;
}

std::vector<std::string> split_csv_line(std::string_view line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

ParseResult parse_flux_csv(std::string_view body)
{
    QueryResult out;
    if (blank(body))
        return out;
    bool columns_set = false;
    std::vector<std::string> datatypes;
    std::optional<std::vector<std::string>> header;
    auto close_table = [&] {
        datatypes.clear();
        header.reset();
    };
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        auto line = body.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (blank(line)) {
            close_table();
            if (end == body.size())
                break;
            continue;
        }
        line = tarvo_base::text::trim(line);
        if (line.front() == '#') {
            auto fields = split_csv_line(line);
            if (!fields.empty() && fields[0] == "#datatype")
                datatypes = std::move(fields);
        } else if (!header) {
            header = split_csv_line(line);
        } else {
            auto fields = split_csv_line(line);
            if (!columns_set) {
                columns_set = true;
                for (std::size_t i = 1; i < header->size(); ++i) {
                    const auto t = flux_type(
                        i < datatypes.size() ? std::string_view(datatypes[i]) : "string");
                    out.columns.push_back(column((*header)[i], t.name, t.kind));
                }
            }
            Row row;
            row.reserve(header->size());
            for (std::size_t i = 1; i < header->size(); ++i) {
                const std::string_view dt
                    = i < datatypes.size() ? std::string_view(datatypes[i]) : "string";
                row.push_back(i < fields.size() ? flux_cell(fields[i], dt) : Value::null());
            }
            out.rows.push_back(std::move(row));
        }
        if (end == body.size())
            break;
    }
    return out;
}

} // namespace tarvo_db_influxdb::driver
