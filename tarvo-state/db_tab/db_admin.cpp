/*
 * Prepares the text and choices behind the database dialogs: dropping objects, starter statements,
 * the menu of new items, CSV import and the notes shown beside the buttons. For an import,
 * import_preview reads and checks the file through read_csv, import_ready decides whether it may
 * start, and csv_inserts turns the accepted rows into statements. For a drop, drop_statements
 * writes the SQL and drop_outcome later sorts the targets by the failures reported. No statement
 * is run here, and the functions share no state; import_preview alone touches the file system.
 */
#include "tarvo-state/db_tab/db_admin.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <algorithm>
#include <filesystem>

namespace tarvo_state::db_admin {

using E = DbEngine;

namespace {

    // The search goes on behind the inserted text, so a replacement that holds the marker does not
    // make one call loop. The marker must not be empty: an empty one matches at every position and
    // the loop would not end.
    std::string replace_all(std::string text, std::string_view marker, std::string_view with)
    {
        for (auto pos = text.find(marker); pos != std::string::npos;
             pos = text.find(marker, pos + with.size()))
            text.replace(pos, marker.size(), with);
        return text;
    }

} // namespace

// Statements follow the order of the targets, but a database target under Sqlite yields none, as
// that engine has no such statement. The result can therefore be shorter than the targets, and
// positions in the two lists need not agree.
std::vector<std::string> drop_statements(tarvo_db_core::sql::ddl::SqlFlavor flavor,
    const std::vector<DropTarget>& targets, bool if_exists)
{
    std::string ie = if_exists ? "if exists " : "";
    std::vector<std::string> out;
    for (const auto& t : targets) {
        if (const auto* table = std::get_if<DropTarget::Table>(&t.target))
            out.push_back("drop table " + ie
                + tarvo_db_core::sql::ddl::qualified(flavor, table->schema, table->name) + ";");
        else if (const auto* view = std::get_if<DropTarget::View>(&t.target))
            out.push_back("drop view " + ie
                + tarvo_db_core::sql::ddl::qualified(flavor, view->schema, view->name) + ";");
        else if (flavor != tarvo_db_core::sql::ddl::SqlFlavor::Sqlite)
            out.push_back("drop database " + ie
                + tarvo_db_core::sql::ddl::dialect(flavor).quote_identifier(
                    std::get<DropTarget::Database>(t.target).name)
                + ";");
    }
    return out;
}

// Picks a template by kind and engine, then fills both markers, "{}" and "{0}", with the same
// name: the table for views and triggers, the database for users and roles. Templates without a
// marker come back unchanged. An engine with no template for the kind gives nullopt, which
// new_items uses to leave the entry out.
std::optional<std::string> console_template(
    ConsoleTemplateKind kind, DbEngine e, std::string_view database, std::string_view table)
{
    auto any = [&](std::initializer_list<E> list) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    const char* text = nullptr;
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
    if (!text)
        return std::nullopt;
    std::string name = uses_table ? (table.empty() ? "table_name" : std::string(table))
                                  : (database.empty() ? "database_name" : std::string(database));
    // A name that is not a plain identifier is quoted so it cannot add text of its own.
    std::string arg = databases::console_name(name, e);
    return replace_all(replace_all(text, "{0}", arg), "{}", arg);
}

// Reads the text one character at a time. Inside means between quotes, closed means the closing
// quote has been passed, and quoted remembers that the cell had quotes at all. The first problem
// stops the reading, and rows finished before it stay in the result, so callers must look at
// problem before they use rows. The lines list runs parallel to rows and holds the line on which
// each row starts.
CsvTable read_csv(std::string_view t)
{
    CsvTable out;
    CsvRow row;
    std::string cell;
    bool quoted = false, inside = false, closed = false;
    std::size_t line = 1, row_line = 1, quote_line = 1;
    auto fail = [&](std::size_t at, std::string what) {
        out.problem = "Line " + std::to_string(at) + " " + std::move(what);
    };
    // An empty cell without quotes is absent and later becomes NULL, while a quoted empty one is
    // an empty text. The row a,,"" thus holds "a", an absent cell and "".
    auto end_cell = [&] {
        if (cell.empty() && !quoted)
            row.emplace_back();
        else
            row.emplace_back(std::move(cell));
        // A string that was moved from has unspecified content, so it is cleared before the next
        // cell is gathered.
        cell.clear();
        quoted = closed = false;
    };
    for (std::size_t i = 0; i < t.size() && !out.problem; ++i) {
        const char c = t[i];
        // Tested ahead of the quote handling, so a NUL byte is refused inside quoted fields as
        // well.
        if (c == '\0') {
            fail(line, "holds a NUL byte");
            break;
        }
        if (inside) {
            // Line feeds within quotes belong to the cell but still count, which keeps later line
            // numbers true to the file. The row's own number stays that of its first line.
            if (c == '\n')
                ++line;
            if (c != '"') {
                // Two quotes in a row stand for one: "a""b" in the file becomes a"b.
                cell += c;
            } else if (i + 1 < t.size() && t[i + 1] == '"') {
                cell += '"';
                ++i;
            } else {
                inside = false;
                closed = true;
            }
            continue;
        }
        // Separators are tested before closed, because a comma or a line end is all that may
        // follow a closing quote; even a space there is an error.
        if (c == ',') {
            end_cell();
        } else if (c == '\n' || (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) {
            if (c == '\r')
                ++i;
            // A blank line also ends a cell, so it becomes a row with one absent cell.
            end_cell();
            out.rows.push_back(std::move(row));
            out.lines.push_back(row_line);
            row.clear();
            row_line = ++line;
        } else if (c == '\r') {
            fail(line, "holds a carriage return that does not end its row");
        } else if (closed) {
            fail(line, "has text after the closing quote of a field");
        } else if (c == '"') {
            // A quote may open a field only as its first character, so a space before it is
            // already too much.
            if (!cell.empty())
                fail(line, "has a quote inside a field that does not begin with one");
            quoted = inside = true;
            quote_line = line;
        } else {
            cell += c;
        }
    }
    if (out.problem)
        return out;
    // The error names the line where the quote was opened, since the scan has by now run on to the
    // end of the text.
    if (inside) {
        fail(quote_line, "opens a quoted field that is never closed");
        return out;
    }
    // Adds a last row that has no line end. After a final line feed nothing is pending and no
    // extra row appears, whereas text ending in "a," still gives two cells, the second absent.
    if (!(cell.empty() && !quoted && row.empty())) {
        end_cell();
        out.rows.push_back(std::move(row));
        out.lines.push_back(row_line);
    }
    return out;
}

// Drops the problem and the line numbers, so malformed text gives just the rows completed before
// the problem.
std::vector<CsvRow> parse_csv(std::string_view text)
{
    return read_csv(text).rows;
}

// The table text goes in as it stands, so it must already be quoted, as import_table_text does it;
// the column names are quoted here. Rows are cut into groups of 100: 250 rows make three
// statements of 100, 100 and 50. Without columns or rows there is no statement.
std::vector<std::string> csv_inserts(DbEngine engine, std::string_view table,
    const std::vector<std::string>& columns, const std::vector<CsvRow>& rows)
{
    std::vector<std::string> out;
    if (columns.empty() || rows.empty())
        return out;
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i)
        cols += (i ? ", " : "") + quote_ident(engine, columns[i]);
    for (std::size_t b = 0; b < rows.size(); b += 100) {
        std::string values;
        for (std::size_t r = b; r < rows.size() && r < b + 100; ++r) {
            std::string line = "    (";
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // A row shorter than the columns is filled up with NULL, and cells beyond the last
                // column are left out.
                const auto* cell = c < rows[r].size() ? &rows[r][c] : nullptr;
                line += (c ? ", " : "")
                    + (cell && *cell ? quote_text(engine, **cell) : std::string("NULL"));
            }
            values += (r > b ? ",\n" : "") + line + ")";
        }
        out.push_back(
            "INSERT INTO " + std::string(table) + " (" + cols + ")\nVALUES\n" + values + ";");
    }
    return out;
}

