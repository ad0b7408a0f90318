/*
 * Adapts the SQLite driver, which has its own value, schema and error types, to the shared
 * connection and driver interfaces. A typical call converts its arguments with from_core, runs the
 * matching method on inner_, and passes the result through lift, which converts either the value
 * or the error on the way back. The dialect, code generator, query generator, metadata and form
 * are function-local statics shared by all connections. Semantic requests take another path:
 * plan_semantic_request only writes SQL text and does not run it.
 */
#include "db/sqlite/driver/core_driver.hpp"

#include "db/core/query/generator.hpp"
#include "db/core/query/semantic_filter.hpp"
#include "db/core/schema/query_parser.hpp"
#include "db/sqlite/driver/code_generator.hpp"
#include "db/sqlite/driver/core_values.hpp"
#include "db/sqlite/driver/dialect.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"

namespace tarvo_db_sqlite {

namespace core = tarvo_db_core::core;
namespace dq = tarvo_db_core::query;
namespace ds = tarvo_db_core::schema;
namespace dd = tarvo_db_core::data;
namespace dsql = tarvo_db_core::sql;
namespace ddrv = tarvo_db_core::driver;
using core_bridge::from_core;
using core_bridge::to_core;
using tarvo_base::fail;

namespace {

    // Lifts a result of the driver's own types into the model's error type.
    template <typename T, typename F>
    core::DbResult<std::invoke_result_t<F, T&&>> lift(DbResult<T> result, F&& convert)
    {
        // The converter runs only on success, so it may assume a real value. Its return type
        // decides the value type of the lifted result.
        if (!result)
            return fail(to_core(result.error()));
        return convert(std::move(*result));
    }

    core::DbResult<void> lift_void(DbResult<void> result)
    {
        if (!result)
            return fail(to_core(result.error()));
        return {};
    }

    class SqliteCoreDialect final : public dsql::SqlDialect {
    public:
        std::string quote_identifier(std::string_view identifier) const override
        {
            return SqliteDialect::quote_identifier(identifier);
        }
        std::string qualified_table(
            std::optional<std::string> const& schema, std::string_view table) const override
        {
            // The schema is passed on here, unlike in the upsert builder below and in the semantic
            // planner, which leave it out.
            return SqliteDialect::qualified_table(schema, table);
        }
        std::string value_to_literal(core::Value const& value) const override
        {
            return SqliteDialect::value_to_literal(from_core(value));
        }
        std::string escape_string(std::string_view text) const override
        {
            return SqliteDialect::escape_string(text);
        }
        bool supports_returning() const override { return true; }
        bool supports_row_constructor_in() const override { return false; }
        // The schema argument is unnamed and unused, so the statement names the table alone. Both
        // assignment lists need converting because their values are of the model's type:
        // assignments are the row to insert, updates the changes to make on a conflict.
        std::optional<std::string> build_upsert_statement(std::optional<std::string> const&,
            std::string_view table, std::vector<dd::ColumnAssignment> const& assignments,
            std::vector<std::string> const& conflict_columns,
            std::vector<dd::ColumnAssignment> const& updates) const override
        {
            auto convert = [](std::vector<dd::ColumnAssignment> const& list) {
                std::vector<ColumnAssignment> out;
                for (auto const& a : list)
                    out.push_back({ a.column, a.data_type, from_core(a.value) });
                return out;
            };
            return SqliteDialect::build_upsert_statement(
                table, convert(assignments), conflict_columns, convert(updates));
        }
    };

    class SqliteCoreCodeGenerator final : public dsql::CodeGenerator {
    public:
        dsql::CodeGenCapabilities capabilities() const override
        {
            // The cast carries the capability bits over unchanged, so kCapabilities must use the
            // same bit positions as the model's enum.
            return static_cast<dsql::CodeGenCapabilities>(SqliteCodeGenerator::kCapabilities);
        }
        std::optional<std::string> generate_create_index(dsql::IndexRequest const& r) const override
        {
            return generator_.generate_create_index(r.name, r.table, r.columns, r.unique);
        }
        std::optional<std::string> generate_drop_index(dsql::IndexRequest const& r) const override
        {
            // Only the index name is used; the table, columns and uniqueness in the request have
            // no effect here or in generate_reindex.
            return generator_.generate_drop_index(r.name);
        }
        std::optional<std::string> generate_reindex(dsql::IndexRequest const& r) const override
        {
            return generator_.generate_reindex(r.name);
        }
        dsql::CodeGenResult<std::vector<std::string>> generate_add_column(
            dsql::ColumnRequest const& r) const override
        {
            // A missing data type becomes an empty string. SQLite accepts a column declared
            // without a type.
            return convert(generator_.generate_add_column(
                r.table, r.column, r.data_type.value_or(""), r.default_expr, r.nullable));
        }
        dsql::CodeGenResult<std::vector<std::string>> generate_drop_column(
            dsql::ColumnRequest const& r) const override
        {
            return convert(generator_.generate_drop_column(r.table, r.column));
        }
        dsql::CodeGenResult<std::vector<std::string>> generate_alter_column(
            dsql::ColumnRequest const&) const override
        {
            // The request is not passed on, so the answer is the same for every table and column.
            return convert(generator_.generate_alter_column());
        }

