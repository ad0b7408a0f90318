/*
 * Supplies what a connection or driver does when its engine has no version of its own: many
 * operations refuse with a not-supported error, others are composed from a few primitives.
 * Browsing, counting, row edits and drops become statements with the help of the connection's
 * dialect and run through execute, whose error goes back through TRY. Packed reading goes through
 * chunked reading, which by default also comes down to execute. Semantic requests are planned
 * first and then run. The driver half derives hints from metadata and form definition, and tests a
 * profile by testing or opening a connection.
 */
#include "db/core/core/traits.hpp"

#include "db/core/detail/utf8.hpp"
#include "db/core/query/sql_semantic_plan.hpp"
#include "db/core/sql/query_builder.hpp"

#include <openssl/rand.h>

#include <cstdio>

namespace tarvo_db_core::core {

namespace {

    DbError refuse(const char* text)
    {
        return DbError::not_supported(text);
    }

    // T is only the success type of the result. It cannot be deduced from the message, so each
    // caller names it, as in refused<void>(...).
    template <typename T> DbResult<T> refused(const char* text)
    {
        return tarvo_base::fail(refuse(text));
    }

} // namespace

// Returns 36 characters: the 32 hex digits of 16 bytes in groups of 8, 4, 4, 4 and 12, with four
// hyphens between them.
std::string new_uuid_v4()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        // The OpenSSL generator does not fail once seeded; keep the identifier well formed anyway.
        for (auto& x : b)
            x = static_cast<unsigned char>(std::rand());
    }
    // The high half of byte 6 holds the version, 4, and the top two bits of byte 8 hold the
    // variant, binary 10. Bytes 0xAB and 0xFF become 0x4B and 0xBF; the other 122 bits stay as
    // drawn.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // Room for 36 characters and the terminating null; with a smaller buffer snprintf would cut
    // off the last digits.
    char out[37];
    std::snprintf(out, sizeof out,
        "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
        b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

// ---- Connection defaults ----

DbResult<std::pair<QueryHandle, QueryResult>> Connection::execute_with_handle(
    const QueryRequest& request)
{
    // The identifier is made once execute has returned, so the handle names a query that has
    // already finished. A failed query gives its error and no handle.
    auto result = TRY(execute(request));
    return std::pair { QueryHandle { new_uuid_v4() }, std::move(result) };
}

DbResult<std::vector<DatabaseEntry>> Connection::list_database_entries()
{
    const auto names = TRY(list_databases());
    // With no active database no entry is marked. Otherwise the names are compared exactly, letter
    // case included, and the order of list_databases is kept.
    const auto active = active_database();
    std::vector<DatabaseEntry> out;
    out.reserve(names.size());
    for (const auto& name : names)
        out.push_back({ name, active && *active == name });
    return out;
}

// Refuses whatever the identifier, so the error does not tell whether such a query exists.
DbResult<void> Connection::cancel(std::string_view)
{
    return refused<void>("Query cancellation not supported");
}

DbResult<void> Connection::cancel_active()
{
    return refused<void>("Query cancellation not supported");
}

// Unlike the two methods above, this does not refuse: the caller gets a non-null handle, a new one
// on each call, and needs no separate path for a driver that cannot cancel.
std::shared_ptr<QueryCancelHandle> Connection::cancel_handle()
{
    return std::make_shared<NoopCancelHandle>();
}

DbResult<schema::DbSchemaInfo> Connection::schema_for_database(const std::string&)
{
    return refused<schema::DbSchemaInfo>("schema_for_database not supported");
}

DbResult<TableDetails> Connection::table_details(const ObjectSummary&)
{
    return refused<TableDetails>("table_details not supported");
}

DbResult<ViewDetails> Connection::view_details(const ObjectSummary&)
{
    return refused<ViewDetails>("view_details not supported");
}

DbResult<std::vector<schema::SchemaColumnInfo>> Connection::schema_columns()
{
    return refused<std::vector<schema::SchemaColumnInfo>>(
        "this driver does not support bulk schema column loads");
}

DbResult<void> Connection::set_referential_integrity(bool)
{
    return refused<void>("this driver does not support toggling referential integrity");
}

DbResult<std::string> Connection::routine_definition(const RoutineRef&)
{
    return refused<std::string>("routine_definition not implemented for this driver");
}

// A refusal is an error, which callers must keep apart from a success holding an empty optional.
DbResult<std::optional<std::map<std::string, Value>>> Connection::fetch_row_by_pk(
    const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
    const std::string&, const Value&)
{
    return refused<std::optional<std::map<std::string, Value>>>(
        "fetch_row_by_pk not supported by this driver");
}

// The dialect writes the statement first, and its error goes back before anything is run. A limit
// of 100 also sets the row limit to 100; a limit of 0 leaves the row limit as from_statement made
// it.
DbResult<QueryResult> Connection::browse_table(const query::TableBrowseRequest& request)
{
    auto q = QueryRequest::from_statement(TRY(query::table_browse_sql(dialect(), request)));
    q.database = request.schema;
    // The page's rows and no more, whatever the server sends: a server that ignores the LIMIT
    // has its answer read up to the page and stopped, not held whole.
    if (request.limit > 0)
        q.row_limit = request.limit;
    return execute(q);
}

// The count is read from the first cell of the first row.
DbResult<std::int64_t> Connection::count_table(const query::TableCountRequest& request)
{
    std::string statement = TRY(query::table_count_sql(dialect(), request));
    auto result = TRY(execute(QueryRequest::from_statement(std::move(statement))));
    // Calling front() on an empty vector is undefined, so the rows are tested before the cells of
    // the first row; the || stops at the first test when there is no row.
    if (result.rows.empty() || result.rows.front().empty())
        return std::int64_t { 0 };
    if (auto n = result.rows.front().front().get_if<std::int64_t>())
        return *n;
    return std::int64_t { 0 };
}

DbResult<QueryResult> Connection::browse_collection(const query::CollectionBrowseRequest&)
{
    return refused<QueryResult>("Collection browsing not supported by this driver");
}

DbResult<CollectionChildPage> Connection::collection_children(const CollectionChildrenRequest&)
{
    return refused<CollectionChildPage>("Collection child listing not supported by this driver");
}

DbResult<std::uint64_t> Connection::count_collection(const query::CollectionCountRequest&)
{
    return refused<std::uint64_t>("Collection counting not supported by this driver");
}

DbResult<data::TableProfile> Connection::table_profile(const ObjectSummary&)
{
    return refused<data::TableProfile>("Column profiles are not supported by this driver");
}

DbResult<TablePartitionList> Connection::table_partitions(const ObjectSummary&)
{
    return refused<TablePartitionList>("Table partitions are not supported by this driver");
}

DbResult<TableReadEstimate> Connection::estimate_table_read(
    const query::TableBrowseRequest&, const data::TableProfile&)
{
    return refused<TableReadEstimate>("Read estimates are not supported by this driver");
}

DbResult<data::TableProfile> Connection::sample_table_profile(
    const ObjectSummary&, const std::vector<std::string>&, std::uint64_t)
{
    return refused<data::TableProfile>("Sample profiles are not supported by this driver");
}

// Gets its number from count_collection, so by default it costs as much as that count and fails
// wherever that count fails.
DbResult<CollectionCountEstimate> Connection::estimate_collection_count(
    const query::CollectionCountRequest& request)
{
    auto n = TRY(count_collection(request));
    return CollectionCountEstimate { n, true };
}

DbResult<CollectionSchemaSummary> Connection::sample_collection_schema(
    const CollectionSchemaRequest&)
{
    return refused<CollectionSchemaSummary>(
        "Collection schema sampling not supported by this driver");
}

DbResult<QueryResult> Connection::aggregate_collection(const PipelineRequest&)
{
    return refused<QueryResult>("Aggregation pipelines not supported by this driver");
}

DbResult<EventStreamPage> Connection::browse_event_stream(
    const EventStreamSource&, const EventStreamRequest&)
{
    return refused<EventStreamPage>("Event stream browsing not supported by this driver");
}

// Runs the whole query first and then calls the sink once with all the rows, even when there are
// none, so this default saves no memory. The result goes back with everything but its rows. If the
// sink fails, its error replaces the result although the query has already run.
DbResult<QueryResult> Connection::execute_chunked(
    const QueryRequest& request, const RowChunkSink& sink)
{
    auto result = TRY(execute(request));
    std::vector<query::Row> rows = std::move(result.rows);
    // Makes the result's row list empty whatever the move left behind, as the rows now belong to
    // the sink.
    result.rows.clear();
    TRY(sink(std::move(rows)));
    return result;
}

// The returned function holds `sink` by reference, so the sink must outlive it. execute_packed
// keeps to this by handing it over for the length of one call.
Connection::RowChunkSink Connection::packing(const PackedSink& sink)
{
    return [&sink](std::vector<query::Row>&& rows) -> DbResult<void> {
        query::PackedRows packed;
        packed.reserve(rows.size());
        for (auto& row : rows) {
            packed.append(row);
            row = {}; // each row is freed as soon as it is packed
        }
        return sink(std::move(packed));
    };
}

// Each chunk that execute_chunked delivers reaches the sink as one PackedRows. A driver that
// delivers its rows in several chunks therefore gets packed reading from here without code of its
// own.
DbResult<QueryResult> Connection::execute_packed(
    const QueryRequest& request, const PackedSink& sink)
{
    return execute_chunked(request, packing(sink));
}

DbResult<QueryResult> Connection::explain(const query::ExplainRequest&)
{
    return refused<QueryResult>("EXPLAIN not supported by this driver");
}

DbResult<QueryResult> Connection::describe_table(const ObjectSummary&)
{
    return refused<QueryResult>("DESCRIBE not supported by this driver");
}

// The message names the generator asked for: "model" gives "Code generator 'model' not supported".
DbResult<std::string> Connection::generate_code(const std::string& generator, const ObjectSummary&)
{
    return tarvo_base::fail(
        DbError::not_supported("Code generator '" + generator + "' not supported"));
}

// The metadata is ignored, so the text is the same as generate_code gives for this generator and
// object.
DbResult<std::string> Connection::generate_code_with_creation_metadata(
    const std::string& generator, const ObjectSummary& object, const TableCreationMetadata&)
{
    return generate_code(generator, object);
}

namespace {

    // A row operation of a driver without its own: the statement the dialect writes, run as is.
    DbResult<data::CrudResult> run_row_statement(
        Connection& c, const std::optional<std::string>& statement, const char* refusal)
    {
        // No statement means that the builder wrote none for this dialect: nothing is run, and the
        // caller's own refusal text goes back.
        if (!statement)
            return refused<data::CrudResult>(refusal);
        // The statement is not moved from here, because the result below carries it too.
        auto r = TRY(c.execute(query::QueryRequest::from_statement(*statement)));
        // A driver that reports no affected-row count yields 0, so 0 alone does not prove that no
        // row was changed.
        return data::CrudResult { r.affected_rows.value_or(0), std::nullopt, *statement };
    }

} // namespace

DbResult<data::CrudResult> Connection::update_row(const data::RowPatch& patch)
{
    return run_row_statement(*this, sql::SqlQueryBuilder::build_update(dialect(), patch, false),
        "Row updates not supported by this driver");
}

// Only the row count and the statement come back, so a caller that needs values the database
// filled in, such as column defaults, has to read the row itself.
DbResult<data::CrudResult> Connection::insert_row(const data::RowInsert& insert)
{
    return run_row_statement(*this, sql::SqlQueryBuilder::build_insert(dialect(), insert, false),
        "Row inserts not supported by this driver");
}

DbResult<data::CrudResult> Connection::delete_row(const data::RowDelete& del)
{
    return run_row_statement(*this, sql::SqlQueryBuilder::build_delete(dialect(), del, false),
        "Row deletes not supported by this driver");
}

DbResult<data::CrudResult> Connection::update_document(const data::DocumentUpdate&)
{
    return refused<data::CrudResult>("Document updates not supported by this driver");
}

DbResult<data::CrudResult> Connection::insert_document(const data::DocumentInsert&)
{
    return refused<data::CrudResult>("Document inserts not supported by this driver");
}

DbResult<data::CrudResult> Connection::delete_document(const data::DocumentDelete&)
{
    return refused<data::CrudResult>("Document deletes not supported by this driver");
}

DbResult<data::CrudResult> Connection::patch_document(
    const DocumentIdentity&, const std::vector<FieldChange>&)
{
    return refused<data::CrudResult>("Document field patches not supported by this driver");
}

DbResult<data::CrudResult> Connection::replace_document(const DocumentIdentity&, const Value&)
{
    return refused<data::CrudResult>("Document replacement not supported by this driver");
}

DbResult<Value> Connection::fetch_document(const DocumentIdentity&)
{
    return refused<Value>("Document reads by identity not supported by this driver");
}

// The SQL service is the fallback whatever the engine, so a driver with another query language has
// to supply its own.
const query::LanguageService& Connection::language_service() const
{
    return query::SqlLanguageService::instance();
}

const sql::CodeGenerator& Connection::code_generator() const
{
    return sql::NoOpCodeGenerator::instance();
}

// The message names the kind of request. As execute_semantic_request plans first, a driver that
// keeps this default refuses there with the same error.
DbResult<query::SemanticPlan> Connection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    return tarvo_base::fail(
        DbError::not_supported(std::string("Semantic planning not supported for request kind ")
            + query::semantic_request_kind_name(request.kind())));
}

