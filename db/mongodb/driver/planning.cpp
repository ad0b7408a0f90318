/*
 * Translates the program's neutral requests (browse, count, aggregate, mutation) into MongoDB
 * statements, without contacting a server. Semantic filters become JSON filter documents by
 * recursion over their tree; plan_mongo_semantic_request picks the planner by request kind and
 * puts that JSON into shell text, or into a JSON statement for aggregates. Failures travel back as
 * results, so the first bad child, field or name ends the whole plan. MongoDialect is the separate
 * part that writes single values as shell literals.
 */
#include "db/mongodb/driver/planning.hpp"

#include "db/core/data/json_read.hpp"
#include "db/core/query/document_checks.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "db/mongodb/query_generator/query_generator.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace tarvo_db_mongodb::driver {

namespace core = tarvo_db_core::core;
using tarvo_db_core::driver::WhereOperator;

namespace {

    tarvo_db_core::driver::QueryLanguage mongo_language()
    {
        return { tarvo_db_core::driver::QueryLanguageKind::MongoQuery, {} };
    }

    // Quotes included, ready to be placed in shell text: a JSON string is also a valid shell
    // string.
    std::string json_string(std::string_view text)
    {
        std::string out;
        core::write_json_string(out, text);
        return out;
    }

    // Gives MongoDB's dotted path: the segments "address" and "city" become "address.city", and so
    // does a column "city" with table "address". Only an empty segment list fails, with the
    // caller's message.
    DbResult<std::string> field_path(
        const query::SemanticFieldRef& field, const char* empty_message)
    {
        if (const auto* path = std::get_if<std::vector<std::string>>(&field.target)) {
            if (path->empty())
                return tarvo_base::fail(query_error(empty_message));
            std::string out;
            for (std::size_t i = 0; i < path->size(); ++i)
                out += (i ? "." : "") + (*path)[i];
            return out;
        }
        const auto& c = std::get<query::ColumnRef>(field.target);
        return c.table ? *c.table + "." + c.name : c.name;
    }

    // The same dotted join for grouping, aggregated and sorted columns. Where the name is also
    // checked as an output field, a column with a table is therefore refused for its dot.
    std::string column_name(const query::ColumnRef& c)
    {
        return c.table ? fmt::format("{}.{}", *c.table, c.name) : c.name;
    }

    std::string base64(const std::vector<std::uint8_t>& bytes)
    {
        // Base64 takes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also
        // writes a closing NUL, hence the extra 1. Four bytes give 4 * ((4 + 2) / 3) + 1 = 9; the
        // call returns 8, the length without the NUL, and the resize cuts to it. No bytes give an
        // empty text.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
            static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    std::string rfc3339(const core::DateTime& dt)
    {
        // The offset is appended, not computed: the value is taken to be in UTC already.
        return core::format_date(dt.date) + "T" + core::format_time(dt.time, true) + "+00:00";
    }

    // Absent text gives an empty optional, which is no error; the caller decides what that means.
    DbResult<std::optional<nlohmann::json>> request_filter(const std::optional<std::string>& text)
    {
        if (!text)
            return std::optional<nlohmann::json>();
        auto json = tarvo_db_core::data::read_json(*text, 128);
        // The relaxed reading is tried only after the strict one fails, so text that is already
        // valid JSON is never rewritten. When both fail, the error reported is that of the second
        // attempt.
        if (!json)
            json = tarvo_db_core::data::read_json(
                tarvo_db_core::query::normalize_relaxed_json(*text), 128);
        if (!json)
            return tarvo_base::fail(query_error("Invalid JSON: " + json.error()));
        return std::optional<nlohmann::json>(std::move(*json));
    }

    query::SemanticPlan one_query(
        std::string statement, std::optional<std::string> database, bool mutates)
    {
        query::SemanticPlan plan;
        plan.queries.push_back({ std::move(statement), std::move(database), mongo_language() });
        plan.mutates = mutates;
        return plan;
    }

} // namespace

std::string pretty_json(const nlohmann::json& json)
{
    return json.dump(2);
}

// Gives the condition without its field: "$gt" and 5 become {"$gt": 5}, which the caller then puts
// under the path.
DbResult<nlohmann::json> mongo_operator_filter(
    std::string_view op, const std::optional<core::Value>& value)
{
    if (!value)
        return tarvo_base::fail(query_error("MongoDB semantic filter requires a value"));
    // The double braces matter: nlohmann reads a list of pairs that start with a string as an
    // object, while a single pair of braces would give the array ["$gt", 5].
    return nlohmann::json { { std::string(op), core::to_json_value(*value) } };
}

DbResult<nlohmann::json> mongo_logical_filter_json(
    std::string_view op, const std::vector<query::SemanticFilter>& children)
{
    // The server refuses $and and $or with an empty list, so this is caught while planning.
    if (children.empty())
        return tarvo_base::fail(query_error(fmt::format(
            "MongoDB semantic filter '{}' requires at least one child expression", op)));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& child : children)
        list.push_back(TRY(mongo_filter_json_from_semantic(child)));
    return nlohmann::json { { std::string(op), std::move(list) } };
}

