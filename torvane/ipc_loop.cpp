// The socket's event loop: one thread accepts, reads every connection's request line and writes
// every reply without blocking; a bounded set of request threads runs the handler.

#include "tarvo-ui/activity_log.hpp"
#include "torvane/ipc.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace torvane::ipc {

namespace {

    using Clock = std::chrono::steady_clock;
    // Keys kept with each epoll registration to tell what woke the loop. These two are reserved,
    // which is why connection ids start at 2.
    constexpr std::uint64_t LISTENER = 0;
    constexpr std::uint64_t WAKE = 1;

    void name_thread(const char* name)
    {
        // Linux keeps 15 bytes of a thread name.
        std::string shortened(name);
        // The call does not cut a longer name but refuses it with ERANGE. "torvane-ipc-request"
        // has 19 characters and becomes "torvane-ipc-req".
        shortened.resize(std::min<std::size_t>(shortened.size(), 15));
        ::pthread_setname_np(::pthread_self(), shortened.c_str());
    }

    // The kernel records the peer's credentials at connect time, so nothing the client sends
    // affects them. The match is exact: root is refused too, unless the server runs as root.
    bool same_user(int fd, spdlog::logger& log)
    {
        ucred peer {};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            log.warn(
                "refused a link connection: its peer cannot be told: {}", std::strerror(errno));
            return false;
        }
        if (peer.uid == ::geteuid())
            return true;
        log.warn(
            "refused a link connection from another user (uid {}, pid {})", peer.uid, peer.pid);
        return false;
    }

    using Line = tarvo_base::Result<std::string, std::string>;

    // The request threads: each takes a read line, runs the handler on it and hands the reply
    // back to the loop. Threads start while requests wait and fewer than the limit run; one with
    // nothing to do for the idle time ends.
    class Workers : public std::enable_shared_from_this<Workers> {
    public:
        // An empty `reply` makes the loop close the connection without an answer.
        struct Done {
            std::uint64_t id;
            std::optional<std::string> reply;
        };

        Workers(std::shared_ptr<const Handler> handler, int wake, const ServeOptions& options,
            std::shared_ptr<spdlog::logger> log)
            : handler_(std::move(handler))
            , wake_(wake)
            , options_(options)
            , log_(std::move(log))
        {
        }

        // Called on the loop's thread. The job is queued first; then a waiting thread is woken, or
        // a new one starts if the limit allows, or a busy one takes the job when it returns to the
        // queue.
        void submit(std::uint64_t id, Line line)
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({ id, std::move(line) });
            if (idle_ > 0) {
                wanted_.notify_one();
                return;
            }
            // A limit of 0 counts as 1, since otherwise no request would run.
            if (threads_ >= std::max<std::size_t>(options_.request_threads, 1))
                return;
            try {
                // `self` keeps this object alive while the detached thread runs. That thread first
                // needs `mutex_`, held here, so `threads_` is raised before it can be lowered.
                std::thread([self = shared_from_this()] { self->work(); }).detach();
                ++threads_;
            } catch (const std::system_error& e) {
                // The request waits for a running thread; with none it cannot be answered.
                log_->warn("no thread for a link request: {}", e.what());
                if (threads_ == 0) {
                    // A thread ends only when the queue is empty, so with none running this job is
                    // the sole entry and pop_back() removes the right one.
                    done_.push_back({ id, std::nullopt });
                    jobs_.pop_back();
                    signal();
                }
            }
        }

        std::vector<Done> take_done()
        {
            std::lock_guard lock(mutex_);
            return std::exchange(done_, {});
        }

    private:
        struct Job {
            std::uint64_t id;
            Line line;
        };

        // Adds one to the eventfd counter, which wakes epoll_wait. Signals sent before the loop
        // reads merge into one wake-up, so the loop must collect all finished replies each time.
        void signal() const
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_, &one, sizeof(one));
        }

        void work()
        {
            name_thread("torvane-ipc-request");
            std::unique_lock lock(mutex_);
            while (true) {
                ++idle_;
                // The predicate is checked again under the lock when the time runs out, so a job
                // queued at the last moment is still taken.
                const bool got = wanted_.wait_for(
                    lock, options_.idle_thread_timeout, [this] { return !jobs_.empty(); });
                --idle_;
                if (!got) {
                    // Lowered under the same lock that found the queue empty, so submit() cannot
                    // count on a thread that is ending.
                    --threads_;
                    return;
                }
                Job job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                // The handler may block, so it runs unlocked; meanwhile other threads take jobs
                // and the loop submits and collects.
                auto reply = reply_line(job.line, *handler_);
                lock.lock();
                done_.push_back({ job.id, std::move(reply) });
                signal();
            }
        }

        std::shared_ptr<const Handler> handler_;
        int wake_;
        ServeOptions options_;
        std::shared_ptr<spdlog::logger> log_;
        std::mutex mutex_;
        std::condition_variable wanted_;
        std::deque<Job> jobs_;
        std::vector<Done> done_;
        std::size_t threads_ = 0;
        std::size_t idle_ = 0;
    };

    struct Connection {
        int fd = -1;
        enum class Phase : std::uint8_t { Reading, Answering, Writing } phase = Phase::Reading;
        std::string bytes; // the line read so far, then the reply to write
        std::size_t written = 0;
        // Ignored while Answering, so a slow handler does not time its client out.
        Clock::time_point deadline;
    };

    // Everything here belongs to the loop's thread and needs no lock; finished replies come in
    // through `workers_`. A connection moves from Reading to Answering to Writing, and its socket
    // is in the epoll set only while reading or writing.
    class Loop {
    public:
        Loop(int listener, std::shared_ptr<const Handler> handler, ServeOptions options, int epoll,
            int wake)
            : listener_(listener)
            , epoll_(epoll)
            , wake_(wake)
            , options_(options)
            , log_(tarvo_ui::activity_log::logger("torvane::ipc::unix"))
            , workers_(std::make_shared<Workers>(std::move(handler), wake, options, log_))
        {
        }

        [[noreturn]] void run()
        {
            watch(listener_, EPOLLIN, LISTENER);
            watch(wake_, EPOLLIN, WAKE);
            epoll_event events[64];
            while (true) {
                // When a signal interrupts the wait, n is -1, no event is handled and time-outs
                // are still checked. Registrations are level-triggered, so whatever is left over
                // is reported again by the next call.
                const int n = ::epoll_wait(epoll_, events, 64, wait_ms());
                for (int i = 0; i < n; ++i)
                    dispatch(events[i]);
                expire();
            }
        }

    private:
        void watch(int fd, std::uint32_t events, std::uint64_t key, int op = EPOLL_CTL_ADD)
        {
            epoll_event e {};
            e.events = events;
            e.data.u64 = key;
            ::epoll_ctl(epoll_, op, fd, &e);
        }

        // Finds the nearest of the accept pause's end and the connections' deadlines. With
        // neither, -1 waits until an event comes.
        int wait_ms() const
        {
            auto until = paused_until_;
            for (const auto& [id, c] : connections_)
                if (c.phase != Connection::Phase::Answering && (!until || c.deadline < *until))
                    until = c.deadline;
            if (!until)
                return -1;
            // Rounded up: 0.4 ms left gives 1, where 0 would spin the loop until the deadline. A
            // past deadline gives 0; one 90 s away gives 60000, after which the wait is worked out
            // anew.
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            return static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }

        void dispatch(const epoll_event& e)
        {
            if (e.data.u64 == LISTENER)
                return accept_all();
            if (e.data.u64 == WAKE) {
                std::uint64_t count = 0;
                // Resets the counter, and must come before take_done(): a reply finished in
                // between then signals again. The other way round, this read would swallow that
                // signal and leave the reply waiting for the next one.
                [[maybe_unused]] auto n = ::read(wake_, &count, sizeof(count));
                for (auto& done : workers_->take_done())
                    answer(done.id, std::move(done.reply));
                return;
            }
            // Looked up by id because the kernel reuses descriptor numbers, while ids are not
            // reused; an event for a connection that is gone finds nothing.
            auto it = connections_.find(e.data.u64);
            if (it == connections_.end())
                return;
            if (it->second.phase == Connection::Phase::Reading)
                read_some(it->first, it->second);
            else if (it->second.phase == Connection::Phase::Writing)
                write_some(it->first, it->second);
        }

        void accept_all()
        {
            while (true) {
                // On Linux an accepted socket does not inherit non-blocking mode, so it is
                // requested here; a blocking recv() would halt every connection.
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    // Out of descriptors: stop listening a moment, so that they can free up.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
                        // A waiting client keeps the listener readable, so left in the set it
                        // would wake the loop continuously. expire() adds it back once this time
                        // has passed.
                        paused_until_ = Clock::now() + std::chrono::milliseconds(50);
                    }
                    return;
                }
                if (!same_user(fd, *log_)) {
                    ::close(fd);
                    continue;
                }
                const std::uint64_t id = next_id_++;
                // The deadline runs from the accept, so a client that never sends anything is
                // timed out too.
                connections_[id] = Connection { fd, Connection::Phase::Reading, {}, 0,
                    Clock::now() + options_.read_timeout };
                watch(fd, EPOLLIN | EPOLLRDHUP, id);
            }
        }

        // Reads what has arrived: the line ends at its first line feed or at the end of the
        // stream, and goes to a request thread.
        void read_some(std::uint64_t id, Connection& c)
        {
            char chunk[8192];
            while (true) {
                const ssize_t n = ::recv(c.fd, chunk, sizeof(chunk), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // Limits silence, not the whole request: with 30 s, a client that sends one
                    // byte every 20 s is not timed out.
                    c.deadline = Clock::now() + options_.read_timeout;
                    return;
                }
                if (n < 0)
                    return hand_on(id, c, tarvo_base::fail(std::string(std::strerror(errno))));
                if (n == 0)
                    return hand_on(id, c, std::move(c.bytes));
                c.bytes.append(chunk, std::size_t(n));
                if (auto newline = c.bytes.find('\n'); newline != std::string::npos) {
                    // A connection carries one request, so bytes after the line feed are
                    // discarded: "a\nb" becomes "a\n".
                    c.bytes.resize(newline + 1);
                    return hand_on(id, c, std::move(c.bytes));
                }
                // Checked after each chunk, so the buffer holds at most 1048576 + 8192 = 1056768
                // bytes.
                if (c.bytes.size() > MAX_LINE)
                    return hand_on(id, c,
                        tarvo_base::fail("bad request: the request line is longer than "
                            + std::to_string(MAX_LINE) + " bytes"));
            }
        }

        // Every way out of Reading ends here, failures included, so that reply_line() produces the
        // error replies as well. The socket leaves the epoll set because unread bytes or a hang-up
        // would keep waking the loop while the handler runs.
        void hand_on(std::uint64_t id, Connection& c, Line line)
        {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
            c.phase = Connection::Phase::Answering;
            // `line` was passed by value and already owns the text; this frees the buffer for the
            // wait.
            c.bytes.clear();
            c.bytes.shrink_to_fit();
            workers_->submit(id, std::move(line));
        }

        void answer(std::uint64_t id, std::optional<std::string> reply)
        {
            auto it = connections_.find(id);
            if (it == connections_.end())
                return;
            if (!reply)
                return drop(it);
            it->second.phase = Connection::Phase::Writing;
            it->second.bytes = std::move(*reply);
            it->second.deadline = Clock::now() + options_.read_timeout;
            // Added anew, since hand_on() took the socket out of the set.
            watch(it->second.fd, EPOLLOUT, id);
            write_some(id, it->second);
        }

        // Writes what the socket takes; the connection closes once the reply is out or the
        // client has gone.
        void write_some(std::uint64_t id, Connection& c)
        {
            // `written` persists between calls: if 60000 of 100000 bytes were taken, the next call
            // resumes at offset 60000.
            while (c.written < c.bytes.size()) {
                const ssize_t n = ::send(c.fd, c.bytes.data() + c.written,
                    c.bytes.size() - c.written, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    c.deadline = Clock::now() + options_.read_timeout;
                    return;
                }
                if (n <= 0)
                    break;
                c.written += std::size_t(n);
            }
            // Destroys `c`, so neither this method nor its callers may touch the connection
            // afterwards.
            drop(connections_.find(id));
        }

        void drop(std::unordered_map<std::uint64_t, Connection>::iterator it)
        {
            ::close(it->second.fd); // also leaves the epoll set
            connections_.erase(it);
        }

        // A client silent past its time-out: while reading it is told so, as a read that
        // timed out is; while writing it is dropped.
        void expire()
        {
            const auto now = Clock::now();
            if (paused_until_ && *paused_until_ <= now) {
                paused_until_.reset();
                watch(listener_, EPOLLIN, LISTENER);
            }
            // Ids are collected first because drop() erases from the map being walked.
            std::vector<std::uint64_t> late;
            for (const auto& [id, c] : connections_)
                if (c.phase != Connection::Phase::Answering && c.deadline <= now)
                    late.push_back(id);
            for (auto id : late) {
                auto it = connections_.find(id);
                if (it->second.phase == Connection::Phase::Writing)
                    drop(it);
                else
                    hand_on(id, it->second, tarvo_base::fail(std::string(std::strerror(EAGAIN))));
            }
        }

        int listener_;
        int epoll_;
        int wake_;
        ServeOptions options_;
        std::shared_ptr<spdlog::logger> log_;
        // Constructed from `log_`, so it must stay declared after it: members are initialised in
        // declaration order.
        std::shared_ptr<Workers> workers_;
        std::unordered_map<std::uint64_t, Connection> connections_;
        std::uint64_t next_id_ = 2;
        std::optional<Clock::time_point> paused_until_;
    };

} // namespace

