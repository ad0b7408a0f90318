#pragma once

// The one cell value of the database side, its total order, display text and JSON forms.
// Threading: plain data; any thread may read a value, values move between threads.

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_core::core {

class Value;

/// A proleptic Gregorian calendar date without zone.
struct Date {
    std::int32_t year = 1970;
    std::uint8_t month = 1; // 1..12
    std::uint8_t day = 1; // 1..31
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

/// A time of day. `nanos` may reach 1,999,999,999 for a leap second held as second 59.
struct Time {
    std::uint32_t seconds = 0; // since midnight, 0..86399
    std::uint32_t nanos = 0;
    bool operator==(const Time&) const = default;
    auto operator<=>(const Time&) const = default;
};

/// An instant in UTC as date, seconds since midnight and nanoseconds.
struct DateTime {
    Date date;
    Time time;
    bool operator==(const DateTime&) const = default;
    auto operator<=>(const DateTime&) const = default;
};

struct Null {
    bool operator==(const Null&) const = default;
};
// A text, bytes or JSON value read only in part (a huge cell of a console or browse read)
// keeps its first bytes and, in `full_size`, the size of the whole value; 0 means whole.
struct Text {
    std::string text;
    std::uint64_t full_size = 0;
    bool operator==(const Text&) const = default;
};
struct Bytes {
    std::vector<std::uint8_t> bytes;
    std::uint64_t full_size = 0;
    bool operator==(const Bytes&) const = default;
};
struct Json {
    std::string text;
    std::uint64_t full_size = 0;
    bool operator==(const Json&) const = default;
};
struct Decimal {
    std::string text;
    bool operator==(const Decimal&) const = default;
};
struct Array {
    std::vector<Value> items;
    bool operator==(const Array&) const;
};
/// Entries in ascending byte order of the key (std::string compares as unsigned bytes).
struct Document {
    std::map<std::string, Value> entries;
    bool operator==(const Document&) const;
};
struct ObjectId {
    std::string text;
    bool operator==(const ObjectId&) const = default;
};
struct Unsupported {
    std::string text;
    bool operator==(const Unsupported&) const = default;
};

/// Variant positions follow the order of declaration, which the JSON forms name.
enum class ValueKind : std::uint8_t {
    Null,
    Bool,
    Int,
    Float,
    Text,
    Bytes,
    Json,
    Decimal,
    DateTime,
    Date,
    Time,
    Array,
    Document,
    ObjectId,
    Unsupported,
};

class Value {
public:
    using Storage = std::variant<Null, bool, std::int64_t, double, Text, Bytes, Json, Decimal,
        DateTime, Date, Time, Array, Document, ObjectId, Unsupported>;

    Value() = default;
    Value(Storage storage)
        : data(std::move(storage))
    {
    }

    static Value null() { return Value(Null {}); }
    static Value boolean(bool v) { return Value(Storage(std::in_place_index<1>, v)); }
    static Value integer(std::int64_t v) { return Value(Storage(std::in_place_index<2>, v)); }
    static Value floating(double v) { return Value(Storage(std::in_place_index<3>, v)); }
    static Value text(std::string v) { return Value(Text { std::move(v), 0 }); }
    static Value bytes(std::vector<std::uint8_t> v) { return Value(Bytes { std::move(v), 0 }); }
    static Value json(std::string v) { return Value(Json { std::move(v), 0 }); }
    /// The first part of a value of `full_size` bytes; whole when the part is all of it.
    static Value cut_text(std::string part, std::uint64_t full_size)
    {
        return Value(Text { std::move(part), full_size > part.size() ? full_size : 0 });
    }
    static Value cut_bytes(std::vector<std::uint8_t> part, std::uint64_t full_size)
    {
        return Value(Bytes { std::move(part), full_size > part.size() ? full_size : 0 });
    }
    static Value cut_json(std::string part, std::uint64_t full_size)
    {
        return Value(Json { std::move(part), full_size > part.size() ? full_size : 0 });
    }
    static Value decimal(std::string v) { return Value(Decimal { std::move(v) }); }
    static Value date_time(DateTime v) { return Value(v); }
    static Value date(Date v) { return Value(v); }
    static Value time(Time v) { return Value(v); }
    static Value array(std::vector<Value> v) { return Value(Array { std::move(v) }); }
    static Value document(std::map<std::string, Value> v)
    {
        return Value(Document { std::move(v) });
    }
    static Value object_id(std::string v) { return Value(ObjectId { std::move(v) }); }
    static Value unsupported(std::string v) { return Value(Unsupported { std::move(v) }); }

    ValueKind kind() const { return static_cast<ValueKind>(data.index()); }
    bool is_null() const { return kind() == ValueKind::Null; }
    /// The size of the whole value when only its first part was read; 0 when it is whole.
    std::uint64_t cut_size() const;

    template <typename T> const T* get_if() const { return std::get_if<T>(&data); }

    /// A deep copy; values never share storage, so this is the copy constructor.
    Value clone() const { return *this; }

    bool operator==(const Value& other) const { return data == other.data; }

    Storage data;
};

/// The total order of values: nulls last, Int and Float compared numerically, floats by
/// the IEEE 754 total order, then by the cross-variant positions.
std::strong_ordering cmp(const Value& a, const Value& b);

/// The bytes a console or browse read keeps of one text, bytes or JSON cell; the rest of a
/// larger value is not read (or is dropped at once) and the value carries its full size.
inline constexpr std::size_t default_cell_bytes = std::size_t(1) << 20;

/// A byte count with thousands separators: "209,715,200".
std::string thousands(std::uint64_t n);
/// "209,715,200 bytes".
std::string byte_count_text(std::uint64_t n);
/// The first `limit` bytes of `text`, shortened further to end on a whole UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);
/// The length of `part` without the character its end may have cut: the first part of a
/// longer UTF-8 text, cut at a byte count, ends on a whole character at that length.
std::size_t utf8_whole_prefix(std::string_view part);

/// The text a grid cell shows; bounded so that no cell renders an unbounded string. A value
/// read in part shows its first part and then its real size.
std::string as_display_string_truncated(const Value& value);
/// The code points of UTF-8 `text`, counted up to `limit`: a width that stops growing well
/// before a long text ends costs no more than a short text.
std::size_t code_points_up_to(std::string_view text, std::size_t limit);

/// The characters of `v` written in decimal, its sign included.
std::size_t decimal_digits(std::int64_t v);
/// Whether a date or time is shown in its fixed form, "yyyy-mm-dd" or "hh:mm:ss".
bool fixed_form(const Date& d);
bool fixed_form(const Time& t);
/// The code points of that text, counted up to `limit`; a number, boolean, null, date, time or
/// text of up to 1,000 bytes is counted without building it.
std::size_t display_code_points(const Value& value, std::size_t limit);

/// The JSON text of a string: quotes, reverse solidus and U+0000..U+001F escaped.
void write_json_string(std::string& out, std::string_view text);
/// A finite float in the JSON form: positional within exponents -5..15 (always with a
/// point), else mantissa and signed exponent; non-finite floats write null.
void write_json_float(std::string& out, double value);

/// Appends the tagged JSON form ({"Int":1}, "Null", ...) of a value.
void serialize(const Value& value, std::string& out);
/// The plain JSON form with "$binary", "$date", "$oid" and "$unsupported" wrappers.
nlohmann::json to_json_value(const Value& value);
/// The compact JSON text of a value; a Json value gives its stored text unchanged.
std::string to_json_string(const Value& value);
/// Compact JSON text of an in-memory JSON value with the conventions above.
std::string write_json(const nlohmann::json& json);

/// Shared text forms: "2024-01-02", "03:04:05.250", and the tagged date-time
/// "2024-01-02T03:04:05.250Z".
std::string format_date(const Date& date);
std::string format_time(const Time& time, bool with_fraction);
/// The instant `seconds` after 1970-01-01T00:00:00Z (negative before it).
DateTime date_time_from_unix(std::int64_t seconds, std::uint32_t nanos = 0);
/// The current wall-clock time in UTC.
DateTime now_utc();
/// The shortest digits that read back as `value`, positionally, never an exponent.
std::string format_float_positional(double value);
/// The shortest digits that read back as `value` (as a float when `single`), as PostgreSQL
/// writes its floats: positional from 1e-4 up to 1e15 (1e6 for single precision), else with a
/// signed exponent of at least two digits ("1e+100", "1.5e-07"); "NaN", "Infinity",
/// "-Infinity".
std::string format_float_shortest(double value, bool single);

/// Days since 1970-01-01 of a proleptic Gregorian date (negative before it), and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
Date civil_from_days(std::int64_t days);

} // namespace tarvo_db_core::core
