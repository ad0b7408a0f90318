#pragma once

// Key bindings: a keystroke, an action and an optional key context. A binding with a context
// matches only when that context is on the focus path (the deepest one wins); bindings without a
// context match anywhere, after the contextual ones. Later bindings win over earlier ones. A key
// whose Shift level is a digit matches a chord of that digit when no chord of its own symbol
// does (see Keystroke::reaches_digit_of).
// Threading: UI thread only.

#include "ui/action.hpp"
#include "ui/keystroke.hpp"

#include <memory>
#include <span>

namespace ui {

class KeyBinding {
public:
    /// An unparsable chord gives a binding that never matches (see valid()).
    template <class A>
    KeyBinding(std::string_view chord, A action, std::optional<std::string> context = std::nullopt)
        : KeyBinding(chord, std::unique_ptr<Action>(new A(std::move(action))), std::move(context))
    {
    }
    KeyBinding(
        std::string_view chord, std::unique_ptr<Action> action, std::optional<std::string> context);
    KeyBinding(const KeyBinding& o);
    KeyBinding(KeyBinding&&) noexcept = default;
    KeyBinding& operator=(KeyBinding&&) noexcept = default;

    bool valid() const { return keystroke_.has_value(); }
    const std::optional<Keystroke>& keystroke() const { return keystroke_; }
    const Action& action() const { return *action_; }
    const std::optional<std::string>& context() const { return context_; }

private:
    std::optional<Keystroke> keystroke_;
    std::unique_ptr<Action> action_;
    std::optional<std::string> context_;
};

class Keymap {
public:
    void add(std::vector<KeyBinding> bindings);
    void clear() { bindings_.clear(); }
    std::size_t size() const { return bindings_.size(); }

    /// The action bound to the keystroke for a focus path given root first, or nullptr.
    const Action* match(const Keystroke& k, std::span<const std::string> context_path) const;
    /// The last binding of an action (the one shown in labels), or nullptr.
    const KeyBinding* binding_for(const Action& a) const;

private:
    std::vector<KeyBinding> bindings_;
};

} // namespace ui