// Walks the tree together with mongo_logical_filter_json: And and Or nodes go there and come back
// here for each child, Not recurses directly, and a predicate is a leaf that ends the descent.
DbResult<nlohmann::json> mongo_filter_json_from_semantic(const query::SemanticFilter& filter)
{
    if (const auto* a = std::get_if<query::SemanticFilter::And>(&filter.node))
        return mongo_logical_filter_json("$and", a->children);
    if (const auto* o = std::get_if<query::SemanticFilter::Or>(&filter.node))
        return mongo_logical_filter_json("$or", o->children);
    // Negation is written as $nor with a single entry, because $not applies to one field's
    // condition and cannot stand over a whole filter. Not(age = 30) gives {"$nor": [{"age": 30}]}.
    if (const auto* n = std::get_if<query::SemanticFilter::Not>(&filter.node)) {
        if (n->child.empty())
            return tarvo_base::fail(query_error(
                "MongoDB semantic filter '$nor' requires at least one child expression"));
        auto child = TRY(mongo_filter_json_from_semantic(n->child.front()));
        return nlohmann::json { { "$nor", nlohmann::json::array({ std::move(child) }) } };
    }
    // The three logical kinds have returned by now, so the node must be a predicate; std::get
    // would throw on anything else.
    const auto& p = std::get<query::SemanticPredicate>(filter.node);
    const auto path = TRY(
        field_path(p.field, "MongoDB semantic filter path must contain at least one segment"));
    auto wrap = [&](nlohmann::json condition) {
        return nlohmann::json { { path, std::move(condition) } };
    };
    switch (p.op) {
    // Equality is the bare value under the path, such as {"age": 30}, with no operator. It does
    // not pass through mongo_operator_filter, so the check for a missing value is repeated here.
    case WhereOperator::Eq:
        if (!p.value)
            return tarvo_base::fail(query_error("MongoDB semantic filter requires a value"));
        return wrap(core::to_json_value(*p.value));
    case WhereOperator::Ne:
        return wrap(TRY(mongo_operator_filter("$ne", p.value)));
    case WhereOperator::Gt:
        return wrap(TRY(mongo_operator_filter("$gt", p.value)));
    case WhereOperator::Gte:
        return wrap(TRY(mongo_operator_filter("$gte", p.value)));
    case WhereOperator::Lt:
        return wrap(TRY(mongo_operator_filter("$lt", p.value)));
    case WhereOperator::Lte:
        return wrap(TRY(mongo_operator_filter("$lte", p.value)));
    case WhereOperator::Regex:
        return wrap(TRY(mongo_operator_filter("$regex", p.value)));
    // Needs no value. In MongoDB {"field": null} matches documents where the field is null and
    // also those that lack it.
    case WhereOperator::Null:
        return wrap(nullptr);
    case WhereOperator::In:
        return wrap(TRY(mongo_operator_filter("$in", p.value)));
    case WhereOperator::NotIn:
        return wrap(TRY(mongo_operator_filter("$nin", p.value)));
    // And, Or and Not are refused here because this is the operator of a single predicate;
    // combinations arrive as nodes of their own. With no default label, a compiler that checks
    // switches over enums can point out an operator added later.
    case WhereOperator::Like:
    case WhereOperator::ILike:
    case WhereOperator::Contains:
    case WhereOperator::Overlap:
    case WhereOperator::ContainsAll:
    case WhereOperator::ContainsAny:
    case WhereOperator::Size:
    case WhereOperator::And:
    case WhereOperator::Or:
    case WhereOperator::Not:
        break;
    }
    return tarvo_base::fail(core::DbError::not_supported(
        fmt::format("MongoDB semantic filters do not support operator {}",
            tarvo_db_core::driver::where_operator_name(p.op))));
}

