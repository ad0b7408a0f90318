/*
 * Encodes commands as RESP arrays of bulk strings, sends them over a stream and takes the replies
 * from an incremental parser. Requests are gathered in out_, which flush_out sends and empties;
 * replies come through read_with, which asks the parser first and reads the stream only when no
 * complete reply is buffered. A failed write, a parser error or a lost stream is kept in broken_,
 * and later sends and reads return that same error. Replies carry no identifier, so a caller must
 * read exactly as many as it sent commands.
 */
#include "db/redis/client/connection.hpp"

#include <charconv>

namespace tarvo_db_redis::client {

namespace {

    constexpr std::size_t read_chunk = 64 * 1024;
    // Pipelines are written in pieces of about this size so that the encoded batch never
    // needs to sit in memory whole.
    constexpr std::size_t write_chunk = 256 * 1024;

    // After such a failure the place in the reply stream is unknown, and a late reply would be
    // taken for the answer to the next command. A read time-out is an Io error, so it counts too.
    bool lost(const ClientError& e)
    {
        return e.kind == ErrorKind::Io || e.kind == ErrorKind::ParseError;
    }

    // Folds ASCII letters of `name` only, so `upper` must already be in capitals: "get" matches
    // "GET" because 'g' (103) less 32 is 'G' (71).
    bool named(std::string_view name, std::string_view upper)
    {
        if (name.size() != upper.size())
            return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c
                = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
            if (c != upper[i])
                return false;
        }
        return true;
    }

    // Commands that wait on the server by design (for a list element, a stream entry or the
    // replicas) until their own time-out, which may be none: their reply has no read bound.
    bool blocks_by_design(const Command& command)
    {
        if (command.empty())
            return false;
        static constexpr std::string_view blocking[] = { "BLPOP", "BRPOP", "BRPOPLPUSH", "BLMOVE",
            "BLMPOP", "BZPOPMIN", "BZPOPMAX", "BZMPOP", "WAIT", "WAITAOF" };
        for (auto name : blocking)
            if (named(command[0], name))
                return true;
        // These two wait only when given the BLOCK option, so the arguments after the name are
        // searched for it.
        if (named(command[0], "XREAD") || named(command[0], "XREADGROUP"))
            for (std::size_t i = 1; i < command.size(); ++i)
                if (named(command[i], "BLOCK"))
                    return true;
        return false;
    }

    // Commands that never switch the connection's database. Anything else (SELECT, RESET,
    // MULTI and EXEC, scripts, whatever a console sends) makes the selection unknown again.
    bool keeps_database(const Command& command)
    {
        if (command.empty())
            return true;
        static constexpr std::string_view kept[] = { "SCAN", "TYPE", "PTTL", "TTL", "MEMORY",
            "PING", "DBSIZE", "EXISTS", "GET", "GETRANGE", "STRLEN", "HLEN", "HSCAN", "HGETALL",
            "LLEN", "LRANGE", "SCARD", "SSCAN", "SMEMBERS", "ZCARD", "ZSCAN", "ZRANGE", "XLEN",
            "XRANGE", "XREVRANGE", "OBJECT", "DEL", "UNLINK" };
        for (auto name : kept)
            if (named(command[0], name))
                return true;
        return false;
    }

    // Gives the index only for a two-part SELECT answered OK. Inside MULTI the server answers
    // QUEUED instead, so nothing is taken as selected there.
    std::optional<std::uint32_t> selected_by(const Command& command, const Value& reply)
    {
        if (command.size() != 2 || !named(command[0], "SELECT") || reply.kind != ValueKind::Okay)
            return std::nullopt;
        std::uint32_t index = 0;
        const auto& arg = command[1];
        const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), index);
        // from_chars stops at the first character that is no digit, so the end is compared as
        // well: "3" gives 3, "3x" gives nothing.
        if (ec != std::errc() || end != arg.data() + arg.size())
            return std::nullopt;
        return index;
    }

} // namespace

Connection::Connection(ConnectionInfo info, std::unique_ptr<Stream> stream)
    : info_(std::move(info))
    , stream_(std::move(stream))
{
}

// A failed handshake returns through TRY, which destroys the half-open connection; the caller gets
// a ready connection or an error.
ClientResult<std::unique_ptr<Connection>> Connection::open(const ConnectionInfo& info)
{
    auto stream = TRY(Stream::open(info));
    std::unique_ptr<Connection> c(new Connection(info, std::move(stream)));
    TRY(c->handshake());
    return c;
}

