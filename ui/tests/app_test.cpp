/*
 * Checks how App orders effects, releases entities and ends subscriptions. Most tests append to a
 * shared list of lines or numbers from callbacks and destructors, then compare the whole list, so
 * order and repetition both count. No test runs the dispatcher: the effects they expect must have
 * happened by the time the outermost call on the App or on a handle returns.
 */
#include "ui/context.hpp"
#include "ui/test_dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::App;
using ui::Context;
using ui::Entity;

struct Log {
    std::vector<std::string> lines;
};

struct Counter {
    int value = 0;
};

struct Changed {
    int to;
};

// Writes to the log when destroyed, so tests can see release order.
struct Tracked {
    std::string name;
    std::shared_ptr<Log> log;
    // A strong handle to another entity, which lets a test see that releasing this one releases
    // what it holds.
    std::optional<Entity<Counter>> held;
    Tracked(std::string n, std::shared_ptr<Log> l)
        : name(std::move(n))
        , log(std::move(l))
    {
    }
    // The declared destructor suppresses the implicit move, so it is asked for here. Moving leaves
    // the source's log pointer null, and its destructor then writes nothing: one entity gives one
    // "drop" line.
    Tracked(Tracked&&) = default;
    ~Tracked()
    {
        if (log && !name.empty())
            log->lines.push_back("drop " + name);
    }
};

// The subscriptions live inside the entity's value, so releasing the entity ends them.
struct Watcher {
    std::shared_ptr<Log> log;
    std::vector<ui::Subscription> subscriptions;
};

