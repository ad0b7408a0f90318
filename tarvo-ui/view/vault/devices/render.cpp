// The Devices dialogs' frame, their shared pieces, the vault list and the export and import
// bodies.

#include "tarvo-ui/view/vault/devices/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::devices {

using components::col;

namespace {

    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    components::ClickHandler click(Action action)
    {
        return [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (action)
                action(app);
        };
    }

    /// The frame of a list of vaults to tick.
    ui::Div vault_box(const Look& look, std::string id)
    {
        const auto& [t, px] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_col()
            .rounded(px(10))
            .border(1)
            .border_color(col(t.stroke.default_));
    }

    /// One vault to tick: the row (a click anywhere flips it) with its checkbox, its colour
    /// dot, what it says of the vault, and the figures at its end; a rule above all but the
    /// first.
    ui::Div vault_row(const Look& look, std::string_view id, std::size_t i, bool selected,
        ui::Hsla dot, ui::AnyElement body, std::string meta, Action flip)
    {
        const auto& [t, px] = look;
        auto row
            = ui::div()
                  .id(ui::ElementId(std::string(id), static_cast<std::int64_t>(i)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(px(12))
                  .h(px(48))
                  .px(px(14))
                  .cursor_pointer()
                  .on_click(click(flip))
                  .child(components::checkbox(look, fmt::format("{}_check_{}", id, i), selected,
                      [flip](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                          flip(app);
                          app.stop_propagation();
                      }))
                  .child(ui::div().w(px(9)).h(px(9)).flex_none().rounded(px(3)).bg(dot))
                  .child(std::move(body))
                  .child(ui::div()
                             .flex_none()
                             .font_family(components::MONO_FAMILY)
                             .text_size(px(12))
                             .text_color(col(t.foreground.secondary))
                             .child(std::move(meta)));
        if (i > 0)
            row = std::move(row).border_t(1).border_color(col(t.stroke.default_));
        return row;
    }

    /// A caption over a field in its input frame, with a label inside the frame at its end.
    ui::Div field(const Look& look, std::string id, std::string_view caption,
        const ui::Entity<TextInput>& input,
        const std::optional<tarvo_state::devices_page::Label>& label)
    {
        const auto& [t, px] = look;
        std::optional<ui::AnyElement> trailing;
        if (label)
            trailing = ui::into_element(ui::div()
                                            .flex_none()
                                            .text_size(px(12))
                                            .text_color(tone_colour(look, label->tone))
                                            .child(label->text));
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

// ----- the frame -----

ui::AnyElement render_frame(const Look& look, Parts parts)
{
    const auto& [t, px] = look;
    ui::Hsla scrim = ui::rgb(0x0D0F12);
    scrim.a = 2.0F / 3.0F;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(px(10))
                      .h(px(52))
                      .flex_none()
                      .px(px(20))
                      .border_b(1)
                      .border_color(col(t.stroke.default_))
                      .child(ui::div()
                                 .text_size(px(15))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child(std::move(parts.title)))
                      .child(ui::div()
                                 .id("devices_step")
                                 .text_size(px(12))
                                 .text_color(col(t.foreground.placeholder))
                                 .child(std::move(parts.step)));
    auto footer = components::dialog_footer(look,
        { .buttons = std::move(parts.buttons), .place = components::FooterPlace::WideDialog });
    auto panel = ui::div()
                     .id("devices_dialog")
                     .w(px(parts.width))
                     .flex()
                     .flex_col()
                     .rounded(px(14))
                     .bg(col(t.surface.panel))
                     .border(1)
                     .border_color(col(t.stroke.control))
                     .shadow(components::large_shadow())
                     .overflow_hidden()
                     .on_mouse_down(ui::MouseButton::Left, stop)
                     .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         app.stop_propagation();
                     })
                     .child(std::move(header))
                     .child(std::move(parts.body))
                     .child(std::move(footer));
    // A click on the backdrop does nothing: a stray click must not throw away typed passwords.
    return ui::into_element(ui::div()
                                .id("devices_scrim")
                                .absolute()
                                .inset(0)
                                .flex()
                                .items_center()
                                .justify_center()
                                .bg(scrim)
                                .on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) {})
                                .child(std::move(panel)));
}

// ----- shared pieces -----

ui::Hsla tone_colour(const Look& look, Tone tone)
{
    const auto& t = look.theme;
    switch (tone) {
    case Tone::Success:
        return col(t.status.success.foreground);
    case Tone::Warning:
        return col(t.status.warning.foreground);
    case Tone::Danger:
        return col(t.status.danger.foreground);
    case Tone::Info:
        return col(t.status.info.foreground);
    case Tone::Secondary:
        return col(t.foreground.secondary);
    }
    return col(t.foreground.secondary);
}

