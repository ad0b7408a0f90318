/*
 * Queues what changes in an application as effects and runs the registered handlers when the
 * outermost update ends. Notifications, events, global changes and releases enter one queue, which
 * flush_effects() drains through apply(); a call made outside an update opens an empty one so that
 * the queue is flushed at once. Handlers are shared objects with an active flag: cancelling a
 * subscription clears the flag first and then removes the handler from its list. Repaint hooks and
 * app-level actions bypass the queue and run during the call.
 */
#include "ui/app.hpp"

#include "ui/text_system.hpp"

namespace ui {

App::App(std::shared_ptr<Dispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher))
{
    Dispatcher::set_current(dispatcher_.get());
    // An entity without strong references is queued, not destroyed on the spot, so its release
    // handlers run at flush.
    entities_.on_zero_ = [this](EntityId id) { queue_release(id); };
}

App::~App()
{
    // Set before the entities go, so that queue_release() adds nothing to an App being destroyed.
    // The handler lists are members and still exist while the entities are cleared, so
    // subscriptions can be cancelled from there.
    tearing_down_ = true;
    *alive_ = false;
    entities_.on_zero_ = nullptr;
    entities_.clear();
    globals_.clear();
    // Another dispatcher may have become current since; that one is left in place.
    if (Dispatcher::current() == dispatcher_.get())
        Dispatcher::set_current(nullptr);
}

TextSystem& App::text_system()
{
    if (!text_system_)
        text_system_ = std::make_unique<TextSystem>();
    return *text_system_;
}

void App::end_update()
{
    assert(update_depth_ > 0);
    // The flush runs while the depth is still 1. An update() inside a handler raises it to 2, so
    // its end does not flush again and its effects join the running loop.
    if (update_depth_ == 1 && !flushing_)
        flush_effects();
    --update_depth_;
}

void App::notify(EntityId id)
{
    // Repeated notifies of one entity before its turn merge: three calls give one run of the
    // observers. Emitted events are not merged.
    if (pending_notify_.insert(id).second)
        effects_.push_back({ EffectKind::Notify, id, typeid(void), nullptr });
    if (update_depth_ == 0)
        update([](App&) {});
}

void App::emit_raw(EntityId id, std::type_index type, std::shared_ptr<const void> event)
{
    effects_.push_back({ EffectKind::Emit, id, type, std::move(event) });
    if (update_depth_ == 0)
        update([](App&) {});
}

void App::queue_global_changed(std::type_index type)
{
    effects_.push_back({ EffectKind::GlobalChanged, 0, type, nullptr });
    if (update_depth_ == 0)
        update([](App&) {});
}

void App::queue_release(EntityId id)
{
    if (tearing_down_)
        return;
    effects_.push_back({ EffectKind::Release, id, typeid(void), nullptr });
    if (update_depth_ == 0)
        update([](App&) {});
}

void App::defer(std::function<void(App&)> f)
{
    deferred_.push_back(std::move(f));
    if (update_depth_ == 0)
        update([](App&) {});
}

void App::flush_effects()
{
    flushing_ = true;
    for (;;) {
        // Effects go before each deferred call. With A and B deferred, a notify made by A reaches
        // its observers before B runs.
        if (!effects_.empty()) {
            Effect e = std::move(effects_.front());
            effects_.pop_front();
            apply(e);
            continue;
        }
        if (!deferred_.empty()) {
            auto f = std::move(deferred_.front());
            deferred_.pop_front();
            f(*this);
            continue;
        }
        break;
    }
    flushing_ = false;
}

namespace {
    template <class List, class... Args>
    void run_handlers(App& app, const List& list, const void* arg)
    {
        // Copy: a handler may add or remove handlers of the same list.
        auto snapshot = list;
        // The flag is read just before each call, so a handler cancelled by an earlier one in the
        // same run is skipped. One added during the run waits for the next.
        for (auto& h : snapshot)
            if (h->active)
                h->fn(app, arg);
    }
} // namespace

void App::apply(Effect& e)
{
    switch (e.kind) {
    case EffectKind::Notify: {
        // Erased before the observers run, so that a notify made by one of them queues another
        // round instead of being lost.
        pending_notify_.erase(e.id);
        if (!entities_.alive(e.id))
            return;
        if (auto it = observers_.find(e.id); it != observers_.end())
            run_handlers(*this, it->second, nullptr);
        run_handlers(*this, notify_hooks_, &e.id);
        return;
    }
    case EffectKind::Emit: {
        if (!entities_.alive(e.id))
            return;
        if (auto it = event_handlers_.find({ e.id, e.type }); it != event_handlers_.end())
            run_handlers(*this, it->second, e.event.get());
        return;
    }
    case EffectKind::GlobalChanged: {
        if (auto it = global_observers_.find(e.type); it != global_observers_.end())
            run_handlers(*this, it->second, nullptr);
        return;
    }
    case EffectKind::Release:
        release_entity(e.id);
        return;
    }
}

