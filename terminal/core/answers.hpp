#pragma once

// Answers the terminal owes the program in it: device attributes, cursor and status reports,
// mode and window reports. A program that asks and never reads would pile them up without end
// and have them typed into whatever reads the terminal after it, so the answers on their way to
// the program are bounded: each holds a ticket of its tab's budget until its bytes have reached
// the program's side (the kernel's queue of a local terminal), and an answer that finds no room
// is dropped.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace terminal::core {

class AnswerTicket;

/// The bytes of answers a tab has on their way. Threading: thread-safe.
class AnswerBudget {
public:
    static constexpr size_t LIMIT = 64 * 1024;

    explicit AnswerBudget(size_t limit = LIMIT)
        : limit_(limit)
    {
    }

    /// A ticket for an answer of `bytes`; none, and the answer counted as dropped, when the
    /// answers on their way would pass the limit.
    static std::optional<AnswerTicket> take(
        const std::shared_ptr<AnswerBudget>& budget, size_t bytes);

    size_t outstanding() const { return outstanding_.load(); }
    uint64_t dropped() const { return dropped_.load(); }
    /// Counts an answer dropped after it got its ticket (it waited too long).
    void count_dropped() { dropped_.fetch_add(1); }

private:
    friend class AnswerTicket;

    const size_t limit_;
    std::atomic<size_t> outstanding_ { 0 };
    std::atomic<uint64_t> dropped_ { 0 };
};

/// An answer's share of its budget, given back when the ticket is destroyed. Move-only; a
/// default ticket holds nothing.
class AnswerTicket {
public:
    AnswerTicket() = default;
    AnswerTicket(AnswerTicket&& other) noexcept;
    AnswerTicket& operator=(AnswerTicket&& other) noexcept;
    AnswerTicket(const AnswerTicket&) = delete;
    AnswerTicket& operator=(const AnswerTicket&) = delete;
    ~AnswerTicket();

    /// Marks the answer dropped and gives its share back.
    void drop();
    /// When the answer was made: its query was read from the program just before.
    std::chrono::steady_clock::time_point made() const { return made_; }

private:
    friend class AnswerBudget;
    AnswerTicket(std::shared_ptr<AnswerBudget> budget, size_t bytes)
        : budget_(std::move(budget))
        , bytes_(bytes)
        , made_(std::chrono::steady_clock::now())
    {
    }
    void release();

    std::shared_ptr<AnswerBudget> budget_; // co-owned by every ticket of the tab
    size_t bytes_ = 0;
    std::chrono::steady_clock::time_point made_;
};

} // namespace terminal::core
