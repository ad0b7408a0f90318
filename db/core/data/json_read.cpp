/*
 * Reads, checks and writes JSON while keeping numbers that a double or a 64-bit integer would
 * alter. read_json_exact feeds the library's event parser into ExactBuilder, which stores such a
 * number as a string made of exact_number_mark and its literal. exact_number recognises that
 * string again, and write_json_exact prints the bare literal, so text read and written this way
 * keeps its numbers as spelled. is_json_text takes another path: Checker only scans the grammar
 * and builds no tree. Both readers test the nesting before they parse.
 */
#include "db/core/data/json_read.hpp"

#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace tarvo_db_core::data {

namespace {

    using nlohmann::json;

    // The reader's own words, without its "[json.exception.parse_error.101] " tag.
    std::string reader_words(const json::exception& e)
    {
        // Cuts through the first "] ", so "[json.exception.parse_error.101] parse error" becomes
        // "parse error". A message without that shape is returned whole.
        std::string what = e.what();
        if (what.starts_with("[json.exception."))
            if (const auto close = what.find("] "); close != std::string::npos)
                what.erase(0, close + 2);
        return what;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number_literal(std::string_view t)
    {
        std::size_t i = 0;
        auto digits = [&] {
            const std::size_t start = i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i;
            return i > start;
        };
        if (i < t.size() && t[i] == '-')
            ++i;
        // A leading 0 must stand alone in the integer part: for "01" the scan stops at index 1,
        // and the end test below refuses it.
        if (i < t.size() && t[i] == '0')
            ++i;
        else if (!digits())
            return false;
        // The comma expression steps over the point before looking for digits, so "1." is refused.
        if (i < t.size() && t[i] == '.' && (++i, !digits()))
            return false;
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-'))
                ++i;
            if (!digits())
                return false;
        }
        // Characters left over, as in "1.5x", mean the text as a whole is not a number.
        return i == t.size();
    }

    // A syntax check of one JSON value, without building it: the library's reader refuses a
    // number beyond a double's range, which the grammar allows and the servers keep.
    struct Checker {
        std::string_view t;
        std::size_t i = 0;

