#include "tarvo-ui/view/vault/forwarding/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "ui/animation.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarvo_ui::view::vault::forwarding {

using components::col;

namespace {

    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    ClickHandler on(Action action)
    {
        return [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (action)
                action(app);
        };
    }

    ui::Hsla hex(std::string_view text)
    {
        return col(tarvo_ui::theme::hex(text));
    }

    ui::Hsla with_alpha(ui::Hsla c, float a)
    {
        c.a = a;
        return c;
    }

    std::string upper(std::string_view text)
    {
        std::string out(text);
        for (char& c : out)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }

    ui::Div dot(const Look& look, float side, ui::Hsla fill)
    {
        return ui::div().w(look.sz(side)).h(look.sz(side)).flex_none().rounded_full().bg(fill);
    }

    ui::Div mono_text(const Look& look, std::string_view text, float size, ui::Hsla color)
    {
        return ui::div()
            .font_family(components::MONO_FAMILY)
            .text_size(look.sz(size))
            .text_color(color)
            .child(std::string(text));
    }

    /// The 34 by 18 switch of the list rows and the autostart line.
    ui::Div toggle_switch(const Look& look, std::string_view id_name,
        std::optional<std::int64_t> index, bool on_state, Action action)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        ui::ElementId id = index ? ui::ElementId(std::string(id_name), *index)
                                 : ui::ElementId(std::string(id_name));
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .w(sz(34))
            .h(sz(18))
            .p(sz(2))
            .flex_none()
            .rounded_full()
            .cursor_pointer()
            .bg(on_state ? col(tints.toggle_fill) : col(theme.stroke.control))
            .when(on_state, [](ui::Div d) { return std::move(d).justify_end(); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on(std::move(action)))
            .child(ui::div().w(sz(14)).h(sz(14)).rounded_full().bg(
                on_state ? col(tints.toggle_knob) : col(theme.foreground.secondary)));
    }

    ui::Div labelled(const Look& look, std::string_view caption, ui::AnyElement control)
    {
        return ui::div()
            .flex()
            .flex_col()
            .gap(look.sz(5))
            .child(components::caption(look, caption))
            .child(std::move(control));
    }

