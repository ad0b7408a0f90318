// Rendering a visual document query: validation, the filter, projection and sort documents,
// the aggregation pipeline and the shell preview.

#include "db/core/core/value.hpp"
#include "db/core/data/json_read.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/mongodb/document_codec/document_codec.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvo_db_mongodb::document_codec {

namespace core = tarvo_db_core::core;
using query::DocumentFilterGroup;
using query::DocumentOperator;
using query::DocumentValue;
using tarvo_db_mongodb::driver::query_error;

namespace {

    // Returns an owned string, so the trimmed name can be stored after the argument is gone.
    // Validation and pipeline rendering both trim accumulator names and fields through here, which
    // keeps the checked text and the rendered text the same.
    std::string trim(std::string_view s)
    {
        return std::string(tarvo_db_core::driver::trim_unicode(s));
    }

    // Wraps a value under one key, such as `$gt` and 5 into {"$gt": 5}. Assigning by key avoids
    // nlohmann's guess between array and object for a braced list.
    Json single(std::string key, Json value)
    {
        Json out = Json::object();
        out[std::move(key)] = std::move(value);
        return out;
    }

    // Splits milliseconds since the epoch into days, seconds of the day and milliseconds. Plain
    // integer division rounds toward zero, so negative inputs take a separate branch that rounds
    // down and keeps both remainders non-negative. For -1, secs is -1, ms is 999, days is -1 and
    // time_of_day is 86399, the last millisecond of the day before the epoch.
    std::string date_text(std::int64_t millis)
    {
        const std::int64_t secs = millis >= 0 ? millis / 1000 : -((-(millis + 1)) / 1000) - 1;
        const auto ms = static_cast<std::uint32_t>(millis - secs * 1000);
        const std::int64_t days = secs >= 0 ? secs / 86400 : -((-(secs + 1)) / 86400) - 1;
        const auto date = core::civil_from_days(days);
        const auto time_of_day = static_cast<std::uint32_t>(secs - days * 86400);
        return fmt::format("{}T{}.{:03}Z", core::format_date(date),
            core::format_time({ time_of_day, 0 }, false), ms);
    }

    // Meant for non-finite input: whatever is not NaN is reported as an infinity, with its sign
    // taken from the comparison with zero. The text goes into an error message, not into a query.
    std::string float_text(double d)
    {
        if (std::isnan(d))
            return "NaN";
        return d < 0 ? "-inf" : "inf";
    }

    // Declared ahead because the two recurse into each other: a value may hold a whole condition
    // group, whose conditions hold values again.
    DbResult<Json> value_json(const DocumentValue& v);
    DbResult<Json> filter_document(const DocumentFilterGroup& group);

    // Refuses text that has the form of an ObjectId, since the rendered string would run as an
    // ObjectId and match different documents. Failing here makes the caller choose the ObjectId
    // value type explicitly. Regex patterns pass through the same check.
    DbResult<Json> text_value(const std::string& text)
    {
        if (tarvo_db_mongodb::driver::is_object_id_hex(text))
            return tarvo_base::fail(query_error(fmt::format(
                "`{}` would run as an ObjectId, not as text; use an ObjectId value instead",
                text)));
        return Json(text);
    }

