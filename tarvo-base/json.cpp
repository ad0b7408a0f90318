/*
 * Turns JSON text into a Value tree, answers questions about single values, and appends JSON to a
 * string. Reading goes through one Reader per parse: document() reads the outermost value, arrays
 * and objects recurse through read_value, and each consumed byte goes through advance(), which
 * keeps offset, line and column in step for the error texts. The first error travels up the
 * recursion unchanged and ends the parse, so no partial tree is handed out. Numbers stay as
 * literal text until to_u64 or to_i64 converts them. On the writing side, ObjectWriter's members
 * append to the caller's string through key() and write_string.
 */
#include "tarvo-base/json.hpp"

#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tarvo_base::json {

namespace {

    // These four are the only bytes JSON counts as white space; form feed, vertical tab or a
    // non-breaking space between tokens is an error, which is why isspace would not do.
    bool is_ws(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // Recursive-descent reader. The position is that of the last byte consumed, counted
    // from 1 on each line, so an error at the very start of a line reports column 0.
    class Reader {
    public:
        // Holds only a view, so the text must outlive the reader.
        Reader(std::string_view text, int max_depth)
            : text_(text)
            , max_depth_(max_depth)
        {
        }

        tarvo_base::Result<Value, std::string> document()
        {
            Value value;
            if (auto error = read_value(value, 0))
                return tarvo_base::fail(*error);
            skip_ws();
            // A complete value followed by anything but white space is refused. The offending byte
            // is consumed first so that the position names it: "1 x" reports column 3.
            if (pos_ < text_.size()) {
                advance();
                return tarvo_base::fail(with_pos("trailing characters"));
            }
            return value;
        }

    private:
        using Error = std::optional<std::string>;

        // Uses the position at the moment of the call, so callers decide beforehand whether to
        // consume the wrong byte. At the end of input there is none to consume, and the last byte
        // read is named.
        std::string with_pos(std::string_view message) const
        {
            return fmt::format("{} at line {} column {}", message, line_, column_);
        }
        // Needs a byte at pos_; callers check at_end() first. Columns count bytes, not characters,
        // so a two-byte UTF-8 letter moves the column by two. A newline itself counts as column 0
        // of the line it opens.
        void advance()
        {
            if (text_[pos_] == '\n') {
                ++line_;
                column_ = 0;
            } else {
                ++column_;
            }
            ++pos_;
        }
        void skip_ws()
        {
            while (pos_ < text_.size() && is_ws(text_[pos_]))
                advance();
        }
        bool at_end() const { return pos_ >= text_.size(); }
        // Must not be called at the end of the text: the view's index is unchecked.
        char peek() const { return text_[pos_]; }
        // Called right after a value's last byte is consumed. In "[1, 2]" the number 2 gets column
        // 5 and the array column 6.
        void mark_end(Value& value) const
        {
            value.line = line_;
            value.column = column_;
        }

        // Dispatches on the first byte that is not white space, which is enough to tell all JSON
        // values apart. `depth` counts the arrays and objects already open around this value.
        Error read_value(Value& value, int depth)
        {
            skip_ws();
            if (at_end())
                return with_pos("EOF while parsing a value");
            switch (peek()) {
            case '{':
            case '[':
                // Checked before recursing, so hostile or broken nesting cannot exhaust the call
                // stack. With a limit of 127, the 127th open bracket has depth 126 and passes; the
                // 128th is refused.
                if (depth + 1 > max_depth_) {
                    advance();
                    return with_pos("recursion limit exceeded");
                }
                return peek() == '{' ? read_object(value, depth + 1) : read_array(value, depth + 1);
            case '"':
                value.kind = Kind::String;
                advance();
                if (auto error = read_string_body(value.text))
                    return error;
                mark_end(value);
                return {};
            case 't':
                return read_literal(value, "true", Kind::Bool, true);
            case 'f':
                return read_literal(value, "false", Kind::Bool, false);
            case 'n':
                return read_literal(value, "null", Kind::Null, false);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                    return read_number(value);
                advance();
                return with_pos("expected value");
            }
        }

        Error read_literal(Value& value, std::string_view word, Kind kind, bool boolean)
        {
            // Compares byte by byte so the error lands where the word goes wrong: "nul" ends early
            // at column 3, "nulx" fails at column 4. In "nullx" the word itself passes, and the x
            // is left for the caller to refuse.
            for (char expected : word) {
                if (at_end())
                    return with_pos("EOF while parsing a value");
                if (peek() != expected) {
                    advance();
                    return with_pos("expected ident");
                }
                advance();
            }
            value.kind = kind;
            value.boolean = boolean;
            mark_end(value);
            return {};
        }

        // Checks the literal against JSON's grammar and keeps its text without converting it, so
        // no precision or range is lost here. It stops at the first byte that cannot continue the
        // number and leaves that byte to the caller.
        Error read_number(Value& value)
        {
            std::size_t start = pos_;
            bool negative = false;
            bool fraction = false;
            if (peek() == '-') {
                negative = true;
                advance();
            }
            // Consumes a run of digits and tells how many there were; zero means a required digit
            // is missing.
            auto digits = [&] {
                std::size_t n = 0;
                while (!at_end() && peek() >= '0' && peek() <= '9') {
                    advance();
                    ++n;
                }
                return n;
            };
            // Only reachable after a lone "-"; the peek below needs a byte.
            if (at_end())
                return with_pos("EOF while parsing a value");
            // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at column 2.
            if (peek() == '0') {
                advance();
                if (!at_end() && peek() >= '0' && peek() <= '9') {
                    advance();
                    return with_pos("invalid number");
                }
            } else if (digits() == 0) {
                if (!at_end())
                    advance();
                return with_pos("invalid number");
            }
            if (!at_end() && peek() == '.') {
                fraction = true;
                advance();
                if (digits() == 0)
                    return with_pos(at_end() ? "EOF while parsing a value" : "invalid number");
            }
            if (!at_end() && (peek() == 'e' || peek() == 'E')) {
                // An exponent makes the number a Float even when its value is whole, so to_u64 and
                // to_i64 refuse "1e3".
                fraction = true;
                advance();
                if (!at_end() && (peek() == '+' || peek() == '-'))
                    advance();
                if (digits() == 0)
                    return with_pos(at_end() ? "EOF while parsing a value" : "invalid number");
            }
            value.kind = Kind::Number;
            value.text = std::string(text_.substr(start, pos_ - start));
            // Fraction wins over sign: "-1.5" is Float, "-5" is Negative. "-0" is Negative too, so
            // to_u64 refuses it while to_i64 gives 0.
            value.number = fraction ? NumberKind::Float
                : negative          ? NumberKind::Negative
                                    : NumberKind::Unsigned;
            mark_end(value);
            return {};
        }

        // Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
        // After an error `unit` holds a partial value and must not be used.
        Error read_hex4(std::uint32_t& unit)
        {
            unit = 0;
            for (int i = 0; i < 4; ++i) {
                if (at_end())
                    return with_pos("EOF while parsing a string");
                char c = peek();
                advance();
                unit <<= 4;
                if (c >= '0' && c <= '9')
                    unit |= std::uint32_t(c - '0');
                else if (c >= 'a' && c <= 'f')
                    unit |= std::uint32_t(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    unit |= std::uint32_t(c - 'A' + 10);
                else
                    return with_pos("invalid escape");
            }
            return {};
        }

        // Starts after the backslash and appends the decoded character to `out`. Only the `u` case
        // leaves the switch; the others return from it.
        Error read_escape(std::string& out)
        {
            if (at_end())
                return with_pos("EOF while parsing a string");
            char c = peek();
            advance();
            switch (c) {
            case '"':
                out += '"';
                return {};
            case '\\':
                out += '\\';
                return {};
            case '/':
                out += '/';
                return {};
            case 'b':
                out += '\b';
                return {};
            case 'f':
                out += '\f';
                return {};
            case 'n':
                out += '\n';
                return {};
            case 'r':
                out += '\r';
                return {};
            case 't':
                out += '\t';
                return {};
            case 'u':
                break;
            default:
                return with_pos("invalid escape");
            }
            std::uint32_t unit = 0;
            if (auto error = read_hex4(unit))
                return error;
            // The second half of a surrogate pair cannot come first, and on its own it is no
            // character that UTF-8 can encode.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return with_pos("lone leading surrogate in hex escape");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (text_.substr(pos_, 2) != "\\u")
                    return with_pos("unexpected end of hex escape");
                advance();
                advance();
                std::uint32_t low = 0;
                if (auto error = read_hex4(low))
                    return error;
                if (low < 0xDC00 || low > 0xDFFF)
                    return with_pos("lone leading surrogate in hex escape");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            utf8::append(out, unit);
            return {};
        }

        // Expects the opening quote to be consumed already and `out` to be empty, and consumes the
        // closing quote. Object keys and string values both come through here.
        Error read_string_body(std::string& out)
        {
            while (true) {
                if (at_end())
                    return with_pos("EOF while parsing a string");
                char c = peek();
                if (c == '"') {
                    advance();
                    break;
                }
                // The cast matters where char is signed: bytes of 0x80 and up would be negative
                // and count as control characters. A raw newline is refused here too, and reported
                // at column 0 of the next line.
                if (static_cast<unsigned char>(c) < 0x20) {
                    advance();
                    return with_pos(
                        "control character (\\u0000-\\u001F) found while parsing a string");
                }
                if (c == '\\') {
                    advance();
                    if (auto error = read_escape(out))
                        return error;
                    continue;
                }
                out += c;
                advance();
            }
            // Checked once over the whole decoded string, because a multi-byte character arrives
            // one byte at a time. The error position is therefore the closing quote, not the bad
            // byte.
            if (!utf8::is_valid(out))
                return with_pos("invalid unicode code point");
            return {};
        }

        // Called with the "[" still unread; `depth` already includes this array.
        Error read_array(Value& value, int depth)
        {
            value.kind = Kind::Array;
            advance(); // '['
            skip_ws();
            if (!at_end() && peek() == ']') {
                advance();
                mark_end(value);
                return {};
            }
            while (true) {
                Value item;
                if (auto error = read_value(item, depth))
                    return error;
                value.items.push_back(std::move(item));
                skip_ws();
                if (at_end())
                    return with_pos("EOF while parsing a list");
                char c = peek();
                advance();
                if (c == ']')
                    break;
                if (c != ',')
                    return with_pos("expected `,` or `]`");
                // Looks past the comma so that "[1,]" is reported as a trailing comma at column 4;
                // read_value would otherwise complain of a missing value.
                skip_ws();
                if (!at_end() && peek() == ']') {
                    advance();
                    return with_pos("trailing comma");
                }
            }
            mark_end(value);
            return {};
        }

        Error read_object(Value& value, int depth)
        {
            value.kind = Kind::Object;
            advance(); // '{'
            skip_ws();
            if (!at_end() && peek() == '}') {
                advance();
                mark_end(value);
                return {};
            }
            while (true) {
                skip_ws();
                if (at_end())
                    return with_pos("EOF while parsing an object");
                if (peek() != '"') {
                    advance();
                    return with_pos("key must be a string");
                }
                advance();
                std::string key;
                if (auto error = read_string_body(key))
                    return error;
                skip_ws();
                if (at_end())
                    return with_pos("EOF while parsing an object");
                if (peek() != ':') {
                    advance();
                    return with_pos("expected `:`");
                }
                advance();
                Value item;
                if (auto error = read_value(item, depth))
                    return error;
                // Key and value are added together, and only once the value has been read, which
                // keeps `keys` and `items` the same length. Repeated keys are not looked for.
                value.keys.push_back(std::move(key));
                value.items.push_back(std::move(item));
                skip_ws();
                if (at_end())
                    return with_pos("EOF while parsing an object");
                char c = peek();
                advance();
                if (c == '}')
                    break;
                if (c != ',')
                    return with_pos("expected `,` or `}`");
                skip_ws();
                if (!at_end() && peek() == '}') {
                    advance();
                    return with_pos("trailing comma");
                }
            }
            mark_end(value);
            return {};
        }

        std::string_view text_;
        int max_depth_;
        // Offset of the next unread byte, whereas line_ and column_ describe the last one
        // consumed.
        std::size_t pos_ = 0;
        std::size_t line_ = 1;
        std::size_t column_ = 0;
    };

} // namespace

std::string describe(const Value& value)
{
    switch (value.kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case Kind::Number:
        return fmt::format("{} `{}`",
            value.number == NumberKind::Float ? "floating point" : "integer", value.text);
    case Kind::String: {
        // Goes through write_string, so quotes and control characters in the content come out
        // escaped and the description stays on one line.
        std::string out = "string ";
        write_string(out, value.text);
        return out;
    }
    case Kind::Array:
        return "sequence";
    case Kind::Object:
        return "map";
    }
    // Reached only if `kind` holds a number outside the enumeration.
    return "value";
}

// Starts with a space so that it can be appended directly to a message.
std::string at(const Value& value)
{
    return fmt::format(" at line {} column {}", value.line, value.column);
}

// The result owns copies of its strings, so `text` need only live for the call.
tarvo_base::Result<Value, std::string> parse(std::string_view text, int max_depth)
{
    return Reader(text, max_depth).document();
}

std::optional<std::uint64_t> to_u64(const Value& value)
{
    if (value.kind != Kind::Number || value.number != NumberKind::Unsigned)
        return std::nullopt;
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), out);
    // from_chars reports overflow through `ec`: 18446744073709551615 converts, one more gives
    // nothing. The end check demands that the whole literal was used.
    if (ec != std::errc() || end != value.text.data() + value.text.size())
        return std::nullopt;
    return out;
}

