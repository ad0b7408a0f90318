// Reading a find form's texts back into a visual query. Nothing is an error: whatever the
// visual query cannot hold comes back as an unparsed clause of the slot it came from.

#include "db/core/data/json_read.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/core/query/document_checks.hpp"
#include "db/mongodb/document_codec/document_codec.hpp"
#include "db/mongodb/driver/json_bson.hpp"

#include <climits>

#include <algorithm>
#include <set>
#include <variant>

namespace tarvo_db_mongodb::document_codec {

using query::DocumentFilterGroup;
using query::DocumentFilterNode;
using query::DocumentOperator;
using query::DocumentValue;

namespace {

    using Entries = std::vector<std::pair<std::string, Json>>;

    // Copies the members out in their typed order, so that a parser working on one member can also
    // look up its siblings.
    Entries entries_of(const Json& object)
    {
        Entries out;
        for (const auto& [k, v] : object.items())
            out.emplace_back(k, v);
        return out;
    }

    // Wraps a member as an object of its own, the form in which a leftover is written back as a
    // clause.
    Json one_entry(const std::string& key, const Json& value)
    {
        Json out = Json::object();
        out[key] = value;
        return out;
    }

    const Json* sibling(const Entries& entries, std::string_view key)
    {
        for (const auto& [k, v] : entries)
            if (k == key)
                return &v;
        return nullptr;
    }

    // An empty slot adds nothing to the query and no clause. An unreadable one adds its whole
    // trimmed text as a single clause.
    struct Slot {
        enum class Kind : std::uint8_t { Empty, Object, Unreadable } kind = Kind::Empty;
        Entries entries;
        std::string trimmed;
    };

    // The relaxed form is normalised for reading only; `trimmed` keeps what was typed. Text that
    // reads but is not an object, such as "[1]", is unreadable too.
    Slot read_slot(std::string_view text)
    {
        Slot slot;
        slot.trimmed = std::string(tarvo_db_core::driver::trim_unicode(text));
        if (slot.trimmed.empty())
            return slot;
        auto json = read_json(tarvo_db_core::query::normalize_relaxed_json(slot.trimmed));
        if (!json || !json->is_object()) {
            slot.kind = Slot::Kind::Unreadable;
            return slot;
        }
        slot.kind = Slot::Kind::Object;
        slot.entries = entries_of(*json);
        return slot;
    }

    // The two failures mean different things to `parse_entry`: with `NoWrapper` it goes on to try
    // the members as operators, with `Malformed` it gives the member up at once.
    struct NoWrapper { };
    struct Malformed { };
    using Extended = std::variant<DocumentValue, NoWrapper, Malformed>;

    // Recognises a wrapper by its single member with a string value. {"$oid": "xyz"} is
    // `Malformed`, since the key fits and the text does not; {"$gte": "a"} and {"$date": 5} are
    // `NoWrapper`.
    Extended extended_value(const Entries& entries)
    {
        if (entries.size() != 1 || !entries[0].second.is_string())
            return NoWrapper {};
        const auto& [key, value] = entries[0];
        const auto& text = value.get_ref<const std::string&>();
        if (key == "$oid") {
            if (!driver::is_object_id_hex(text))
                return Malformed {};
            return DocumentValue { DocumentValue::ObjectIdText { text } };
        }
        if (key == "$date") {
            auto millis = driver::parse_rfc3339_millis(text);
            if (!millis)
                return Malformed {};
            return DocumentValue { DocumentValue::Date { *millis } };
        }
        return NoWrapper {};
    }

