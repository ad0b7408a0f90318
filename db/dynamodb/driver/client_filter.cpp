/*
 * Filters DynamoDB items on the client with a JSON filter language of field values, "$and"/"$or"
 * groups and "$" operators. apply_item_filter first brings the filter's numbers into the form that
 * item numbers take, then runs evaluate_filter_object on the items in turn. That function recurses
 * through group_holds for groups; for a field it converts the typed attribute to plain JSON and
 * hands it to equal or operator_holds. A false result drops the item, while an error ends the
 * whole call, so no partial list is returned.
 */
#include "db/dynamodb/driver/client_filter.hpp"

#include "db/core/data/json_read.hpp"
#include "db/dynamodb/driver/values.hpp"
#include "tarvo-base/text.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvo_db_dynamodb::driver {

using tarvo_base::fail;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;
using json = nlohmann::json;

namespace {

    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    DbError unsupported_value()
    {
        return query_error("Unsupported DynamoDB attribute value in filter evaluation");
    }

    // Checks the whole text against sign, digits with an optional point, and exponent, because
    // strtod alone would also take leading blanks, hexadecimal and trailing junk. "1.", ".5" and
    // "-2e+3" pass; ".", "1e" and " 1" do not.
    bool is_float_text(std::string_view s)
    {
        std::size_t i = 0;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // Counts digits on both sides of the point together, so one side may be empty but not
        // both.
        std::size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i, ++digits;
        }
        if (digits == 0)
            return false;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            std::size_t exponent = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i, ++exponent;
            if (exponent == 0)
                return false;
        }
        return i == s.size();
    }

    // These words are spelled numbers to strtod, so they are caught by name, in any case and with
    // an optional sign, and refused without the "invalid float literal" ending.
    bool is_special_word(std::string_view s)
    {
        if (!s.empty() && (s[0] == '+' || s[0] == '-'))
            s.remove_prefix(1);
        const std::string low = tarvo_base::text::ascii_lower(s);
        return low == "inf" || low == "infinity" || low == "nan";
    }

    // Turns the text of an N attribute into a JSON number. Integers are tried first so that they
    // keep their exact value instead of passing through a double; "1.5" goes on to the float path.
    tarvo_base::Result<json, DbError> number_json(const json& n)
    {
        if (!n.is_string())
            return fail(unsupported_value());
        const auto& s = n.get_ref<const std::string&>();
        if (auto i = integer_text(s)) {
            // Only negative values are stored as signed, which is also how nlohmann stores
            // integers that it parses.
            if (*i < 0)
                return json(*i);
            return json(static_cast<std::uint64_t>(*i));
        }
        if (is_special_word(s))
            return fail(query_error("Invalid DynamoDB numeric value '" + s + "'"));
        if (!is_float_text(s))
            return fail(query_error("Invalid DynamoDB numeric value '" + s + "': "
                + (s.empty() ? "cannot parse float from empty string" : "invalid float literal")));
        errno = 0;
        const double d = std::strtod(s.c_str(), nullptr);
        // Well-formed text can still be too large: "1e400" overflows to infinity in strtod and is
        // refused here.
        if (!std::isfinite(d))
            return fail(query_error("Invalid DynamoDB numeric value '" + s + "'"));
        return json(d);
    }

    // Binary becomes an array of byte values, so "AQI=" gives [1, 2] and a filter can compare it
    // with a plain array of numbers.
    tarvo_base::Result<json, DbError> bytes_json(const json& b)
    {
        if (!b.is_string())
            return fail(unsupported_value());
        auto bytes = base64_decode(b.get_ref<const std::string&>());
        if (!bytes)
            return fail(unsupported_value());
        json out = json::array();
        for (auto byte : *bytes)
            out.push_back(static_cast<std::uint64_t>(byte));
        return out;
    }

    // JSON equality as the filter language has it: an integer never equals a double.
    bool equal(const json& a, const json& b)
    {
        const bool a_float = a.is_number_float(), b_float = b.is_number_float();
        if (a.is_number() && b.is_number()) {
            if (a_float != b_float)
                return false;
            if (a_float)
                return a.get<double>() == b.get<double>();
            // Signed and unsigned integers of one value are equal.
            if (a.is_number_unsigned() && b.is_number_unsigned())
                return a.get<std::uint64_t>() == b.get<std::uint64_t>();
            // The sign is tested before the cast; without that, -1 would turn into
            // 18446744073709551615 and equal that unsigned value.
            if (a.is_number_unsigned() || b.is_number_unsigned()) {
                const json& u = a.is_number_unsigned() ? a : b;
                const json& s = a.is_number_unsigned() ? b : a;
                const auto sv = s.get<std::int64_t>();
                return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
            }
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        }
        // Has to follow the number cases, because nlohmann gives signed and unsigned integers
        // different types and 5 could then differ from 5.
        if (a.type() != b.type())
            return false;
        if (a.is_array()) {
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!equal(a[i], b[i]))
                    return false;
            return true;
        }
        if (a.is_object()) {
            if (a.size() != b.size())
                return false;
            // With the sizes equal, finding each key of one side in the other proves that the key
            // sets match, so no second pass is needed.
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto other = b.find(it.key());
                if (other == b.end() || !equal(it.value(), *other))
                    return false;
            }
            return true;
        }
        // What remains is strings, booleans and nulls of the same type, for which the library's
        // own comparison does.
        return a == b;
    }

    // A single "$" key makes the whole object an operator object, and its other keys are then read
    // as operators too. An empty object has none, so it is compared as a plain value.
    bool is_operator_object(const json& v)
    {
        if (!v.is_object())
            return false;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key().starts_with('$'))
                return true;
        return false;
    }

    // Tests one operator against a converted attribute. For $eq and $ne a difference in type is
    // merely "not equal", whereas the ordering operators and $begins_with report unsuitable types
    // as an error.
    tarvo_base::Result<bool, DbError> operator_holds(
        const std::string& op, const json& attribute, const json& operand)
    {
        if (op == "$eq")
            return equal(attribute, operand);
        if (op == "$ne")
            return !equal(attribute, operand);
        if (op == "$gt" || op == "$gte" || op == "$lt" || op == "$lte") {
            // An unordered result matches none of the four tests below, so each of them gives
            // false for it.
            const auto order = TRY(compare_json_partial_order(attribute, operand));
            if (op == "$gt")
                return order == std::partial_ordering::greater;
            if (op == "$gte")
                return order == std::partial_ordering::greater
                    || order == std::partial_ordering::equivalent;
            if (op == "$lt")
                return order == std::partial_ordering::less;
            return order == std::partial_ordering::less
                || order == std::partial_ordering::equivalent;
        }
        if (op == "$begins_with") {
            if (!attribute.is_string())
                return fail(query_error(
                    "$begins_with requires a string field value for DynamoDB filtering"));
            if (!operand.is_string())
                return fail(query_error(
                    "$begins_with requires a string comparison value for DynamoDB filtering"));
            return attribute.get_ref<const std::string&>().starts_with(
                operand.get_ref<const std::string&>());
        }
        return fail(query_error("Unsupported DynamoDB filter operator '" + op + "'"));
    }

    // Evaluates "$and" and "$or" with one loop that stops as soon as the answer is settled: at the
    // first false for "$and", at the first true for "$or". Elements after that point are not
    // looked at, so a mistake in them goes unreported for that item.
    tarvo_base::Result<bool, DbError> group_holds(
        const json& item, const std::string& key, const json& value)
    {
        const bool all = key == "$and";
        const std::string error = key + " requires an array of filter objects";
        if (!value.is_array())
            return fail(query_error(error));
        for (const auto& element : value) {
            if (!element.is_object())
                return fail(query_error(error));
            const bool holds = TRY(evaluate_filter_object(item, element));
            if (all && !holds)
                return false;
            if (!all && holds)
                return true;
        }
        // Reached when nothing settled the answer. An empty array therefore holds for "$and" and
        // fails for "$or".
        return all;
    }

} // namespace

