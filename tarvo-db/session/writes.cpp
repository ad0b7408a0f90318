// Writing the grid's pending changes: every change of one row becomes one row operation of the
// driver (update_row, insert_row, delete_row), which writes the engine's own statement, with the
// typed texts turned into values by the table's column types; the list runs in one transaction
// where the engine has them and the user is not in one of their own.

#include "db/core/data/json_read.hpp"
#include "db/core/sql/query_builder.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/session/detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace tarvo_db {

namespace {

    namespace core = tarvo_db_core::core;
    namespace data = tarvo_db_core::data;
    namespace query = tarvo_db_core::query;
    using tarvo_core::model::DbEngine;

    using tarvo_base::text::ascii_lower;

    // A signed 64-bit decimal integer: an optional sign, then digits only.
    std::optional<std::int64_t> whole_number(std::string_view t)
    {
        const bool plus = t.starts_with('+');
        if (plus)
            t.remove_prefix(1);
        // One sign at most: "+-5" is no number.
        if (t.empty() || (plus && (t.front() == '-' || t.front() == '+'))
            || (t.front() == '-' && t.size() == 1))
            return std::nullopt;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || p != t.data() + t.size())
            return std::nullopt;
        return v;
    }

    // A float in decimal notation, or inf, infinity and nan in any case.
    std::optional<double> float_number(std::string_view t)
    {
        std::string_view body = t;
        const bool negative = body.starts_with('-');
        if (body.starts_with('+') || negative)
            body.remove_prefix(1);
        const std::string word = ascii_lower(body);
        if (word == "inf" || word == "infinity")
            return negative ? -INFINITY : INFINITY;
        if (word == "nan")
            return NAN;
        if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.'))
            return std::nullopt;
        double v = 0;
        auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
        if (ec != std::errc() || p != body.data() + body.size())
            return std::nullopt;
        return negative ? -v : v;
    }

    std::size_t ascii_digits(std::string_view t)
    {
        return static_cast<std::size_t>(
            std::count_if(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }

    const GridColumn* column_named(const std::vector<GridColumn>& columns, std::string_view name)
    {
        for (const auto& c : columns)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    // A column whose values are never an empty text: a number, a truth value, a date or time,
    // a UUID or a JSON document. An empty text typed in one stands for NULL: the server would
    // refuse it, or (MariaDB outside strict mode) store a zero in its place.
    bool holds_no_empty_text(const GridColumn& c)
    {
        if (c.numeric || ops::bool_type(c.type_text))
            return true;
        const std::string type = ascii_lower(tarvo_base::text::trim_ascii(c.type_text));
        const std::string word = type.substr(0, type.find_first_of(" (["));
        static constexpr std::array<std::string_view, 14> words { "bool", "boolean", "date", "time",
            "timetz", "datetime", "timestamp", "timestamptz", "interval", "year", "uuid", "json",
            "jsonb", "smalldatetime" };
        return std::find(words.begin(), words.end(), word) != words.end();
    }

} // namespace

Value typed_cell(const GridColumn* column, const std::optional<std::string>& text)
{
    if (!text)
        return Value::null();
    if (!column)
        return Value::text(*text);
    const std::string trimmed(tarvo_base::text::trim_ascii(*text));
    if (trimmed.empty() && holds_no_empty_text(*column))
        return Value::null();
    if (ops::bool_type(column->type_text)
        || ascii_lower(column->type_text).find("bool") != std::string::npos) {
        const std::string t = ascii_lower(trimmed);
        if (t == "0" || t == "f" || t == "no" || t == "false")
            return Value::boolean(false);
        if (t == "1" || t == "t" || t == "yes" || t == "true")
            return Value::boolean(true);
    }
    if (column->numeric) {
        if (auto n = whole_number(trimmed))
            return Value::integer(*n);
        // A float only where it is the typed number to the digit, within the 15 digits that
        // every server's float to decimal conversion keeps; any other number goes as the exact
        // decimal typed (its digits, its trailing zeros, a value past 64 bits).
        if (auto f = float_number(trimmed)) {
            if (!std::isfinite(*f)
                || (ascii_digits(trimmed) <= 15 && core::format_float_positional(*f) == trimmed))
                return Value::floating(*f);
            return Value::decimal(trimmed);
        }
    }
    return Value::text(*text);
}

namespace {

    // The JSON a document driver reads a grid value from. A decimal keeps its digits and a
    // float that is not finite its value: as Extended JSON for MongoDB, whose document slots
    // read those wrappers, an ObjectId as {"$oid": …} and every text as written, and as a
    // number kept to its literal for the other engines.
    nlohmann::json document_json(const Value& value, bool extended)
    {
        if (const auto* d = value.get_if<core::Decimal>()) {
            if (extended)
                return { { "$numberDecimal", d->text } };
            if (auto number = data::exact_number_json(d->text))
                return std::move(*number);
            return d->text;
        }
        // MongoDB's document slots take bytes as they are (no text form of them exists there).
        if (const auto* b = value.get_if<core::Bytes>(); b && extended)
            return nlohmann::json::binary(b->bytes);
        if (const auto* f = value.get_if<double>(); f && extended && !std::isfinite(*f))
            return { { "$numberDouble",
                std::isnan(*f) ? "NaN" : (*f > 0 ? "Infinity" : "-Infinity") } };
        if (const auto* list = value.get_if<core::Array>()) {
            auto out = nlohmann::json::array();
            for (const auto& item : list->items)
                out.push_back(document_json(item, extended));
            return out;
        }
        if (const auto* doc = value.get_if<core::Document>()) {
            auto out = nlohmann::json::object();
            for (const auto& [key, item] : doc->entries)
                out[key] = document_json(item, extended);
            return out;
        }
        return core::to_json_value(value);
    }

} // namespace

WriteOutcome<std::uint64_t> DbSession::write_changes(
    const ObjectSummary& object, const Grid& shown, const std::vector<RowChange>& changes)
{
    if (saved_.read_only)
        return tarvo_base::fail(
            WriteError::refusal("ERROR: cannot write rows on a read-only connection"));
    if (!engine_->sql
        && (saved_.engine == DbEngine::Mongo || saved_.engine == DbEngine::Dynamo
            || saved_.engine == DbEngine::Cloudwatch))
        return write_documents(object, shown, changes);
    // The table's columns say which are keys and how texts are typed; the page's own columns
    // stand in when they cannot be read.
    std::vector<GridColumn> table = shown.columns;
    if (auto read = columns_impl(object))
        table = std::move(*read);
    // Alone on the connection from the first change to the last.
    auto turn = alone();
    if (!turn)
        return tarvo_base::fail(WriteError::database(core::DbError::cancelled()));
    const Held held = std::move(*turn);
    if (auto refused = refuse_in_trouble(); !refused)
        return tarvo_base::fail(WriteError::refusal(std::move(refused.error())));
    TRY(open_manual_transaction_alone());
    // The engines whose statements a tab can hold in a transaction take the list in one.
    const bool batch
        = !in_manual_transaction() && engine_->manual_transactions && !engine_->begin.empty();
    session_detail::OwnWrites modes(*connection_);
    if (auto set = modes.begin(); !set)
        return tarvo_base::fail(WriteError::database(set.error()));
    if (batch)
        if (auto begun = exec_statement(std::string(engine_->begin)); !begun)
            return tarvo_base::fail(WriteError::database(begun.error()));
    auto walked = walk_changes(object, shown, table, changes);
    if (!walked) {
        if (batch)
            (void)exec_statement(std::string(engine_->rollback));
        else if (engine_->manual_transactions)
            observe_transaction(&walked.error().message);
        return tarvo_base::fail(std::move(walked.error()));
    }
    if (batch) {
        if (auto committed = exec_statement(std::string(engine_->commit)); !committed) {
            (void)exec_statement(std::string(engine_->rollback));
            return tarvo_base::fail(WriteError::database(committed.error()));
        }
    }
    // The copy's path and the file system's words: no value of a row.
    if (!in_manual_transaction())
        if (auto saved = written(); !saved)
            return tarvo_base::fail(WriteError::refusal(std::move(saved.error())));
    return *walked;
}

WriteOutcome<std::uint64_t> DbSession::walk_changes(const ObjectSummary& object, const Grid& shown,
    const std::vector<GridColumn>& table, const std::vector<RowChange>& changes)
{
    auto identity = [&](std::size_t row) -> WriteOutcome<data::RecordIdentity> {
        if (row >= shown.row_count())
            return tarvo_base::fail(
                WriteError::refusal("That row is no longer on the page; reload and try again"));
        const auto values = shown.values.row(row);
        std::vector<std::string> columns;
        std::vector<Value> keys;
        std::vector<std::optional<std::string>> types;
        for (std::size_t p = 0; p < std::min(values.size(), shown.columns.size()); ++p) {
            const auto& c = shown.columns[p];
            const auto* t = column_named(table, c.name);
            if (c.key || (t && t->key)) {
                // A key the page could not read cannot find its row.
                if (const auto* unread = values[p].get_if<tarvo_db_core::core::Unsupported>())
                    return tarvo_base::fail(WriteError::refusal(fmt::format(
                        "The key column {} holds a {} value that cannot be read here, so this "
                        "row cannot be changed; nothing was written.",
                        c.name, unread->text)));
                columns.push_back(c.name);
                keys.push_back(values[p]);
                const auto& type = t && !t->type_text.empty() ? t->type_text : c.type_text;
                types.push_back(type.empty() ? std::nullopt : std::optional(type));
            }
        }
        if (columns.empty())
            return tarvo_base::fail(WriteError::refusal(fmt::format(
                "{} has no primary key, so its rows cannot be edited here", object.name)));
        return data::RecordIdentity::key(std::move(columns), std::move(keys), std::move(types));
    };
    auto assignment = [&](const std::string& column, const std::optional<std::string>& text) {
        const GridColumn* meta = column_named(table, column);
        const GridColumn* page = column_named(shown.columns, column);
        if (!meta)
            meta = page;
        // A column the server reads as numbers takes a typed number even where its type's
        // name says nothing of it (MariaDB's BIT).
        std::optional<GridColumn> numbered;
        if (meta && page && page->numeric && !meta->numeric && !ops::bool_type(meta->type_text)) {
            numbered = *meta;
            numbered->numeric = true;
            meta = &*numbered;
        }
        data::ColumnAssignment a;
        a.column = column;
        if (meta && !meta->type_text.empty())
            a.data_type = meta->type_text;
        a.value = typed_cell(meta, text);
        return a;
    };
    // A new row with no value takes every column's default, which no row operation writes:
    // MariaDB and MySQL have no DEFAULT VALUES, an empty column list does the same.
    auto insert_defaults = [&]() -> core::DbResult<data::CrudResult> {
        const bool mysql = saved_.engine == DbEngine::Mysql || saved_.engine == DbEngine::Mariadb;
        auto ran = connection_->execute(request("INSERT INTO "
            + connection_->dialect().qualified_table(object.schema, object.name)
            + (mysql ? " () VALUES ()" : " DEFAULT VALUES")));
        if (!ran)
            return tarvo_base::fail(std::move(ran.error()));
        return data::CrudResult { ran->affected_rows.value_or(1), std::nullopt, std::nullopt };
    };
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A cancel of this unit between two changes stops it before the next.
        if (order_.cancelled())
            return tarvo_base::fail(WriteError::database(core::DbError::cancelled()));
        core::DbResult<data::CrudResult> done = data::CrudResult {};
        if (const auto* edit = std::get_if<RowChange::Edit>(&changes[i].change)) {
            const auto same_row = [&](const RowChange& c) {
                const auto* e = std::get_if<RowChange::Edit>(&c.change);
                return e && e->row == edit->row;
            };
            if (std::any_of(
                    changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(i), same_row))
                continue; // that row was written with its first edit
            data::RowPatch patch;
            patch.table = object.name;
            patch.schema = object.schema;
            for (std::size_t k = i; k < changes.size(); ++k)
                if (const auto* e = std::get_if<RowChange::Edit>(&changes[k].change);
                    e && e->row == edit->row)
                    patch.assignments.push_back(assignment(e->column, e->value));
            patch.identity = TRY(identity(edit->row));
            TRY(check_single_row(object, patch.identity));
            done = connection_->update_row(patch);
        } else if (const auto* insert = std::get_if<RowChange::Insert>(&changes[i].change)) {
            // A NULL of a new row is left out: the column takes its default.
            data::RowInsert row;
            row.table = object.name;
            row.schema = object.schema;
            for (const auto& [column, text] : insert->values)
                if (auto a = assignment(column, text); !a.value.is_null())
                    row.assignments.push_back(std::move(a));
            done = row.assignments.empty() ? insert_defaults() : connection_->insert_row(row);
        } else {
            const auto& del = std::get<RowChange::Delete>(changes[i].change);
            data::RowDelete row;
            row.table = object.name;
            row.schema = object.schema;
            row.identity = TRY(identity(del.row));
            TRY(check_single_row(object, row.identity));
            done = connection_->delete_row(row);
        }
        if (!done)
            return tarvo_base::fail(WriteError::database(done.error()));
        total += done->affected_rows;
    }
    return total;
}

WriteOutcome<std::uint64_t> DbSession::write_documents(
    const ObjectSummary& object, const Grid& shown, const std::vector<RowChange>& changes)
{
    auto [database, name] = collection(object);
    const bool extended = saved_.engine == DbEngine::Mongo;
    auto id_of = [&](std::size_t row) -> WriteOutcome<Value> {
        if (row >= shown.row_count())
            return tarvo_base::fail(
                WriteError::refusal("That row is no longer on the page; reload and try again"));
        for (std::size_t c = 0; c < shown.columns.size(); ++c)
            if (shown.columns[c].name == "_id")
                return shown.values.value(row, c);
        return tarvo_base::fail(WriteError::refusal("The document has no _id to find it by."));
    };
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        core::DbResult<data::CrudResult> done = data::CrudResult {};
        if (const auto* edit = std::get_if<RowChange::Edit>(&changes[i].change)) {
            const auto same_row = [&](const RowChange& c) {
                const auto* e = std::get_if<RowChange::Edit>(&c.change);
                return e && e->row == edit->row;
            };
            if (std::any_of(
                    changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(i), same_row))
                continue;
            std::vector<core::FieldChange> fields;
            for (std::size_t k = i; k < changes.size(); ++k)
                if (const auto* e = std::get_if<RowChange::Edit>(&changes[k].change);
                    e && e->row == edit->row)
                    fields.push_back({ e->column,
                        typed_cell(column_named(shown.columns, e->column), e->value) });
            done = connection_->patch_document({ name, database, TRY(id_of(edit->row)) }, fields);
        } else if (const auto* insert = std::get_if<RowChange::Insert>(&changes[i].change)) {
            std::map<std::string, Value> entries;
            for (const auto& [column, text] : insert->values)
                entries[column] = typed_cell(column_named(shown.columns, column), text);
            done = connection_->insert_document({ name,
                { document_json(Value::document(std::move(entries)), extended) }, database });
        } else {
            const auto& del = std::get<RowChange::Delete>(changes[i].change);
            const nlohmann::json filter
                = { { "_id", document_json(TRY(id_of(del.row)), extended) } };
            done = connection_->delete_document({ name, database, filter, false });
            // A filter that matched nothing deleted nothing: the document went meanwhile, or
            // its _id has no JSON form.
            if (done && done->affected_rows == 0)
                done = tarvo_base::fail(core::DbError::query(
                    core::FormattedError::create("The document no longer exists")));
        }
        if (!done)
            return tarvo_base::fail(WriteError { done.error().kind(),
                fmt::format("ERROR: {} ({} of {} changes were written)", done.error().text(),
                    written, changes.size()) });
        ++written;
    }
    return written;
}

