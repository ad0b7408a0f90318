#include "ui/channel.hpp"
#include "ui/context.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/test_dispatcher.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ui::App;
using ui::Context;
using ui::Task;
using ui::WeakEntity;

class TaskTest : public testing::Test {
protected:
    std::shared_ptr<ui::TestDispatcher> dispatcher = std::make_shared<ui::TestDispatcher>();
    App app { dispatcher };
};

struct Caret {
    bool visible = true;
    int toggles = 0;
    bool focused = true;
    Task<void> blink;
};

// The caret loop of a text input: every 530 ms it flips while focused and ends otherwise.
Task<void> blink_loop(WeakEntity<Caret> me, App& cx)
{
    for (;;) {
        co_await ui::timer(530ms);
        auto alive = me.update(cx, [](Caret& c, Context<Caret>& ccx) {
            if (!c.focused)
                return false;
            c.visible = !c.visible;
            ++c.toggles;
            ccx.notify();
            return true;
        });
        if (!alive || !*alive)
            co_return;
    }
}

TEST_F(TaskTest, TimersFollowTheVirtualClock)
{
    auto caret = app.new_entity(Caret {});
    caret.update(app, [](Caret& c, Context<Caret>& cx) { c.blink = cx.spawn(blink_loop); });
    dispatcher->run_until_parked();
    dispatcher->advance_clock(529ms);
    EXPECT_EQ(caret.read(app).toggles, 0);
    dispatcher->advance_clock(1ms);
    EXPECT_EQ(caret.read(app).toggles, 1);
    dispatcher->advance_clock(1060ms);
    EXPECT_EQ(caret.read(app).toggles, 3);
    EXPECT_TRUE(caret.read(app).visible == false);
}

TEST_F(TaskTest, DroppingTheTaskCancelsItsPendingTimer)
{
    auto caret = app.new_entity(Caret {});
    caret.update(app, [](Caret& c, Context<Caret>& cx) { c.blink = cx.spawn(blink_loop); });
    dispatcher->advance_clock(600ms);
    EXPECT_EQ(caret.read(app).toggles, 1);
    caret.update(app, [](Caret& c, Context<Caret>&) { c.blink.reset(); });
    dispatcher->advance_clock(5s);
    EXPECT_EQ(caret.read(app).toggles, 1);
    EXPECT_FALSE(dispatcher->has_pending_timers());
}

TEST_F(TaskTest, TaskEndsWhenItsEntityIsReleased)
{
    auto caret = std::make_optional(app.new_entity(Caret {}));
    // Held outside the entity, so only the weak handle tells the loop to stop.
    auto task = ui::spawn_on(app.dispatcher(), blink_loop, caret->downgrade(), std::ref(app));
    dispatcher->advance_clock(530ms);
    caret.reset();
    dispatcher->advance_clock(530ms);
    EXPECT_TRUE(task.ready());
}

TEST_F(TaskTest, BackgroundResultComesBackUnlessCancelled)
{
    std::vector<std::string> log;
    auto job = [&log](int x) -> Task<int> {
        int doubled = co_await ui::background([x] { return x * 2; });
        log.push_back("resumed with " + std::to_string(doubled));
        co_return doubled + 1;
    };
    auto t = ui::spawn_on(app.dispatcher(), job, 20);
    dispatcher->run_until_parked();
    ASSERT_TRUE(t.ready());
    EXPECT_EQ(t.result(), 41);

    bool ran = false;
    auto cancelled = [&log, &ran]() -> Task<void> {
        co_await ui::background([&ran] { ran = true; });
        log.push_back("must not resume");
    };
    auto c = cancelled();
    c.start(); // suspended on the background job
    c.reset();
    dispatcher->run_until_parked();
    EXPECT_TRUE(ran);
    EXPECT_EQ(log, std::vector<std::string> { "resumed with 40" });
}

// Counts the live copies of itself, so a copy destroyed twice shows as a negative count.
struct Counted {
    int* live;
    explicit Counted(int* l)
        : live(l)
    {
        ++*live;
    }
    Counted(const Counted& o)
        : live(o.live)
    {
        ++*live;
    }
    Counted(Counted&& o) noexcept
        : live(o.live)
    {
        ++*live;
    }
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --*live; }
};

Task<int> await_a_capturing_job(int* live)
{
    Counted held(live);
    auto job = ui::background([held] { return held.live != nullptr ? 7 : 0; });
    int value = co_await job;
    co_return value;
}

