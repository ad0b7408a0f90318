#pragma once

// Task<T>: a lazily started coroutine owned by its handle. Dropping a Task that has not finished
// cancels it: its frame is destroyed at once and whatever it awaits (a timer, a background job,
// a channel) finds it gone and does nothing. detach() lets it run to completion on its own.
// Coroutine bodies must capture nothing by reference: spawn() keeps the callable with the task.
// Threading: UI thread only; background() runs its function on the pool.
//
// The rule every coroutine of Torvane follows (Task here, asio::awaitable in the cores), for
// g++ 12's sake, whose coroutine code destroyed class-type parameters twice and temporaries
// with destructors in a co_await expression at the wrong time:
//  - parameters are plain pointers, references to what outlives the coroutine, or trivially
//    copyable values (ids, spans, string_views, time points, lambdas capturing only those);
//  - what the coroutine must own arrives through spawn()/spawn_on() arguments: spawn_on keeps
//    them with the task and passes each as a reference to that copy, so the coroutine takes
//    them by reference (or moves one into a local of the body before the first co_await);
//    spawn_job() does the same for one job struct, shared with the work the body posts, which
//    the body copies into a local before its first co_await;
//  - the operand of co_await holds no temporary with a destructor (a std::function, a string,
//    a lambda capturing one): name it in a local first.
// Clang builds the same code; a site where the two compilers disagree is one of these.

#include "ui/executor.hpp"

#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ui {

namespace detail {

    // Shared by a task's frame, its handle and every awaiter that resumes it later.
    struct TaskState {
        std::coroutine_handle<> handle;
        bool cancelled = false;
        bool done = false;
        bool detached = false;
        bool started = false;
    };

    struct PromiseBase {
        std::shared_ptr<TaskState> state = std::make_shared<TaskState>();
        std::coroutine_handle<> continuation;
        // What the frame keeps alive for its body (spawn_on's callable and arguments); released
        // with the frame, after the body's locals, whether or not the body ever ran.
        std::shared_ptr<void> kept;

        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            template <class P>
            std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
            {
                auto& p = h.promise();
                p.state->done = true;
                auto next = p.continuation ? p.continuation : std::noop_coroutine();
                if (p.state->detached)
                    h.destroy();
                return next;
            }
            void await_resume() noexcept { }
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    template <class T> struct Promise : PromiseBase {
        std::optional<T> value;
        template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    };
    template <> struct Promise<void> : PromiseBase {
        void return_void() { }
    };

} // namespace detail

template <class T = void> class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object()
        {
            auto h = std::coroutine_handle<promise_type>::from_promise(*this);
            this->state->handle = h;
            return Task(h);
        }
    };

    Task() = default;
    Task(Task&& o) noexcept
        : h_(std::exchange(o.h_, nullptr))
    {
    }
    Task& operator=(Task&& o) noexcept
    {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~Task() { reset(); }

    /// Cancels the task unless it has finished; a no-op on an empty handle.
    void reset()
    {
        if (!h_)
            return;
        auto h = std::exchange(h_, nullptr);
        h.promise().state->cancelled = true;
        h.destroy();
    }
    /// Lets the task run to its end without an owner; one not started yet is started from the
    /// foreground queue.
    void detach()
    {
        if (!h_)
            return;
        if (!h_.promise().state->started) {
            Dispatcher* d = Dispatcher::current();
            assert(d && "detach of an unstarted task off the UI thread");
            schedule(*d);
        }
        auto h = std::exchange(h_, nullptr);
        auto& st = *h.promise().state;
        if (st.done)
            h.destroy();
        else
            st.detached = true;
    }
    explicit operator bool() const { return h_ != nullptr; }
    bool ready() const { return h_ && h_.promise().state->done; }
    /// Starts the task on the calling thread now (it runs until its first suspension).
    void start()
    {
        if (!h_ || h_.promise().state->done || h_.promise().state->started)
            return;
        h_.promise().state->started = true;
        h_.resume();
    }
    /// Starts the task from the foreground queue of `d`.
    void schedule(Dispatcher& d)
    {
        if (!h_)
            return;
        h_.promise().state->started = true;
        std::weak_ptr<detail::TaskState> weak = h_.promise().state;
        d.post([weak] {
            auto st = weak.lock();
            if (st && !st->cancelled && !st->done)
                st->handle.resume();
        });
    }
    /// Keeps `owned` alive as long as the task's frame.
    void keep(std::shared_ptr<void> owned)
    {
        if (h_)
            h_.promise().kept = std::move(owned);
    }
    /// The result of a finished non-void task.
    template <class U = T>
    requires(!std::is_void_v<U>) U& result()
    {
        assert(ready());
        return *h_.promise().value;
    }

    // Awaiting a task starts it and resumes the awaiter when it finishes.
    bool await_ready() const noexcept { return !h_ || h_.promise().state->done; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        h_.promise().continuation = awaiting;
        h_.promise().state->started = true;
        return h_;
    }
    T await_resume()
    {
        if constexpr (!std::is_void_v<T>)
            return std::move(*h_.promise().value);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h)
        : h_(h)
    {
    }
    std::coroutine_handle<promise_type> h_;
};

namespace detail {

    // Resumes `h` unless its task was cancelled meanwhile.
    inline std::function<void()> resumption(
        std::weak_ptr<TaskState> state, std::coroutine_handle<> h)
    {
        return [state = std::move(state), h] {
            auto st = state.lock();
            if (st && !st->cancelled)
                h.resume();
        };
    }

