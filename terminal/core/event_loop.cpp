#include "terminal/core/event_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace terminal::core {

namespace {

    constexpr size_t READ_CHUNK = 65536;
    // Output read per wake-up before input and commands get their turn again.
    constexpr size_t READ_BUDGET = 1 << 20;
    // An answer the program has not let in within this time is dropped.
    constexpr auto ANSWER_MAX_AGE = std::chrono::seconds(1);
    // Unread input beyond which answers wait: a burst of queries gets its answers at once, a
    // program that asks without reading gets no more than this into its terminal.
    constexpr size_t ANSWER_ROOM = 512;
    constexpr int ANSWER_RECHECK_MS = 10;
    // Answers wait until the program has written nothing for this long: a program that asks and
    // waits gets them at once, one that goes on writing (a flood of queries) gets none while it
    // writes.
    constexpr auto ANSWER_QUIET = std::chrono::milliseconds(20);

    void close_fd(const int* fd)
    {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }

} // namespace

bool LoopSender::send(LoopMessage message)
{
    if (!sender_.try_send(std::move(message)))
        return false;
    uint64_t one = 1;
    ssize_t r = ::write(*wake_fd_, &one, sizeof one);
    (void)r;
    return true;
}

tarvo_base::Result<std::unique_ptr<EventLoop>, std::string> EventLoop::create(
    TerminalHandle term, TerminalListener listener, Pty pty, bool drain_on_exit)
{
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return tarvo_base::fail(fmt::format("eventfd: {}", std::strerror(errno)));
    std::shared_ptr<const int> wake(new int(fd), close_fd);
    auto [sender, receiver] = tarvo_base::channel<LoopMessage>();
    return std::unique_ptr<EventLoop>(new EventLoop(std::move(term), std::move(listener),
        std::move(pty), drain_on_exit, wake, std::move(sender), std::move(receiver)));
}

EventLoop::EventLoop(TerminalHandle term, TerminalListener listener, Pty pty, bool drain_on_exit,
    std::shared_ptr<const int> wake_fd, tarvo_base::Sender<LoopMessage> sender,
    tarvo_base::Receiver<LoopMessage> receiver)
    : term_(std::move(term))
    , listener_(std::move(listener))
    , pty_(std::move(pty))
    , drain_on_exit_(drain_on_exit)
    , wake_fd_(std::move(wake_fd))
    , sender_(std::move(sender))
    , receiver_(std::move(receiver))
{
}