// Strips the type tag from an attribute, so {"N": "5"} becomes 5 and {"M": {"a": {"S": "x"}}}
// becomes {"a": "x"}. There must be exactly one tag; an unknown tag, or a value that does not fit
// its tag, falls through to the error at the end.
tarvo_base::Result<json, DbError> attribute_value_to_json(const json& attribute)
{
    if (!attribute.is_object() || attribute.size() != 1)
        return fail(unsupported_value());
    const auto it = attribute.begin();
    const std::string& type = it.key();
    const json& v = it.value();
    if (type == "S" && v.is_string())
        return v;
    if (type == "N")
        return number_json(v);
    if (type == "B")
        return bytes_json(v);
    if (type == "BOOL" && v.is_boolean())
        return v;
    if (type == "NULL" && v.is_boolean()) {
        // The tag's value has to be true; {"NULL": false} is refused instead of being read as
        // null.
        if (!v.get<bool>())
            return fail(unsupported_value());
        return json(nullptr);
    }
    if (type == "M" && v.is_object()) {
        json out = json::object();
        for (auto m = v.begin(); m != v.end(); ++m)
            out[m.key()] = TRY(attribute_value_to_json(m.value()));
        return out;
    }
    if (type == "L" && v.is_array()) {
        json out = json::array();
        for (const auto& e : v)
            out.push_back(TRY(attribute_value_to_json(e)));
        return out;
    }
    // Set elements are bare values without tags of their own, so they are converted directly and
    // not by recursion. The result looks like a list: {"SS": ["a"]} and {"L": [{"S": "a"}]} both
    // give ["a"].
    if ((type == "SS" || type == "NS" || type == "BS") && v.is_array()) {
        json out = json::array();
        for (const auto& e : v) {
            if (type == "SS") {
                if (!e.is_string())
                    return fail(unsupported_value());
                out.push_back(e);
            } else if (type == "NS") {
                out.push_back(TRY(number_json(e)));
            } else {
                out.push_back(TRY(bytes_json(e)));
            }
        }
        return out;
    }
    return fail(unsupported_value());
}

