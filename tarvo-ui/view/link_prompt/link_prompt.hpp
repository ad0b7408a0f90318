#pragma once

// The prompt in which the user compares a sibling app's pairing code and allows or denies the
// link. Every window with an open vault draws it from the one pending pairing
// (tarvo-ui/pairing.hpp), so all windows show and drop it together; it keeps no state of its own
// and takes no keyboard focus. Its builder, and the thin controller that fills it.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/link_prompt/window.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::link_prompt {

struct PromptSection {
    const char* heading;
    std::vector<const char*> items;
    bool stays_here; // a lock icon (stays in Torvane) rather than a check (the app may)
};

/// The texts of the prompt for one kind of asking app.
struct PromptCopy {
    std::string title;
    std::string body;
    const char* icon;
    std::vector<PromptSection> sections;
    std::optional<std::string> description;
    std::optional<std::string> footnote;
};

/// The copy for the client "pellury" (exactly), else the one naming `name`.
PromptCopy copy_for(const std::string& client, const std::string& name);

/// What the prompt shows: the asking app, the code to compare and the vault it would link.
struct PromptData {
    std::string client;
    std::string name;
    std::string code;
    std::string vault;
    std::size_t hosts = 0;
};
struct PromptActions {
    components::ClickHandler deny;
    components::ClickHandler allow;
};
/// The prompt over its scrim; a click on the backdrop neither answers nor closes it.
ui::AnyElement render_prompt(
    const components::Look& look, const PromptData& data, const PromptActions& actions);

/// The prompt while a pairing waits and the window has a vault open.
std::optional<ui::AnyElement> render(LinkPromptWindow& window);

} // namespace tarvo_ui::view::link_prompt
