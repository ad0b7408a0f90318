/*
 * Puts a checking layer between libmongoc and the stream its default initiator opens. Writes,
 * flushes, closes and socket options go straight to the inner stream, while reads are cut at reply
 * boundaries and copied aside on their way to the caller. The length prefix is checked as soon as
 * it is in, the whole message once its last byte arrives. A failure marks the stream broken for
 * good and leaves the reason in a per-thread slot, to be cleared before an operation and taken
 * after it fails.
 */
#include "db/mongodb/driver/reply_stream.hpp"

#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/reply_check.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// libmongoc's own stream initiator (socket, TLS handshake, buffering); exported by the
// library though absent from its public headers. `user_data` is the client.
extern "C" mongoc_stream_t* mongoc_client_default_stream_initiator(
    const mongoc_uri_t* uri, const mongoc_host_list_t* host, void* user_data, bson_error_t* error);

namespace tarvo_db_mongodb::driver {

namespace {

    // A later refusal on the same thread overwrites an earlier reason, so the slot holds only the
    // latest one.
    thread_local std::optional<std::string> last_fault;

    // A type number of our own, so that libmongoc takes this stream for none of its kinds.
    constexpr int checked_stream_type = 0x7a61;
    // Bytes of buffer (1,048,576) a stream may keep between replies; a larger buffer is given back
    // once its reply is complete, so one big reply does not hold its memory for the life of the
    // connection.
    constexpr std::size_t keep_capacity = 1u << 20;

    // Bytes pass through as libmongoc asks for them, but never past the end of the reply being
    // read, and the read that would complete a reply hands nothing over until the whole reply
    // has passed the check:
    //
    //   inner stream ──► message (a copy of the reply so far) ──► caller's buffers
    //                     └ complete? check_reply ─ fails ─► read fails, stream broken
    struct CheckedStream {
        mongoc_stream_t vtable; // first: libmongoc sees a mongoc_stream_t*
        // Owned: released by checked_destroy or checked_failed, which also delete the wrapper.
        mongoc_stream_t* inner = nullptr;
        // Empty between replies, so its size doubles as the position within the current reply.
        std::vector<std::uint8_t> message;
        std::size_t expected = 0; // the reply's length once its first four bytes are in
        bool broken = false;
    };

    // Valid only for streams made by checked_initiator, and only while vtable stays the first
    // member, since one address is taken for the other.
    CheckedStream& self(mongoc_stream_t* s)
    {
        return *reinterpret_cast<CheckedStream*>(s);
    }

    void refuse(CheckedStream& s, std::string reason)
    {
        // Logged first, because the next line moves the reason away.
        spdlog::warn("{} [REPLY] Refused a reply: {}", log_tag, reason);
        last_fault = std::move(reason);
        s.broken = true;
        s.message.clear();
        s.message.shrink_to_fit();
    }

    // Until four bytes are in, the end of the reply is unknown, so only the rest of the prefix is
    // asked for. With 4 bytes in and expected at 100 the answer is 96, which keeps a read from
    // running into the next reply.
    std::size_t still_needed(const CheckedStream& s)
    {
        if (s.message.size() < 4)
            return 4 - s.message.size();
        return s.expected - s.message.size();
    }

    // Takes `n` bytes just read into the reply; false when the reply is refused.
    bool take(CheckedStream& s, std::size_t n)
    {
        // The new bytes are already appended, so this is the size before them; it lets the prefix
        // be decoded once, by the read that brings in the fourth byte.
        const std::size_t before = s.message.size() - n;
        if (before < 4 && s.message.size() >= 4) {
            std::int32_t length = 0;
            std::uint32_t raw = 0;
            // The prefix is little-endian. Building it from the highest byte down gives the same
            // number on any host: bytes 64 00 00 00 make 100.
            for (int i = 3; i >= 0; --i)
                raw = (raw << 8) | s.message[static_cast<std::size_t>(i)];
            length = static_cast<std::int32_t>(raw);
            // Has to come before the cast to size_t, where a negative length would turn into a
            // huge one.
            if (auto fault = check_reply_length(length)) {
                refuse(s, std::move(*fault));
                return false;
            }
            s.expected = static_cast<std::size_t>(length);
        }
        if (s.message.size() >= 4 && s.message.size() == s.expected) {
            if (auto fault = check_reply(s.message)) {
                refuse(s, std::move(*fault));
                return false;
            }
        }
        return true;
    }

