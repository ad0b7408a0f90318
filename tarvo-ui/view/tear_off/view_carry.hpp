#pragma once

// The carry of tabs between windows over the main view type V, as the free functions the
// window layer's carry finds by argument-dependent lookup (release_item, hand_over, adopt,
// focus_active_tab, has_tabs). V holds the session state named in view_window.hpp.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/view_window.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"

namespace tarvo_ui::view {

template <class V>
concept HoldsSessionTabs = requires(V& v)
{
    v.tabs;
    v.closed_tabs;
    v.find;
    v.window;
};

template <HoldsSessionTabs V>
std::optional<tear_off::Moved> release_item(
    V& v, const tarvo_state::workspaces::StripItem& item, ui::Context<V>& cx)
{
    sessions::ViewSessionWindow<V> sw(v, *v.window, cx);
    return tear_off::release_item(sw, item);
}

template <HoldsSessionTabs V> tear_off::Moved hand_over(V& v, ui::Context<V>& cx)
{
    sessions::ViewSessionWindow<V> sw(v, *v.window, cx);
    return tear_off::hand_over(sw);
}

template <HoldsSessionTabs V>
void adopt(V& v, tear_off::Moved moved, ui::Window& w, ui::Context<V>& cx)
{
    sessions::ViewSessionWindow<V> sw(v, w, cx);
    tear_off::adopt(sw, std::move(moved));
}

template <HoldsSessionTabs V> void focus_active_tab(V& v, ui::Window& w, ui::Context<V>& cx)
{
    sessions::ViewSessionWindow<V> sw(v, w, cx);
    sessions::focus_active_tab(sw);
}

template <HoldsSessionTabs V> bool has_tabs(const V& v)
{
    return !v.tabs.empty();
}

} // namespace tarvo_ui::view