// What a background job captures is destroyed exactly once. g++ 12 builds a lambda passed to
// background() inside the co_await expression wrongly (it moves from a copy it never made and
// destroys it, so a captured shared pointer loses a reference); the awaiter made in a
// statement of its own is sound.
TEST_F(TaskTest, ABackgroundJobsCapturesAreDestroyedOnce)
{
    int live = 0;
    auto t = ui::spawn_on(app.dispatcher(), await_a_capturing_job, &live);
    dispatcher->run_until_parked();
    ASSERT_TRUE(t.ready());
    EXPECT_EQ(t.result(), 7);
    EXPECT_EQ(live, 0);
}

// What spawn_on keeps for a task (its callable with its captures, a copy of each argument) lives
// as long as the task's frame, reaches the body by reference across suspensions, and is
// destroyed exactly once however the task ends.
TEST_F(TaskTest, WhatSpawnOnKeepsLivesWithTheFrameAndIsDestroyedOnce)
{
    enum class End { Finished, Detached, DroppedUnstarted, DroppedSuspended };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        { "run to its end", End::Finished },
        { "detached, run to its end", End::Detached },
        { "dropped before its body ran", End::DroppedUnstarted },
        { "dropped while suspended", End::DroppedSuspended },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int live = 0, seen = -1;
        {
            auto t = ui::spawn_on(
                app.dispatcher(),
                [held = Counted(&live)](Counted& arg, int* out) -> Task<int> {
                    co_await ui::timer(10ms);
                    *out = *held.live + (arg.live == held.live ? 10 : 0);
                    co_return 3;
                },
                Counted(&live), &seen);
            EXPECT_EQ(live, 2) << "the kept callable and argument";
            switch (c.end) {
            case End::Finished:
                dispatcher->advance_clock(10ms);
                ASSERT_TRUE(t.ready());
                EXPECT_EQ(t.result(), 3);
                EXPECT_EQ(seen, 12);
                EXPECT_EQ(live, 2) << "released before the task was";
                break;
            case End::Detached:
                t.detach();
                dispatcher->advance_clock(10ms);
                EXPECT_EQ(seen, 12);
                break;
            case End::DroppedUnstarted:
                t.reset();
                break;
            case End::DroppedSuspended:
                dispatcher->run_until_parked();
                t.reset();
                break;
            }
        }
        dispatcher->advance_clock(10ms);
        EXPECT_EQ(live, 0);
        if (c.end == End::DroppedUnstarted || c.end == End::DroppedSuspended) {
            EXPECT_EQ(seen, -1);
        }
    }
}

