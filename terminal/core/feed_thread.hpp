#pragma once

// A remote terminal's output parsed on a thread of its own, as a local shell's output is on its
// reader thread: whoever receives the bytes only queues them, so a flood of output never parses
// on the thread that draws. A receiver that is not the window's thread (an SSH session's) may
// have a small chunk parsed on its own thread when nothing is queued or being parsed, which
// spares an echo the hand-over. Chunks are parsed in the order they came, one at a time, under
// the terminal's fair lock, and each round of parsing ends with one wake-up of the view. A
// synchronized update (DEC mode 2026) that the program never ends is ended by the thread at
// its deadline.
// Threading: feed() from any thread, feed_or_parse() from a thread that never holds the
// terminal's lock; the queued parsing runs on the thread "terminal feed", which the destructor
// stops and joins (what is still queued is dropped).

#include "terminal/core/transport.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace terminal::core {

class FeedThread {
public:
    FeedThread(TerminalHandle terminal, TerminalListener listener);
    ~FeedThread();
    FeedThread(const FeedThread&) = delete;
    FeedThread& operator=(const FeedThread&) = delete;

    /// Queues bytes for parsing; `keep` is released once they are parsed (the sender's hold on
    /// its output, so that a producer faster than the parser waits for it). Empty bytes are
    /// dropped at once.
    void feed(std::vector<std::uint8_t> bytes, std::shared_ptr<void> keep = nullptr);
    void feed(std::span<const std::uint8_t> bytes)
    {
        feed(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    void feed(std::string_view text)
    {
        feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    /// As feed(), but parses bytes of at most `parse_here_limit` on the calling thread when
    /// nothing is queued or being parsed.
    void feed_or_parse(std::vector<std::uint8_t> bytes, std::shared_ptr<void> keep = nullptr);
    static constexpr std::size_t parse_here_limit = 4096;
    /// Blocks until everything queued before the call is parsed. For tests and benchmarks.
    void wait_idle();

    const TerminalHandle& terminal() const { return feed_.term; }

private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<void> keep;
    };
    void run();
    void wake_view();

    // Used by one thread at a time: the feed thread while `busy_`, a caller of feed_or_parse()
    // while `parsing_here_`.
    TerminalFeed feed_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Chunk> queue_;
    bool busy_ = false;
    bool parsing_here_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace terminal::core
