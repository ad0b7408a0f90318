/*
 * Turns the bytes of a Redis connection into reply values, resuming wherever the input stops.
 * Bytes enter one buffer through feed, or through prepare and commit; next then runs step, which
 * reads one header line or one piece of a bulk body at a time. Containers wait on a stack of
 * frames until finish has received their last element, and a completed value climbs that stack
 * until it is a whole reply. next_name_page tries a shorter path for key-scan replies and falls
 * back to next for other shapes. After a protocol error the reader stays failed.
 */
#include "db/redis/client/resp.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace tarvo_db_redis::client {

namespace {

    // A header line (type byte, digits, simple strings and errors) longer than this is
    // refused: no server writes one, and an endless line would grow the buffer without end.
    constexpr std::size_t max_line = 1 << 20;
    // Bulk strings and aggregates declared longer than this are refused.
    constexpr std::int64_t max_bulk = std::int64_t(1) << 40;
    constexpr std::int64_t max_count = std::int64_t(1) << 32;

    ClientError protocol_error(std::string_view what)
    {
        return ClientError::of(ErrorKind::ParseError, "Protocol error: " + std::string(what));
    }

    // Reads the whole of `s` as one decimal number: from_chars must stop exactly at the end, so
    // "12x" and an out-of-range number give nothing. It takes no leading plus itself, hence the
    // step over one.
    std::optional<std::int64_t> parse_i64(std::string_view s)
    {
        if (s.empty())
            return std::nullopt;
        std::int64_t v = 0;
        const char* b = s.data();
        if (*b == '+')
            ++b;
        auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size() || b == s.data() + s.size())
            return std::nullopt;
        return v;
    }

    // The fast path of name pages takes names up to this long; a longer one, rare in a key
    // space, goes through `next`, which grows a bulk string as its bytes arrive.
    constexpr std::size_t max_page_name = 1 << 20;
    constexpr std::size_t max_page_cursor = 64;
    constexpr std::size_t max_kept_room = 8 << 20;

    enum class HeaderState : std::uint8_t { Whole, Partial, Bad };

    // A header line "<type><digits>\r\n" of the expected type at the start of [p, end). A
    // sign, a missing digit or another type is `Bad`; the caller then reads the reply as a
    // value, which also reports what is wrong with it.
    struct Header {
        HeaderState state = HeaderState::Partial;
        std::uint64_t n = 0;
        std::size_t size = 0;
    };

    // Scans without consuming. `Partial` means the bytes so far could still become a valid header,
    // as with "*12" or a "*12" followed by a lone CR, while "*-1" is `Bad` at once.
    Header header_at(char type, const char* p, const char* end)
    {
        Header h;
        if (p == end)
            return h;
        if (*p != type)
            return { HeaderState::Bad, 0, 0 };
        const char* q = p + 1;
        for (; q < end && *q >= '0' && *q <= '9'; ++q) {
            // At most 18 digits pass, which stay below 10^18 and cannot overflow the 64-bit sum; a
            // 19th makes the header bad.
            if (q - p > 18)
                return { HeaderState::Bad, 0, 0 };
            h.n = h.n * 10 + static_cast<std::uint64_t>(*q - '0');
        }
        if (q == end || (q + 1 == end && *q == '\r'))
            return h;
        if (q == p + 1 || q[0] != '\r' || q[1] != '\n')
            return { HeaderState::Bad, 0, 0 };
        h.state = HeaderState::Whole;
        h.size = static_cast<std::size_t>(q + 2 - p);
        return h;
    }

    // A bulk string "$<n>\r\n<bytes>\r\n" of at most `max` bytes at the start of [p, end):
    // its bytes and where the next reply starts once `Whole`.
    struct Bulk {
        HeaderState state = HeaderState::Partial;
        // Points into the scanned buffer, so it must be copied before more bytes are fed.
        std::string_view text;
        const char* next = nullptr;
    };

    Bulk bulk_at(const char* p, const char* end, std::size_t max)
    {
        const auto h = header_at('$', p, end);
        // The length is checked even for a partial header: more digits can only make it larger, so
        // an oversized one is refused early. The bound also keeps the sum below from overflowing.
        if (h.state == HeaderState::Bad || h.n > max)
            return { HeaderState::Bad, {}, nullptr };
        if (h.state == HeaderState::Partial || static_cast<std::size_t>(end - p) < h.size + h.n + 2)
            return {};
        const char* const text = p + h.size;
        if (text[h.n] != '\r' || text[h.n + 1] != '\n')
            return { HeaderState::Bad, {}, nullptr };
        return { HeaderState::Whole, { text, h.n }, text + h.n + 2 };
    }

    // A header or bulk string not yet whole waits for more bytes; a bad one is another shape.
    template <class Step> Step step_of(HeaderState state)
    {
        return state == HeaderState::Bad ? Step::Other : Step::More;
    }

} // namespace

