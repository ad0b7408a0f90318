/*
 * Checks parsed JSON values on their way into typed data and writes value trees back as text.
 * Fields finds a record's members by name or by array index, and the as_ functions test a value's
 * type before taking it, so a mismatch becomes a returned JsonError instead of an nlohmann
 * exception. The error texts are built from describe and the helpers around it, with a position
 * from location_of when a PositionScope is open.
 */
#include "tarvo-core/model/json_io.hpp"

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/utf8.hpp"

#include <charconv>
#include <cstdlib>
#include <exception>

namespace tarvo_core::model::json {

namespace {

    std::string join_names(std::span<const char* const> names)
    {
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The last separator differs: three names read `a`, `b` or `c`.
            if (i > 0)
                out += i + 1 == names.size() ? " or " : ", ";
            out += "`";
            out += names[i];
            out += "`";
        }
        return out;
    }

    JsonError unknown_variant(
        const Value& at, std::string_view name, std::span<const char* const> names)
    {
        return JsonError { "unknown variant `" + std::string(name) + "`, expected "
                + (names.size() == 1 ? "" : "one of ") + join_names(names),
            location_of(at) };
    }

} // namespace

JResult<Value> parse(std::string_view text)
{
    auto document = TRY(parse_text(text, false));
    // Moving the tree out is fine here because no positions were kept that refer to it.
    return std::move(document.root_mut());
}

std::string dump(const Out& value)
{
    try {
        // The -1 asks for one line without added spaces, and false leaves non-ASCII characters
        // unescaped. The default error handler would throw on invalid UTF-8.
        return value.dump(-1, ' ', false, Out::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only an allocation failure can get here; an empty document is the safe answer.
        return "null";
    }
}

std::string pretty(const Out& value)
{
    try {
        return value.dump(2, ' ', false, Out::error_handler_t::replace);
    } catch (const std::exception&) {
        return "null"; // as in dump
    }
}

Out float_out(float value)
{
    // The float's shortest decimal text read as a double prints back as that same text.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    // to_chars writes no terminating zero, so the string is bounded by end first. Widening 0.1f
    // directly would print 0.10000000149011612; going through its text prints 0.1.
    return std::strtod(std::string(buffer, end).c_str(), nullptr);
}

std::string describe(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::null:
        return "null";
    case Value::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // The parser stores non-negative integers as unsigned, so values above the signed 64-bit
    // maximum need this case of their own.
    case Value::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Value::value_t::string: {
        // A text from a file is quoted on one line: a long one is cut, its length said.
        const auto& text = value.get_ref<const std::string&>();
        constexpr std::size_t shown = 60;
        if (tarvo_base::utf8::count(text) <= shown)
            return "string " + value.dump(-1, ' ', false, Value::error_handler_t::replace);
        const std::string cut = tarvo_base::text::excerpt(text, shown);
        // Splits at the mark of the cut, so only the text itself is quoted and escaped while the
        // ellipsis and what follows stay outside the quotes. The search runs from the end because
        // the text may hold an ellipsis of its own.
        const auto ellipsis = cut.rfind("\u2026");
        return "string "
            + Value(cut.substr(0, ellipsis)).dump(-1, ' ', false, Value::error_handler_t::replace)
            + cut.substr(ellipsis);
    }
    case Value::value_t::array:
        return "sequence";
    case Value::value_t::object:
        return "map";
    case Value::value_t::binary:
    case Value::value_t::discarded:
        return "invalid value";
    }
    return "invalid value";
}

JsonError invalid_type(const Value& value, std::string_view expected)
{
    return JsonError { "invalid type: " + describe(value) + ", expected " + std::string(expected),
        location_of(value) };
}

JResult<Fields> Fields::open(const Value& value, std::string_view record,
    std::span<const char* const> names, std::size_t min_elements)
{
    Fields fields;
    // The names and the value are borrowed, so both must outlive the Fields. On success exactly
    // one of object_ and array_ is set, which find and require rely on.
    fields.names_ = names;
    if (value.is_object()) {
        fields.object_ = &value;
        return fields;
    }
    if (value.is_array()) {
        // Only trailing fields can be left out of an array: with three names and a minimum of two,
        // two or three elements pass. An object's keys are not checked here.
        if (value.size() < min_elements || value.size() > names.size())
            return tarvo_base::fail(JsonError { "invalid length " + std::to_string(value.size())
                    + ", expected " + std::string(record) + " with " + std::to_string(names.size())
                    + " elements",
                location_of(value) });
        fields.array_ = &value;
        return fields;
    }
    return tarvo_base::fail(invalid_type(value, record));
}