// Credentials go before SELECT, because a server that demands authentication refuses other
// commands until then. A user name without a password is not sent.
ClientResult<void> Connection::handshake()
{
    auto auth_failed = [](const Value& reply) {
        return ClientError::of(ErrorKind::AuthenticationFailed, reply.text);
    };
    if (info_.protocol == 3) {
        Command hello { "HELLO", "3" };
        if (info_.password) {
            // The AUTH option of HELLO needs both a name and a password, so an absent name becomes
            // "default", the server's built-in user.
            hello.push_back("AUTH");
            hello.push_back(info_.username.value_or("default"));
            hello.emplace_back(info_.password->expose());
        }
        // The result is held unexamined until the arguments are wiped; a TRY here would return on
        // failure with the password still in them.
        auto reply = request(hello);
        for (auto& arg : hello)
            tarvo_base::wipe(arg.data(), arg.size());
        const auto r = TRY(std::move(reply));
        if (r.is_error()) {
            const auto code = r.error_code();
            // Other errors, such as an unknown command from a server without HELLO, say nothing
            // about the credentials and are passed on as server errors.
            if (code == "WRONGPASS" || code == "NOAUTH")
                return tarvo_base::fail(auth_failed(r));
            return tarvo_base::fail(ClientError::server(r));
        }
    } else if (info_.password) {
        Command auth { "AUTH" };
        if (info_.username)
            auth.push_back(*info_.username);
        auth.emplace_back(info_.password->expose());
        auto reply = request(auth);
        for (auto& arg : auth)
            tarvo_base::wipe(arg.data(), arg.size());
        const auto r = TRY(std::move(reply));
        if (r.is_error())
            return tarvo_base::fail(auth_failed(r));
    }
    // A new connection starts in database 0, so only another one needs a SELECT. request then
    // records the index; for 0, selected_ stays empty, meaning unknown.
    if (info_.db != 0) {
        const auto r = TRY(request({ "SELECT", std::to_string(info_.db) }));
        if (r.is_error())
            return tarvo_base::fail(ClientError::server(r));
    }
    return {};
}

// Empties out_ whether or not the write succeeded. After a failure part of a command may have
// reached the server, so nothing more can be sent on this connection.
ClientResult<void> Connection::flush_out()
{
    auto w = stream_->write_all(out_);
    // Secrets (AUTH arguments) must not linger in the buffer.
    tarvo_base::wipe(out_.data(), out_.size());
    out_.clear();
    if (!w) {
        // Takes a copy, since the next line moves the error out.
        broken_ = w.error();
        return tarvo_base::fail(std::move(w.error()));
    }
    return {};
}

// Encodes {"GET", "ab"} as *2, $3, GET, $2, ab, with CRLF after each part. Lengths count bytes, so
// an argument may itself contain CR, LF or zero bytes.
ClientResult<void> Connection::write(std::span<const Command> commands)
{
    if (broken_)
        return tarvo_base::fail(*broken_);
    out_.clear();
    for (const auto& c : commands) {
        // Noted before sending: once a flush has started, a failure no longer tells whether the
        // server ran the command.
        note_sent(c);
        out_ += '*';
        out_ += std::to_string(c.size());
        out_ += "\r\n";
        for (const auto& arg : c) {
            out_ += '$';
            out_ += std::to_string(arg.size());
            out_ += "\r\n";
            if (arg.size() >= write_chunk) {
                // A large argument goes out as it is, without a copy into the buffer.
                TRY(flush_out());
                // The flush above has sent everything up to this argument's length line, which
                // keeps the bytes in order. The closing CRLF goes into the emptied buffer.
                if (auto w = stream_->write_all(arg); !w) {
                    broken_ = w.error();
                    return tarvo_base::fail(std::move(w.error()));
                }
            } else {
                out_ += arg;
            }
            out_ += "\r\n";
        }
        if (out_.size() >= write_chunk)
            TRY(flush_out());
    }
    if (!out_.empty())
        TRY(flush_out());
    // clear keeps the capacity, so one large batch would hold its memory as long as the connection
    // lives. Up to 1 MiB (4 times 256 KiB) is kept for reuse.
    if (out_.capacity() > 4 * write_chunk)
        out_.shrink_to_fit();
    return {};
}

namespace {

    bool is_push(const Value& v)
    {
        return v.kind == ValueKind::Push;
    }
    // A page of names is a reply in its own right; only the other alternative can hold a push.
    template <typename T> bool is_push(const std::variant<NamePage, T>& v)
    {
        return std::holds_alternative<T>(v) && is_push(std::get<T>(v));
    }

    bool subscribes(const Command& command)
    {
        if (command.empty())
            return false;
        static constexpr std::string_view names[] = { "SUBSCRIBE", "PSUBSCRIBE", "SSUBSCRIBE" };
        for (auto name : names)
            if (named(command[0], name))
                return true;
        return false;
    }

} // namespace