// Drops consumed bytes from the front of the buffer. page_at_ counts from pos_, so a half-read
// name page survives the move; pointers and views into the buffer do not.
void RespReader::compact()
{
    if (pos_ == 0)
        return;
    if (pos_ >= end_) {
        end_ = 0;
        pos_ = 0;
    } else if (pos_ >= end_ / 2 || pos_ > (1u << 20)) {
        // Waiting until about half the input is consumed keeps the move no larger, roughly, than
        // what was already read, so many small replies do not each pay for shifting the rest.
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
}

void RespReader::feed(std::string_view bytes)
{
    if (bytes.empty())
        return;
    std::memcpy(prepare(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

// The pointer is good until the next prepare or feed, which may move or reallocate the buffer.
// Bytes written there count as input only after `commit`, which must not be given more than the
// `n` asked for here.
char* RespReader::prepare(std::size_t n)
{
    compact();
    // A name page stays in the buffer until it is whole; the room a very large one needed is
    // given back once it is read.
    if (end_ == 0 && buffer_.size() > max_kept_room) {
        buffer_.clear();
        buffer_.shrink_to_fit();
    }
    // The room is kept between reads, so a read does not clear its buffer first.
    if (buffer_.size() < end_ + n)
        buffer_.resize(end_ + n);
    return buffer_.data() + end_;
}

void RespReader::commit(std::size_t n)
{
    end_ += n;
}

// Steps until one reply is complete or the input runs out; bytes after that reply stay for the
// next call. Partial work is kept in stack_ and bulk_, so returning nothing loses none of it.
ClientResult<std::optional<Value>> RespReader::next()
{
    if (failed_)
        return tarvo_base::fail(protocol_error("the connection's reply stream is broken"));
    std::optional<Value> done;
    while (!done) {
        auto progressed = step(done);
        if (!progressed) {
            // Part of the bad reply may be consumed already, so where the next one starts is
            // unknown; the failure is made permanent.
            failed_ = true;
            return tarvo_base::fail(std::move(progressed.error()));
        }
        if (!*progressed)
            return std::optional<Value> {};
    }
    return done;
}

ClientResult<bool> RespReader::step(std::optional<Value>& done)
{
    // An open body comes first: its payload may itself contain CRLF and must not be searched for a
    // header line.
    if (bulk_)
        return read_bulk_body(done);
    const std::string_view rest(buffer_.data() + pos_, end_ - pos_);
    const auto crlf = rest.find("\r\n");
    if (crlf == std::string_view::npos) {
        if (rest.size() > max_line)
            return tarvo_base::fail(protocol_error("a reply line is too long"));
        return false;
    }
    if (crlf == 0)
        return tarvo_base::fail(protocol_error("an empty reply line"));
    const char type = rest[0];
    const std::string_view line = rest.substr(1, crlf - 1);
    // The header is consumed before `start` runs, because start_bulk expects the body at pos_.
    // `line` stays valid, as nothing moves the buffer during a step.
    pos_ += crlf + 2;
    TRY(start(type, line, done));
    return true;
}

// Takes what has arrived of an open body in two phases: payload while bulk_remaining_ is above 2,
// then the closing CRLF, which is awaited as a pair.
ClientResult<bool> RespReader::read_bulk_body(std::optional<Value>& done)
{
    const std::size_t available = end_ - pos_;
    if (bulk_remaining_ > 2) {
        if (available == 0)
            return false;
        const auto payload = bulk_remaining_ - 2;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(payload, available));
        // Bytes past bulk_keep_ are consumed but not stored. With 10 left to keep and 25 available
        // of a longer body, 10 are appended and pos_ moves by 25.
        const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(bulk_keep_, n));
        auto& text = bulk_->text;
        if (kept > 0 && text.size() + kept > text.capacity()) {
            // Grow geometrically, but never past what is kept of the reply.
            const std::uint64_t declared = text.size() + bulk_keep_;
            text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                declared, std::max<std::uint64_t>(text.capacity() * 2, text.size() + kept))));
        }
        text.append(buffer_.data() + pos_, kept);
        bulk_keep_ -= kept;
        pos_ += n;
        bulk_remaining_ -= n;
        return true;
    }
    if (available < 2)
        return false;
    if (buffer_[pos_] != '\r' || buffer_[pos_ + 1] != '\n')
        return tarvo_base::fail(protocol_error("a bulk string does not end with CRLF"));
    pos_ += 2;
    Value v = std::move(*bulk_);
    bulk_.reset();
    finish(std::move(v), done);
    return true;
}

