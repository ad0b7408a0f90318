#pragma once

// The window's pending confirmation: a title, a message, the label of the confirming button and
// the action it runs. At most one per window, held in the main view's `confirm`; the features
// ask for one through their window interface.
// Threading: UI thread only.

#include <functional>
#include <string>
#include <utility>

namespace ui {
class Window;
template <class T> class Context;
} // namespace ui

namespace tarvo_ui::view {

struct TarvoView;

struct Confirm {
    using Action = std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)>;
    Confirm() = default;
    Confirm(std::string title_, std::string message_, std::string confirm_label_, Action action_,
        std::string alternate_label_ = {}, Action alternate_ = {})
        : title(std::move(title_))
        , message(std::move(message_))
        , confirm_label(std::move(confirm_label_))
        , action(std::move(action_))
        , alternate_label(std::move(alternate_label_))
        , alternate(std::move(alternate_))
    {
    }

    std::string title;
    std::string message;
    std::string confirm_label;
    /// Runs once, when the user confirms.
    std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)> action;
    /// A second way to go on, between Cancel and the confirming button; none when empty.
    std::string alternate_label;
    std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)> alternate;
};

} // namespace tarvo_ui::view