    // Turns a JSON value into a query value, or gives none when it has no counterpart. An object
    // is accepted only as a "$oid" or "$date" wrapper, so {"b": 1} gives none.
    std::optional<DocumentValue> parse_value(const Json& json)
    {
        if (json.is_boolean())
            return DocumentValue { json.get<bool>() };
        // Asked before `is_number_integer`, which is true for unsigned numbers as well and would
        // lead to a conversion that wraps. 9223372036854775808 is one above INT64_MAX and becomes
        // a double.
        if (json.is_number_unsigned()) {
            const auto n = json.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(INT64_MAX))
                return DocumentValue { static_cast<std::int64_t>(n) };
            return DocumentValue { static_cast<double>(n) };
        }
        if (json.is_number_integer())
            return DocumentValue { json.get<std::int64_t>() };
        if (json.is_number_float())
            return DocumentValue { json.get<double>() };
        if (json.is_string()) {
            const auto& text = json.get_ref<const std::string&>();
            // A plain string that has the form of an object id becomes one, even without a "$oid"
            // wrapper.
            if (driver::is_object_id_hex(text))
                return DocumentValue { DocumentValue::ObjectIdText { text } };
            return DocumentValue { text };
        }
        if (json.is_null())
            return DocumentValue { DocumentValue::Null {} };
        if (json.is_array()) {
            DocumentValue::Array items;
            for (const auto& e : json) {
                auto v = parse_value(e);
                // One element without a counterpart gives up the whole array; leaving it out would
                // change the value compared with.
                if (!v)
                    return std::nullopt;
                items.items.push_back(std::move(*v));
            }
            return DocumentValue { std::move(items) };
        }
        auto extended = extended_value(entries_of(json));
        if (auto* v = std::get_if<DocumentValue>(&extended))
            return std::move(*v);
        return std::nullopt;
    }

    bool scalar_or_null(const DocumentValue& v)
    {
        return v.is_scalar() || std::holds_alternative<DocumentValue::Null>(v.value);
    }

    // Builds the condition for a bare value. An array is accepted when its elements are scalars or
    // nulls, so [1, null] passes and [[1]] does not.
    std::optional<DocumentFilterNode> equality(const std::string& field, DocumentValue value)
    {
        bool ok = scalar_or_null(value);
        if (const auto* a = std::get_if<DocumentValue::Array>(&value.value))
            ok = std::all_of(a->items.begin(), a->items.end(), scalar_or_null);
        if (!ok)
            return std::nullopt;
        return DocumentFilterNode { query::DocumentCondition {
            field, std::move(value), DocumentOperator::Eq } };
    }

    // `Skip` means the key was used up by a sibling and needs no condition of its own; `Fail`
    // sends the whole enclosing member to the unparsed clauses.
    struct Skip { };
    struct Fail { };
    using OperatorOutcome = std::variant<query::DocumentCondition, Skip, Fail>;

    // What could be read, and beside it the members or elements that could not, each as JSON ready
    // to be written as a clause.
    struct Parsed {
        DocumentFilterGroup group;
        std::vector<Json> leftovers;
    };

    // Declared ahead because the parsers call each other: entries lead to an entry, an entry to
    // its elements or operators, and those back to entries. `element_context` is true inside
    // $elemMatch, where an operator may stand without a field.
    Parsed parse_filter_entries(const Entries& entries, bool element_context);
    std::optional<std::vector<DocumentFilterNode>> parse_entry(
        const std::string& key, const Json& value, const Entries& siblings, bool element_context);

    // Walks the enumerators by number, which needs them to run without gaps from 0 to `All`; one
    // placed after `All` would not be found here.
    std::optional<DocumentOperator> operator_of(std::string_view key)
    {
        for (std::size_t i = 0; i <= static_cast<std::size_t>(DocumentOperator::All); ++i) {
            const auto op = static_cast<DocumentOperator>(i);
            if (MongoDocumentCodec::instance().operator_label(op) == key)
                return op;
        }
        return std::nullopt;
    }

    // Reads one operator of a field, or of the array element itself when `field` is empty.
    // `siblings` are the members of the same object, needed because a regular expression is spread
    // over two keys: in {"$regex": "^a", "$options": "i"} the first gives the condition with both
    // texts and the second is skipped.
    OperatorOutcome parse_operator(const std::string& field, const std::string& key,
        const Json& value, const Entries& siblings)
    {
        // Options without a pattern have nothing to belong to.
        if (key == "$options")
            return sibling(siblings, "$regex") ? OperatorOutcome { Skip {} }
                                               : OperatorOutcome { Fail {} };
        const auto op = operator_of(key);
        if (!op)
            return Fail {};
        DocumentValue v;
        if (*op == DocumentOperator::Regex) {
            if (!value.is_string() || driver::is_object_id_hex(value.get_ref<const std::string&>()))
                return Fail {};
            std::string options;
            if (const auto* o = sibling(siblings, "$options")) {
                if (!o->is_string())
                    return Fail {};
                options = o->get<std::string>();
            }
            v = DocumentValue { DocumentValue::Regex { value.get<std::string>(), options } };
        } else if (*op == DocumentOperator::ElemMatch) {
            if (!value.is_object())
                return Fail {};
            // All or nothing: a condition nested in a value has no place for leftovers, so one
            // member that cannot be read fails the whole $elemMatch.
            auto parsed = parse_filter_entries(entries_of(value), true);
            if (!parsed.leftovers.empty() || parsed.group.children.empty())
                return Fail {};
            v = DocumentValue { DocumentValue::Group { { std::move(parsed.group) } } };
        } else {
            auto parsed = parse_value(value);
            if (!parsed)
                return Fail {};
            v = std::move(*parsed);
        }
        // The value was read without regard to the operator; whether the two go together is
        // decided here.
        if (!query::accepts(*op, v))
            return Fail {};
        return query::DocumentCondition { field, std::move(v), *op };
    }