    private:
        static dsql::CodeGenResult<std::vector<std::string>> convert(
            tarvo_base::Result<std::vector<std::string>, CodeGenError> r)
        {
            // The error code is kept along with the message, so callers can still tell kinds of
            // failure apart.
            if (!r)
                return fail(dsql::CodeGenError { r.error().message, r.error().code });
            return std::move(*r);
        }
        SqliteCodeGenerator generator_;
    };

    // Wraps the driver's own cancel handle and owns it alone; sharing takes place one level up,
    // through the shared_ptr that cancel_handle() returns. The cancelled state is asked of the
    // inner handle each time, with no copy kept here that could fall out of step.
    class SqliteCoreCancelHandle final : public core::QueryCancelHandle {
    public:
        explicit SqliteCoreCancelHandle(std::unique_ptr<SqliteCancelHandle> inner)
            : inner_(std::move(inner))
        {
        }
        core::DbResult<void> cancel() override { return lift_void(inner_->cancel()); }
        bool is_cancelled() const override { return inner_->is_cancelled(); }

    private:
        std::unique_ptr<SqliteCancelHandle> inner_;
    };

    ddrv::DriverMetadata const& sqlite_metadata()
    {
        // Built on the first call and then reused. C++ makes this initialisation thread-safe, and
        // the returned reference stays valid for the rest of the program.
        static ddrv::DriverMetadata const metadata = [] {
            ddrv::DriverMetadata m;
            m.id = SqliteDescription::identifier;
            m.name = SqliteDescription::display_name;
            m.description = SqliteDescription::description;
            m.uri_scheme = SqliteDescription::uri_scheme;
            ddrv::QueryCapabilities q;
            q.languages = { static_cast<std::uint8_t>(ddrv::QueryLanguageKind::Sql) };
            using W = ddrv::WhereOperator;
            q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::Like, W::Null,
                W::In, W::NotIn, W::Contains, W::Overlap, W::And, W::Or, W::Not };
            // The same constant also fills the first field of EngineLimits below; change both
            // together.
            q.parameter_limit = SqliteDescription::max_bind_parameters;
            q.supports_explain = q.supports_transactions = q.supports_multiple_statements = true;
            m.query = std::move(q);
            m.capabilities = SqliteDescription::capability_bits;
            m.limits = ddrv::EngineLimits { SqliteDescription::max_bind_parameters, 0, 0, 0 };
            m.file_based = true;
            return m;
        }();
        return metadata;
    }

    // Conversions between the driver's types and the model's. Overloads with the same names also
    // come from core_bridge, which handles values, errors, requests and query results.
    ds::ColumnInfo to_core(ColumnInfo const& c)
    {
        ds::ColumnInfo out;
        out.name = c.name;
        out.data_type = c.data_type;
        out.nullable = c.nullable;
        out.is_primary_key = c.primary_key;
        out.default_value = c.default_value;
        return out;
    }

    ds::ForeignKeyInfo to_core(ForeignKeyInfo const& fk)
    {
        // The empty third field is the referenced schema's place: the driver's key carries only a
        // referenced table name.
        return ds::ForeignKeyInfo { fk.name, fk.columns, std::nullopt, fk.referenced_table,
            fk.referenced_columns, fk.on_update, fk.on_delete };
    }

    std::vector<ColumnAssignment> from_core(std::vector<dd::ColumnAssignment> const& list)
    {
        std::vector<ColumnAssignment> out;
        // core_bridge:: is written out because the from_core overloads of this unnamed namespace
        // hide the ones brought in by the using-declaration outside it.
        for (auto const& a : list)
            out.push_back({ a.column, a.data_type, core_bridge::from_core(a.value) });
        return out;
    }

