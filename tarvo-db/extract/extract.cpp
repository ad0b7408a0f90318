#include "tarvo-db/extract/extract.hpp"

#include "db/core/data/json_read.hpp"
#include "db/core/sql/dialect.hpp"
#include "tarvo-base/json.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvo_db::extract {

namespace {

    namespace core = tarvo_db_core::core;

    // What a column's type says about how its values are written.
    struct ColumnForm {
        bool zoned = false; // date-times with a time zone: the UTC time and "+00"
        bool single = false; // single-precision floats: the shortest digits of the float
        bool boolean = false; // 0 and 1 are booleans, as the grid shows them
        bool timestamp = false; // MariaDB's and MySQL's TIMESTAMP: held as its UTC instant
    };

    ColumnForm form_of(const GridColumn& column)
    {
        std::string t
            = tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(column.type_text));
        // An array's type names its elements': "_timestamptz", "timestamp with time zone[]".
        if (t.starts_with("_"))
            t.erase(0, 1);
        while (t.ends_with("[]"))
            t.resize(t.size() - 2);
        ColumnForm f;
        f.zoned = t == "timestamptz"
            || (t.starts_with("timestamp") && t.find("with time zone") != std::string::npos);
        f.single = t == "float4" || t == "real";
        f.boolean = ops::bool_type(column.type_text);
        f.timestamp = t == "timestamp";
        return f;
    }

    bool postgres_family(DbEngine engine)
    {
        return engine == DbEngine::Postgres || engine == DbEngine::Redshift;
    }

    // A time of day with its fraction, trailing zeros dropped: "12:00:00.25".
    std::string time_text(const core::Time& time)
    {
        std::string t = core::format_time(time, true);
        if (t.find('.') != std::string::npos)
            while (t.back() == '0')
                t.pop_back();
        return t;
    }

    std::string hex_bytes(const std::vector<std::uint8_t>& bytes)
    {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out = "\\x";
        out.reserve(2 + 2 * bytes.size());
        for (auto b : bytes) {
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        }
        return out;
    }

    std::string whole_text(const Value& v, const ColumnForm& form, DbEngine engine);

    // The bytes as the engine's binary literal: X'..' for MySQL, MariaDB, SQLite and Turso,
    // 0x.. for SQL Server, unhex('..') for ClickHouse. PostgreSQL and Redshift read the quoted
    // "\x" text of the bytes; none for them.
    std::optional<std::string> binary_literal(
        DbEngine engine, const std::vector<std::uint8_t>& bytes)
    {
        const std::string hex = hex_bytes(bytes).substr(2);
        switch (engine) {
        case DbEngine::Mysql:
        case DbEngine::Mariadb:
        case DbEngine::Sqlite:
        case DbEngine::Turso:
            return "X'" + hex + "'";
        case DbEngine::Mssql:
            return "0x" + hex;
        case DbEngine::Clickhouse:
            return "unhex('" + hex + "')";
        default:
            return std::nullopt;
        }
    }

    // An array in the server's text form: {1,2}, {"a b",NULL}, {t,f}; an element is quoted
    // when it is empty, reads as NULL, or holds a brace, comma, quote, backslash or white space.
    std::string array_text(const core::Array& array, const ColumnForm& form, DbEngine engine)
    {
        std::string out = "{";
        for (std::size_t i = 0; i < array.items.size(); ++i) {
            const Value& e = array.items[i];
            if (i)
                out.push_back(',');
            if (e.is_null()) {
                out += "NULL";
                continue;
            }
            if (const auto* inner = e.get_if<core::Array>()) {
                out += array_text(*inner, form, engine);
                continue;
            }
            const std::string t = e.kind() == core::ValueKind::Bool
                ? (*e.get_if<bool>() ? "t" : "f")
                : whole_text(e, form, engine);
            bool quote = t.empty() || tarvo_base::text::ascii_lower(t) == "null";
            for (char c : t)
                quote = quote || c == '{' || c == '}' || c == ',' || c == '"' || c == '\\'
                    || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
            if (!quote) {
                out += t;
                continue;
            }
            out.push_back('"');
            for (char c : t) {
                if (c == '"' || c == '\\')
                    out.push_back('\\');
                out.push_back(c);
            }
            out.push_back('"');
        }
        return out + "}";
    }

    bool finite_number(std::string_view text)
    {
        if (text.empty())
            return false;
        double d = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        return ec == std::errc() && p == text.data() + text.size() && std::isfinite(d);
    }

    // NaN and the infinities, as the engines' number types spell them (any case, a sign).
    bool float_word(std::string_view text)
    {
        if (text.starts_with('+') || text.starts_with('-'))
            text.remove_prefix(1);
        std::string t(text);
        for (auto& c : t)
            c = tarvo_base::text::ascii_lower(c);
        return t == "nan" || t == "inf" || t == "infinity";
    }

    // A date-time in the form of a JSON document: "2024-01-02T03:04:05.5", with "+00:00" after
    // a time with a time zone.
    std::string json_date_time(const core::DateTime& dt, bool zoned)
    {
        return core::format_date(dt.date) + "T" + time_text(dt.time) + (zoned ? "+00:00" : "");
    }

    // MongoDB's Extended JSON for the values plain JSON cannot carry: a Decimal128, an Int64
    // past 2^53 (which a JSON reader rounds to a double), a negative zero, the doubles that
    // are not finite and a date (which would be read back as a text). None for any other
    // value.
    std::optional<std::string> mongo_extended(const Value& v)
    {
        if (const auto* dt = v.get_if<core::DateTime>())
            return "{\"$date\": \"" + json_date_time(*dt, false) + "Z\"}";
        constexpr std::int64_t exact = std::int64_t { 1 } << 53;
        if (const auto* d = v.get_if<core::Decimal>())
            return "{\"$numberDecimal\": " + json_string(d->text) + "}";
        if (const auto* i = v.get_if<std::int64_t>(); i && (*i > exact || *i < -exact))
            return "{\"$numberLong\": \"" + std::to_string(*i) + "\"}";
        if (const auto* f = v.get_if<double>()) {
            const char* text = std::isnan(*f) ? "NaN"
                : std::isinf(*f)              ? (*f > 0 ? "Infinity" : "-Infinity")
                : *f == 0 && std::signbit(*f) ? "-0.0"
                                              : nullptr;
            if (text)
                return "{\"$numberDouble\": \"" + std::string(text) + "\"}";
        }
        return std::nullopt;
    }

    // The value as JSON: numbers bare while they are finite, documents, arrays and JSON values
    // as themselves, everything else as a string of its whole text.
    std::string json_value(const Value& v, const ColumnForm& form, DbEngine engine)
    {
        if (engine == DbEngine::Mongo)
            if (auto extended = mongo_extended(v))
                return *extended;
        switch (v.kind()) {
        case core::ValueKind::Null:
            return "null";
        case core::ValueKind::Bool:
            return *v.get_if<bool>() ? "true" : "false";
        case core::ValueKind::Int:
            return std::to_string(*v.get_if<std::int64_t>());
        case core::ValueKind::Float:
        case core::ValueKind::Decimal: {
            std::string t = whole_text(v, form, engine);
            return finite_number(t) ? t : json_string(t);
        }
        case core::ValueKind::Json: {
            const auto* j = v.get_if<core::Json>();
            return j->full_size == 0 && tarvo_db_core::data::is_json_text(j->text)
                ? j->text
                : json_string(j->text);
        }
        case core::ValueKind::DateTime:
            return json_string(json_date_time(*v.get_if<core::DateTime>(), form.zoned));
        case core::ValueKind::Array: {
            std::string out = "[";
            for (const auto& e : v.get_if<core::Array>()->items)
                out += (out.size() > 1 ? "," : "") + json_value(e, form, engine);
            return out + "]";
        }
        case core::ValueKind::Document: {
            std::string out = "{";
            for (const auto& [key, e] : v.get_if<core::Document>()->entries)
                out += (out.size() > 1 ? "," : "") + json_string(key) + ":"
                    + json_value(e, ColumnForm {}, engine);
            return out + "}";
        }
        case core::ValueKind::ObjectId:
            return "{\"$oid\":" + json_string(v.get_if<core::ObjectId>()->text) + "}";
        default:
            return json_string(whole_text(v, form, engine));
        }
    }

    // The whole value as text: what a copy or export writes where the grid shows a summary (a
    // byte count, a count of items) or the first 1,000 characters.
    std::string whole_text(const Value& v, const ColumnForm& form, DbEngine engine)
    {
        switch (v.kind()) {
        case core::ValueKind::Null:
            return {};
        case core::ValueKind::Bool:
            return *v.get_if<bool>() ? "true" : "false";
        case core::ValueKind::Int:
            return std::to_string(*v.get_if<std::int64_t>());
        case core::ValueKind::Float: {
            // A single-precision value is written as the float it was read as.
            const double d = *v.get_if<double>();
            return core::format_float_shortest(
                d, form.single && static_cast<double>(static_cast<float>(d)) == d);
        }
        case core::ValueKind::Decimal:
            return v.get_if<core::Decimal>()->text;
        case core::ValueKind::Text:
            return v.get_if<core::Text>()->text;
        case core::ValueKind::Bytes:
            return hex_bytes(v.get_if<core::Bytes>()->bytes);
        case core::ValueKind::Json:
            return v.get_if<core::Json>()->text;
        case core::ValueKind::DateTime: {
            const auto& dt = *v.get_if<core::DateTime>();
            return core::format_date(dt.date) + " " + time_text(dt.time)
                + (form.zoned ? "+00" : "");
        }
        case core::ValueKind::Date:
            return core::format_date(*v.get_if<core::Date>());
        case core::ValueKind::Time:
            return time_text(*v.get_if<core::Time>());
        case core::ValueKind::Array:
            if (postgres_family(engine))
                return array_text(*v.get_if<core::Array>(), form, engine);
            return json_value(v, form, engine);
        case core::ValueKind::Document:
            return json_value(v, form, engine);
        case core::ValueKind::ObjectId:
        case core::ValueKind::Unsupported:
            return core::as_display_string_truncated(v);
        }
        return {};
    }

    // The cell an export writes for a value: the grid's kinds, with the whole value's text.
    Cell whole_cell(const Value& v, const ColumnForm& form, DbEngine engine)
    {
        switch (v.kind()) {
        case core::ValueKind::Null:
            return Cell::null();
        case core::ValueKind::Bool:
            return Cell::boolean(*v.get_if<bool>());
        case core::ValueKind::Int:
        case core::ValueKind::Float:
        case core::ValueKind::Decimal: {
            std::string t = whole_text(v, form, engine);
            if (form.boolean && (t == "0" || t == "1"))
                return Cell::boolean(t == "1");
            return Cell::number(std::move(t));
        }
        default: {
            Cell c = Cell::of_text(whole_text(v, form, engine));
            c.full_size = v.cut_size();
            return c;
        }
        }
    }

    // The first `limit` bytes of a long text, JSON, decimal or bytes value, a text ending on a
    // whole character; any other value as it is.
    Value first_part(Value v, std::size_t limit)
    {
        if (const auto* b = v.get_if<core::Bytes>(); b && b->bytes.size() > limit / 2)
            return Value::bytes(std::vector<std::uint8_t>(
                b->bytes.begin(), b->bytes.begin() + static_cast<std::ptrdiff_t>(limit / 2)));
        const std::string* text = nullptr;
        if (const auto* t = v.get_if<core::Text>())
            text = &t->text;
        else if (const auto* j = v.get_if<core::Json>())
            text = &j->text;
        else if (const auto* d = v.get_if<core::Decimal>())
            text = &d->text;
        if (!text || text->size() <= limit)
            return v;
        std::string part(core::utf8_prefix(*text, limit));
        return v.kind() == core::ValueKind::Decimal ? Value::decimal(std::move(part))
                                                    : Value::text(std::move(part));
    }

    // One cell as written: the value, its cell, and whether it is a MariaDB or MySQL
    // TIMESTAMP's instant.
    struct Field {
        Value value;
        Cell cell;
        bool timestamp = false;
    };

    bool mysql_family(DbEngine engine)
    {
        return engine == DbEngine::Mysql || engine == DbEngine::Mariadb;
    }

    // A UTC instant as the local time of whatever zone the session that reads it has:
    // MariaDB and MySQL read a TIMESTAMP's text in the session's time zone.
    std::string unix_time(const core::DateTime& dt)
    {
        const std::int64_t seconds
            = core::days_from_civil(dt.date.year, dt.date.month, dt.date.day) * 86400
            + dt.time.seconds;
        std::string out = "FROM_UNIXTIME(" + std::to_string(seconds);
        if (const auto micros = dt.time.nanos / 1000; micros != 0) {
            std::string fraction = fmt::format("{:06}", micros);
            while (fraction.back() == '0')
                fraction.pop_back();
            out += "." + fraction;
        }
        return out + ")";
    }

    struct View {
        DbEngine engine;
        std::string table;
        std::optional<std::string> schema;
        const Grid* grid = nullptr;
        std::vector<const GridColumn*> columns;
        std::vector<std::size_t> positions;
        std::vector<ColumnForm> forms;
        /// For a preview: the bytes kept of a text, JSON, decimal or bytes value (0: all).
        std::size_t cell_limit = 0;

        std::size_t row_count() const { return grid->row_count(); }

        // The visible cells of row `r`, a null one where the row is shorter.
        std::vector<Field> row(std::size_t r) const
        {
            std::vector<Value> values = grid->values.row(r);
            std::vector<Field> out;
            out.reserve(positions.size());
            for (std::size_t i = 0; i < positions.size(); ++i) {
                Value v = positions[i] < values.size() ? std::move(values[positions[i]])
                                                       : Value::null();
                if (cell_limit > 0)
                    v = first_part(std::move(v), cell_limit);
                Cell c = whole_cell(v, forms[i], engine);
                out.push_back({ std::move(v), std::move(c), forms[i].timestamp });
            }
            return out;
        }

        std::vector<std::size_t> key_columns() const
        {
            std::vector<std::size_t> keys;
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i]->key)
                    keys.push_back(i);
            if (keys.empty())
                for (std::size_t i = 0; i < columns.size(); ++i)
                    keys.push_back(i);
            return keys;
        }

        std::string sql_value(bool numeric, const Field& f) const
        {
            // Bytes go as the engine's binary literal, which its client stores byte for byte.
            if (const auto* b = f.value.get_if<core::Bytes>(); b && b->full_size == 0)
                if (auto literal = binary_literal(engine, b->bytes))
                    return *literal;
            // A ClickHouse array goes as an array literal of its elements' literals.
            if (const auto* a = f.value.get_if<core::Array>();
                a && engine == DbEngine::Clickhouse && f.value.cut_size() == 0) {
                std::string out = "[";
                for (const auto& e : a->items) {
                    const Field item { e, whole_cell(e, ColumnForm {}, engine) };
                    out += (out.size() > 1 ? ", " : "")
                        + sql_value(e.kind() != core::ValueKind::Text, item);
                }
                return out + "]";
            }
            if (const auto* dt = f.value.get_if<core::DateTime>();
                dt && f.timestamp && mysql_family(engine) && dt->date.year >= 1970)
                return unix_time(*dt);
            // SQL Server reads "2024-01-02 03:04:05" as year, day, month under a DATEFORMAT of
            // dmy for datetime and smalldatetime; with the "T" it reads the same under all.
            if (const auto* dt = f.value.get_if<core::DateTime>(); dt && engine == DbEngine::Mssql)
                return "'" + core::format_date(dt->date) + "T" + time_text(dt->time) + "'";
            const Cell& c = f.cell;
            switch (c.kind) {
            case Cell::Kind::Null:
                return "NULL";
            case Cell::Kind::Bool:
                // SQL Server has no TRUE and FALSE: its bit reads 1 and 0.
                if (engine == DbEngine::Mssql)
                    return c.flag ? "1" : "0";
                return c.flag ? "TRUE" : "FALSE";
            case Cell::Kind::Number:
                // A number the server sent stays a number whatever its column's declared type
                // (SQLite's storage class is the value's own). In a numeric column a decimal
                // goes bare only as a plain number or a word of the floats (NaN, Infinity): one
                // read from a file may hold any text, which goes as a quoted text.
                if (finite_number(c.text)
                    || (numeric
                        && (tarvo_db_core::sql::is_plain_number(c.text) || float_word(c.text))))
                    return number_literal(f.value, c.text);
                [[fallthrough]];
            default:
                return quote_text(engine, c.text);
            }
        }

        // A number's literal: a float keeps its kind where the engine would read digits alone
        // as an integer (SQLite stores 7 as an integer and -0 as the integer 0), and
        // PostgreSQL reads a negative zero and the numbers that are not finite from quoted
        // text (its bare -0 is the integer 0, its bare NaN a column name).
        std::string number_literal(const Value& v, const std::string& text) const
        {
            const auto* d = v.get_if<double>();
            if (postgres_family(engine)
                && (!finite_number(text) || (d && *d == 0 && std::signbit(*d))))
                return quote_text(engine, text);
            if (d && (engine == DbEngine::Sqlite || engine == DbEngine::Turso) && std::isfinite(*d)
                && text.find_first_of(".eE") == std::string::npos)
                return text + ".0";
            return text;
        }

        std::string row_condition(
            const std::vector<Field>& row, const std::vector<std::size_t>& keys) const
        {
            std::string out;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const auto i = keys[k];
                if (k)
                    out += " AND ";
                const std::string name = quote_ident(engine, columns[i]->name);
                if (row[i].cell.kind == Cell::Kind::Null)
                    out += name + " IS NULL";
                else
                    out += name + " = " + sql_value(columns[i]->numeric, row[i]);
            }
            return out;
        }

        std::string quoted_names() const
        {
            std::string out;
            for (std::size_t i = 0; i < columns.size(); ++i)
                out += (i ? ", " : "") + quote_ident(engine, columns[i]->name);
            return out;
        }

        std::string tuple(const std::vector<Field>& row) const
        {
            std::string out = "(";
            for (std::size_t i = 0; i < columns.size(); ++i)
                out += (i ? ", " : "") + sql_value(columns[i]->numeric, row[i]);
            return out + ")";
        }
    };

    std::string plain(const Cell& c)
    {
        switch (c.kind) {
        case Cell::Kind::Null:
            return {};
        case Cell::Kind::Bool:
            return c.flag ? "true" : "false";
        default:
            return c.text;
        }
    }

    std::string replace_all(std::string s, std::string_view from, std::string_view to)
    {
        for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
            s.replace(pos, from.size(), to);
        return s;
    }

    std::string delimited_field(std::string_view field, char delimiter)
    {
        if (delimiter == '\t') {
            std::string s = replace_all(std::string(field), "\\", "\\\\");
            s = replace_all(std::move(s), "\t", "\\t");
            s = replace_all(std::move(s), "\n", "\\n");
            return replace_all(std::move(s), "\r", "\\r");
        }
        if (field.find_first_of(std::string { delimiter, '"', '\n', '\r' })
            == std::string_view::npos)
            return std::string(field);
        return "\"" + replace_all(std::string(field), "\"", "\"\"") + "\"";
    }

    std::string delimited(const View& v, char delimiter, const ExtractOptions& o)
    {
        std::vector<std::vector<std::string>> lines;
        if (o.column_header) {
            std::vector<std::string> header;
            if (o.row_header)
                header.emplace_back();
            for (const auto* c : v.columns)
                header.push_back(delimited_field(c->name, delimiter));
            lines.push_back(std::move(header));
        }
        for (std::size_t r = 0; r < v.row_count(); ++r) {
            std::vector<std::string> line;
            if (o.row_header)
                line.push_back(std::to_string(r + 1));
            for (const auto& f : v.row(r))
                line.push_back(delimited_field(plain(f.cell), delimiter));
            lines.push_back(std::move(line));
        }
        if (o.transpose && !lines.empty()) {
            std::vector<std::vector<std::string>> t(lines.front().size());
            for (std::size_t j = 0; j < t.size(); ++j)
                for (const auto& line : lines)
                    t[j].push_back(j < line.size() ? line[j] : std::string());
            lines = std::move(t);
        }
        std::string out;
        for (const auto& line : lines) {
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (i)
                    out.push_back(delimiter);
                out += line[i];
            }
            out.push_back('\n');
        }
        return out;
    }

    std::size_t char_count(std::string_view s)
    {
        std::size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    }

    // The characters of XML 1.0 names (fifth edition): those that may begin one, and those
    // that may follow.
    bool xml_name_start(char32_t c)
    {
        return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
            || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF)
            || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
            || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
            || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD)
            || (c >= 0x10000 && c <= 0xEFFFF);
    }

    bool xml_name_char(char32_t c)
    {
        return xml_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
            || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    }

    // A column name as an element name: its letters, digits and combining marks, "-", "." and
    // "_" stay, every other character (spaces of any kind, punctuation, symbols, and the few
    // letters and numbers XML refuses in names, such as µ and ²) becomes "_"; a name that would
    // not begin with a letter or "_" gets "_" in front.
    std::string xml_name(std::string_view name)
    {
        namespace text = tarvo_base::text;
        std::string out;
        bool first_ok = false;
        for (std::size_t i = 0; i < name.size();) {
            const auto d = tarvo_base::utf8::decode(name, i);
            const char32_t c = d.code_point;
            const bool kept = c == '-' || c == '.' || c == '_'
                || ((text::is_alphanumeric(c) || text::is_combining_mark(c)) && xml_name_char(c));
            if (out.empty())
                first_ok = kept && (c == '_' || text::is_alphabetic(c)) && xml_name_start(c);
            if (kept)
                out.append(name.substr(i, d.length));
            else
                out.push_back('_');
            i += d.length;
        }
        if (!first_ok)
            out.insert(out.begin(), '_');
        return out;
    }

    std::string pretty_text(const Cell& c)
    {
        std::string s = c.kind == Cell::Kind::Null ? "null" : plain(c);
        for (auto& ch : s)
            if (ch == '\n' || ch == '\r')
                ch = ' ';
        return s;
    }

    std::string pretty(const View& v, const ExtractOptions& o)
    {
        const std::size_t n = v.columns.size();
        std::vector<std::size_t> widths(n, 0);
        if (o.column_header)
            for (std::size_t i = 0; i < n; ++i)
                widths[i] = char_count(v.columns[i]->name);
        std::vector<std::vector<std::string>> texts;
        for (std::size_t r = 0; r < v.row_count(); ++r) {
            const auto row = v.row(r);
            std::vector<std::string> line;
            for (std::size_t i = 0; i < n; ++i) {
                line.push_back(pretty_text(row[i].cell));
                widths[i] = std::max(widths[i], char_count(line.back()));
            }
            texts.push_back(std::move(line));
        }
        auto layout = [&](const std::vector<std::string>& line) {
            std::string out;
            for (std::size_t i = 0; i < n; ++i) {
                if (i)
                    out += "  ";
                const std::size_t pad = widths[i] - std::min(widths[i], char_count(line[i]));
                if (v.columns[i]->numeric)
                    out += std::string(pad, ' ') + line[i];
                else
                    out += line[i] + (i + 1 == n ? "" : std::string(pad, ' '));
            }
            return out + "\n";
        };
        std::string out;
        if (o.column_header) {
            std::vector<std::string> names, dashes;
            for (std::size_t i = 0; i < n; ++i) {
                names.push_back(v.columns[i]->name);
                dashes.push_back(std::string(widths[i], '-'));
            }
            out += layout(names) + layout(dashes);
        }
        for (const auto& line : texts)
            out += layout(line);
        return out;
    }

} // namespace

