/*
 * Turns structured requests into MongoDB shell text; nothing here runs a statement. Values take
 * one of two routes: document patches and replacements go through shell_literal and shell_key,
 * which write shell forms such as ObjectId(...), while filters, mutation payloads and aggregation
 * stages are built as JSON and dumped. Reads from a visual query turn the filter tree into a JSON
 * filter, then append projection, sort, limit and skip. A request that has no shell form yields no
 * query, or an error in the case of reads.
 */
#include "db/mongodb/query_generator/query_generator.hpp"

#include "db/core/core/text.hpp"
#include "db/core/data/json_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo_db_mongodb::query_generator {

namespace core = tarvo_db_core::core;

namespace {

    query::GeneratedQuery mongo(std::string statement)
    {
        return { std::move(statement),
            tarvo_db_core::driver::QueryLanguage {
                tarvo_db_core::driver::QueryLanguageKind::MongoQuery, {} } };
    }

    std::string json_string(std::string_view text)
    {
        std::string out;
        core::write_json_string(out, text);
        return out;
    }

    // Compares plain ASCII ranges, so the result does not depend on the locale and a byte of a
    // non-ASCII character is refused, which sends such names to the quoted form.
    bool ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool ascii_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    std::string pretty(const nlohmann::json& json)
    {
        return json.dump(2);
    }

    std::string trim(std::string_view s)
    {
        return std::string(tarvo_db_core::text::trim_white_space(s));
    }

    // Builds MongoDB dot notation: the path {"address", "city"} becomes "address.city".
    std::string joined_path(const std::vector<std::string>& path)
    {
        std::string out;
        for (std::size_t i = 0; i < path.size(); ++i)
            out += (i ? "." : "") + path[i];
        return out;
    }

    // A whole number gets ".0" so that it still reads as a floating value: 3 as a double becomes
    // 3.0, while shell_literal writes the integer 3 as 3. This relies on the formatter leaving the
    // fraction off whole numbers. Infinite and NaN values get no suffix.
    std::string float_literal(double f)
    {
        auto text = core::format_float_positional(f);
        if (std::isfinite(f) && std::trunc(f) == f)
            text += ".0";
        return text;
    }

    // The time is formatted with its nanoseconds set to 0 and the milliseconds are added by hand,
    // because ISODate holds milliseconds. Finer digits are cut, not rounded: 123456789 nanoseconds
    // give ".123".
    std::string date_time_literal(const core::DateTime& dt)
    {
        return fmt::format("ISODate(\"{}T{}.{:03}Z\")", core::format_date(dt.date),
            core::format_time({ dt.time.seconds, 0 }, false), dt.time.nanos / 1'000'000 % 1000);
    }

    std::string compact_pairs(const std::vector<std::pair<std::string, int>>& pairs)
    {
        std::string out = "{";
        for (std::size_t i = 0; i < pairs.size(); ++i)
            out += (i ? "," : "") + json_string(pairs[i].first) + ":"
                + std::to_string(pairs[i].second);
        return out + "}";
    }

    // Only a JSON true counts. A missing key, a number or the string "true" reads as false, so the
    // caller falls back to the single-document method or leaves the option out.
    bool payload_flag(const nlohmann::json& payload, const char* key)
    {
        auto it = payload.find(key);
        return it != payload.end() && it->is_boolean() && it->get<bool>();
    }

    // A missing member reads as {}, which keeps the arguments of the generated call in their
    // places.
    nlohmann::json payload_member(const nlohmann::json& payload, const char* key)
    {
        auto it = payload.find(key);
        return it == payload.end() ? nlohmann::json::object() : *it;
    }

