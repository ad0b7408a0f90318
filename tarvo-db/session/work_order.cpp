/*
 * Work on a connection is let through by one mutex-guarded record of queued tickets, held turns
 * and cancelled units, and one condition variable that wakes waiters when that record changes. A
 * thread opens a Scope for its unit, takes a Turn on the main or second line, and gives it back
 * when the Turn is destroyed or overwritten. Cancelling marks the unit, drops its queued tickets
 * and calls the stop callback for the lines where no uncancelled unit would be hit. Until that
 * callback returns, release() holds back a unit cancelled by its own id.
 */
#include "tarvo-db/session/work_order.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace tarvo_db {

namespace {

    // The unit the running thread works for, innermost first.
    thread_local const WorkOrder::Scope* current_scope = nullptr;
    // A thread that holds a turn and asks for another would wait for itself behind a turn
    // alone that came between.
    thread_local int turns_held = 0;

    constexpr const char* cancelled_text = "Query cancelled";
    // The cancelled units remembered at most.
    constexpr std::size_t max_marks = 256;

} // namespace

// Emptying the source's order_ is what passes the turn on: its destructor then releases nothing,
// so the turn is given back once.
WorkOrder::Turn::Turn(Turn&& other) noexcept
    : order_(std::exchange(other.order_, nullptr))
    , work_(other.work_)
    , use_(other.use_)
    , line_(other.line_)
{
}

WorkOrder::Turn& WorkOrder::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        // The turn held so far must go back first, or its holding would stay recorded and block
        // later turns.
        if (order_)
            order_->release(*this);
        order_ = std::exchange(other.order_, nullptr);
        work_ = other.work_;
        use_ = other.use_;
        line_ = other.line_;
    }
    return *this;
}

WorkOrder::Turn::~Turn()
{
    if (order_)
        order_->release(*this);
}

WorkOrder::Scope::Scope(WorkOrder& order, WorkId work)
    : order_(order)
    , work_(work)
    , outer_(current_scope)
{
    current_scope = this;
    std::lock_guard lock(order_.lock_);
    order_.live_.insert(work_);
}

WorkOrder::Scope::~Scope()
{
    current_scope = outer_;
    std::lock_guard lock(order_.lock_);
    // Erasing through the iterator removes one entry; erasing by value would drop every scope of
    // this unit. The cancel mark goes only with the last of them.
    order_.live_.erase(order_.live_.find(work_));
    if (!order_.live_.contains(work_))
        order_.cancelled_.erase(work_);
}

WorkId WorkOrder::new_work()
{
    std::lock_guard lock(lock_);
    return next_work_++;
}

// Scopes of other orders on this thread are skipped, so nested work on two sessions finds the
// right unit in each. No lock is needed, as the list belongs to the thread.
WorkId WorkOrder::running() const
{
    for (const Scope* s = current_scope; s; s = s->outer_)
        if (&s->order_ == this)
            return s->work_;
    return 0;
}

// The caller holds lock_. Work 0 is never marked.
bool WorkOrder::marked(WorkId work) const
{
    return work != 0 && cancelled_.contains(work);
}

bool WorkOrder::cancelled() const
{
    const WorkId work = running();
    std::lock_guard lock(lock_);
    return marked(work);
}

std::size_t WorkOrder::waiting() const
{
    std::lock_guard lock(lock_);
    return queue_.size();
}

// Only the front ticket may go, which keeps the order fair. With one shared turn held and the
// queue Alone, Shared, the Alone ticket waits for shared_ to reach 0 and the Shared one waits
// behind it.
bool WorkOrder::may_go(const Ticket& ticket) const
{
    if (queue_.empty() || queue_.front() != &ticket)
        return false;
    return ticket.use == Use::Alone ? !alone_ && shared_ == 0 : !alone_;
}

tarvo_base::Result<WorkOrder::Turn, std::string> WorkOrder::take(Use use)
{
    assert(turns_held == 0);
    const WorkId work = running();
    std::unique_lock lock(lock_);
    if (marked(work))
        return tarvo_base::fail(std::string(cancelled_text));
    // The queue points at this local ticket, so both ways out below take it off the queue before
    // returning.
    Ticket ticket { work, use, false };
    queue_.push_back(&ticket);
    changed_.wait(lock, [&] { return ticket.cancelled || may_go(ticket); });
    if (ticket.cancelled) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), &ticket));
        // The ticket behind may be at the front now and has to check again.
        changed_.notify_all();
        return tarvo_base::fail(std::string(cancelled_text));
    }
    queue_.pop_front();
    if (use == Use::Alone)
        alone_ = true;
    else
        ++shared_;
    holding_.emplace(work, Holding { use, Line::Main });
    // A shared turn behind this one may go beside it.
    changed_.notify_all();
    ++turns_held;
    Turn turn;
    turn.order_ = this;
    turn.work_ = work;
    turn.use_ = use;
    turn.line_ = Line::Main;
    return turn;
}