// Accepts Unsigned literals as well as Negative ones, as long as they fit: 9223372036854775807
// converts, 9223372036854775808 does not.
std::optional<std::int64_t> to_i64(const Value& value)
{
    if (value.kind != Kind::Number || value.number == NumberKind::Float)
        return std::nullopt;
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), out);
    if (ec != std::errc() || end != value.text.data() + value.text.size())
        return std::nullopt;
    return out;
}

// `text` must not view into `out`, because appending may move the string's buffer. UTF-8 validity
// is not checked.
void write_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Puts the comma before each member except the first, so close() has no trailing comma to remove.
// Names are escaped but not checked for repeats.
void ObjectWriter::key(std::string_view name)
{
    if (!first_)
        out_ += ',';
    first_ = false;
    write_string(out_, name);
    out_ += ':';
}

ObjectWriter& ObjectWriter::text(std::string_view name, std::string_view value)
{
    key(name);
    write_string(out_, value);
    return *this;
}

// An absent value still writes the member, as null, which keeps it distinct from an empty string,
// written as "".
ObjectWriter& ObjectWriter::nullable(std::string_view name, const std::optional<std::string>& value)
{
    key(name);
    if (value)
        write_string(out_, *value);
    else
        out_ += "null";
    return *this;
}

ObjectWriter& ObjectWriter::boolean(std::string_view name, bool value)
{
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

ObjectWriter& ObjectWriter::unsigned_number(std::string_view name, std::uint64_t value)
{
    key(name);
    out_ += fmt::format("{}", value);
    return *this;
}

// Writes null for an absent value rather than leaving the member out.
ObjectWriter& ObjectWriter::signed_number(std::string_view name, std::optional<std::int64_t> value)
{
    key(name);
    out_ += value ? fmt::format("{}", *value) : std::string("null");
    return *this;
}

// Returns the writer's own output string. The caller must append exactly one complete value before
// the next member or close(); a nested object can be written by a second ObjectWriter on the same
// string, closed first.
std::string& ObjectWriter::raw(std::string_view name)
{
    key(name);
    return out_;
}

} // namespace tarvo_base::json
