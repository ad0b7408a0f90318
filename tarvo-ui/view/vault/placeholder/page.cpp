#include "tarvo-ui/view/vault/placeholder/page.hpp"

namespace tarvo_ui::view::vault::placeholder {

Page page(
    VaultPage id, std::string label, std::string icon, std::string command, PlaceholderData data)
{
    Page p;
    p.id = id;
    p.label = std::move(label);
    p.icon = std::move(icon);
    p.command = std::move(command);
    // The controller: the data of this frame from the window's state (here, fixed texts).
    p.render = [data = std::move(data)](VaultWindow& window) {
        return ui::into_element(render_placeholder(window.look(), data));
    };
    return p;
}

} // namespace tarvo_ui::view::vault::placeholder
