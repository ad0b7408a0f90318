#pragma once

// The two resumable scanners under the console's text services: the highlighter, a token at a
// time, and the statement splitter, a byte at a time. Both stop at any position between tokens
// and carry on later from the state they stopped in, so that an index of a long console text can
// scan again only around an edit (tarvo-db/syntax/console_index.hpp) and still give exactly what a
// scan of the whole text gives.
// Threading: plain values; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/syntax/syntax.hpp"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_db::syntax::detail {

struct Profile;

/// What the highlighter carries from one token to the next.
struct ScanState {
    bool line_start = true;
    char prev = 0; // last character of the previous token; 0 = none
    bool operator==(const ScanState&) const = default;
};

class SpanScanner {
public:
    SpanScanner(tarvo_core::model::DbEngine engine, std::string_view text, std::size_t from,
        ScanState state, std::vector<SyntaxSpan>& out);

    bool done() const { return i_ >= t_.size(); }
    std::size_t pos() const { return i_; }
    ScanState state() const { return { line_start_, prev_ }; }
    /// One token, or one white-space byte; its span (if it has a class) goes to `out`.
    void step();
    /// The last step ended at a place where a scan may stop and be resumed without changing any
    /// span before it: after a line feed, or after one of the punctuation tokens , ; ( ) that
    /// look at nothing around them.
    bool at_cut() const { return cut_; }

private:
    char at(std::size_t k) const { return k < t_.size() ? t_[k] : '\0'; }
    void token(std::size_t start, std::size_t end, std::optional<SpanKind> kind);
    std::size_t quoted_end(std::size_t start, char q, bool escapes) const;
    bool comment();
    void number();
    bool regex_start() const;
    void regex();
    void word();

    std::string_view t_;
    const Profile* p_;
    std::vector<SyntaxSpan>* out_;
    std::size_t i_ = 0;
    bool line_start_ = true;
    char prev_ = 0;
    bool cut_ = false;
};

/// The state of the statement splitter between two bytes.
enum class SplitState : std::uint8_t {
    Normal,
    Single,
    Double,
    Backtick,
    LineComment,
    BlockComment,
    EscapeString, // E'...': a backslash escapes the next byte whatever the dialect
};

class StatementSplitter {
public:
    /// `backslash`: a backslash inside quotes escapes the next byte (MySQL's strings).
    explicit StatementSplitter(bool backslash, SplitState state = SplitState::Normal)
        : backslash_(backslash)
        , st_(state)
    {
    }
    SplitState state() const { return st_; }
    /// Scans text[from, to); calls on_end(offset) for every ";" that ends a statement. Returns
    /// where the next byte to scan is: `to`, or one more when an escape took the byte at `to`.
    template <class F>
    std::size_t feed(std::string_view text, std::size_t from, std::size_t to, F&& on_end);

private:
    bool backslash_;
    SplitState st_;
};

template <class F>
std::size_t StatementSplitter::feed(
    std::string_view text, std::size_t from, std::size_t to, F&& on_end)
{
    const std::size_t n = text.size();
    std::size_t i = from;
    for (; i < to; ++i) {
        const char c = text[i];
        const bool last = i + 1 == n;
        switch (st_) {
        case SplitState::Normal:
            if (c == '"') {
                st_ = SplitState::Double;
            } else if (c == '\'') {
                const bool e_prefix = i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E')
                    && !(i > 1
                        && (std::isalnum(static_cast<unsigned char>(text[i - 2]))
                            || text[i - 2] == '_'
                            || static_cast<unsigned char>(text[i - 2]) >= 0x80));
                st_ = e_prefix && !backslash_ ? SplitState::EscapeString : SplitState::Single;
            } else if (c == '`') {
                st_ = SplitState::Backtick;
            } else if (c == '#') {
                st_ = SplitState::LineComment;
            } else if (c == ';') {
                on_end(i);
            } else if (!last && c == '-' && text[i + 1] == '-') {
                st_ = SplitState::LineComment;
                ++i;
            } else if (!last && c == '/' && text[i + 1] == '*') {
                st_ = SplitState::BlockComment;
                ++i;
            }
            break;
        case SplitState::Single:
        case SplitState::Double:
        case SplitState::EscapeString:
            if (c == '\\' && (backslash_ || st_ == SplitState::EscapeString))
                ++i;
            else if (c == (st_ == SplitState::Double ? '"' : '\''))
                st_ = SplitState::Normal;
            break;
        case SplitState::Backtick:
            if (c == '`')
                st_ = SplitState::Normal;
            break;
        case SplitState::LineComment:
            if (c == '\n')
                st_ = SplitState::Normal;
            break;
        case SplitState::BlockComment:
            if (c == '*' && !last && text[i + 1] == '/') {
                st_ = SplitState::Normal;
                ++i;
            }
            break;
        }
    }
    return i;
}

/// The statement range of the piece text[from, to), trimmed of white space; none when nothing
/// but white space and semicolons is left.
std::optional<Range> statement_piece(std::string_view text, std::size_t from, std::size_t to);

} // namespace tarvo_db::syntax::detail