    ui::Div square_button(const Look& look, std::string id, std::string_view icon, Action action)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .id(std::move(id))
            .w(sz(28))
            .h(sz(28))
            .flex()
            .items_center()
            .justify_center()
            .rounded(sz(7))
            .cursor_pointer()
            .flex_none()
            .text_color(col(theme.foreground.secondary))
            .hover([h = col(theme.interaction.hover_background), p = col(theme.foreground.primary)](
                       ui::Style& s) {
                s.bg(h);
                s.text_color(p);
            })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on(std::move(action)))
            .child(components::icon(look, icon, col(theme.foreground.secondary), 14));
    }

    // ----- list -----

    ui::Div render_row(
        const Look& look, const RowData& row, std::int64_t index, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        const auto kind = fw::kind_look(row.kind);
        auto first_line = ui::div().flex().flex_row().items_center().gap(sz(8)).child(
            ui::div()
                .text_size(sz(13))
                .font_weight(500)
                .text_color(col(theme.foreground.emphasis))
                .truncate()
                .child(row.label));
        if (row.autostart)
            first_line.child(chrome::mono(look, "autostart"));
        auto card
            = components::card(look, ui::ElementId("fwd_rule", index), row.selected)
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(12))
                  .h(sz(56))
                  .px(sz(12))
                  .flex_none()
                  .on_click([select = a.select, id = row.id](
                                const ui::ClickEvent&, ui::Window&, ui::App& app) {
                      if (select)
                          select(app, id);
                  })
                  .child(components::tile(look, kind.letter, kind.color, kind.dim, kind.border, 32))
                  .child(
                      ui::div()
                          .flex_1()
                          .min_w(0)
                          .flex()
                          .flex_col()
                          .gap(sz(3))
                          .child(std::move(first_line))
                          .child(mono_text(look, row.route, 11.5F, col(theme.foreground.secondary))
                                     .truncate()));
        if (row.live)
            card.child(ui::div()
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(6))
                           .child(dot(look, 7, col(theme.status.success.foreground)))
                           .child(chrome::mono(look, "on")));
        card.child(toggle_switch(
            look, "fwd_toggle", index, row.live, [toggle = a.toggle, id = row.id](ui::App& app) {
                if (toggle)
                    toggle(app, id);
            }));
        return card;
    }

    ui::Div render_section(
        const Look& look, const SectionData& s, std::int64_t index, const ListActions& a)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .id(ui::ElementId("fwd_section", index))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(30))
            .px(sz(6))
            .flex_none()
            .cursor_pointer()
            .on_click(
                [fold = a.fold, key = s.key](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (fold)
                        fold(app, key);
                })
            .child(components::icon(look,
                s.folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                col(theme.foreground.placeholder), 10))
            .child(dot(look, 8, hex(s.color)))
            .child(ui::div()
                       .text_size(sz(12))
                       .font_weight(600)
                       .text_color(col(theme.foreground.primary))
                       .child(s.title))
            .child(mono_text(look, std::to_string(s.count), 11, col(theme.foreground.placeholder)))
            .child(ui::div().flex_1().min_w(0).h(1).bg(col(theme.stroke.default_)));
    }

    // ----- filters -----

    ui::Div outline_look(const Look& look, ui::Div d)
    {
        const auto& [theme, sz] = look;
        return std::move(d)
            .flex()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .text_color(col(theme.foreground.primary))
            .border(1)
            .border_color(col(theme.stroke.control))
            .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); });
    }

    ui::Div render_picker(const Look& look, const FiltersData& d, const FiltersActions& a)
    {
        const auto& [theme, sz] = look;
        auto surface
            = components::menu_surface(look)
                  .id("fwd_picker")
                  .w(sz(280))
                  .on_mouse_down_out([dismiss = a.dismiss_picker](
                                         const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                      if (dismiss)
                          dismiss(app);
                  });
        if (d.group_query)
            surface.child(components::input_frame(look, *d.group_query,
                ui::into_element(components::icon(
                    look, "icons/search.svg", col(theme.foreground.placeholder), 13)))
                              .min_h(sz(30))
                              .mb(sz(4)));
        for (std::size_t i = 0; i < d.picker_rows.size(); ++i) {
            const auto& g = d.picker_rows[i];
            auto row = ui::div()
                           .id(ui::ElementId("fwd_picker_row", static_cast<std::int64_t>(i)))
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(10))
                           .h(sz(32))
                           .px(sz(10))
                           .rounded(sz(6))
                           .cursor_pointer()
                           .text_size(sz(13))
                           .text_color(col(theme.foreground.primary))
                           .when(d.highlight == i,
                               [bg = col(theme.interaction.selected_background)](
                                   ui::Div r) { return std::move(r).bg(bg); })
                           .hover([bg = col(theme.interaction.selected_background)](
                                      ui::Style& s) { s.bg(bg); })
                           .on_mouse_down(ui::MouseButton::Left, stop)
                           .on_click([toggle = a.toggle_group, id = g.id](
                                         const ui::ClickEvent&, ui::Window&, ui::App& app) {
                               if (toggle)
                                   toggle(app, id);
                           })
                           .child(dot(look, 8, hex(g.color)))
                           .child(ui::div().flex_1().min_w(0).truncate().child(g.name))
                           .child(chrome::mono(look, std::to_string(g.count)));
            if (g.chosen)
                row.child(
                    components::icon(look, "icons/check.svg", col(theme.accent.foreground), 13));
            surface.child(std::move(row));
        }
        if (d.picker_rows.empty())
            surface.child(ui::div().px(sz(10)).py(sz(6)).child(components::caption(
                look, d.vault_has_rules ? "No groups match." : "No rules yet.")));
        surface.child(
            ui::div()
                .px(sz(10))
                .py(sz(6))
                .border_t(1)
                .border_color(col(theme.stroke.default_))
                .child(chrome::mono(look, "\u2191\u2193 move   \u21b5 toggle   esc close")));
        return surface;
    }

    // ----- form -----

    ui::Div input_box(const Look& look, const ui::Entity<TextInput>* input)
    {
        if (!input)
            return ui::div();
        return components::input_frame(look, *input);
    }

    std::vector<components::Segment> kind_segments(
        fw::ForwardKind current, const std::function<void(ui::App&, fw::ForwardKind)>& pick)
    {
        std::vector<components::Segment> out;
        for (auto kind :
            { fw::ForwardKind::Local, fw::ForwardKind::Remote, fw::ForwardKind::Dynamic })
            out.push_back({ fw::segment_label(kind),
                [pick, kind](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (pick)
                        pick(app, kind);
                },
                kind == current });
        return out;
    }

    ui::Div render_explainer(const Look& look, std::string id, fw::ForwardKind kind,
        std::optional<std::string> listen, std::optional<std::string> destination)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(10))
            .child(render_diagram(
                look, std::move(id), kind, std::move(listen), std::move(destination)))
            .child(ui::div()
                       .text_size(sz(12.5F))
                       .line_height(sz(19))
                       .text_color(col(theme.foreground.secondary))
                       .child(std::string(fw::form_labels(kind).explanation)));
    }

    ui::Div render_via(const Look& look, const FormData& d, const FormActions& a)
    {
        const auto& [theme, sz] = look;
        auto field
            = ui::div()
                  .id("fwd_via")
                  .tab_stop()
                  .track_focus(d.via_field)
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .h(sz(32))
                  .px(sz(10))
                  .rounded(sz(8))
                  .cursor_pointer()
                  .bg(col(theme.surface.input))
                  .border(1)
                  .border_color(col(theme.stroke.control))
                  .text_size(sz(13))
                  .focus(components::focus_ring(theme))
                  .on_mouse_down(ui::MouseButton::Left, stop)
                  .on_click(on(a.toggle_via))
                  .child(components::icon(
                      look, "icons/server.svg", col(theme.foreground.secondary), 13))
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .truncate()
                             .text_color(d.via.placeholder ? col(theme.foreground.placeholder)
                                                           : col(theme.foreground.primary))
                             .child(d.via.text))
                  .child(components::icon(
                      look, "icons/chevron_down.svg", col(theme.foreground.secondary), 10));
        auto holder = ui::div().relative().child(std::move(field));
        if (!d.via_open)
            return holder;
        auto menu = components::menu_surface(look)
                        .id("fwd_via_picker")
                        .w(sz(300))
                        .on_mouse_down_out([toggle = a.toggle_via](const ui::MouseDownEvent&,
                                               ui::Window&, ui::App& app) {
                            if (toggle)
                                toggle(app);
                        });
        if (d.via_query)
            menu.child(components::input_frame(look, *d.via_query,
                ui::into_element(components::icon(
                    look, "icons/search.svg", col(theme.foreground.placeholder), 13)))
                           .min_h(sz(30))
                           .mb(sz(4)));
        for (std::size_t i = 0; i < d.via_rows.size(); ++i) {
            const auto& row = d.via_rows[i];
            auto line = ui::div()
                            .id(ui::ElementId("hosts_row", static_cast<std::int64_t>(i)))
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(8))
                            .h(sz(34))
                            .px(sz(10))
                            .rounded(sz(6))
                            .cursor_pointer()
                            .text_size(sz(13))
                            .text_color(col(theme.foreground.primary))
                            .when(row.selected,
                                [bg = col(theme.interaction.selected_background)](
                                    ui::Div r) { return std::move(r).bg(bg); })
                            .hover([bg = col(theme.interaction.hover_background)](
                                       ui::Style& s) { s.bg(bg); })
                            .on_mouse_down(ui::MouseButton::Left, stop)
                            .on_click([choose = a.choose_via, id = row.host](
                                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                if (choose)
                                    choose(app, id);
                            })
                            .child(ui::div().flex_1().min_w(0).truncate().child(row.title));
            if (row.badge)
                line.child(components::caption(look, *row.badge));
            line.child(chrome::mono(look, row.detail));
            menu.child(std::move(line));
        }
        if (d.via_rows.empty())
            menu.child(
                ui::div().px(sz(10)).py(sz(6)).child(components::caption(look, "No hosts match.")));
        holder.child(
            ui::deferred(ui::anchored().offset({ 0, sz(36) }).child(std::move(menu))).priority(2));
        return holder;
    }

    ui::Div render_form(const Look& look, const FormData& d, const FormActions& a)
    {
        const auto& [theme, sz] = look;
        const auto labels = fw::form_labels(d.draft.kind);
        auto form = components::scroll_column("fwd_form").flex().flex_col().gap(sz(18)).p(sz(16));
        if (d.live_line)
            form.child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .px(sz(10))
                    .py(sz(8))
                    .rounded(sz(8))
                    .bg(col(theme.surface.raised))
                    .border(1)
                    .border_color(col(theme.stroke.default_))
                    .child(dot(look, 8,
                        d.live_line->listening ? col(theme.status.success.foreground)
                                               : col(theme.status.warning.foreground)))
                    .child(mono_text(look, d.live_line->text, 11, col(theme.foreground.secondary))
                               .id("fwd_live")
                               .flex_1()));
        auto group_chip = ui::div()
                              .flex()
                              .flex_row()
                              .items_center()
                              .gap(sz(8))
                              .h(sz(32))
                              .px(sz(10))
                              .rounded(sz(8))
                              .bg(col(theme.surface.raised))
                              .border(1)
                              .border_color(col(theme.stroke.default_))
                              .text_size(sz(13))
                              .text_color(col(theme.foreground.secondary));
        if (d.group.name)
            group_chip.child(dot(look, 8, hex(d.group.color.value_or(""))))
                .child(ui::div().text_color(col(theme.foreground.primary)).child(*d.group.name));
        else
            group_chip.child("Ungrouped");
        group_chip.child(ui::div().flex_1()).child(chrome::mono(look, "from host"));
        const auto listen = fw::diagram_port(d.draft.listen_port);
        const auto destination = d.draft.kind == fw::ForwardKind::Dynamic
            ? std::nullopt
            : fw::diagram_port(d.draft.dest_port);
        form.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(10))
                       .child(components::field_label(look, "RULE"))
                       .child(labelled(look, "Label", ui::into_element(input_box(look, d.label))))
                       .child(labelled(look, "Type",
                           ui::into_element(components::segmented(
                               look, "fwd_kind_form", kind_segments(d.draft.kind, a.kind)))))
                       .child(render_explainer(
                           look, "fwd_explainer_form", d.draft.kind, listen, destination))
                       .child(labelled(look, "Group", ui::into_element(std::move(group_chip)))));
        form.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(10))
                       .child(components::field_label(look, upper(labels.listen)))
                       .child(ui::div()
                                  .flex()
                                  .flex_row()
                                  .gap(sz(8))
                                  .child(labelled(look, "Port",
                                      ui::into_element(input_box(look, d.listen_port)))
                                             .w(sz(100))
                                             .flex_none())
                                  .child(labelled(look, "Bind address",
                                      ui::into_element(input_box(look, d.bind_addr)))
                                             .flex_1())));
        form.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(10))
                       .child(components::field_label(look, upper(labels.via)))
                       .child(render_via(look, d, a)));
        if (labels.destination)
            form.child(ui::div()
                           .flex()
                           .flex_col()
                           .gap(sz(10))
                           .child(components::field_label(look, upper(*labels.destination)))
                           .child(ui::div()
                                      .flex()
                                      .flex_row()
                                      .gap(sz(8))
                                      .child(labelled(look, "Address",
                                          ui::into_element(input_box(look, d.dest_host)))
                                                 .flex_1())
                                      .child(labelled(look, "Port",
                                          ui::into_element(input_box(look, d.dest_port)))
                                                 .w(sz(100))
                                                 .flex_none())));
        form.child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(12))
                       .pt(sz(4))
                       .child(ui::div()
                                  .flex_1()
                                  .flex()
                                  .flex_col()
                                  .gap(sz(2))
                                  .child(ui::div()
                                             .text_size(sz(13))
                                             .text_color(col(theme.foreground.primary))
                                             .child("Start with the host"))
                                  .child(components::caption(
                                      look, "Runs whenever a terminal to the host connects.")))
                       .child(toggle_switch(look, "fwd_autostart", std::nullopt, d.draft.autostart,
                           a.toggle_autostart)));
        return form;
    }

    ui::Div stop_button(const Look& look, std::string id, std::string_view label, Action action)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .flex()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .bg(col(tints.danger_fill))
            .text_color(col(tints.danger_text))
            .border(1)
            .border_color(col(tints.danger_border))
            .hover([h = col(tints.danger_hover)](ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(theme))
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on(std::move(action)))
            .child(std::string(label));
    }

    ui::Div render_footer(const Look& look, const FormData& d, const FormActions& a)
    {
        const auto& [theme, sz] = look;
        auto bar
            = ui::div().flex().flex_row().gap(sz(8)).p(sz(14)).flex_none().border_t(1).border_color(
                col(theme.stroke.default_));
        const auto& f = d.footer;
        if (!f.saved_rule) {
            bar.child(
                (f.can_save ? components::button(look, "fwd_save", "Save rule", false, on(a.save))
                            : components::disabled_button(look, "Save rule"))
                    .flex_1());
            return bar;
        }
        bar.child(f.can_save
                ? components::button(look, "fwd_save_changes", "Save changes", true, on(a.save))
                : components::disabled_button(look, "Save changes"));
        bar.child(
            (f.live ? stop_button(look, "fwd_stop", "Stop forwarding", a.stop)
                    : components::button(look, "fwd_start", "Start forwarding", false, on(a.start)))
                .flex_1());
        return bar;
    }

    // ----- diagram -----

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
        if (port)
            column.child(mono_text(look, ":" + *port, 10, color));
        return column;
    }

    ui::Div diagram_frame(const Look& look, fw::ForwardKind kind,
        const std::optional<std::string>& listen, const std::optional<std::string>& destination,
        double p)
    {
        const auto& [theme, sz] = look;
        const auto nodes = fw::diagram_nodes(kind);
        const auto k = fw::kind_look(kind);
        const ui::Hsla color = hex(k.color);
        const ui::Hsla dim = hex(k.dim);
        const auto f = fw::diagram_frame(p);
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

ui::AnyElement render_diagram(const Look& look, std::string id, fw::ForwardKind kind,
    std::optional<std::string> listen, std::optional<std::string> destination)
{
    return ui::into_element(ui::with_animation(std::move(id),
        ui::Animation { std::chrono::seconds(3) }.repeating(), ui::div(),
        [theme = look.theme, sz = look.sz, kind, listen, destination](ui::Div, float p) {
            return diagram_frame(Look { theme, sz }, kind, listen, destination, p);
        }));
}

ui::AnyElement render_list(const Look& look, const ListData& d, const ListActions& a)
{
    const auto& [theme, sz] = look;
    if (!d.vault_has_rules)
        return ui::into_element(
            ui::div()
                .flex_1()
                .min_w(0)
                .flex()
                .flex_col()
                .items_center()
                .justify_center()
                .gap(sz(10))
                .child(components::icon(
                    look, "icons/forward.svg", col(theme.foreground.placeholder), 28))
                .child(ui::div()
                           .text_size(sz(15))
                           .font_weight(600)
                           .text_color(col(theme.foreground.emphasis))
                           .child("No forwarding rules"))
                .child(components::caption(
                    look, "A rule opens a port here or on a host and carries it over SSH."))
                .child(ui::div().mt(sz(6)).child(components::button(
                    look, "fwd_empty_new", "New forwarding", false, on(a.new_rule)))));
    if (d.sections.empty())
        return ui::into_element(
            ui::div().flex_1().min_w(0).flex().items_center().justify_center().child(
                components::caption(look, "No rules match.")));
    auto list
        = components::scroll_column("fwd_list").flex().flex_col().gap(sz(6)).p(sz(14)).min_w(0);
    std::int64_t row_index = 0;
    for (std::size_t i = 0; i < d.sections.size(); ++i) {
        const auto& s = d.sections[i];
        list.child(render_section(look, s, static_cast<std::int64_t>(i), a));
        for (const auto& row : s.rows)
            list.child(render_row(look, row, row_index++, a));
    }
    return ui::into_element(std::move(list));
}

ui::Div render_filters(const Look& look, const FiltersData& d, const FiltersActions& a)
{
    const auto& [theme, sz] = look;
    auto bar = ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(8))
                   .h(sz(44))
                   .px(sz(14))
                   .flex_none()
                   .border_b(1)
                   .border_color(col(theme.stroke.default_));
    bar.child(components::button(look, "fwd_new", "New forwarding", false, on(a.new_rule)));
    auto filter = outline_look(look, ui::div().id("fwd_filter").tab_stop())
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(on(a.toggle_picker))
                      .child("Filter")
                      .child(components::icon(
                          look, "icons/filter.svg", col(theme.foreground.secondary), 12));
    if (!d.filter_chord.empty())
        filter.child(chrome::mono(look, d.filter_chord));
    auto wrapper = ui::div().relative().child(std::move(filter));
    if (d.picker_open)
        wrapper.child(ui::deferred(ui::anchored()
                                       .offset({ 0, sz(34) })
                                       .fit(ui::Fit::SnapToWindowWithMargin)
                                       .child(render_picker(look, d, a)))
                          .priority(2));
    bar.child(std::move(wrapper));
    for (std::size_t i = 0; i < d.chips.size(); ++i) {
        const auto& g = d.chips[i];
        const ui::Hsla c = hex(g.color);
        bar.child(
            ui::div()
                .id(ui::ElementId("fwd_chip", static_cast<std::int64_t>(i)))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(6))
                .h(sz(24))
                .px(sz(9))
                .rounded(sz(7))
                .cursor_pointer()
                .text_size(sz(12))
                .border(1)
                .text_color(
                    g.chosen ? col(theme.foreground.emphasis) : col(theme.foreground.secondary))
                .border_color(g.chosen ? c : col(theme.stroke.control))
                .when(g.chosen,
                    [c](ui::Div chip) { return std::move(chip).bg(with_alpha(c, 0.12F)); })
                .hover([e = col(theme.foreground.emphasis)](ui::Style& s) { s.text_color(e); })
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click([toggle = a.toggle_group, id = g.id](
                              const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (toggle)
                        toggle(app, id);
                })
                .child(dot(look, 7, c))
                .child(fmt::format("{} {}", g.name, g.count)));
    }
    if (d.chips.empty())
        bar.child(
            components::caption(look, "Rules take their group from the host they go through."));
    if (d.any_filter)
        bar.child(
            ui::div()
                .id("fwd_filter_clear")
                .flex()
                .items_center()
                .h(sz(30))
                .px(sz(12))
                .rounded(sz(8))
                .cursor_pointer()
                .text_size(sz(12.5F))
                .font_weight(500)
                .text_color(col(theme.foreground.secondary))
                .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click(on(a.clear))
                .child("Clear"));
    bar.child(ui::div().flex_1().min_w(0));
    auto by = a.group_by;
    bar.child(ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .child(components::caption(look, "Group by"))
                  .child(components::segmented(look, "fwd_grouping",
                      { { "Vault group",
                            [by](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                if (by)
                                    by(app, false);
                            },
                            !d.by_direction },
                          { "Direction",
                              [by](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                  if (by)
                                      by(app, true);
                              },
                              d.by_direction } })));
    bar.child(
        ui::div()
            .id("fwd_inspector")
            .w(sz(28))
            .h(sz(28))
            .flex()
            .items_center()
            .justify_center()
            .rounded(sz(7))
            .cursor_pointer()
            .flex_none()
            .when(d.inspector_open,
                [bg = col(theme.interaction.hover_background)](
                    ui::Div b) { return std::move(b).bg(bg); })
            .hover([bg = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on(a.toggle_inspector))
            .child(components::icon(look, "icons/panel_right.svg",
                d.inspector_open ? col(theme.foreground.primary) : col(theme.foreground.secondary),
                15)));
    return bar;
}