// Orders two numbers or two strings; a mixed pair or another type is an error. Numbers are
// compared as doubles, so 1 and 1.0 are equivalent here although equal keeps them apart. Strings
// are compared byte by byte, which puts "Z" before "a".
tarvo_base::Result<std::partial_ordering, DbError> compare_json_partial_order(
    const json& attribute, const json& operand)
{
    if (attribute.is_number() && operand.is_number()) {
        const double a = attribute.get<double>(), b = operand.get<double>();
        return a <=> b; // unordered when either is NaN
    }
    if (attribute.is_string() && operand.is_string()) {
        const auto c = attribute.get_ref<const std::string&>().compare(
            operand.get_ref<const std::string&>());
        return c < 0 ? std::partial_ordering::less
                     : (c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent);
    }
    return fail(
        query_error("DynamoDB comparison operators require comparable string or numeric values"));
}

// The members of a filter object are joined by AND, and the first that fails ends the check. An
// empty filter object thus holds for any item. Only attributes that the filter reaches are
// converted, so an unsupported value elsewhere in the item does no harm.
tarvo_base::Result<bool, DbError> evaluate_filter_object(const json& item, const json& filter)
{
    // nlohmann keeps object members in ascending key order.
    for (auto member = filter.begin(); member != filter.end(); ++member) {
        const std::string& key = member.key();
        const json& value = member.value();
        bool holds = false;
        // '$' sorts before letters and digits, so groups are settled before fields with ordinary
        // names, and an unknown "$" key is reported before such fields are tested.
        if (key == "$and" || key == "$or") {
            holds = TRY(group_holds(item, key, value));
        } else if (key.starts_with('$')) {
            return fail(
                query_error("Unsupported DynamoDB top-level filter operator '" + key + "'"));
        } else {
            const auto found = item.is_object() ? item.find(key) : item.end();
            // A missing attribute fails whatever the condition, $ne included: {"x": {"$ne": 1}}
            // does not match an item without x.
            if (!item.is_object() || found == item.end())
                return false;
            const json attribute = TRY(attribute_value_to_json(*found));
            if (!is_operator_object(value)) {
                holds = equal(attribute, value);
            } else {
                holds = true;
                // Several operators on one field must all hold, so {"$gte": 1, "$lt": 5} is a
                // range. The loop condition skips the remaining ones after the first that fails.
                for (auto op = value.begin(); op != value.end() && holds; ++op)
                    holds = TRY(operator_holds(op.key(), attribute, op.value()));
            }
        }
        if (!holds)
            return false;
    }
    return true;
}

namespace {

    // The filter's numbers as an item's numbers compare here: one read with its digits kept
    // (past 64 bits, past a double's) as the N of those digits would be.
    tarvo_base::Result<json, DbError> numbers_as_compared(const json& value)
    {
        // Uses the same conversion as item attributes, so both sides of a comparison are rounded
        // alike, and a number that an item could not hold is an error here too.
        if (const auto literal = tarvo_db_core::data::exact_number(value))
            return number_json(json(std::string(*literal)));
        if (!value.is_structured())
            return value;
        // Works on a copy and replaces only the values, leaving field names and operator keys as
        // they were.
        json out = value;
        for (auto it = out.begin(); it != out.end(); ++it)
            *it = TRY(numbers_as_compared(*it));
        return out;
    }

} // namespace

// Returns the matching items in their original order and typed form; the converted JSON serves the
// comparison only. Without a filter the items come back unchanged.
tarvo_base::Result<std::vector<json>, DbError> apply_item_filter(
    const std::vector<json>& items, const std::optional<json>& filter)
{
    if (!filter)
        return items;
    if (!filter->is_object()) {
        // A filter that is no object is an error only when there is something to filter.
        if (items.empty())
            return items;
        return fail(query_error("DynamoDB filter must be a JSON object"));
    }
    // Done once ahead of the loop, so the filter is not converted again per item, and a bad number
    // in it is reported even when there are no items.
    const json compared = TRY(numbers_as_compared(*filter));
    std::vector<json> out;
    for (const auto& item : items)
        if (TRY(evaluate_filter_object(item, compared)))
            out.push_back(item);
    return out;
}

} // namespace tarvo_db_dynamodb::driver