    bool logical(const std::string& key)
    {
        return key == "$and" || key == "$or";
    }

    query::DocumentGroupLogic logic_of(const std::string& key)
    {
        return key == "$or" ? query::DocumentGroupLogic::Or : query::DocumentGroupLogic::And;
    }

    // Reads one element of an $and or $or array. A lone condition is returned as it is, so {"a":
    // 1} does not become a group of one, while {"a": 1, "b": 2} stays together as a group.
    std::optional<DocumentFilterNode> parse_element(const Json& element, bool element_context)
    {
        if (!element.is_object())
            return std::nullopt;
        const auto entries = entries_of(element);
        // A lone $and or $or goes through `parse_entry`, which keeps it as one nested group with
        // its own logic or gives it up whole.
        if (entries.size() == 1 && logical(entries[0].first)) {
            auto nodes = parse_entry(entries[0].first, entries[0].second, entries, element_context);
            if (!nodes || nodes->empty())
                return std::nullopt;
            return std::move(nodes->front());
        }
        auto parsed = parse_filter_entries(entries, element_context);
        if (!parsed.leftovers.empty() || parsed.group.children.empty())
            return std::nullopt;
        if (parsed.group.children.size() == 1)
            return std::move(parsed.group.children.front());
        return DocumentFilterNode { std::move(parsed.group) };
    }

    // Turns one member into the nodes it stands for. None means the member must be kept as an
    // unparsed clause; an empty list means it was understood but adds nothing, as with "$options"
    // beside "$regex".
    std::optional<std::vector<DocumentFilterNode>> parse_entry(
        const std::string& key, const Json& value, const Entries& siblings, bool element_context)
    {
        if (logical(key)) {
            if (!value.is_array() || value.empty())
                return std::nullopt;
            DocumentFilterGroup group;
            group.logic = logic_of(key);
            for (const auto& element : value) {
                auto node = parse_element(element, element_context);
                // A nested group cannot carry leftovers, so one element that fails gives up the
                // whole member, and the caller keeps it complete.
                if (!node)
                    return std::nullopt;
                group.children.push_back(std::move(*node));
            }
            return std::vector<DocumentFilterNode> { DocumentFilterNode { std::move(group) } };
        }
        if (key.starts_with('$')) {
            if (!element_context)
                return std::nullopt;
            // The empty field name marks a condition on the array element itself, as in
            // {"$elemMatch": {"$gte": 5}}.
            auto outcome = parse_operator("", key, value, siblings);
            if (std::holds_alternative<Skip>(outcome))
                return std::vector<DocumentFilterNode> {};
            if (auto* c = std::get_if<query::DocumentCondition>(&outcome))
                return std::vector<DocumentFilterNode> { DocumentFilterNode { std::move(*c) } };
            return std::nullopt;
        }
        if (value.is_object()) {
            const auto inner = entries_of(value);
            const bool operators = std::any_of(
                inner.begin(), inner.end(), [](const auto& e) { return e.first.starts_with('$'); });
            if (operators) {
                // The wrapper is tried before the operators, because {"$oid": "..."} also starts
                // with '$' but is a value to compare with.
                auto extended = extended_value(inner);
                if (std::holds_alternative<Malformed>(extended))
                    return std::nullopt;
                if (auto* v = std::get_if<DocumentValue>(&extended)) {
                    auto node = equality(key, std::move(*v));
                    if (!node)
                        return std::nullopt;
                    return std::vector<DocumentFilterNode> { std::move(*node) };
                }
                std::vector<DocumentFilterNode> nodes;
                // Each operator gives a condition of its own: {"age": {"$gte": 30, "$lt": 40}}
                // becomes two conditions on "age". If one fails, those already read are dropped
                // too, so the member is not split between the query and the clauses.
                for (const auto& [k, v] : inner) {
                    auto outcome = parse_operator(key, k, v, inner);
                    if (std::holds_alternative<Fail>(outcome))
                        return std::nullopt;
                    if (auto* c = std::get_if<query::DocumentCondition>(&outcome))
                        nodes.push_back(DocumentFilterNode { std::move(*c) });
                }
                if (nodes.empty())
                    return std::nullopt;
                return nodes;
            }
        }
        auto parsed = parse_value(value);
        if (!parsed)
            return std::nullopt;
        auto node = equality(key, std::move(*parsed));
        if (!node)
            return std::nullopt;
        return std::vector<DocumentFilterNode> { std::move(*node) };
    }