    // Picks the JSON form by the alternative held in the variant. Dates, ObjectIds and regexes
    // become small objects keyed `$date`, `$oid` and `$regex`, so their type survives in the text.
    // A failure in a nested item or group ends the whole rendering through TRY.
    DbResult<Json> value_json(const DocumentValue& v)
    {
        return std::visit(
            [](const auto& x) -> DbResult<Json> {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    return text_value(x);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return Json(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    // JSON has no NaN or infinity, and nlohmann would dump them as null, which
                    // would silently change the condition.
                    if (!std::isfinite(x))
                        return tarvo_base::fail(
                            query_error(fmt::format("{} is not a finite number", float_text(x))));
                    return Json(x);
                } else if constexpr (std::is_same_v<T, bool>) {
                    return Json(x);
                } else if constexpr (std::is_same_v<T, DocumentValue::Date>) {
                    return single("$date", date_text(x.millis));
                } else if constexpr (std::is_same_v<T, DocumentValue::ObjectIdText>) {
                    if (!tarvo_db_mongodb::driver::is_object_id_hex(x.hex))
                        return tarvo_base::fail(query_error(
                            fmt::format("`{}` is not a 24-digit hexadecimal ObjectId", x.hex)));
                    return single("$oid", x.hex);
                } else if constexpr (std::is_same_v<T, DocumentValue::Regex>) {
                    Json out = single("$regex", TRY(text_value(x.pattern)));
                    // `$options` is left out when there are no flags, so a plain pattern renders
                    // as a lone `$regex`.
                    if (!x.options.empty())
                        out["$options"] = x.options;
                    return out;
                } else if constexpr (std::is_same_v<T, DocumentValue::Array>) {
                    Json out = Json::array();
                    for (const auto& item : x.items)
                        out.push_back(TRY(value_json(item)));
                    return out;
                } else if constexpr (std::is_same_v<T, DocumentValue::Group>) {
                    // The nested group sits in a container of which just the first element is
                    // read. No element gives an empty document.
                    if (x.group.empty())
                        return Json::object();
                    return filter_document(x.group.front());
                } else {
                    // The remaining alternatives render as JSON null.
                    return Json(nullptr);
                }
            },
            v.value);
    }

    using Entries = std::vector<std::pair<std::string, Json>>;

    DbResult<std::pair<std::string, Json>> group_entry(const DocumentFilterGroup& group);

    // Turns one filter node into key/value pairs that the caller merges into a document. Pairs are
    // returned rather than a finished object so that filter_document can spot repeated keys before
    // merging. A nested group gives a single `$and` or `$or` pair.
    DbResult<Entries> node_entries(const query::DocumentFilterNode& node)
    {
        if (const auto* g = std::get_if<DocumentFilterGroup>(&node.node))
            return Entries { TRY(group_entry(*g)) };
        const auto& c = std::get<query::DocumentCondition>(node.node);
        auto value = TRY(value_json(c.value));
        const auto label = MongoDocumentCodec::instance().operator_label(c.op);
        if (!c.field.empty()) {
            // Equality uses the short form, so `age` equal to 5 gives {"age": 5}. A regex value
            // already carries its own `$regex` key, and wrapping it again would nest the operator.
            // Other operators are wrapped, as in {"age": {"$gt": 5}}.
            if (c.op == DocumentOperator::Eq || c.op == DocumentOperator::Regex)
                return Entries { { c.field, std::move(value) } };
            return Entries { { c.field, single(label, std::move(value)) } };
        }
        // Without a field path the operators stand directly in the enclosing document. `$regex`
        // and `$options` therefore have to become two sibling entries instead of one nested
        // object.
        if (c.op == DocumentOperator::Regex) {
            Entries out;
            for (auto& [k, v] : value.items())
                out.emplace_back(k, v);
            return out;
        }
        return Entries { { label, std::move(value) } };
    }

    // A later entry overwrites an earlier one with the same key, so callers must pass distinct
    // keys or conditions would be lost.
    Json object_of(Entries entries)
    {
        Json out = Json::object();
        for (auto& [k, v] : entries)
            out[k] = std::move(v);
        return out;
    }

    // Gives every child its own object inside the array, so two conditions on the same field
    // cannot overwrite each other.
    DbResult<std::pair<std::string, Json>> group_entry(const DocumentFilterGroup& group)
    {
        Json list = Json::array();
        for (const auto& node : group.children)
            list.push_back(object_of(TRY(node_entries(node))));
        return std::make_pair(
            std::string(group.logic == query::DocumentGroupLogic::Or ? "$or" : "$and"),
            std::move(list));
    }

