#include "tarvo-db/extract/extract.hpp"

#include "tarvo-base/json.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace tarvo_db::extract {

namespace {

    struct View {
        DbEngine engine;
        std::string table;
        std::vector<const GridColumn*> columns;
        std::vector<std::vector<const Cell*>> rows;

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

        std::string sql_value(bool numeric, const Cell& c) const
        {
            switch (c.kind) {
            case Cell::Kind::Null:
                return "NULL";
            case Cell::Kind::Bool:
                return c.flag ? "TRUE" : "FALSE";
            case Cell::Kind::Number:
                if (numeric)
                    return c.text;
                [[fallthrough]];
            default:
                return quote_text(engine, c.text);
            }
        }

        std::string row_condition(
            const std::vector<const Cell*>& row, const std::vector<std::size_t>& keys) const
        {
            std::string out;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const auto i = keys[k];
                if (k)
                    out += " AND ";
                const std::string name = quote_ident(engine, columns[i]->name);
                if (row[i]->kind == Cell::Kind::Null)
                    out += name + " IS NULL";
                else
                    out += name + " = " + sql_value(columns[i]->numeric, *row[i]);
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

        std::string tuple(const std::vector<const Cell*>& row) const
        {
            std::string out = "(";
            for (std::size_t i = 0; i < columns.size(); ++i)
                out += (i ? ", " : "") + sql_value(columns[i]->numeric, *row[i]);
            return out + ")";
        }
    };

