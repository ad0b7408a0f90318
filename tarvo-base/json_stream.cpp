/*
 * Reads a JSON document piece by piece with a state machine and reports it to a handler as events.
 * `feed` calls `run` until the piece is used up; `run` checks bytes against `expect_`, what the
 * grammar allows next, and `stack_`, the containers entered so far. Strings, scalars and
 * containers the handler declines go through one scanner whose progress lives in `whole_`, so a
 * token can be cut at any byte and go on in the next piece, its start kept in `pending_`. `finish`
 * has to follow the last piece: it delivers a number or word still open there and reports an
 * incomplete document.
 */
#include "tarvo-base/json_stream.hpp"

#include "tarvo-base/text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvo_base::json_stream {

namespace {

    bool space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Covers numbers such as `-1.5e+3` and the words true, false and null. The order of the bytes
    // is not checked: `1-2` passes as one token and is left to the handler.
    bool word_char(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || c == '+' || c == '-' || c == '.';
    }

    // The bytes that matter when a value taken whole is scanned: outside strings, and inside.
    constexpr std::array<bool, 256> marks_of(std::string_view bytes)
    {
        std::array<bool, 256> t {};
        // The index goes through unsigned char because plain char may be signed, and a byte from
        // 0x80 up would then index below the table.
        for (char c : bytes)
            t[static_cast<unsigned char>(c)] = true;
        return t;
    }
    // The line feed is a mark only so that lines get counted. Brackets are absent from the string
    // set, so a string like "[{" opens nothing.
    constexpr auto structure_marks = marks_of("\"[]{}\n");
    constexpr auto string_marks = marks_of("\"\\\n");

    using tarvo_base::text::hex_digit;

    void put_utf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then 6, then 6.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool read_hex4(std::string_view s, std::size_t at, std::uint32_t& out)
    {
        // An escape cut short by the end of the string fails before any digit is read.
        if (at + 4 > s.size())
            return false;
        out = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int h = hex_digit(s[at + k]);
            if (h < 0)
                return false;
            out = out * 16 + static_cast<std::uint32_t>(h);
        }
        return true;
    }

} // namespace

