#pragma once

// Storage of every entity of an App: typed objects on the heap, strong counts and the
// lease flag that guards against updating an entity inside its own update.
// Threading: UI thread only.

#include <cassert>
#include <cstdint>
#include <functional>
#include <typeindex>
#include <unordered_map>

namespace ui {

using EntityId = std::uint64_t;

namespace detail {

    class EntityMap {
    public:
        struct Slot {
            void* object = nullptr;
            void (*destroy)(void*) = nullptr;
            std::type_index type = typeid(void);
            std::size_t strong = 0;
            bool leased = false;
            bool released
                = false; // destructor has run or is running; weak handles no longer upgrade
        };

        EntityMap() = default;
        EntityMap(const EntityMap&) = delete;
        EntityMap& operator=(const EntityMap&) = delete;

        template <class T> EntityId insert(T* object)
        {
            EntityId id = next_id_++;
            slots_.emplace(id,
                Slot { object, [](void* p) { delete static_cast<T*>(p); }, typeid(T), 1, false,
                    false });
            return id;
        }

        void retain(EntityId id)
        {
            auto it = slots_.find(id);
            if (it != slots_.end())
                ++it->second.strong;
        }
        void release(EntityId id)
        {
            auto it = slots_.find(id);
            if (it == slots_.end())
                return;
            assert(it->second.strong > 0);
            if (--it->second.strong == 0 && !it->second.released && on_zero_)
                on_zero_(id);
        }
        /// True when the entity is alive; a weak upgrade then retains it.
        bool try_retain(EntityId id)
        {
            auto it = slots_.find(id);
            if (it == slots_.end() || it->second.released)
                return false;
            ++it->second.strong;
            return true;
        }
        Slot* find(EntityId id)
        {
            auto it = slots_.find(id);
            return it == slots_.end() ? nullptr : &it->second;
        }
        bool alive(EntityId id) const
        {
            auto it = slots_.find(id);
            return it != slots_.end() && !it->second.released;
        }
        std::size_t size() const { return slots_.size(); }

        /// Runs the destructor when no strong handle came back since the count reached zero.
        /// Returns false when the entity was resurrected or is already gone.
        bool destroy_if_unreferenced(EntityId id)
        {
            auto it = slots_.find(id);
            if (it == slots_.end() || it->second.strong != 0 || it->second.released)
                return false;
            it->second.released = true;
            void* object = it->second.object;
            auto destroy = it->second.destroy;
            destroy(object); // may drop further handles; the slot stays until here so they find it
            slots_.erase(id);
            return true;
        }

        /// Destroys everything left, newest first; used when the App goes away.
        void clear()
        {
            while (!slots_.empty()) {
                EntityId newest = 0;
                for (auto& [id, slot] : slots_)
                    if (!slot.released && id > newest)
                        newest = id;
                if (newest == 0)
                    break;
                auto& slot = slots_.at(newest);
                slot.released = true;
                slot.destroy(slot.object);
                slots_.erase(newest);
            }
            slots_.clear();
        }

        std::function<void(EntityId)> on_zero_;

    private:
        std::unordered_map<EntityId, Slot> slots_;
        EntityId next_id_ = 1;
    };

} // namespace detail
} // namespace ui