    // Prefers a flat document and falls back to an explicit `$and` when a key repeats. `age` >= 18
    // with `name` equal to "Al" gives {"age": {"$gte": 18}, "name": "Al"}, while `age` >= 18 with
    // `age` < 65 gives {"$and": [{"age": {"$gte": 18}}, {"age": {"$lt": 65}}]}. An Or group takes
    // the array form even with one child.
    DbResult<Json> filter_document(const DocumentFilterGroup& group)
    {
        // An empty filter document matches everything. Returning early also avoids an empty `$or`
        // array, which MongoDB rejects.
        if (group.children.empty())
            return Json::object();
        if (group.logic == query::DocumentGroupLogic::Or) {
            auto [k, v] = TRY(group_entry(group));
            return single(k, std::move(v));
        }
        Entries all;
        std::set<std::string> keys;
        bool repeated = false;
        for (const auto& node : group.children)
            for (auto& e : TRY(node_entries(node))) {
                // The insert reports false for a key seen before. Two nested Or groups count as a
                // repeat too, because both produce the key `$or`.
                repeated = repeated || !keys.insert(e.first).second;
                all.push_back(std::move(e));
            }
        if (!repeated)
            return object_of(std::move(all));
        // Renders the children a second time, since the entries collected above are keyed pairs
        // and the array form needs one object per child.
        auto [k, v] = TRY(group_entry(group));
        return single(k, std::move(v));
    }

    // Precedence between sort fields follows their order in the document, so this relies on Json
    // keeping insertion order. If a field is listed twice, the last direction wins.
    Json sort_document(const std::vector<query::DocumentSortKey>& sort)
    {
        Json out = Json::object();
        for (const auto& k : sort)
            out[k.field] = k.descending ? -1 : 1;
        return out;
    }

    // Indexed by the enum's numeric value, so the table must keep the order of DocumentOperator. A
    // new operator needs an entry here and in operator_label, or the lookup reads the wrong name
    // or runs past the end.
    const char* operator_name(DocumentOperator op)
    {
        static constexpr const char* names[] = { "Eq", "Ne", "Gt", "Gte", "Lt", "Lte", "In", "Nin",
            "Regex", "Exists", "ElemMatch", "Size", "All" };
        return names[static_cast<std::size_t>(op)];
    }

    std::string problem_text(const query::DocumentSpecProblem& p)
    {
        using K = query::DocumentSpecProblem::Kind;
        switch (p.kind) {
        case K::EmptyField:
            return "a condition has no field path";
        case K::EmptyGroup:
            return "a nested group has no conditions";
        case K::DollarSegment:
            return fmt::format("`{}` is not a field path: no segment may start with `$`", p.field);
        case K::OperatorValueMismatch:
            return fmt::format("operator {} does not take that value on `{}`",
                operator_name(p.op.value_or(DocumentOperator::Eq)), p.field);
        }
        return {};
    }

    // Field-path problems appended as messages.
    void check_path(std::string_view path, std::vector<std::string>& messages)
    {
        std::vector<query::DocumentSpecProblem> problems;
        query::check_field_path(path, problems);
        for (const auto& p : problems)
            messages.push_back(problem_text(p));
    }