// On failure `out` holds whatever was decoded before the bad byte, so it has meaning only after
// true.
bool unescape(std::string_view quoted, std::string& out)
{
    out.clear();
    // The size test comes first: a single quote character would otherwise count as both the
    // opening and the closing one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    const std::string_view s = quoted.substr(1, quoted.size() - 2);
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == '"')
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last content byte means that the closing quote was itself escaped, so
        // the string never ended.
        if (++i >= s.size())
            return false;
        switch (s[i]) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::uint32_t cp = 0;
            if (!read_hex4(s, i + 1, cp))
                return false;
            // Leaves `i` on the last hex digit; the loop's own step moves past it.
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                std::uint32_t low = 0;
                if (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u'
                    && read_hex4(s, i + 3, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600. The 6 skipped bytes are the backslash, the u and four digits of
                    // the second half.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    cp = 0xFFFD; // a lone surrogate
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            put_utf8(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

Reader::Reader(Handler& handler, int max_depth, std::uint64_t max_value)
    : handler_(handler)
    , max_depth_(max_depth)
    , max_value_(max_value)
{
}

// Returns false in every case, so that callers can write `return fail(...)`. The column counts
// bytes from 1: with a line starting at offset 10 and the current byte at 14, it is 5.
bool Reader::fail(std::string why)
{
    // The first failure wins; a later one must not overwrite its text and position.
    if (failed_)
        return false;
    failed_ = true;
    // An empty reason is the handler's stop, which it words itself.
    if (!why.empty())
        error_ = why + " at line " + std::to_string(line_) + " column "
            + std::to_string(here_ >= line_start_ ? here_ - line_start_ + 1 : 1);
    return false;
}

bool Reader::after_value()
{
    // With no container left open, the value just ended was the document itself, and only white
    // space may follow.
    expect_ = stack_.empty() ? Expect::End : Expect::CommaOrClose;
    return true;
}

bool Reader::open(bool object)
{
    stack_.push_back({ object });
    expect_ = object ? Expect::FirstKeyOrClose : Expect::FirstValueOrClose;
    return true;
}

bool Reader::close(char bracket)
{
    const bool object = bracket == '}';
    // Refuses a bracket of the wrong kind, as in `[1}`, before the frame is removed.
    if (stack_.empty() || stack_.back().object != object)
        return fail(std::string("unexpected '") + bracket + "'");
    // Popped before the event, so that `leave` gets the same depth as the matching `enter`, which
    // is called before the push.
    stack_.pop_back();
    if (!handler_.leave(depth(), object))
        return fail({});
    return after_value();
}

bool Reader::feed(std::string_view piece)
{
    if (failed_)
        return false;
    bool ok = true;
    std::size_t used = 0;
    // An unfinished token goes on in this piece first; then structure and tokens follow.
    do {
        // `run` may return early, even with 0 bytes used: after "12", a piece "," only ends the
        // number, and the next round reads the comma. `at_` moves along so that positions stay
        // document offsets.
        at_ = consumed_ + used;
        used += run(piece.substr(used), ok);
    } while (ok && used < piece.size());
    consumed_ += piece.size();
    return ok;
}

// Reads structure and tokens from `text`; stops at its end or after a token that is still
// unfinished at the end (kept in `pending_`). Returns the bytes used.
std::size_t Reader::run(std::string_view text, bool& ok)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // A line starts after each line feed; `after` is the offset in `text` past it.
    auto new_line = [&](std::size_t after) {
        ++line_;
        line_start_ = at_ + after;
    };
    // `expect_` does not change while a token is in progress, so it still tells here whether the
    // token is a key or a value. Keys are unescaped for the handler, values go out as raw text.
    auto finish_token = [&](std::string_view token) -> bool {
        whole_.active = false;
        if (expect_ == Expect::Key || expect_ == Expect::FirstKeyOrClose) {
            std::string name;
            if (!unescape(token, name))
                return fail("invalid string");
            if (!handler_.key(depth(), name))
                return fail({});
            expect_ = Expect::Colon;
            return true;
        }
        if (!handler_.value(depth(), token))
            return fail({});
        return after_value();
    };
    // Scans the token in progress from text[i]; true once it ended (i is past it).
    auto scan = [&]() -> bool {
        Whole& w = whole_;
        while (i < n) {
            const char c = text[i];
            if (w.string) {
                // The byte after a backslash is skipped unseen, so an escaped quote does not end
                // the string. The flag is kept in `whole_` because a piece may end between the
                // two.
                if (w.escaped) {
                    w.escaped = false;
                    ++i;
                    continue;
                }
                // Skip quickly to the next quote, backslash or line feed.
                while (i < n && !string_marks[static_cast<unsigned char>(text[i])])
                    ++i;
                if (i >= n)
                    return false;
                const char h = text[i];
                ++i;
                if (h == '\\') {
                    w.escaped = true;
                } else if (h == '\n') {
                    new_line(i);
                } else {
                    w.string = false;
                    // At depth 0 the string was the whole token; otherwise it lay inside a
                    // container and the scan goes on there.
                    if (w.depth == 0)
                        return true;
                }
                continue;
            }
            if (w.scalar) {
                // The ending byte is not consumed, since it is a comma, bracket or space that the
                // state machine still has to read. At the end of a piece the scalar stays open:
                // "12" followed by "3," is 123.
                if (!word_char(c))
                    return true;
                ++i;
                continue;
            }
            // Inside a container, skip quickly to the next byte of its structure.
            if (!structure_marks[static_cast<unsigned char>(c)]) {
                while (i < n && !structure_marks[static_cast<unsigned char>(text[i])])
                    ++i;
                here_ = at_ + i - 1;
                if (i >= n)
                    return false;
                continue;
            }
            here_ = at_ + i;
            ++i;
            if (c == '"') {
                w.string = true;
            } else if (c == '[' || c == '{') {
                // Containers entered and those inside this value count together: with a limit of
                // 128 and 2 entered, the 127th level within the value fails.
                if (depth() + ++w.depth > max_depth_) {
                    too_deep_ = true;
                    return fail("recursion limit exceeded");
                }
            } else if (c == ']' || c == '}') {
                // Both kinds of closing bracket count alike; whether they match inside the value
                // is left to whoever parses it.
                if (--w.depth == 0)
                    return true;
            } else if (c == '\n') {
                new_line(i);
            }
        }
        return false;
    };
    if (whole_.active) {
        const bool done = scan();
        if (failed_) {
            ok = false;
            return i;
        }
        pending_.append(text.substr(0, i));
        if (!done) {
            if (pending_.size() > max_value_) {
                too_long_ = true;
                fail("a value is longer than " + std::to_string(max_value_) + " bytes");
                ok = false;
            }
            return i;
        }
        // Moved into a local so that `pending_` is already empty when the handler runs, while the
        // text it is given stays alive for the call.
        std::string token = std::move(pending_);
        pending_.clear();
        if (!finish_token(token)) {
            ok = false;
            return i;
        }
        return i;
    }
    while (i < n) {
        const char c = text[i];
        here_ = at_ + i;
        if (space(c)) {
            ++i;
            if (c == '\n')
                new_line(i);
            continue;
        }
        const std::size_t start = i;
        auto begin_token = [&](Whole w) -> bool {
            whole_ = w;
            whole_.active = true;
            // The opening quote or bracket is already accounted for in `w`, so it must not be
            // scanned again: a quote would end the string at once, a bracket would count twice. A
            // scalar has no such opener.
            if (w.string || w.depth)
                ++i;
            const bool done = scan();
            if (failed_)
                return false;
            if (!done) {
                pending_.assign(text.substr(start));
                return true;
            }
            // A token that lies wholly in this piece is passed as a view into it, without a copy
            // through `pending_`.
            return finish_token(text.substr(start, i - start));
        };
        bool step = true;
        switch (expect_) {
        // Apart from `Value` so that `[]` is accepted but `[1,]` is not: after a comma the state
        // is `Value`, where `]` is unexpected. Keys are split the same way for `{}`.
        case Expect::FirstValueOrClose:
            if (c == ']') {
                ++i;
                step = close(c);
                break;
            }
            [[fallthrough]];
        case Expect::Value:
            if (c == '{' || c == '[') {
                const bool object = c == '{';
                if (depth() + 1 > max_depth_) {
                    too_deep_ = true;
                    step = fail("recursion limit exceeded");
                    break;
                }
                if (handler_.enter(depth(), object)) {
                    ++i;
                    step = open(object);
                } else if (failed_) {
                    step = false;
                } else {
                    step = begin_token(Whole { false, false, false, false, 1 });
                }
            } else if (c == '"') {
                step = begin_token(Whole { false, true, false, false, 0 });
            } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
                step = begin_token(Whole { false, false, false, true, 0 });
            } else {
                step = fail(std::string("unexpected '") + c + "'");
            }
            break;
        case Expect::CommaOrClose:
            ++i;
            // The stack cannot be empty here, as `after_value` chooses this state only inside a
            // container.
            if (c == ',')
                expect_ = stack_.back().object ? Expect::Key : Expect::Value;
            else if (c == ']' || c == '}')
                step = close(c);
            else
                step = fail(std::string("unexpected '") + c + "'");
            break;
        case Expect::FirstKeyOrClose:
            if (c == '}') {
                ++i;
                step = close(c);
                break;
            }
            [[fallthrough]];
        case Expect::Key:
            if (c == '"')
                step = begin_token(Whole { false, true, false, false, 0 });
            else
                step = fail(std::string("expected a key, found '") + c + "'");
            break;
        case Expect::Colon:
            ++i;
            if (c == ':')
                expect_ = Expect::Value;
            else
                step = fail(std::string("expected ':', found '") + c + "'");
            break;
        case Expect::End:
            step = fail(std::string("unexpected '") + c + "' after the document");
            break;
        }
        if (!step) {
            ok = false;
            return i;
        }
        if (whole_.active)
            return n; // the rest of the text is the unfinished token, kept in `pending_`
    }
    return i;
}

bool Reader::at_element(int level) const
{
    // `Value` is also the state at the start of the document and after a colon; the stack tests
    // rule those out. Just after `[` the state is `FirstValueOrClose`, so the first element gives
    // false.
    return !failed_ && !whole_.active && depth() == level && !stack_.empty()
        && !stack_.back().object && expect_ == Expect::Value;
}

void Reader::pass(std::string_view text, std::uint64_t line_feeds)
{
    // With 100 bytes consumed and the last line feed at index 7 of the text, the current line
    // starts at 108. `expect_` and `stack_` stay as they are, which is why the text must end after
    // a comma.
    if (const auto last = text.rfind('\n'); last != std::string_view::npos) {
        line_ += line_feeds;
        line_start_ = consumed_ + last + 1;
    }
    consumed_ += text.size();
}

bool Reader::finish()
{
    if (failed_)
        return false;
    if (whole_.active) {
        // Only a number or word can be ended by the end of input; an open string or container is
        // incomplete.
        if (!whole_.scalar || whole_.string)
            return fail("unexpected end of input");
        std::string token = std::move(pending_);
        pending_.clear();
        whole_.active = false;
        if (!handler_.value(depth(), token))
            return fail({});
        after_value();
    }
    // Also catches `[12`: its 12 is handed to the handler first, and then the missing bracket
    // fails the document.
    if (expect_ != Expect::End)
        return fail("unexpected end of input");
    return true;
}

} // namespace tarvo_base::json_stream
