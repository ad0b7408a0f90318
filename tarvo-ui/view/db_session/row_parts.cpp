// The pieces of the database tab's key, column and index rows.

#include "tarvo-ui/view/db_session/row_parts.hpp"

#include "tarvo-ui/view/components/text.hpp"
#include "ui/div.hpp"

namespace tarvo_ui::view::db_session {

ui::Div index_glyph(const components::Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .w(sz(13))
        .text_size(sz(12))
        .font_weight(600)
        .italic()
        .text_color(components::col(t.foreground.secondary))
        .child("i");
}

} // namespace tarvo_ui::view::db_session
