#pragma once

// The handlers a window's keystroke router asks at its fixed steps: what dialogs, prompts,
// pages, lists and side panels register so that they take their keys in the router's order.
// The router owns the steps that belong to the session tabs (the database tab, focus cycling,
// the shortcut table, the find field and the terminal); everything else is registered here by
// the part that draws it, once, when the window's main view is built. Each handler decides from
// the window's state whether its part is open and passes when it is not.
// Threading: UI thread only.

#include "ui/keystroke.hpp"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::sessions {

class SessionWindow;

/// Where a handler is asked, in the router's order.
enum class KeySlot : std::uint8_t {
    Question, // a question shown without the keys: the chord that moves them to it (open: a
              // connection question that has the keys)
    SidePanel, // the terminal side panel's fields, while the panel is shown
    Recording, // a shortcut being recorded on the settings page
    Modal, // a chord of the shortcut table while a modal question is open: held there
    Devices, // Escape while the Devices page's dialog is open
    Confirm, // the confirmation dialog
    Prompts, // connection and text prompts
    Lists, // the list of the vault page shown
    Overlays, // Escape for menus and overlays, after the application shortcuts
    Terminal, // the focused terminal's tab, before the key is written to it
};

enum class KeyResult : std::uint8_t {
    Pass, // not this handler's key: the next handler, then the router's next step
    Consumed, // taken: propagation stops
    ToTerminal, // not taken, and the steps up to the terminal's do not apply
};

using KeyHandler = std::function<KeyResult(SessionWindow&, const ui::Keystroke&)>;
/// Whether the handler's part (a prompt, a dialog) is open; asked by steps that depend on it.
using OpenCheck = std::function<bool(SessionWindow&)>;
/// Runs an application shortcut id that belongs to a page or the main view; true when taken.
using ShortcutHandler = std::function<bool(SessionWindow&, std::string_view id)>;

class KeyChain {
public:
    void add(KeySlot slot, KeyHandler handler, OpenCheck open = {})
    {
        keys_.push_back({ slot, std::move(handler), std::move(open) });
    }
    void add_shortcuts(ShortcutHandler handler) { shortcuts_.push_back(std::move(handler)); }

    /// Asks the slot's handlers in registration order; the first that does not pass decides.
    KeyResult offer(KeySlot slot, SessionWindow& window, const ui::Keystroke& key) const
    {
        for (const auto& e : keys_)
            if (e.slot == slot)
                if (auto r = e.handler(window, key); r != KeyResult::Pass)
                    return r;
        return KeyResult::Pass;
    }
    /// Whether a handler of the slot reports its part open.
    bool open(KeySlot slot, SessionWindow& window) const
    {
        for (const auto& e : keys_)
            if (e.slot == slot && e.open && e.open(window))
                return true;
        return false;
    }
    bool offer_shortcut(SessionWindow& window, std::string_view id) const
    {
        for (const auto& handler : shortcuts_)
            if (handler(window, id))
                return true;
        return false;
    }

private:
    struct Entry {
        KeySlot slot;
        KeyHandler handler;
        OpenCheck open;
    };
    std::vector<Entry> keys_;
    std::vector<ShortcutHandler> shortcuts_;
};

} // namespace tarvo_ui::view::sessions
