// The smaller settings pages: workspaces, snippet sorting, linked apps, devices, updates and
// the about page, drawn from the preferences and what the controller listed for them.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;
    using tarvo_state::session::WorkspaceLayout;

} // namespace

// Rows in the first group edit saved preferences, while the second group only lists what
// d.workspaces holds at the moment of drawing. Nothing is cached between calls, so a changed
// preference or a closed workspace shows up when the page is built again.
ui::Div render_workspaces_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    // Dereferenced without a check, so d.prefs has to point at a live session before this page is
    // drawn.
    const UiSession& prefs = *d.prefs;
    // The two names bind by position: t is what other functions here reach as look.theme, and sz
    // is look.sz, the call that turns a design size into a scaled one. Reordering or adding
    // members in Look affects each of these bindings.
    const auto& [t, sz] = look;
    auto building = group(look, "BUILDING");
    // The pointer to member ties the row to one bool in UiSession, so a new toggle needs a field
    // there, a distinct id and no handler of its own.
    building.child(toggle_row(look, d, a, "workspaces_by_drag", "Drag to build",
        "Dropping a tab on a terminal splits it on the side you drop on. Tabs reorder in the tab "
        "bar either way.",
        &UiSession::workspaces_by_drag));
    // The current value is read from prefs, but the setter writes to the session it is handed. It
    // captures nothing, so it can run long after this function has returned, and prefs itself
    // stays const here.
    building.child(components::setting_row(look, "Default layout",
        "How a new workspace arranges its panes. Each workspace can be rearranged from its header.",
        ui::into_element(segmented_setting<WorkspaceLayout>(look, a, "workspace_default_layout",
            sp::workspace_layouts(), prefs.workspace_layout,
            [](UiSession& s, WorkspaceLayout l) { s.workspace_layout = l; }))));
    building.child(toggle_row(look, d, a, "workspace_tint", "Tint panes by group",
        "Each pane carries a thin line in its host's group colour.", &UiSession::workspace_tint));
    building.child(toggle_row(look, d, a, "restore_workspaces", "Restore on launch",
        "Reopen the workspaces that were open when Torvane quit.", &UiSession::restore_workspaces));

    auto open = group(look, "OPEN NOW");
    auto list = ui::div().flex().flex_col().gap(sz(4));
    // With no workspaces the group holds a hint instead of rows, so the heading never stands over
    // an empty box.
    if (d.workspaces.empty()) {
        list.child(
            components::caption(look, "No workspaces yet. Drag one tab onto another to make one.")
                .pt(sz(8)));
    } else {
        // Counts rows to give each a distinct element id: open_workspace 0, 1, 2 and so on. The
        // number is a position, not an identity: if the first of three workspaces closes, the
        // remaining two become 0 and 1 on the next draw.
        std::int64_t i = 0;
        // The name cell takes the free width, and its zero minimum width lets it shrink below the
        // length of its text. Without that a long name would not truncate and would push the pane
        // caption out of the row.
        for (const auto& ws : d.workspaces)
            list.child(
                ui::div()
                    .id(ui::ElementId("open_workspace", i++))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .h(sz(36))
                    .px(sz(10))
                    .rounded(sz(8))
                    .border(1)
                    .border_color(col(t.stroke.default_))
                    .child(ui::div().size(sz(8)).rounded_full().bg(col(theme::hex(ws.color))))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .truncate()
                               .text_size(sz(13))
                               .text_color(col(t.foreground.primary))
                               .child(ws.name))
                    .child(components::caption(look, ws.panes)));
    }
    // The list is moved into the group, so rows have to be added before this point.
    open.child(std::move(list));
    return page_column(look)
        .child(components::page_heading(
            look, "Workspaces", "Several sessions side by side in one tab."))
        .child(std::move(building))
        .child(std::move(open));
}