    // Collects every problem it finds instead of stopping at the first, then fails with one
    // message joined by "; ". Both renderers call it before building anything, and later steps
    // depend on what it guarantees.
    DbResult<void> ensure_valid(const query::DocumentQuery& q)
    {
        std::vector<std::string> messages;
        std::vector<query::DocumentSpecProblem> problems;
        query::validate_group(q.filter, 0, problems);
        for (const auto& p : problems)
            messages.push_back(problem_text(p));
        const bool aggregate = q.mode == query::DocumentQueryMode::Aggregate;
        std::vector<std::string> names;
        if (aggregate) {
            if (!q.projection.empty())
                messages.push_back("an aggregation does not take a projection");
            // render_pipeline dereferences the group without testing it again, so this check has
            // to stay ahead of it.
            if (!q.group) {
                messages.push_back("an aggregation needs a group stage");
            } else {
                for (const auto& key : q.group->keys)
                    check_path(key, messages);
                std::size_t position = 0;
                for (const auto& a : q.group->accumulators) {
                    // An unnamed accumulator can be identified in the message just by its place,
                    // counted from one.
                    ++position;
                    const auto name = trim(a.output);
                    if (name.empty())
                        messages.push_back(fmt::format("accumulator {} has no name", position));
                    else if (std::find(names.begin(), names.end(), name) != names.end())
                        messages.push_back(
                            fmt::format("accumulator name `{}` is used more than once", name));
                    // Stored trimmed, so "total" and " total " count as duplicates. The sort check
                    // below compares against the same list.
                    names.push_back(name);
                    if (a.kind != query::DocumentAccumulatorKind::Count) {
                        const auto field = trim(a.field);
                        if (field.empty())
                            messages.push_back(
                                fmt::format("accumulator `{}` needs a field path", a.output));
                        else
                            check_path(field, messages);
                    }
                }
            }
        } else {
            if (q.projection_exclude
                && std::find(q.projection.begin(), q.projection.end(), "_id") != q.projection.end())
                messages.push_back("the projection cannot exclude `_id`");
            for (const auto& f : q.projection)
                check_path(f, messages);
        }
        for (const auto& s : q.sort)
            check_path(s.field, messages);
        // After `$group`, documents carry just `_id` and the accumulator outputs, so sorting on
        // another field of the source documents would have nothing to work on.
        if (aggregate && q.group)
            for (const auto& s : q.sort) {
                const bool key = std::find(q.group->keys.begin(), q.group->keys.end(), s.field)
                    != q.group->keys.end();
                const bool accumulator
                    = std::find(names.begin(), names.end(), s.field) != names.end();
                if (!key && !accumulator)
                    messages.push_back(fmt::format(
                        "`{}` is neither a group key nor an accumulator, so it cannot be sorted on",
                        s.field));
            }
        if (messages.empty())
            return {};
        std::string joined;
        for (std::size_t i = 0; i < messages.size(); ++i)
            joined += (i ? "; " : "") + messages[i];
        return tarvo_base::fail(query_error(std::move(joined)));
    }

    // Runs before ensure_valid, which picks its rules by the query's own mode and would accept a
    // valid query of the other kind.
    DbResult<void> expect_mode(const query::DocumentQuery& q, query::DocumentQueryMode mode)
    {
        if (q.mode != mode)
            return tarvo_base::fail(query_error(fmt::format("expected a {} query, got a {} query",
                query::document_query_mode_name(mode), query::document_query_mode_name(q.mode))));
        return {};
    }

    // Replaces dots because a dot in an output name would read as a nested path: `address.city`
    // becomes `address_city`. Different keys can end up equal, as `a.b` and `a_b` do, so
    // render_pipeline checks for collisions.
    std::string group_output_name(const std::string& key)
    {
        std::string out = key;
        std::replace(out.begin(), out.end(), '.', '_');
        return out;
    }

    std::string json_string(std::string_view text)
    {
        std::string out;
        core::write_json_string(out, text);
        return out;
    }

    // Uses dot syntax when the name is a plain ASCII identifier and a quoted index otherwise:
    // `orders` gives db.orders, while `order-items` or a name starting with a digit goes into
    // db["..."]. An empty name also takes the quoted form.
    std::string collection_reference(std::string_view name)
    {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        bool identifier = !name.empty() && (letter(name[0]) || name[0] == '_');
        for (std::size_t i = 1; identifier && i < name.size(); ++i)
            identifier = letter(name[i]) || (name[i] >= '0' && name[i] <= '9') || name[i] == '_';
        return identifier ? "db." + std::string(name) : "db[" + json_string(name) + "]";
    }

} // namespace