    // Builds what stands to the right of the field name: Eq with 5 gives 5 itself, Gt with 5 gives
    // {"$gt":5}. The raw predicate value is needed only by In, which must know whether the JSON
    // value is already a list.
    nlohmann::ordered_json condition(
        query::Comparator c, const nlohmann::json& value, const query::PredicateValue& raw)
    {
        using C = query::Comparator;
        // The inner braces make a key and value pair, so the library builds an object. With one
        // pair of braces fewer it would build a two-element array.
        auto op = [&](const char* name) { return nlohmann::ordered_json { { name, value } }; };
        switch (c) {
        case C::Eq:
            return value;
        case C::Ne:
            return op("$ne");
        case C::Gt:
            return op("$gt");
        case C::Lt:
            return op("$lt");
        case C::Gte:
            return op("$gte");
        case C::Lte:
            return op("$lte");
        case C::Like:
            return op("$regex");
        case C::ILike: {
            nlohmann::ordered_json out = nlohmann::ordered_json::object();
            out["$regex"] = value;
            out["$options"] = "i";
            return out;
        }
        // A list is used as it is, a single value is wrapped, and an empty predicate leaves the
        // list empty, which matches no document.
        case C::In: {
            nlohmann::json list = nlohmann::json::array();
            if (raw.kind == query::PredicateValue::Kind::List)
                list = value;
            else if (raw.kind == query::PredicateValue::Kind::Single)
                list.push_back(value);
            return nlohmann::ordered_json { { "$in", list } };
        }
        // In MongoDB, equality with null matches a field that is missing as well as one that holds
        // null; the $ne form below leaves out both.
        case C::IsNull:
            return nlohmann::ordered_json { { "$eq", nullptr } };
        case C::IsNotNull:
            return nlohmann::ordered_json { { "$ne", nullptr } };
        }
        // Reached only by a comparator that the switch does not handle, which then acts as
        // equality.
        return value;
    }

} // namespace

// A plain identifier gives db.users; anything else takes the bracket form, so "my-logs" gives
// db["my-logs"] and "2024" gives db["2024"]. The loop starts at 1 because the first character
// follows a stricter rule: no digit.
std::string collection_accessor(std::string_view name)
{
    bool identifier = !name.empty() && (ascii_letter(name[0]) || name[0] == '_');
    for (std::size_t i = 1; identifier && i < name.size(); ++i)
        identifier = ascii_letter(name[i]) || ascii_digit(name[i]) || name[i] == '_';
    if (identifier)
        return "db." + std::string(name);
    return "db[" + json_string(name) + "]";
}

// Unlike collection_accessor, this lets a dollar sign stay bare. A dotted path has to be quoted,
// since address.city is not a valid bare key, and so does an empty key.
std::string shell_key(std::string_view key)
{
    bool bare = !key.empty() && (ascii_letter(key[0]) || key[0] == '$' || key[0] == '_');
    for (std::size_t i = 1; bare && i < key.size(); ++i)
        bare = ascii_letter(key[i]) || ascii_digit(key[i]) || key[i] == '$' || key[i] == '_';
    return bare ? std::string(key) : json_string(key);
}

// Each case dereferences get_if without a check, relying on kind() to name the type that is held,
// so a new kind must be paired with its own type. Arrays and documents recurse: a document with a
// = [1, null] becomes { a: [1, null] }.
std::string shell_literal(const Value& value)
{
    switch (value.kind()) {
    case core::ValueKind::Null:
        return "null";
    case core::ValueKind::Bool:
        return *value.get_if<bool>() ? "true" : "false";
    case core::ValueKind::Int:
        return std::to_string(*value.get_if<std::int64_t>());
    case core::ValueKind::Float:
        return float_literal(*value.get_if<double>());
    case core::ValueKind::Text:
        return json_string(value.get_if<core::Text>()->text);
    case core::ValueKind::Bytes:
        return fmt::format("BinData(0, <{} bytes>)", value.get_if<core::Bytes>()->bytes.size());
    // The text is already JSON and goes in as it stands; quoting it would turn the structure into
    // a string.
    case core::ValueKind::Json:
        return value.get_if<core::Json>()->text;
    case core::ValueKind::Decimal:
        return "Decimal128(" + json_string(value.get_if<core::Decimal>()->text) + ")";
    case core::ValueKind::DateTime:
        return date_time_literal(*value.get_if<core::DateTime>());
    case core::ValueKind::Date:
        // A date without a time is written as midnight UTC, because ISODate needs a full point in
        // time.
        return "ISODate(\"" + core::format_date(*value.get_if<core::Date>()) + "T00:00:00Z\")";
    case core::ValueKind::Time:
        return json_string(core::format_time(*value.get_if<core::Time>(), true));
    case core::ValueKind::Array: {
        std::string out = "[";
        const auto& items = value.get_if<core::Array>()->items;
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + shell_literal(items[i]);
        return out + "]";
    }
    case core::ValueKind::Document: {
        const auto& entries = value.get_if<core::Document>()->entries;
        // Handled apart because the general form would leave two blanks between the braces.
        if (entries.empty())
            return "{}";
        std::string out = "{ ";
        bool first = true;
        for (const auto& [k, v] : entries) {
            out += (first ? "" : ", ") + shell_key(k) + ": " + shell_literal(v);
            first = false;
        }
        return out + " }";
    }
    case core::ValueKind::ObjectId:
        return "ObjectId(" + json_string(value.get_if<core::ObjectId>()->text) + ")";
    case core::ValueKind::Unsupported:
        return "<" + value.get_if<core::Unsupported>()->text + ">";
    }
    return "null";
}

