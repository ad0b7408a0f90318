/*
 * Serves DynamoDB behind the generic driver and connection interfaces: table browsing, counting,
 * key collection and PartiQL statements, all through one client per connection. Opening reads the
 * profile, settles endpoint and region, finds credentials and sends a ListTables probe; a
 * connection exists once that answer has the right form. A browse or count fetches the table's key
 * schema, plans a Scan or Query from the filter and loops over pages, testing items here when the
 * plan leaves a client-side filter. Browse, count and execute run under a stop flag that the
 * client shares, so a cancel from elsewhere ends them. Failures travel as result values that TRY
 * hands to the caller.
 */
#include "db/dynamodb/driver/dynamodb_driver.hpp"

#include "db/core/connection/abort.hpp"
#include "db/core/connection/request_stop.hpp"
#include "db/core/core/text.hpp"
#include "db/core/data/json_read.hpp"
#include "db/core/sql/dialect.hpp"
#include "db/dynamodb/driver/client.hpp"
#include "db/dynamodb/driver/client_filter.hpp"
#include "db/dynamodb/driver/filters.hpp"
#include "db/dynamodb/driver/semantic_filter.hpp"
#include "db/dynamodb/driver/values.hpp"
#include "tarvo-aws/endpoints.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace tarvo_db_dynamodb::driver {

namespace drv = tarvo_db_core::driver;
using core::DbError;
using core::FormattedError;
using json = nlohmann::json;
using tarvo_base::fail;

namespace {

    /// Reads go page by page; each page holds at most this many items.
    constexpr std::uint64_t page_size = 100;

    /// Where the next page of a read starts, none at the end. A server that names the key the
    /// page began from again would have the read ask for that page for ever: the read stops.
    DbResult<std::optional<json>> next_start(json& answer, const std::optional<json>& sent)
    {
        auto last = answer.find("LastEvaluatedKey");
        // No key, or one that is not an object (null, for instance), marks the end of the read.
        if (last == answer.end() || !last->is_object())
            return std::optional<json> {};
        // The comparison is with the key this page was asked with. On the first page nothing was
        // sent, so there is nothing to compare.
        if (sent && *last == *sent)
            return fail(DbError::query(FormattedError::create(
                "response error: the server gave the page's start key as its LastEvaluatedKey "
                "again, so the read stopped")));
        // The key is moved out, so the answer no longer holds it once this returns.
        return std::optional<json>(std::move(*last));
    }

    // An absent key and a value of white space alone both give nullopt, so a form field left blank
    // counts as not set; "  dev " gives "dev".
    std::optional<std::string> trimmed(
        const std::map<std::string, std::string>& values, const char* key)
    {
        const auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        const auto t = tarvo_db_core::text::trim_white_space(it->second);
        return t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
    }

    /// Runs a read whose requests a cancel stops, their connection closed: a statement, a
    /// table's page or its count. A stopped read answers "cancelled".
    template <class F>
    auto stoppable(const std::shared_ptr<tarvo_db_core::connection::RequestStop>& stop, F&& read)
        -> decltype(read())
    {
        // Declared before read() and still alive when stopped() is asked, so its scope spans the
        // whole read with every page request in it.
        const tarvo_db_core::connection::RequestStop::Statement statement(stop);
        auto result = read();
        // Asked before the result is looked at: a cancel outranks both the error the broken
        // request produced and a result that was complete by then.
        if (statement.stopped())
            return fail(DbError::cancelled());
        return result;
    }

} // namespace

const drv::DriverMetadata& dynamodb_metadata()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; the language makes this initialisation happen once even when threads race for
    // it.
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "dynamodb";
        m.name = "DynamoDB";
        m.description = "AWS managed NoSQL key-value and document database";
        m.uri_scheme = "dynamodb";
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Custom) };
        using W = drv::WhereOperator;
        q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::In, W::NotIn, W::And,
            W::Or, W::Not };
        m.query = std::move(q);
        m.custom_language = drv::CustomLanguageSettings { "sql",
            "-- SELECT * FROM \"table\" WHERE pk = '...'", "--" };
        m.capabilities = dynamodb_capabilities;
        m.cloud_based = true;
        m.transactions = drv::TransactionSupport {};
        m.batch_rows = 25;
        return m;
    }();
    return metadata;
}

