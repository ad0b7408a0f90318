/*
 * Tracks long SFTP operations and reports how they go. Transfer::begin takes a new identifier,
 * shares a cancel flag with the registry and returns the object; the task then calls progress
 * while data moves and finishes with emit, fail or cancelled_error, which all reach the session's
 * sink through send. A cancel touches only the shared flag and the optional callback, so the task
 * has to look at the flag itself. The destructor asks the registry to drop the entry.
 */
#include "tarvo-core/sftp/transfer.hpp"

#include "tarvo-core/activity/activity.hpp"

#include <fmt/format.h>

#include <utility>

namespace tarvo_core::sftp {

namespace {

    // Holds the last identifier given out. fetch_add returns the old value, so the first transfer
    // gets 0 + 1 = 1, and 0 stays free to mark a Transfer that no longer owns an entry.
    std::atomic<TransferId> COUNTER { 0 };

    const char* verb(TransferKind kind)
    {
        switch (kind) {
        case TransferKind::Download:
            return "downloaded";
        case TransferKind::Upload:
            return "uploaded";
        case TransferKind::Removal:
            return "deleted";
        }
        return "";
    }

} // namespace

void TransferRegistry::enter(
    TransferId id, std::shared_ptr<std::atomic<bool>> flag, std::function<void()> on_cancel)
{
    std::lock_guard lock(mutex_);
    flags_[id] = Entry { std::move(flag), std::move(on_cancel) };
}

void TransferRegistry::cancel(TransferId id)
{
    // The callback is copied under the lock and run after it is released: mutex_ is not recursive,
    // so a callback that calls back into the registry would otherwise deadlock. The copy also
    // stays valid if the entry is erased meanwhile.
    std::function<void()> on_cancel;
    {
        std::lock_guard lock(mutex_);
        auto it = flags_.find(id);
        if (it == flags_.end())
            return;
        it->second.flag->store(true);
        on_cancel = it->second.on_cancel;
    }
    if (on_cancel)
        on_cancel();
}

void TransferRegistry::try_remove(TransferId id)
{
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock())
        flags_.erase(id);
}

bool TransferRegistry::contains(TransferId id) const
{
    std::lock_guard lock(mutex_);
    return flags_.contains(id);
}

TransferId next_transfer_id()
{
    return COUNTER.fetch_add(1) + 1;
}

std::string transfer_amount(TransferKind kind, std::uint64_t done)
{
    if (kind == TransferKind::Removal)
        return fmt::format("{} entries", done);
    return activity::format_bytes(done);
}

Transfer Transfer::begin(std::string name, std::shared_ptr<TransferRegistry> registry,
    std::shared_ptr<ssh::EventSink> sink, model::SessionId session, TransferKind kind,
    std::function<void()> on_cancel)
{
    Transfer t;
    t.id_ = next_transfer_id();
    t.cancel_ = std::make_shared<std::atomic<bool>>(false);
    // Has to come before registry is moved into the object below.
    registry->enter(t.id_, t.cancel_, std::move(on_cancel));
    t.name_ = std::move(name);
    t.registry_ = std::move(registry);
    t.sink_ = std::move(sink);
    t.session_ = session;
    t.kind_ = kind;
    t.last_emit_ = std::chrono::steady_clock::now();
    return t;
}

Transfer::Transfer(Transfer&& other) noexcept
    : name_(std::move(other.name_))
    , last_emit_(other.last_emit_)
    , sink_(std::move(other.sink_))
    , cancel_(std::move(other.cancel_))
    , registry_(std::move(other.registry_))
    , session_(other.session_)
    , id_(std::exchange(other.id_, 0))
    , kind_(other.kind_)
{
}

Transfer::~Transfer()
{
    if (registry_ && id_ != 0)
        registry_->try_remove(id_);
}

void Transfer::send(
    std::uint64_t done, std::uint64_t total, TransferState state, std::optional<std::string> error)
{
    auto progress = std::make_shared<TransferProgress>();
    progress->name = name_;
    progress->error = std::move(error);
    progress->session = session_;
    progress->id = id_;
    progress->done = done;
    progress->total = total;
    progress->kind = kind_;
    progress->state = state;
    sink_->emit(ssh::event::TransferProgressEvent { std::move(progress) });
}

void Transfer::progress(std::uint64_t done, std::uint64_t total)
{
    const auto now = std::chrono::steady_clock::now();
    // begin sets last_emit_, so the first 100 ms are quiet too. With begin at 0 ms, calls at 40,
    // 120, 180 and 230 ms send at 120 and 230 only.
    if (now < last_emit_ || now - last_emit_ < std::chrono::milliseconds(100))
        return;
    send(done, total, TransferState::Running, std::nullopt);
    last_emit_ = now;
}

void Transfer::emit(
    std::uint64_t done, std::uint64_t total, TransferState state, std::optional<std::string> error)
{
    if (state == TransferState::Done || state == TransferState::Partial)
        activity::transfer_done(verb(kind_), name_, transfer_amount(kind_, done), session_);
    send(done, total, state, std::move(error));
}

ssh::error::Error Transfer::fail(std::uint64_t done, std::uint64_t total, std::string text)
{
    if (cancel_requested())
        return cancelled_error(done, total);
    // The event gets a copy of the text, because the returned error takes the original on the next
    // line.
    send(done, total, TransferState::Failed, text);
    return ssh::error::Error::message(std::move(text));
}

ssh::error::Error Transfer::cancelled_error(std::uint64_t done, std::uint64_t total)
{
    send(done, total, TransferState::Cancelled, std::nullopt);
    return ssh::error::Error::cancelled();
}

} // namespace tarvo_core::sftp