namespace unix {

    // The listener is made non-blocking because accept_all() accepts until none is waiting; a
    // blocking one would hang the loop there.
    tarvo_base::Result<void, std::string> serve(
        Listener listener, std::shared_ptr<const Handler> handler, ServeOptions options)
    {
        const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0)
            return tarvo_base::fail(std::string(std::strerror(errno)));
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            // Saved first, as close() may overwrite errno.
            const int code = errno;
            ::close(epoll);
            return tarvo_base::fail(std::string(std::strerror(code)));
        }
        ::fcntl(listener.fd(), F_SETFL, ::fcntl(listener.fd(), F_GETFL) | O_NONBLOCK);
        try {
            // The thread runs until the process ends and holds its logger all that time, so that
            // a connection refused while the process exits neither looks the logger up in the
            // registry that static destruction is taking down nor uses one that it has freed.
            std::thread([l = std::move(listener), handler, options, epoll, wake]() mutable {
                name_thread("torvane-ipc");
                // run() does not return, so the listener owned by this lambda and both descriptors
                // stay open until the process ends.
                Loop(l.fd(), std::move(handler), options, epoll, wake).run();
            }).detach();
        } catch (const std::system_error& e) {
            ::close(epoll);
            ::close(wake);
            return tarvo_base::fail(std::string(e.what()));
        }
        return {};
    }

} // namespace unix

} // namespace torvane::ipc