        void space()
        {
            while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r'))
                ++i;
        }
        bool word(std::string_view w)
        {
            // value() calls this with i inside the text; substr would throw if i were past the
            // end. Near the end it returns a shorter piece, which simply does not match.
            if (t.substr(i, w.size()) != w)
                return false;
            i += w.size();
            return true;
        }
        // Expects i at the opening quote and leaves it after the closing one. Bytes from 0x80 up
        // pass unexamined, because is_json_text has tested the UTF-8 beforehand.
        bool string()
        {
            ++i; // the opening quote
            while (i < t.size()) {
                const auto c = static_cast<unsigned char>(t[i++]);
                if (c == '"')
                    return true;
                // JSON allows control characters in a string only as escapes, so a raw line break
                // ends the check.
                if (c < 0x20)
                    return false;
                if (c != '\\')
                    continue;
                if (i >= t.size())
                    return false;
                const char e = t[i++];
                if (e == 'u') {
                    // Exactly four hex digits must follow; whether surrogates come in pairs is not
                    // examined.
                    for (int k = 0; k < 4; ++k, ++i)
                        if (i >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[i])))
                            return false;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            return false;
        }
        // Takes the whole run of number-like characters first and judges it afterwards, so "1-2"
        // fails as one piece. It also serves as the fallback for any unexpected character: the run
        // is then empty, and number_literal refuses it.
        bool number()
        {
            const std::size_t start = i;
            while (i < t.size()
                && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '-' || t[i] == '+'
                    || t[i] == '.' || t[i] == 'e' || t[i] == 'E'))
                ++i;
            return number_literal(t.substr(start, i - start));
        }
        // One value, its containers kept on a stack of their closing brackets, so that no
        // nesting is too deep to check.
        bool value()
        {
            // In [1,{"a":2}] the stack holds ] while 1 is read, then ] and } while 2 is read; the
            // two closing brackets empty it and the value is complete.
            std::vector<char> open;
            for (;;) {
                space();
                if (i >= t.size())
                    return false;
                const char c = t[i];
                bool done = true; // a whole value was read
                if (c == '{' || c == '[') {
                    ++i;
                    // White space is skipped before looking for the closing bracket, so "[ ]"
                    // counts as an empty container, which is already a whole value.
                    space();
                    if (i < t.size() && t[i] == (c == '{' ? '}' : ']')) {
                        ++i;
                    } else {
                        open.push_back(c == '{' ? '}' : ']');
                        // An object's first name is read here and later ones after each comma, so
                        // the outer loop finds i at a value in both cases.
                        if (c == '{' && !member_name())
                            return false;
                        done = false;
                    }
                } else if (!(c == '"'         ? string()
                                   : c == 't' ? word("true")
                                   : c == 'f' ? word("false")
                                   : c == 'n' ? word("null")
                                              : number())) {
                    return false;
                }
                if (!done)
                    continue;
                // After a value: the end of its containers, or the next element of one.
                for (;;) {
                    if (open.empty())
                        return true;
                    space();
                    if (i >= t.size())
                        return false;
                    if (t[i] == open.back()) {
                        ++i;
                        open.pop_back();
                        // A closed container is itself a finished value, so its parent is examined
                        // next.
                        continue;
                    }
                    if (t[i++] != ',')
                        return false;
                    if (open.back() == '}' && !member_name())
                        return false;
                    // Back to the outer loop, which now requires a value. That is why "[1,]"
                    // fails: the ] is taken for the start of a number.
                    break;
                }
            }
        }
        // A member's name and its colon.
        bool member_name()
        {
            space();
            if (i >= t.size() || t[i] != '"' || !string())
                return false;
            space();
            return i < t.size() && t[i++] == ':';
        }
    };

    // Builds the document as the library's own reader does (a repeated key keeps its last
    // value), but keeps the literal of a number whose double prints another text, and of
    // "-0": the library reads it as the integer 0 (a signed integer of the value 0 is only
    // ever "-0", an unsigned one "0").
    class ExactBuilder {
    public:
        explicit ExactBuilder(json& root)
            : root_(root)
        {
        }

        bool null() { return put(nullptr); }
        bool boolean(bool b) { return put(b); }
        bool number_integer(json::number_integer_t n)
        {
            // The mark keeps the minus sign, which an integer 0 would lose.
            if (n == 0)
                return put(std::string(exact_number_mark) + "-0");
            return put(n);
        }
        bool number_unsigned(json::number_unsigned_t n) { return put(n); }
        bool number_float(json::number_float_t d, const json::string_t& literal)
        {
            // Compares the shortest text of the double with the source: "0.1" matches and stays a
            // number, while "1.50" would print as 1.5 and "1e2" as 100.0, so both keep their
            // literal. Integers too large for 64 bits also arrive here.
            json number = d;
            if (number.dump() == literal)
                return put(std::move(number));
            return put(std::string(exact_number_mark) + literal);
        }
        bool string(json::string_t& s) { return put(std::move(s)); }
        bool binary(json::binary_t& b) { return put(json::binary(std::move(b))); }
        bool start_object(std::size_t) { return open(json::object()); }
        bool key(json::string_t& k)
        {
            key_ = std::move(k);
            return true;
        }
        bool end_object() { return close(); }
        bool start_array(std::size_t) { return open(json::array()); }
        bool end_array() { return close(); }
        bool parse_error(std::size_t, const std::string&, const json::exception& e)
        {
            error_ = reader_words(e);
            // Returning false stops the parser; read_json_exact then picks up the stored message.
            return false;
        }

        const std::string& error() const { return error_; }

    private:
        // Gives the place for the next value: the root, a new element at an array's end, or the
        // member named by the last key. Indexing by key_ finds an existing member again, which is
        // how a repeated key ends with its last value.
        json& slot()
        {
            if (open_.empty())
                return root_;
            json& top = *open_.back();
            if (top.is_array()) {
                top.push_back(nullptr);
                return top.back();
            }
            return top[key_];
        }
        bool put(json value)
        {
            slot() = std::move(value);
            return true;
        }
        // Only the innermost open container grows, so the pointers to those around it stay.
        bool open(json container)
        {
            // The slot must be taken before the push, while the parent is still the innermost
            // container.
            json& s = slot();
            s = std::move(container);
            open_.push_back(&s);
            return true;
        }
        bool close()
        {
            open_.pop_back();
            return true;
        }

        // Refers to the caller's object, which must outlive the builder and stay at its address
        // during the parse, since open_ may point to it.
        json& root_;
        // The containers still open, outermost first; empty before the root value and after it is
        // complete.
        std::vector<json*> open_;
        // Set by key() and read by the next slot() call inside an object. Nested objects may
        // overwrite it, because the parser reports a new key before the next member.
        std::string key_;
        std::string error_;
    };

    // Recurses once per nesting level, so the depth of the value bounds the stack use.
    void write_exact(std::string& out, const json& value)
    {
        if (value.is_object()) {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                out += first ? "" : ",";
                first = false;
                // Dumping the name as a JSON string adds its quotes and escapes.
                out += json(it.key()).dump();
                out += ':';
                write_exact(out, it.value());
            }
            out += '}';
        } else if (value.is_array()) {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                out += first ? "" : ",";
                first = false;
                write_exact(out, item);
            }
            out += ']';
        } else if (const auto literal = exact_number(value)) {
            // Tested before the general dump, which would print the mark and literal as a quoted
            // string.
            out += *literal;
        } else {
            out += value.dump();
        }
    }

} // namespace

