// The Hosts page's frame: the list column, the panel beside it and what floats over them.

#include "tarvo-ui/view/vault/hosts/render.hpp"

#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;

    ui::Div empty_state(const Look& look, const tarvo_state::hosts::EmptyList& empty)
    {
        // Takes the theme and the scaling function out of the look; lengths go through sz so that
        // they follow the zoom.
        const auto& [t, sz] = look;
        // A scroll box: when the column is too short for the text (a large zoom), the centred
        // text starts at its top and scrolls instead of rising over the count line.
        return ui::div()
            .id("hosts_empty_state")
            .flex_1()
            .min_h(0)
            .overflow_y_scroll()
            .flex()
            .flex_col()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .px(sz(24))
            .child(ui::div()
                       .text_size(sz(15))
                       .font_weight(600)
                       .text_color(col(t.foreground.emphasis))
                       .child(empty.title))
            .child(components::caption(look, empty.caption));
    }

    ui::Div list_column(const Look& look, const PageData& d, const PageActions& a)
    {
        const auto& sz = look.sz;
        // The column takes the width the panel leaves. The zero minimum sizes let it shrink below
        // its content's natural size; otherwise long rows could push the panel aside.
        auto column = ui::div()
                          .flex_1()
                          .min_w(0)
                          .min_h(0)
                          .flex()
                          .flex_col()
                          .child(render_search_bar(look, d.search_bar, a.connect))
                          .child(render_group_filter_row(look, d.group_filter, a.group_filter))
                          .child(render_actions_row(look, d.actions_row, a.actions_row))
                          .child(ui::div()
                                     .flex()
                                     .flex_col()
                                     .flex_none()
                                     .justify_center()
                                     .min_h(sz(30))
                                     .py(sz(4))
                                     .px(sz(16))
                                     .child(components::caption(look, d.count)));
        // Exactly one of the two is added, and it comes last so that it lies under the bars and
        // the count line. An engaged d.empty decides, so the list data is not looked at in that
        // case.
        if (d.empty)
            column.child(empty_state(look, *d.empty));
        else
            column.child(render_host_list(look, d.list, a.list));
        return column;
    }

} // namespace

ui::AnyElement render_page(const Look& look, const PageData& d, const PageActions& a)
{
    // Positioned as relative so that the absolute popover catcher below is measured against the
    // page and covers the column and the panel alike.
    auto root = ui::div()
                    .id("hosts_page")
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .flex()
                    .flex_row()
                    .relative()
                    .child(list_column(look, d, a));
    // The variant holds one alternative, so at most one panel is drawn beside the list. With
    // monostate no branch matches and the column has the full width.
    if (const auto* cloud = std::get_if<cloud_import::PanelData>(&d.panel))
        root.child(cloud_import::render_panel(look, *cloud, a.cloud));
    else if (const auto* serial = std::get_if<SerialFormData>(&d.panel))
        root.child(render_serial_form(look, *serial, a.serial));
    else if (const auto* inspector = std::get_if<InspectorData>(&d.panel))
        root.child(render_inspector(look, *inspector, a.inspector));
    // An invisible layer over the whole page that turns a click beside an open popover into a
    // dismissal. It is deferred so that it is painted after the normal content and receives the
    // click before the controls underneath. An open picker has to be drawn above this layer to get
    // its own clicks.
    if (d.popover)
        root.child(ui::deferred(ui::div()
                                    .id("hosts_popover_catcher")
                                    .absolute()
                                    .inset(0)
                                    .on_click(click(a.dismiss_popovers)))
                       .priority(1));
    // The pointer serves as the open flag as well: it is null while the dialog is closed, and
    // otherwise gives the name input to draw.
    if (d.new_group)
        root.child(render_new_group_dialog(look, *d.new_group, a.new_group));
    return ui::into_element(std::move(root));
}

} // namespace tarvo_ui::view::vault::hosts
