// The serial connection form's panel: its port, framing, terminal and general cards and the
// footer.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace model = tarvo_core::model;
    using components::col;

    // None leaves the switch and shares the final return, which also gives every path a result.
    const char* parity_name(model::Parity p)
    {
        switch (p) {
        case model::Parity::Odd:
            return "Odd";
        case model::Parity::Even:
            return "Even";
        case model::Parity::None:
            break;
        }
        return "None";
    }

    using Edit = std::function<void(model::SerialSettings&)>;

    /// A click that changes the settings being edited.
    components::ClickHandler editing(const SerialFormActions& a, Edit edit)
    {
        // The edit itself is the value handed to a.edit. The form data drawn here is not touched,
        // and a new state shows up when the form is rendered again.
        return click<Edit>(a.edit, std::move(edit));
    }

    /// A caption over a segmented control that spans the width.
    ui::Div labelled(const Look& look, std::string_view label, std::string id,
        std::vector<components::Segment> segments)
    {
        // The caption belongs to the look alone; the id goes to the control and has to differ
        // between the controls of the form.
        return ui::div()
            .flex()
            .flex_col()
            .gap(look.sz(5))
            .child(components::caption(look, label))
            .child(spread_segmented(look, std::move(id), std::move(segments)));
    }

    /// FRAMING: the summary in the header, data bits, parity, stop bits and flow control.
    ui::Div framing_card(const Look& look, const SerialFormData& d, const SerialFormActions& a)
    {
        // Each group below is built the same way: a segment has a label, an edit that sets one
        // field and leaves the others as they are, and a flag that compares the field with the
        // current settings.
        const auto& [t, sz] = look;
        const auto& set = d.settings;
        std::vector<components::Segment> data_bits;
        // Each edit captures its own copy of the value, since the loop variable is gone by the
        // time of the click. A stored value outside 5 to 8 would leave no segment marked.
        for (std::uint8_t bits : { 5, 6, 7, 8 })
            data_bits.push_back({ std::to_string(bits),
                editing(a, [bits](model::SerialSettings& x) { x.data_bits = bits; }),
                set.data_bits == bits });
        std::vector<components::Segment> parity;
        for (auto p : { model::Parity::None, model::Parity::Odd, model::Parity::Even })
            parity.push_back({ parity_name(p),
                editing(a, [p](model::SerialSettings& x) { x.parity = p; }), set.parity == p });
        std::vector<components::Segment> stop;
        for (auto b : { model::StopBits::One, model::StopBits::Two })
            stop.push_back({ b == model::StopBits::One ? "1" : "2",
                editing(a, [b](model::SerialSettings& x) { x.stop_bits = b; }),
                set.stop_bits == b });
        std::vector<components::Segment> flow;
        // Pairs each value with its label in the order shown, so a further kind of flow control
        // needs one more entry here.
        const std::pair<model::FlowControl, const char*> flows[]
            = { { model::FlowControl::None, "None" }, { model::FlowControl::Software, "XON/XOFF" },
                  { model::FlowControl::Hardware, "RTS/CTS" } };
        // v is captured by copy because the table is local to this function, while the click comes
        // later. The labels are string literals and outlive it.
        for (const auto& [v, label] : flows)
            flow.push_back(
                { label, editing(a, [v](model::SerialSettings& x) { x.flow_control = v; }),
                    set.flow_control == v });
        // The text arrives finished in d.framing; it isn't put together from the settings here, so
        // the caller has to keep the two in step.
        auto summary = ui::div()
                           .font_family("IBM Plex Mono")
                           .text_size(sz(12))
                           .text_color(col(t.foreground.secondary))
                           .child(d.framing);
        return form_card(look, "FRAMING", ui::into_element(std::move(summary)))
            .child(labelled(look, "Data bits", "serial_data_bits", std::move(data_bits)))
            .child(labelled(look, "Parity", "serial_parity", std::move(parity)))
            .child(labelled(look, "Stop bits", "serial_stop_bits", std::move(stop)))
            .child(labelled(look, "Flow control", "serial_flow", std::move(flow)));
    }

    /// Save and Connect, both disabled until a port is chosen.
    ui::Div footer_buttons(const Look& look, const SerialFormData& d, const SerialFormActions& a)
    {
        // Editing a saved connection changes the label but not the button's id or action, so
        // a.save has to tell a new host from an existing one.
        const char* save_label = d.editing ? "Save" : "Save as host";
        // One state serves both buttons: without can_save, connecting is blocked as well as
        // saving.
        const auto state
            = d.can_save ? components::Availability::Enabled : components::Availability::Disabled;
        return components::dialog_footer(look,
            { .buttons = { { .id = "serial_save",
                               .label = save_label,
                               .on_click = click(a.save),
                               .availability = state },
                  { .id = "serial_connect",
                      .label = "Connect",
                      .on_click = click(a.connect),
                      .availability = state } },
                .place = components::FooterPlace::Inspector });
    }

} // namespace

