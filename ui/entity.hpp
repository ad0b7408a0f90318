#pragma once

// Handles to entities: Entity<T> keeps its object alive, WeakEntity<T> does not.
// The App must outlive every handle. Threading: UI thread only.

#include "ui/entity_map.hpp"

#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

class App;
template <class T> class Context;
template <class T> class WeakEntity;

/// A type-erased strong handle.
class AnyEntity {
public:
    AnyEntity() = default;
    AnyEntity(detail::EntityMap* map, EntityId id, bool retain)
        : map_(map)
        , id_(id)
    {
        if (map_ && retain)
            map_->retain(id_);
    }
    AnyEntity(const AnyEntity& o)
        : map_(o.map_)
        , id_(o.id_)
    {
        if (map_)
            map_->retain(id_);
    }
    AnyEntity(AnyEntity&& o) noexcept
        : map_(std::exchange(o.map_, nullptr))
        , id_(o.id_)
    {
    }
    AnyEntity& operator=(AnyEntity o) noexcept
    {
        std::swap(map_, o.map_);
        std::swap(id_, o.id_);
        return *this;
    }
    ~AnyEntity()
    {
        if (map_)
            map_->release(id_);
    }

    EntityId id() const { return id_; }
    explicit operator bool() const { return map_ != nullptr; }
    bool operator==(const AnyEntity& o) const { return id_ == o.id_ && map_ == o.map_; }

protected:
    detail::EntityMap* map_ = nullptr;
    EntityId id_ = 0;
};

template <class T> class Entity : public AnyEntity {
public:
    Entity() = default;
    Entity(detail::EntityMap* map, EntityId id, bool retain)
        : AnyEntity(map, id, retain)
    {
    }

    WeakEntity<T> downgrade() const { return WeakEntity<T>(map_, id_); }
    const T& read(const App&) const
    {
        auto* slot = map_->find(id_);
        assert(slot && !slot->leased && "entity read while it is being updated");
        return *static_cast<const T*>(slot->object);
    }
    /// Runs f(T&, Context<T>&) and returns its result; effects flush after the outermost update.
    template <class F> decltype(auto) update(App& app, F&& f) const;
};

template <class T> class WeakEntity {
public:
    WeakEntity() = default;
    WeakEntity(detail::EntityMap* map, EntityId id)
        : map_(map)
        , id_(id)
    {
    }

    EntityId id() const { return id_; }
    std::optional<Entity<T>> upgrade() const
    {
        if (!map_ || !map_->try_retain(id_))
            return std::nullopt;
        return Entity<T>(map_, id_, false);
    }
    std::optional<Entity<T>> upgrade(const App&) const { return upgrade(); }
    bool is_alive() const { return map_ && map_->alive(id_); }

    /// nullopt when the entity is gone (for a void f: an optional<std::monostate>-like bool).
    template <class F> auto update(App& app, F&& f) const;

private:
    detail::EntityMap* map_ = nullptr;
    EntityId id_ = 0;
};

} // namespace ui