ui::Div render_snippet_sorting_page(
    const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    // One count drives both the button and the text beside it, so they can't disagree within a
    // draw.
    const std::size_t moved = d.snippet_moves;
    // With zero moves the button is drawn disabled and carries no handler; with three, for
    // example, it is live and runs a.undo_snippet_moves. Both branches have to yield the same type
    // for the conditional to compile.
    auto undo = moved == 0
        ? components::disabled_button(look, "Undo moves")
        : action_button(look, "undo_snippet_moves", "Undo moves", a.undo_snippet_moves);

    auto zemry = group(look, "ZEMRY");
    zemry.child(toggle_row(look, d, a, "zemry_enabled", "Sort snippets with Zemry",
        "Off, the Snippets view groups by vault group instead.", &UiSession::zemry_enabled));
    zemry.child(toggle_row(look, d, a, "zemry_learns", "Learn from my moves",
        "A snippet you drag to another category teaches Zemry where similar ones go.",
        &UiSession::zemry_learns));
    // The button is moved into this row and can't be used again afterwards.
    zemry.child(components::setting_row(
        look, "Manual moves", sp::manual_moves_text(moved), ui::into_element(std::move(undo))));

    auto current = group(look, "CURRENT CATEGORIES");
    current.child(components::caption(look, "Where your snippets sit right now."));
    auto chips = ui::div().flex().flex_row().flex_wrap().gap(sz(8)).pt(sz(8));
    // Numbers the chips by position so that no two share an element id, even when two categories
    // have the same text.
    std::int64_t i = 0;
    // Each chip runs the same a.show_snippets with nothing about its category passed along, so a
    // click leads to the snippets in general and not to the chosen category. The hover lambda
    // captures its colour by value because it runs after this function's references are gone.
    for (const auto& chip : d.categories)
        chips.child(ui::div()
                        .id(ui::ElementId("snippet_category", i++))
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(6))
                        .h(sz(24))
                        .px(sz(9))
                        .rounded(sz(7))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .text_size(sz(12))
                        .text_color(col(t.foreground.secondary))
                        .cursor_pointer()
                        .hover([c = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(c); })
                        .on_mouse_down(ui::MouseButton::Left, stop_press)
                        .on_click(click(a.show_snippets))
                        .child(ui::div().size(sz(7)).rounded_full().bg(col(theme::hex(chip.color))))
                        .child(chip.text));
    // When there are no categories the loop above adds nothing, so this caption is the only child
    // of the wrapping row.
    if (d.categories.empty())
        chips.child(components::caption(look, "No snippets yet."));
    current.child(std::move(chips));

    // The heading is spelled out here and not taken from components::page_heading, so a change to
    // that helper's look has to be repeated in this block.
    return page_column(look)
        .child(ui::div()
                   .flex()
                   .flex_col()
                   .gap(sz(4))
                   .child(ui::div()
                              .text_size(sz(18))
                              .font_weight(600)
                              .text_color(col(t.foreground.emphasis))
                              .child("Snippet sorting"))
                   .child(ui::div()
                              .text_size(sz(12.5F))
                              .text_color(col(t.foreground.secondary))
                              .child(fmt::format(
                                  "Zemry files snippets into categories on {}. Nothing leaves it.",
                                  sp::THIS_COMPUTER))))
        .child(std::move(zemry))
        .child(std::move(current));
}

namespace {

    /// "Connected" while a Mirelock app is linked, "Installed" when it was only found here.
    ui::Div mirelock_pill(const Look& look, const SettingsData& d)
    {
        // An empty list of linked apps gives false, and one matching client among several is
        // enough for true.
        const bool linked = std::any_of(d.linked_apps.begin(), d.linked_apps.end(),
            [](const LinkedAppRow& app) { return sp::is_mirelock_client(app.client); });
        // The state is chosen once from both facts, and the label and the colours follow from that
        // one value. Change the precedence between linked and installed in sp::mirelock_pill, not
        // here.
        const auto which = sp::mirelock_pill(d.mirelock, linked);
        const std::string text(sp::mirelock_pill_text(which));
        // The switch has no default, which lets the compiler warn when a new pill state is added
        // without a case.
        switch (which) {
        case sp::MirelockPill::Connected:
            return pill(look, text, "#5fd0a0", "#0f2a1f");
        case sp::MirelockPill::Installed:
            return pill(look, text, "#8fb8e8", "#14202e");
        case sp::MirelockPill::NotInstalled:
            break;
        }
        // Reached by NotInstalled through its break; it also guarantees a return value on every
        // path out of the switch.
        return pill(look, text, "#8c98a6", "#141b23");
    }

} // namespace