DbResult<QueryResult> Connection::execute_semantic_request(const query::SemanticRequest& request)
{
    auto plan = TRY(plan_semantic_request(request));
    // Planning can succeed and still yield no query. That is reported as a query error, not as a
    // missing feature, and it keeps front() below from being called on an empty list.
    if (plan.queries.empty())
        return tarvo_base::fail(DbError::query(
            FormattedError::create("Semantic planning returned no executable query")));
    // Only the first query of the plan is run, with the database the plan gives for it.
    auto q = QueryRequest::from_statement(plan.queries.front().statement);
    q.database = plan.queries.front().database;
    return execute(q);
}

// Writes the text only; nothing is sent to the database.
std::string Connection::generate_sql(const sql::GridEditRequest& request) const
{
    return sql::generate_sql(dialect(), request);
}

DbResult<std::string> Connection::build_truncate_sql(const ObjectSummary&) const
{
    return refused<std::string>("build_truncate_sql not implemented for this driver");
}

DbResult<std::string> Connection::build_drop_index_sql(const schema::SchemaIndexInfo&, bool) const
{
    return refused<std::string>("build_drop_index_sql not implemented for this driver");
}

DbResult<std::string> Connection::version_query() const
{
    return refused<std::string>("version_query not implemented for this driver");
}