ui::Div file_card(const Look& look, std::string name, std::string subtitle,
    std::optional<ui::AnyElement> trailing, ui::Hsla border)
{
    const auto& [t, px] = look;
    const auto fill = col(t.surface.input);
    auto card = ui::div()
                    .id("devices_file_card")
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(px(14))
                    .p(px(14))
                    .rounded(px(10))
                    .bg(fill)
                    .border(1)
                    .border_color(border)
                    .child(ui::div()
                               .w(px(42))
                               .h(px(50))
                               .flex_none()
                               .rounded(px(6))
                               .bg(col(t.accent.solid))
                               .flex()
                               .flex_col()
                               .justify_end()
                               .items_center()
                               .pb(px(6))
                               .child(ui::div()
                                          .font_family(components::MONO_FAMILY)
                                          .text_size(px(9))
                                          .font_weight(600)
                                          .text_color(fill)
                                          .child("TVV")))
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_1()
                               .min_w(0)
                               .gap(px(3))
                               .child(ui::div()
                                          .id("devices_file_name")
                                          .font_family(components::MONO_FAMILY)
                                          .text_size(px(14))
                                          .text_color(col(t.foreground.emphasis))
                                          .truncate()
                                          .child(std::move(name)))
                               .child(ui::div()
                                          .id("devices_file_subtitle")
                                          .text_size(px(12))
                                          .text_color(col(t.foreground.secondary))
                                          .child(std::move(subtitle))));
    if (trailing)
        card = std::move(card).child(std::move(*trailing));
    return card;
}

ui::Div error_line(const Look& look, std::string message)
{
    const auto& [t, px] = look;
    return ui::div()
        .id("devices_error")
        .text_size(px(12.5F))
        .text_color(col(t.status.danger.foreground))
        .child(std::move(message));
}

ui::Div note(const Look& look, std::string text)
{
    const auto& [t, px] = look;
    return ui::div()
        .id("devices_note")
        .text_size(px(12.5F))
        .text_color(col(t.foreground.secondary))
        .child(std::move(text));
}

ui::Div status_rows(const Look& look, const std::vector<tarvo_state::devices_page::StatusRow>& rows,
    std::vector<std::optional<ui::AnyElement>> trailing)
{
    const auto& [t, px] = look;
    auto box = ui::div()
                   .id("devices_status")
                   .flex()
                   .flex_col()
                   .rounded(px(10))
                   .border(1)
                   .border_color(col(t.stroke.default_));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        auto row = ui::div()
                       .id(ui::ElementId("devices_status_row", static_cast<std::int64_t>(i)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(px(12))
                       .min_h(px(46))
                       .py(px(8))
                       .px(px(14))
                       .child(ui::div().w(px(8)).h(px(8)).flex_none().rounded_full().bg(
                           tone_colour(look, r.tone)))
                       .child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .flex_1()
                                  .min_w(0)
                                  .gap(px(2))
                                  .child(ui::div()
                                             .text_size(px(13.5F))
                                             .text_color(col(t.foreground.primary))
                                             .child(r.title))
                                  .child(ui::div()
                                             .text_size(px(12))
                                             .text_color(col(t.foreground.secondary))
                                             .child(r.detail)));
        if (i > 0)
            row = std::move(row).border_t(1).border_color(col(t.stroke.default_));
        if (i < trailing.size() && trailing[i])
            row = std::move(row).child(std::move(*trailing[i]));
        box = std::move(box).child(std::move(row));
    }
    return box;
}

ui::Div toggle_box(const Look& look, std::string id, bool on, Action action)
{
    const auto& [t, px] = look;
    const auto tints = tarvo_ui::theme::tints(t);
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .items_center()
        .w(px(34))
        .h(px(18))
        .p(px(2))
        .flex_none()
        .rounded_full()
        .cursor_pointer()
        .bg(on ? col(tints.toggle_fill) : col(t.stroke.control))
        .when(on, [](ui::Div x) { return std::move(x).justify_end(); })
        .on_mouse_down(ui::MouseButton::Left, stop)
        .on_click(click(std::move(action)))
        .child(ui::div().w(px(14)).h(px(14)).rounded_full().bg(
            on ? col(tints.toggle_knob) : col(t.foreground.secondary)));
}

components::FooterButton footer_action(
    std::string id, std::string label, bool primary, Action action)
{
    return { .id = std::move(id),
        .label = std::move(label),
        .kind
        = primary ? components::FooterButtonKind::Primary : components::FooterButtonKind::Secondary,
        .on_click = click(std::move(action)) };
}

components::FooterButton footer_inert(std::string label)
{
    return { .label = std::move(label), .availability = components::Availability::Disabled };
}

// ----- the vault list -----