ClientResult<void> RespReader::start_bulk(
    char type, std::string_view line, std::optional<Value>& done)
{
    const auto n = parse_i64(line);
    if (!n || *n < -1 || *n > max_bulk)
        return tarvo_base::fail(protocol_error("an invalid bulk length"));
    if (*n == -1) {
        if (type != '$')
            return tarvo_base::fail(protocol_error("an invalid bulk length"));
        finish(Value::nil(), done);
        return {};
    }
    Value v;
    v.kind = type == '$' ? ValueKind::BulkString
        : type == '='    ? ValueKind::VerbatimString
                         : ValueKind::ServerError;
    const auto length = static_cast<std::size_t>(*n);
    // A server error is kept whole; a string past the bulk limit keeps its first part.
    std::size_t keep = length;
    // With a limit of 10, a 25-byte string gets a keep of 10 and a full_size of 25; one of exactly
    // 10 bytes is not marked.
    if (bulk_limit_ > 0 && length > bulk_limit_ && type != '!') {
        keep = bulk_limit_;
        v.full_size = length;
    }
    if (end_ - pos_ >= length + 2) {
        // The whole body is here already (the usual case): taken in one step.
        if (buffer_[pos_ + length] != '\r' || buffer_[pos_ + length + 1] != '\n')
            return tarvo_base::fail(protocol_error("a bulk string does not end with CRLF"));
        v.text.assign(buffer_.data() + pos_, keep);
        pos_ += length + 2;
        finish(std::move(v), done);
        return {};
    }
    // The declared length is a mere claim until the bytes arrive, so at most 64 KiB is set aside
    // up front.
    v.text.reserve(std::min<std::size_t>(keep, 1 << 16));
    bulk_ = std::move(v);
    bulk_remaining_ = static_cast<std::uint64_t>(*n) + 2;
    bulk_keep_ = keep;
    return {};
}