// Tables go wholly to the dialect, which receives the cascade flag and may refuse. The other kinds
// share one statement shape: with double-quoted identifiers, view v in schema app, both flags set,
// gives DROP VIEW IF EXISTS "app"."v" CASCADE.
DbResult<void> Connection::drop_schema_object(
    const SchemaObjectRef& object, bool cascade, bool if_exists)
{
    const auto& d = dialect();
    std::string statement;
    if (object.kind == SchemaObjectKind::Table) {
        statement = TRY(d.drop_table_statement(object.schema, object.name, if_exists, cascade));
    } else {
        // Refuses before anything is run. Leaving CASCADE out without a word would run a different
        // statement from the one asked for.
        if (cascade && !d.supports_drop_cascade())
            return tarvo_base::fail(
                DbError::not_supported("this database does not support DROP ... CASCADE; drop the "
                                       "dependent objects first"));
        // A kind other than view or database ends up as COLLECTION, so a new kind with a keyword
        // of its own has to be added to this chain.
        const char* keyword = object.kind == SchemaObjectKind::View ? "VIEW"
            : object.kind == SchemaObjectKind::Database             ? "DATABASE"
                                                                    : "COLLECTION";
        // Schema and name are quoted separately: quoted as one text, the dot between them would
        // become part of a single identifier.
        std::string name = object.schema
            ? d.quote_identifier(*object.schema) + "." + d.quote_identifier(object.name)
            : d.quote_identifier(object.name);
        statement = std::string("DROP ") + keyword + " " + (if_exists ? "IF EXISTS " : "") + name
            + (cascade ? " CASCADE" : "");
    }
    auto q = QueryRequest::from_statement(std::move(statement));
    // The database travels beside the statement, not in its text.
    q.database = object.database;
    // The query's result is dropped; the caller learns only whether the statement succeeded.
    TRY(execute(q));
    return {};
}

