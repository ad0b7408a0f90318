#pragma once

// The application: owner of every entity, global and pending effect.
// Every change runs inside update(); notifications, events and releases queued during an update
// run when the outermost update ends, then the deferred calls in FIFO order.
// Threading: UI thread only (the dispatcher's post is the only way in from other threads).

#include "ui/entity.hpp"
#include "ui/executor.hpp"
#include "ui/keymap.hpp"
#include "ui/subscription.hpp"

#include <any>
#include <cassert>
#include <deque>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ui {

class TextSystem;
class AssetSource;

class App {
public:
    explicit App(std::shared_ptr<Dispatcher> dispatcher);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    virtual ~App();

    // ----- entities -----
    /// build(Context<T>&) -> T; the context already names the new entity.
    template <class T, class F>
    requires std::is_invocable_v < F&, Context<T>
    & > Entity<T> new_entity(F&& build);
    template <class T> Entity<T> new_entity(T value);

    /// Runs f(App&) as an update: effects flush when the outermost update returns.
    template <class F> decltype(auto) update(F&& f)
    {
        begin_update();
        if constexpr (std::is_void_v<std::invoke_result_t<F, App&>>) {
            f(*this);
            end_update();
        } else {
            decltype(auto) r = f(*this);
            end_update();
            return r;
        }
    }

    /// Observers of the entity run at flush; windows that drew it redraw.
    void notify(EntityId id);
    /// f(App&) runs at flush after each notify of `id`.
    Subscription observe_raw(EntityId id, std::function<void(App&)> f);
    /// f(App&, const void* event) runs at flush for each event of `type` emitted by `id`.
    Subscription subscribe_raw(
        EntityId id, std::type_index type, std::function<void(App&, const void*)> f);
    void emit_raw(EntityId id, std::type_index type, std::shared_ptr<const void> event);
    /// f(App&, void* object) runs just before the entity's destructor.
    Subscription on_release_raw(EntityId id, std::function<void(App&, void*)> f);
    /// Called at flush with every notified id (windows mark themselves dirty through it).
    Subscription on_any_notify(std::function<void(EntityId)> f);
    /// The entity changed only what its canvases that repaint alone draw (ui/canvas.hpp): a
    /// window that drew such a canvas repaints just those in its next frame, another window
    /// that drew the entity redraws. No observer runs.
    void repaint(EntityId id);
    /// Called at once with every id passed to repaint().
    Subscription on_any_repaint(std::function<void(EntityId)> f);

    bool is_alive(EntityId id) const { return entities_.alive(id); }
    std::size_t entity_count() const { return entities_.size(); }

    // ----- globals -----
    template <class G> void set_global(G value)
    {
        globals_[typeid(G)] = std::make_shared<std::any>(std::move(value));
        queue_global_changed(typeid(G));
    }
    template <class G> G& global()
    {
        G* g = try_global<G>();
        assert(g && "global not set");
        return *g;
    }
    template <class G> G* try_global()
    {
        auto it = globals_.find(typeid(G));
        return it == globals_.end() ? nullptr : std::any_cast<G>(it->second.get());
    }
    template <class G> bool has_global() const { return globals_.contains(typeid(G)); }
    template <class G> G& default_global()
    {
        if (!try_global<G>())
            globals_[typeid(G)] = std::make_shared<std::any>(G {});
        return global<G>();
    }
    /// f(G&, App&); observers of G run at flush.
    template <class G, class F> decltype(auto) update_global(F&& f)
    {
        begin_update();
        // Keep the box alive even if f replaces the global.
        auto box = globals_.at(typeid(G));
        queue_global_changed(typeid(G));
        if constexpr (std::is_void_v<std::invoke_result_t<F, G&, App&>>) {
            f(*std::any_cast<G>(box.get()), *this);
            end_update();
        } else {
            decltype(auto) r = f(*std::any_cast<G>(box.get()), *this);
            end_update();
            return r;
        }
    }
    template <class G> Subscription observe_global(std::function<void(App&)> f)
    {
        return observe_global_raw(typeid(G), std::move(f));
    }
    Subscription observe_global_raw(std::type_index type, std::function<void(App&)> f);

    // ----- effects -----
    /// Runs after the current update's effects (immediately through an update when idle).
    void defer(std::function<void(App&)> f);
    bool in_update() const { return update_depth_ > 0; }

    // ----- event propagation (used by the dispatch of mouse, key and action events) -----
    void stop_propagation() { propagate_ = false; }
    void propagate() { propagate_ = true; }
    bool propagating() const { return propagate_; }

