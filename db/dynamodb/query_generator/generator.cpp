/*
 * Builds the text given to the DynamoDB driver along two separate paths. A visual read becomes a
 * PartiQL SELECT: identifiers and literals are quoted, predicates are composed from them, and the
 * filter tree is folded recursively into one condition. An item mutation becomes a JSON envelope
 * whose field names are those `parse_command_envelope` accepts. Unsupported reads come back as
 * errors that say why, while a mutation that cannot be expressed gives no query at all.
 */
#include "db/dynamodb/query_generator/generator.hpp"

#include "db/core/core/text.hpp"
#include "db/core/core/value.hpp"
#include "db/core/data/json_read.hpp"
#include "db/dynamodb/driver/values.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace tarvo_db_dynamodb::query_generator {

using query::QueryGenError;
using tarvo_base::fail;
using json = nlohmann::json;

namespace {

    // PartiQL and envelopes share one language tag, so the tag does not tell them apart.
    query::GeneratedQuery dynamo(std::string text)
    {
        return { std::move(text), tarvo_db_core::driver::QueryLanguage::custom("DynamoDB") };
    }

    std::string float_text(double d)
    {
        // NaN and the infinities have no digits, so they are named before the numeric conversion.
        if (std::isnan(d))
            return "NaN";
        if (std::isinf(d))
            return d > 0 ? "inf" : "-inf";
        // The shortest text that reads back to the same number, in plain notation.
        char buffer[400];
        // Fixed notation can be long: the largest double has 309 digits before the point, and the
        // smallest ones need over 320 after it, so 400 characters hold any of them. `to_chars`
        // writes no terminating zero; the length comes from the returned pointer.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
        return std::string(buffer, r.ptr);
    }

    // Null means the comparator is not a plain "column op value" form, and `partiql_predicate`
    // then handles it by its own rules.
    const char* comparison(query::Comparator c)
    {
        switch (c) {
        case query::Comparator::Eq:
            return "=";
        case query::Comparator::Ne:
            return "<>";
        case query::Comparator::Gt:
            return ">";
        case query::Comparator::Lt:
            return "<";
        case query::Comparator::Gte:
            return ">=";
        case query::Comparator::Lte:
            return "<=";
        default:
            return nullptr;
        }
    }

} // namespace

// Doubling a quote keeps it inside the name instead of ending it: a"b becomes "a""b".
std::string quote_partiql_identifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Single quotes in text are doubled so that the literal ends only at its closing quote: O'Brien
// becomes 'O''Brien'. Null leaves the switch and shares the final return.
std::string partiql_literal(const query::LiteralValue& value)
{
    using Kind = query::LiteralValue::Kind;
    switch (value.kind) {
    case Kind::Text:
    case Kind::SecondText: {
        std::string out = "'";
        for (char c : value.text) {
            if (c == '\'')
                out += '\'';
            out += c;
        }
        return out + "'";
    }
    case Kind::Integer:
        return std::to_string(value.integer);
    case Kind::Float:
        return float_text(value.floating);
    case Kind::Boolean:
        return value.boolean ? "true" : "false";
    case Kind::Null:
        break;
    }
    return "NULL";
}

query::GenResult<std::string> partiql_predicate(const query::Predicate& p)
{
    const std::string column = quote_partiql_identifier(p.column);
    if (const char* op = comparison(p.comparator)) {
        // The count is checked as well as the kind, because `front()` on an empty vector is
        // undefined.
        if (p.value.kind != query::PredicateValue::Kind::Single || p.value.values.size() != 1)
            return fail(QueryGenError::invalid_spec(
                std::string("operator ") + op + " requires a single value"));
        return column + " " + op + " " + partiql_literal(p.value.values.front());
    }
    switch (p.comparator) {
    case query::Comparator::Like:
    case query::Comparator::ILike:
        return fail(QueryGenError::invalid_spec(
            "DynamoDB PartiQL does not support LIKE/ILIKE in the visual builder"));
    // An empty list is refused rather than written as empty brackets. The values 1 and 2 for id
    // give "id" IN [1, 2].
    case query::Comparator::In: {
        if (p.value.kind != query::PredicateValue::Kind::List || p.value.values.empty())
            return fail(QueryGenError::invalid_spec("IN requires a non-empty value list"));
        std::string list;
        for (const auto& v : p.value.values)
            list += (list.empty() ? "" : ", ") + partiql_literal(v);
        return column + " IN [" + list + "]";
    }
    case query::Comparator::IsNull:
        return column + " IS NULL";
    case query::Comparator::IsNotNull:
        return column + " IS NOT NULL";
    default:
        break;
    }
    return fail(QueryGenError::invalid_spec("unsupported operator"));
}