// The semantic filter wins and the JSON one is then ignored. With neither, the result is an empty
// optional.
DbResult<std::optional<nlohmann::json>> mongo_filter_json_from_request(
    const std::optional<nlohmann::json>& json_filter,
    const std::optional<query::SemanticFilter>& semantic)
{
    if (semantic)
        return std::optional<nlohmann::json>(TRY(mongo_filter_json_from_semantic(*semantic)));
    return json_filter;
}

DbResult<BsonPtr> mongo_filter_document_from_request(
    const std::optional<nlohmann::json>& json_filter,
    const std::optional<query::SemanticFilter>& semantic)
{
    const auto filter = TRY(mongo_filter_json_from_request(json_filter, semantic));
    // An empty document matches every document, which is what no filter means.
    if (!filter)
        return new_document();
    // Uses the default hex reading, so a text of exactly 24 hexadecimal digits in a filter is
    // compared as an ObjectId. A filter that is valid JSON but no object, such as a list, fails
    // here.
    return json_to_bson_doc(*filter);
}

// "total" and "a$b" pass; "$total" and "a.b" do not. The label only words the message.
DbResult<void> validate_mongo_output_field_name(std::string_view name, std::string_view label)
{
    if (name.empty())
        return tarvo_base::fail(
            query_error(fmt::format("MongoDB aggregate {} cannot be empty", label)));
    if (name.starts_with('$') || name.find('.') != std::string_view::npos)
        return tarvo_base::fail(core::DbError::not_supported(fmt::format(
            "MongoDB aggregate {} '{}' is not supported because output field names cannot contain "
            "'.' or start with '$'",
            label, name)));
    return {};
}