    // ----- drags (started and ended by the window's mouse dispatch) -----
    template <class P> void start_drag(P payload)
    {
        drag_type_ = typeid(P);
        drag_payload_ = std::move(payload);
    }
    void end_drag()
    {
        drag_type_.reset();
        drag_payload_.reset();
    }
    bool has_active_drag() const { return drag_type_.has_value(); }
    std::optional<std::type_index> active_drag_type() const { return drag_type_; }
    /// The payload of the drag in progress when it is a P, else nullptr.
    template <class P> const P* active_drag() const
    {
        return drag_type_ == std::type_index(typeid(P)) ? std::any_cast<P>(&drag_payload_)
                                                        : nullptr;
    }

    // ----- executors -----
    Dispatcher& dispatcher() { return *dispatcher_; }
    const std::shared_ptr<Dispatcher>& dispatcher_ptr() const { return dispatcher_; }
    Instant now() const { return dispatcher_->now(); }

    // ----- keys and actions -----
    Keymap& keymap() { return keymap_; }
    void bind_keys(std::vector<KeyBinding> bindings) { keymap_.add(std::move(bindings)); }
    void clear_key_bindings() { keymap_.clear(); }
    /// Handlers registered with on_action run for an action no element handled.
    template <class A> Subscription on_action(std::function<void(const A&, App&)> f)
    {
        return on_action_raw(typeid(A),
            [f = std::move(f)](const Action& a, App& app) { f(static_cast<const A&>(a), app); });
    }
    Subscription on_action_raw(std::type_index type, std::function<void(const Action&, App&)> f);
    /// Runs the app-level handlers of the action; false when none is registered.
    bool dispatch_app_action(const Action& action);
    /// Lets a chord bound to A reach past an open menu, which keeps every other key (Quit).
    template <class A> void pass_menus() { menu_passing_.insert(typeid(A)); }
    bool passes_menus(const Action& a) const { return menu_passing_.contains(a.type()); }

    // ----- services owned elsewhere, attached by the platform -----
    TextSystem& text_system();
    void set_assets(std::shared_ptr<AssetSource> assets) { assets_ = std::move(assets); }
    AssetSource* assets() const { return assets_.get(); }

    detail::EntityMap& entity_map() { return entities_; }
    void begin_update() { ++update_depth_; }
    void end_update();

private:
    struct Handler {
        bool active = true;
        std::function<void(App&, const void*)> fn;
    };
    enum class EffectKind { Notify, Emit, GlobalChanged, Release };
    struct Effect {
        EffectKind kind;
        EntityId id = 0;
        std::type_index type = typeid(void);
        std::shared_ptr<const void> event;
    };

    void queue_release(EntityId id);
    void queue_global_changed(std::type_index type);
    void flush_effects();
    void apply(Effect& e);
    Subscription add_handler(
        std::vector<std::shared_ptr<Handler>>& list, std::shared_ptr<Handler> h);
    // A handler of `list` that gets the entity id its call passes.
    Subscription add_id_hook(
        std::vector<std::shared_ptr<Handler>>& list, std::function<void(EntityId)> f);
    template <class Map, class Key>
    Subscription keyed_handler(Map& map, Key key, std::shared_ptr<Handler> h);
    void release_entity(EntityId id);

    std::shared_ptr<Dispatcher> dispatcher_;
    detail::EntityMap entities_;
    std::unordered_map<std::type_index, std::shared_ptr<std::any>> globals_;
    std::deque<Effect> effects_;
    std::deque<std::function<void(App&)>> deferred_;
    std::unordered_set<EntityId> pending_notify_;
    struct EventKey {
        EntityId id;
        std::type_index type;
        bool operator==(const EventKey&) const = default;
    };
    struct EventKeyHash {
        std::size_t operator()(const EventKey& k) const
        {
            return std::hash<EntityId>()(k.id) ^ k.type.hash_code();
        }
    };
    std::unordered_map<EntityId, std::vector<std::shared_ptr<Handler>>> observers_;
    std::unordered_map<EventKey, std::vector<std::shared_ptr<Handler>>, EventKeyHash>
        event_handlers_;
    std::unordered_map<std::type_index, std::vector<std::shared_ptr<Handler>>> global_observers_;
    std::unordered_map<EntityId, std::vector<std::shared_ptr<Handler>>> release_handlers_;
    std::unordered_map<std::type_index, std::vector<std::shared_ptr<Handler>>> action_handlers_;
    std::unordered_set<std::type_index> menu_passing_;
    std::vector<std::shared_ptr<Handler>> notify_hooks_;
    std::vector<std::shared_ptr<Handler>> repaint_hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Keymap keymap_;
    std::unique_ptr<TextSystem> text_system_;
    std::shared_ptr<AssetSource> assets_;
    std::optional<std::type_index> drag_type_;
    std::any drag_payload_;
    int update_depth_ = 0;
    bool flushing_ = false;
    bool propagate_ = true;
    bool tearing_down_ = false;
};

} // namespace ui