    // Scatters n bytes over the caller's buffers, starting offset bytes into them as if they were
    // one. With buffers of 4 and 12 bytes and offset 6, the first is skipped, leaving offset 2,
    // and copying starts at the third byte of the second.
    void copy_out(mongoc_iovec_t* iov, std::size_t iovcnt, std::size_t offset,
        const std::uint8_t* from, std::size_t n)
    {
        for (std::size_t i = 0; i < iovcnt && n > 0; ++i) {
            if (offset >= iov[i].iov_len) {
                offset -= iov[i].iov_len;
                continue;
            }
            const std::size_t k = std::min(n, iov[i].iov_len - offset);
            std::memcpy(static_cast<std::uint8_t*>(iov[i].iov_base) + offset, from, k);
            from += k;
            n -= k;
            offset = 0;
        }
    }

    // Loops until min_bytes are delivered, the buffers are full or the inner stream ends. A
    // 16-byte read at the start of a 100-byte reply takes two rounds: 4 bytes for the prefix, then
    // 12 of the remaining 96.
    ssize_t checked_readv(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt,
        size_t min_bytes, int32_t timeout_msec)
    {
        auto& s = self(stream);
        if (s.broken) {
            errno = EPROTO;
            return -1;
        }
        std::size_t total = 0;
        for (std::size_t i = 0; i < iovcnt; ++i)
            total += iov[i].iov_len;
        std::size_t done = 0;
        while (done < total) {
            const std::size_t want = std::min(still_needed(s), total - done);
            const std::size_t at = s.message.size();
            s.message.resize(at + want);
            // The inner stream is made to wait only for what the caller's minimum still lacks,
            // never for more than this round asks.
            const std::size_t must = done < min_bytes ? std::min(want, min_bytes - done) : 0;
            const ssize_t got
                = mongoc_stream_read(s.inner, s.message.data() + at, want, must, timeout_msec);
            // Cuts the buffer back to what really arrived; a failed read counts as zero bytes, so
            // no filler stays in the copy.
            s.message.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (got < 0)
                return done > 0 && done >= min_bytes ? static_cast<ssize_t>(done) : -1;
            if (got == 0)
                break;
            const auto n = static_cast<std::size_t>(got);
            if (!take(s, n)) {
                errno = EPROTO;
                return -1;
            }
            // Runs only after take has accepted the bytes, so the piece completing a bad reply is
            // not copied out, though earlier pieces already were.
            copy_out(iov, iovcnt, done, s.message.data() + at, n);
            done += n;
            // Resetting both makes the next byte start a new prefix. With one to three bytes in,
            // expected is still 0 and cannot match.
            if (s.message.size() == s.expected) {
                s.message.clear();
                s.expected = 0;
                if (s.message.capacity() > keep_capacity)
                    s.message.shrink_to_fit();
            }
            if (done >= min_bytes)
                break;
        }
        return static_cast<ssize_t>(done);
    }

    void checked_destroy(mongoc_stream_t* stream)
    {
        auto* s = &self(stream);
        mongoc_stream_destroy(s->inner);
        delete s;
    }

    // libmongoc calls this instead of destroy when a connection has failed; the inner stream is
    // told the same, and the wrapper ends here too.
    void checked_failed(mongoc_stream_t* stream)
    {
        auto* s = &self(stream);
        mongoc_stream_failed(s->inner);
        delete s;
    }

    int checked_close(mongoc_stream_t* stream)
    {
        return mongoc_stream_close(self(stream).inner);
    }
    int checked_flush(mongoc_stream_t* stream)
    {
        return mongoc_stream_flush(self(stream).inner);
    }

    ssize_t checked_writev(
        mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeout_msec)
    {
        return mongoc_stream_writev(self(stream).inner, iov, iovcnt, timeout_msec);
    }