ui::Div render_mirelock_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    // Bound by value and not const, because the title is moved into the element tree below. It
    // must not be read after that.
    auto [title, caption] = sp::mirelock_texts(d.mirelock);
    auto connection = group(look, "CONNECTION");
    connection.child(
        ui::div()
            .id("mirelock_connection")
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(12))
            .py(sz(12))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(ui::img("mirelock-icon.png").size(sz(28)).rounded(sz(7)).flex_none())
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .flex_1()
                       .min_w(0)
                       .gap(sz(3))
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child(std::move(title)))
                       .child(components::caption(look, caption)))
            .child(mirelock_pill(look, d)));
    auto handoff = group(look, "HAND-OFF");
    handoff.child(toggle_row(look, d, a, "mirelock_handoff", "Open Mirelock terminals here",
        "A terminal opened from Mirelock becomes a Torvane tab with its branch and folder.",
        &UiSession::mirelock_handoff));
    handoff.child(toggle_row(look, d, a, "mirelock_groups", "Keep Mirelock groups",
        "Handed-off tabs keep the group and colour Mirelock gave them.",
        &UiSession::mirelock_groups));

    auto linked = group(look, "LINKED APPS");
    if (d.linked_apps.empty())
        linked.child(components::caption(look,
            "No app is linked. Mirelock links from its Preferences, under Integrations and "
            "Terminal hosts.")
                         .py(look.sz(10)));
    // Supplies the index that tells one app's Unlink button from the next.
    std::int64_t i = 0;
    // The button is created with the plain id unlink_app, which would repeat on every row, and is
    // then given an indexed one. The handler copies the unlink callback and the app's client
    // value, because the click comes later, when a and the row data may no longer exist.
    for (const auto& app : d.linked_apps)
        linked.child(components::setting_row(look, app.name, app.line,
            ui::into_element(action_button(look, "unlink_app", "Unlink",
                [unlink = a.unlink, client = app.client](ui::App& ui_app) {
                    // An unset callback makes the click do nothing instead of calling an empty
                    // function.
                    if (unlink)
                        unlink(ui_app, client);
                }).id(ui::ElementId("unlink_app", i++)))));

    return page_column(look)
        .child(components::page_heading(look, "Mirelock",
            "Mirelock opens its branch terminals in Torvane when both are installed."))
        .child(std::move(connection))
        .child(std::move(handoff))
        .child(std::move(linked));
}

// Only the notice depends on d; both groups are fixed rows whose buttons hand the work to
// callbacks in a.
ui::Div render_devices_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    auto phone = group(look, "PHONE");
    phone.child(components::setting_row(look, "Send to a phone",
        "A looping QR code for Torvane on iPhone, unlocked with a one-time code.",
        ui::into_element(
            action_button(look, "devices_send_phone", "Send to a phone\u2026", a.send_to_phone))));
    auto computer = group(look, "ANOTHER COMPUTER");
    computer.child(components::setting_row(look, "Export vaults to a file",
        "An encrypted .tvvault file for Torvane on Mac, Windows or Linux.",
        ui::into_element(action_button(look, "devices_export", "Export\u2026", a.export_vaults))));
    computer.child(components::setting_row(look, "Import from a file",
        "Opens a .tvvault file. You can also drop one on the window.",
        ui::into_element(action_button(look, "devices_import", "Import\u2026", a.import_vaults))));
    // Kept in a named variable because the notice is added only in some draws. It is then moved
    // through child and assigned back, so column is whole again before the return.
    auto column = page_column(look)
                      .child(components::page_heading(look, "Devices",
                          "Move vaults to your phone or to another computer. Session logs and "
                          "workspaces stay on this one."))
                      .child(std::move(phone))
                      .child(std::move(computer));
    // The last import's result, until another dialog opens.
    if (d.devices_notice)
        column = std::move(column).child(
            ui::div()
                .id("devices_notice")
                .text_color(components::col(look.theme.status.success.foreground))
                .child(components::notice_lines(look, *d.devices_notice, 12)));
    return column;
}

