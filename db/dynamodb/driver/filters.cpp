/*
 * Turns a JSON filter into a plan for reading a table. Members on the key attributes become a key
 * condition where their form allows it, and what remains is translated into a filter expression
 * with placeholders for names and values. The error kind steers the flow: NotSupported means the
 * filter is valid but has no translation, so a read that is not strict evaluates it on the client,
 * while a query error marks a malformed filter and ends the planning.
 */
#include "db/dynamodb/driver/filters.hpp"

#include "db/core/core/text.hpp"
#include "db/core/data/json_read.hpp"
#include "db/dynamodb/driver/values.hpp"

namespace tarvo_db_dynamodb::driver {

using tarvo_base::fail;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;
using json = nlohmann::json;

namespace {

    // Items nest at most 32 levels; a filter adds its operators.
    constexpr std::size_t max_filter_depth = 128;

    // For malformed filters: plan_read passes this kind on at once, strict or not.
    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    // A valid document the service cannot take: the error carries the reason, and the read
    // falls back to evaluating the whole document on the client.
    DbError untranslatable(const std::string& reason)
    {
        return DbError::not_supported(reason);
    }

    // One key with a leading "$" is enough. {"x": 1} and {} are therefore plain values compared by
    // equality, while {"$gt": 1, "x": 2} counts as operators and later fails on "x" as
    // untranslatable.
    bool is_operator_object(const json& v)
    {
        if (!v.is_object())
            return false;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key().starts_with('$'))
                return true;
        return false;
    }

    // One instance serves the whole recursive translation, so placeholder numbers stay unique
    // across nested groups. Its "#n" and ":v" prefixes keep clear of the "#pk", "#sk", ":pk" and
    // ":sk" names that plan_read uses.
    struct Context {
        std::map<std::string, std::string> segments;
        json names = json::object();
        json values = json::object();
        std::size_t next_name = 0;
        std::size_t next_value = 0;

        // Every call takes a new placeholder, even for a value bound before.
        std::string bind(const json& value)
        {
            const auto p = ":v" + std::to_string(next_value++);
            values[p] = json_value_to_attribute_value(value);
            return p;
        }
        // A dot separates nesting levels: "address.city" gives "#n0.#n1", and a later
        // "address.zip" reuses "#n0" and gives "#n0.#n2". Placeholders are needed because DynamoDB
        // refuses its reserved words as bare names in expressions.
        tarvo_base::Result<std::string, DbError> path(const std::string& key)
        {
            std::string out;
            std::size_t start = 0;
            for (;;) {
                const auto dot = key.find('.', start);
                const auto segment
                    = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
                // Catches "a..b", ".a" and "a.", each of which yields an empty segment.
                if (tarvo_db_core::text::trim_white_space(segment).empty())
                    return fail(untranslatable("attribute path '" + key + "' is invalid"));
                auto [it, fresh] = segments.try_emplace(segment, "");
                if (fresh) {
                    it->second = "#n" + std::to_string(next_name++);
                    names[it->second] = segment;
                }
                out += (out.empty() ? "" : ".") + it->second;
                if (dot == std::string::npos)
                    return out;
                start = dot + 1;
            }
        }
    };

    // Declared ahead because the two functions call each other: a group's children are whole
    // filters again.
    tarvo_base::Result<std::string, DbError> translate(const json& filter, Context& c);

    tarvo_base::Result<std::string, DbError> translate_member(
        const std::string& key, const json& value, Context& c)
    {
        if (key == "$and" || key == "$or") {
            const std::string word = key == "$and" ? "and" : "or";
            if (!value.is_array())
                return fail(query_error("$" + word + " requires an array of filter objects"));
            if (value.empty())
                return fail(query_error("$" + word + " requires at least one filter object"));
            // One pair of parentheses around the whole group, so that it binds as one clause
            // beside the document's other members.
            std::string out;
            // Children need no parentheses of their own, since AND binds tighter than OR: {"$or":
            // [{"a": 1, "b": 2}, {"c": 3}]} becomes "(#n0 = :v0 AND #n1 = :v1 OR #n2 = :v2)".
            for (const auto& child : value)
                out += (out.empty() ? "" : (key == "$and" ? " AND " : " OR "))
                    + TRY(translate(child, c));
            return "(" + out + ")";
        }
        if (key.starts_with('$'))
            return fail(untranslatable(
                "top-level operator '" + key + "' is not supported for server-side translation"));
        const auto path = TRY(c.path(key));
        if (!is_operator_object(value))
            return path + " = " + c.bind(value);
        static const std::map<std::string, std::string> forms { { "$eq", "{} = {}" },
            { "$ne", "{} <> {}" }, { "$gt", "{} > {}" }, { "$gte", "{} >= {}" },
            { "$lt", "{} < {}" }, { "$lte", "{} <= {}" },
            { "$begins_with", "begins_with({}, {})" } };
        std::string out;
        // Several operators on one attribute must all hold: {"$gte": 1, "$lt": 5} becomes "#n0 >=
        // :v0 AND #n0 < :v1".
        for (auto it = value.begin(); it != value.end(); ++it) {
            const auto form = forms.find(it.key());
            if (form == forms.end())
                return fail(untranslatable("operator '" + it.key() + "' is not translatable"));
            if (it.key() == "$begins_with" && !it.value().is_string())
                return fail(query_error("$begins_with requires a string comparison value"));
            auto clause = form->second;
            // The first replacement fills the path, so the second search finds the value's slot.
            // The path consists of placeholders only, so an attribute name containing "{}" cannot
            // disturb it.
            clause.replace(clause.find("{}"), 2, path);
            clause.replace(clause.find("{}"), 2, c.bind(it.value()));
            out += (out.empty() ? "" : " AND ") + clause;
        }
        return out;
    }