std::string select_console(DbEngine engine, std::string_view name)
{
    // A log group's SELECT is sent whole as one OpenSearch SQL query, which ends without ";".
    return "SELECT *\nFROM " + databases::console_name(name, engine) + "\nLIMIT 50"
        + (engine == DbEngine::Cloudwatch ? "" : ";");
}

// Engines that share a dialect share a flavour. A nullopt also makes structure_engine false, which
// removes the table, column and index entries from new_items.
std::optional<tarvo_db_core::sql::ddl::SqlFlavor> drop_flavor(DbEngine e)
{
    switch (e) {
    case E::Postgres:
    case E::Redshift:
        return tarvo_db_core::sql::ddl::SqlFlavor::Postgres;
    case E::Mysql:
    case E::Mariadb:
        return tarvo_db_core::sql::ddl::SqlFlavor::Mysql;
    case E::Sqlite:
    case E::Turso:
        return tarvo_db_core::sql::ddl::SqlFlavor::Sqlite;
    default:
        return std::nullopt;
    }
}

bool structure_engine(DbEngine e)
{
    return drop_flavor(e).has_value();
}

// The result refers into the target and is valid only as long as that target lives. The lambda
// spells out its reference return type because it would otherwise return a copy, leaving a
// reference to a temporary.
const std::string& target_name(const DropTarget& t)
{
    return std::visit([](const auto& v) -> const std::string& { return v.name; }, t.target);
}

