#include "tarvo-core/sftp/detail/copy.hpp"

#include "tarvo-core/runtime/coroutine_frames.hpp"

#include <limits>

namespace tarvo_core::sftp::detail {

namespace {

    std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
    {
        return a > std::numeric_limits<std::uint64_t>::max() - b
            ? std::numeric_limits<std::uint64_t>::max()
            : a + b;
    }

} // namespace

asio::awaitable<ssh::error::Error> cancel_up(UpCopy& c)
{
    c.file->close_detached();
    if (!c.remove_on_cancel.empty()) {
        auto removing = c.session->remove_cleanup(c.remove_on_cancel);
        auto removed = co_await removing->wait();
        (void)removed;
    }
    co_return c.transfer->cancelled_error(*c.done, c.total);
}

void undo_cut_open(SftpSession& session, const SftpError& error, const std::string& path)
{
    if (error.went_out())
        session.remove_cleanup(path);
}

asio::awaitable<void> skip_up(UpCopy& c, std::string text)
{
    c.file->close_detached();
    if (!c.remove_on_cancel.empty()) {
        auto removing = c.session->remove_cleanup(c.remove_on_cancel);
        auto removed = co_await removing->wait();
        (void)removed;
    }
    c.skipped = std::move(text);
}

asio::awaitable<CopyEnd> copy_up(UpCopy& c)
{
    for (;;) {
        if (c.transfer->cancel_requested()) {
            auto cancelled = co_await cancel_up(c);
            co_return std::move(cancelled);
        }
        auto got = co_await c.source->read(c.buffer);
        if (!got && c.in_folder) {
            co_await skip_up(c, c.read_prefix + got.error());
            co_return std::nullopt;
        }
        if (!got) {
            co_await c.file->close_quietly();
            co_return c.transfer->fail(*c.done, c.total, c.read_prefix + got.error());
        }
        if (*got == 0)
            co_return std::nullopt;
        auto sent = co_await c.file->write(std::span<const char>(c.buffer.data(), *got));
        if (!sent && c.transfer->cancel_requested()) {
            auto cancelled = co_await cancel_up(c);
            co_return std::move(cancelled);
        }
        // The server refused this file's write (no room, a quota): the next file may go.
        if (!sent && c.in_folder && sent.error().is_status()) {
            co_await skip_up(c, c.write_prefix + sent.error().text());
            co_return std::nullopt;
        }
        if (!sent) {
            co_await c.file->close_quietly();
            co_return c.transfer->fail(*c.done, c.total, c.write_prefix + sent.error().text());
        }
        *c.done = saturating_add(*c.done, *got);
        c.read = saturating_add(c.read, *got);
        c.transfer->progress(*c.done, c.total);
    }
}

namespace {

    asio::awaitable<ssh::error::Error> cancel_down(DownCopy& c)
    {
        auto closed = co_await c.target->close();
        (void)closed;
        co_await remove_quietly(c.staging);
        c.file->close_detached();
        co_return c.transfer->cancelled_error(*c.done, c.total);
    }

    /// A failed file's staging file goes, whatever the failure: nothing is left behind but
    /// the destination as it was. In a folder, a failure other than a full disk skips the file.
    asio::awaitable<CopyEnd> fail_down(DownCopy& c, std::string text)
    {
        const bool full = out_of_room(c.target->last_error());
        auto closed = co_await c.target->close();
        (void)closed;
        co_await remove_quietly(c.staging);
        if (!full && c.in_folder) {
            c.skipped = std::move(text);
            co_return std::nullopt;
        }
        if (full)
            text += " (the partial file was removed)";
        co_return c.transfer->fail(*c.done, c.total, std::move(text));
    }

} // namespace

asio::awaitable<CopyEnd> copy_down(DownCopy& c)
{
    std::size_t last = 0; // bytes of the final chunk, written together with the close
    for (;;) {
        if (c.transfer->cancel_requested()) {
            auto cancelled = co_await cancel_down(c);
            co_return std::move(cancelled);
        }
        auto got = co_await c.file->read(c.buffer);
        if (!got && c.transfer->cancel_requested()) {
            auto cancelled = co_await cancel_down(c);
            co_return std::move(cancelled);
        }
        // The server refused to read this file on: the next file may go.
        if (!got && c.in_folder && got.error().is_status()) {
            c.file->close_detached();
            auto skipped = co_await fail_down(c, c.read_prefix + got.error().text());
            co_return std::move(skipped);
        }
        if (!got) {
            c.file->close_detached();
            auto closed = co_await c.target->close();
            (void)closed;
            co_await remove_quietly(c.staging);
            co_return c.transfer->fail(*c.done, c.total, c.read_prefix + got.error().text());
        }
        if (*got == 0)
            break;
        if (c.file->at_end()) {
            last = *got;
            break;
        }
        auto put = co_await c.target->write_all(std::span<const char>(c.buffer.data(), *got));
        if (!put) {
            c.file->close_detached();
            auto failed = co_await fail_down(c, c.write_prefix + put.error());
            co_return std::move(failed);
        }
        *c.done = saturating_add(*c.done, *got);
        c.read = saturating_add(c.read, *got);
        c.transfer->progress(*c.done, c.total);
    }
    c.file->close_detached();
    if (c.before_finish)
        c.before_finish();
    auto finished = co_await c.target->finish(
        std::span<const char>(c.buffer.data(), last), c.staging, c.destination);
    if (!finished) {
        const auto& e = finished.error();
        switch (e.step) {
        case LocalFile::FinishError::Step::Write: {
            auto failed = co_await fail_down(c, c.write_prefix + e.text);
            co_return std::move(failed);
        }
        case LocalFile::FinishError::Step::Close: {
            auto failed = co_await fail_down(c, c.flush_prefix + e.text);
            co_return std::move(failed);
        }
        case LocalFile::FinishError::Step::Rename:
            // The name is refused where it would go (a folder stands there, say).
            co_await remove_quietly(c.staging);
            if (c.in_folder) {
                c.skipped = c.move_prefix + e.text;
                co_return std::nullopt;
            }
            co_return c.transfer->fail(*c.done, c.total, c.move_prefix + e.text);
        }
    }
    *c.done = saturating_add(*c.done, last);
    c.read = saturating_add(c.read, last);
    c.transfer->progress(*c.done, c.total);
    co_return std::nullopt;
}

} // namespace tarvo_core::sftp::detail
