/*
 * Turns mutation, template and read requests into query text; nothing is executed here. The
 * QueryGenerator methods wrap a single mutation as a plan and refuse visual and chunked changes,
 * while SqlMutationGenerator writes SQL, leaving quoting, literals and placeholder style to its
 * dialect. Requests that cannot be rendered come back as an empty optional or a failure, not as
 * partial text. For the editor, a parameterised SELECT passes through inline_params, which
 * replaces placeholders with literals.
 */
#include "db/core/query/generator.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/core/sql/grid_edit.hpp"
#include "db/core/sql/query_builder.hpp"
#include "db/core/sql/type_text.hpp"

#include <charconv>

namespace tarvo_db_core::query {

namespace {

    // Formats names for error messages: id and region give ["id", "region"], and no names give [].
    std::string debug_list(const std::vector<std::string>& names)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < names.size(); ++i)
            out += (i ? ", \"" : "\"") + names[i] + "\"";
        return out + "]";
    }

    GeneratedQuery sql_query(std::string text)
    {
        return { std::move(text), driver::QueryLanguage::sql() };
    }

} // namespace

// Uses generate_mutation for the text, so a plan and a directly generated statement agree. A
// mutation that cannot be generated gives no plan at all, not an empty one.
std::optional<SemanticPlan> QueryGenerator::plan_mutation(const MutationSpec& spec) const
{
    auto q = generate_mutation(spec);
    if (!q)
        return std::nullopt;
    SemanticPlan plan;
    plan.queries.push_back({ std::move(q->statement), std::nullopt, std::move(q->language) });
    plan.mutates = true;
    return plan;
}

// Fails whatever the spec holds, so a caller has to handle the error and cannot assume that visual
// changes are supported.
GenResult<GeneratedStatement> QueryGenerator::generate_update_from_spec(const VisualMutation&) const
{
    return tarvo_base::fail(
        QueryGenError::invalid_spec("this generator does not support visual UPDATE"));
}

GenResult<GeneratedStatement> QueryGenerator::generate_delete_from_spec(const VisualMutation&) const
{
    return tarvo_base::fail(
        QueryGenError::invalid_spec("this generator does not support visual DELETE"));
}

// The message names the key columns but gives only the number of key rows, not their values, for
// example pk_cols=["id"], rows=3.
GenResult<GeneratedStatement> QueryGenerator::generate_update_chunk_from_spec(const VisualMutation&,
    const std::vector<std::string>& key_columns,
    const std::vector<std::vector<Value>>& key_rows) const
{
    return tarvo_base::fail(
        QueryGenError::invalid_spec("generator does not support chunked UPDATE (pk_cols="
            + debug_list(key_columns) + ", rows=" + std::to_string(key_rows.size()) + ")"));
}

GenResult<GeneratedStatement> QueryGenerator::generate_delete_chunk_from_spec(const VisualMutation&,
    const std::vector<std::string>& key_columns,
    const std::vector<std::vector<Value>>& key_rows) const
{
    return tarvo_base::fail(
        QueryGenError::invalid_spec("generator does not support chunked DELETE (pk_cols="
            + debug_list(key_columns) + ", rows=" + std::to_string(key_rows.size()) + ")"));
}