std::optional<std::string> target_schema(const DropTarget& t)
{
    if (const auto* table = std::get_if<DropTarget::Table>(&t.target))
        return table->schema;
    if (const auto* view = std::get_if<DropTarget::View>(&t.target))
        return view->schema;
    return std::nullopt;
}

// Two tables and one view give "2 tables and 1 view". Databases are not counted when tables or
// views are present.
std::string count_targets(const std::vector<DropTarget>& targets)
{
    if (targets.empty())
        return {};
    std::size_t tables = 0, views = 0;
    for (const auto& t : targets) {
        tables += std::holds_alternative<DropTarget::Table>(t.target) ? 1 : 0;
        views += std::holds_alternative<DropTarget::View>(t.target) ? 1 : 0;
    }
    auto part = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    if (tables > 0 && views > 0)
        return part(tables, "table") + " and " + part(views, "view");
    if (tables > 0)
        return part(tables, "table");
    if (views > 0)
        return part(views, "view");
    // Reached when the list has neither tables nor views, so the text names the first target
    // instead of counting, as in "database shop".
    const auto& first = targets.front();
    const char* word = std::holds_alternative<DropTarget::Database>(first.target) ? "database"
        : std::holds_alternative<DropTarget::View>(first.target)                  ? "view"
                                                                                  : "table";
    return std::string(word) + " " + target_name(first);
}

// Failures pair a position in targets with the server's message; positions in the statement list
// would not do. With three tables and a failure at position 1, the toast reads "Dropped 2 tables;
// 1 not dropped", and the refused table is kept for another try.
DropOutcome drop_outcome(const std::vector<DropTarget>& targets,
    const std::vector<std::pair<std::size_t, std::string>>& failures)
{
    DropOutcome out;
    std::vector<DropTarget> dropped;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto failed = std::find_if(
            failures.begin(), failures.end(), [i](const auto& f) { return f.first == i; });
        if (failed != failures.end()) {
            out.lines.push_back(target_name(targets[i]) + ": " + failed->second);
            out.refused.push_back(targets[i]);
            continue;
        }
        dropped.push_back(targets[i]);
        // Databases are left out of this list, which holds just the tables and views that are
        // gone.
        if (!std::holds_alternative<DropTarget::Database>(targets[i].target))
            out.dropped_objects.push_back(targets[i]);
    }
    out.warning = !out.refused.empty();
    if (dropped.empty())
        out.toast = "Nothing was dropped";
    else if (std::holds_alternative<DropTarget::Database>(dropped.front().target))
        out.toast = "Dropped database " + target_name(dropped.front());
    else if (out.warning)
        out.toast = "Dropped " + count_targets(dropped) + "; " + std::to_string(out.refused.size())
            + " not dropped";
    else
        out.toast = "Dropped " + count_targets(dropped);
    return out;
}

// The slash keeps names with a common beginning apart: "orders/x" belongs to "orders", but
// "orders_old" does not. The size test comes first so that the index stays within the key.
bool key_of_object(std::string_view key, std::string_view name)
{
    return key == name
        || (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '/');
}