// Builds the pipeline in SQL's order of evaluation: filter, group, reshape, having, sort, limit.
// Grouping by city with the sum of amount as total gives {"$group": {"_id": {"city": "$city"},
// "total": {"$sum": "$amount"}}}, then {"$project": {"_id": 0, "city": "$_id.city", "total":
// "$total"}}.
DbResult<query::SemanticPlan> plan_mongo_aggregate(const query::AggregateRequest& request)
{
    if (request.aggregates.empty())
        return tarvo_base::fail(
            query_error("MongoDB aggregate request requires at least one aggregation"));
    nlohmann::json stages = nlohmann::json::array();
    // Placed first so that it sees the source documents and cuts down what is grouped.
    if (request.filter)
        stages.push_back({ { "$match", TRY(mongo_filter_json_from_semantic(*request.filter)) } });
    nlohmann::json key = nlohmann::json::object();
    nlohmann::json group = nlohmann::json::object();
    // $project keeps _id unless told otherwise. Turning it off, and lifting each key out of
    // "$_id." below, gives flat rows with the grouping columns beside the aggregates.
    nlohmann::json projection = { { "_id", 0 } };
    for (const auto& column : request.group_by) {
        const auto name = column_name(column);
        TRY(validate_mongo_output_field_name(name, "group-by column"));
        key[name] = "$" + name;
        projection[name] = "$_id." + name;
    }
    // A null _id puts all documents into one group, so an aggregate without grouping gives a
    // single row, or none when no document reaches the stage.
    group["_id"] = request.group_by.empty() ? nlohmann::json(nullptr) : key;
    for (const auto& a : request.aggregates) {
        TRY(validate_mongo_output_field_name(a.alias, "aggregation alias"));
        const std::optional<std::string> c
            = a.column ? std::optional(column_name(*a.column)) : std::nullopt;
        // Gives the field reference, "amount" as "$amount", or an error that names the function.
        // Count does without it, since its column is optional.
        auto needs = [&](const char* function) -> DbResult<std::string> {
            if (!c)
                return tarvo_base::fail(
                    query_error(fmt::format("MongoDB {} aggregate requires a column", function)));
            return "$" + *c;
        };
        nlohmann::json accumulator;
        switch (a.function) {
        case query::AggregateFunction::Count:
            // Counting a column counts its non-null values, as in SQL: each document adds 1 or 0.
            // For the values 5, null and a missing field the sum is 1 + 0 + 0 = 1. The $ifNull
            // step is needed because an aggregation expression treats a missing field as different
            // from null and would count it.
            if (c) {
                nlohmann::json if_null = nlohmann::json::object();
                if_null["$ifNull"] = nlohmann::json::array({ "$" + *c, nullptr });
                nlohmann::json ne = nlohmann::json::object();
                ne["$ne"] = nlohmann::json::array({ if_null, nullptr });
                nlohmann::json cond = nlohmann::json::object();
                cond["$cond"] = nlohmann::json::array({ ne, 1, 0 });
                accumulator = nlohmann::json::object();
                accumulator["$sum"] = std::move(cond);
            } else {
                accumulator = nlohmann::json::object();
                // Without a column every document adds 1, so this counts documents.
                accumulator["$sum"] = 1;
            }
            break;
        case query::AggregateFunction::Sum:
            accumulator = { { "$sum", TRY(needs("SUM")) } };
            break;
        case query::AggregateFunction::Avg:
            accumulator = { { "$avg", TRY(needs("AVG")) } };
            break;
        case query::AggregateFunction::Min:
            accumulator = { { "$min", TRY(needs("MIN")) } };
            break;
        case query::AggregateFunction::Max:
            accumulator = { { "$max", TRY(needs("MAX")) } };
            break;
        }
        group[a.alias] = std::move(accumulator);
        // The alias must be named in the projection too, because $project drops fields it does not
        // list.
        projection[a.alias] = "$" + a.alias;
    }
    stages.push_back({ { "$group", std::move(group) } });
    stages.push_back({ { "$project", std::move(projection) } });
    // Comes after $project, so it filters on aliases and flat column names; before that stage the
    // grouping columns would still sit under _id.
    if (request.having)
        stages.push_back({ { "$match", TRY(mongo_filter_json_from_semantic(*request.having)) } });
    if (!request.order_by.empty()) {
        nlohmann::json sort = nlohmann::json::object();
        for (const auto& o : request.order_by) {
            const auto name = column_name(o.column);
            // Sorting also runs on the projected rows, so its names are held to the rule for
            // output fields.
            TRY(validate_mongo_output_field_name(name, "field"));
            sort[name] = o.direction == query::SortDirection::Desc ? -1 : 1;
        }
        stages.push_back({ { "$sort", std::move(sort) } });
    }
    // After the sort, so the limit keeps the first rows in the requested order.
    if (request.limit)
        stages.push_back({ { "$limit", *request.limit } });
    nlohmann::json statement
        = { { "aggregate", std::move(stages) }, { "collection", request.table } };
    // The schema stands in when no database is named. The name goes both into the statement and
    // beside it in the plan; with neither, the statement has no "database" key.
    std::optional<std::string> database = request.database ? request.database : request.schema;
    if (database)
        statement["database"] = *database;
    return one_query(pretty_json(statement), database, false);
}

