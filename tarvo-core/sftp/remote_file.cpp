/*
 * Pipelines the requests of one remote file handle. Reads are sent ahead into a queue kept in
 * offset order, and `read` copies from the chunk last taken off its front. Writes are cut to full
 * request size, with the remainder held in a tail, and their answers are settled oldest first. A
 * refused write is remembered and returned by a later call, so a writer learns how its last
 * requests went from `close`. Opening and closing can each be split into a sending and a waiting
 * half.
 */
#include "tarvo-core/sftp/remote_file.hpp"

#include <cstring>

namespace tarvo_core::sftp {

using tarvo_base::fail;

asio::awaitable<SftpResult<std::unique_ptr<RemoteFile>>> RemoteFile::open(
    SftpSession& session, const std::string& path, std::uint32_t flags)
{
    auto handle = co_await session.open(path, flags, {});
    if (!handle)
        co_return fail(std::move(handle.error()));
    co_return std::make_unique<RemoteFile>(session, std::move(*handle));
}

std::shared_ptr<PendingReply> RemoteFile::send_open(
    SftpSession& session, const std::string& path, std::uint32_t flags)
{
    return session.send(
        [&](std::uint32_t id) { return protocol::encode_open(id, path, flags, {}); });
}

asio::awaitable<SftpResult<std::unique_ptr<RemoteFile>>> RemoteFile::opened(
    SftpSession& session, const std::shared_ptr<PendingReply>& reply)
{
    auto answer = co_await reply->wait();
    if (!answer)
        co_return fail(std::move(answer.error()));
    if (auto* h = std::get_if<protocol::Handle>(&*answer))
        co_return std::make_unique<RemoteFile>(session, std::move(h->handle));
    // A status fails the open whatever its code, since without a handle there is nothing to work
    // with.
    if (auto* s = std::get_if<protocol::Status>(&*answer))
        co_return fail(SftpError::status(s->code, s->message));
    co_return fail(SftpError::unexpected("an open answered without a handle"));
}

// Tops the read queue up to the in-flight limit without waiting. With a read size of 100 and an
// expected size of 250 it asks for 100 bytes at 0, 100 at 100, 50 at 200 and then 100 at 250, the
// read meant to find the end. `next_read_` is then 350, past the expected size, so the loop stops.
void RemoteFile::ask_ahead()
{
    const std::uint32_t size = session_->read_size();
    while (!end_seen_ && reads_.size() < session_->settings().reads_in_flight) {
        std::uint32_t length = size;
        if (expected_size_) {
            // Up to the expected end, then one read at it; more only once it brought data.
            if (next_read_ > *expected_size_)
                break;
            if (next_read_ < *expected_size_)
                length = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(size, *expected_size_ - next_read_));
        }
        reads_.push_back({ next_read_, length, session_->send_read(handle_, next_read_, length) });
        next_read_ += length;
    }
}

asio::awaitable<SftpResult<std::size_t>> RemoteFile::read(std::span<char> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // The current chunk is used up before the queue is touched, so a small buffer can be
        // filled over several calls from one reply.
        if (chunk_used_ < chunk_.length) {
            const std::size_t take = std::min(buffer.size() - filled, chunk_.length - chunk_used_);
            std::memcpy(buffer.data() + filled, chunk_.view().data() + chunk_used_, take);
            chunk_used_ += take;
            filled += take;
            continue;
        }
        ask_ahead();
        if (reads_.empty())
            break; // the end was seen and everything before it is used
        Read next = std::move(reads_.front());
        reads_.pop_front();
        auto reply = co_await next.reply->wait();
        if (!reply)
            co_return fail(std::move(reply.error()));
        if (auto* status = std::get_if<protocol::Status>(&*reply)) {
            if (status->code != static_cast<std::uint32_t>(protocol::StatusCode::Eof))
                co_return fail(SftpError::status(status->code, status->message));
            // Everything asked for past the end answers the same; nothing more is needed.
            end_seen_ = true;
            // `at_end` also requires an empty queue, so the leftover requests have to go.
            reads_.clear();
            break;
        }
        auto* data = std::get_if<protocol::Data>(&*reply);
        if (!data)
            co_return fail(SftpError::unexpected("a read answered without data"));
        // The next queued range starts right after this one, so surplus bytes would be handed out
        // twice.
        if (data->length > next.length)
            co_return fail(SftpError::unexpected("more data than was asked for"));
        // An empty reply is taken as the end; treated as a short read, it would ask for the same
        // range again and again.
        if (data->length == 0) {
            end_seen_ = true;
            reads_.clear();
            break;
        }
        if (data->length < next.length) {
            // A short read: the rest of that range comes before anything asked for later.
            const std::uint64_t rest = next.offset + data->length;
            const auto left = static_cast<std::uint32_t>(next.length - data->length);
            // If 100 bytes were asked for at 300 and 60 came, this asks for 40 at 360. It goes to
            // the front because chunks are used in queue order, and it takes the place of the
            // entry just popped, so the in-flight limit still holds.
            reads_.push_front({ rest, left, session_->send_read(handle_, rest, left) });
        }
        if (expected_size_ && next.offset >= *expected_size_)
            expected_size_.reset(); // the file grew: read on without a bound
        chunk_ = std::move(*data);
        chunk_used_ = 0;
    }
    co_return filled;
}