// ---- Driver defaults ----

std::string DbDriver::picker_hint() const
{
    // A default port of 5432 gives ":5432"; a driver without a default port shows its description
    // instead.
    const auto& m = metadata();
    if (m.default_port)
        return ":" + std::to_string(*m.default_port);
    return m.description;
}

// A key that the form does not define gives None, just as a plain text field does, so None does
// not show that the field exists.
ExportFieldHint DbDriver::export_field_hint(std::string_view key) const
{
    const auto* f = form_definition().find_field(key);
    if (!f)
        return ExportFieldHint::None;
    // The tags are listed without a default label, so that a compiler that checks enum switches
    // can point out a tag added later. The return after the switch covers values that match no
    // case.
    switch (f->kind.tag) {
    case driver::FormFieldKindTag::Password:
    case driver::FormFieldKindTag::Secret:
        return ExportFieldHint::SecretValue;
    case driver::FormFieldKindTag::FilePath:
        return ExportFieldHint::FilePath;
    case driver::FormFieldKindTag::AwsProfile:
        return ExportFieldHint::CloudCredentialsProfile;
    case driver::FormFieldKindTag::Text:
    case driver::FormFieldKindTag::Number:
    case driver::FormFieldKindTag::Toggle:
    case driver::FormFieldKindTag::Select:
    case driver::FormFieldKindTag::Choices:
        return ExportFieldHint::None;
    }
    return ExportFieldHint::None;
}

// Success gives an empty report, and a failed test gives the error of test_connection unchanged.
DbResult<DriverTestReport> DbDriver::test_connection_rich(const ConnectionProfile& profile) const
{
    TRY(test_connection(profile));
    return DriverTestReport {};
}

// Tests by really opening a connection, since the plain test takes no secrets. Both pointers are
// passed on as they came, and an error from connecting is the outcome of the test.
DbResult<DriverTestReport> DbDriver::test_connection_rich_with_secrets(
    const ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString* second_secret) const
{
    auto connection = TRY(connect_with_secrets(profile, password, second_secret));
    connection.reset(); // closed before the report goes back
    return DriverTestReport {};
}

} // namespace tarvo_db_core::core