namespace {

    // A browse's or count's filter: its semantic filter when it has one (the JSON text is then
    // not read), else its JSON text, else the empty document.
    DbResult<nlohmann::json> planned_filter(const std::optional<std::string>& filter_json,
        const std::optional<query::SemanticFilter>& semantic)
    {
        if (semantic)
            return TRY(mongo_filter_json_from_semantic(*semantic));
        return TRY(request_filter(filter_json)).value_or(nlohmann::json::object());
    }

} // namespace

// For "shop" and "orders" gives db.getSiblingDB("shop").getCollection("orders"). Going through
// getCollection lets a name hold hyphens or spaces, or equal a shell method, which db.orders style
// access does not. Written as JSON strings, a quote in a name stays part of the name.
std::string mongo_collection_shell_prefix(std::string_view database, std::string_view collection)
{
    return "db.getSiblingDB(" + json_string(database) + ").getCollection(" + json_string(collection)
        + ")";
}

// Browse and count fall back to `default_database` only in the shell text; the plan's own database
// field keeps just what the request named.
DbResult<query::SemanticPlan> plan_mongo_semantic_request(
    const query::SemanticRequest& request, const std::optional<std::string>& default_database)
{
    using K = query::SemanticRequestKind;
    switch (request.kind()) {
    case K::Aggregate:
        return plan_mongo_aggregate(std::get<query::AggregateRequest>(request.request));
    case K::CollectionBrowse: {
        const auto& b = std::get<query::CollectionBrowseRequest>(request.request);
        auto filter = TRY(planned_filter(b.filter_json, b.semantic_filter));
        const auto database = b.database ? b.database : default_database;
        // With no filter, offset 20 and limit 10 the text is
        // db.getSiblingDB("shop").getCollection("orders").find({}).skip(20).limit(10). A zero
        // offset leaves out the skip, while the limit is always written.
        std::string text = mongo_collection_shell_prefix(database.value_or(""), b.collection)
            + ".find(" + pretty_json(filter) + ")";
        if (b.offset != 0)
            text += fmt::format(".skip({})", b.offset);
        text += fmt::format(".limit({})", b.limit);
        return one_query(std::move(text), b.database, false);
    }
    case K::CollectionCount: {
        const auto& c = std::get<query::CollectionCountRequest>(request.request);
        auto filter = TRY(planned_filter(c.filter_json, c.semantic_filter));
        const auto database = c.database ? c.database : default_database;
        return one_query(mongo_collection_shell_prefix(database.value_or(""), c.collection)
                + ".countDocuments(" + pretty_json(filter) + ")",
            c.database, false);
    }
    case K::Mutation: {
        const auto& m = std::get<query::MutationSpec>(request.request);
        // The generator returns nothing for a mutation it cannot express, which becomes a "not
        // supported" error. The plan names no database for its statement and is marked as
        // mutating.
        auto generated = query_generator::MongoShellGenerator::instance().generate_mutation(m);
        if (!generated)
            return tarvo_base::fail(core::DbError::not_supported(
                "MongoDB semantic planning does not support this mutation"));
        query::SemanticPlan plan;
        plan.queries.push_back(
            { std::move(generated->statement), std::nullopt, generated->language });
        plan.mutates = true;
        return plan;
    }
    case K::TableBrowse:
    case K::TableCount:
    case K::Explain:
    case K::Describe:
        break;
    }
    return tarvo_base::fail(
        core::DbError::not_supported("MongoDB semantic planning does not support this request"));
}

// Returned unchanged: MongoDB has no identifier quoting. Shell text that needs a name as a string
// gets it from mongo_collection_shell_prefix.
std::string MongoDialect::quote_identifier(std::string_view identifier) const
{
    return std::string(identifier);
}

std::string MongoDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    return schema ? *schema + "." + std::string(table) : std::string(table);
}

// Escapes only, without adding quotes around the result: a"b becomes a\"b. value_to_literal does
// not use it; json_quoted there also writes the quotes.
std::string MongoDialect::escape_string(std::string_view text) const
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

