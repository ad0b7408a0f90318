#include "db/influxdb/driver/readers.hpp"

#include "db/influxdb/driver/influxql_stream.hpp"
#include "tarvo-base/text.hpp"

#include <charconv>
#include <cmath>

namespace tarvo_db_influxdb::driver {

namespace {

    using tarvo_db_core::core::Value;
    using tarvo_db_core::query::ColumnKind;
    using tarvo_db_core::query::ColumnMeta;
    using tarvo_db_core::query::QueryResult;
    using tarvo_db_core::query::Row;

    bool lower_equals(std::string_view a, std::string_view lower)
    {
        if (a.size() != lower.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i])
                return false;
        return true;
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

    bool blank(std::string_view line)
    {
        return tarvo_base::text::trim(line).empty();
    }

} // namespace

ColumnMeta result_column(
    std::string name, std::string type, ColumnKind kind, bool nullable, bool key)
{
    ColumnMeta c;
    c.name = std::move(name);
    c.type_name = std::move(type);
    c.kind = kind;
    c.nullable = nullable;
    c.primary_key = key;
    return c;
}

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
    // The streaming reader, fed the whole body at once.
    InfluxqlReader reader;
    reader.feed(body);
    auto read = TRY(reader.finish());
    QueryResult out = std::move(read.result);
    out.rows.reserve(read.rows.size());
    for (const auto& row : read.rows)
        out.rows.push_back(row.values());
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
                    out.columns.push_back(result_column((*header)[i], t.name, t.kind));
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