// Acts on one header line: scalars go straight to `finish`, strings with a body to start_bulk, and
// containers open a frame that later steps fill.
ClientResult<void> RespReader::start(char type, std::string_view line, std::optional<Value>& done)
{
    auto count = [&]() -> ClientResult<std::int64_t> {
        const auto n = parse_i64(line);
        if (!n || *n < -1 || *n > max_count)
            return tarvo_base::fail(protocol_error("an invalid length"));
        return *n;
    };
    auto open
        = [&](ValueKind kind, std::uint64_t items, std::uint64_t reserve) -> ClientResult<void> {
        Value v;
        v.kind = kind;
        // An empty container gets no element that could close its frame, so it is finished here.
        if (items == 0) {
            finish(std::move(v), done);
            return {};
        }
        if (stack_.size() >= max_depth)
            return tarvo_base::fail(protocol_error("the reply is nested too deeply"));
        std::uint64_t keep = UINT64_MAX;
        // The limit applies to the outermost container, the one opened while the stack is empty.
        // With a limit of 3, a map of 10 pairs arrives as 20 items, keeps 6 and has a full_size of
        // 20.
        if (stack_.empty() && element_limit_
            && (kind == ValueKind::Array || kind == ValueKind::Set || kind == ValueKind::Map)) {
            keep = kind == ValueKind::Map ? *element_limit_ * 2 : *element_limit_;
            v.full_size = items;
        }
        v.elements.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>({ reserve, keep, 4096 })));
        stack_.push_back({ std::move(v), items, keep, false });
        return {};
    };
    switch (type) {
    case '+':
        finish(line == "OK" ? Value::okay() : Value::simple(std::string(line)), done);
        return {};
    case '-':
        finish(Value::error(std::string(line)), done);
        return {};
    case ':': {
        const auto n = parse_i64(line);
        if (!n)
            return tarvo_base::fail(protocol_error("an invalid integer"));
        finish(Value::of_integer(*n), done);
        return {};
    }
    case '$':
    case '=':
    case '!':
        return start_bulk(type, line, done);
    case '*':
    case '~':
    case '>': {
        const auto n = TRY(count());
        if (n == -1) {
            finish(Value::nil(), done);
            return {};
        }
        const auto kind = type == '*' ? ValueKind::Array
            : type == '~'             ? ValueKind::Set
                                      : ValueKind::Push;
        return open(kind, static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n));
    }
    case '%': {
        const auto n = TRY(count());
        if (n < 0)
            return tarvo_base::fail(protocol_error("an invalid map length"));
        return open(
            ValueKind::Map, static_cast<std::uint64_t>(n) * 2, static_cast<std::uint64_t>(n) * 2);
    }
    case '|': {
        const auto n = TRY(count());
        if (n < 0)
            return tarvo_base::fail(protocol_error("an invalid attribute length"));
        // The extra item is the value that follows the attribute's pairs. An attribute of 2 pairs
        // thus waits for 5 values, and one with no pairs still waits for 1.
        return open(ValueKind::Attribute, static_cast<std::uint64_t>(n) * 2 + 1,
            static_cast<std::uint64_t>(n) * 2 + 1);
    }
    case '_':
        if (!line.empty())
            return tarvo_base::fail(protocol_error("an invalid null"));
        finish(Value::nil(), done);
        return {};
    case ',': {
        Value v;
        v.kind = ValueKind::Double;
        std::string_view t = line;
        if (!t.empty() && t[0] == '+')
            t.remove_prefix(1);
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v.number);
        if (t.empty() || ec != std::errc() || p != t.data() + t.size())
            return tarvo_base::fail(protocol_error("an invalid double"));
        finish(std::move(v), done);
        return {};
    }
    case '#': {
        if (line != "t" && line != "f")
            return tarvo_base::fail(protocol_error("an invalid boolean"));
        Value v;
        v.kind = ValueKind::Boolean;
        v.integer = line == "t" ? 1 : 0;
        finish(std::move(v), done);
        return {};
    }
    case '(': {
        std::string_view digits = line;
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+'))
            digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return tarvo_base::fail(protocol_error("an invalid big number"));
        finish(Value::of(ValueKind::BigNumber, std::string(line)), done);
        return {};
    }
    default:
        return tarvo_base::fail(protocol_error("an unknown reply type"));
    }
}