    RecordIdentity from_core(dd::RecordIdentity const& identity)
    {
        // A key identity keeps its columns and values as two lists matched by position, so the
        // values are converted in their given order: columns (a, b) with values (1, 2) still mean
        // a = 1 and b = 2.
        if (auto const* key = std::get_if<dd::RecordIdentity::Key>(&identity.form)) {
            KeyIdentity out { key->columns, {} };
            for (auto const& v : key->values)
                out.values.push_back(core_bridge::from_core(v));
            return out;
        }
        // Reached for any form other than Key. std::get throws if the variant does not hold
        // RowText, so a new form of identity needs a branch of its own above.
        return TextIdentity { std::get<dd::RecordIdentity::RowText>(identity.form).text };
    }

    dd::CrudResult to_core(CrudResult r)
    {
        dd::CrudResult out;
        out.affected_rows = r.rows_affected;
        // A missing row stays missing, which is different from a returned row with no values.
        if (r.row) {
            std::vector<core::Value> row;
            for (auto const& v : *r.row)
                row.push_back(core_bridge::to_core(v));
            out.returned_row = std::move(row);
        }
        return out;
    }

} // namespace

// Cuts the general profile down to what the SQLite driver needs. A missing "profile_id" leaves the
// id at its default, and a profile of another driver kind leaves config untouched, so its path is
// never read as a SQLite path.
SqliteProfile sqlite_profile_of(tarvo_db_core::connection::ConnectionProfile const& profile)
{
    SqliteProfile out;
    if (auto it = profile.settings.find("profile_id"); it != profile.settings.end())
        out.id = it->second;
    if (profile.config.kind == tarvo_db_core::connection::DriverKind::SQLite) {
        SqliteConfig config { profile.config.path, std::nullopt };
        // The key is set only when the option is present; otherwise it stays nullopt, which is not
        // the same as an empty string.
        if (auto it = profile.config.options.find("memory_key"); it != profile.config.options.end())
            config.memory_key = it->second;
        out.config = std::move(config);
    }
    return out;
}

ddrv::DriverMetadata const& SqliteCoreConnection::metadata() const
{
    return sqlite_metadata();
}

core::DbResult<void> SqliteCoreConnection::ping()
{
    return lift_void(inner_->ping());
}

core::DbResult<dq::QueryResult> SqliteCoreConnection::execute(dq::QueryRequest const& request)
{
    return lift(inner_->execute(from_core(request)),
        [](QueryResult r) { return core_bridge::to_core(std::move(r)); });
}

core::DbResult<void> SqliteCoreConnection::cancel()
{
    return lift_void(inner_->cancel());
}

std::shared_ptr<core::QueryCancelHandle> SqliteCoreConnection::cancel_handle()
{
    // Co-owned by the caller, who cancels from another thread, and whoever it hands it to.
    return std::make_shared<SqliteCoreCancelHandle>(inner_->cancel_handle());
}

namespace {

    // Puts tables and views into one list, tables first, with TableKind telling them apart. Just
    // the name and kind are filled in; columns, keys and indexes come from table_details. For
    // example, tables t1 and t2 with view v1 give t1, t2, v1.
    ds::DbSchemaInfo to_core(DbSchemaInfo const& info)
    {
        ds::DbSchemaInfo out;
        out.schemas = { info.name };
        for (auto const& t : info.tables)
            out.tables.push_back(
                ds::TableInfo { t.name, std::nullopt, ds::TableKind::Table, {}, std::nullopt });
        for (auto const& v : info.views)
            out.tables.push_back(
                ds::TableInfo { v.name, std::nullopt, ds::TableKind::View, {}, std::nullopt });
        return out;
    }

} // namespace

core::DbResult<ds::DbSchemaInfo> SqliteCoreConnection::schema()
{
    // Takes the first schema alone, so a successful result from the driver must hold at least one
    // entry: front() on an empty vector is undefined.
    return lift(inner_->schema(), [](RelationalSchema s) { return to_core(s.schemas.front()); });
}

core::DbResult<ds::DbSchemaInfo> SqliteCoreConnection::schema_for_database(
    std::string const& database)
{
    return lift(inner_->schema_for_database(database), [](DbSchemaInfo s) { return to_core(s); });
}

