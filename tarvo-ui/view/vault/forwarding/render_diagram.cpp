/*
 * Draws an animated picture of a port forward: three icon nodes joined by two links, with a row of
 * names and ports underneath. A repeating three-second animation supplies a progress value, which
 * is turned into one frame of lit, glow, link and packet values, and the whole element tree is
 * rebuilt from that frame. The helpers depend on their arguments alone, so no drawing state is
 * carried from one frame to the next. The caption row mirrors the geometry of the node row, so
 * widths and gaps in the two must change together.
 */
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/forwarding/render_parts.hpp"
#include "ui/animation.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::forwarding {

using components::col;
using namespace parts;

namespace {

    // The two flags act separately: lit colours the border and the icon, while glow swaps only the
    // background for the dim colour. A node can therefore be lit without glowing.
    ui::Div diagram_node(
        const Look& look, std::string_view icon, bool lit, bool glow, ui::Hsla color, ui::Hsla dim)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .flex_none()
            .w(sz(42))
            .h(sz(42))
            .flex()
            .items_center()
            .justify_center()
            .rounded(sz(11))
            .bg(glow ? dim : col(theme.surface.raised))
            .border(1)
            .border_color(lit ? color : col(theme.stroke.control))
            .child(components::icon(look, icon, lit ? color : col(theme.foreground.secondary), 18));
    }

    // The link takes whatever width the fixed-size nodes leave over and shares their height of 42,
    // so its line, at 20 to 22, runs through the middle of the nodes. When full is false the line
    // keeps its colour but drops to 30% of its own alpha, so an alpha of 1 becomes 0.3.
    ui::Div diagram_link(const Look& look, std::string_view label, ui::Hsla line, bool full,
        std::optional<double> packet, ui::Hsla color)
    {
        const auto& [theme, sz] = look;
        auto link
            = ui::div()
                  .flex_1()
                  .min_w(0)
                  .h(sz(42))
                  .relative()
                  .child(
                      ui::div().absolute().top(sz(20)).left(0).right(0).h(sz(2)).rounded_full().bg(
                          with_alpha(line, full ? line.a : line.a * 0.3F)))
                  .child(ui::div().absolute().top(0).left(0).right(0).flex().justify_center().child(
                      chrome::mono(look, label)));
        // The packet hangs on a zero-width anchor at its position along the link. The 16-wide halo
        // is shifted left by 8, so its centre and not its edge marks the position. Vertically, 13
        // plus half of 16 gives 21, the centre of the line drawn above.
        if (packet)
            link.child(ui::div()
                           .absolute()
                           .top(sz(13))
                           .left(ui::pct(static_cast<float>(*packet)))
                           .w(0)
                           .h(sz(16))
                           .child(ui::div()
                                      .absolute()
                                      .top(0)
                                      .left(sz(-8))
                                      .w(sz(16))
                                      .h(sz(16))
                                      .rounded_full()
                                      .flex()
                                      .items_center()
                                      .justify_center()
                                      .bg(with_alpha(color, 0.25F))
                                      .child(dot(look, 8, color))));
        return link;
    }

    // The column is 78 wide but has side margins of -18, so it takes up 78 - 36 = 42 in the row,
    // exactly the width of a node. That keeps each caption centred under its node while the text
    // gets more room. Changing the node size means changing these two numbers as well.
    ui::Div diagram_label(const Look& look, std::string_view name, bool lit,
        std::optional<std::string> port, ui::Hsla color)
    {
        const auto& [theme, sz] = look;
        auto column = ui::div()
                          .flex_none()
                          .flex()
                          .flex_col()
                          .items_center()
                          .gap(sz(1))
                          .w(sz(78))
                          .mx(sz(-18))
                          .child(ui::div()
                                     .text_size(sz(10.5F))
                                     .line_height(sz(14))
                                     .text_center()
                                     .text_color(lit ? col(theme.foreground.primary)
                                                     : col(theme.foreground.secondary))
                                     .child(std::string(name)));
        // Without a port the column has just the name; with one, a port of 8080 reads ":8080".
        if (port)
            column.child(mono_text(look, ":" + *port, 10, color));
        return column;
    }

    // The listen port is captioned under the first node and the destination under the last; the
    // middle node never gets one.
    ui::Div diagram_frame(const Look& look, fw::ForwardKind kind,
        const std::optional<std::string>& listen, const std::optional<std::string>& destination,
        double p)
    {
        const auto& [theme, sz] = look;
        const auto nodes = fw::diagram_nodes(kind);
        const auto k = fw::kind_look(kind);
        const ui::Hsla color = hex(k.color);
        const ui::Hsla dim = hex(k.dim);
        // Computed once per call, so nodes, links and captions all show the same moment of the
        // animation.
        const auto f = fw::diagram_frame(p);
        // The side padding of 32 also absorbs the 18 by which the outer captions stick out past
        // their nodes, leaving 14 to the border.
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(6))
            .px(sz(32))
            .py(sz(14))
            .rounded(sz(9))
            .bg(col(theme.surface.input))
            .border(1)
            .border_color(col(theme.stroke.default_))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(6))
                       .child(diagram_node(look, nodes.icons[0], f.lit[0], f.glow[0], color, dim))
                       .child(diagram_link(look, "SSH", col(theme.accent.solid), f.link_full[0],
                           f.packet[0], color))
                       .child(diagram_node(look, nodes.icons[1], f.lit[1], f.glow[1], color, dim))
                       .child(diagram_link(
                           look, nodes.second_link, color, f.link_full[1], f.packet[1], color))
                       .child(diagram_node(look, nodes.icons[2], f.lit[2], f.glow[2], color, dim)))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_start()
                       .gap(sz(6))
                       .child(diagram_label(look, nodes.names[0], true, listen, color))
                       .child(ui::div().flex_1().min_w(0))
                       .child(diagram_label(look, nodes.names[1], f.lit[1], std::nullopt, color))
                       .child(ui::div().flex_1().min_w(0))
                       .child(diagram_label(look, nodes.names[2], f.lit[2], destination, color)));
    }

} // namespace

// The id names the animation, so diagrams that can appear in the same view should be given
// different ones.
ui::AnyElement render_diagram(const Look& look, std::string id, fw::ForwardKind kind,
    std::optional<std::string> listen, std::optional<std::string> destination)
{
    // The callback holds its own copies of the theme, scale and ports, because it is called for
    // later frames, when the look reference may no longer be valid. The Div handed to it is
    // ignored, since each frame builds a new tree.
    return ui::into_element(ui::with_animation(std::move(id),
        ui::Animation { std::chrono::seconds(3) }.repeating(), ui::div(),
        [theme = look.theme, sz = look.sz, kind, listen, destination](ui::Div, float p) {
            return diagram_frame(Look { theme, sz }, kind, listen, destination, p);
        }));
}

} // namespace tarvo_ui::view::vault::forwarding