// `next_of` gives an error, nothing yet, or a complete reply. Replies that arrived together in one
// read are handed out one per call, without touching the stream again.
template <typename Reply, typename Next> ClientResult<Reply> Connection::read_with(Next next_of)
{
    if (broken_)
        return tarvo_base::fail(*broken_);
    // Counts the pushes skipped for this one reply: the 64th is still passed over, the 65th ends
    // the connection. Without the cap, a server sending only pushes would hold the loop forever,
    // as each arrival satisfies the read bound.
    std::size_t passed = 0;
    for (;;) {
        auto next = next_of(reader_);
        if (!next) {
            broken_ = next.error();
            return tarvo_base::fail(std::move(next.error()));
        }
        if (*next && !subscribed_ && is_push(**next)) {
            // Out of band (a server's invalidation, or one that misbehaves): no reply.
            if (++passed > max_passed_pushes) {
                broken_ = ClientError { ErrorKind::ParseError, IoKind::Other,
                    "Protocol error: the server sent push messages where a reply was expected" };
                return tarvo_base::fail(*broken_);
            }
            // Back to the parser rather than the stream, since the reply may already be buffered
            // behind the push.
            continue;
        }
        if (*next)
            return Reply(std::move(**next));
        char* into = reader_.prepare(read_chunk);
        auto got = stream_->read_some(into, read_chunk);
        if (!got) {
            // Nothing was read, so no bytes are added for parsing. In the replacement below, 12 is
            // the length of "sent nothing"; after one push the text becomes "sent no reply, only 1
            // push message,".
            reader_.commit(0);
            // The server did send something, only no reply: the time-out says so.
            if (const auto at = got.error().detail.find("sent nothing");
                passed > 0 && at != std::string::npos)
                got.error().detail.replace(at, 12,
                    "sent no reply, only " + std::to_string(passed)
                        + (passed == 1 ? " push message," : " push messages,"));
            if (lost(got.error()))
                broken_ = got.error();
            return tarvo_base::fail(std::move(got.error()));
        }
        reader_.commit(*got);
    }
}

ClientResult<Value> Connection::read_reply()
{
    return read_with<Value>([](RespReader& r) { return r.next(); });
}

// Applies the read bound to whatever command it is given and never records a SELECT, unlike
// request.
ClientResult<std::variant<NamePage, Value>> Connection::request_name_page(const Command& command)
{
    TRY(write(std::span<const Command>(&command, 1)));
    return read_with<std::variant<NamePage, Value>>(
        [](RespReader& r) { return r.next_name_page(); });
}

// selected_ is dropped even for SELECT itself; request sets it again once the OK arrives.
// subscribed_ is never cleared, so it holds for the rest of the connection.
void Connection::note_sent(const Command& command)
{
    if (subscribes(command))
        subscribed_ = true;
    if (!keeps_database(command))
        selected_.reset();
}

ClientResult<Value> Connection::request(const Command& command)
{
    TRY(write(std::span<const Command>(&command, 1)));
    if (!blocks_by_design(command)) {
        auto reply = TRY(read_reply());
        if (const auto index = selected_by(command, reply))
            selected_ = index;
        return reply;
    }
    // The bound is lifted for this one read. The result is stored instead of going through TRY, so
    // that the bound comes back after a failed read too.
    stream_->set_unbounded_reads(true);
    auto reply = read_reply();
    stream_->set_unbounded_reads(false);
    return reply;
}

// With heads TYPE and PTTL and arguments a and b, it sends TYPE a, PTTL a, TYPE b, PTTL b; the
// replies for argument i start at index 2 * i.
ClientResult<std::vector<Value>> Connection::pipeline_each(
    std::span<const Command> heads, const std::vector<std::string>& args)
{
    if (broken_)
        return tarvo_base::fail(*broken_);
    // Each head encoded once, up to the length of the argument that follows it.
    std::vector<std::string> encoded;
    encoded.reserve(heads.size());
    for (const auto& h : heads) {
        note_sent(h);
        // The count includes the argument still to come: {"TYPE"} becomes *2, $4, TYPE and a final
        // "$", which the loop below completes with the argument's length and bytes.
        std::string e = "*" + std::to_string(h.size() + 1) + "\r\n";
        for (const auto& part : h)
            e += "$" + std::to_string(part.size()) + "\r\n" + part + "\r\n";
        encoded.push_back(std::move(e) + "$");
    }
    out_.clear();
    for (const auto& arg : args) {
        for (const auto& head : encoded) {
            out_ += head;
            out_ += std::to_string(arg.size());
            out_ += "\r\n";
            out_ += arg;
            out_ += "\r\n";
        }
        if (out_.size() >= write_chunk)
            TRY(flush_out());
    }
    if (!out_.empty())
        TRY(flush_out());
    std::vector<Value> replies;
    replies.reserve(args.size() * heads.size());
    // One reply is taken for each command sent, since one left unread would answer the next call.
    // A server error is a value here and does not stop the loop.
    for (std::size_t i = 0; i < args.size() * heads.size(); ++i)
        replies.push_back(TRY(read_reply()));
    return replies;
}

// Each reply has the read bound, even for commands that block by design. A SELECT in the batch
// leaves the database unknown, because only request records it.
ClientResult<std::vector<Value>> Connection::pipeline(const std::vector<Command>& commands)
{
    TRY(write(commands));
    std::vector<Value> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i)
        replies.push_back(TRY(read_reply()));
    return replies;
}

} // namespace tarvo_db_redis::client