bool json_type(std::string_view type_text)
{
    const auto t = tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(type_text));
    return t == "json" || t == "jsonb";
}

std::string json_string(std::string_view text)
{
    std::string out;
    tarvo_base::json::write_string(out, text);
    return out;
}

std::string html_escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

const char* extractor_label(Extractor e)
{
    static const char* labels[] = { "SQL Inserts", "SQL Updates", "Where Clause", "CSV", "TSV",
        "Pipe-separated", "Semicolon-separated", "JSON", "Markdown", "HTML table", "XML",
        "SQL Insert Multirow", "One-row", "Pretty" };
    return labels[static_cast<int>(e)];
}

const char* extractor_extension(Extractor e)
{
    static const char* ext[] = { "sql", "sql", "sql", "csv", "tsv", "txt", "csv", "json", "md",
        "html", "xml", "sql", "txt", "txt" };
    return ext[static_cast<int>(e)];
}

namespace {

    View view_of(DbEngine engine, std::string table, const Grid& grid,
        const std::vector<std::string>& hidden)
    {
        View v { engine, std::move(table), std::nullopt, &grid, {}, {}, {} };
        for (std::size_t i = 0; i < grid.columns.size(); ++i) {
            if (std::find(hidden.begin(), hidden.end(), grid.columns[i].name) != hidden.end())
                continue;
            v.columns.push_back(&grid.columns[i]);
            v.positions.push_back(i);
            v.forms.push_back(form_of(grid.columns[i]));
        }
        return v;
    }

} // namespace