    int checked_setsockopt(
        mongoc_stream_t* stream, int level, int optname, void* optval, mongoc_socklen_t optlen)
    {
        return mongoc_stream_setsockopt(self(stream).inner, level, optname, optval, optlen);
    }

    mongoc_stream_t* checked_base(mongoc_stream_t* stream)
    {
        return self(stream).inner;
    }

    bool checked_closed(mongoc_stream_t* stream)
    {
        // A refused stream counts as closed even if its socket is still open, because the position
        // within the reply is lost.
        auto& s = self(stream);
        return s.broken || mongoc_stream_check_closed(s.inner);
    }

    bool checked_timed_out(mongoc_stream_t* stream)
    {
        // A refusal is neither a timeout nor worth a retry, whatever state the inner stream
        // reports.
        auto& s = self(stream);
        return !s.broken && mongoc_stream_timed_out(s.inner);
    }

    bool checked_should_retry(mongoc_stream_t* stream)
    {
        auto& s = self(stream);
        return !s.broken && mongoc_stream_should_retry(s.inner);
    }

    // Whether a TCP connect to the host is refused (asked only after a failed connect).
    bool refuses(const mongoc_host_list_t& host)
    {
        // A Unix socket has no TCP port to probe.
        if (host.family == AF_UNIX)
            return false;
        addrinfo hints {};
        hints.ai_family = host.family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const auto port = std::to_string(host.port);
        if (::getaddrinfo(host.host, port.c_str(), &hints, &found) != 0)
            return false;
        bool refused = false;
        for (auto* a = found; a && !refused; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            errno = 0;
            const int connected = ::connect(fd, a->ai_addr, a->ai_addrlen);
            if (connected != 0 && errno == EINPROGRESS) {
                pollfd p { fd, POLLOUT, 0 };
                int err = 0;
                socklen_t len = sizeof err;
                // A non-blocking connect reports its outcome through SO_ERROR once the socket is
                // writable. Each address gets at most 1000 ms; on a timeout errno stays
                // EINPROGRESS, which does not count as a refusal.
                if (::poll(&p, 1, 1000) == 1
                    && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0)
                    errno = err;
            }
            refused = connected != 0 && errno == ECONNREFUSED;
            ::close(fd);
        }
        ::freeaddrinfo(found);
        return refused;
    }

    mongoc_stream_t* checked_initiator(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
        void* user_data, bson_error_t* error)
    {
        mongoc_stream_t* inner
            = mongoc_client_default_stream_initiator(uri, host, user_data, error);
        if (!inner) {
            // Through an initiator libmongoc says only that it failed to connect, where its own
            // connect names a refusal: the refusal is named as it would.
            if (error && refuses(*host))
                bson_set_error(error, error->domain, error->code,
                    "connection refused calling hello on '%s'", host->host_and_port);
            return nullptr;
        }
        auto* s = new CheckedStream;
        // vtable has no initializer, so without this the entries not set below would hold garbage
        // instead of null.
        std::memset(&s->vtable, 0, sizeof s->vtable);
        s->vtable.type = checked_stream_type;
        s->vtable.destroy = checked_destroy;
        s->vtable.failed = checked_failed;
        s->vtable.close = checked_close;
        s->vtable.flush = checked_flush;
        s->vtable.writev = checked_writev;
        s->vtable.readv = checked_readv;
        s->vtable.setsockopt = checked_setsockopt;
        s->vtable.get_base_stream = checked_base;
        s->vtable.check_closed = checked_closed;
        s->vtable.timed_out = checked_timed_out;
        s->vtable.should_retry = checked_should_retry;
        s->inner = inner;
        return &s->vtable;
    }

} // namespace

void check_replies_of(mongoc_client_t& client)
{
    // The client is passed as user data because the default initiator expects it there.
    // Connections opened before this call stay unwrapped.
    mongoc_client_set_stream_initiator(&client, checked_initiator, &client);
}

std::optional<std::string> take_reply_fault()
{
    auto fault = std::move(last_fault);
    // Moving from an optional leaves it engaged, so without the reset the next call would return
    // an emptied reason instead of nothing.
    last_fault.reset();
    return fault;
}

void clear_reply_fault()
{
    last_fault.reset();
}

} // namespace tarvo_db_mongodb::driver