// Numbers are 1-based and may repeat or come in any order: with '$' and parameters 7 and 9, "a =
// $2 AND b = $1" becomes "a = 9 AND b = 7" if the writer prints plain numbers. Inserted literals
// are not scanned again, so a marker inside a value is not replaced.
std::string materialize_numbered_placeholders(std::string_view sql,
    const std::vector<Value>& params, const LiteralWriter& literal, char marker,
    std::optional<char> letter)
{
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        if (sql[i] != marker) {
            out += sql[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (letter) {
            // With a letter, as in "@p1", a marker followed by something else is ordinary text.
            // Only the marker is copied, so in "@@p1" the second marker still begins a
            // placeholder.
            if (j >= sql.size() || sql[j] != *letter) {
                out += sql[i++];
                continue;
            }
            ++j;
        }
        std::size_t digits = j;
        // Takes the whole run of digits, so "$12" means parameter 12 and not parameter 1 followed
        // by a 2.
        while (digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9')
            ++digits;
        if (digits == j) {
            out.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(sql.data() + j, sql.data() + digits, n);
        (void)p;
        // A number that is 0, above the parameter count or too large for 64 bits leaves the
        // placeholder as written. With two parameters, "$0" and "$3" both stay.
        if (ec == std::errc() && n >= 1 && n <= params.size())
            out += literal(params[n - 1]);
        else
            out.append(sql.substr(i, digits - i));
        i = digits;
    }
    return out;
}

// placeholder_style must carry the numeric value of a sql::PlaceholderStyle. Styles other than the
// two numbered ones are handled as positional question marks.
std::string inline_params(std::string_view sql, const std::vector<Value>& params,
    const LiteralWriter& literal, std::uint8_t placeholder_style)
{
    auto style = static_cast<sql::PlaceholderStyle>(placeholder_style);
    if (style == sql::PlaceholderStyle::DollarNumbered)
        return materialize_numbered_placeholders(sql, params, literal, '$', std::nullopt);
    if (style == sql::PlaceholderStyle::AtNumbered)
        return materialize_numbered_placeholders(sql, params, literal, '@', 'p');
    std::string out;
    std::size_t next = 0;
    for (char c : sql) {
        // Parameters are used up from left to right. Once they run out, later question marks stay:
        // "x = ? OR y = ?" with the single value 5 gives "x = 5 OR y = ?". Surplus parameters are
        // ignored.
        if (c == '?' && next < params.size())
            out += literal(params[next++]);
        else
            out += c;
    }
    return out;
}

// ---- SqlMutationGenerator ----

std::optional<GeneratedQuery> SqlMutationGenerator::generate_mutation(
    const MutationSpec& spec) const
{
    using sql::SqlQueryBuilder;
    // Gives an empty string when the dialect lacks RETURNING or no columns were asked for, so the
    // result can be appended without a test. The leading space separates it from the condition.
    auto returning = [&](const std::optional<std::vector<std::string>>& cols) {
        if (!dialect.supports_returning() || !cols || cols->empty())
            return std::string();
        std::string out = " RETURNING ";
        for (std::size_t i = 0; i < cols->size(); ++i)
            out += (i ? ", " : "") + dialect.quote_identifier((*cols)[i]);
        return out;
    };
    std::optional<std::string> text;
    if (const auto* p = std::get_if<data::RowPatch>(&spec.change)) {
        text = SqlQueryBuilder::build_update(dialect, *p, false);
    } else if (const auto* ins = std::get_if<data::RowInsert>(&spec.change)) {
        text = SqlQueryBuilder::build_insert(dialect, *ins, false);
    } else if (const auto* del = std::get_if<data::RowDelete>(&spec.change)) {
        text = SqlQueryBuilder::build_delete(dialect, *del, false);
    } else if (const auto* up = std::get_if<Upsert>(&spec.change)) {
        // Without both assignments and conflict columns, text stays empty and the method returns
        // nullopt below.
        if (!up->assignments.empty() && !up->conflict_columns.empty())
            text = dialect.build_upsert_statement(up->schema, up->table, up->assignments,
                up->conflict_columns, up->update_assignments);
    } else if (const auto* uw = std::get_if<UpdateWhere>(&spec.change)) {
        // An empty SET list would not be valid SQL.
        if (uw->assignments.empty())
            return std::nullopt;
        auto c = render_semantic_filter_sql(uw->filter, dialect);
        if (!c || c->empty())
            return std::nullopt; // an UPDATE without a condition is never written
        text = "UPDATE " + dialect.qualified_table(uw->schema, uw->table) + " SET "
            + SqlQueryBuilder::build_set_clause(dialect, uw->assignments) + " WHERE " + *c
            + returning(uw->returning);
    } else if (const auto* dw = std::get_if<DeleteWhere>(&spec.change)) {
        // As for UPDATE, a filter that fails to render or renders to nothing stops the statement;
        // otherwise the DELETE would have no usable condition.
        auto c = render_semantic_filter_sql(dw->filter, dialect);
        if (!c || c->empty())
            return std::nullopt;
        text = "DELETE FROM " + dialect.qualified_table(dw->schema, dw->table) + " WHERE " + *c
            + returning(dw->returning);
    }
    // Covers a change that matched no branch as well as one whose branch produced no text.
    if (!text)
        return std::nullopt;
    return sql_query(std::move(*text));
}

std::optional<GeneratedQuery> SqlMutationGenerator::generate_template(
    const TemplateRequest& request) const
{
    sql::GridEditRequest g;
    // Kinds other than Insert and Update end up as Delete, so a new TemplateKind needs its own
    // case here.
    g.kind = request.kind == TemplateKind::Insert ? sql::GridEditKind::Insert
        : request.kind == TemplateKind::Update    ? sql::GridEditKind::Update
                                                  : sql::GridEditKind::Delete;
    g.schema = request.schema;
    g.table = request.table;
    g.columns = request.columns;
    // Key columns are passed as positions in columns, not as names. With id and region as keys in
    // id, name, region, the list is 0, 2. The order of columns must therefore not change
    // afterwards.
    for (std::size_t i = 0; i < request.columns.size(); ++i)
        if (request.columns[i].is_primary_key)
            g.key_columns.push_back(i);
    g.qualify = request.qualify;
    g.compact = request.compact;
    return sql_query(sql::generate_sql(dialect, g));
}

std::optional<GeneratedQuery> SqlMutationGenerator::generate_read_template(
    const ReadTemplateRequest& request) const
{
    if (request.keyed) {
        sql::GridEditRequest g;
        g.kind = sql::GridEditKind::Select;
        g.schema = request.schema;
        g.table = request.table;
        g.columns = request.columns;
        g.qualify = request.qualify;
        g.compact = request.compact;
        return sql_query(sql::generate_sql(dialect, g));
    }
    // The unkeyed form selects all columns and ignores request.columns. compact only decides
    // whether a space or a line break comes before FROM.
    std::string t = request.qualify ? dialect.qualified_table(request.schema, request.table)
                                    : dialect.quote_identifier(request.table);
    return sql_query((request.compact ? "SELECT * FROM " : "SELECT *\nFROM ") + t + ";");
}

// The literals come from the same dialect that names the placeholder style, so the scan looks for
// the markers which that dialect declares.
std::string SqlMutationGenerator::materialize_select_for_editor(const SelectQuery& query) const
{
    return inline_params(
        query.sql, query.params, [this](const Value& v) { return dialect.value_to_literal(v); },
        static_cast<std::uint8_t>(dialect.placeholder_style()));
}

std::optional<GeneratedQuery> SqlMutationGenerator::generate_bulk_insert(
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<std::string>& columns,
    const std::vector<std::optional<std::string>>& column_types,
    const std::vector<std::vector<Value>>& rows) const
{
    // VALUES needs at least one tuple, so no rows means no statement.
    if (rows.empty())
        return std::nullopt;
    std::string cols;
    for (std::size_t i = 0; i < columns.size(); ++i)
        cols += (i ? ", " : "") + dialect.quote_identifier(columns[i]);
    std::string tuples;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string tuple;
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            // column_types may be shorter than the row; columns past its end are written without a
            // type hint.
            std::optional<std::string> type
                = i < column_types.size() ? column_types[i] : std::nullopt;
            tuple += (i ? ", " : "") + dialect.value_to_literal_typed(rows[r][i], type);
        }
        // The separator goes before every tuple but the first, so two rows of two values read "(a,
        // b), (c, d)".
        tuples += (r ? ", (" : "(") + tuple + ")";
    }
    return sql_query("INSERT INTO " + dialect.qualified_table(schema, table) + " (" + cols
        + ") VALUES " + tuples);
}

// A rejected column type is a failure that names the column and the type text. A successful result
// always holds a query, so the inner optional is never empty here.
tarvo_base::Result<std::optional<GeneratedQuery>, InvalidColumnType>
SqlMutationGenerator::generate_create_table(const CreateTableSpec& spec) const
{
    std::vector<std::string> lines, keys;
    for (const auto& c : spec.columns) {
        std::string line = "    " + dialect.quote_identifier(c.name);
        if (c.data_type) {
            // The type text goes into the statement unquoted, unlike the column name, so it has to
            // pass this check before it is appended. A column with no data_type is written by name
            // alone.
            if (!sql::is_valid_type_text(*c.data_type))
                return tarvo_base::fail(InvalidColumnType { c.name, *c.data_type });
            line += " " + *c.data_type;
        }
        if (!c.nullable)
            line += " NOT NULL";
        lines.push_back(std::move(line));
        if (c.primary_key)
            keys.push_back(dialect.quote_identifier(c.name));
    }
    // The key is a separate table-level line, which lets one clause cover several columns: id and
    // region give PRIMARY KEY (id, region), each name quoted by the dialect. It joins lines last,
    // so it follows the columns and gets its comma from the loop below.
    if (!keys.empty()) {
        std::string k;
        for (std::size_t i = 0; i < keys.size(); ++i)
            k += (i ? ", " : "") + keys[i];
        lines.push_back("    PRIMARY KEY (" + k + ")");
    }
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i)
        body += (i ? ",\n" : "") + lines[i];
    return std::optional<GeneratedQuery>(
        sql_query(std::string(spec.if_not_exists ? "CREATE TABLE IF NOT EXISTS" : "CREATE TABLE")
            + " " + dialect.qualified_table(spec.schema, spec.table) + " (\n" + body + "\n);"));
}

} // namespace tarvo_db_core::query