core::DbResult<core::TableDetails> SqliteCoreConnection::table_details(
    core::ObjectSummary const& object)
{
    // Each group of details is optional in the driver's type. value_or turns an absent group into
    // an empty list, so the caller cannot tell "not loaded" from "none".
    return lift(inner_->table_details({}, object.schema, object.name), [](TableInfo t) {
        core::TableDetails out;
        for (auto const& c : t.columns.value_or(std::vector<ColumnInfo> {})) {
            out.columns.push_back(to_core(c));
            // The key list is derived from the column flags, so its names come in the order of the
            // columns.
            if (c.primary_key)
                out.primary_key.push_back(c.name);
        }
        for (auto const& fk : t.foreign_keys.value_or(std::vector<ForeignKeyInfo> {}))
            out.foreign_keys.push_back(to_core(fk));
        for (auto const& i : t.indexes.value_or(std::vector<IndexInfo> {}))
            out.indexes.push_back(ds::SchemaIndexInfo {
                std::nullopt, t.name, i.name, i.columns, i.unique, i.primary });
        for (auto const& c : t.constraints.value_or(std::vector<ConstraintInfo> {})) {
            std::string definition = c.definition.value_or("");
            // A unique constraint gets its text rebuilt from its columns: a and b give UNIQUE (
            // followed by the two quoted names, a comma between them, and a closing bracket. Other
            // kinds keep their stored definition, or an empty text when they have none.
            if (c.kind == ConstraintKind::Unique) {
                definition = "UNIQUE (";
                for (std::size_t k = 0; k < c.columns.size(); ++k)
                    definition += (k ? ", " : "") + SqliteDialect::quote_identifier(c.columns[k]);
                definition += ")";
            }
            out.constraints.emplace_back(c.name, std::move(definition));
        }
        return out;
    });
}

core::DbResult<std::vector<ds::SchemaIndexInfo>> SqliteCoreConnection::schema_indexes()
{
    // The first field, left empty here as in table_details, is followed by the owning table's
    // name, so entries from many tables can share one list.
    return lift(inner_->schema_indexes(), [](std::vector<SchemaIndexInfo> list) {
        std::vector<ds::SchemaIndexInfo> out;
        for (auto const& i : list)
            out.push_back(ds::SchemaIndexInfo {
                std::nullopt, i.table, i.name, i.columns, i.unique, i.primary });
        return out;
    });
}

core::DbResult<std::vector<ds::SchemaForeignKeyInfo>> SqliteCoreConnection::schema_foreign_keys()
{
    return lift(inner_->schema_foreign_keys(), [](std::vector<SchemaForeignKeyInfo> list) {
        std::vector<ds::SchemaForeignKeyInfo> out;
        // Pairs each key with its owning table, since the list covers the whole schema. The nested
        // key is filled the same way as in to_core for ForeignKeyInfo, and a field added there is
        // needed here too.
        for (auto const& fk : list)
            out.push_back(ds::SchemaForeignKeyInfo { std::nullopt, fk.table,
                ds::ForeignKeyInfo { fk.name, fk.columns, std::nullopt, fk.referenced_table,
                    fk.referenced_columns, fk.on_update, fk.on_delete } });
        return out;
    });
}

core::DbResult<void> SqliteCoreConnection::set_referential_integrity(bool on)
{
    return lift_void(inner_->set_referential_integrity(on));
}

core::DbResult<std::vector<core::RelationRef>> SqliteCoreConnection::fetch_dependents(
    core::ObjectSummary const& object)
{
    // The kind is carried over by number, through its uint8_t value. The two RelationKind enums
    // must therefore keep the same numbering; reordering one would compile and give dependents the
    // wrong kind.
    return lift(inner_->fetch_dependents(object.name), [](std::vector<RelationRef> list) {
        std::vector<core::RelationRef> out;
        for (auto const& r : list)
            out.push_back(
                { r.name, static_cast<core::RelationKind>(static_cast<std::uint8_t>(r.kind)) });
        return out;
    });
}

core::DbResult<std::optional<std::map<std::string, core::Value>>>
SqliteCoreConnection::fetch_row_by_pk(std::optional<std::string> const&,
    std::optional<std::string> const&, std::string const& table, std::string const& key_column,
    core::Value const& key_value)
{
    // The database and schema arguments are unused: the lookup goes by table name alone. No
    // matching row is a success holding nullopt, not an error. The lambda spells out its return
    // type because nullopt and a map would not deduce to a single one.
    return lift(inner_->fetch_row_by_pk(table, key_column, from_core(key_value)),
        [](std::optional<std::map<std::string, Value>> row)
            -> std::optional<std::map<std::string, core::Value>> {
            if (!row)
                return std::nullopt;
            std::map<std::string, core::Value> out;
            for (auto& [name, value] : *row)
                out.emplace(name, to_core(value));
            return out;
        });
}