// Builds the menu for a place in the order shown. A read-only connection loses the entries that
// create or modify a table, but keeps the templates, which are merely text for a console.
std::vector<NewItem> new_items(NewPlace place, DbEngine e, bool read_only,
    std::string_view first_table, std::string_view database, std::string_view column_table)
{
    std::vector<NewItem> items;
    const bool structure = structure_engine(e);
    auto console = [&] { items.push_back({ "Query console", { NewAction::QueryConsole {} } }); };
    auto from_template = [&](const char* label, ConsoleTemplateKind kind, std::string_view table) {
        if (auto text = console_template(kind, e, database, table))
            items.push_back({ label, { NewAction::Template { std::move(*text) } } });
    };
    auto view = [&] {
        if (databases::is_sql(e))
            from_template("View", ConsoleTemplateKind::View, first_table);
    };
    // No table is passed, because the user and role templates are filled with the database name.
    auto accounts = [&] {
        from_template("User", ConsoleTemplateKind::User, {});
        from_template("Role", ConsoleTemplateKind::Role, {});
    };
    switch (place) {
    case NewPlace::Database:
    case NewPlace::TablesFolder:
        console();
        if (structure && !read_only)
            items.push_back({ "Table", { NewAction::CreateTable {} } });
        view();
        accounts();
        break;
    case NewPlace::ViewsFolder:
        console();
        view();
        break;
    case NewPlace::OtherFolder:
    case NewPlace::User:
        accounts();
        break;
    case NewPlace::Objects:
        break;
    case NewPlace::Column:
        if (structure && !read_only) {
            const std::string table(column_table);
            using F = db_modify::ModifyFollowUp;
            // Wraps a first step into an action on this table, so the three entries differ in
            // their follow-up alone; the flag of AddIndex is what sets a unique key apart from a
            // plain index.
            const auto modify = [&](F::Value step) {
                return NewAction { NewAction::ModifyTable { table, F { std::move(step) } } };
            };
            items.push_back({ "Column", modify(F::AddColumn {}) });
            items.push_back({ "Index", modify(F::AddIndex { false }) });
            items.push_back({ "Unique key", modify(F::AddIndex { true }) });
        }
        from_template("Trigger", ConsoleTemplateKind::Trigger, column_table);
        break;
    }
    return items;
}

// Checks run from cheap to detailed: path, file, encoding, CSV form, then field counts. Most
// failures return early without rows, but unknown columns set an error while the rows stay filled
// in, so callers must test the error as well. An empty path is no error and just gives a hint.
ImportPreview import_preview(
    const std::string& path, bool header, const std::vector<std::string>& known)
{
    ImportPreview out;
    if (path.empty()) {
        out.summary = "Name a CSV file to see what it holds";
        return out;
    }
    // A path whose metadata cannot be read (missing, or behind a folder that cannot be
    // searched) names no file; reading one that is there fails with the system's own words.
    std::error_code looked;
    const auto status = std::filesystem::status(path, looked);
    if (looked || status.type() == std::filesystem::file_type::not_found) {
        out.error = "No such file";
        return out;
    }
    // A FIFO, a socket or a device is refused before anything waits on it or reads it forever.
    auto read = tarvo_base::file_io::read_regular(path, IMPORT_LIMIT);
    if (!read) {
        // The file can vanish between the status check and the read, so this case is answered here
        // again with the same words.
        if (read.error() == std::errc::no_such_file_or_directory)
            out.error = "No such file";
        else if (read.error() == std::errc::file_too_large)
            out.error = "The file is larger than 64 MB; restore it with the engine's tool instead";
        else
            out.error = read.error().message();
        return out;
    }
    std::string_view text = *read;
    if (!tarvo_base::utf8::is_valid(text)) {
        out.error = "The file is not UTF-8 text";
        return out;
    }
    // Spreadsheet programs start their UTF-8 files with a byte-order mark: it marks the
    // encoding and is not part of the first column's name.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // A file that is not well formed is refused whole, before a row is written.
    auto table = read_csv(text);
    if (table.problem) {
        out.error = std::move(*table.problem);
        return out;
    }
    auto& rows = table.rows;
    std::size_t first = 0;
    if (header && !rows.empty()) {
        // Header names are trimmed, and an absent header cell becomes an empty name so that the
        // column count still matches the file.
        for (const auto& cell : rows.front())
            out.columns.push_back(
                cell ? std::string(tarvo_base::text::trim(*cell)) : std::string {});
        first = 1;
    } else {
        out.columns = known;
    }
    if (!out.columns.empty())
        for (std::size_t r = first; r < rows.size(); ++r)
            if (rows[r].size() != out.columns.size()) {
                const auto fields = [](std::size_t n) {
                    return std::to_string(n) + (n == 1 ? " field" : " fields");
                };
                out.error = "Line " + std::to_string(table.lines[r]) + " has "
                    + fields(rows[r].size()) + " where " + (header ? "the header" : "the table")
                    + " has " + std::to_string(out.columns.size());
                return out;
            }
    // The header row goes only after the check above, because table.lines still counts it and the
    // indexes would otherwise be off by one.
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    out.rows = std::move(rows);
    std::string joined;
    for (const auto& c : out.columns)
        joined += (joined.empty() ? "" : ", ") + c;
    out.summary = std::to_string(out.rows.size()) + " row" + (out.rows.size() == 1 ? "" : "s")
        + " into " + (out.columns.empty() ? std::string("the table's columns") : joined);
    // Without columns csv_inserts would produce nothing, so the user is told how to supply them.
    if (out.columns.empty() && !out.rows.empty())
        out.error = "Tick the header row, or open the table first so its columns are known";
    return out;
}

