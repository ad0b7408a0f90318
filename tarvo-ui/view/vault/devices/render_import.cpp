// The import dialog's body: the file card with its passphrase, then the vaults found in the
// file with how each merges into this computer's.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/devices/render.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::devices {

using components::col;

namespace {

    // Builds a row for each vault in the order of u.vaults. The position in that list is the row's
    // identity, both for its element id and for the toggle callback, so the list must keep its
    // order between drawing and a click.
    ui::Div import_vaults(const Look& look, const ImportData::Unlocked& u, const ImportActions& a)
    {
        const auto& [t, px] = look;
        auto box = vault_box(look, "import_vaults");
        for (std::size_t i = 0; i < u.vaults.size(); ++i) {
            const auto& v = u.vaults[i];
            // The click comes after this function has returned, so the callback and the index are
            // copied into the closure instead of referring to a or i. An unset callback makes the
            // click do nothing. For the third row, i is 2 and toggle receives 2.
            Action flip = [toggle = a.toggle_vault, i](ui::App& app) {
                if (toggle)
                    toggle(app, i);
            };
            // A flex item does not normally shrink below the width of its content. The zero
            // minimum width lifts that limit, so a long name is truncated instead of pushing the
            // row's other parts aside.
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
            // The dot's colour arrives as text and is parsed by theme::hex on each render.
            auto row = vault_row(look, "import_vault", i, v.selected,
                col(tarvo_ui::theme::hex(v.dot)), ui::into_element(std::move(names)), v.meta, flip);
            box = std::move(box).child(std::move(row));
        }
        return box;
    }

    // Stacks the second step from top to bottom: vaults, password fields, rows that need a
    // decision, the choice for existing hosts, and the error. The error is a separate parameter
    // because it belongs to ImportData and not to its Unlocked part.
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
        // The index in the element id counts entries of u.passwords, not of u.vaults, so the same
        // number can mean different vaults in the two lists.
        for (std::size_t i = 0; i < u.passwords.size(); ++i) {
            const auto& p = u.passwords[i];
            auto column = ui::div().flex().flex_col().gap(px(6)).child(
                ui::div()
                    .text_size(px(12.5F))
                    .text_color(col(t.foreground.secondary))
                    .child(fmt::format("Password for your {} vault", p.name)));
            // Input and error are independent: an entry may show its caption with either, both or
            // neither.
            if (p.input)
                column = std::move(column).child(components::input_frame(look, *p.input)
                                                     .id(fmt::format("import_password_{}", i)));
            if (p.error)
                column = std::move(column).child(error_line(look, *p.error));
            body = std::move(body).child(std::move(column));
        }
        // One slot for each row, all empty at first, because status_rows takes the end elements as
        // a list parallel to u.rows. With three rows and shortcut_row at 1, only the middle slot
        // gets a button.
        std::vector<std::optional<ui::AnyElement>> trailing(u.rows.size());
        // The bounds check ignores an index past the rows, which also covers an empty list. The
        // button's text tells the present setting: "Bring them" while bring_shortcuts is true,
        // "Leave mine" while it is false.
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
        // The order here is the order of the segments in the control.
        const std::pair<vm::ConflictChoice, const char*> options[] = {
            { vm::ConflictChoice::KeepBoth, "Keep both" },
            { vm::ConflictChoice::Replace, "Replace" },
            { vm::ConflictChoice::Skip, "Skip" },
        };
        // Each handler holds its own copy of the choice, since the options array is local and gone
        // by the time of a click. The segment equal to u.conflict is marked as the current one, so
        // the highlight follows the data and not the click itself.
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

// Chooses the step by whether data.unlocked is present. The file card and the passphrase field
// belong only to the first step; the second is built by import_step2.
Parts render_import(const Look& look, const ImportData& data, const ImportActions& actions)
{
    const auto& [t, px] = look;
    Parts parts;
    parts.title = "Import from a file";
    parts.width = 580;
    // Pushed before the branch, so both steps have Cancel as their first button.
    parts.buttons.push_back(footer_action("import_cancel", "Cancel", false, actions.cancel));
    if (data.unlocked) {
        parts.step = "Step 2 of 2";
        parts.body = ui::into_element(import_step2(look, *data.unlocked, actions, data.error));
        // The import can start only when can_go holds and no work is running. Otherwise the button
        // is inert and keeps go_label, so the user still sees what it would do, except while busy,
        // when it shows progress.
        if (data.unlocked->can_go && !data.busy)
            parts.buttons.push_back(
                footer_action("import_go", data.unlocked->go_label, true, actions.go));
        else
            parts.buttons.push_back(
                footer_inert(data.busy ? std::string("Importing\u2026") : data.unlocked->go_label));
        return parts;
    }
    parts.step = "Step 1 of 2";
    // The hover handler keeps a copy of the colour because it runs after this function has
    // returned. Pressing and clicking are handled apart: the press goes to stop_press, the click
    // to the change action.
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
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .on_click(click(actions.change))
                      .child("Change");
    auto body = ui::div().flex().flex_col().gap(px(16)).p(px(20)).child(file_card(look,
        data.file_name, data.subtitle, ui::into_element(std::move(change)), col(t.stroke.control)));
    // The field already appears while the file is being read, so typing need not wait for the
    // header. If the file is neither being read nor readable, the field is left out and the card,
    // the error and the note remain.
    if ((data.readable || data.reading) && data.passphrase)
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
    // Stricter than the test for the field: while the file is still being read the passphrase can
    // be typed, but the button stays inert with its usual text. It becomes live once the file is
    // readable and nothing is running.
    if (data.readable && !data.busy)
        parts.buttons.push_back(footer_action("import_unlock", "Unlock", true, actions.unlock));
    else
        parts.buttons.push_back(footer_inert(data.busy ? "Unlocking\u2026" : "Unlock"));
    return parts;
}

} // namespace tarvo_ui::view::vault::devices