core::DbResult<dq::QueryResult> SqliteCoreConnection::explain(dq::ExplainRequest const& request)
{
    // Both the table and the optional statement are handed on, leaving the choice between them to
    // the driver.
    return lift(inner_->explain(ExplainTarget { request.table, request.statement }),
        [](QueryResult r) { return core_bridge::to_core(std::move(r)); });
}

core::DbResult<dq::QueryResult> SqliteCoreConnection::describe_table(
    core::ObjectSummary const& object)
{
    return lift(inner_->describe_table(object.name),
        [](QueryResult r) { return core_bridge::to_core(std::move(r)); });
}

core::DbResult<std::string> SqliteCoreConnection::generate_code(
    std::string const& generator, core::ObjectSummary const& object)
{
    TableInfo table { .indexes = {},
        .name = object.name,
        .schema = {},
        .columns = {},
        .foreign_keys = {},
        .constraints = {},
        .pseudo_columns = {} };
    // These two generators are left out of the column lookup, which saves a read of the schema;
    // the templates and the remaining generators are given the columns found here.
    if (generator != "drop_table" && generator != "select_star") {
        auto details = inner_->table_details({}, object.schema, object.name);
        if (details)
            table.columns = details->columns;
    }
    // The editor templates are the model's shared ones, written with the SQLite dialect.
    static std::map<std::string, dq::TemplateKind> const templates { { "insert",
                                                                         dq::TemplateKind::Insert },
        { "update", dq::TemplateKind::Update }, { "delete", dq::TemplateKind::Delete } };
    // insert, update and delete go to the shared template generator. Other names, and a template
    // that yields nothing, carry on to the driver's own generator at the end.
    if (auto kind = templates.find(generator); kind != templates.end()) {
        dq::TemplateRequest request;
        request.table = object.name;
        for (auto const& c : table.columns.value_or(std::vector<ColumnInfo> {}))
            request.columns.push_back(to_core(c));
        request.kind = kind->second;
        if (auto generated = query_generator()->generate_template(request))
            return generated->statement;
    }
    // The namespace is written out because inside this method the plain name finds the member
    // function itself. The text needs no conversion, so the lambda returns it as it is and lift
    // serves for the error alone.
    return lift(tarvo_db_sqlite::generate_code(generator, table), [](std::string s) { return s; });
}

core::DbResult<dd::CrudResult> SqliteCoreConnection::update_row(dd::RowPatch const& patch)
{
    // The driver's patch is filled by position: table, assignments, schema, identity. The delete
    // call below has the schema second, so the order must be checked against each type.
    return lift(inner_->update_row({ patch.table, from_core(patch.assignments), patch.schema,
                    from_core(patch.identity) }),
        [](CrudResult r) { return to_core(std::move(r)); });
}

core::DbResult<dd::CrudResult> SqliteCoreConnection::insert_row(dd::RowInsert const& insert)
{
    return lift(inner_->insert_row({ insert.table, from_core(insert.assignments), insert.schema }),
        [](CrudResult r) { return to_core(std::move(r)); });
}

core::DbResult<dd::CrudResult> SqliteCoreConnection::delete_row(dd::RowDelete const& del)
{
    return lift(inner_->delete_row({ del.table, del.schema, from_core(del.identity) }),
        [](CrudResult r) { return to_core(std::move(r)); });
}

dsql::SqlDialect const& SqliteCoreConnection::dialect() const
{
    static SqliteCoreDialect const dialect;
    return dialect;
}

dsql::CodeGenerator const& SqliteCoreConnection::code_generator() const
{
    static SqliteCoreCodeGenerator const generator;
    return generator;
}

core::DbResult<std::string> SqliteCoreConnection::build_truncate_sql(
    core::ObjectSummary const& table) const
{
    return SqliteConnection::build_truncate_sql(table.name);
}

core::DbResult<std::string> SqliteCoreConnection::build_drop_index_sql(
    ds::SchemaIndexInfo const& index) const
{
    return SqliteConnection::build_drop_index_sql(index.name, false);
}