// Reads settings without contacting anything. A blank region is refused here, but its form is
// checked later by resolve_target, which first has to know where the endpoint comes from.
DbResult<DynamoProfileConfig> profile_config(const core::ConnectionProfile& profile)
{
    const auto& c = profile.config;
    if (c.kind != core::DriverKind::DynamoDB)
        return fail(DbError::invalid_profile("Expected DynamoDB configuration"));
    DynamoProfileConfig out;
    out.region = std::string(tarvo_db_core::text::trim_white_space(c.region));
    if (out.region.empty())
        return fail(DbError::invalid_profile("AWS Region is required"));
    out.profile = trimmed(c.options, "profile");
    out.table = trimmed(c.options, "table");
    out.access_key_id = trimmed(c.options, "access_key_id");
    // A blank endpoint leaves the field unset, which is what makes resolve_target search the AWS
    // settings for one.
    if (const auto e = tarvo_db_core::text::trim_white_space(c.endpoint); !e.empty())
        out.endpoint = std::string(e);
    return out;
}

bool is_loopback_endpoint(std::string_view e)
{
    if (e.starts_with("http://"))
        e.remove_prefix(7);
    else if (e.starts_with("https://"))
        e.remove_prefix(8);
    // Without a slash find gives npos, and substr then keeps the whole text.
    e = e.substr(0, e.find('/'));
    std::string_view host;
    // IPv6 needs its own handling because its colons are not port separators: "[::1]:8000" is cut
    // after the bracket to "[::1]", and a bare "::1", with two or more colons, is taken whole.
    // Other hosts end at their first colon.
    if (e.starts_with('['))
        host = e.substr(0, e.find(']') == std::string_view::npos ? e.size() : e.find(']') + 1);
    else if (std::ranges::count(e, ':') >= 2)
        host = e;
    else
        host = e.substr(0, e.find(':'));
    return tarvo_db_core::text::ascii_lower(host) == "localhost" || host == "127.0.0.1"
        || host == "::1" || host == "[::1]";
}

// Completes the config in place. It has to run before credentials_for, which reads both the
// endpoint and the mark that tells where it came from. An endpoint of the connection's own wins,
// as the AWS settings are searched only when there is none.
DbResult<void> resolve_target(DynamoProfileConfig& config, const tarvo_aws::Environment& env)
{
    if (!config.endpoint)
        if (auto found = tarvo_aws::configured_endpoint("DynamoDB", config.profile, env)) {
            spdlog::debug(
                "[tarvo_db_dynamodb::driver] Endpoint {} from {}", found->url, found->origin);
            config.endpoint = std::move(found->url);
            // Records that the endpoint came from the AWS settings. The region check below and
            // credentials_for both treat such an endpoint differently from one typed into the
            // connection.
            config.endpoint_configured = true;
        }
    // Only an endpoint of the connection's own frees the region from being a region name: the
    // AWS tools' endpoint is one they also reach with this region.
    if (!config.endpoint || config.endpoint_configured)
        if (auto problem = tarvo_aws::region_problem(config.region))
            return fail(DbError::invalid_profile(*problem));
    return {};
}

// Takes the same two steps as opening a connection, so it names the endpoint an open would use
// without sending a request. Nullopt covers both a profile that does not resolve and one that uses
// no special endpoint.
std::optional<std::string> endpoint_in_use(
    const core::ConnectionProfile& profile, const tarvo_aws::Environment& env)
{
    auto config = profile_config(profile);
    if (!config || !resolve_target(*config, env))
        return std::nullopt;
    return config->endpoint;
}

// Three outcomes, in order: a loopback endpoint typed into the connection gets the fixed local
// pair unless both key variables are set; otherwise load_credentials decides; and if that fails
// for a loopback endpoint from the AWS settings, the fixed pair is used after all. Elsewhere the
// load error goes back to the caller.
tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials_for(
    const DynamoProfileConfig& config, const tarvo_base::SecretString* secret,
    const tarvo_aws::Environment& env)
{
    // A local emulator checks no keys: placeholders spare the user a credentials setup, and the
    // user's saved keys stay off a process that merely listens on this machine.
    const tarvo_aws::Credentials placeholder { "tvlo", tarvo_base::SecretString("tvlo"),
        std::nullopt };
    // Naming a profile makes this false, so a profile's keys are loaded even for an endpoint on
    // this machine.
    const bool local = config.endpoint && is_loopback_endpoint(*config.endpoint) && !config.profile;
    // Both variables have to be set to count: an access key ID without its secret still yields the
    // fixed pair.
    if (local && !config.endpoint_configured
        && !(env("AWS_ACCESS_KEY_ID") && env("AWS_SECRET_ACCESS_KEY")))
        return placeholder;
    tarvo_aws::CredentialSettings settings;
    settings.profile = config.profile;
    // ID and secret are handed over together or not at all. With a saved ID but no secret,
    // load_credentials gets just the profile name and looks for keys by its own rules.
    if (config.access_key_id && secret) {
        settings.access_key_id = config.access_key_id;
        settings.secret_access_key = *secret;
    }
    // An endpoint set for the AWS tools signs with their keys, as they do.
    auto loaded = tarvo_aws::load_credentials(settings, env);
    if (!loaded && local && config.endpoint_configured)
        return placeholder;
    return loaded;
}