    tarvo_base::Result<std::string, DbError> translate(const json& filter, Context& c)
    {
        if (!filter.is_object())
            return fail(query_error("DynamoDB filter must be a JSON object"));
        // Reached for an empty child of a group; plan_read returns before translating when nothing
        // is left at the top level.
        if (filter.empty())
            return fail(untranslatable("empty filter object is not translatable"));
        std::string out;
        for (auto it = filter.begin(); it != filter.end(); ++it)
            out += (out.empty() ? "" : " AND ") + TRY(translate_member(it.key(), it.value(), c));
        return out;
    }

} // namespace

// Missing or blank text means no filter and is not an error. JSON of another shape, such as [1],
// passes here and is refused by plan_read.
tarvo_base::Result<std::optional<json>, DbError> filter_document(
    const std::optional<std::string>& text)
{
    if (!text || tarvo_db_core::text::trim_white_space(*text).empty())
        return std::optional<json>();
    // Its numbers keep their digits, as the envelope's do. Its shape is judged where it is
    // used: a plan's preview shows it as given.
    auto read = tarvo_db_core::data::read_json_exact(*text, max_filter_depth);
    if (!read)
        return fail(query_error("DynamoDB filter must be a JSON object"));
    return std::optional(std::move(*read));
}

// Expects the partition key first in the keys, then the sort key if there is one. With keys "id"
// and "ts", {"id": "a", "ts": {"$gte": 5}, "state": "x"} gives the key condition "#pk = :pk AND
// #sk >= :sk_gte" and the filter expression "#n0 = :v0".
tarvo_base::Result<DynamoReadPlan, DbError> plan_read(
    const std::optional<json>& filter, const std::vector<std::string>& keys, bool strict)
{
    DynamoReadPlan plan;
    if (!filter)
        return plan;
    if (!filter->is_object())
        return fail(query_error("DynamoDB filter must be a JSON object"));
    // A working copy: members taken into the key condition are erased from it, so they are not
    // tested a second time.
    json rest = *filter;
    if (!keys.empty() && filter->contains(keys[0])) {
        const auto& pk = (*filter)[keys[0]];
        const bool plain = !pk.is_object();
        // A Query needs one exact partition key value, so only a plain value or a lone "$eq"
        // qualifies. {"id": {"$gt": 1}} leaves the plan a scan, and the sort key is then not
        // looked at here either.
        if (plain || (!pk.empty() && pk.contains("$eq") && pk.size() == 1)) {
            plan.query = true;
            plan.key_condition = "#pk = :pk";
            plan.names["#pk"] = keys[0];
            plan.values[":pk"] = json_value_to_attribute_value(plain ? pk : pk["$eq"]);
            rest.erase(keys[0]);
            if (keys.size() > 1 && filter->contains(keys[1])) {
                const auto& sk = (*filter)[keys[1]];
                // Each form begins with " AND " because it is appended to the partition key's
                // condition. There is no "$ne", as key conditions have no such comparison.
                static const std::vector<std::pair<std::string, std::string>> forms {
                    { "$eq", " AND #sk = :sk" }, { "$gt", " AND #sk > :sk_gt" },
                    { "$gte", " AND #sk >= :sk_gte" }, { "$lt", " AND #sk < :sk_lt" },
                    { "$lte", " AND #sk <= :sk_lte" },
                    { "$begins_with", " AND begins_with(#sk, :sk_prefix)" }
                };
                std::optional<std::pair<std::string, json>> chosen;
                if (!sk.is_object())
                    chosen = std::pair { std::string(" AND #sk = :sk"), sk };
                else if (sk.size() == 1)
                    for (const auto& [op, form] : forms)
                        if (sk.contains(op)) {
                            chosen = std::pair { form, sk[op] };
                            break;
                        }
                if (chosen) {
                    plan.key_condition += chosen->first;
                    plan.names["#sk"] = keys[1];
                    // Cuts the value placeholder out of the chosen form: up to the closing
                    // parenthesis for ":sk_prefix", to the end of the text for the others.
                    const auto at = chosen->first.find(":sk");
                    const auto end = chosen->first.find_first_of(" )", at);
                    plan.values[chosen->first.substr(
                        at, end == std::string::npos ? std::string::npos : end - at)]
                        = json_value_to_attribute_value(chosen->second);
                    rest.erase(keys[1]);
                }
            }
        }
    }
    // Also the way out for {}, which yields a scan without any filter.
    if (rest.empty())
        return plan;
    Context c;
    auto expression = translate(rest, c);
    if (!expression) {
        // On failure the names and values gathered so far are dropped with the context. DynamoDB
        // rejects placeholders that no expression uses, so they must not reach the plan.
        if (expression.error().kind() != tarvo_db_core::core::DbErrorKind::NotSupported)
            return fail(std::move(expression.error()));
        if (strict)
            return fail(query_error("DynamoDB " + std::string(plan.query ? "query" : "scan")
                + " filter translation failed: " + *expression.error().detail_text()));
        // What the key condition left is checked on the client, whole.
        plan.client_filter = std::move(rest);
        return plan;
    }
    plan.filter_expression = std::move(*expression);
    for (auto it = c.names.begin(); it != c.names.end(); ++it)
        plan.names[it.key()] = it.value();
    for (auto it = c.values.begin(); it != c.values.end(); ++it)
        plan.values[it.key()] = it.value();
    return plan;
}

} // namespace tarvo_db_dynamodb::driver