bool EventLoop::read_available(size_t budget)
{
    static thread_local std::vector<uint8_t> buffer(READ_CHUNK);
    size_t total = 0;
    bool open = true;
    while (total < budget) {
        // The answers made from this output are for the program in the foreground now.
        const auto now = std::chrono::steady_clock::now();
        if (const pid_t group = pty_.foreground_group();
            groups_.empty() || groups_.back().second != group)
            groups_.emplace_back(now, group);
        while (groups_.size() > 1 && now - groups_[1].first > 2 * ANSWER_MAX_AGE)
            groups_.pop_front();
        ssize_t n = ::read(pty_.master_fd(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // EIO: every slave descriptor is closed.
            open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        {
            auto term = term_->lock();
            processor_.advance(*term, std::span<const uint8_t>(buffer.data(), size_t(n)));
        }
        last_output_ = std::chrono::steady_clock::now();
        total += size_t(n);
    }
    if (total > 0)
        listener_.send_event(Event { EventKind::Wakeup, {}, 0 });
    return open;
}

bool EventLoop::take_commands()
{
    uint64_t count = 0;
    ssize_t r = ::read(*wake_fd_, &count, sizeof count);
    (void)r;
    while (auto message = receiver_.try_recv()) {
        if (auto* input = std::get_if<LoopInput>(&*message)) {
            Pending p { std::move(input->bytes), 0, std::move(input->answer),
                std::chrono::steady_clock::now(), -1 };
            if (p.answer) {
                p.made = p.answer->made();
                p.group = group_at(p.made);
            }
            pending_.push_back(std::move(p));
        } else if (auto* resize = std::get_if<LoopResize>(&*message)) {
            pty_.set_size(resize->size);
        } else {
            return false;
        }
    }
    return true;
}

void EventLoop::flush_writes()
{
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::optional<size_t>> unread; // looked at once, for the first answer
    answer_waits_ = false;
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        if (p.answer && p.written == 0) {
            if (now - p.made > ANSWER_MAX_AGE || (deaf_group_ >= 0 && p.group == deaf_group_)) {
                p.answer->drop();
                pending_.pop_front();
                continue;
            }
            if (now - last_output_ < ANSWER_QUIET) {
                answer_waits_ = true;
                return;
            }
            if (!unread)
                unread = pty_.unread_input();
            if (*unread && **unread + p.bytes.size() > ANSWER_ROOM) {
                answer_waits_ = true;
                return;
            }
        }
        ssize_t n
            = ::write(pty_.master_fd(), p.bytes.data() + p.written, p.bytes.size() - p.written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p.written += size_t(n);
        if (unread && *unread)
            **unread += size_t(n);
        if (p.written < p.bytes.size())
            return;
        if (p.answer) {
            if (answers_unread_ == 0) {
                answers_group_ = p.group;
                answers_since_ = now;
                // Keys the program has not read yet lie before these answers.
                keys_unread_ = unread && *unread && **unread > p.bytes.size();
            }
            answers_unread_ += p.bytes.size();
        } else {
            keys_unread_ = keys_unread_ || answers_unread_ > 0;
            keys_for_deaf_ = keys_for_deaf_ || deaf_group_ >= 0;
        }
        pending_.pop_front();
    }
}

void EventLoop::drop_unread_answers()
{
    const bool answer_first
        = !pending_.empty() && pending_.front().answer && pending_.front().written == 0;
    if (!answer_first && answers_unread_ == 0 && deaf_group_ < 0)
        return;
    const pid_t group = pty_.foreground_group();
    // A program that left its answers unread gets none until it is seen to read its input or
    // another program takes the terminal.
    if (deaf_group_ >= 0
        && (group != deaf_group_ || (keys_for_deaf_ && pty_.unread_input() == 0))) {
        deaf_group_ = -1;
        keys_for_deaf_ = false;
    }
    while (!pending_.empty() && pending_.front().answer && pending_.front().written == 0
        && pending_.front().group != group) {
        pending_.front().answer->drop();
        pending_.pop_front();
    }
    if (answers_unread_ == 0)
        return;
    const auto unread = pty_.unread_input();
    const bool read = !unread || *unread == 0;
    const bool stale = std::chrono::steady_clock::now() - answers_since_ > ANSWER_MAX_AGE;
    if (!read && group == answers_group_ && !stale)
        return;
    // Left unread for a second, or by a program that is gone: what is unread is answers only
    // unless keys lie among them, and answers are not for the program that reads next.
    if (!read && !keys_unread_)
        pty_.discard_unread_input();
    if (!read && group == answers_group_)
        deaf_group_ = group;
    answers_unread_ = 0;
    keys_unread_ = false;
}

pid_t EventLoop::group_at(std::chrono::steady_clock::time_point at) const
{
    pid_t group = -1;
    for (const auto& [since, g] : groups_)
        if (since <= at)
            group = g;
    return group;
}

int EventLoop::answer_recheck_ms() const
{
    return answer_waits_ || answers_unread_ > 0 || keys_for_deaf_ ? ANSWER_RECHECK_MS : -1;
}

void EventLoop::run()
{
    bool pty_open = true;
    for (;;) {
        int timeout = pty_.child_fd() < 0 ? 100 : -1;
        if (const int ms = answer_recheck_ms(); ms >= 0)
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        if (auto deadline = processor_.sync_deadline()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            int ms = int(std::max<int64_t>(left.count(), 0));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        pollfd fds[3] = {
            { pty_open ? pty_.master_fd() : -1,
                short(POLLIN | (pending_.empty() || answer_waits_ ? 0 : POLLOUT)), 0 },
            { *wake_fd_, POLLIN, 0 },
            { pty_.child_fd(), POLLIN, 0 },
        };
        int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            return;

        if (fds[1].revents & POLLIN) {
            if (!take_commands())
                return; // shutdown: no Exit event
        }
        if (pty_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            pty_open = read_available(READ_BUDGET);
        if (pty_open) {
            drop_unread_answers();
            if (!pending_.empty())
                flush_writes();
        }
        if (auto deadline = processor_.sync_deadline();
            deadline && std::chrono::steady_clock::now() >= *deadline) {
            {
                auto term = term_->lock();
                processor_.stop_sync(*term);
            }
            listener_.send_event(Event { EventKind::Wakeup, {}, 0 });
        }
        if (pty_.child_fd() >= 0 && !(fds[2].revents & POLLIN))
            continue;
        auto status = pty_.try_wait();
        if (!status)
            continue;
        listener_.send_event(Event { EventKind::ChildExit, {}, *status });
        if (drain_on_exit_ && pty_open)
            read_available(SIZE_MAX);
        listener_.send_event(Event { EventKind::Exit, {}, 0 });
        listener_.send_event(Event { EventKind::Wakeup, {}, 0 });
        return;
    }
}

} // namespace terminal::core
