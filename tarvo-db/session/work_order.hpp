#pragma once

// The order in which a tab's work reaches its session's connections. Every operation of the
// session takes a turn here before it sends anything. Turns on the session's own connection
// are given in the order they were asked for: a turn alone on it waits for the turns before it
// to end and keeps the later ones waiting; shared turns run side by side. Each turn belongs to
// one unit of the tab's work (a page read, a console statement, an import, a submit), named by
// its WorkId, so that a cancel stops that unit and no other: a unit still waiting for its turn
// leaves the queue with nothing sent; the server is asked to stop a statement only while the
// unit it belongs to is alone on that connection, and that unit keeps its turn until the
// request has gone, so the request cannot reach a statement of the unit after it.
// Threading: thread-safe. A thread holds at most one turn at a time.

#include "tarvo-base/result.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tarvo_db {

/// One unit of a tab's work; 0 names none (work that no one cancels by itself).
using WorkId = std::uint64_t;

class WorkOrder {
public:
    enum class Use : std::uint8_t { Shared, Alone };
    /// The session's own connection, or the second one of the tab's own reads.
    enum class Line : std::uint8_t { Main, Second };

    /// A turn held: the connection is the unit's until the turn is dropped.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        friend class WorkOrder;
        WorkOrder* order_ = nullptr;
        WorkId work_ = 0;
        Use use_ = Use::Shared;
        Line line_ = Line::Main;
    };

    /// The unit the running thread works for, from its start to its end: turns taken on this
    /// thread belong to it, and a cancel of it is forgotten when the scope ends.
    class Scope {
    public:
        Scope(WorkOrder& order, WorkId work);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        WorkOrder& order_;
        WorkId work_;
        const Scope* outer_;
        friend class WorkOrder;
    };

    /// A new unit's name, never 0 and never given twice by this order.
    WorkId new_work();

    /// Waits for a turn on the main connection, in the order asked. Fails with "Query
    /// cancelled" when the running unit is cancelled before or while it waits.
    tarvo_base::Result<Turn, std::string> take(Use use);
    /// A turn on the second connection, which waits for nothing here.
    tarvo_base::Result<Turn, std::string> take_second();

    /// The running thread's unit was cancelled: its next statement is not sent.
    bool cancelled() const;
    /// How many turns are asked for and not yet given.
    std::size_t waiting() const;
    /// Whether `work` holds a connection that other units' statements use as well: closing
    /// that connection would end theirs too.
    bool shares_connection(WorkId work) const;

    /// What a cancel did to the unit it named.
    enum class Cancelled : std::uint8_t {
        /// Nothing of the unit was on a connection: it gave up its turn, or sends nothing more.
        Dropped,
        /// The server was asked to stop the unit's statement.
        Asked,
        /// The unit's statement shares its connection with other units' work and is left to
        /// end by itself: nothing may stop or close that connection for it.
        LeftRunning,
        /// The request to stop the statement did not reach the server.
        Undelivered,
    };
    /// Asks the server to stop the statement on a line: Asked, or Undelivered when the request
    /// could not be brought to the server; a failure is the server's or the engine's refusal.
    using Stop = std::function<tarvo_base::Result<Cancelled, std::string>(Line)>;
    /// Cancels one unit (`work` 0: every unit there is). A unit waiting for its turn gives it
    /// up; one that holds a connection has its statement stopped there through `stop`, unless
    /// units not cancelled share that connection with it (their statements would be stopped
    /// too): it
    /// then ends with its statement, and nothing waits for it. A unit between two turns, or
    /// one whose work has not begun, gets no turn after. The failure is the stop request's.
    tarvo_base::Result<Cancelled, std::string> cancel(WorkId work, const Stop& stop);

private:
    struct Ticket {
        WorkId work = 0;
        Use use = Use::Shared;
        bool cancelled = false;
    };
    struct Holding {
        Use use = Use::Shared;
        Line line = Line::Main;
    };

    WorkId running() const;
    bool marked(WorkId work) const;
    bool may_go(const Ticket& ticket) const;
    void release(Turn& turn);
    /// Whether `work` holds a turn on `line`.
    bool holds(WorkId work, Line line) const;
    /// Whether a stop request on `line` reaches `work`'s statement and otherwise only those of
    /// cancelled units.
    bool alone_on(WorkId work, Line line) const;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    WorkId next_work_ = 1;
    std::deque<Ticket*> queue_;
    std::size_t shared_ = 0;
    bool alone_ = false;
    std::multimap<WorkId, Holding> holding_;
    /// Units whose stop request is on its way: their turns are kept until it has gone.
    std::multiset<WorkId> stopping_;
    /// The units running now (their scopes), and those of them that were cancelled.
    std::multiset<WorkId> live_;
    std::set<WorkId> cancelled_;
};

} // namespace tarvo_db