ui::Div render_choices(const Look& look, const std::vector<ChoiceData>& choices,
    const std::function<void(ui::App&, std::size_t)>& toggle)
{
    const auto& [t, px] = look;
    auto box = vault_box(look, "device_vaults");
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& c = choices[i];
        Action flip = [toggle, i](ui::App& app) {
            if (toggle)
                toggle(app, i);
        };
        auto name = ui::div()
                        .flex_1()
                        .min_w(0)
                        .text_size(px(13.5F))
                        .text_color(col(t.foreground.primary))
                        .truncate()
                        .child(c.name);
        auto row = vault_row(look, "device_vault", i, c.selected,
            col(tarvo_ui::theme::hex(tarvo_state::devices_page::dot_colour(c.name))),
            ui::into_element(std::move(name)), c.meta ? *c.meta : std::string("Locked"), flip);
        box = std::move(box).child(std::move(row));
        if (c.selected && !c.meta && c.password) {
            auto block = ui::div().flex().flex_col().flex_1().gap(px(4)).child(
                components::input_frame(look, *c.password)
                    .id(fmt::format("device_vault_password_{}", i)));
            if (c.error)
                block = std::move(block).child(ui::div()
                                                   .text_size(px(12))
                                                   .text_color(col(t.status.danger.foreground))
                                                   .child(*c.error));
            box = std::move(box).child(ui::div()
                                           .flex()
                                           .flex_row()
                                           .items_center()
                                           .gap(px(10))
                                           .pl(px(44))
                                           .pr(px(14))
                                           .pb(px(10))
                                           .child(std::move(block)));
        }
    }
    return box;
}

// ----- export -----

Parts render_export(const Look& look, const ExportData& data, const ExportActions& actions)
{
    const auto& [t, px] = look;
    Parts parts;
    parts.title = "Export vaults to a file";
    parts.width = 580;
    auto body = ui::div().flex().flex_col().gap(px(16)).p(px(20));
    if (data.saved) {
        parts.step = "Step 2 of 2";
        body = std::move(body)
                   .child(file_card(look, data.saved->file_name, data.saved->subtitle, std::nullopt,
                       col(t.status.success.border)))
                   .child(status_rows(look, data.saved->rows))
                   .child(note(look,
                       "Copy the file to the other computer with a USB drive, AirDrop or a shared "
                       "folder. Send the passphrase separately."));
        parts.body = ui::into_element(std::move(body));
        parts.buttons.push_back(footer_action("export_done", "Done", false, actions.done));
        parts.buttons.push_back(
            footer_action("export_reveal", "Show in folder", true, actions.reveal));
        return parts;
    }
    parts.step = "Step 1 of 2";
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
    if (data.passphrase)
        body = std::move(body).child(
            field(look, "export_passphrase", "Passphrase", *data.passphrase, data.strength));
    if (data.repeat)
        body = std::move(body).child(
            field(look, "export_repeat", "Repeat passphrase", *data.repeat, data.match));
    if (data.hardware_note)
        body = std::move(body).child(ui::div()
                                         .id("export_hardware_note")
                                         .text_size(px(12.5F))
                                         .text_color(col(t.foreground.secondary))
                                         .child(*data.hardware_note));
    if (data.error)
        body = std::move(body).child(error_line(look, *data.error));
    parts.body = ui::into_element(std::move(body));
    parts.buttons.push_back(footer_action("export_cancel", "Cancel", false, actions.cancel));
    if (data.enabled)
        parts.buttons.push_back(footer_action("export_go", "Export\u2026", true, actions.go));
    else
        parts.buttons.push_back(footer_inert(data.busy ? "Exporting\u2026" : "Export\u2026"));
    return parts;
}

// ----- import -----

namespace {

    ui::Div import_vaults(const Look& look, const ImportData::Unlocked& u, const ImportActions& a)
    {
        const auto& [t, px] = look;
        auto box = vault_box(look, "import_vaults");
        for (std::size_t i = 0; i < u.vaults.size(); ++i) {
            const auto& v = u.vaults[i];
            Action flip = [toggle = a.toggle_vault, i](ui::App& app) {
                if (toggle)
                    toggle(app, i);
            };
            auto names = ui::div()
                             .flex()
                             .flex_col()
                             .flex_1()
                             .min_w(0)
                             .child(ui::div()
                                        .text_size(px(13.5F))
                                        .text_color(col(t.foreground.primary))
                                        .truncate()
                                        .child(v.name))
                             .child(ui::div()
                                        .text_size(px(11.5F))
                                        .text_color(col(t.foreground.secondary))
                                        .child(v.target));
            auto row = vault_row(look, "import_vault", i, v.selected,
                col(tarvo_ui::theme::hex(v.dot)), ui::into_element(std::move(names)), v.meta, flip);
            box = std::move(box).child(std::move(row));
        }
        return box;
    }