class AppTest : public testing::Test {
protected:
    // Declared before app, which is constructed from it and is destroyed first.
    std::shared_ptr<ui::TestDispatcher> dispatcher = std::make_shared<ui::TestDispatcher>();
    App app { dispatcher };
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(AppTest, EffectsRunAfterOutermostUpdateInOrder)
{
    auto counter = app.new_entity(Counter {});
    // The builder form hands out a Context before the Watcher exists, so it can subscribe while
    // being built.
    auto watcher = app.new_entity<Watcher>([&](Context<Watcher>& cx) {
        Watcher w { log, {} };
        w.subscriptions.push_back(
            cx.observe(counter, [](Watcher& me, Entity<Counter>, Context<Watcher>&) {
                me.log->lines.push_back("observed");
            }));
        w.subscriptions.push_back(cx.subscribe<Changed>(
            counter, [](Watcher& me, Entity<Counter>, const Changed& e, Context<Watcher>& wcx) {
                me.log->lines.push_back("event " + std::to_string(e.to));
                // Copies the shared pointer rather than capturing me, because the closure runs
                // after this callback has returned.
                wcx.defer([log = me.log](App&) { log->lines.push_back("deferred by subscriber"); });
            }));
        return w;
    });

    counter.update(app, [&](Counter& c, Context<Counter>& cx) {
        c.value = 7;
        cx.notify();
        cx.notify(); // coalesced with the first
        cx.emit(Changed { 7 });
        cx.defer([&](App&) { log->lines.push_back("deferred"); });
        // If this nested update flushed, "observed" would appear ahead of "inner update done".
        watcher.update(app, [](Watcher&, Context<Watcher>&) {}); // a nested update does not flush
        app.update([&](App&) { log->lines.push_back("inner update done"); });
        log->lines.push_back("update body done");
    });
    log->lines.push_back("after update");

    // Two notifies give one "observed". The remaining effects follow in the order they were
    // queued, and the one deferred during the flush lands behind "deferred", still before the
    // outer update returns.
    EXPECT_EQ(log->lines,
        (std::vector<std::string> { "inner update done", "update body done", "observed", "event 7",
            "deferred", "deferred by subscriber", "after update" }));
    EXPECT_EQ(counter.read(app).value, 7);
}

TEST_F(AppTest, WeakHandleFailsAfterLastStrongHandleDrops)
{
    auto strong = std::make_optional(app.new_entity<Tracked>(Tracked("a", log)));
    auto weak = strong->downgrade();
    // The callback receives the value while it is still intact: it reads the name, and its line
    // comes before the destructor's. The returned subscription is kept in a local so that it stays
    // active.
    auto release = app.on_release_raw(strong->id(), [&](App&, void* p) {
        log->lines.push_back("on_release " + static_cast<Tracked*>(p)->name);
    });
    auto copy = *strong;
    strong.reset();
    EXPECT_TRUE(weak.upgrade().has_value()); // the copy keeps it alive
    {
        auto up = weak.upgrade();
        // Drops the last ordinary handle, leaving only up, which goes at the end of this block.
        copy = Entity<Tracked>();
        EXPECT_TRUE(weak.is_alive()); // the upgraded handle still holds it
    }
    EXPECT_FALSE(weak.upgrade().has_value());
    // On a dead entity the closure is not run. A closure returning nothing reports this as false,
    // one returning a value as an empty optional.
    EXPECT_FALSE(weak.update(app, [](Tracked&, Context<Tracked>&) {}));
    EXPECT_FALSE(weak.update(app, [](Tracked&, Context<Tracked>&) { return 1; }).has_value());
    EXPECT_EQ(log->lines, (std::vector<std::string> { "on_release a", "drop a" }));
    EXPECT_EQ(app.entity_count(), 0u);
}

TEST_F(AppTest, ReleaseInsideUpdateWaitsForFlushAndCascades)
{
    auto inner = app.new_entity<Tracked>(Tracked("inner", log));
    auto inner_weak = inner.downgrade();
    auto outer = std::make_optional(app.new_entity<Tracked>(Tracked("outer", log)));
    auto counter = app.new_entity(Counter {});
    outer->update(app, [&](Tracked& t, Context<Tracked>&) { t.held = counter; });
    auto counter_weak = counter.downgrade();
    // From here on the counter is kept alive only by the handle stored in outer.
    counter = Entity<Counter>();
    // Outside an update the release is immediate, so "drop inner" is the first line. Despite the
    // names, outer does not hold inner.
    inner = Entity<Tracked>();
    EXPECT_FALSE(inner_weak.is_alive());

    app.update([&](App&) {
        // Inside an update the value outlives its last handle until the flush, hence "still
        // inside" before "drop outer".
        outer.reset();
        log->lines.push_back("still inside");
    });
    EXPECT_EQ(
        log->lines, (std::vector<std::string> { "drop inner", "still inside", "drop outer" }));
    EXPECT_FALSE(counter_weak.is_alive()); // held only by outer
}

TEST_F(AppTest, ObserversEndWithEitherEntityOrTheirSubscription)
{
    auto counter = app.new_entity(Counter {});
    int calls = 0;
    auto sub = app.observe_raw(counter.id(), [&](App&) { ++calls; });
    auto watcher = std::make_optional(app.new_entity<Watcher>([&](Context<Watcher>& cx) {
        Watcher w { log, {} };
        w.subscriptions.push_back(
            cx.observe(counter, [&](Watcher&, Entity<Counter>, Context<Watcher>&) { ++calls; }));
        return w;
    }));
    // Each bump is an outermost update, so its observers have run when it returns. The counts go 2
    // with both observers, 3 with the raw one alone, and stay at 3 with none.
    auto bump = [&] { counter.update(app, [](Counter&, Context<Counter>& cx) { cx.notify(); }); };
    bump();
    EXPECT_EQ(calls, 2);
    watcher.reset(); // its subscription ends with it
    bump();
    EXPECT_EQ(calls, 3);
    sub.reset();
    bump();
    EXPECT_EQ(calls, 3);
}

struct Theme {
    std::string name = "light";
};

TEST_F(AppTest, GlobalsNotifyTheirObservers)
{
    std::vector<std::string> seen;
    auto sub = app.observe_global<Theme>([&](App& a) { seen.push_back(a.global<Theme>().name); });
    EXPECT_EQ(app.try_global<Theme>(), nullptr);
    // Creates the global from Theme's defaults without notifying: "light" is missing from the list
    // expected below.
    EXPECT_EQ(app.default_global<Theme>().name, "light");
    app.set_global(Theme { "dark" });
    app.update_global<Theme>([](Theme& t, App&) { t.name = "vibrant dark"; });
    EXPECT_EQ(seen, (std::vector<std::string> { "dark", "vibrant dark" }));
}

// The inner defer is queued during the flush and waits for the running closure to finish, so 2
// comes before 3.
TEST_F(AppTest, DeferOutsideUpdateRunsImmediatelyAndNestedDefersQueueBehind)
{
    std::vector<int> order;
    app.defer([&](App& a) {
        order.push_back(1);
        a.defer([&](App&) { order.push_back(3); });
        order.push_back(2);
    });
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

} // namespace