// A change is made to one row only: a key that several rows share (a table whose key the grid
// guessed, or a keyless view) is refused before the row operation runs.
WriteOutcome<void> DbSession::check_single_row(
    const ObjectSummary& object, const data::RecordIdentity& identity)
{
    if (!engine_->sql)
        return {};
    const auto& dialect = connection_->dialect();
    const auto where = tarvo_db_core::sql::SqlQueryBuilder::build_where_clause(dialect, identity);
    if (!where)
        return {};
    auto counted = connection_->execute(request("SELECT COUNT(*) FROM "
        + dialect.qualified_table(object.schema, object.name) + " WHERE " + *where));
    if (!counted)
        return tarvo_base::fail(WriteError::database(counted.error()));
    std::int64_t n = 1;
    if (!counted->rows.empty() && !counted->rows.front().empty()) {
        const auto& cell = counted->rows.front().front();
        if (const auto* i = cell.get_if<std::int64_t>())
            n = *i;
        else if (const auto* d = cell.get_if<core::Decimal>())
            n = whole_number(d->text).value_or(1);
        else if (const auto* t = cell.get_if<core::Text>())
            n = whole_number(t->text).value_or(1);
    }
    // A key the table's rows share would write several; a row gone since the page was read
    // would write none while the grid said the change was made.
    if (n != 1)
        return tarvo_base::fail(WriteError::refusal(
            fmt::format("The change matched {} rows instead of one; nothing was written.", n)));
    return {};
}

} // namespace tarvo_db
