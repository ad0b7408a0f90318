/*
 * Builds the side panel for one forwarding rule: a header, then either a first step that asks for
 * the type of forward or the full form with its footer. The entry function picks one of the two
 * bodies from the data it is given, and both use the same type switch and the same animated
 * explanation. The chosen kind drives the form, deciding its headings, its explanation and whether
 * a destination is asked for. Values come in through the data structs and changes go out through
 * callbacks, so the panel shows a new choice only after the caller updates the data and renders
 * again.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/forwarding/render_parts.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::forwarding {

using components::col;
using namespace parts;

namespace {

    // A null input gives an empty element instead of a crash. The label around it is still drawn,
    // so a missing input shows up as a label with nothing below it.
    ui::Div input_box(const Look& look, const ui::Entity<TextInput>* input, const char* id)
    {
        if (!input)
            return ui::div();
        return components::input_frame(look, *input).id(id);
    }

    // The segments keep a fixed order of local, remote, dynamic, and the one equal to current is
    // marked; with Remote as current the flags are false, true, false. Each handler copies pick,
    // because the reference is not certain to be valid when the click comes. A new kind has to be
    // added to this list before it can be chosen.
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

    // Shared by the wizard step and the form, which pass different ids so that their animations
    // stay apart. Either port may be empty, in which case the diagram leaves that caption out.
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

    // Adds its sections from top to bottom into a scrolling column. The buttons are not part of
    // it, so they do not scroll away with the fields.
    ui::Div render_form(const Look& look, const FormData& d, const FormActions& a)
    {
        const auto& [theme, sz] = look;
        // The headings follow the kind in the draft, so switching the type renames the sections on
        // the next render.
        const auto labels = fw::form_labels(d.draft.kind);
        auto form = components::scroll_column("fwd_form").flex().flex_col().gap(sz(18)).p(sz(16));
        // The status line is there only when the caller supplies one. Its dot takes the success
        // colour while listening and the warning colour in any other state.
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
        // Styled like a field but given no handlers: the group follows from the host and cannot be
        // edited here.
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
        // The dot belongs to a named group; without a name there is just the text.
        if (d.group.name)
            group_chip.child(dot(look, 8, hex(d.group.color.value_or(""))))
                .child(ui::div().text_color(col(theme.foreground.primary)).child(*d.group.name));
        else
            group_chip.child("Ungrouped");
        group_chip.child(ui::div().flex_1()).child(chrome::mono(look, "from host"));
        const auto listen = fw::diagram_port(d.draft.listen_port);
        // A dynamic forward has no fixed destination, so the port in the draft is ignored for that
        // kind. If the draft still holds 5432 from an earlier choice of Local, switching to
        // Dynamic removes it from the diagram without erasing it from the draft.
        const auto destination = d.draft.kind == fw::ForwardKind::Dynamic
            ? std::nullopt
            : fw::diagram_port(d.draft.dest_port);
        // The type switch and the explanation both read the draft's kind, so they cannot disagree.
        // The ports shown in the diagram come from the draft as well, not from the input boxes, so
        // typing reaches the diagram only once the caller has copied the text into the draft.
        form.child(
            ui::div()
                .flex()
                .flex_col()
                .gap(sz(10))
                .child(components::field_label(look, "RULE"))
                .child(labelled(
                    look, "Label", ui::into_element(input_box(look, d.label, "fwd_label"))))
                .child(labelled(look, "Type",
                    ui::into_element(components::segmented(look, "fwd_kind_form",
                        kind_segments(d.draft.kind, a.kind), components::SegmentStops::Each))))
                .child(
                    render_explainer(look, "fwd_explainer_form", d.draft.kind, listen, destination))
                .child(labelled(look, "Group", ui::into_element(std::move(group_chip)))));
        // The port keeps a fixed width of 100 and the bind address takes the rest of the row. The
        // destination section below uses the same split in reverse order.
        form.child(
            ui::div()
                .flex()
                .flex_col()
                .gap(sz(10))
                .child(components::field_label(look, tarvo_base::text::ascii_upper(labels.listen)))
                .child(ui::div()
                           .flex()
                           .flex_row()
                           .gap(sz(8))
                           .child(labelled(look, "Port",
                               ui::into_element(input_box(look, d.listen_port, "fwd_listen_port")))
                                      .w(sz(100))
                                      .flex_none())
                           .child(labelled(look, "Bind address",
                               ui::into_element(input_box(look, d.bind_addr, "fwd_bind_addr")))
                                      .flex_1())));
        // The host selector is built by a callback from the caller. If it is unset, an empty
        // element stands in and the heading stays.
        form.child(
            ui::div()
                .flex()
                .flex_col()
                .gap(sz(10))
                .child(components::field_label(look, tarvo_base::text::ascii_upper(labels.via)))
                .child((d.via_select ? d.via_select() : ui::into_element(ui::div()))));
        // This test depends on the labels, while the diagram's destination above depends on the
        // kind itself. A new kind without a destination has to be handled in both places. The
        // check also has to come before the heading, which dereferences the optional.
        if (labels.destination)
            form.child(
                ui::div()
                    .flex()
                    .flex_col()
                    .gap(sz(10))
                    .child(components::field_label(
                        look, tarvo_base::text::ascii_upper(*labels.destination)))
                    .child(ui::div()
                               .flex()
                               .flex_row()
                               .gap(sz(8))
                               .child(labelled(look, "Address",
                                   ui::into_element(input_box(look, d.dest_host, "fwd_dest_host")))
                                          .flex_1())
                               .child(labelled(look, "Port",
                                   ui::into_element(input_box(look, d.dest_port, "fwd_dest_port")))
                                          .w(sz(100))
                                          .flex_none())));
        // The switch shows the draft's value and merely reports a click, so it changes position
        // when the draft does.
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

    // A rule not yet saved gets a single save button, since starting and stopping are offered only
    // for a saved one. A saved rule gets two buttons: save changes, and either start or stop.
    ui::Div render_footer(const Look& look, const FormData& d, const FormActions& a)
    {
        using components::Availability;
        using components::FooterButtonKind;
        const auto& f = d.footer;
        // Applies to the save buttons only. With a saved, running rule and can_save false, the
        // footer shows a disabled "Save changes" next to a "Stop forwarding" that has no such
        // limit.
        const auto save_state = f.can_save ? Availability::Enabled : Availability::Disabled;
        std::vector<components::FooterButton> buttons;
        if (!f.saved_rule) {
            buttons.push_back({ .id = "fwd_save",
                .label = "Save rule",
                .kind = FooterButtonKind::Primary,
                .on_click = on(a.save),
                .availability = save_state });
        } else {
            // Leaves the kind at its default, so the primary or danger style is kept for the start
            // or stop button beside it.
            buttons.push_back({ .id = "fwd_save_changes",
                .label = "Save changes",
                .on_click = on(a.save),
                .availability = save_state,
                .grows = false });
            // Start and stop share one slot, chosen by the live flag, so the two are never offered
            // together.
            if (f.live)
                buttons.push_back({ .id = "fwd_stop",
                    .label = "Stop forwarding",
                    .kind = FooterButtonKind::Danger,
                    .on_click = on(a.stop) });
            else
                buttons.push_back({ .id = "fwd_start",
                    .label = "Start forwarding",
                    .kind = FooterButtonKind::Primary,
                    .on_click = on(a.start) });
        }
        return components::dialog_footer(
            look, { .buttons = std::move(buttons), .place = components::FooterPlace::Inspector });
    }

} // namespace

// The result always has the header on top. Below it comes either the wizard step with its own
// footer or the form with the rule footer, never a mix.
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
    // Deleting is offered only when a rule stands behind the panel. Closing is added without a
    // condition, so there is always a way out.
    if (d.shown.rule)
        header.child(square_button(look, "fwd_delete", "icons/trash.svg", a.remove));
    header.child(square_button(look, "fwd_close", "icons/close.svg", a.close));
    // The header is moved into the panel here, so buttons have to be added to it before this line.
    auto panel = components::inspector_column(look, "fwd_inspector_panel").child(std::move(header));
    // The wizard step reads its kind from the inspector data and not from the draft, yet reports a
    // choice through the same callback as the form. The caller therefore has to keep both values
    // in step, or the selection would jump when the form appears. No ports are passed, because
    // this step asks for none.
    if (d.shown.body == fw::InspectorBody::KindStep) {
        panel.child(
            components::scroll_column("fwd_type_step")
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
                               kind_segments(d.kind, a.form.kind), components::SegmentStops::Each)))
                .child(render_explainer(
                    look, "fwd_explainer_wizard", d.kind, std::nullopt, std::nullopt)));
        // Skip and continue are separate callbacks, and nothing here changes the body; the form
        // appears when the caller renders with a different body value.
        panel.child(components::dialog_footer(look,
            { .buttons = { { .id = "fwd_skip_wizard",
                               .label = "Skip wizard",
                               .on_click = on(a.skip_wizard) },
                  { .id = "fwd_continue",
                      .label = "Continue",
                      .kind = components::FooterButtonKind::Primary,
                      .on_click = on(a.continue_wizard) } },
                .place = components::FooterPlace::Inspector }));
        return panel;
    }
    // Form and footer are siblings in the panel and get the same data and actions, so the save
    // state in the footer belongs to the draft shown above it.
    panel.child(render_form(look, d.form, a.form));
    panel.child(render_footer(look, d.form, a.form));
    return panel;
}

} // namespace tarvo_ui::view::vault::forwarding