namespace {

    // Maps the update step to the one button that makes sense for it. While a check or a download
    // is running the button is disabled, so it can't be started a second time from here.
    ui::AnyElement update_action(const Look& look, const UpdatesData& u, const SettingsActions& a)
    {
        using Step = UpdatesData::Step;
        switch (u.step) {
        case Step::Checking:
            return ui::into_element(components::disabled_button(look, "Checking\u2026"));
        case Step::Downloading:
            return ui::into_element(components::disabled_button(look, "Downloading\u2026"));
        case Step::Download:
            return ui::into_element(
                action_button(look, "download_update", "Download", a.download_update));
        case Step::Restart:
            return ui::into_element(
                action_button(look, "restart_to_update", "Restart to update", a.restart_to_update));
        // Check leaves the switch and gets the button at the bottom, which also serves as the
        // fallback for any value without a case.
        case Step::Check:
            break;
        }
        return ui::into_element(
            action_button(look, "check_for_updates", "Check now", a.check_updates));
    }

} // namespace

ui::Div render_updates_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    // Has to come before the dereference below: without update data there is nothing to show but
    // this caption.
    if (!d.updates)
        return page_column(look).child(
            components::caption(look, "Updates are not available in this build."));
    const UpdatesData& u = *d.updates;
    auto build = group(look, "THIS BUILD");
    // The channel is a fixed word in this call, and only the time of the last check comes from the
    // data. A last_check of "today" reads "Channel: Stable. Last check: today."
    build.child(components::setting_row(look, "Version",
        fmt::format("Channel: {}. Last check: {}.", "Stable", u.last_check),
        ui::into_element(ui::div()
                             .font_family(components::MONO_FAMILY)
                             .text_size(look.sz(12.5F))
                             .text_color(col(look.theme.foreground.primary))
                             .child(u.running))));
    // The text comes from state_line and the button from u.step, two separate fields, so whoever
    // fills UpdatesData has to set them together or the row will contradict itself.
    build.child(components::setting_row(look, "Status", u.state_line, update_action(look, u, a)));
    return page_column(look)
        .child(components::page_heading(look, "Updates",
            "Torvane looks for a newer build shortly after launch and every six hours. A "
            "downloaded build is installed when you restart or quit."))
        .child(std::move(build));
}

ui::Div render_about_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(14))
                      .child(ui::img("torvane-icon.png").size(sz(44)).flex_none())
                      .child(ui::div()
                                 .flex()
                                 .flex_col()
                                 .gap(sz(3))
                                 .child(ui::div()
                                            .text_size(sz(18))
                                            .font_weight(600)
                                            .text_color(col(t.foreground.emphasis))
                                            .child(fmt::format("Torvane {}", d.program_version)))
                                 .child(components::caption(look, d.about_line)));
    auto machine = group(look, "THIS COMPUTER");
    // The log summary is appended after a full stop, so it should read as a sentence of its own.
    machine.child(components::setting_row(look, "Activity log",
        fmt::format("Connections, host keys, transfers and port forwards on {}. {}",
            sp::THIS_COMPUTER, d.log_summary),
        ui::into_element(
            action_button(look, "open_activity_log", "Open log", a.open_activity_log))));
    // The button only forwards to a.reset_preferences; which settings are reset is decided by that
    // handler, and this text has to be kept in step with it.
    machine.child(components::setting_row(look, "Reset preferences",
        "Appearance, terminal and workspace settings go back to their defaults. The vault is not "
        "touched.",
        ui::into_element(action_button(look, "reset_preferences", "Reset", a.reset_preferences))));
    return page_column(look).child(std::move(header)).child(std::move(machine));
}

} // namespace tarvo_ui::view::vault::settings