std::optional<std::vector<ds::QueryTableRef>> SqliteCoreConnection::referenced_tables(
    std::string_view sql)
{
    // Works on the text alone, without using inner_ or the open database.
    return tarvo_db_core::schema::extract_referenced_tables(sql);
}

dq::QueryGenerator const* SqliteCoreConnection::query_generator() const
{
    // Made once from the shared static dialect, so it holds nothing that belongs to a single
    // connection, and the returned pointer is never null.
    static dq::SqlMutationGenerator const generator(dialect());
    return &generator;
}

namespace {

    // The argument completes the sentence: "mutation" gives "SQLite semantic planning does not
    // support this mutation". The error is of the not-supported kind, which separates it from a
    // failed query.
    core::DbError semantic_refusal(char const* what)
    {
        return core::DbError::not_supported(
            std::string("SQLite semantic planning does not support this ") + what);
    }

    // Tags the statement as SQL. The database stays empty unless the caller gives one, as the
    // aggregate case does.
    dq::PlannedQuery planned(
        std::string statement, std::optional<std::string> database = std::nullopt)
    {
        return dq::PlannedQuery { std::move(statement), std::move(database),
            tarvo_db_core::driver::QueryLanguage::sql() };
    }

} // namespace

// Turns a semantic request into SQL text by its kind, with one query in each successful plan. A
// filter or aggregate that cannot be rendered returns its error through TRY before any query is
// added. The switch has no default, so a new kind needs its own case: unmatched, it would come out
// as a plan with no queries.
core::DbResult<dq::SemanticPlan> SqliteCoreConnection::plan_semantic_request(
    dq::SemanticRequest const& request)
{
    auto const& d = dialect();
    dq::QuoteFn const quote
        = [](std::string_view name) { return SqliteDialect::quote_identifier(name); };
    // The schema is dropped on purpose of the signature alone: the builder wants a two-argument
    // function, and names here are the quoted table only.
    dq::QualifyFn const qualify = [](std::optional<std::string> const&, std::string_view table) {
        return SqliteDialect::quote_identifier(table);
    };
    dq::SemanticPlan plan;
    switch (request.kind()) {
    case dq::SemanticRequestKind::TableBrowse: {
        auto const& browse = std::get<dq::TableBrowseRequest>(request.request);
        // Without a semantic filter the request can build its whole statement itself. With one,
        // the statement is put together here, because the filter has to be rendered with the
        // dialect first.
        if (!browse.filter) {
            plan.queries.push_back(planned(browse.build_sql_with(quote, qualify)));
            break;
        }
        auto const where = TRY(dq::render_semantic_filter_sql(*browse.filter, d));
        std::string sql = "SELECT "
            + dq::TableBrowseRequest::select_list_with(browse.columns, quote) + " FROM "
            + quote(browse.table) + " WHERE " + where;
        // The clause order is fixed by SQL: WHERE, ORDER BY, then LIMIT. A limit of 50 and an
        // offset of 100 end the statement with " LIMIT 50 OFFSET 100".
        if (!browse.order_by.empty())
            sql += " ORDER BY " + dq::order_by_items(browse.order_by, quote);
        sql += " LIMIT " + std::to_string(browse.limit) + " OFFSET "
            + std::to_string(browse.offset);
        plan.queries.push_back(planned(std::move(sql)));
        break;
    }
    case dq::SemanticRequestKind::TableCount: {
        auto const& count = std::get<dq::TableCountRequest>(request.request);
        std::string sql = "SELECT COUNT(*) FROM " + quote(count.table);
        // A semantic filter takes precedence, and where_clause is then ignored. The clause is SQL
        // text added as written after trimming; one of blanks only adds no WHERE, as that would be
        // a syntax error, and so the whole table is counted.
        if (count.filter) {
            sql += " WHERE " + TRY(dq::render_semantic_filter_sql(*count.filter, d));
        } else if (count.where_clause) {
            auto const trimmed = tarvo_db_core::driver::trim_unicode(*count.where_clause);
            if (!trimmed.empty())
                sql += " WHERE " + std::string(trimmed);
        }
        plan.queries.push_back(planned(std::move(sql)));
        break;
    }
    case dq::SemanticRequestKind::Aggregate: {
        auto const& aggregate = std::get<dq::AggregateRequest>(request.request);
        // The aggregate builder takes the dialect itself instead of the quoting functions.
        plan.queries.push_back(planned(TRY(aggregate.build_sql_with(d)), aggregate.database));
        break;
    }
    case dq::SemanticRequestKind::Explain: {
        auto const& explain = std::get<dq::ExplainRequest>(request.request);
        // value_or evaluates its argument in either case, so the fallback text is built even when
        // a statement is given; it is used only when there is none.
        plan.queries.push_back(planned("EXPLAIN QUERY PLAN "
            + explain.statement.value_or("SELECT * FROM " + quote(explain.table) + " LIMIT 100")));
        break;
    }
    case dq::SemanticRequestKind::Describe:
        plan.queries.push_back(planned("PRAGMA table_info("
            + quote(std::get<dq::DescribeRequest>(request.request).table) + ")"));
        break;
    case dq::SemanticRequestKind::Mutation: {
        auto generated
            = query_generator()->generate_mutation(std::get<dq::MutationSpec>(request.request));
        // The generator returns nothing for a mutation it cannot express, and that becomes a
        // refusal instead of an empty plan.
        if (!generated)
            return fail(semantic_refusal("mutation"));
        plan.queries.push_back(planned(std::move(generated->statement)));
        // Only this case sets the flag, so a caller can tell a plan that writes from one that
        // reads.
        plan.mutates = true;
        break;
    }
    case dq::SemanticRequestKind::CollectionBrowse:
    case dq::SemanticRequestKind::CollectionCount:
        // Collections have no counterpart among SQLite's tables, so both kinds are refused.
        return fail(semantic_refusal("request"));
    }
    return plan;
}