    const Cell null_cell {};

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
        for (std::size_t r = 0; r < v.rows.size(); ++r) {
            std::vector<std::string> line;
            if (o.row_header)
                line.push_back(std::to_string(r + 1));
            for (const auto* c : v.rows[r])
                line.push_back(delimited_field(plain(*c), delimiter));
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

    bool finite_number(const std::string& text)
    {
        if (text.empty())
            return false;
        double d = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        return ec == std::errc() && p == text.data() + text.size() && std::isfinite(d);
    }

    std::size_t char_count(std::string_view s)
    {
        std::size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    }

    bool unicode_alnum_start(std::string_view s, bool alpha_only)
    {
        auto c = static_cast<unsigned char>(s[0]);
        if (c >= 0x80)
            return true; // letters of other scripts
        return alpha_only ? (std::isalpha(c) != 0) : (std::isalnum(c) != 0);
    }

    std::string xml_name(std::string_view name)
    {
        std::string out;
        for (std::size_t i = 0; i < name.size();) {
            auto c = static_cast<unsigned char>(name[i]);
            std::size_t len = c < 0x80 ? 1 : tarvo_base::utf8::decode(name, i).length;
            if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '.' || c == '_')
                out.append(name.substr(i, len));
            else
                out.push_back('_');
            i += len;
        }
        if (out.empty() || !(out[0] == '_' || unicode_alnum_start(out, true)))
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
        for (const auto& row : v.rows) {
            std::vector<std::string> line;
            for (std::size_t i = 0; i < n; ++i) {
                line.push_back(pretty_text(*row[i]));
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

std::string extract(DbEngine engine, std::string table, Grid grid,
    const std::vector<std::string>& hidden, Extractor extractor, const ExtractOptions& o)
{
    View v { engine, std::move(table), {}, {} };
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < grid.columns.size(); ++i) {
        if (std::find(hidden.begin(), hidden.end(), grid.columns[i].name) != hidden.end())
            continue;
        v.columns.push_back(&grid.columns[i]);
        positions.push_back(i);
    }
    std::vector<std::vector<Cell>> shown(grid.row_count());
    for (std::size_t r = 0; r < shown.size(); ++r) {
        shown[r] = grid.row_cells(r);
        std::vector<const Cell*> cells;
        for (auto p : positions)
            cells.push_back(p < shown[r].size() ? &shown[r][p] : &null_cell);
        v.rows.push_back(std::move(cells));
    }
    const std::string qtable = quote_ident(engine, v.table);
    std::string out;
    switch (extractor) {
    case Extractor::SqlInserts:
        for (const auto& row : v.rows)
            out += fmt::format(
                "INSERT INTO {} ({}) VALUES {};\n", qtable, v.quoted_names(), v.tuple(row));
        return out;
    case Extractor::SqlUpdates: {
        const auto keys = v.key_columns();
        for (const auto& row : v.rows) {
            std::string sets;
            for (std::size_t i = 0; i < v.columns.size(); ++i)
                sets += (i ? ", " : "") + quote_ident(engine, v.columns[i]->name) + " = "
                    + v.sql_value(v.columns[i]->numeric, *row[i]);
            out += fmt::format(
                "UPDATE {} SET {} WHERE {};\n", qtable, sets, v.row_condition(row, keys));
        }
        return out;
    }
    case Extractor::WhereClause: {
        if (v.rows.empty())
            return out;
        const auto keys = v.key_columns();
        bool in_form = keys.size() == 1 && v.columns[keys[0]]->key;
        for (const auto& row : v.rows)
            in_form = in_form && row[keys[0]]->kind != Cell::Kind::Null;
        if (in_form) {
            std::string values;
            for (std::size_t r = 0; r < v.rows.size(); ++r)
                values += (r ? ", " : "")
                    + v.sql_value(v.columns[keys[0]]->numeric, *v.rows[r][keys[0]]);
            return fmt::format(
                "{} IN ({})\n", quote_ident(engine, v.columns[keys[0]]->name), values);
        }
        for (std::size_t r = 0; r < v.rows.size(); ++r)
            out += (r ? "\n   OR " : "") + ("(" + v.row_condition(v.rows[r], keys) + ")");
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
        if (v.rows.empty())
            return "[]\n";
        out = "[\n";
        for (std::size_t r = 0; r < v.rows.size(); ++r) {
            if (r)
                out += ",\n";
            out += "  {";
            for (std::size_t i = 0; i < v.columns.size(); ++i) {
                const Cell& c = *v.rows[r][i];
                std::string value;
                if (c.kind == Cell::Kind::Null)
                    value = "null";
                else if (c.kind == Cell::Kind::Bool)
                    value = c.flag ? "true" : "false";
                else if (c.kind == Cell::Kind::Number && v.columns[i]->numeric
                    && finite_number(c.text))
                    value = c.text;
                else if (json_type(v.columns[i]->type_text) && nlohmann::json::accept(c.text))
                    value = c.text; // the value itself, as the server's json_agg writes it
                else
                    value = json_string(c.text);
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
        for (const auto& row : v.rows) {
            std::string cells;
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::string t = replace_all(plain(*row[i]), "|", "\\|");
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
        for (const auto& row : v.rows) {
            out += "    <tr>";
            for (const auto* c : row)
                out += "<td>" + html_escape(plain(*c)) + "</td>";
            out += "</tr>\n";
        }
        return out + "  </tbody>\n</table>\n";
    }
    case Extractor::Xml: {
        std::vector<std::string> names;
        for (const auto* c : v.columns)
            names.push_back(xml_name(c->name));
        out = "<rows>\n";
        for (const auto& row : v.rows) {
            out += "  <row>\n";
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i]->kind == Cell::Kind::Null)
                    out += fmt::format("    <{}/>\n", names[i]);
                else
                    out += fmt::format(
                        "    <{0}>{1}</{0}>\n", names[i], html_escape(plain(*row[i])));
            }
            out += "  </row>\n";
        }
        return out + "</rows>\n";
    }
    case Extractor::SqlInsertMultirow: {
        if (v.rows.empty())
            return out;
        std::string tuples;
        for (std::size_t r = 0; r < v.rows.size(); ++r)
            tuples += (r ? ",\n  " : "") + v.tuple(v.rows[r]);
        return fmt::format("INSERT INTO {} ({}) VALUES\n  {};\n", qtable, v.quoted_names(), tuples);
    }
    case Extractor::OneRow:
        for (const auto& row : v.rows) {
            for (std::size_t i = 0; i < row.size(); ++i)
                out += (i ? ", " : "") + plain(*row[i]);
            out += "\n";
        }
        return out;
    case Extractor::Pretty:
        return pretty(v, o);
    }
    return out;
}

} // namespace tarvo_db::extract
