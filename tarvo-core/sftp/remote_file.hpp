#pragma once

// One open remote file with its requests pipelined: reads ask for the following chunks
// before the caller needs them, writes go out without waiting for the previous answers,
// each up to the session's in-flight limit (16 reads, 16 writes). A write the server
// refuses after `write` returned is reported by a later `write` or by `close`.
// Threading: owned by one coroutine; the session must outlive it.

#include "tarvo-core/sftp/session.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tarvo_core::sftp {

class RemoteFile {
public:
    RemoteFile(SftpSession& session, std::string handle)
        : session_(&session)
        , handle_(std::move(handle))
    {
    }
    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;

    /// Opens `path` with `flags` and no attributes.
    static asio::awaitable<SftpResult<std::unique_ptr<RemoteFile>>> open(
        SftpSession& session, const std::string& path, std::uint32_t flags);
    /// The same in two halves, so that other work can go on while the server answers.
    static std::shared_ptr<PendingReply> send_open(
        SftpSession& session, const std::string& path, std::uint32_t flags);
    static asio::awaitable<SftpResult<std::unique_ptr<RemoteFile>>> opened(
        SftpSession& session, const std::shared_ptr<PendingReply>& reply);

    /// Every byte up to the end has been handed out by `read`.
    bool at_end() const { return end_seen_ && chunk_used_ >= chunk_.length && reads_.empty(); }

    /// The size the file is expected to have: reads are cut to it, and one read past it
    /// finds the end in the same round trip. A file that grew is read on as usual.
    void expect_size(std::uint64_t size) { expected_size_ = size; }
    /// Fills `buffer` from the file's next bytes; fewer only at the end of the file (0 then).
    asio::awaitable<SftpResult<std::size_t>> read(std::span<char> buffer);
    /// Queues all of `data` at the current offset. Requests go out at the session's full
    /// write size; a tail shorter than that waits for more data or for `close`.
    asio::awaitable<SftpResult<void>> write(std::span<const char> data);
    /// The first half of `close`: the queued tail and the close go out, so that other
    /// requests can follow them before `close` waits for the answers.
    asio::awaitable<void> send_close();
    /// Waits for every queued write, then closes the handle. The first failure wins.
    asio::awaitable<SftpResult<void>> close();
    /// Closes without waiting for queued writes' answers; the outcome is dropped.
    asio::awaitable<void> close_quietly();
    /// Sends the close and does not wait for its answer (after reads, whose outcome is known,
    /// or after a cancel; it goes out even then).
    void close_detached();

    std::uint64_t offset() const { return write_offset_; }

private:
    struct Read {
        std::uint64_t offset;
        std::uint32_t length;
        std::shared_ptr<PendingReply> reply;
    };
    void ask_ahead();
    asio::awaitable<SftpResult<void>> settle_oldest_write();
    asio::awaitable<SftpResult<void>> send_write(std::string_view bytes);

    SftpSession* session_;
    std::string handle_;
    bool closed_ = false;
    // Reads.
    std::deque<Read> reads_;
    std::uint64_t next_read_ = 0;
    bool end_seen_ = false;
    std::optional<std::uint64_t> expected_size_;
    protocol::Data chunk_;
    std::size_t chunk_used_ = 0;
    // Writes.
    std::deque<std::shared_ptr<PendingReply>> writes_;
    std::uint64_t write_offset_ = 0;
    std::string tail_; // bytes not yet sent, fewer than one write request
    std::optional<SftpError> write_error_;
    std::shared_ptr<PendingReply> closing_; // the close sent by send_close
};

} // namespace tarvo_core::sftp
