/*
 * Keeps two separate tables: a process-wide map from action names to factories, guarded by a
 * mutex, and the bindings of each Keymap, which take no lock. Bindings are appended in the order
 * given and searched from the back. Lookups return pointers to what the Keymap owns, so clearing
 * it leaves them dangling.
 */
#include "ui/keymap.hpp"

#include <map>
#include <mutex>

namespace ui {

namespace {
    std::map<std::string, ActionRegistry::Factory, std::less<>>& registry()
    {
        // Built on first use, so a registration that runs during static initialisation finds the
        // map ready.
        static std::map<std::string, ActionRegistry::Factory, std::less<>> r;
        return r;
    }
    std::mutex& registry_mutex()
    {
        static std::mutex m;
        return m;
    }
} // namespace

bool ActionRegistry::register_action(std::string_view name, Factory build)
{
    std::lock_guard lock(registry_mutex());
    registry().insert_or_assign(std::string(name), build);
    return true;
}

std::unique_ptr<Action> ActionRegistry::build(std::string_view name)
{
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(name);
    // The factory runs with the lock held, so it must not call the registry itself.
    return it == registry().end() ? nullptr : it->second();
}

std::vector<std::string> ActionRegistry::names()
{
    std::lock_guard lock(registry_mutex());
    std::vector<std::string> out;
    for (auto& [n, f] : registry())
        out.push_back(n);
    return out;
}

KeyBinding::KeyBinding(
    std::string_view chord, std::unique_ptr<Action> action, std::optional<std::string> context)
    : keystroke_(Keystroke::parse(chord))
    , action_(std::move(action))
    , context_(std::move(context))
{
}

// Clones the action so that each copy owns one; the source must still hold its action, which a
// moved-from binding does not.
KeyBinding::KeyBinding(const KeyBinding& o)
    : keystroke_(o.keystroke_)
    , action_(o.action_->boxed_clone())
    , context_(o.context_)
{
}

void Keymap::add(std::vector<KeyBinding> bindings)
{
    // Dropping unparsable chords here is what lets match() dereference keystroke() unchecked.
    for (auto& b : bindings)
        if (b.valid())
            bindings_.push_back(std::move(b));
}

const Action* Keymap::match(const Keystroke& k, std::span<const std::string> context_path) const
{
    auto find = [&](auto&& fits) -> const Action* {
        // The path is root first, so walking it backwards lets an old binding on a deeper context
        // beat a newer one further out.
        for (auto ctx = context_path.rbegin(); ctx != context_path.rend(); ++ctx) {
            for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b)
                if (b->context() && *b->context() == *ctx && fits(*b->keystroke()))
                    return &b->action();
        }
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b)
            if (!b->context() && fits(*b->keystroke()))
                return &b->action();
        return nullptr;
    };
    // A chord of the key's own symbol first; a chord of the digit at its Shift level after.
    if (const Action* a = find([&](const Keystroke& chord) { return chord.same_as(k); }))
        return a;
    if (k.shifted_digit == 0)
        return nullptr;
    return find([&](const Keystroke& chord) { return k.reaches_digit_of(chord); });
}

// Ignores contexts. The result points into the vector, so a later add() can invalidate it.
const KeyBinding* Keymap::binding_for(const Action& a) const
{
    for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b)
        if (b->action().equals(a))
            return &*b;
    return nullptr;
}

} // namespace ui
