#pragma once

#include "tarvo-base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A small JSON reader and writer for the link protocol, the update manifest and other texts
// whose readers refuse duplicate keys and report the reader's error texts and positions, which a
// general-purpose library hides; objects therefore keep every member, in arrival order, repeats
// included.
// Threading: pure functions on values; any thread.
namespace tarvo_base::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

/// A number keeps its literal text; `Unsigned` and `Negative` are integers without
/// fraction or exponent.
enum class NumberKind { Unsigned, Negative, Float };

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    NumberKind number = NumberKind::Unsigned;
    std::string text; // string content or number literal
    std::vector<Value> items; // array elements, or object member values
    std::vector<std::string> keys; // object member keys, parallel to `items`
    std::size_t line = 1; // where the value ends, for error positions
    std::size_t column = 0;

    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
};

/// Describes a value the way the protocol's type errors name it: null, boolean `true`,
/// integer `5`, floating point `1.5`, string "x", map, sequence.
std::string describe(const Value& value);

/// " at line L column C" for a value's end.
std::string at(const Value& value);

/// Reads one JSON value; only JSON white space may surround it. Nesting deeper than
/// `max_depth` arrays and objects is refused with "recursion limit exceeded". Every error
/// text ends with " at line L column C".
tarvo_base::Result<Value, std::string> parse(std::string_view text, int max_depth = 127);

/// Parses an unsigned integer literal; nothing on overflow or on a non-integer.
std::optional<std::uint64_t> to_u64(const Value& value);
/// Parses a signed integer literal; nothing on overflow or on a non-integer.
std::optional<std::int64_t> to_i64(const Value& value);

/// Appends `text` as a JSON string: quote, backslash and control characters escaped
/// (\b \t \n \f \r, others as \u00xx), every other byte unchanged.
void write_string(std::string& out, std::string_view text);

/// Compact writer of one object, members in call order.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out)
        : out_(out)
    {
        out_ += '{';
    }
    ObjectWriter& text(std::string_view key, std::string_view value);
    ObjectWriter& nullable(std::string_view key, const std::optional<std::string>& value);
    ObjectWriter& boolean(std::string_view key, bool value);
    ObjectWriter& unsigned_number(std::string_view key, std::uint64_t value);
    ObjectWriter& signed_number(std::string_view key, std::optional<std::int64_t> value);
    /// Writes the key and leaves the value to the caller, who appends raw JSON.
    std::string& raw(std::string_view key);
    void close() { out_ += '}'; }

private:
    void key(std::string_view name);
    std::string& out_;
    bool first_ = true;
};

} // namespace tarvo_base::json