// Writes objects and arrays recursively on one line with a space after each comma and colon, as in
// {"a": [1, 2]}, which nlohmann's compact dump would leave out. Strings and keys share
// json_string, so they are escaped alike; the remaining scalars go to dump.
std::string write_json(const Json& json)
{
    if (json.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : json.items()) {
            out += (first ? "" : ", ") + json_string(k) + ": " + write_json(v);
            first = false;
        }
        return out + "}";
    }
    if (json.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < json.size(); ++i)
            out += (i ? ", " : "") + write_json(json[i]);
        return out + "]";
    }
    if (json.is_string())
        return json_string(json.get_ref<const std::string&>());
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Mode and validity are checked first, then each slot is rendered to its own JSON text. Limit and
// skip are passed on as they are, set or not.
DbResult<query::DocumentFindSlots> MongoDocumentCodec::render_find(
    const query::DocumentQuery& q) const
{
    TRY(expect_mode(q, query::DocumentQueryMode::Find));
    TRY(ensure_valid(q));
    query::DocumentFindSlots slots;
    slots.limit = q.limit;
    slots.skip = q.skip;
    slots.filter = write_json(TRY(filter_document(q.filter)));
    // With no projected fields this stays {}. Otherwise all fields get the same flag, 0 to exclude
    // or 1 to include, because a MongoDB projection cannot mix the two apart from `_id`.
    Json projection = Json::object();
    for (const auto& f : q.projection)
        projection[f] = q.projection_exclude ? 0 : 1;
    slots.projection = write_json(projection);
    slots.sort = write_json(sort_document(q.sort));
    return slots;
}

// Emits the stages in the order they must run: `$match` narrows the source documents before
// `$group`, and `$sort`, `$skip` and `$limit` then act on the grouped results.
DbResult<std::string> MongoDocumentCodec::render_pipeline(const query::DocumentQuery& q) const
{
    TRY(expect_mode(q, query::DocumentQueryMode::Aggregate));
    TRY(ensure_valid(q));
    Json stages = Json::array();
    if (!q.filter.children.empty())
        stages.push_back(single("$match", TRY(filter_document(q.filter))));
    const auto& group = *q.group;
    Json body = Json::object();
    std::vector<std::string> outputs;
    // The shape of `_id` depends on the number of keys. None gives null, which puts all documents
    // in one group; one gives the bare field reference; several give an object with one member per
    // key. The sort stage below has to follow the same shapes.
    if (group.keys.empty()) {
        body["_id"] = nullptr;
    } else if (group.keys.size() == 1) {
        body["_id"] = "$" + group.keys.front();
    } else {
        Json id = Json::object();
        for (const auto& key : group.keys) {
            const auto name = group_output_name(key);
            // Without this check the second key would replace the first in `_id`, and the grouping
            // would silently become coarser.
            if (id.contains(name))
                return tarvo_base::fail(
                    query_error(fmt::format("group keys collide on the output name `{}`", name)));
            id[name] = "$" + key;
            outputs.push_back(name);
        }
        body["_id"] = std::move(id);
    }
    for (const auto& a : group.accumulators) {
        const auto name = trim(a.output);
        // `_id` would overwrite the grouping key set above, and `$group` does not accept output
        // names with a dot or a leading `$`. ensure_valid does not test for these, so the failure
        // comes from here.
        if (name == "_id" || name.find('.') != std::string::npos || name.starts_with('$'))
            return tarvo_base::fail(
                query_error(fmt::format("`{}` cannot name a group output field", name)));
        switch (a.kind) {
        case query::DocumentAccumulatorKind::Count:
            // Adds one per document, so the accumulator's field is not read.
            body[name] = single("$sum", 1);
            break;
        case query::DocumentAccumulatorKind::Sum:
            body[name] = single("$sum", "$" + trim(a.field));
            break;
        case query::DocumentAccumulatorKind::Avg:
            body[name] = single("$avg", "$" + trim(a.field));
            break;
        }
    }
    stages.push_back(single("$group", std::move(body)));
    if (!q.sort.empty()) {
        Json sort = Json::object();
        for (const auto& s : q.sort) {
            std::string field = s.field;
            // Group keys no longer exist under their own names after `$group`. Sorting on
            // `address.city` becomes `_id` when it is the sole key and `_id.address_city` among
            // several. Names that are not keys are accumulators and stay unchanged; a name that is
            // both is treated as the key.
            auto key = std::find(group.keys.begin(), group.keys.end(), s.field);
            if (key != group.keys.end())
                field = group.keys.size() == 1 ? "_id" : "_id." + group_output_name(*key);
            sort[field] = s.descending ? -1 : 1;
        }
        stages.push_back(single("$sort", std::move(sort)));
    }
    // Skip must come before limit: skip 20 with limit 10 yields results 21 to 30, while the
    // reverse order would yield none.
    if (q.skip)
        stages.push_back(single("$skip", *q.skip));
    if (q.limit)
        stages.push_back(single("$limit", *q.limit));
    return write_json(stages);
}