    // Reads the members of one object. Here, unlike in `parse_entry`, a part that fails does not
    // give up the rest: it is set aside in `leftovers`, and callers that cannot keep leftovers
    // check for them.
    Parsed parse_filter_entries(const Entries& entries, bool element_context)
    {
        Parsed out;
        // A lone $and or $or becomes the group itself instead of a group inside another.
        if (entries.size() == 1 && logical(entries[0].first) && entries[0].second.is_array()) {
            const auto& [key, value] = entries[0];
            out.group.logic = logic_of(key);
            for (const auto& element : value) {
                if (auto node = parse_element(element, element_context))
                    out.group.children.push_back(std::move(*node));
                else
                    out.leftovers.push_back(element);
            }
            // Each element of an $and can be set aside alone: from [{"a": 1}, {"b": {"c": 2}}] the
            // first becomes a condition and the second a leftover. Taking one branch out of an $or
            // would change which documents match, so the whole $or becomes the single leftover.
            if (key == "$or" && !out.leftovers.empty()) {
                out.group = {};
                out.leftovers = { one_entry(key, value) };
            }
            return out;
        }
        for (const auto& [key, value] : entries) {
            // The full list goes along as siblings, so that "$options" can find its "$regex".
            auto nodes = parse_entry(key, value, entries, element_context);
            if (!nodes) {
                out.leftovers.push_back(one_entry(key, value));
                continue;
            }
            for (auto& n : *nodes)
                out.group.children.push_back(std::move(n));
        }
        return out;
    }

    // Accepts true, false, 1 and 0. Other values, such as 2, 1.0 or an object like {"$slice": 5},
    // give none.
    std::optional<bool> truth(const Json& v)
    {
        if (v.is_boolean())
            return v.get<bool>();
        if (v.is_number_integer()) {
            // Read as unsigned, so that a number above INT64_MAX is compared as it is and not
            // wrapped first.
            if (v.is_number_unsigned())
                return v.get<std::uint64_t>() == 1 ? std::optional(true)
                    : v.get<std::uint64_t>() == 0  ? std::optional(false)
                                                   : std::nullopt;
            const auto n = v.get<std::int64_t>();
            return n == 1 ? std::optional(true) : n == 0 ? std::optional(false) : std::nullopt;
        }
        return std::nullopt;
    }

    // The parser stores 1 as unsigned and -1 as signed, so both branches are needed for the two
    // sort directions.
    std::optional<std::int64_t> integer_of(const Json& v)
    {
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                ? std::optional(static_cast<std::int64_t>(v.get<std::uint64_t>()))
                : std::nullopt;
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        return std::nullopt;
    }

} // namespace

std::optional<Json> read_json(std::string_view text)
{
    // Checked on the text before anything is built. `parse_value` and the filter parsers recurse
    // with the nesting, so this bound also limits how deep they go.
    if (tarvo_db_core::data::json_nesting_exceeds(text, 127))
        return std::nullopt;
    // One set of names for each object still open, the innermost last. {"a": {"a": 1}} is accepted
    // because the names lie in different sets; {"a": 1, "a": 2} is not. Without this the parsed
    // object would keep just one value for the repeated key and the other would be lost silently.
    std::vector<std::set<std::string>> keys;
    bool repeated = false;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!keys.empty())
                keys.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
                repeated = true;
            break;
        default:
            break;
        }
        // Returning false would make the parser drop the value and carry on, so a repeated key is
        // only noted here and judged after the parse.
        return true;
    };
    try {
        auto json = Json::parse(text.begin(), text.end(), callback);
        if (repeated)
            return std::nullopt;
        return json;
    } catch (const nlohmann::json::exception&) {
        // Covers broken syntax, text after the value and a number too large for a double, which
        // the parser reports by different exception types with this common base.
        return std::nullopt;
    }
}

