/*
 * Keeps the actions in a map under one mutex and hands each registrant a token that removes its
 * entry when destroyed. The token holds the owner weakly, so it does not extend the owner's life
 * and does nothing once the owner is gone. Tripping is one-way: it empties the map, and a later
 * registration runs its action directly instead of storing it.
 */
#include "db/core/connection/abort.hpp"

#include <utility>
#include <vector>

namespace tarvo_db_core::connection {

ConnectAbort::Registration::Registration(std::weak_ptr<ConnectAbort> owner, std::uint64_t id)
    : owner_(std::move(owner))
    , id_(id)
{
}

// The source's id becomes 0, which the destructor treats as nothing to forget; real ids start at
// 1.
ConnectAbort::Registration::Registration(Registration&& other) noexcept
    : owner_(std::move(other.owner_))
    , id_(std::exchange(other.id_, 0))
{
}

ConnectAbort::Registration& ConnectAbort::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        if (auto owner = owner_.lock(); owner && id_ != 0)
            owner->forget(id_);
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ConnectAbort::Registration::~Registration()
{
    if (auto owner = owner_.lock(); owner && id_ != 0)
        owner->forget(id_);
}

std::shared_ptr<ConnectAbort> ConnectAbort::make()
{
    std::shared_ptr<ConnectAbort> made(new ConnectAbort);
    made->self_ = made;
    return made;
}

void ConnectAbort::trip()
{
    // The actions run after the lock is released, because one that drops its registration or asks
    // `tripped()` locks the same non-recursive mutex.
    std::vector<std::function<void()>> run;
    {
        std::lock_guard lock(lock_);
        if (tripped_)
            return;
        tripped_ = true;
        for (auto& [id, action] : actions_)
            run.push_back(std::move(action));
        actions_.clear();
    }
    for (auto& action : run)
        action();
}

bool ConnectAbort::tripped() const
{
    std::lock_guard lock(lock_);
    return tripped_;
}

ConnectAbort::Registration ConnectAbort::on_trip(std::function<void()> action)
{
    {
        std::lock_guard lock(lock_);
        if (!tripped_) {
            const std::uint64_t id = next_++;
            actions_.emplace(id, std::move(action));
            return Registration(self_, id);
        }
    }
    action();
    return Registration();
}

void ConnectAbort::forget(std::uint64_t id)
{
    std::lock_guard lock(lock_);
    actions_.erase(id);
}

ConnectAbort::Registration on_abort(const ConnectAbortPtr& abort, std::function<void()> action)
{
    if (!abort)
        return {};
    return abort->on_trip(std::move(action));
}

} // namespace tarvo_db_core::connection