    // Resumes `h` on the foreground unless its task was cancelled meanwhile.
    inline void resume_later(
        Dispatcher& d, std::weak_ptr<TaskState> state, std::coroutine_handle<> h)
    {
        d.post(resumption(std::move(state), h));
    }

    // The same through a dispatcher's life: nothing is resumed once the dispatcher is gone.
    inline void resume_later(
        DispatcherLife& life, std::weak_ptr<TaskState> state, std::coroutine_handle<> h)
    {
        life.post(resumption(std::move(state), h));
    }

    template <class P> std::weak_ptr<TaskState> state_of(std::coroutine_handle<P> h)
    {
        return h.promise().state;
    }

} // namespace detail

/// co_await timer(d): resumes on the foreground once d has passed (virtual clock in tests).
class TimerAwaiter {
public:
    explicit TimerAwaiter(Duration d)
        : d_(d)
    {
    }
    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> h)
    {
        Dispatcher* disp = Dispatcher::current();
        assert(disp && "timer awaited off the UI thread");
        std::weak_ptr<detail::TaskState> state = detail::state_of(h);
        disp->post_at(disp->now() + d_, [state, h] {
            auto st = state.lock();
            if (st && !st->cancelled)
                h.resume();
        });
    }
    void await_resume() const noexcept { }

private:
    Duration d_;
};
inline TimerAwaiter timer(Duration d)
{
    return TimerAwaiter(d);
}

/// co_await background(f): runs f() on the pool and resumes on the UI thread with its result.
/// A cancelled task drops the result; f itself always runs to its end.
/// Name a callable that owns anything before awaiting it (`auto work = [job] {…};
/// co_await background(std::move(work));`): g++ 12 destroys a lambda written inside the
/// co_await expression twice, releasing its captures once too often.
template <class F> class BackgroundAwaiter {
public:
    using R = std::invoke_result_t<F>;
    /// Where the job runs: a function that runs its argument on some thread; none for the
    /// dispatcher's background pool.
    using Poster = std::function<void(std::function<void()>)>;
    explicit BackgroundAwaiter(F f, Poster post = {})
        : f_(std::move(f))
        , post_(std::move(post))
    {
    }
    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> h)
    {
        Dispatcher* disp = Dispatcher::current();
        assert(disp && "background() awaited off the UI thread");
        std::weak_ptr<detail::TaskState> state = detail::state_of(h);
        auto slot = slot_;
        // Through the dispatcher's life: a job on threads of its own can end after the window
        // and its dispatcher have gone (at Quit), and then resumes nothing.
        auto job = [f = std::move(f_), slot, life = disp->life(), state, h]() mutable {
            if constexpr (std::is_void_v<R>)
                f();
            else
                slot->emplace(f());
            detail::resume_later(*life, state, h);
        };
        if (post_)
            post_(std::move(job));
        else
            disp->post_background(std::move(job));
    }
    R await_resume()
    {
        if constexpr (!std::is_void_v<R>)
            return std::move(**slot_);
    }

private:
    struct Empty { };
    using Slot = std::optional<std::conditional_t<std::is_void_v<R>, Empty, R>>;
    F f_;
    Poster post_;
    // Shared with the job: the awaiting frame may be destroyed while the job runs.
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};
template <class F> BackgroundAwaiter<F> background(F f)
{
    return BackgroundAwaiter<F>(std::move(f));
}
/// The same with f run where `post` runs it (threads for work that waits on a server, say),
/// not on the pool the window's own background jobs need.
template <class F>
BackgroundAwaiter<F> background_on(typename BackgroundAwaiter<F>::Poster post, F f)
{
    return BackgroundAwaiter<F>(std::move(f), std::move(post));
}

namespace detail {

    template <class F, class... A> struct Spawned {
        F fn;
        std::tuple<A...> args;
    };

} // namespace detail

/// Starts `f(args...)` from the foreground queue of `d`. The callable and a copy of each argument
/// are kept with the returned task, as long as its frame: `f` receives each as an lvalue
/// reference to that copy, which a coroutine may take by reference (see the rule above).
template <class F, class... Args> auto spawn_on(Dispatcher& d, F f, Args&&... args)
{
    using Owned = detail::Spawned<F, std::decay_t<Args>...>;
    using TaskT = std::invoke_result_t<F&, std::decay_t<Args>&...>;
    auto owned = std::make_shared<Owned>(
        Owned { std::move(f), std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...) });
    // The runner takes a plain pointer (the task keeps what it points to). g++ 12 evaluates the
    // operand of `co_return co_await …` twice, which started the task twice: the awaited task
    // is made once, into a local, and its result returned after.
    auto runner = [](Owned* o) -> TaskT {
        auto task = std::apply(o->fn, o->args);
        if constexpr (std::is_void_v<decltype(task.await_resume())>) {
            co_await std::move(task);
        } else {
            auto value = co_await std::move(task);
            co_return value;
        }
    };
    TaskT t = runner(owned.get());
    t.keep(std::move(owned));
    t.schedule(d);
    return t;
}

/// Runs `body(job, more...)` to its end from the foreground queue of `d`, detached, with `job`
/// moved into a shared handle the task keeps as long as its frame. The body takes the handle
/// as `const std::shared_ptr<Job>&` (a reference to the task's copy, never to a temporary of
/// the caller), copies it into a local before its first co_await, so that the job is held by
/// the body's own locals while it runs, and copies it into work it posts that may outlive the
/// frame.
template <class Body, class Job, class... More>
void spawn_job(Dispatcher& d, Body body, Job job, More&&... more)
{
    spawn_on(d, std::move(body), std::make_shared<Job>(std::move(job)), std::forward<More>(more)...)
        .detach();
}

} // namespace ui