std::string imported_text(std::size_t rows, std::string_view table)
{
    return "Imported " + std::to_string(rows) + " row" + (rows == 1 ? "" : "s") + " into "
        + std::string(table);
}

// The order of the tests sets the priority: a refusal hides the read-only note, which in turn
// hides the progress note.
DialogNote drop_note(bool refused, bool read_only, bool busy)
{
    if (refused)
        return { "The server refused these; Drop tries them again", NoteTone::Danger };
    if (read_only)
        return { "Read-only connection: nothing can be dropped", NoteTone::Warning };
    if (busy)
        return { "Dropping\u2026", NoteTone::Plain };
    return { "This cannot be undone", NoteTone::Plain };
}

DialogNote import_note(const std::optional<std::string>& error, bool read_only, bool busy)
{
    if (error)
        return { tarvo_base::text::printable(*error), NoteTone::Danger };
    if (read_only)
        return { "Read-only connection: rows can't be written", NoteTone::Warning };
    if (busy)
        return { "Importing\u2026", NoteTone::Plain };
    return { "Every cell is sent as text; empty cells are NULL", NoteTone::Plain };
}

// Rows and error are both tested because import_preview can return the two together. The busy test
// keeps a second import from starting during the first.
bool import_ready(bool read_only, bool busy, bool has_rows, bool has_error)
{
    return !read_only && !busy && has_rows && !has_error;
}

DialogNote tool_note(const std::optional<std::string>& error, bool running)
{
    if (error)
        return { tarvo_base::text::printable(*error), NoteTone::Danger };
    return { running ? "Reading the tables\u2026" : "", NoteTone::Plain };
}

DialogNote replace_note(std::string_view name)
{
    return { tarvo_base::text::printable(std::string(name))
            + " is already there: Replace overwrites it",
        NoteTone::Warning };
}

// Accepts both line ends and drops empty lines at the end but not in between: "a\r\n\nb\n\n" gives
// "a", "" and "b". Absent text gives no lines.
std::vector<std::string> text_lines(const std::optional<std::string>& text)
{
    std::vector<std::string> out;
    if (!text)
        return out;
    std::size_t start = 0;
    // The equal case lets the piece after a final line feed through as an empty line, which the
    // trimming below removes. At the last piece start moves past the size and ends the loop.
    while (start <= text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        std::string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// An empty schema is treated like an absent one, so no stray quoted empty name stands before the
// dot.
std::string import_table_text(DbEngine engine, const tarvo_db_core::core::ObjectSummary& object)
{
    const std::string name = quote_ident(engine, object.name);
    if (!object.schema || object.schema->empty())
        return name;
    return quote_ident(engine, *object.schema) + "." + name;
}

// Accepts the bare name or the quoted form from import_table_text. When two schemas hold the same
// table name, the bare name finds the first in the list, and the quoted form with its schema tells
// them apart. The pointer refers into objects and must not outlive it; null means no match.
const tarvo_db_core::core::ObjectSummary* import_table(DbEngine engine,
    const std::vector<tarvo_db_core::core::ObjectSummary>& objects, std::string_view text)
{
    for (const auto& o : objects)
        if (o.name == text || import_table_text(engine, o) == text)
            return &o;
    return nullptr;
}

} // namespace tarvo_state::db_admin
