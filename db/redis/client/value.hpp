#pragma once

// One reply of the Redis serialisation protocol (RESP2 and RESP3), nested to any depth.
// Threading: plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_redis::client {

enum class ValueKind : std::uint8_t {
    Nil,
    Integer,
    BulkString,
    Array,
    SimpleString,
    Okay,
    Map,
    Attribute,
    Set,
    Double,
    Boolean,
    VerbatimString,
    BigNumber,
    Push,
    ServerError,
};

/// A reply value. The aggregate kinds keep their parts in `elements`:
///   Array, Set   the elements;
///   Push         the kind first, then the values;
///   Map          key, value, key, value, ...;
///   Attribute    the attribute pairs as for a map, then the value they annotate last.
/// `text` holds the bytes of a bulk string, the text of a simple string, big number or server
/// error (code, a blank, detail), and a verbatim string as sent ("txt:" and its text).
struct Value {
    ValueKind kind = ValueKind::Nil;
    std::int64_t integer = 0; // Integer; Boolean as 0 or 1
    double number = 0; // Double
    std::string text;
    std::vector<Value> elements;
    /// A bulk or verbatim string longer than the reader's bulk limit keeps its first bytes in
    /// `text` and its declared length here; 0 when `text` is the whole string. An array, set or
    /// map past the reader's element limit keeps its first elements and here the number it
    /// declared (a map's keys and values both counted); 0 when `elements` are all of them.
    std::uint64_t full_size = 0;

    static Value nil() { return {}; }
    static Value of_integer(std::int64_t v)
    {
        Value r;
        r.kind = ValueKind::Integer;
        r.integer = v;
        return r;
    }
    static Value bulk(std::string bytes) { return of(ValueKind::BulkString, std::move(bytes)); }
    static Value simple(std::string t) { return of(ValueKind::SimpleString, std::move(t)); }
    static Value okay() { return of(ValueKind::Okay, {}); }
    static Value error(std::string line) { return of(ValueKind::ServerError, std::move(line)); }
    static Value array(std::vector<Value> items)
    {
        Value r;
        r.kind = ValueKind::Array;
        r.elements = std::move(items);
        return r;
    }
    static Value of(ValueKind kind, std::string t)
    {
        Value r;
        r.kind = kind;
        r.text = std::move(t);
        return r;
    }

    bool is_nil() const { return kind == ValueKind::Nil; }
    bool is_error() const { return kind == ValueKind::ServerError; }
    /// The text of a verbatim string without its format marker.
    std::string_view verbatim_text() const;
    /// The first word of a server error ("WRONGTYPE"), empty when it has none.
    std::string_view error_code() const;
    /// The rest of a server error after its code; absent when there is none.
    std::optional<std::string_view> error_detail() const;
    /// The value an attribute annotates.
    const Value& attribute_inner() const { return elements.back(); }
    /// The first server error anywhere in the value (inside arrays, maps, sets, pushes and
    /// attributes too), or null.
    const Value* find_error() const;

    bool operator==(const Value&) const = default;
};

/// A command: its name and arguments, each sent byte for byte.
using Command = std::vector<std::string>;

} // namespace tarvo_db_redis::client