// spawn_job's job reaches the body, across suspensions, through the handle the task keeps; it
// is destroyed exactly once, with the frame, or later by the last copy the body handed on.
TEST_F(TaskTest, ASpawnedJobLivesUntilItsLastHolderLetsGo)
{
    struct Job {
        Counted held;
        int value = 0;
    };
    const struct {
        const char* name;
        bool handed_on;
    } cases[] = {
        { "held by the task alone", false },
        { "a copy handed on by the body", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int live = 0, seen = -1;
        std::shared_ptr<Job> kept;
        ui::spawn_job(
            app.dispatcher(),
            [](const std::shared_ptr<Job>& job, int* out, std::shared_ptr<Job>* keep,
                bool hand_on) -> Task<void> {
                co_await ui::timer(10ms);
                *out = job->value + *job->held.live;
                if (hand_on)
                    *keep = job;
            },
            Job { Counted(&live), 40 }, &seen, &kept, c.handed_on);
        EXPECT_EQ(live, 1) << "the job moved into the task's handle";
        dispatcher->advance_clock(10ms);
        EXPECT_EQ(seen, 41);
        EXPECT_EQ(live, c.handed_on ? 1 : 0);
        kept.reset();
        EXPECT_EQ(live, 0);
    }
}

TEST_F(TaskTest, NestedTaskIsCancelledWithItsParent)
{
    int steps = 0;
    auto child = [&steps]() -> Task<int> {
        co_await ui::timer(100ms);
        ++steps;
        co_return 5;
    };
    auto parent = [&steps, child]() -> Task<void> {
        int v = co_await child();
        steps += v;
    };
    auto p = parent();
    p.start();
    p.reset();
    dispatcher->advance_clock(1s);
    EXPECT_EQ(steps, 0);

    auto q = parent();
    q.detach(); // not started yet: detaching starts it
    auto r = parent();
    r.start();
    r.detach();
    dispatcher->advance_clock(1s);
    EXPECT_EQ(steps, 12);
}

TEST_F(TaskTest, ChannelFromManyThreadsDrainsInOrderThenCloses)
{
    auto [tx, rx] = ui::unbounded<std::pair<int, int>>();
    struct Received {
        std::vector<std::pair<int, int>> values;
        bool closed = false;
    };
    auto received = std::make_shared<Received>();
    auto drain
        = [](ui::Receiver<std::pair<int, int>>& in, std::shared_ptr<Received>& out) -> Task<void> {
        while (auto v = co_await in.recv())
            out->values.push_back(*v);
        out->closed = true;
    };
    auto task = ui::spawn_on(app.dispatcher(), drain, std::move(rx), received);
    dispatcher->run_until_parked();

    constexpr int threads = 8, per_thread = 2000;
    {
        std::vector<std::jthread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back([t, tx = tx] {
                for (int i = 0; i < per_thread; ++i)
                    ASSERT_TRUE(tx.send({ t, i }));
            });
    }
    dispatcher->run_until_parked();
    EXPECT_EQ(received->values.size(), std::size_t(threads * per_thread));
    EXPECT_FALSE(received->closed); // one sender is still alive

    // Values sent before the last sender goes are still delivered.
    tx.send({ 99, 0 });
    {
        auto last = std::move(tx);
    }
    dispatcher->run_until_parked();
    EXPECT_TRUE(received->closed);
    ASSERT_EQ(received->values.size(), std::size_t(threads * per_thread + 1));
    std::vector<int> next(threads, 0);
    for (auto [t, i] : received->values) {
        if (t == 99)
            continue;
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    EXPECT_EQ(received->values.back(), std::make_pair(99, 0));
}

TEST_F(TaskTest, SendFailsOnceTheReceiverIsGone)
{
    auto [tx, rx] = ui::unbounded<int>();
    EXPECT_TRUE(tx.send(1));
    {
        auto gone = std::move(rx);
    }
    EXPECT_FALSE(tx.send(2));
}

TEST_F(TaskTest, OneshotDeliversOneValueThenCloses)
{
    auto [tx, rx] = ui::oneshot<int>();
    std::vector<std::optional<int>> got;
    auto wait = [](ui::Receiver<int>& in, std::vector<std::optional<int>>* out) -> Task<void> {
        out->push_back(co_await in.recv());
        out->push_back(co_await in.recv());
    };
    auto t = ui::spawn_on(app.dispatcher(), wait, std::move(rx), &got);
    dispatcher->run_until_parked();
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(tx.send(7));
    EXPECT_FALSE(tx.send(8));
    dispatcher->run_until_parked();
    EXPECT_EQ(got, (std::vector<std::optional<int>> { 7, std::nullopt }));
}

// A core thread's last sender can go after the window (and its dispatcher) has: the waiting
// receiver is then woken through nothing.
TEST(ChannelLifeTest, ALastSenderGoingAfterTheDispatcherResumesNothing)
{
    auto dispatcher = std::make_shared<ui::TestDispatcher>();
    std::optional<ui::Sender<int>> tx;
    Task<void> drain_task;
    bool resumed = false;
    {
        App app { dispatcher };
        auto [sender, rx] = ui::unbounded<int>();
        tx.emplace(std::move(sender));
        auto drain = [](ui::Receiver<int>& in, bool* woke) -> Task<void> {
            while (co_await in.recv()) { }
            *woke = true;
        };
        drain_task = ui::spawn_on(app.dispatcher(), drain, std::move(rx), &resumed);
        dispatcher->run_until_parked();
    }
    dispatcher.reset();
    std::jthread([&tx] { tx.reset(); }).join();
    EXPECT_FALSE(resumed);
}

// A job on threads of its own (work that waits on a peer) can end after the window and its
// dispatcher have gone: it then resumes nothing and touches no dispatcher.
TEST(BackgroundLifeTest, AJobEndingAfterTheDispatcherResumesNothing)
{
    auto dispatcher = std::make_shared<ui::TestDispatcher>();
    std::jthread worker;
    std::atomic<bool> release { false };
    Task<void> waiting;
    bool resumed = false;
    {
        App app { dispatcher };
        auto own_thread
            = [&worker](std::function<void()> job) { worker = std::jthread(std::move(job)); };
        auto wait = [](decltype(own_thread) post, std::atomic<bool>* go, bool* woke) -> Task<void> {
            auto work = [go] {
                while (!go->load())
                    std::this_thread::sleep_for(1ms);
                return 1;
            };
            co_await ui::background_on(post, std::move(work));
            *woke = true;
        };
        waiting = ui::spawn_on(app.dispatcher(), wait, own_thread, &release, &resumed);
        dispatcher->run_until_parked();
    }
    dispatcher.reset(); // the dispatcher is destroyed while the job still waits
    release = true;
    worker.join();
    EXPECT_FALSE(resumed);
}

// The real dispatcher: the job runs on a pool thread, the continuation back on the UI thread.
TEST(QtDispatcherTest, BackgroundJobResumesOnTheUiThread)
{
    App app(std::make_shared<ui::QtDispatcher>(2));
    auto ui_thread = std::this_thread::get_id();
    std::thread::id job_thread, resume_thread;
    bool done = false;
    auto body = [&]() -> Task<void> {
        job_thread = co_await ui::background([] { return std::this_thread::get_id(); });
        co_await ui::timer(5ms);
        resume_thread = std::this_thread::get_id();
        done = true;
    };
    auto t = ui::spawn_on(app.dispatcher(), body);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done) << "the task did not finish within 5 s";
    EXPECT_NE(job_thread, ui_thread);
    EXPECT_EQ(resume_thread, ui_thread);
}

// Closures posted from other threads run on the UI thread, each thread's in the order it posted.
TEST(QtDispatcherTest, PostsFromOtherThreadsRunOnTheUiThreadInTheirOrder)
{
    constexpr int THREADS = 3, POSTS = 50;
    const auto ui_thread = std::this_thread::get_id();
    std::vector<std::pair<int, int>> ran; // (poster, sequence), touched on the UI thread only
    bool off_thread = false;
    ui::QtDispatcher dispatcher(1);
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < POSTS; ++i)
                dispatcher.post([&, t, i] {
                    off_thread |= std::this_thread::get_id() != ui_thread;
                    ran.emplace_back(t, i);
                });
        });
    for (auto& poster : posters)
        poster.join();
    QElapsedTimer clock;
    clock.start();
    while (ran.size() < std::size_t(THREADS * POSTS) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(ran.size(), std::size_t(THREADS * POSTS));
    EXPECT_FALSE(off_thread);
    for (int t = 0; t < THREADS; ++t) {
        int next = 0;
        for (auto [poster, i] : ran) {
            if (poster == t) {
                EXPECT_EQ(i, next++) << "poster " << t;
            }
        }
    }
}