// Reads the front of a page without consuming it: an array header of two, the cursor, and the
// header of the names. Until all of that is here, a later call starts again from pos_.
RespReader::PageStep RespReader::start_name_page()
{
    const char* const from = buffer_.data() + pos_;
    const char* const end = buffer_.data() + end_;
    const auto pair = header_at('*', from, end);
    if (pair.state != HeaderState::Whole)
        return step_of<PageStep>(pair.state);
    if (pair.n != 2)
        return PageStep::Other;
    const auto cursor = bulk_at(from + pair.size, end, max_page_cursor);
    if (cursor.state != HeaderState::Whole)
        return step_of<PageStep>(cursor.state);
    const char* const at = cursor.next;
    const auto names = header_at('*', at, end);
    if (names.state != HeaderState::Whole)
        return step_of<PageStep>(names.state);
    if (names.n > static_cast<std::uint64_t>(max_count))
        return PageStep::Other;
    page_.cursor.assign(cursor.text);
    page_.names.clear();
    page_.names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(names.n, 4096)));
    page_left_ = names.n;
    // Take a page with cursor "0" and the single name "foo": the outer header is 4 bytes, the
    // cursor string 7 and the names header 4, so the first name starts at 15.
    page_at_ = static_cast<std::size_t>(at + names.size - from);
    page_open_ = true;
    return PageStep::Done;
}

RespReader::PageStep RespReader::read_page_names()
{
    const char* const from = buffer_.data() + pos_;
    const char* const end = buffer_.data() + end_;
    // page_left_ and page_at_ advance after every whole name, so a call that runs out of bytes
    // resumes at the name it stopped on.
    for (; page_left_ > 0; --page_left_) {
        const auto name = bulk_at(from + page_at_, end, max_page_name);
        if (name.state != HeaderState::Whole)
            return step_of<PageStep>(name.state);
        page_.names.emplace_back(name.text);
        page_at_ = static_cast<std::size_t>(name.next - from);
    }
    // The page is consumed in one go; up to here the reply can still be handed to `next` from its
    // first byte. In the example with "foo" pos_ moves by 15 + 9 = 24.
    pos_ += page_at_;
    page_open_ = false;
    page_at_ = 0;
    return PageStep::Done;
}

// A page left open must be finished through this method: `next` reads from pos_ and takes no
// account of page_at_.
ClientResult<std::optional<std::variant<NamePage, Value>>> RespReader::next_name_page()
{
    using Page = std::optional<std::variant<NamePage, Value>>;
    if (!failed_ && !page_other_ && stack_.empty() && !bulk_) {
        auto step = page_open_ ? PageStep::Done : start_name_page();
        if (step == PageStep::Done)
            step = read_page_names();
        if (step == PageStep::More)
            return Page {};
        if (step == PageStep::Done)
            return Page { std::exchange(page_, {}) };
        // Another shape: nothing of it is consumed yet, so `next` reads it from its start.
        page_open_ = false;
        page_at_ = 0;
        // Remembered because `next` may need several calls for this reply; it is cleared once the
        // value is complete.
        page_other_ = true;
    }
    auto value = TRY(next());
    if (!value)
        return Page {};
    page_other_ = false;
    return Page { std::move(*value) };
}

// Puts a completed value into the innermost open container, or into `done` if none is open. A
// value that fills its container completes that one too, so the loop climbs: the last element of a
// nested array can close both arrays.
void RespReader::finish(Value value, std::optional<Value>& done)
{
    for (;;) {
        if (stack_.empty()) {
            done = std::move(value);
            return;
        }
        auto& top = stack_.back();
        if (top.value.elements.size() < top.keep)
            top.value.elements.push_back(std::move(value));
        else if (!top.kept_error && value.find_error()) {
            // The reply still fails as a whole for an error past the limit.
            top.kept_error = true;
            top.value.elements.push_back(std::move(value));
        }
        // Dropped elements count as well, since the frame closes by the declared number of items
        // read, not by how many were kept.
        if (--top.remaining > 0)
            return;
        // `top` refers into stack_, so its value has to be moved out before pop_back destroys the
        // frame.
        value = std::move(top.value);
        // A reply that dropped nothing says nothing of its count.
        if (value.full_size == value.elements.size())
            value.full_size = 0;
        stack_.pop_back();
    }
}

} // namespace tarvo_db_redis::client