// Builds the shell text from the same renderers that produce the query, so the preview fails with
// the same errors. A find may read db.orders.find({"age": 5}, {"name": 1}).sort({"age":
// -1}).limit(10).
DbResult<std::string> MongoDocumentCodec::render_preview(
    const query::DocumentQuery& q, std::string_view collection) const
{
    const auto target = collection_reference(collection);
    if (q.mode == query::DocumentQueryMode::Aggregate)
        return target + ".aggregate(" + TRY(render_pipeline(q)) + ")";
    const auto slots = TRY(render_find(q));
    std::string text = target + ".find(" + slots.filter;
    if (!q.projection.empty())
        text += ", " + slots.projection;
    text += ")";
    if (!q.sort.empty())
        text += ".sort(" + slots.sort + ")";
    // Unlike pipeline stages, the order of these cursor calls does not matter: MongoDB applies the
    // skip before the limit either way.
    if (q.limit)
        text += fmt::format(".limit({})", *q.limit);
    if (q.skip)
        text += fmt::format(".skip({})", *q.skip);
    return text;
}

// Matches without regard to ASCII case and folds several type names into one kind, with decimals
// treated as Double. An unknown name gives nullopt, leaving the choice to the caller.
std::optional<query::DocumentFieldKind> MongoDocumentCodec::field_type(
    std::string_view type_name) const
{
    const std::string t = tarvo_base::text::ascii_lower(type_name);
    using K = query::DocumentFieldKind;
    if (t == "string")
        return K::Text;
    if (t == "int" || t == "long" || t == "int32" || t == "int64")
        return K::Int;
    if (t == "double" || t == "decimal" || t == "decimal128")
        return K::Double;
    if (t == "date")
        return K::Date;
    if (t == "bool" || t == "boolean")
        return K::Bool;
    if (t == "objectid")
        return K::ObjectId;
    if (t == "array")
        return K::Array;
    if (t == "object" || t == "document")
        return K::Document;
    return std::nullopt;
}

// Supplies the operator keys that node_entries writes into the filter, so these strings are query
// syntax and not just display text. The table is indexed by the enum value and must keep its
// order.
std::string MongoDocumentCodec::operator_label(DocumentOperator op) const
{
    static constexpr const char* labels[] = { "$eq", "$ne", "$gt", "$gte", "$lt", "$lte", "$in",
        "$nin", "$regex", "$exists", "$elemMatch", "$size", "$all" };
    return labels[static_cast<std::size_t>(op)];
}

// The local static is built on the first call, which C++ makes thread-safe, and every caller gets
// a reference to that one object.
MongoDocumentCodec& MongoDocumentCodec::instance()
{
    static MongoDocumentCodec codec;
    return codec;
}

} // namespace tarvo_db_mongodb::document_codec