ui::Div render_inspector(const Look& look, const InspectorData& d, const InspectorActions& a)
{
    const auto& [theme, sz] = look;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(6))
                      .h(sz(44))
                      .px(sz(14))
                      .flex_none()
                      .border_b(1)
                      .border_color(col(theme.stroke.default_))
                      .child(ui::div()
                                 .flex_1()
                                 .min_w(0)
                                 .text_size(sz(13))
                                 .font_weight(600)
                                 .text_color(col(theme.foreground.emphasis))
                                 .child(d.shown.title));
    if (d.shown.rule)
        header.child(square_button(look, "fwd_delete", "icons/trash.svg", a.remove));
    header.child(square_button(look, "fwd_close", "icons/close.svg", a.close));
    auto panel = ui::div()
                     .id("fwd_inspector_panel")
                     .w(sz(340))
                     .flex_none()
                     .flex()
                     .flex_col()
                     .bg(col(theme.surface.panel))
                     .border_l(1)
                     .border_color(col(theme.stroke.default_))
                     .child(std::move(header));
    if (d.shown.body == fw::InspectorBody::KindStep) {
        panel.child(components::scroll_column("fwd_type_step")
                        .flex()
                        .flex_col()
                        .gap(sz(16))
                        .p(sz(16))
                        .child(ui::div()
                                   .flex()
                                   .flex_col()
                                   .gap(sz(8))
                                   .child(components::field_label(look, "TYPE"))
                                   .child(components::segmented(look, "fwd_kind_wizard",
                                       kind_segments(d.kind, a.form.kind))))
                        .child(render_explainer(
                            look, "fwd_explainer_wizard", d.kind, std::nullopt, std::nullopt)));
        panel.child(ui::div()
                        .flex()
                        .flex_row()
                        .gap(sz(8))
                        .p(sz(14))
                        .flex_none()
                        .border_t(1)
                        .border_color(col(theme.stroke.default_))
                        .child(components::button(
                            look, "fwd_skip_wizard", "Skip wizard", true, on(a.skip_wizard))
                                   .flex_1())
                        .child(components::button(
                            look, "fwd_continue", "Continue", false, on(a.continue_wizard))
                                   .flex_1()));
        return panel;
    }
    panel.child(render_form(look, d.form, a.form));
    panel.child(render_footer(look, d.form, a.form));
    return panel;
}

