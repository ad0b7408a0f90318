/*
 * Builds the text used to administer a database: command lines, DROP statements, console templates
 * and INSERT statements from CSV. CSV import takes two steps: parse_csv turns the text into rows
 * of optional cells, and csv_inserts turns those rows into batched statements. The optional
 * carries the difference between an empty cell and a quoted empty string from the first step to
 * the second. The functions only return text; running it is left to the caller.
 */
#include "tarvo-state/db_admin.hpp"

#include "tarvo-state/databases.hpp"
#include "tarvo-state/text.hpp"

#include <algorithm>

namespace tarvo_state::db_admin {

using E = DbEngine;

namespace {

    // The search resumes after the inserted text, so a replacement that contains the marker is not
    // expanded again and the loop ends. The marker must not be empty, as an empty one matches at
    // every position.
    std::string replace_all(std::string text, std::string_view marker, std::string_view with)
    {
        for (auto pos = text.find(marker); pos != std::string::npos;
             pos = text.find(marker, pos + with.size()))
            text.replace(pos, marker.size(), with);
        return text;
    }

    bool has_white_space(std::string_view s)
    {
        std::size_t i = 0;
        while (i < s.size()) {
            // Decoding whole code points lets white space outside ASCII be found as well.
            auto [cp, len] = text::decode(s, i);
            if (text::is_white_space(cp))
                return true;
            i += len;
        }
        return false;
    }

} // namespace

std::string ToolCommand::line() const
{
    std::string out = program;
    for (const auto& a : args) {
        out += ' ';
        // An argument with white space is wrapped in quotes so that it reads as one: pg_dump with
        // -t and my table gives pg_dump -t "my table".
        out += has_white_space(a) ? "\"" + a + "\"" : a;
    }
    return out;
}

std::vector<std::string> drop_statements(
    db_ddl::SqlFlavor flavor, const std::vector<DropTarget>& targets, bool if_exists)
{
    std::string ie = if_exists ? "if exists " : "";
    std::vector<std::string> out;
    for (const auto& t : targets) {
        if (const auto* table = std::get_if<DropTarget::Table>(&t.target))
            out.push_back(
                "drop table " + ie + db_ddl::qualified(flavor, table->schema, table->name) + ";");
        else if (const auto* view = std::get_if<DropTarget::View>(&t.target))
            out.push_back(
                "drop view " + ie + db_ddl::qualified(flavor, view->schema, view->name) + ";");
        else if (flavor != db_ddl::SqlFlavor::Sqlite)
            out.push_back("drop database " + ie
                + db_ddl::quote_ident(flavor, std::get<DropTarget::Database>(t.target).name) + ";");
    }
    return out;
}

std::optional<std::string> console_template(
    ConsoleTemplateKind kind, DbEngine e, std::string_view database, std::string_view table)
{
    auto any = [&](std::initializer_list<E> list) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    const char* text = nullptr;
    // Views and triggers are filled with the table name, users and roles with the database name.
    bool uses_table = kind == ConsoleTemplateKind::View || kind == ConsoleTemplateKind::Trigger;
    switch (kind) {
    case ConsoleTemplateKind::View:
        if (any({ E::Postgres, E::Mysql, E::Mariadb, E::Mssql, E::Sqlite, E::Redshift,
                E::Clickhouse, E::Turso }))
            text = "CREATE VIEW view_name AS\nSELECT *\nFROM {};";
        break;
    case ConsoleTemplateKind::User:
        if (any({ E::Postgres, E::Redshift }))
            text = "CREATE USER user_name WITH PASSWORD 'password';\nGRANT CONNECT ON DATABASE {} "
                   "TO user_name;";
        else if (any({ E::Mysql, E::Mariadb }))
            text = "CREATE USER 'user_name'@'%' IDENTIFIED BY 'password';\nGRANT SELECT ON {}.* TO "
                   "'user_name'@'%';";
        else if (e == E::Mssql)
            text = "CREATE LOGIN user_name WITH PASSWORD = 'password';\nCREATE USER user_name FOR "
                   "LOGIN user_name;";
        else if (e == E::Clickhouse)
            text = "CREATE USER user_name IDENTIFIED BY 'password';";
        break;
    case ConsoleTemplateKind::Role:
        if (e == E::Postgres)
            text = "CREATE ROLE role_name;\nGRANT SELECT ON ALL TABLES IN SCHEMA public TO "
                   "role_name;";
        else if (any({ E::Mysql, E::Mariadb }))
            text = "CREATE ROLE 'role_name';\nGRANT SELECT ON {}.* TO 'role_name';";
        else if (any({ E::Mssql, E::Clickhouse }))
            text = "CREATE ROLE role_name;";
        break;
    case ConsoleTemplateKind::Trigger:
        if (any({ E::Postgres, E::Redshift }))
            text = "CREATE OR REPLACE FUNCTION {}_before_insert() RETURNS trigger AS $$\nBEGIN\n   "
                   " RETURN NEW;\nEND;\n"
                   "$$ LANGUAGE plpgsql;\n\nCREATE TRIGGER {0}_before_insert\nBEFORE INSERT ON "
                   "{0}\nFOR EACH ROW EXECUTE "
                   "FUNCTION {0}_before_insert();";
        else if (any({ E::Mysql, E::Mariadb }))
            text = "CREATE TRIGGER {}_before_insert\nBEFORE INSERT ON {0}\nFOR EACH ROW\nBEGIN\n   "
                   " -- SET NEW.created_at "
                   "= NOW();\nEND;";
        else if (any({ E::Sqlite, E::Turso }))
            text = "CREATE TRIGGER {}_before_insert\nBEFORE INSERT ON {0}\nBEGIN\n    SELECT "
                   "1;\nEND;";
        break;
    }
    // No template was chosen for this pair of kind and engine, for example a role on SQLite.
    if (!text)
        return std::nullopt;
    // An empty name falls back to a sample word, so the template still reads as complete SQL that
    // the user can edit.
    std::string name = uses_table ? (table.empty() ? "table_name" : std::string(table))
                                  : (database.empty() ? "database_name" : std::string(database));
    // A name that is not a plain identifier is quoted so it cannot add text of its own.
    std::string arg = databases::console_name(name);
    // Both markers stand for the same argument. A MySQL trigger on orders begins "CREATE TRIGGER
    // orders_before_insert" and continues "BEFORE INSERT ON orders".
    return replace_all(replace_all(text, "{0}", arg), "{}", arg);
}

std::vector<CsvRow> parse_csv(std::string_view t)
{
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string cell;
    // inside is true between an opening quote and its closing one; quoted remembers until the end
    // of the cell that it had quotes at all.
    bool quoted = false, inside = false;
    auto end_cell = [&] {
        // An empty cell without quotes becomes an unset optional, which csv_inserts writes as
        // NULL, while "" becomes an empty string. The line a,"", thus gives the text a, an empty
        // string and an unset cell.
        if (cell.empty() && !quoted)
            row.emplace_back();
        else
            row.emplace_back(std::move(cell));
        // A moved-from string has unspecified contents, so it is cleared before the next cell is
        // collected.
        cell.clear();
        quoted = false;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (inside) {
            // Within quotes, commas, line breaks and carriage returns are plain data.
            if (c != '"') {
                cell += c;
            } else if (i + 1 < t.size() && t[i + 1] == '"') {
                // A doubled quote stands for one quote character, and the extra step over the
                // second keeps it from closing the cell.
                cell += '"';
                ++i;
            } else {
                inside = false;
            }
            continue;
        }
        // Outside quotes a carriage return is dropped, so CRLF and LF line ends give the same
        // rows.
        if (c == ',') {
            end_cell();
        } else if (c == '\n') {
            end_cell();
            rows.push_back(std::move(row));
            row.clear();
        } else if (c == '\r') {
        } else if (c == '"') {
            quoted = inside = true;
        } else {
            cell += c;
        }
    }
    // Adds the last row when the text does not end in a line break. After a final line break
    // nothing is pending, so "a\n" gives one row; "a\n\n" gives two, the second with a single
    // unset cell.
    if (!(cell.empty() && !quoted && row.empty())) {
        end_cell();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> csv_inserts(DbEngine engine, std::string_view table,
    const std::vector<std::string>& columns, const std::vector<CsvRow>& rows)
{
    std::vector<std::string> out;
    // Without columns or rows there would be an empty list in the statement, which is not valid
    // SQL.
    if (columns.empty() || rows.empty())
        return out;
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i)
        cols += (i ? ", " : "") + quote_ident(engine, columns[i]);
    // Each statement holds at most 100 rows, which bounds its length: 250 rows give statements of
    // 100, 100 and 50.
    for (std::size_t b = 0; b < rows.size(); b += 100) {
        std::string values;
        for (std::size_t r = b; r < rows.size() && r < b + 100; ++r) {
            std::string line = "    (";
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // The loop follows the columns, not the cells, so a short row is filled up with
                // NULL and surplus cells are ignored. The pointer is null for a missing cell, and
                // the optional behind it is unset for an empty one.
                const auto* cell = c < rows[r].size() ? &rows[r][c] : nullptr;
                line += (c ? ", " : "")
                    + (cell && *cell ? quote_text(engine, **cell) : std::string("NULL"));
            }
            values += (r > b ? ",\n" : "") + line + ")";
        }
        // The table name goes in as given, unlike the column names quoted above, so the caller
        // passes it already qualified and quoted for the engine.
        out.push_back(
            "INSERT INTO " + std::string(table) + " (" + cols + ")\nVALUES\n" + values + ";");
    }
    return out;
}

} // namespace tarvo_state::db_admin