const Value* Fields::find(std::string_view name) const
{
    if (object_ != nullptr) {
        auto it = object_->find(name);
        return it == object_->end() ? nullptr : &*it;
    }
    // In an array a field's place in names_ is its index. With names a, b, c and two elements, c
    // has index 2 and counts as missing. A field that is present but null still returns a pointer
    // to that null.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (name == names_[i])
            return i < array_->size() ? &(*array_)[i] : nullptr;
    }
    return nullptr;
}

JResult<const Value*> Fields::require(std::string_view name) const
{
    const Value* value = find(name);
    // A missing field has no position of its own, so the error points at the record.
    if (value == nullptr)
        return tarvo_base::fail(JsonError { "missing field `" + std::string(name) + "`",
            location_of(object_ != nullptr ? *object_ : *array_) });
    return value;
}

JsonError at_key(JsonError error, std::string_view key)
{
    // Nested readers add their keys from the inside out, as in "... at `port` at `host`". The
    // location is kept apart and so stays at the end of the message.
    error.text += " at `" + std::string(key) + "`";
    return error;
}

JResult<std::string> as_string(const Value& value)
{
    if (!value.is_string())
        return tarvo_base::fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

JResult<bool> as_bool(const Value& value)
{
    if (!value.is_boolean())
        return tarvo_base::fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

JResult<std::vector<std::string>> as_strings(const Value& value)
{
    if (!value.is_array())
        return tarvo_base::fail(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    // The first element that is not a string ends the reading, and its error does not give the
    // element's index.
    for (const auto& element : value)
        out.push_back(TRY(as_string(element)));
    return out;
}

JResult<Uuid> as_uuid(const Value& value)
{
    if (!value.is_string())
        return tarvo_base::fail(invalid_type(value, "UUID parsable string"));
    std::string why;
    auto uuid = Uuid::parse(value.get_ref<const std::string&>(), &why);
    if (!uuid)
        return tarvo_base::fail(JsonError { "UUID parsing failed: " + why, location_of(value) });
    return *uuid;
}

JResult<Tagged> as_tagged(
    const Value& value, std::span<const char* const> names, std::span<const bool> with_data)
{
    // The index found here also selects the entry of with_data, which must therefore be at least
    // as long as names.
    auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name == names[i])
                return i;
        }
        return std::nullopt;
    };
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        auto index = index_of(name);
        if (!index)
            return tarvo_base::fail(unknown_variant(value, name, names));
        if (with_data[*index])
            return tarvo_base::fail(invalid_type(value, "a map naming the variant"));
        return Tagged { *index, nullptr };
    }
    if (!value.is_object())
        return tarvo_base::fail(invalid_type(value, "a string or a map naming the variant"));
    // This check also keeps an empty object from reaching the read of its first entry below.
    if (value.size() != 1)
        return tarvo_base::fail(JsonError {
            "invalid length " + std::to_string(value.size()) + ", expected a map with a single key",
            location_of(value) });
    auto it = value.begin();
    auto index = index_of(it.key());
    if (!index)
        return tarvo_base::fail(unknown_variant(value, it.key(), names));
    // A variant without data may be written as "A" or {"A": null}; both give its index and no
    // data.
    if (!with_data[*index]) {
        if (!it->is_null())
            return tarvo_base::fail(invalid_type(*it, "unit variant"));
        return Tagged { *index, nullptr };
    }
    // The variant's reader decides whether null is acceptable data.
    return Tagged { *index, &*it };
}

JResult<std::size_t> as_unit_enum(const Value& value, std::span<const char* const> names)
{
    // All entries are false, so no variant expects data. The span below takes its length from
    // names, which may hold at most 32 entries.
    static constexpr bool no_data[32] = {};
    auto tagged = TRY(as_tagged(value, names, std::span<const bool>(no_data, names.size())));
    return tagged.index;
}

} // namespace tarvo_core::model::json
