#include "tarvo-ui/view/vault/placeholder/render.hpp"

#include "tarvo-ui/view/chrome/widgets.hpp"

namespace tarvo_ui::view::vault::placeholder {

ui::Div render_placeholder(const components::Look& look, const PlaceholderData& data)
{
    return chrome::placeholder(look, data.title, data.text);
}

} // namespace tarvo_ui::view::vault::placeholder
