/*
 * Counts answer bytes in flight with one atomic per budget: take adds an answer's bytes, and the
 * ticket it returns subtracts them once, whether it is dropped, overwritten or destroyed.
 */
#include "terminal/core/answers.hpp"

#include <utility>

namespace terminal::core {

std::optional<AnswerTicket> AnswerBudget::take(
    const std::shared_ptr<AnswerBudget>& budget, size_t bytes)
{
    size_t now = budget->outstanding_.load();
    // A failed exchange reloads now, so the limit is checked again after another thread's change;
    // with 65,000 of 65,536 bytes out, 536 more fit and 537 do not.
    do {
        if (now + bytes > budget->limit_) {
            budget->dropped_.fetch_add(1);
            return std::nullopt;
        }
    } while (!budget->outstanding_.compare_exchange_weak(now, now + bytes));
    return AnswerTicket(budget, bytes);
}

AnswerTicket::AnswerTicket(AnswerTicket&& other) noexcept
    : budget_(std::move(other.budget_))
    , bytes_(std::exchange(other.bytes_, 0))
    , made_(other.made_)
{
}

AnswerTicket& AnswerTicket::operator=(AnswerTicket&& other) noexcept
{
    if (this != &other) {
        // The share held so far goes back first, or it would stay counted.
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
        made_ = other.made_;
    }
    return *this;
}

AnswerTicket::~AnswerTicket()
{
    release();
}

void AnswerTicket::drop()
{
    if (budget_)
        budget_->count_dropped();
    release();
}

void AnswerTicket::release()
{
    if (budget_)
        budget_->outstanding_.fetch_sub(bytes_);
    budget_.reset();
    bytes_ = 0;
}

} // namespace terminal::core