tarvo_base::Result<WorkOrder::Turn, std::string> WorkOrder::take_second()
{
    assert(turns_held == 0);
    const WorkId work = running();
    std::lock_guard lock(lock_);
    if (marked(work))
        return tarvo_base::fail(std::string(cancelled_text));
    // The turn below keeps its default use, Shared, which must match this entry for release() to
    // find it.
    holding_.emplace(work, Holding { Use::Shared, Line::Second });
    ++turns_held;
    Turn turn;
    turn.order_ = this;
    turn.work_ = work;
    turn.line_ = Line::Second;
    return turn;
}

void WorkOrder::release(Turn& turn)
{
    std::unique_lock lock(lock_);
    // A stop request for this unit's statement goes before anything else may use the line.
    changed_.wait(lock, [&] { return !stopping_.contains(turn.work_); });
    // A unit may hold several turns, so just one matching entry is removed.
    for (auto [it, end] = holding_.equal_range(turn.work_); it != end; ++it)
        if (it->second.line == turn.line_ && it->second.use == turn.use_) {
            holding_.erase(it);
            break;
        }
    if (turn.line_ == Line::Main) {
        if (turn.use_ == Use::Alone)
            alone_ = false;
        else
            --shared_;
    }
    // The count belongs to the running thread, so a turn has to be dropped on the thread that took
    // it.
    --turns_held;
    changed_.notify_all();
}

bool WorkOrder::holds(WorkId work, Line line) const
{
    for (auto [it, end] = holding_.equal_range(work); it != end; ++it)
        if (it->second.line == line)
            return true;
    return false;
}

bool WorkOrder::shares_connection(WorkId work) const
{
    std::lock_guard lock(lock_);
    for (Line line : { Line::Main, Line::Second })
        if (holds(work, line) && !alone_on(work, line))
            return true;
    return false;
}

// The caller holds lock_. If units 5 and 7 both hold Main, the answer for 5 is false until 7 is
// cancelled too. A holder with work 0 can't be marked, so it always prevents a stop for another
// unit.
bool WorkOrder::alone_on(WorkId work, Line line) const
{
    bool found = false;
    for (const auto& [holder, holding] : holding_) {
        if (holding.line != line)
            continue;
        // A unit cancelled too loses nothing by the stop.
        if (holder != work && !marked(holder))
            return false;
        found = found || holder == work;
    }
    return found;
}

tarvo_base::Result<WorkOrder::Cancelled, std::string> WorkOrder::cancel(
    WorkId work, const Stop& stop)
{
    std::vector<Line> lines;
    bool left_running = false;
    {
        std::lock_guard lock(lock_);
        for (Ticket* t : queue_)
            if (work == 0 || t->work == work)
                t->cancelled = true;
        if (work == 0) {
            cancelled_.insert(live_.begin(), live_.end());
        } else {
            // Also a unit whose task has not begun yet: it gives up its first turn. A mark of a
            // unit that ended already is never read; the oldest such go first.
            cancelled_.insert(work);
            while (cancelled_.size() > max_marks)
                cancelled_.erase(cancelled_.begin());
        }
        for (Line line : { Line::Main, Line::Second }) {
            const bool held = std::any_of(holding_.begin(), holding_.end(),
                [&](const auto& h) { return h.second.line == line; });
            if (!held)
                continue;
            if (work == 0 || alone_on(work, line))
                lines.push_back(line);
            else if (holds(work, line))
                left_running = true;
        }
        // Entered under the same lock that chose the lines, so the unit can't give up its turn
        // between that choice and the request.
        if (work != 0 && !lines.empty())
            stopping_.insert(work);
    }
    changed_.notify_all();
    tarvo_base::Result<Cancelled, std::string> outcome
        = left_running ? Cancelled::LeftRunning : Cancelled::Dropped;
    // The stop runs without lock_, so other threads can go on using the order meanwhile. The first
    // failure is kept over any other result, and LeftRunning or Undelivered is not replaced by a
    // later Asked.
    for (Line line : lines) {
        auto stopped = stop(line);
        if (!stopped) {
            if (outcome)
                outcome = std::move(stopped);
        } else if (outcome && *outcome != Cancelled::Undelivered
            && *outcome != Cancelled::LeftRunning) {
            outcome = *stopped;
        }
    }
    if (work != 0 && !lines.empty()) {
        {
            std::lock_guard lock(lock_);
            // Only this call's entry goes: a second cancel of the same unit may still have its own
            // request under way.
            stopping_.erase(stopping_.find(work));
        }
        changed_.notify_all();
    }
    return outcome;
}

} // namespace tarvo_db