std::uint64_t shortened_cells(const Grid& grid, const std::vector<std::string>& hidden)
{
    std::vector<bool> shown(grid.columns.size(), true);
    for (std::size_t i = 0; i < grid.columns.size(); ++i)
        shown[i] = std::find(hidden.begin(), hidden.end(), grid.columns[i].name) == hidden.end();
    std::uint64_t n = 0;
    for (std::size_t r = 0; r < grid.row_count(); ++r) {
        std::size_t c = 0;
        for (auto walk = grid.values.walk(r); walk.left() > 0 && c < shown.size(); ++c)
            n += walk.next().cut() && shown[c] ? 1 : 0;
    }
    return n;
}

namespace {

    // ClickHouse's JSON answers carry a String's bytes that are not UTF-8 as U+FFFD, and the
    // server offers no output that keeps them, so a text holding U+FFFD may not be what the
    // server holds. The items of arrays and documents are texts too.
    bool holds_replacement(const Value& v)
    {
        constexpr std::string_view replacement = "\xEF\xBF\xBD";
        switch (v.kind()) {
        case core::ValueKind::Text:
            return v.get_if<core::Text>()->text.find(replacement) != std::string::npos;
        case core::ValueKind::Json:
            return v.get_if<core::Json>()->text.find(replacement) != std::string::npos;
        case core::ValueKind::Array:
            return std::any_of(v.get_if<core::Array>()->items.begin(),
                v.get_if<core::Array>()->items.end(), holds_replacement);
        case core::ValueKind::Document:
            for (const auto& [key, e] : v.get_if<core::Document>()->entries)
                if (key.find(replacement) != std::string::npos || holds_replacement(e))
                    return true;
            return false;
        default:
            return false;
        }
    }

} // namespace