// Writes the filter that picks out one document, with the fields in the order given: an _id of 7
// becomes { _id: 7 }.
std::string identity_literal(const Identity& identity)
{
    std::string body;
    for (std::size_t i = 0; i < identity.size(); ++i)
        body += (i ? ", " : "") + shell_key(identity[i].first) + ": "
            + shell_literal(identity[i].second);
    return "{ " + body + " }";
}

nlohmann::json literal_to_value(const query::LiteralValue& l)
{
    using K = query::LiteralValue::Kind;
    switch (l.kind) {
    case K::Text:
    case K::SecondText:
        return l.text;
    case K::Integer:
        return l.integer;
    case K::Float:
        // JSON has no NaN or infinity, so such values become null here rather than at dump time.
        return std::isfinite(l.floating) ? nlohmann::json(l.floating) : nlohmann::json(nullptr);
    case K::Boolean:
        return l.boolean;
    case K::Null:
        return nullptr;
    }
    return nullptr;
}

// No result means that the node sets no condition, which the parent group then skips. An And of a
// = 1 and a predicate with a blank column therefore shrinks to {"a":1}, while two usable children
// give {"$and":[{"a":1},{"b":2}]}.
std::optional<nlohmann::ordered_json> filter_node_to_value(const query::FilterNode& node)
{
    if (const auto* group = std::get_if<query::FilterNode::Group>(&node.node)) {
        std::vector<nlohmann::ordered_json> children;
        for (const auto& child : group->children)
            if (auto v = filter_node_to_value(child))
                children.push_back(std::move(*v));
        if (children.empty())
            return std::nullopt;
        // A single remaining child needs no $and or $or around it, as both would mean the same as
        // the child itself.
        if (children.size() == 1)
            return std::move(children.front());
        const char* op = group->conjunction == query::Conjunction::And ? "$and" : "$or";
        return nlohmann::ordered_json { { op, children } };
    }
    const auto& p = std::get<query::Predicate>(node.node);
    const auto column = trim(p.column);
    if (column.empty())
        return std::nullopt;
    // Shapes the value by its kind, not by the comparator: null for an empty value or a single one
    // with nothing in it, and an array for a list, even a list of one.
    nlohmann::json value;
    switch (p.value.kind) {
    case query::PredicateValue::Kind::Empty:
        value = nullptr;
        break;
    case query::PredicateValue::Kind::Single:
        value = p.value.values.empty() ? nlohmann::json(nullptr)
                                       : literal_to_value(p.value.values.front());
        break;
    case query::PredicateValue::Kind::List:
        value = nlohmann::json::array();
        for (const auto& l : p.value.values)
            value.push_back(literal_to_value(l));
        break;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out[column] = condition(p.comparator, value, p.value);
    return out;
}

// The kind selects the call and how the payload is read: delete and update take named members from
// it, while for an insert the payload is the document or the array of documents. An unknown kind
// gives no query.
std::optional<query::GeneratedQuery> MongoShellGenerator::document_mutation(
    std::string_view kind, std::string_view collection, const nlohmann::json& payload) const
{
    const std::string prefix = "db." + std::string(collection) + ".";
    if (kind == delete_kind) {
        const char* method = payload_flag(payload, "many") ? "deleteMany" : "deleteOne";
        return mongo(prefix + method + "(" + pretty(payload_member(payload, "filter")) + ")");
    }
    if (kind == update_kind) {
        const char* method = payload_flag(payload, "many") ? "updateMany" : "updateOne";
        std::string text = prefix + method + "(" + pretty(payload_member(payload, "filter")) + ", "
            + pretty(payload_member(payload, "update"));
        // Written only when the flag is set, so a plain update keeps its two arguments.
        if (payload_flag(payload, "upsert"))
            text += ", { upsert: true }";
        return mongo(text + ")");
    }
    // A lone document is wrapped in an array so that one count decides the method: both a bare
    // document and an array of one give insertOne, with the brackets dropped.
    if (kind == insert_kind) {
        const nlohmann::json documents
            = payload.is_array() ? payload : nlohmann::json::array({ payload });
        if (documents.size() == 1)
            return mongo(prefix + "insertOne(" + pretty(documents.front()) + ")");
        return mongo(prefix + "insertMany(" + pretty(documents) + ")");
    }
    return std::nullopt;
}

// Handles only the engine's own mutations; any other kind of change in the spec gives no query.
std::optional<query::GeneratedQuery> MongoShellGenerator::generate_mutation(
    const query::MutationSpec& spec) const
{
    const auto* m = std::get_if<query::EngineMutation>(&spec.change);
    if (!m)
        return std::nullopt;
    return document_mutation(m->kind, m->collection, core::to_json_value(m->payload));
}

// Writes an updateOne that touches only the named paths. With _id 7, a.b set to 1 and c removed,
// it gives updateOne({ _id: 7 }, { $set: { "a.b": 1 }, $unset: { c: "" } }). With nothing to set
// or remove there is no statement.
std::optional<query::GeneratedQuery> MongoShellGenerator::document_patch_query(
    const query::DocumentPatchRequest& spec) const
{
    if (spec.set.empty() && spec.unset.empty())
        return std::nullopt;
    std::vector<std::string> parts;
    if (!spec.set.empty()) {
        std::string set;
        for (std::size_t i = 0; i < spec.set.size(); ++i)
            set += (i ? ", " : "") + shell_key(joined_path(spec.set[i].first)) + ": "
                + shell_literal(spec.set[i].second);
        parts.push_back("$set: { " + set + " }");
    }
    if (!spec.unset.empty()) {
        std::string unset;
        // MongoDB ignores the value given to $unset, so the empty string only fills the place.
        for (std::size_t i = 0; i < spec.unset.size(); ++i)
            unset += (i ? ", " : "") + shell_key(joined_path(spec.unset[i])) + ": \"\"";
        parts.push_back("$unset: { " + unset + " }");
    }
    std::string ops;
    for (std::size_t i = 0; i < parts.size(); ++i)
        ops += (i ? ", " : "") + parts[i];
    return mongo(collection_accessor(spec.collection) + ".updateOne("
        + identity_literal(spec.identity) + ", { " + ops + " })");
}

// Replaces the whole document, so fields absent from the body are lost, unlike with a patch. For
// _id 7 and the document {_id: 7, a: 1} it gives replaceOne({ _id: 7 }, { a: 1 }).
std::optional<query::GeneratedQuery> MongoShellGenerator::document_replace_query(
    const query::DocumentReplaceRequest& spec) const
{
    std::string body;
    if (const auto* doc = spec.document.get_if<core::Document>()) {
        std::string entries;
        for (const auto& [k, v] : doc->entries) {
            // Top-level fields that are part of the identity are left out of the body. For _id,
            // MongoDB keeps the stored value when the replacement does not carry one.
            const bool identity = std::any_of(spec.identity.begin(), spec.identity.end(),
                [&](const auto& pair) { return pair.first == k; });
            if (identity)
                continue;
            // The separator depends on what has been written so far, not on an index, because the
            // first field may have been skipped.
            entries += (entries.empty() ? "" : ", ") + shell_key(k) + ": " + shell_literal(v);
        }
        body = "{ " + entries + " }";
    } else {
        // A value that is not a Document is written whole, without removing identity fields.
        body = shell_literal(spec.document);
    }
    return mongo(collection_accessor(spec.collection) + ".replaceOne("
        + identity_literal(spec.identity) + ", " + body + ")");
}

query::GeneratedQuery MongoShellGenerator::aggregate(
    std::string_view collection, const std::vector<nlohmann::json>& stages) const
{
    return mongo(
        collection_accessor(collection) + ".aggregate(" + pretty(nlohmann::json(stages)) + ")");
}

// The body must parse as a JSON array; bad JSON or a single stage object gives no query. The
// stages themselves are not checked.
std::optional<query::GeneratedQuery> MongoShellGenerator::aggregate_query(
    const query::EngineGeneratorRequest& request) const
{
    auto stages = tarvo_db_core::data::read_json(request.body, 128);
    if (!stages || !stages->is_array())
        return std::nullopt;
    return aggregate(request.collection, stages->get<std::vector<nlohmann::json>>());
}

// Refuses what find() cannot express before any text is built, so a caller gets an error and not a
// query that silently drops a join or a grouping. Filter age > 18 on users, sorted by name
// descending, limit 10 and offset 20, gives
// db.users.find({"age":{"$gt":18}}).sort({"name":-1}).limit(10).skip(20).
query::GenResult<std::optional<query::GeneratedQuery>> MongoShellGenerator::generate_read_from_spec(
    const query::VisualQuery& spec) const
{
    using query::QueryGenError;
    if (!spec.joins.empty())
        return tarvo_base::fail(
            QueryGenError::invalid_spec("MongoDB find() does not support joins"));
    if (!spec.group_by.empty() || !spec.aggregates.empty() || spec.having)
        return tarvo_base::fail(QueryGenError::invalid_spec(
            "MongoDB find() does not support GROUP BY / HAVING / aggregates"));
    if (trim(spec.from.name).empty())
        return tarvo_base::fail(
            QueryGenError::invalid_spec("MongoDB find() requires a collection name"));
    // Starts as {} because the projection is the second argument of find(), so a filter has to be
    // written even when there is no condition.
    nlohmann::ordered_json filter = nlohmann::ordered_json::object();
    if (spec.filter)
        if (auto v = filter_node_to_value(*spec.filter))
            filter = std::move(*v);
    std::string text = collection_accessor(spec.from.name) + ".find(" + filter.dump();
    // Pairs in the order given, a name given twice written twice, as compact JSON.
    std::vector<std::pair<std::string, int>> projection;
    if (spec.columns)
        for (const auto& c : *spec.columns) {
            const auto& name = c.alias ? *c.alias : c.column;
            if (!trim(name).empty())
                projection.emplace_back(name, 1);
        }
    if (!projection.empty())
        text += ", " + compact_pairs(projection);
    text += ")";
    // Kept as a list because the order matters to the result: MongoDB sorts by the first key and
    // uses later ones to break ties.
    std::vector<std::pair<std::string, int>> sort;
    for (const auto& s : spec.order_by) {
        if (!trim(s.column).empty())
            sort.emplace_back(s.column, s.descending ? -1 : 1);
    }
    if (!sort.empty())
        text += ".sort(" + compact_pairs(sort) + ")";
    if (spec.limit)
        text += fmt::format(".limit({})", *spec.limit);
    // MongoDB applies the skip before the limit whatever the order of the calls, so writing it
    // last does not change which documents come back.
    if (spec.offset != 0)
        text += fmt::format(".skip({})", spec.offset);
    return mongo(std::move(text));
}

const MongoShellGenerator& MongoShellGenerator::instance()
{
    static const MongoShellGenerator generator;
    return generator;
}

} // namespace tarvo_db_mongodb::query_generator