void App::release_entity(EntityId id)
{
    auto* slot = entities_.find(id);
    // Things may have changed since the release was queued: the entity can be referenced again or
    // already gone.
    if (!slot || slot->strong != 0 || slot->released)
        return;
    if (auto it = release_handlers_.find(id); it != release_handlers_.end()) {
        // Taken out of the map first, so a handler that cancels its own subscription does not
        // alter the vector being walked.
        auto handlers = std::move(it->second);
        release_handlers_.erase(it);
        for (auto& h : handlers)
            if (h->active)
                h->fn(*this, slot->object);
    }
    entities_.destroy_if_unreferenced(id);
    // Registrations about the entity end with it.
    if (auto it = observers_.find(id); it != observers_.end()) {
        // A snapshot in run_handlers() may still hold these handlers; the flag keeps them from
        // being called.
        for (auto& h : it->second)
            h->active = false;
        observers_.erase(it);
    }
    // The keys combine id and event type, so the whole map is scanned for this id.
    std::erase_if(event_handlers_, [&](auto& kv) {
        if (kv.first.id != id)
            return false;
        for (auto& h : kv.second)
            h->active = false;
        return true;
    });
}

Subscription App::add_handler(
    std::vector<std::shared_ptr<Handler>>& list, std::shared_ptr<Handler> h)
{
    list.push_back(h);
    std::weak_ptr<bool> alive = alive_;
    auto* list_ptr = &list;
    // The raw list pointer is used only while alive_ exists. The callers here pass member vectors
    // of the App, which cannot be copied.
    return Subscription([alive, h, list_ptr] {
        h->active = false;
        if (alive.expired())
            return;
        std::erase(*list_ptr, h);
    });
}

template <class Map, class Key>
Subscription App::keyed_handler(Map& map, Key key, std::shared_ptr<Handler> h)
{
    map[key].push_back(h);
    std::weak_ptr<bool> alive = alive_;
    auto* map_ptr = &map;
    return Subscription([alive, h, map_ptr, key] {
        h->active = false;
        if (alive.expired())
            return;
        // The key is looked up anew because an iterator could be invalid by now, and
        // release_entity() may have removed the entry. Empty lists are erased to leave no dead
        // keys.
        auto it = map_ptr->find(key);
        if (it == map_ptr->end())
            return;
        std::erase(it->second, h);
        if (it->second.empty())
            map_ptr->erase(it);
    });
}

Subscription App::observe_raw(EntityId id, std::function<void(App&)> f)
{
    auto h = std::make_shared<Handler>(
        Handler { true, [f = std::move(f)](App& app, const void*) { f(app); } });
    return keyed_handler(observers_, id, std::move(h));
}

Subscription App::subscribe_raw(
    EntityId id, std::type_index type, std::function<void(App&, const void*)> f)
{
    return keyed_handler(event_handlers_, EventKey { id, type },
        std::make_shared<Handler>(Handler { true, std::move(f) }));
}

Subscription App::on_release_raw(EntityId id, std::function<void(App&, void*)> f)
{
    // Handlers share one signature with a const pointer; the cast restores the mutable object that
    // release_entity() passed in.
    auto h = std::make_shared<Handler>(Handler {
        true, [f = std::move(f)](App& app, const void* p) { f(app, const_cast<void*>(p)); } });
    return keyed_handler(release_handlers_, id, std::move(h));
}

Subscription App::add_id_hook(
    std::vector<std::shared_ptr<Handler>>& list, std::function<void(EntityId)> f)
{
    // The pointer refers to the id held by the caller, in apply() or repaint(), and is valid only
    // during the call.
    auto h = std::make_shared<Handler>(Handler {
        true, [f = std::move(f)](App&, const void* p) { f(*static_cast<const EntityId*>(p)); } });
    return add_handler(list, std::move(h));
}

Subscription App::on_any_notify(std::function<void(EntityId)> f)
{
    return add_id_hook(notify_hooks_, std::move(f));
}

void App::repaint(EntityId id)
{
    if (entities_.alive(id))
        run_handlers(*this, repaint_hooks_, &id);
}

Subscription App::on_any_repaint(std::function<void(EntityId)> f)
{
    return add_id_hook(repaint_hooks_, std::move(f));
}

Subscription App::observe_global_raw(std::type_index type, std::function<void(App&)> f)
{
    auto h = std::make_shared<Handler>(
        Handler { true, [f = std::move(f)](App& app, const void*) { f(app); } });
    return keyed_handler(global_observers_, type, std::move(h));
}

Subscription App::on_action_raw(std::type_index type, std::function<void(const Action&, App&)> f)
{
    auto h = std::make_shared<Handler>(Handler { true,
        [f = std::move(f)](App& app, const void* a) { f(*static_cast<const Action*>(a), app); } });
    return keyed_handler(action_handlers_, type, std::move(h));
}

bool App::dispatch_app_action(const Action& action)
{
    auto it = action_handlers_.find(action.type());
    if (it == action_handlers_.end() || it->second.empty())
        return false;
    // The update makes effects of the handlers flush before an outermost call returns. The list is
    // copied before the first handler runs, so one may cancel itself and erase the map entry.
    update([&](App& app) { run_handlers(app, it->second, &action); });
    return true;
}

} // namespace ui