// A closure still queued when its dispatcher goes is destroyed with it and never runs.
TEST(QtDispatcherTest, AClosureQueuedWhenTheDispatcherGoesIsDestroyedUnrun)
{
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        ui::QtDispatcher dispatcher(1);
        dispatcher.post([held = std::move(held), &ran] { ran = true; });
    }
    EXPECT_TRUE(watch.expired());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace

namespace {

// What a detached job owns: a shared part the background work also holds. g++ 12 destroys a
// capturing lambda written inside `co_await background(…)` twice; a named one is moved in.
struct OwnedRun {
    std::shared_ptr<int> shared = std::make_shared<int>(7);
    std::weak_ptr<int>* seen = nullptr;
};

Task<void> owned_run(OwnedRun* raw)
{
    std::unique_ptr<OwnedRun> run(raw);
    auto shared = run->shared;
    auto work = [shared] { return *shared * 2; };
    int value = co_await ui::background(std::move(work));
    *shared = value;
    *run->seen = shared;
}

} // namespace

TEST_F(TaskTest, ADetachedTaskOwningItsRunReleasesEachReferenceOnce)
{
    std::weak_ptr<int> seen;
    auto* run = new OwnedRun;
    run->seen = &seen;
    std::weak_ptr<int> watch = run->shared;
    ui::spawn_on(app.dispatcher(), owned_run, run).detach();
    dispatcher->run_until_parked();
    // The body ran once to its end: the value was doubled once and every owner let go.
    EXPECT_TRUE(watch.expired()) << watch.use_count();
    EXPECT_TRUE(seen.expired()) << seen.use_count();
}