// Builds the whole panel anew from d at each call. Header and footer stand outside the scrolling
// body, so closing, saving and connecting stay in reach however far the cards are scrolled.
ui::AnyElement render_serial_form(
    const Look& look, const SerialFormData& d, const SerialFormActions& a)
{
    const auto& [t, sz] = look;
    const auto& set = d.settings;

    // Header: the serial tile, the title, delete (saved only) and close.
    auto header
        = ui::div()
              .flex()
              .flex_row()
              .flex_none()
              .items_center()
              .gap(sz(8))
              .h(sz(44))
              .pl(sz(16))
              .pr(sz(10))
              .border_b(1)
              .border_color(col(t.stroke.default_))
              .child(components::os_tile(look,
                  tarvo_state::terminal_themes::os_tile(std::optional<std::string_view>("serial")),
                  22))
              .child(ui::div()
                         .flex_1()
                         .min_w(0)
                         .truncate()
                         .text_size(sz(14))
                         .font_weight(600)
                         .text_color(col(t.foreground.emphasis))
                         .child(d.editing ? "Serial connection" : "New serial connection"));
    // The title takes the free width, which pushes the buttons to the right edge. A new connection
    // has nothing stored to delete, so it gets no such button.
    if (d.editing)
        header.child(header_button(look, "serial_delete", "icons/trash.svg", 14, a.remove));
    // Added after the optional delete button, so closing keeps its place at the far right in both
    // cases.
    header.child(header_button(look, "serial_close", "icons/chevrons_right.svg", 15, a.close));

    // PORT: the refresh button, the port select with its hint and the speed select.
    auto refresh = header_button(look, "serial_refresh_ports", "icons/refresh.svg", 13, a.refresh);
    // The refresh button goes into the card's header line, beside the title. The hint sits between
    // the two selects because it belongs to the port above it.
    auto port_card = form_card(look, "PORT", ui::into_element(std::move(refresh)))
                         .child(pickers::list_select(look, d.port, a.port))
                         .child(components::caption(look, d.port_hint))
                         .child(pickers::list_select(look, d.baud, a.baud));

    // Filled before the card that takes it over; the vector is moved into labelled() and is not
    // usable afterwards.
    std::vector<components::Segment> endings;
    const std::pair<model::LineEnding, const char*> ends[] = { { model::LineEnding::Cr, "CR" },
        { model::LineEnding::Lf, "LF" }, { model::LineEnding::CrLf, "CRLF" } };
    for (const auto& [v, label] : ends)
        endings.push_back({ label, editing(a, [v](model::SerialSettings& x) { x.line_ending = v; }),
            set.line_ending == v });
    // The switch shows the value from this render, but its edit flips the value it finds in the
    // settings when it runs. Two edits in a row therefore cancel out, even without a redraw
    // between them.
    auto terminal
        = form_card(look, "TERMINAL")
              .child(
                  switch_row(look, "serial_echo_row", "serial_echo", "Local echo", set.local_echo,
                      editing(a, [](model::SerialSettings& x) { x.local_echo = !x.local_echo; }),
                      false))
              .child(labelled(look, "Return sends", "serial_line_ending", std::move(endings)));

    // The name input is held by pointer and may be null, in which case an empty box takes its
    // place and the group select still follows.
    auto general
        = form_card(look, "GENERAL")
              .child(d.name ? components::input_frame(look, *d.name).id("serial_name") : ui::div())
              .child(pickers::group_select(look, d.group, a.group));

    // The one part of the panel that scrolls. The cards are moved in, so their order here is the
    // order on screen.
    auto body = components::scroll_column("serial_form_body")
                    .gap(sz(12))
                    .p(sz(16))
                    .child(std::move(port_card))
                    .child(framing_card(look, d, a))
                    .child(std::move(terminal))
                    .child(std::move(general));

    return ui::into_element(components::inspector_column(look, "hosts_serial_form")
                                .child(std::move(header))
                                .child(std::move(body))
                                .child(footer_buttons(look, d, a)));
}

} // namespace tarvo_ui::view::vault::hosts