// Reads the three slots independently, so one that cannot be read leaves the others intact. What
// the query cannot hold is collected for each slot and joined at the end.
query::ParsedFind MongoDocumentCodec::parse_find(const query::DocumentFindSlots& slots) const
{
    query::ParsedFind out;
    out.query.mode = query::DocumentQueryMode::Find;
    out.query.limit = slots.limit;
    out.query.skip = slots.skip;
    std::vector<query::UnparsedClause> filter_clauses, projection_clauses, sort_clauses;

    auto filter = read_slot(slots.filter);
    if (filter.kind == Slot::Kind::Object) {
        // Outside $elemMatch a top-level key with '$' other than $and and $or, such as "$where",
        // ends up as a clause.
        auto parsed = parse_filter_entries(filter.entries, false);
        out.query.filter = std::move(parsed.group);
        for (const auto& left : parsed.leftovers)
            filter_clauses.push_back({ write_json(left), query::DocumentFindSlot::Filter });
    } else if (filter.kind == Slot::Kind::Unreadable) {
        filter_clauses.push_back({ filter.trimmed, query::DocumentFindSlot::Filter });
    }

    auto projection = read_slot(slots.projection);
    if (projection.kind == Slot::Kind::Object) {
        // The first field other than "_id" with a usable value decides between inclusion and
        // exclusion. "_id" is passed over because it may go against the rest: {"_id": 0, "name":
        // 1} is an inclusion. With no such field, inclusion stands.
        bool exclude = false;
        for (const auto& [key, value] : projection.entries)
            if (key != "_id")
                if (auto t = truth(value)) {
                    exclude = !*t;
                    break;
                }
        out.query.projection_exclude = exclude;
        for (const auto& [key, value] : projection.entries) {
            const auto t = truth(value);
            auto clause = [&] {
                projection_clauses.push_back(
                    { write_json(one_entry(key, value)), query::DocumentFindSlot::Projection });
            };
            if (!t) {
                clause();
            } else if (!exclude) {
                // In an inclusion a 0 cannot be held by the field list, so from {"_id": 0, "name":
                // 1} "name" is listed and {"_id": 0} becomes a clause.
                if (*t)
                    out.query.projection.push_back(key);
                else
                    clause();
            } else if (!*t) {
                // In an exclusion the fields set to 0 are listed, except "_id", which is kept as a
                // clause.
                if (key == "_id")
                    clause();
                else
                    out.query.projection.push_back(key);
            } else if (key != "_id") {
                // A 1 among exclusions becomes a clause. For "_id" it adds nothing, since MongoDB
                // returns that field unless told otherwise.
                clause();
            }
        }
    } else if (projection.kind == Slot::Kind::Unreadable) {
        projection_clauses.push_back({ projection.trimmed, query::DocumentFindSlot::Projection });
    }

    auto sort = read_slot(slots.sort);
    if (sort.kind == Slot::Kind::Object) {
        for (const auto& [key, value] : sort.entries) {
            const auto n = integer_of(value);
            // The second member is true for descending. {"a": 1, "b": -1, "c": 2} gives "a"
            // ascending, "b" descending and a clause for "c"; an object value becomes a clause as
            // well.
            if (n && (*n == 1 || *n == -1))
                out.query.sort.push_back({ key, *n == -1 });
            else
                sort_clauses.push_back(
                    { write_json(one_entry(key, value)), query::DocumentFindSlot::Sort });
        }
    } else if (sort.kind == Slot::Kind::Unreadable) {
        sort_clauses.push_back({ sort.trimmed, query::DocumentFindSlot::Sort });
    }
    // The clauses come out grouped by slot, filter first, then projection, then sort, and within a
    // slot in the order they were found.
    for (auto* list : { &filter_clauses, &projection_clauses, &sort_clauses })
        for (auto& c : *list)
            out.unparsed.push_back(std::move(c));
    return out;
}

} // namespace tarvo_db_mongodb::document_codec