// Records the first refusal in `write_error_` and returns success even then, so callers must look
// at `write_error_` themselves.
asio::awaitable<SftpResult<void>> RemoteFile::settle_oldest_write()
{
    auto reply = co_await writes_.front()->wait();
    writes_.pop_front();
    auto status = status_only(std::move(reply));
    if (!status && !write_error_)
        write_error_ = status.error();
    co_return SftpResult<void> {};
}

asio::awaitable<SftpResult<void>> RemoteFile::send_write(std::string_view bytes)
{
    if (write_error_)
        co_return fail(*write_error_);
    while (writes_.size() >= session_->settings().writes_in_flight) {
        auto settled = co_await settle_oldest_write();
        (void)settled;
    }
    // Settling may just have recorded a refusal; checking again keeps further data from being sent
    // after it.
    if (write_error_)
        co_return fail(*write_error_);
    writes_.push_back(session_->send_write(handle_, write_offset_, bytes));
    // Moves on at sending, not at confirmation, so the next request can follow at once. Bytes
    // still in `tail_` are not part of `offset`.
    write_offset_ += bytes.size();
    co_return SftpResult<void> {};
}

// With a write size of 100, 30 bytes in the tail and 250 new ones, 70 complete the tail and go out
// with it, 100 go out directly and 80 become the new tail. The tail stays shorter than one request
// between calls, which keeps the subtraction below from wrapping.
asio::awaitable<SftpResult<void>> RemoteFile::write(std::span<const char> data)
{
    const std::size_t size = session_->write_size();
    std::string_view rest(data.data(), data.size());
    if (!tail_.empty()) {
        const std::size_t take = std::min(size - tail_.size(), rest.size());
        tail_.append(rest.substr(0, take));
        rest.remove_prefix(take);
        if (tail_.size() < size)
            co_return SftpResult<void> {};
        auto sent = co_await send_write(tail_);
        tail_.clear();
        if (!sent)
            co_return sent;
    }
    while (rest.size() >= size) {
        auto sent = co_await send_write(rest.substr(0, size));
        if (!sent)
            co_return sent;
        rest.remove_prefix(size);
    }
    tail_.assign(rest);
    // Covers a call that was too short to send anything and so did not pass the check in
    // `send_write`.
    if (write_error_)
        co_return fail(*write_error_);
    co_return SftpResult<void> {};
}

asio::awaitable<void> RemoteFile::send_close()
{
    // A second call does nothing, which lets `close` begin with this step even when the caller has
    // already taken it.
    if (closing_)
        co_return;
    if (!tail_.empty()) {
        auto sent = co_await send_write(tail_);
        tail_.clear();
        (void)sent; // a refusal is in write_error_
    }
    reads_.clear();
    closed_ = true;
    // The close goes out behind the writes at once: the server answers the requests of a
    // handle in order, so every write's answer still comes before the close's, and a small
    // file costs one round trip less.
    closing_ = session_->send_always([&](std::uint32_t id) {
        return protocol::encode_handle_request(protocol::PacketType::Close, id, handle_);
    });
}

asio::awaitable<SftpResult<void>> RemoteFile::close()
{
    co_await send_close();
    // The answers are collected in sending order, the close's own last, and a write error outranks
    // the result of the close.
    while (!writes_.empty()) {
        auto settled = co_await settle_oldest_write();
        (void)settled;
    }
    auto closed = status_only(co_await closing_->wait());
    if (write_error_)
        co_return fail(*write_error_);
    co_return closed;
}

// Does nothing once a close has been sent, by `send_close` too. Bytes still in `tail_` are not
// sent, here or in `close_quietly`, so a writer that needs them must use `close`.
void RemoteFile::close_detached()
{
    if (closed_)
        return;
    closed_ = true;
    writes_.clear();
    reads_.clear();
    session_->send_always([&](std::uint32_t id) {
        return protocol::encode_handle_request(protocol::PacketType::Close, id, handle_);
    });
}

// Differs from `close_detached` in waiting for the close's answer before it returns.
asio::awaitable<void> RemoteFile::close_quietly()
{
    if (closed_)
        co_return;
    closed_ = true;
    writes_.clear();
    reads_.clear();
    auto closing = session_->send_always([&](std::uint32_t id) {
        return protocol::encode_handle_request(protocol::PacketType::Close, id, handle_);
    });
    auto ignored = co_await closing->wait();
    (void)ignored;
}

} // namespace tarvo_core::sftp
