#include "tarvo-core/sftp/detail/put_many.hpp"

#include "tarvo-core/runtime/coroutine_frames.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/local.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo_core::sftp::detail {

using protocol::open_flag::CREAT;
using protocol::open_flag::TRUNC;
using protocol::open_flag::WRITE;

namespace {

    /// Where a file in flight stands: the request of that stage is out, its answer awaited.
    enum class Stage { Opening, Closing, Renaming, Done };

    struct Slot {
        const PutItem* item = nullptr;
        std::string staging;
        std::vector<char> buffer; // the local bytes read ahead, then the copy buffer
        LocalFile source;
        std::shared_ptr<PendingReply> reply; // the open or the rename
        std::unique_ptr<RemoteFile> file;
        Stage stage = Stage::Opening;
        bool changed = false; // its size when read was not its size when walked
    };

    class Pipeline {
    public:
        Pipeline(PutMany& context, std::span<const PutItem> items)
            : c_(context)
            , items_(items)
        {
        }

        asio::awaitable<CopyEnd> run()
        {
            co_await top_up();
            while (!waits_.empty()) {
                if (c_.transfer->cancel_requested()) {
                    auto cancelled = co_await cancel_all();
                    co_return std::move(cancelled);
                }
                Slot* slot = waits_.front();
                waits_.pop_front();
                if (auto ended = co_await advance(*slot)) {
                    forget(slot);
                    co_await drop_all();
                    co_return ended;
                }
                if (slot->stage == Stage::Done) {
                    forget(slot);
                    co_await top_up();
                }
            }
            if (c_.transfer->cancel_requested())
                co_return c_.transfer->cancelled_error(*c_.done, c_.total);
            co_return std::nullopt;
        }

    private:
        /// Keeps the local reads FILES_IN_FLIGHT files ahead of the opens.
        void read_ahead()
        {
            while (next_read_ < items_.size() && next_read_ < next_ + FILES_IN_FLIGHT) {
                const PutItem& item = items_[next_read_++];
                const auto size = static_cast<std::size_t>(
                    std::min<std::uint64_t>(item.size + 1, COPY_BUFFER_SIZE));
                ahead_.push_back(LocalPrefetch::start(item.local, std::vector<char>(size)));
            }
        }

        /// Opens files until FILES_IN_FLIGHT are in flight. A file is opened remotely only
        /// once its local open and first read went through; one that failed is named in the
        /// report and nothing is made for it remotely.
        asio::awaitable<void> top_up()
        {
            while (next_ < items_.size() && slots_.size() < FILES_IN_FLIGHT
                && !c_.transfer->cancel_requested()) {
                read_ahead();
                const PutItem& item = items_[next_];
                const std::shared_ptr<LocalPrefetch> prefetch = std::move(ahead_.front());
                ahead_.pop_front();
                ++next_;
                auto slot = std::make_unique<Slot>();
                IoResult<LocalFile> source = co_await prefetch->take(slot->buffer);
                if (!source) {
                    c_.report->not_copied(item.relative,
                        fmt::format("open {}: {}", local::quote_path(item.local), source.error()));
                    continue;
                }
                slot->item = &item;
                slot->staging = *fresh_staging(item.remote).path;
                slot->source = std::move(*source);
                slot->reply
                    = RemoteFile::send_open(*c_.session, slot->staging, WRITE | CREAT | TRUNC);
                waits_.push_back(slot.get());
                slots_.push_back(std::move(slot));
            }
        }

        /// Takes the answer of the slot's request and sends its next one; the error the
        /// transfer reported when the file failed (what the failure left is dealt with).
        asio::awaitable<CopyEnd> advance(Slot& s)
        {
            switch (s.stage) {
            case Stage::Opening:
                co_return co_await take_open(s);
            case Stage::Closing:
                co_return co_await take_close(s);
            case Stage::Renaming:
                co_return co_await take_rename(s);
            case Stage::Done:
                break;
            }
            co_return std::nullopt;
        }

        /// The file is open: its bytes and its close go out.
        asio::awaitable<CopyEnd> take_open(Slot& s)
        {
            auto opened = co_await RemoteFile::opened(*c_.session, s.reply);
            s.reply.reset();
            if (!opened) {
                undo_cut_open(*c_.session, opened.error(), s.staging);
                std::string text
                    = fmt::format("open remote {}: {}", s.item->remote, opened.error().text());
                if (!opened.error().is_status())
                    co_return c_.transfer->fail(*c_.done, c_.total, std::move(text));
                skipped(s, std::move(text));
                co_return std::nullopt;
            }
            s.file = std::move(*opened);
            UpCopy copy = up_copy(s);
            if (auto ended = co_await copy_up(copy))
                co_return ended;
            if (copy.skipped) {
                skipped(s, std::move(*copy.skipped));
                co_return std::nullopt;
            }
            s.changed = copy.read != s.item->size;
            co_await s.file->send_close();
            s.stage = Stage::Closing;
            waits_.push_back(&s);
            co_return std::nullopt;
        }