ddrv::DriverMetadata const& SqliteCoreDriver::metadata() const
{
    return sqlite_metadata();
}

ddrv::DriverFormDef const& SqliteCoreDriver::form_definition() const
{
    // The form is one tab with one section and a single required field, the file path. It is built
    // on first use and shared afterwards.
    static ddrv::DriverFormDef const form = [] {
        auto path = ddrv::field(SqliteFormField::key, SqliteFormField::label,
            ddrv::FormFieldKind::of(ddrv::FormFieldKindTag::FilePath),
            SqliteFormField::placeholder);
        path.required = true;
        ddrv::FormSection section { SqliteFormField::section_title, { std::move(path) },
            SqliteFormField::section_attribute };
        return ddrv::DriverFormDef { { ddrv::FormTab {
            SqliteFormField::tab_key, SqliteFormField::tab_title, { std::move(section) } } } };
    }();
    return form;
}

core::DbResult<tarvo_db_core::connection::ConnectionProfile> SqliteCoreDriver::build_config(
    tarvo_db_core::connection::FormValues const& values) const
{
    // The new profile gets its kind and path here and nothing else. The kind matters later:
    // sqlite_profile_of fills in the SQLite config only when it is set to SQLite.
    return lift(SqliteDriver::build_config(values), [](SqliteConfig c) {
        tarvo_db_core::connection::ConnectionProfile profile;
        profile.config.kind = tarvo_db_core::connection::DriverKind::SQLite;
        profile.config.path = std::move(c.path);
        return profile;
    });
}

tarvo_db_core::connection::FormValues SqliteCoreDriver::extract_values(
    tarvo_db_core::connection::ConnectionProfile const& profile) const
{
    // Goes through the same reduction as connecting does, so a profile of another kind yields the
    // values of an unset config.
    return SqliteDriver::extract_values(sqlite_profile_of(profile).config);
}

core::DbResult<std::unique_ptr<core::Connection>> SqliteCoreDriver::connect_with_secrets(
    tarvo_db_core::connection::ConnectionProfile const& profile, tarvo_base::SecretString const*,
    tarvo_base::SecretString const*) const
{
    // Both secret arguments are unnamed and unused. On success the new connection takes sole
    // ownership of the driver's one. The explicit cast to the base pointer is needed because lift
    // takes its value type from what the lambda returns.
    return lift(SqliteDriver::connect_with_secrets(sqlite_profile_of(profile)),
        [](std::unique_ptr<SqliteConnection> c) {
            return std::unique_ptr<core::Connection>(
                std::make_unique<SqliteCoreConnection>(std::move(c)));
        });
}

core::DbResult<void> SqliteCoreDriver::test_connection(
    tarvo_db_core::connection::ConnectionProfile const& profile) const
{
    return lift_void(SqliteDriver::test_connection(sqlite_profile_of(profile)));
}

} // namespace tarvo_db_sqlite
