#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// nlohmann's parser for texts from outside the program (imported files, servers' answers) with
// a bound on nesting: a container deeper than the limit stops the parse right there, before the
// rest is built, so that a few bytes of `[[[[…` cannot take memory and time out of all
// proportion to their size. A genuine file or answer of ours nests a dozen levels at most.
// Threading: pure functions; any thread.
namespace tarvo_base::json_bounded {

/// The deepest nesting of arrays and objects accepted, the same as the link protocol's reader.
inline constexpr int MAX_DEPTH = 128;

/// "nested more than 128 levels deep", what is wrong with a too-deep text.
inline std::string nested_text(int max_depth = MAX_DEPTH)
{
    return "nested more than " + std::to_string(max_depth) + " levels deep";
}

/// "it is nested more than 128 levels deep", the reason a too-deep text is refused.
inline std::string too_deep_text(int max_depth = MAX_DEPTH)
{
    return "it is " + nested_text(max_depth);
}

/// True when the text's arrays and objects (outside its strings) nest deeper than `max_depth`:
/// a scan without allocation, for a reader that parses by other means afterwards.
inline bool nests_deeper(std::string_view text, int max_depth = MAX_DEPTH)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

enum class Failure { None, Malformed, TooDeep };

namespace detail {

    template <typename J> class DepthSax {
    public:
        using Dom = nlohmann::detail::json_sax_dom_parser<J>;
        using string_t = typename J::string_t;

        DepthSax(J& root, int max_depth)
            : dom_(root, false)
            , max_depth_(max_depth)
        {
        }

        bool null() { return dom_.null(); }
        bool boolean(bool v) { return dom_.boolean(v); }
        bool number_integer(typename J::number_integer_t v) { return dom_.number_integer(v); }
        bool number_unsigned(typename J::number_unsigned_t v) { return dom_.number_unsigned(v); }
        bool number_float(typename J::number_float_t v, const string_t& s)
        {
            return dom_.number_float(v, s);
        }
        bool string(string_t& v) { return dom_.string(v); }
        bool binary(typename J::binary_t& v) { return dom_.binary(v); }
        bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
        bool key(string_t& k) { return dom_.key(k); }
        bool end_object()
        {
            --depth_;
            return dom_.end_object();
        }
        bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
        bool end_array()
        {
            --depth_;
            return dom_.end_array();
        }
        bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& e)
        {
            failure_ = Failure::Malformed;
            message_ = e.what();
            byte_ = byte;
            return false;
        }

        Failure failure() const { return failure_; }
        const std::string& message() const { return message_; }
        std::size_t byte() const { return byte_; }

    private:
        bool open()
        {
            if (++depth_ <= max_depth_)
                return true;
            failure_ = Failure::TooDeep;
            message_ = too_deep_text(max_depth_);
            return false;
        }

        Dom dom_;
        int max_depth_;
        int depth_ = 0;
        Failure failure_ = Failure::None;
        std::string message_;
        std::size_t byte_ = 0;
    };

} // namespace detail

/// What `parse` found wrong: nothing, a malformed text (nlohmann's own words), or a nesting
/// deeper than the limit (`too_deep_text`).
struct Outcome {
    Failure failure = Failure::None;
    std::string message;
    /// Where a malformed text went wrong: the count of bytes read, as nlohmann's exceptions
    /// give it (0 for a text nested too deep).
    std::size_t byte = 0;
    explicit operator bool() const { return failure == Failure::None; }
};

/// Parses one JSON text (only white space around it). On failure the value is discarded
/// (`is_discarded()`), as `nlohmann::json::parse(text, nullptr, false)` gives, and `outcome`
/// says why when it is given. Never throws but for an allocation failure.
template <typename J = nlohmann::json>
J parse(std::string_view text, Outcome* outcome = nullptr, int max_depth = MAX_DEPTH)
{
    J root;
    detail::DepthSax<J> sax(root, max_depth);
    const bool parsed = J::sax_parse(text.begin(), text.end(), &sax);
    if (parsed && sax.failure() == Failure::None) {
        if (outcome != nullptr)
            *outcome = {};
        return root;
    }
    if (outcome != nullptr) {
        outcome->failure = sax.failure() == Failure::None ? Failure::Malformed : sax.failure();
        outcome->message = sax.message();
        outcome->byte = sax.byte();
    }
    return J(nlohmann::detail::value_t::discarded);
}

} // namespace tarvo_base::json_bounded
