#pragma once

// Named, parameterless actions and the registry that builds them from their names.
// UI_ACTION(text_input, Backspace) declares text_input::Backspace named "text_input::Backspace",
// registered at static initialisation. Threading: registration at start-up; lookups any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace ui {

class Action {
public:
    virtual ~Action() = default;
    virtual std::string_view name() const = 0;
    virtual std::unique_ptr<Action> boxed_clone() const = 0;
    virtual std::type_index type() const = 0;
    bool equals(const Action& o) const { return type() == o.type(); }
};

class ActionRegistry {
public:
    using Factory = std::unique_ptr<Action> (*)();
    static bool register_action(std::string_view name, Factory build);
    /// Builds the action by name; JSON arguments are not taken (every action is parameterless).
    static std::unique_ptr<Action> build(std::string_view name);
    static std::vector<std::string> names();
};

template <class A> class ActionBase : public Action {
public:
    std::string_view name() const override { return A::action_name; }
    std::unique_ptr<Action> boxed_clone() const override
    {
        return std::make_unique<A>(static_cast<const A&>(*this));
    }
    std::type_index type() const override { return typeid(A); }
};

} // namespace ui

#define UI_ACTION(ns, Name)                                                                        \
    namespace ns {                                                                                 \
        struct Name final : ::ui::ActionBase<Name> {                                               \
            static constexpr std::string_view action_name = #ns "::" #Name;                        \
        };                                                                                         \
        inline const bool Name##_registered = ::ui::ActionRegistry::register_action(               \
            Name::action_name, [] { return std::unique_ptr<::ui::Action>(new Name); });            \
    }