// For a cancel to reach the client's requests, stop must be built over the same flag the client
// was given, as open() does. A null stop is replaced by a new one, so stop_ can be used without a
// null check.
DynamoConnection::DynamoConnection(DynamoProfileConfig config,
    std::shared_ptr<const DynamoClient> client,
    std::shared_ptr<tarvo_db_core::connection::RequestStop> stop)
    : config_(std::move(config))
    , client_(std::move(client))
    , stop_(stop ? std::move(stop) : tarvo_db_core::connection::RequestStop::make())
{
}

const drv::DriverMetadata& DynamoConnection::metadata() const
{
    return dynamodb_metadata();
}

const tarvo_db_core::sql::SqlDialect& DynamoConnection::dialect() const
{
    return tarvo_db_core::sql::DefaultSqlDialect::instance();
}

// Asks for a single name to keep the request small. A reply of any content passes; the probe in
// open() is stricter and wants a TableNames list.
DbResult<void> DynamoConnection::ping()
{
    auto r = client_->call("ListTables", { { "Limit", 1 } });
    if (!r)
        return fail(classify_connection_error(format_failure(r.error(), region_context())));
    return {};
}

// Signals and returns without waiting for the statement to end. The stopped call itself reports
// "cancelled" through stoppable.
DbResult<void> DynamoConnection::cancel()
{
    stop_->cancel();
    return {};
}

// The handle is built over the connection's own stop object, so it acts on the same requests as
// cancel().
std::shared_ptr<core::QueryCancelHandle> DynamoConnection::cancel_handle()
{
    return std::make_shared<tarvo_db_core::connection::RequestStopHandle>(stop_);
}

// The driver presents one database, "dynamodb", the name schema() also reports. No name at all
// passes as well; a different one is refused before a request is sent.
DbResult<void> DynamoConnection::check_database(const std::optional<std::string>& database) const
{
    if (database && *database != "dynamodb")
        return fail(DbError::object_not_found(
            FormattedError::create("Database '" + *database + "' is not available for DynamoDB")));
    return {};
}

