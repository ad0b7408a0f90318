#pragma once

// Context<T>: what an entity's update, render and listeners receive. It converts to App&.
// Threading: UI thread only.

#include "ui/app.hpp"
#include "ui/task.hpp"

namespace ui {

/// What a spawned task holds to reach the app; tasks run on the UI thread, so it is the App.
using AsyncApp = App;

template <class T> class Context {
public:
    Context(App& app, EntityId id)
        : app_(app)
        , id_(id)
    {
    }

    App& app() { return app_; }
    operator App&() { return app_; }

    EntityId entity_id() const { return id_; }
    Entity<T> entity() { return Entity<T>(&app_.entity_map(), id_, true); }
    WeakEntity<T> weak_entity() { return WeakEntity<T>(&app_.entity_map(), id_); }

    void notify() { app_.notify(id_); }
    template <class E> void emit(E event)
    {
        app_.emit_raw(id_, typeid(E), std::make_shared<const E>(std::move(event)));
    }
    void defer(std::function<void(App&)> f) { app_.defer(std::move(f)); }

    /// f(T&, Entity<U>, Context<T>&) after each notify of `other`; ends with either entity.
    template <class U, class F> Subscription observe(const Entity<U>& other, F&& f)
    {
        auto me = weak_entity();
        auto them = other.downgrade();
        return app_.observe_raw(other.id(), [me, them, f = std::forward<F>(f)](App& app) mutable {
            auto u = them.upgrade();
            if (!u)
                return;
            me.update(app, [&](T& self, Context<T>& cx) { f(self, *u, cx); });
        });
    }
    /// f(T&, Entity<U>, const E&, Context<T>&) for each E emitted by `other`.
    template <class E, class U, class F> Subscription subscribe(const Entity<U>& other, F&& f)
    {
        auto me = weak_entity();
        auto them = other.downgrade();
        return app_.subscribe_raw(other.id(), typeid(E),
            [me, them, f = std::forward<F>(f)](App& app, const void* ev) mutable {
                auto u = them.upgrade();
                if (!u)
                    return;
                me.update(app,
                    [&](T& self, Context<T>& cx) { f(self, *u, *static_cast<const E*>(ev), cx); });
            });
    }
    /// f(T&, Context<T>&) after each change of the global G.
    template <class G, class F> Subscription observe_global(F&& f)
    {
        auto me = weak_entity();
        return app_.observe_global<G>([me, f = std::forward<F>(f)](App& app) mutable {
            me.update(app, [&](T& self, Context<T>& cx) { f(self, cx); });
        });
    }
    /// f(T&, App&) just before this entity's destructor runs.
    template <class F> Subscription on_release(F&& f)
    {
        return app_.on_release_raw(id_,
            [f = std::forward<F>(f)](App& app, void* p) mutable { f(*static_cast<T*>(p), app); });
    }

    /// Starts f(WeakEntity<T>, App&) -> Task<...> from the foreground queue; dropping the
    /// returned task cancels it.
    template <class F> auto spawn(F f)
    {
        return spawn_on(app_.dispatcher(), std::move(f), weak_entity(), std::ref(app_));
    }

    // Convenience forwards of App.
    template <class U, class F> Entity<U> new_entity(F&& build)
    {
        return app_.new_entity<U>(std::forward<F>(build));
    }
    template <class G> G& global() { return app_.global<G>(); }

private:
    App& app_;
    EntityId id_;
};

template <class T, class F>
requires std::is_invocable_v < F&, Context<T>
& > Entity<T> App::new_entity(F&& build)
{
    begin_update();
    // The slot exists before build runs, so the context can already hand out handles to it.
    T* object = nullptr;
    EntityId id = entities_.insert<T>(object);
    Context<T> cx(*this, id);
    auto* slot = entities_.find(id);
    slot->leased = true;
    object = new T(build(cx));
    slot = entities_.find(id);
    slot->object = object;
    slot->leased = false;
    Entity<T> handle(&entities_, id, false);
    end_update();
    return handle;
}

template <class T> Entity<T> App::new_entity(T value)
{
    return new_entity<T>([&](Context<T>&) { return std::move(value); });
}

template <class T> template <class F> decltype(auto) Entity<T>::update(App& app, F&& f) const
{
    auto* slot = map_->find(id_);
    assert(slot && "update of a released entity");
    assert(!slot->leased && "entity updated inside its own update");
    T* object = static_cast<T*>(slot->object);
    app.begin_update();
    slot->leased = true;
    Context<T> cx(app, id_);
    struct Unlease {
        detail::EntityMap* map;
        EntityId id;
        App& app;
        ~Unlease()
        {
            if (auto* s = map->find(id))
                s->leased = false;
            app.end_update();
        }
    } unlease { map_, id_, app };
    return f(*object, cx);
}

template <class T> template <class F> auto WeakEntity<T>::update(App& app, F&& f) const
{
    using R = std::invoke_result_t<F, T&, Context<T>&>;
    auto strong = upgrade();
    if constexpr (std::is_void_v<R>) {
        if (!strong)
            return false;
        strong->update(app, std::forward<F>(f));
        return true;
    } else {
        if (!strong)
            return std::optional<R>();
        return std::optional<R>(strong->update(app, std::forward<F>(f)));
    }
}

} // namespace ui