    ui::Div import_step2(const Look& look, const ImportData::Unlocked& u, const ImportActions& a,
        const std::optional<std::string>& error)
    {
        const auto& [t, px] = look;
        namespace vm = tarvo_core::vault::merge;
        auto body = ui::div().flex().flex_col().gap(px(16)).p(px(20)).child(
            ui::div()
                .flex()
                .flex_col()
                .gap(px(8))
                .child(components::field_label(look, "VAULTS IN THE FILE"))
                .child(import_vaults(look, u, a)));
        for (std::size_t i = 0; i < u.passwords.size(); ++i) {
            const auto& p = u.passwords[i];
            auto column = ui::div().flex().flex_col().gap(px(6)).child(
                ui::div()
                    .text_size(px(12.5F))
                    .text_color(col(t.foreground.secondary))
                    .child(fmt::format("Password for your {} vault", p.name)));
            if (p.input)
                column = std::move(column).child(components::input_frame(look, *p.input)
                                                     .id(fmt::format("import_password_{}", i)));
            if (p.error)
                column = std::move(column).child(error_line(look, *p.error));
            body = std::move(body).child(std::move(column));
        }
        std::vector<std::optional<ui::AnyElement>> trailing(u.rows.size());
        if (u.shortcut_row && *u.shortcut_row < trailing.size())
            trailing[*u.shortcut_row] = ui::into_element(components::button(look,
                "import_shortcuts", u.bring_shortcuts ? "Bring them" : "Leave mine",
                !u.bring_shortcuts, click(a.toggle_shortcuts)));
        body = std::move(body).child(ui::div()
                                         .flex()
                                         .flex_col()
                                         .gap(px(8))
                                         .child(components::field_label(look, "NEEDS A DECISION"))
                                         .child(status_rows(look, u.rows, std::move(trailing))));
        std::vector<components::Segment> segments;
        const std::pair<vm::ConflictChoice, const char*> options[] = {
            { vm::ConflictChoice::KeepBoth, "Keep both" },
            { vm::ConflictChoice::Replace, "Replace" },
            { vm::ConflictChoice::Skip, "Skip" },
        };
        for (const auto& [choice, label] : options)
            segments.push_back(components::Segment { label,
                [set = a.set_conflict, choice = choice](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (set)
                        set(app, choice);
                },
                u.conflict == choice });
        body = std::move(body).child(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(px(12))
                .child(ui::div()
                           .flex_1()
                           .text_size(px(13))
                           .text_color(col(t.foreground.primary))
                           .child("If a host already exists"))
                .child(components::segmented(look, "import_conflict", std::move(segments))));
        if (error)
            body = std::move(body).child(error_line(look, *error));
        return body;
    }

} // namespace

Parts render_import(const Look& look, const ImportData& data, const ImportActions& actions)
{
    const auto& [t, px] = look;
    Parts parts;
    parts.title = "Import from a file";
    parts.width = 580;
    parts.buttons.push_back(footer_action("import_cancel", "Cancel", false, actions.cancel));
    if (data.unlocked) {
        parts.step = "Step 2 of 2";
        parts.body = ui::into_element(import_step2(look, *data.unlocked, actions, data.error));
        if (data.unlocked->can_go && !data.busy)
            parts.buttons.push_back(
                footer_action("import_go", data.unlocked->go_label, true, actions.go));
        else
            parts.buttons.push_back(
                footer_inert(data.busy ? std::string("Importing\u2026") : data.unlocked->go_label));
        return parts;
    }
    parts.step = "Step 1 of 2";
    auto change = ui::div()
                      .id("import_change")
                      .flex_none()
                      .px(px(10))
                      .py(px(5))
                      .rounded(px(7))
                      .cursor_pointer()
                      .text_size(px(12.5F))
                      .text_color(col(t.accent.foreground))
                      .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(click(actions.change))
                      .child("Change");
    auto body = ui::div().flex().flex_col().gap(px(16)).p(px(20)).child(file_card(look,
        data.file_name, data.subtitle, ui::into_element(std::move(change)), col(t.stroke.control)));
    if (data.readable && data.passphrase)
        body = std::move(body).child(
            ui::div()
                .flex()
                .flex_col()
                .gap(px(6))
                .child(ui::div()
                           .text_size(px(12.5F))
                           .text_color(col(t.foreground.secondary))
                           .child("Passphrase"))
                .child(components::input_frame(look, *data.passphrase).id("import_passphrase")));
    if (data.error)
        body = std::move(body).child(error_line(look, *data.error));
    body = std::move(body).child(
        note(look, "Drop a .tvvault file anywhere on the Torvane window to start an import."));
    parts.body = ui::into_element(std::move(body));
    if (data.readable && !data.busy)
        parts.buttons.push_back(footer_action("import_unlock", "Unlock", true, actions.unlock));
    else
        parts.buttons.push_back(footer_inert(data.busy ? "Unlocking\u2026" : "Unlock"));
    return parts;
}

} // namespace tarvo_ui::view::vault::devices