namespace {

    std::string json_quoted(std::string_view text)
    {
        std::string out;
        core::write_json_string(out, text);
        return out;
    }

} // namespace

// Calls itself for arrays and documents, so nested values follow the same rules at any depth. BSON
// types that JSON lacks are written as shell constructors such as ObjectId(...), ISODate(...) and
// BinData(...).
std::string MongoDialect::value_to_literal(const core::Value& value) const
{
    switch (value.kind()) {
    case core::ValueKind::Null:
        return "null";
    case core::ValueKind::Bool:
        return *value.get_if<bool>() ? "true" : "false";
    case core::ValueKind::Int:
        return std::to_string(*value.get_if<std::int64_t>());
    case core::ValueKind::Float:
        return core::format_float_positional(*value.get_if<double>());
    // Texts, keys and the texts inside ObjectId(...) as JSON strings: quotes, backslashes and
    // control characters escaped, so that no text can end its quotes.
    case core::ValueKind::Text:
        return json_quoted(value.get_if<core::Text>()->text);
    case core::ValueKind::Bytes:
        // The leading 0 is BSON's generic binary subtype. The bytes 1, 2, 3 give BinData(0,
        // "AQID"); the base64 alphabet has no quote or backslash, so no escaping is needed.
        return "BinData(0, \"" + base64(value.get_if<core::Bytes>()->bytes) + "\")";
    // A JSON text goes as it is only when it is JSON, a decimal only when it is a number: either
    // may hold any text when it was read from a file.
    case core::ValueKind::Json: {
        // The JSON reader stops at a NUL and accepts what came before it, so a text holding
        // one is no JSON here.
        const auto& text = value.get_if<core::Json>()->text;
        return text.find('\0') == std::string::npos && nlohmann::json::accept(text) ? text : "null";
    }
    case core::ValueKind::Decimal: {
        const auto& text = value.get_if<core::Decimal>()->text;
        return tarvo_db_core::sql::is_plain_number(text) ? text : "null";
    }
    case core::ValueKind::DateTime:
        return "ISODate(\"" + rfc3339(*value.get_if<core::DateTime>()) + "\")";
    case core::ValueKind::Date:
        // BSON has no type for a day alone, so a date becomes midnight UTC of that day.
        return "ISODate(\"" + core::format_date(*value.get_if<core::Date>()) + "T00:00:00Z\")";
    case core::ValueKind::Time:
        // BSON has no time of day either; it is kept as text.
        return "\"" + core::format_time(*value.get_if<core::Time>(), true) + "\"";
    case core::ValueKind::Array: {
        std::string out = "[";
        const auto& items = value.get_if<core::Array>()->items;
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + value_to_literal(items[i]);
        return out + "]";
    }
    case core::ValueKind::Document: {
        std::string out = "{";
        bool first = true;
        // Entries are written in their stored order, since field order is part of a BSON document.
        // Keys are quoted without exception, so one with a dot, a space or a leading '$' still
        // reads as a key.
        for (const auto& [k, v] : value.get_if<core::Document>()->entries) {
            out += (first ? "" : ", ") + json_quoted(k) + ": " + value_to_literal(v);
            first = false;
        }
        return out + "}";
    }
    case core::ValueKind::ObjectId:
        return "ObjectId(" + json_quoted(value.get_if<core::ObjectId>()->text) + ")";
    // Written as a marked text rather than null, so the result shows that a value was there.
    case core::ValueKind::Unsupported:
        return json_quoted("UNSUPPORTED<" + value.get_if<core::Unsupported>()->text + ">");
    }
    // Reached only by a kind outside the cases above.
    return "null";
}

// Built on the first call and shared from then on; the returned reference stays valid until
// program exit.
const MongoDialect& MongoDialect::instance()
{
    static const MongoDialect dialect;
    return dialect;
}

} // namespace tarvo_db_mongodb::driver