std::optional<std::string> unwritable_cell(
    DbEngine engine, const Grid& grid, const std::vector<std::string>& hidden)
{
    for (std::size_t r = 0; r < grid.row_count(); ++r) {
        std::size_t c = 0;
        for (auto walk = grid.values.walk(r); walk.left() > 0 && c < grid.columns.size(); ++c) {
            const Value v = walk.next().value();
            const auto& name = grid.columns[c].name;
            if (std::find(hidden.begin(), hidden.end(), name) != hidden.end())
                continue;
            if (const auto* u = v.get_if<core::Unsupported>())
                return fmt::format("Row {}, column \"{}\": its {} value could not be read exactly, "
                                   "so it cannot be written",
                    r + 1, name, u->text);
            if (engine == DbEngine::Clickhouse && holds_replacement(v))
                return fmt::format("Row {}, column \"{}\": its value holds U+FFFD, which the "
                                   "server sends in place of bytes that are not UTF-8, so it "
                                   "could not be read exactly and cannot be written",
                    r + 1, name);
        }
    }
    return std::nullopt;
}

namespace {

    std::string extract_view(const View& v, Extractor extractor, const ExtractOptions& o);

} // namespace

std::string extract(DbEngine engine, std::string table, Grid grid,
    const std::vector<std::string>& hidden, Extractor extractor, const ExtractOptions& o,
    const std::optional<std::string>& schema)
{
    View v = view_of(engine, std::move(table), grid, hidden);
    v.schema = schema;
    return extract_view(v, extractor, o);
}