// Follows ListTables page by page; with full pages of 100 names, 250 tables take three calls. An
// error on a later page discards the names gathered so far.
DbResult<std::vector<std::string>> DynamoConnection::fetch_table_names()
{
    std::vector<std::string> names;
    std::optional<std::string> start;
    do {
        json body = { { "Limit", 100 } };
        if (start)
            body["ExclusiveStartTableName"] = *start;
        auto r = client_->call("ListTables", body);
        if (!r)
            return fail(classify_connection_error(format_failure(r.error(), region_context())));
        if (auto t = r->find("TableNames"); t != r->end() && t->is_array())
            for (const auto& n : *t)
                if (n.is_string())
                    names.push_back(n.get<std::string>());
        // Cleared before the reply is read, so a reply without a further start name ends the loop
        // instead of repeating the old one.
        start.reset();
        if (auto last = r->find("LastEvaluatedTableName"); last != r->end() && last->is_string())
            start = last->get<std::string>();
    } while (start);
    std::ranges::sort(names);
    // unique removes equal neighbours only, which is why the names are sorted first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Lists names only, with no DescribeTable per table, so the cost stays at the ListTables pages.
// Each table is entered both as a table of kind Collection and as a collection.
DbResult<schema::DbSchemaInfo> DynamoConnection::schema()
{
    schema::DbSchemaInfo info;
    info.shape = schema::DataShape::Document;
    info.schemas = { "dynamodb" };
    for (auto& name : TRY(fetch_table_names())) {
        schema::TableInfo t;
        t.name = name;
        t.schema = "dynamodb";
        t.kind = schema::TableKind::Collection;
        info.tables.push_back(std::move(t));
        // The name is moved away here, so the copy into t has to come first.
        info.collections.push_back({ std::nullopt, std::move(name), std::string("dynamodb") });
    }
    return info;
}

DbResult<schema::DbSchemaInfo> DynamoConnection::schema_for_database(const std::string& database)
{
    TRY(check_database(database));
    return schema();
}

// Asks the service on each call and caches nothing, so keys and indexes are current. A browse with
// a sort pays for this twice, once to judge the sort and once in browse_items.
DbResult<DynamoTableKeySchema> DynamoConnection::fetch_table_key_schema(const std::string& table)
{
    auto r = client_->call("DescribeTable", { { "TableName", table } });
    // A failure before any reply is tried once more after a short pause.
    if (!r && r.error().kind == ServiceFailure::Kind::Dispatch) {
        // Blocks the calling thread. The second outcome is used whatever it is, so there are two
        // attempts at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = client_->call("DescribeTable", { { "TableName", table } });
    }
    if (!r)
        return fail(classify_connection_error(format_failure(r.error(), context())));
    return key_schema_of(*r, table);
}

// Works on the reply alone and sends nothing. A reply without a Table object is reported as a
// table that was not found.
DbResult<DynamoTableKeySchema> key_schema_of(const json& reply, const std::string& table)
{
    const auto described = reply.find("Table");
    if (described == reply.end() || !described->is_object())
        return fail(DbError::object_not_found(
            FormattedError::create("Table '" + table + "' was not found")));
    DynamoTableKeySchema out;
    for (auto& k : extract_key_components(described->value("KeySchema", json::array()),
             described->value("AttributeDefinitions", json::array()))) {
        // The first component of each role wins and later ones are dropped, so the table ends up
        // with at most one partition key and one sort key.
        auto& slot = k.is_sort_key ? out.sort_key : out.partition_key;
        if (!slot)
            slot = std::move(k.name);
    }
    // Gathers both index lists into one map from name to kind, which validate_read_options needs
    // to tell global from local. Entries without a text IndexName are passed over.
    for (const auto& [field, kind] :
        { std::pair { "LocalSecondaryIndexes", DynamoIndexKind::Local },
            std::pair { "GlobalSecondaryIndexes", DynamoIndexKind::Global } })
        if (auto list = described->find(field); list != described->end() && list->is_array())
            for (const auto& index : *list)
                if (index.is_object())
                    if (auto name = index.find("IndexName");
                        name != index.end() && name->is_string())
                        out.indexes[name->get<std::string>()] = kind;
    return out;
}

DbResult<std::vector<std::string>> DynamoConnection::key_attributes(const std::string& table)
{
    return TRY(fetch_table_key_schema(table)).keys();
}

// Checks a requested index against the table's description before the read is sent, so the error
// can name the table and the indexes it does have. Without an index there is nothing to check.
DbResult<void> validate_read_options(const std::string& table, const DynamoTableKeySchema& schema,
    const query_parser::DynamoReadOptions& options)
{
    if (!options.index)
        return {};
    const auto found = schema.indexes.find(*options.index);
    if (found != schema.indexes.end()) {
        // Global secondary indexes offer eventually consistent reads only; a local index may be
        // read consistently and passes.
        if (found->second == DynamoIndexKind::Global && options.consistent_read)
            return fail(DbError::query(
                FormattedError::create("DynamoDB global secondary index '" + *options.index
                    + "' on table '" + table + "' cannot be used with 'consistent_read=true'")));
        return {};
    }
    std::string names;
    for (const auto& [name, kind] : schema.indexes) // a std::map: ascending byte order
        names += (names.empty() ? "" : ", ") + name;
    return fail(DbError::query(
        FormattedError::create("DynamoDB table '" + table + "' does not define index '"
            + *options.index + "' (available indexes: " + (names.empty() ? "none" : names) + ")")));
}

// Works in two passes, since items of one table may carry different attributes: first the column
// names, then the rows. Key columns lead, even if no item has them, and the others follow by first
// appearance: key "pk" with items {a, pk} and {b, pk} gives pk, a, b.
QueryResult items_to_query_result(
    const std::vector<json>& items, const std::vector<std::string>& keys)
{
    std::vector<std::string> names = keys;
    // Starts with the keys so that they are not added a second time when they turn up in the
    // items.
    std::set<std::string> seen(keys.begin(), keys.end());
    for (const auto& item : items)
        if (item.is_object())
            for (auto it = item.begin(); it != item.end(); ++it) // nlohmann keeps keys sorted
                if (seen.insert(it.key()).second)
                    names.push_back(it.key());
    QueryResult out;
    for (const auto& name : names) {
        query::ColumnMeta meta;
        meta.name = name;
        meta.type_name = infer_field_type_label(items, name);
        meta.kind = infer_field_kind(items, name);
        meta.primary_key = std::ranges::find(keys, name) != keys.end();
        out.columns.push_back(std::move(meta));
    }
    out.rows.reserve(items.size());
    for (const auto& item : items) {
        query::Row row;
        row.reserve(names.size());
        for (const auto& name : names) {
            // A missing attribute becomes null, which keeps every row as long as the column list.
            // An item that is not an object finds nothing and gives a row of nulls.
            const auto it = item.find(name);
            row.push_back(it == item.end() ? core::Value::null() : attribute_value_to_value(*it));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

namespace {

    /// The Scan or Query request of a read plan, without paging.
    std::pair<const char*, json> read_request(const std::string& table, const DynamoReadPlan& plan,
        const query_parser::DynamoReadOptions& options = {})
    {
        // Callers keep this body as a template: each page works on a copy and adds its own start
        // key, so nothing from one page leaks into the next.
        json body = { { "TableName", table } };
        if (options.index)
            body["IndexName"] = *options.index;
        body["ConsistentRead"] = options.consistent_read;
        // ScanIndexForward belongs to Query; Scan has no such parameter.
        if (plan.query && options.scan_index_forward)
            body["ScanIndexForward"] = *options.scan_index_forward;
        if (plan.query)
            body["KeyConditionExpression"] = plan.key_condition;
        if (plan.filter_expression)
            body["FilterExpression"] = *plan.filter_expression;
        // A Query's key condition refers to its attributes and values through these two maps. A
        // Scan without a filter leaves them out, because the service refuses an empty map.
        if (plan.query || !plan.names.empty())
            body["ExpressionAttributeNames"] = plan.names;
        if (plan.query || !plan.values.empty())
            body["ExpressionAttributeValues"] = plan.values;
        return { plan.query ? "Query" : "Scan", std::move(body) };
    }

} // namespace

// Names the columns a browse may be sorted by, together with the text for refusing others. An
// empty column list means no sort is possible. browse_sorted enforces the offer and browse_items
// attaches it to the result.
query::SortOffer sort_offer_of(const std::string& table, const DynamoTableKeySchema& schema)
{
    if (!schema.sort_key)
        return { {},
            "DynamoDB keeps the items of table '" + table
                + "' in no order it can sort: the table has no sort key" };
    return { { *schema.sort_key },
        "DynamoDB sorts items by the sort key " + *schema.sort_key + " only" };
}

// The wrapper encloses the schema request as well as the page loop, so a cancel at either point is
// reported the same way.
DbResult<QueryResult> DynamoConnection::browse_collection(
    const query::CollectionBrowseRequest& request)
{
    return stoppable(stop_, [&] { return browse_sorted(request); });
}

DbResult<QueryResult> DynamoConnection::browse_sorted(const query::CollectionBrowseRequest& request)
{
    query_parser::DynamoReadOptions options;
    if (request.sort_json) {
        // The service orders a Query's items by the table's sort key and nothing else: that
        // order is asked of it, and any other is refused rather than shown unapplied.
        const auto sort = json::parse(*request.sort_json, nullptr, false);
        const auto schema = TRY(fetch_table_key_schema(request.collection));
        const auto filter
            = TRY(dynamo_filter_json_from_request(request.filter_json, request.semantic_filter));
        const auto plan = TRY(plan_read(filter, schema.keys(), false));
        // Parsing was told not to throw: unreadable text gives a discarded value, which is not an
        // object and is refused here together with {}.
        if (!sort.is_object() || sort.empty())
            return fail(DbError::query(FormattedError::create("DynamoDB: unreadable sort")));
        const std::string& column = sort.begin().key();
        const json& direction = sort.begin().value();
        const auto refuse = [](std::string text) {
            return fail(DbError::query(FormattedError::create(std::move(text))));
        };
        const auto offer = sort_offer_of(request.collection, schema);
        // The empty test comes first because front() needs an element. A sort over two columns is
        // refused even if one of them is the sort key.
        if (offer.columns.empty() || sort.size() > 1 || column != offer.columns.front())
            return refuse(offer.refusal);
        // Past the check above the table has a sort key, so schema.sort_key holds a value here. A
        // Scan crosses partitions, and the service orders items just within one.
        if (!plan.query)
            return refuse("DynamoDB sorts items by " + *schema.sort_key
                + " within one partition only: filter on "
                + schema.partition_key.value_or("the partition key") + " with one value");
        // A negative number means descending: -1 gives false, while 1 or a value that is not a
        // number gives true, ascending.
        options.scan_index_forward = !(direction.is_number() && direction.get<double>() < 0);
    }
    return browse_items(request, options);
}

// Skips request.offset matching items, then gathers up to request.limit, over as many pages as
// that takes. The offset is worked off by reading, so a large one costs the reads of the items it
// passes over.
DbResult<QueryResult> DynamoConnection::browse_items(
    const query::CollectionBrowseRequest& request, const query_parser::DynamoReadOptions& options)
{
    TRY(check_database(
        request.database ? request.database : std::optional<std::string>("dynamodb")));
    const auto schema = TRY(fetch_table_key_schema(request.collection));
    TRY(validate_read_options(request.collection, schema, options));
    const auto keys = schema.keys();
    const auto filter
        = TRY(dynamo_filter_json_from_request(request.filter_json, request.semantic_filter));
    const auto plan = TRY(plan_read(filter, keys, options.strict));
    auto [operation, base] = read_request(request.collection, plan, options);
    std::vector<json> items;
    std::optional<json> start;
    std::uint64_t skip = request.offset;
    const std::uint64_t limit = request.limit;
    // A limit of 0 sends no read request and gives an empty result that still has the key columns.
    while (items.size() < limit) {
        const std::uint64_t rest = limit - items.size();
        // Asks for what is still missing plus what is still to be skipped: offset 30 and limit 50
        // ask for 80, and limit 500 asks for 100. The service applies Limit before its filter, so
        // a page may yield less, but it does not run past the last item needed, and the token then
        // continues right behind it. The sum is capped instead of wrapping round.
        const auto want = std::clamp<std::uint64_t>(
            skip > UINT64_MAX - rest ? UINT64_MAX : rest + skip, 1, page_size);
        json body = base;
        body["Limit"] = want;
        if (start)
            body["ExclusiveStartKey"] = *start;
        auto r = client_->call(operation, body);
        if (!r)
            return fail(request_error(r.error(), context()));
        std::vector<json> page_items;
        if (auto page = r->find("Items"); page != r->end() && page->is_array())
            page_items = std::move(page->get_ref<json::array_t&>());
        // The offset counts only the items that pass a client-side filter.
        if (plan.client_filter)
            page_items = TRY(apply_item_filter(page_items, plan.client_filter));
        // skip lives outside the page loop, so an offset larger than one page carries on into the
        // next.
        for (auto& item : page_items) {
            if (skip) {
                --skip;
                continue;
            }
            // Holds the result to the limit even if a reply has more items than were asked for.
            if (items.size() < limit)
                items.push_back(std::move(item));
        }
        // A page the filter emptied still carries on: follow it.
        start = TRY(next_start(*r, start));
        // Leaving here means the range is used up and no token is given. When the limit ends the
        // loop instead, start keeps the key the next page would begin from.
        if (!start)
            break;
    }
    auto result = items_to_query_result(items, keys);
    result.set_sort_offer(sort_offer_of(request.collection, schema));
    // The next page's token: the last evaluated key in its plain JSON form (a key of type S a
    // text, N a number, B an array of byte numbers), members in key order.
    if (start)
        result.next_page_token = TRY(attribute_value_to_json(json { { "M", *start } })).dump();
    return result;
}

// Reads the whole matching range and reduces each item to its key attributes. Items are fetched
// complete, so a client-side filter can test attributes outside the key. One item without a key
// attribute fails the whole call, so no partial list is returned.
DbResult<std::vector<json>> DynamoConnection::collect_matching_key_maps(const std::string& table,
    const std::vector<std::string>& keys, const std::optional<json>& filter)
{
    const auto plan = TRY(plan_read(filter, keys));
    auto [operation, base] = read_request(table, plan);
    base["Limit"] = page_size;
    std::vector<json> out;
    std::optional<json> start;
    do {
        json body = base;
        if (start)
            body["ExclusiveStartKey"] = *start;
        auto r = client_->call(operation, body);
        if (!r)
            return fail(request_error(r.error(), context()));
        std::vector<json> page_items;
        if (auto page = r->find("Items"); page != r->end() && page->is_array())
            page_items = std::move(page->get_ref<json::array_t&>());
        if (plan.client_filter)
            page_items = TRY(apply_item_filter(page_items, plan.client_filter));
        for (const auto& item : page_items) {
            // Tested inside the loop, so a read that matches nothing succeeds with an empty list
            // even when no key names are given.
            if (keys.empty())
                return fail(DbError::query(FormattedError::create(
                    "Table metadata is missing a partition key; cannot resolve item identity")));
            json key = json::object();
            // The keys are expected with the partition key first and the sort key second; the
            // error text relies on that order to say which one is missing.
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const auto found = item.find(keys[k]);
                if (found == item.end())
                    return fail(DbError::query(FormattedError::create("DynamoDB item is missing "
                                                                      "required "
                        + std::string(k == 0 ? "partition" : "sort") + " key '" + keys[k]
                        + "' while planning many-item mutation")));
                // The value stays in the service's typed form, giving for example {"pk": {"S":
                // "a"}}, which is the form a request's Key member takes.
                key[keys[k]] = *found;
            }
            out.push_back(std::move(key));
        }
        start = TRY(next_start(*r, start));
    } while (start);
    return out;
}

DbResult<std::uint64_t> DynamoConnection::count_collection(
    const query::CollectionCountRequest& request)
{
    return stoppable(stop_, [&] { return count_items(request); });
}

DbResult<std::uint64_t> DynamoConnection::count_items(const query::CollectionCountRequest& request)
{
    // The filter is formed first, so that an invalid one reports its own error.
    const auto filter
        = TRY(dynamo_filter_json_from_request(request.filter_json, request.semantic_filter));
    TRY(check_database(
        request.database ? request.database : std::optional<std::string>("dynamodb")));
    const auto keys = TRY(key_attributes(request.collection));
    const auto plan = TRY(plan_read(filter, keys));
    auto [operation, base] = read_request(request.collection, plan);
    // The service counts what its own expressions select; a client-side filter reads every
    // item of the range, one page at a time, and counts the ones that pass.
    if (plan.client_filter) {
        // Bounds how many items are held in memory at once while they are tested here.
        base["Limit"] = page_size;
    } else {
        // With COUNT the reply carries a number and no items. No Limit is set, so the service
        // decides how far each page reaches.
        base["Select"] = "COUNT";
    }
    std::uint64_t count = 0;
    std::optional<json> start;
    do {
        json body = base;
        if (start)
            body["ExclusiveStartKey"] = *start;
        auto r = client_->call(operation, body);
        if (!r)
            return fail(request_error(r.error(), region_context()));
        std::uint64_t counted = 0;
        if (plan.client_filter) {
            std::vector<json> page_items;
            if (auto page = r->find("Items"); page != r->end() && page->is_array())
                page_items = std::move(page->get_ref<json::array_t&>());
            counted = TRY(apply_item_filter(page_items, plan.client_filter)).size();
        } else if (auto c = r->find("Count"); c != r->end() && c->is_number_unsigned()) {
            counted = c->get<std::uint64_t>();
        }
        // Stops at the largest value instead of wrapping to a small count. A page without a
        // readable Count adds 0.
        count = counted > UINT64_MAX - count ? UINT64_MAX : count + counted;
        start = TRY(next_start(*r, start));
    } while (start);
    return count;
}

DbResult<QueryResult> DynamoConnection::execute(const QueryRequest& request)
{
    return stoppable(stop_, [&] { return run_statement(request); });
}

// Sends a PartiQL statement when the text begins with a verb partiql_verb knows, and passes other
// text to execute_envelope. A select makes one call and leaves further pages to the token in the
// result.
DbResult<QueryResult> DynamoConnection::run_statement(const QueryRequest& request)
{
    const auto start = std::chrono::steady_clock::now();
    // This option and the next ask for guarantees the driver cannot give, so such a request is
    // refused before anything is sent, not run without them.
    if (request.statement_timeout)
        return fail(
            DbError::not_supported("DynamoDB query execution does not support statement timeouts"));
    if (request.enforce_ceiling)
        return fail(
            DbError::not_supported("DynamoDB: database-enforced read-only execution is "
                                   "unsupported; the request was rejected before execution"));
    const auto text = tarvo_db_core::text::trim_white_space(request.statement);
    const auto verb = query_parser::partiql_verb(text);
    if (!verb) {
        auto result = TRY(execute_envelope(request));
        // Replaces the elapsed time with one measured from the start of this call, so both paths
        // count the same span.
        result.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
        return result;
    }
    json body = { { "Statement", std::string(text) } };
    // Bound parameters go with the statement; the service refuses a count that does not match.
    if (!request.params.empty()) {
        json parameters = json::array();
        for (const auto& p : request.params)
            parameters.push_back(value_to_attribute_value(p));
        body["Parameters"] = std::move(parameters);
    }
    auto r = client_->call("ExecuteStatement", body);
    if (!r)
        return fail(request_error(r.error(), region_context()));
    QueryResult result;
    // Other verbs return no rows: their result is empty apart from the elapsed time.
    if (*verb == "select") {
        std::vector<json> items;
        if (auto page = r->find("Items"); page != r->end() && page->is_array())
            items.assign(page->begin(), page->end());
        bool truncated = false;
        if (request.row_limit && items.size() > *request.row_limit) {
            items.resize(*request.row_limit);
            truncated = true;
        }
        // No key names are passed, because the statement's table is not looked up; no column is
        // marked as primary key.
        result = items_to_query_result(items, {});
        // The service's token points behind the whole page. With a row limit of 10 and 25 items
        // received, following it would pass over the 15 rows cut off here, so a truncated result
        // carries no token.
        if (auto n = r->find("NextToken"); !truncated && n != r->end() && n->is_string())
            result.next_page_token = n->get<std::string>();
        result.set_rows_truncated(truncated);
    }
    result.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
    return result;
}

const drv::DriverMetadata& DynamoDriver::metadata() const
{
    return dynamodb_metadata();
}

// The field names are the keys that build_config and extract_values use, so renaming one means
// changing all three places.
const drv::DriverFormDef& DynamoDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        auto text = drv::FormFieldKind::of(drv::FormFieldKindTag::Text);
        auto region = drv::field("region", "Region", text, "us-east-1");
        region.required = true;
        auto profile = drv::field(
            "profile", "Profile", drv::FormFieldKind::of(drv::FormFieldKindTag::AwsProfile), "");
        auto endpoint = drv::field("endpoint", "Endpoint Override", text, "http://localhost:8000");
        auto table = drv::field("table", "Default Table", text, "optional");
        drv::FormSection aws { "AWS", { std::move(region), std::move(profile) }, 5 };
        drv::FormSection target { "Target", { std::move(endpoint), std::move(table) }, 4 };
        return drv::DriverFormDef { { drv::FormTab {
            "main", "Main", { std::move(aws), std::move(target) } } } };
    }();
    return form;
}

// Makes a profile from form text. Optional fields left blank get no entry, and the region is
// checked for presence only; its form is judged when a connection opens.
DbResult<core::ConnectionProfile> DynamoDriver::build_config(const core::FormValues& values) const
{
    const auto region = trimmed(values, "region");
    if (!region)
        return fail(DbError::invalid_profile("AWS Region is required"));
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::DynamoDB;
    p.config.region = *region;
    if (auto e = trimmed(values, "endpoint"))
        p.config.endpoint = *e;
    for (const char* key : { "profile", "table", "access_key_id" })
        if (auto v = trimmed(values, key))
            p.config.options[key] = *v;
    return p;
}

// The way back from build_config. Options that are not set become empty texts, which build_config
// drops again, so a round trip keeps the settings. A profile of another driver gives an empty
// form.
core::FormValues DynamoDriver::extract_values(const core::ConnectionProfile& profile) const
{
    const auto& c = profile.config;
    if (c.kind != core::DriverKind::DynamoDB)
        return {};
    auto option = [&c](const char* key) {
        const auto it = c.options.find(key);
        return it == c.options.end() ? std::string() : it->second;
    };
    core::FormValues out { { "region", c.region }, { "profile", option("profile") },
        { "endpoint", c.endpoint }, { "table", option("table") } };
    if (auto key = option("access_key_id"); !key.empty())
        out["access_key_id"] = key;
    return out;
}

namespace {

    // The probe's answer is the service's only when it lists tables: any other object (a
    // proxy's, a deeply nested one) is no connection.
    DbResult<void> check_list_tables(const json& answer, const DynamoContext& context)
    {
        // An empty list passes: an account without tables is still a working connection.
        if (auto t = answer.find("TableNames"); t != answer.end() && t->is_array())
            return {};
        return fail(DbError::connection(format_sdk_message(
            "response error: the answer to ListTables has no TableNames list", context)));
    }

    DbResult<std::unique_ptr<DynamoConnection>> open(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* secret)
    {
        auto config = TRY(profile_config(profile));
        const auto env = tarvo_aws::process_environment();
        TRY(resolve_target(config, env));
        // Made after resolve_target, which may have filled in the endpoint, so error messages name
        // the one really in use.
        const DynamoContext context { config.region, config.endpoint };
        auto credentials = credentials_for(config, secret, env);
        if (!credentials)
            return fail(
                classify_connection_error(format_sdk_message(credentials.error(), context)));
        // A cancelled connect or test stops the request itself, its connection closed; the
        // same flag later stops a cancelled statement's request.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared three ways, by this stop object, the abort callback and the client,
        // which is what lets either kind of cancel reach a running request.
        auto requests = tarvo_db_core::connection::RequestStop::make(stop);
        // Set up before the probe so that an abort during it takes effect. The callback holds its
        // own reference to the flag.
        const auto stopping
            = tarvo_db_core::connection::on_abort(profile.abort, [stop] { stop->store(true); });
        auto client = std::make_shared<const DynamoClient>(
            config.region, config.endpoint, std::move(*credentials), stop);
        // One small request puts address, region and keys to the test together, before a
        // connection is handed out.
        auto probe = client->call("ListTables", { { "Limit", 1 } });
        if (!probe)
            return fail(classify_connection_error(format_failure(probe.error(), context)));
        TRY(check_list_tables(*probe, context));
        return std::make_unique<DynamoConnection>(config, std::move(client), std::move(requests));
    }

} // namespace

// Uses the first secret, as the secret access key, and leaves the second one unread.
DbResult<std::unique_ptr<core::Connection>> DynamoDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* secret,
    const tarvo_base::SecretString*) const
{
    return std::unique_ptr<core::Connection>(TRY(open(profile, secret)));
}

// Opens a full connection, probe included, and drops it at once. It has no secret to pass, so
// credentials_for leaves a saved access key ID aside.
DbResult<void> DynamoDriver::test_connection(const core::ConnectionProfile& profile) const
{
    TRY(open(profile, nullptr));
    return {};
}

} // namespace tarvo_db_dynamodb::driver