bool json_nesting_exceeds(std::string_view text, std::size_t max_depth)
{
    // The limit is clamped before the cast to int, as a larger size_t could otherwise turn into a
    // negative depth.
    return tarvo_base::json_bounded::nests_deeper(
        text, int(std::min<std::size_t>(max_depth, std::size_t(INT32_MAX))));
}

tarvo_base::Result<nlohmann::json, std::string> read_json(
    std::string_view text, std::size_t max_depth)
{
    // Done before parsing, so a text that is too deep never gets a tree built for it.
    if (json_nesting_exceeds(text, max_depth))
        return tarvo_base::fail("nesting deeper than " + std::to_string(max_depth) + " levels");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return tarvo_base::fail(reader_words(e));
    }
}

bool is_json_text(std::string_view text)
{
    if (!tarvo_base::utf8::is_valid(text))
        return false;
    Checker c { text, 0 };
    if (!c.value())
        return false;
    // After the value only white space may remain: "1 2" stops at index 2 of 3 and is refused.
    c.space();
    return c.i == text.size();
}

tarvo_base::Result<nlohmann::json, std::string> read_json_exact(
    std::string_view text, std::size_t max_depth)
{
    if (json_nesting_exceeds(text, max_depth))
        return tarvo_base::fail("nesting deeper than " + std::to_string(max_depth) + " levels");
    json root;
    ExactBuilder builder(root);
    if (!json::sax_parse(text.begin(), text.end(), &builder))
        return tarvo_base::fail(builder.error());
    return root;
}

std::optional<nlohmann::json> exact_number_json(std::string_view literal)
{
    // Also refuses surrounding white space, which the reader would accept. With the grammar
    // settled here, a failed read below means the number overflowed a double: "1e999" comes back
    // as the mark followed by 1e999.
    if (!number_literal(literal))
        return std::nullopt;
    auto read = read_json_exact(literal, 1);
    if (!read) // a number too large for a double is kept as written too
        return nlohmann::json(std::string(exact_number_mark) + std::string(literal));
    return std::move(*read);
}

std::optional<std::string_view> exact_number(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    // Taken by reference because the returned view points into the string held by value; it is
    // valid only while value lives unchanged.
    std::string_view s = value.get_ref<const std::string&>();
    if (!s.starts_with(exact_number_mark))
        return std::nullopt;
    s.remove_prefix(exact_number_mark.size());
    // A string that merely begins with the mark is not taken for a number.
    if (!number_literal(s))
        return std::nullopt;
    return s;
}

std::string write_json_exact(const nlohmann::json& value)
{
    std::string out;
    write_exact(out, value);
    return out;
}

} // namespace tarvo_db_core::data