ui::AnyElement render_page(const Look& look, const PageData& d, const PageActions& a)
{
    const auto& [theme, sz] = look;
    std::optional<ui::AnyElement> leading = ui::into_element(
        components::icon(look, "icons/search.svg", col(theme.foreground.placeholder), 14));
    auto search
        = d.search ? components::input_frame(look, *d.search, std::move(leading)) : ui::div();
    search = std::move(search).flex_1().h(sz(32)).child(chrome::mono(look, d.count));
    if (!d.find_hint.empty())
        search = std::move(search).child(chrome::mono(look, d.find_hint));
    auto body
        = ui::div().flex().flex_row().flex_1().min_h(0).child(render_list(look, d.list, a.list));
    if (d.inspector)
        body.child(render_inspector(look, *d.inspector, a.inspector));
    return ui::into_element(ui::div()
                                .id("fwd_page")
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .child(ui::div()
                                           .flex()
                                           .flex_row()
                                           .items_center()
                                           .gap(sz(10))
                                           .h(sz(44))
                                           .px(sz(14))
                                           .flex_none()
                                           .border_b(1)
                                           .border_color(col(theme.stroke.default_))
                                           .child(std::move(search)))
                                .child(render_filters(look, d.filters, a.filters))
                                .child(std::move(body)));
}

} // namespace tarvo_ui::view::vault::forwarding
