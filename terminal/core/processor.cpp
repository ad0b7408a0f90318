/*
 * Passes program output to the parser, or holds it back while a synchronized update is open.
 * advance() loops over the input in one of two states chosen by sync_: parse directly, or collect
 * in sync_buffer_ until the end sequence is found or the buffer is full. Either way stop_sync()
 * then replays what was collected through the same parser, and any input left over is parsed
 * directly.
 */
#include "terminal/core/processor.hpp"

#include <algorithm>
#include <string_view>

namespace terminal::core {

namespace {

    constexpr std::string_view END_SYNC = "\x1b[?2026l";

} // namespace

void Processor::advance(Term& term, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        if (!sync_) {
            bytes = bytes.subspan(parser_.advance(term, bytes));
            if (term.take_sync_request()) {
                sync_ = true;
                sync_start_ = std::chrono::steady_clock::now();
                sync_buffer_.clear();
            }
            continue;
        }
        // Look for the end sequence, which may straddle the previous chunk.
        size_t old = sync_buffer_.size();
        size_t room = SYNC_BUFFER_SIZE - std::min(old, SYNC_BUFFER_SIZE);
        size_t take = std::min(bytes.size(), room);
        sync_buffer_.insert(sync_buffer_.end(), bytes.begin(), bytes.begin() + ptrdiff_t(take));
        // Only the last seven old bytes can belong to a split eight-byte end sequence: with 100
        // bytes buffered before, the search starts at 93.
        size_t from = old >= END_SYNC.size() ? old - END_SYNC.size() + 1 : 0;
        std::string_view buffered(
            reinterpret_cast<const char*>(sync_buffer_.data()), sync_buffer_.size());
        size_t at = buffered.find(END_SYNC, from);
        if (at != std::string_view::npos) {
            size_t end = at + END_SYNC.size();
            size_t unused = sync_buffer_.size() - end;
            sync_buffer_.resize(end);
            // Bytes after the end sequence are given back to the input. If 50 were taken and 20
            // lie past the end, 30 are skipped.
            bytes = bytes.subspan(take - unused);
            stop_sync(term);
            continue;
        }
        bytes = bytes.subspan(take);
        if (sync_buffer_.size() >= SYNC_BUFFER_SIZE)
            stop_sync(term);
    }
}

std::optional<std::chrono::steady_clock::time_point> Processor::sync_deadline() const
{
    if (!sync_)
        return std::nullopt;
    return sync_start_ + SYNC_TIMEOUT;
}

void Processor::stop_sync(Term& term)
{
    if (!sync_)
        return;
    sync_ = false;
    std::vector<uint8_t> buffered;
    buffered.swap(sync_buffer_);
    // A begin sequence inside the buffer does not start another update: this one is ending.
    std::span<const uint8_t> rest(buffered);
    while (!rest.empty()) {
        rest = rest.subspan(parser_.advance(term, rest));
        (void)term.take_sync_request();
    }
    // A buffer of up to 64 KiB is kept for the next update; a larger one is freed.
    if (buffered.capacity() <= 65536) {
        buffered.clear();
        sync_buffer_.swap(buffered);
    }
}

} // namespace terminal::core
