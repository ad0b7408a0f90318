#include "db/redis/client/resp.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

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

} // namespace

void RespReader::compact()
{
    if (pos_ == 0)
        return;
    if (pos_ >= end_) {
        end_ = 0;
        pos_ = 0;
    } else if (pos_ >= end_ / 2 || pos_ > (1u << 20)) {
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

char* RespReader::prepare(std::size_t n)
{
    compact();
    // The room is kept between reads, so a read does not clear its buffer first.
    if (buffer_.size() < end_ + n)
        buffer_.resize(end_ + n);
    return buffer_.data() + end_;
}

void RespReader::commit(std::size_t n)
{
    end_ += n;
}

ClientResult<std::optional<Value>> RespReader::next()
{
    if (failed_)
        return tarvo_base::fail(protocol_error("the connection's reply stream is broken"));
    std::optional<Value> done;
    while (!done) {
        auto progressed = step(done);
        if (!progressed) {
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
    pos_ += crlf + 2;
    TRY(start(type, line, done));
    return true;
}

ClientResult<bool> RespReader::read_bulk_body(std::optional<Value>& done)
{
    const std::size_t available = end_ - pos_;
    if (bulk_remaining_ > 2) {
        if (available == 0)
            return false;
        const auto payload = bulk_remaining_ - 2;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(payload, available));
        auto& text = bulk_->text;
        if (text.size() + n > text.capacity()) {
            // Grow geometrically, but never past what the reply declared.
            const std::uint64_t declared = text.size() + payload;
            text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                declared, std::max<std::uint64_t>(text.capacity() * 2, text.size() + n))));
        }
        text.append(buffer_.data() + pos_, n);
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
    if (end_ - pos_ >= length + 2) {
        // The whole body is here already (the usual case): taken in one step.
        if (buffer_[pos_ + length] != '\r' || buffer_[pos_ + length + 1] != '\n')
            return tarvo_base::fail(protocol_error("a bulk string does not end with CRLF"));
        v.text.assign(buffer_.data() + pos_, length);
        pos_ += length + 2;
        finish(std::move(v), done);
        return {};
    }
    v.text.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*n, 1 << 16)));
    bulk_ = std::move(v);
    bulk_remaining_ = static_cast<std::uint64_t>(*n) + 2;
    return {};
}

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
        if (items == 0) {
            finish(std::move(v), done);
            return {};
        }
        if (stack_.size() >= max_depth)
            return tarvo_base::fail(protocol_error("the reply is nested too deeply"));
        v.elements.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reserve, 4096)));
        stack_.push_back({ std::move(v), items });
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

void RespReader::finish(Value value, std::optional<Value>& done)
{
    for (;;) {
        if (stack_.empty()) {
            done = std::move(value);
            return;
        }
        auto& top = stack_.back();
        top.value.elements.push_back(std::move(value));
        if (--top.remaining > 0)
            return;
        value = std::move(top.value);
        stack_.pop_back();
    }
}

} // namespace tarvo_db_redis::client
