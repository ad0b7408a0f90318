// The export dialog's two steps: the vault list, the secrets switch and the passphrase fields,
// then the file it wrote with what it holds.

#include "tarvo-ui/view/vault/devices/render.hpp"

namespace tarvo_ui::view::vault::devices {

using components::col;

namespace {

    /// A caption over a field in its input frame, with a label inside the frame at its end.
    ui::Div field(const Look& look, std::string id, std::string_view caption,
        const ui::Entity<TextInput>& input,
        const std::optional<tarvo_state::devices_page::Label>& label)
    {
        // Both names are references into look, so no theme data is copied for a field.
        const auto& [t, px] = look;
        // input_frame is called in one of two forms below. An absent label leaves this empty and
        // picks the form without an end element, so no blank slot is drawn.
        std::optional<ui::AnyElement> trailing;
        if (label)
            trailing = ui::into_element(ui::div()
                                            .flex_none()
                                            .text_size(px(12))
                                            .text_color(tone_colour(look, label->tone))
                                            .child(label->text));
        // The id goes on the input frame alone, not on the column that also holds the caption. The
        // caption is copied into a std::string because the element outlives the view passed in.
        return ui::div()
            .flex()
            .flex_col()
            .gap(px(6))
            .child(ui::div()
                       .text_size(px(12.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(std::string(caption)))
            .child((trailing ? components::input_frame(look, input, std::move(*trailing))
                             : components::input_frame(look, input))
                       .id(std::move(id)));
    }

} // namespace

// Reads data and builds one of two layouts, with the presence of data.saved as the only switch
// between them. Nothing in the dialog's state changes here: the callbacks in actions are just
// handed to the buttons, the vault choices and the toggle.
Parts render_export(const Look& look, const ExportData& data, const ExportActions& actions)
{
    const auto& [t, px] = look;
    Parts parts;
    parts.title = "Export vaults to a file";
    parts.width = 580;
    // The builder calls consume the element, so each later addition moves body out and assigns the
    // result back. Dropping the assignment would lose everything added so far.
    auto body = ui::div().flex().flex_col().gap(px(16)).p(px(20));
    // Once a file has been saved, this branch wins over all the rest: choices, passphrase fields,
    // error, enabled and busy are not read.
    if (data.saved) {
        parts.step = "Step 2 of 2";
        body = std::move(body)
                   .child(file_card(look, data.saved->file_name, data.saved->subtitle, std::nullopt,
                       col(t.status.success.border)))
                   .child(status_rows(look, data.saved->rows))
                   .child(note(look,
                       "Copy the file to the other computer with a USB drive, AirDrop or a shared "
                       "folder. Send the passphrase separately."));
        // Body is moved from here, so children have to be added before this point.
        parts.body = ui::into_element(std::move(body));
        // The buttons are stored in the order they are pushed, Done first. The flag is true only
        // for the action the step puts forward, here showing the file.
        parts.buttons.push_back(footer_action("export_done", "Done", false, actions.done));
        parts.buttons.push_back(
            footer_action("export_reveal", "Show in folder", true, actions.reveal));
        return parts;
    }
    parts.step = "Step 1 of 2";
    // Built ahead of the body and moved in after the vault list. The outer id names the card,
    // while the toggle has its own id, so the two stay distinct.
    auto secrets
        = ui::div()
              .id("export_secrets_card")
              .flex()
              .flex_row()
              .items_center()
              .gap(px(14))
              .py(px(12))
              .px(px(14))
              .rounded(px(10))
              .border(1)
              .border_color(col(t.stroke.default_))
              .child(ui::div()
                         .flex()
                         .flex_col()
                         .flex_1()
                         .gap(px(3))
                         .child(ui::div()
                                    .text_size(px(13.5F))
                                    .text_color(col(t.foreground.primary))
                                    .child("Include private keys and passwords"))
                         .child(ui::div()
                                    .text_size(px(12))
                                    .text_color(col(t.foreground.secondary))
                                    .child("Private keys, passphrases and saved passwords, "
                                           "encrypted inside the file.")))
              .child(
                  toggle_box(look, "export_secrets", data.include_secrets, actions.toggle_secrets));
    body = std::move(body)
               .child(ui::div()
                          .flex()
                          .flex_col()
                          .gap(px(8))
                          .child(components::field_label(look, "VAULTS"))
                          .child(render_choices(look, data.choices, actions.toggle_choice)))
               .child(std::move(secrets));
    // Each field depends only on its own optional, and include_secrets is not checked here.
    // Whoever fills data must leave the passphrase out when none is wanted. The strength label may
    // be missing while the field is shown.
    if (data.passphrase)
        body = std::move(body).child(
            field(look, "export_passphrase", "Passphrase", *data.passphrase, data.strength));
    // The label at the end of this frame comes from data.match, which is worked out before
    // rendering; the two inputs are not compared here.
    if (data.repeat)
        body = std::move(body).child(
            field(look, "export_repeat", "Repeat passphrase", *data.repeat, data.match));
    if (data.hardware_note)
        body = std::move(body).child(ui::div()
                                         .id("export_hardware_note")
                                         .text_size(px(12.5F))
                                         .text_color(col(t.foreground.secondary))
                                         .child(*data.hardware_note));
    // Added last, so the message stands under the fields, next to the footer.
    if (data.error)
        body = std::move(body).child(error_line(look, *data.error));
    parts.body = ui::into_element(std::move(body));
    parts.buttons.push_back(footer_action("export_cancel", "Cancel", false, actions.cancel));
    // Enabled alone decides whether the button can be pressed. Busy is read only when enabled is
    // false, and then just picks the wording, so data for a running export needs enabled cleared
    // to show the progress text.
    if (data.enabled)
        parts.buttons.push_back(footer_action("export_go", "Export\u2026", true, actions.go));
    else
        parts.buttons.push_back(footer_inert(data.busy ? "Exporting\u2026" : "Export\u2026"));
    return parts;
}

} // namespace tarvo_ui::view::vault::devices