        /// Every write and the close went through: the rename into place goes out.
        asio::awaitable<CopyEnd> take_close(Slot& s)
        {
            auto closed = co_await s.file->close();
            if (!closed && c_.transfer->cancel_requested()) {
                UpCopy copy = up_copy(s);
                auto cancelled = co_await cancel_up(copy);
                co_return std::move(cancelled);
            }
            if (!closed) {
                std::string text
                    = fmt::format("close {}: {}", s.item->remote, closed.error().text());
                if (!closed.error().is_status())
                    co_return c_.transfer->fail(*c_.done, c_.total, std::move(text));
                co_await remove_staging(s);
                skipped(s, std::move(text));
                co_return std::nullopt;
            }
            s.reply = c_.session->send_rename(s.staging, s.item->remote);
            s.stage = Stage::Renaming;
            waits_.push_back(&s);
            co_return std::nullopt;
        }

        asio::awaitable<CopyEnd> take_rename(Slot& s)
        {
            auto renamed = status_only(co_await s.reply->wait());
            s.reply.reset();
            if (!renamed) {
                std::string text
                    = not_renamed_text(s.staging, s.item->remote, renamed.error().text());
                if (!renamed.error().is_status())
                    co_return c_.transfer->fail(*c_.done, c_.total, std::move(text));
                co_await remove_staging(s);
                skipped(s, std::move(text));
                co_return std::nullopt;
            }
            if (s.changed)
                c_.report->changed(s.item->relative);
            c_.report->copied();
            s.stage = Stage::Done;
            co_return std::nullopt;
        }

        /// The server refused the slot's file: it is named, and its slot is free again.
        void skipped(Slot& s, std::string text)
        {
            c_.report->not_copied(s.item->relative, std::move(text));
            s.stage = Stage::Done;
        }

        asio::awaitable<void> remove_staging(Slot& s)
        {
            auto removing = c_.session->remove_cleanup(s.staging);
            auto removed = co_await removing->wait();
            (void)removed;
        }

        UpCopy up_copy(Slot& s)
        {
            return UpCopy { c_.transfer, c_.session, &s.source, s.file.get(), s.buffer, c_.done,
                c_.total, s.staging, fmt::format("read {}: ", local::quote_path(s.item->local)),
                fmt::format("write {}: ", s.item->remote), true };
        }

        void forget(Slot* slot)
        {
            std::erase(waits_, slot);
            std::erase_if(slots_, [slot](const auto& s) { return s.get() == slot; });
        }

        /// The files still in flight behind a failure or a cancel: each open file is closed and
        /// its staging file removed (a rename already sent is left to land). The removals are
        /// awaited together, each no longer than CLEANUP_LIMIT.
        asio::awaitable<void> drop_all()
        {
            std::vector<std::shared_ptr<PendingReply>> removals;
            for (const auto& s : slots_) {
                if (s->stage == Stage::Opening) {
                    // An open whose wait a cancel cut still makes the file on the server: the
                    // removal goes behind it.
                    auto opened = co_await RemoteFile::opened(*c_.session, s->reply);
                    if (opened)
                        (*opened)->close_detached();
                    else if (!opened.error().went_out())
                        continue;
                } else if (s->stage != Stage::Closing) {
                    continue;
                }
                removals.push_back(c_.session->remove_cleanup(s->staging));
            }
            slots_.clear();
            waits_.clear();
            for (const auto& removal : removals) {
                auto removed = co_await removal->wait();
                (void)removed;
            }
        }

        asio::awaitable<ssh::error::Error> cancel_all()
        {
            co_await drop_all();
            co_return c_.transfer->cancelled_error(*c_.done, c_.total);
        }

        PutMany& c_;
        std::span<const PutItem> items_;
        std::size_t next_ = 0; // the next file to open
        std::size_t next_read_ = 0; // the next file to read ahead
        std::deque<std::shared_ptr<LocalPrefetch>> ahead_;
        std::deque<std::unique_ptr<Slot>> slots_; // in flight, in their order
        std::deque<Slot*> waits_; // the slots by the order their requests went out
    };

} // namespace

asio::awaitable<CopyEnd> put_many(PutMany& context, std::span<const PutItem> items)
{
    Pipeline pipeline(context, items);
    co_return co_await pipeline.run();
}

} // namespace tarvo_core::sftp::detail
