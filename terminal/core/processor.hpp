#pragma once

#include "terminal/core/parser.hpp"
#include "terminal/core/term.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace terminal::core {

/// Bytes into a Term: the parser plus the buffer of a synchronized update (DEC mode 2026).
/// Between the begin and end sequences of an update, bytes are only buffered; they are
/// applied at once when the end arrives, when the buffer would overflow, or when the owner
/// calls stop_sync() after the timeout.
/// Threading: one owner thread at a time; the Term is locked by the caller.
class Processor {
public:
    static constexpr size_t SYNC_BUFFER_SIZE = 2 * 1024 * 1024;
    static constexpr std::chrono::milliseconds SYNC_TIMEOUT { 150 };

    void advance(Term& term, std::span<const uint8_t> bytes);
    void advance(Term& term, std::string_view bytes)
    {
        advance(term, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    bool sync_pending() const { return sync_; }
    /// When a pending update should be ended by the owner's timer.
    std::optional<std::chrono::steady_clock::time_point> sync_deadline() const;
    /// Applies the buffered bytes of a pending update now.
    void stop_sync(Term& term);

private:
    Parser parser_;
    bool sync_ = false;
    std::chrono::steady_clock::time_point sync_start_ {};
    std::vector<uint8_t> sync_buffer_;
};

} // namespace terminal::core