std::string preview(DbEngine engine, std::string table, const Grid& grid,
    const std::vector<std::string>& hidden, Extractor extractor, const ExtractOptions& o,
    std::size_t cell_bytes, const std::optional<std::string>& schema)
{
    View v = view_of(engine, std::move(table), grid, hidden);
    v.schema = schema;
    v.cell_limit = cell_bytes;
    return extract_view(v, extractor, o);
}

namespace {

    std::string extract_view(const View& v, Extractor extractor, const ExtractOptions& o)
    {
        const DbEngine engine = v.engine;
        // Named with its schema: a copy run where another search_path or database is current
        // reaches the same table.
        const std::string qtable = v.schema && !v.schema->empty()
            ? quote_ident(engine, *v.schema) + "." + quote_ident(engine, v.table)
            : quote_ident(engine, v.table);
        std::string out;
        switch (extractor) {
        case Extractor::SqlInserts:
            for (std::size_t r = 0; r < v.row_count(); ++r)
                out += fmt::format("INSERT INTO {} ({}) VALUES {};\n", qtable, v.quoted_names(),
                    v.tuple(v.row(r)));
            return out;
        case Extractor::SqlUpdates: {
            const auto keys = v.key_columns();
            for (std::size_t r = 0; r < v.row_count(); ++r) {
                const auto row = v.row(r);
                std::string sets;
                for (std::size_t i = 0; i < v.columns.size(); ++i)
                    sets += (i ? ", " : "") + quote_ident(engine, v.columns[i]->name) + " = "
                        + v.sql_value(v.columns[i]->numeric, row[i]);
                out += fmt::format(
                    "UPDATE {} SET {} WHERE {};\n", qtable, sets, v.row_condition(row, keys));
            }
            return out;
        }
        case Extractor::WhereClause: {
            if (v.row_count() == 0)
                return out;
            const auto keys = v.key_columns();
            std::vector<std::vector<Field>> rows;
            for (std::size_t r = 0; r < v.row_count(); ++r)
                rows.push_back(v.row(r));
            bool in_form = keys.size() == 1 && v.columns[keys[0]]->key;
            for (const auto& row : rows)
                in_form = in_form && row[keys[0]].cell.kind != Cell::Kind::Null;
            if (in_form) {
                std::string values;
                for (std::size_t r = 0; r < rows.size(); ++r)
                    values += (r ? ", " : "")
                        + v.sql_value(v.columns[keys[0]]->numeric, rows[r][keys[0]]);
                return fmt::format(
                    "{} IN ({})\n", quote_ident(engine, v.columns[keys[0]]->name), values);
            }
            for (std::size_t r = 0; r < rows.size(); ++r)
                out += (r ? "\n   OR " : "") + ("(" + v.row_condition(rows[r], keys) + ")");
            return out + "\n";
        }
        case Extractor::Csv:
            return delimited(v, ',', o);
        case Extractor::Tsv:
            return delimited(v, '\t', o);
        case Extractor::PipeSeparated:
            return delimited(v, '|', o);
        case Extractor::SemicolonSeparated:
            return delimited(v, ';', o);
        case Extractor::Json: {
            if (v.row_count() == 0)
                return "[]\n";
            out = "[\n";
            for (std::size_t r = 0; r < v.row_count(); ++r) {
                if (r)
                    out += ",\n";
                out += "  {";
                const auto row = v.row(r);
                for (std::size_t i = 0; i < v.columns.size(); ++i) {
                    const Cell& c = row[i].cell;
                    const auto kind = row[i].value.kind();
                    std::string value;
                    if (engine == DbEngine::Mongo && mongo_extended(row[i].value))
                        value = *mongo_extended(row[i].value);
                    else if (c.kind == Cell::Kind::Null)
                        value = "null";
                    else if (c.kind == Cell::Kind::Bool)
                        value = c.flag ? "true" : "false";
                    else if (c.kind == Cell::Kind::Number)
                        // A number the server sent, whatever its column's declared type.
                        value = finite_number(c.text) ? c.text : json_string(c.text);
                    else if (kind == core::ValueKind::Text && json_type(v.columns[i]->type_text)
                        && c.full_size == 0 && tarvo_db_core::data::is_json_text(c.text))
                        value = c.text; // the document itself, as the server's json_agg writes it
                    else
                        value = json_value(row[i].value, v.forms[i], engine);
                    out += (i ? ", " : "") + json_string(v.columns[i]->name) + ": " + value;
                }
                out += "}";
            }
            return out + "\n]\n";
        }
        case Extractor::Markdown: {
            if (o.column_header) {
                std::string names, dashes;
                for (std::size_t i = 0; i < v.columns.size(); ++i) {
                    names += (i ? " | " : "") + v.columns[i]->name;
                    dashes += i ? " | ---" : "---";
                }
                out += fmt::format("| {} |\n| {} |\n", names, dashes);
            }
            for (std::size_t r = 0; r < v.row_count(); ++r) {
                const auto row = v.row(r);
                std::string cells;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    std::string t = replace_all(plain(row[i].cell), "|", "\\|");
                    for (auto& ch : t)
                        if (ch == '\n' || ch == '\r')
                            ch = ' ';
                    cells += (i ? " | " : "") + t;
                }
                out += fmt::format("| {} |\n", cells);
            }
            return out;
        }
        case Extractor::HtmlTable: {
            out = "<table>\n";
            if (o.column_header) {
                out += "  <thead>\n    <tr>";
                for (const auto* c : v.columns)
                    out += "<th>" + html_escape(c->name) + "</th>";
                out += "</tr>\n  </thead>\n";
            }
            out += "  <tbody>\n";
            for (std::size_t r = 0; r < v.row_count(); ++r) {
                out += "    <tr>";
                for (const auto& f : v.row(r))
                    out += "<td>" + html_escape(plain(f.cell)) + "</td>";
                out += "</tr>\n";
            }
            return out + "  </tbody>\n</table>\n";
        }
        case Extractor::Xml: {
            std::vector<std::string> names;
            for (const auto* c : v.columns)
                names.push_back(xml_name(c->name));
            out = "<rows>\n";
            for (std::size_t r = 0; r < v.row_count(); ++r) {
                const auto row = v.row(r);
                out += "  <row>\n";
                for (std::size_t i = 0; i < row.size(); ++i) {
                    if (row[i].cell.kind == Cell::Kind::Null)
                        out += fmt::format("    <{}/>\n", names[i]);
                    else
                        out += fmt::format(
                            "    <{0}>{1}</{0}>\n", names[i], html_escape(plain(row[i].cell)));
                }
                out += "  </row>\n";
            }
            return out + "</rows>\n";
        }
        case Extractor::SqlInsertMultirow: {
            if (v.row_count() == 0)
                return out;
            // clickhouse-client ends an INSERT's values at the end of its line: its tuples
            // stand on the statement's line.
            const bool one_line = engine == DbEngine::Clickhouse;
            std::string tuples;
            for (std::size_t r = 0; r < v.row_count(); ++r)
                tuples += (r ? (one_line ? ", " : ",\n  ") : "") + v.tuple(v.row(r));
            return fmt::format("INSERT INTO {} ({}) VALUES{}{};\n", qtable, v.quoted_names(),
                one_line ? " " : "\n  ", tuples);
        }
        case Extractor::OneRow:
            for (std::size_t r = 0; r < v.row_count(); ++r) {
                const auto row = v.row(r);
                for (std::size_t i = 0; i < row.size(); ++i)
                    out += (i ? ", " : "") + plain(row[i].cell);
                out += "\n";
            }
            return out;
        case Extractor::Pretty:
            return pretty(v, o);
        }
        return out;
    }

} // namespace

} // namespace tarvo_db::extract