// Recurses from the leaves up. A group drops children that hold no predicate, and a group left
// with nothing reports nothing to its own parent, so empty groups leave no stray AND, OR or
// brackets. An error in any predicate refuses the whole filter instead of widening it by leaving
// that condition out.
query::GenResult<std::optional<std::string>> partiql_filter(const query::FilterNode& node)
{
    if (const auto* p = std::get_if<query::Predicate>(&node.node))
        return std::optional(TRY(partiql_predicate(*p)));
    const auto& group = std::get<query::FilterNode::Group>(node.node);
    std::vector<std::string> parts;
    for (const auto& child : group.children)
        if (auto text = TRY(partiql_filter(child)))
            parts.push_back(std::move(*text));
    if (parts.empty())
        return std::optional<std::string>();
    // A single part needs no brackets: it is either one predicate or a group that already has its
    // own.
    if (parts.size() == 1)
        return std::optional(std::move(parts.front()));
    // Brackets around each joined group preserve the tree whatever the precedence of AND and OR: a
    // = 1 AND (b = 2 OR c = 3) comes out as ("a" = 1 AND ("b" = 2 OR "c" = 3)).
    const char* joiner = group.conjunction == query::Conjunction::Or ? " OR " : " AND ";
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? joiner : "") + parts[i];
    return std::optional(out + ")");
}

query::GenResult<std::optional<query::GeneratedQuery>>
DynamoQueryGenerator::generate_read_from_spec(const query::VisualQuery& spec) const
{
    // Trimming serves this test alone; the statement quotes the name exactly as given.
    if (tarvo_db_core::text::trim_white_space(spec.from.name).empty())
        return fail(QueryGenError::invalid_spec("source table must not be empty"));
    if (!spec.joins.empty())
        return fail(QueryGenError::invalid_spec("DynamoDB PartiQL reads do not support joins"));
    if (!spec.group_by.empty() || !spec.aggregates.empty())
        return fail(QueryGenError::invalid_spec(
            "DynamoDB PartiQL reads do not support GROUP BY or aggregates"));
    std::string text = "SELECT * FROM " + quote_partiql_identifier(spec.from.name);
    // A filter may be present and still hold no predicate; then no WHERE is written.
    if (spec.filter)
        if (auto where = TRY(partiql_filter(*spec.filter)))
            text += " WHERE " + *where;
    if (!spec.order_by.empty()) {
        const auto& first = spec.order_by.front();
        text += " ORDER BY " + quote_partiql_identifier(first.column)
            + (first.descending ? " DESC" : " ASC");
    }
    return dynamo(std::move(text));
}

// Gives nothing for a change that is not an engine mutation, for an insert of an empty array and
// for an unknown kind, so callers must check the result.
std::optional<query::GeneratedQuery> DynamoQueryGenerator::generate_mutation(
    const query::MutationSpec& spec) const
{
    const auto* m = std::get_if<query::EngineMutation>(&spec.change);
    if (!m)
        return std::nullopt;
    // Decimals are written as numbers of their digits.
    const json payload = tarvo_db_dynamodb::driver::value_json(m->payload);
    // nlohmann keeps members in ascending byte order, as the envelope is written.
    json envelope = json::object();
    if (m->database)
        envelope["database"] = *m->database;
    envelope["table"] = m->collection;
    // Returns a copy, and falls back both when the payload is not an object and when it lacks the
    // member.
    auto member = [&](const char* name, json fallback) {
        if (payload.is_object())
            if (auto it = payload.find(name); it != payload.end())
                return *it;
        return fallback;
    };
    if (m->kind == "insert") {
        // An array is a batch of documents, not one document. One element is written as `item` and
        // several as `items`, never both, because the envelope parser refuses the pair; it refuses
        // an empty batch too.
        if (payload.is_array()) {
            if (payload.empty())
                return std::nullopt;
            if (payload.size() == 1)
                envelope["item"] = payload.front();
            else
                envelope["items"] = payload;
        } else {
            envelope["item"] = payload;
        }
        envelope["op"] = "put";
    } else if (m->kind == "update") {
        envelope["op"] = "update";
        envelope["key"] = member("filter", json::object());
        envelope["update"] = member("update", json::object());
        // The type test must come first, since `get<bool>` throws on anything but a boolean. A
        // flag written as 1 or "true" therefore counts as false.
        envelope["many"] = member("many", false).is_boolean() && member("many", false).get<bool>();
        envelope["upsert"]
            = member("upsert", false).is_boolean() && member("upsert", false).get<bool>();
    } else if (m->kind == "delete") {
        envelope["op"] = "delete";
        envelope["key"] = member("filter", json::object());
        envelope["many"] = member("many", false).is_boolean() && member("many", false).get<bool>();
    } else {
        return std::nullopt;
    }
    // Inserting {id: 7} into table t without a database gives
    // {"item":{"id":7},"op":"put","table":"t"}.
    return dynamo(tarvo_db_core::data::write_json_exact(envelope));
}

const DynamoQueryGenerator& DynamoQueryGenerator::instance()
{
    static const DynamoQueryGenerator generator;
    return generator;
}

} // namespace tarvo_db_dynamodb::query_generator
