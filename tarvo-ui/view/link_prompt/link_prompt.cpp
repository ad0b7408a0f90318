/*
 * Turns the plain data of a pairing into the element tree of a dialog in which the user compares a
 * code and answers. The client string first picks a set of texts; the builder then stacks header,
 * code box, permission sections, vault row and buttons, leaving out the parts whose text is
 * absent. The result depends on the arguments alone, so a changed code or host count shows only
 * once the dialog is built again. The two answers leave through the click handlers passed in, and
 * nothing here acts on the pairing itself.
 */
#include "tarvo-ui/view/link_prompt/link_prompt.hpp"

#include "tarvo-state/palette/vault_menu.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view::link_prompt {

// The match is case-sensitive, so a client of "Pellury" gets the general copy. The general copy is
// built around `name`: with "Mirelock" the title reads "Mirelock wants to link". The first branch
// ignores `name` and has fixed wording.
PromptCopy copy_for(const std::string& client, const std::string& name)
{
    // The braces fill PromptCopy by position: title, body, icon, sections, description, footnote.
    // Swapping two fields of the same type in the struct, such as description and footnote, would
    // still compile and exchange their texts.
    if (client == "pellury")
        return { "Allow Pellury to use your databases?",
            "Check that this code matches the one Pellury shows.", "pellury-icon.png",
            { { "Pellury can",
                  { "See connection names, engines, groups and colours",
                      "Add new connections to this vault", "Ask Torvane to open a database" },
                  false },
                { "Stays in Torvane",
                    { "Passwords, keys and identities", "Tables, queries and results",
                        "Hosts and terminal sessions" },
                    true } },
            std::nullopt, std::string("Unlink any time from either app.") };
    // The empty sections make the builder skip the list, and one description paragraph under the
    // title says what the app may see. The icon is the same whatever the client or name.
    return { name + " wants to link",
        "Check that it matches the code " + name + " shows, then allow.", "mirelock-icon.png", {},
        std::string("It will see host names, addresses and forwarding rules, and can ask to "
                    "open sessions. Credentials stay here."),
        std::nullopt };
}

using components::col;

ui::AnyElement render_prompt(
    const components::Look& look, const PromptData& d, const PromptActions& a)
{
    const auto copy = copy_for(d.client, d.name);
    const auto& [t, px] = look;

    // The zero minimum width lets this column shrink below the natural width of its text, so a
    // long app name does not push the header wider than the dialog.
    auto texts = ui::div().flex_1().min_w(0).flex().flex_col().gap(px(6)).child(
        ui::div()
            .text_size(px(14))
            .font_weight(600)
            .text_color(col(t.foreground.emphasis))
            .child(copy.title));
    // Has to come before the header is built, which moves `texts` away.
    if (copy.description)
        texts.child(ui::div()
                        .text_size(px(12.5F))
                        .text_color(col(t.foreground.secondary))
                        .child(*copy.description));
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .gap(px(14))
                      .p(px(20))
                      .child(ui::img(copy.icon).size(px(34)).rounded(px(9)).flex_none())
                      .child(std::move(texts));

    auto code = ui::div()
                    .flex()
                    .flex_col()
                    .gap(px(6))
                    .px(px(20))
                    .child(components::field_label(look, "CONFIRM THE CODE"))
                    .child(ui::div()
                               .id("link_prompt_code")
                               .h(px(48))
                               .rounded(px(9))
                               .bg(col(t.surface.canvas))
                               .border(1)
                               .border_color(col(t.stroke.control))
                               .flex()
                               .items_center()
                               .justify_center()
                               .font_family(components::MONO_FAMILY)
                               .text_size(px(22))
                               .font_weight(600)
                               .text_color(col(t.accent.foreground))
                               .child(d.code))
                    .child(components::caption(look, copy.body));

    // Children show in the order they are added, so the sequence of the child calls from here on
    // is the dialog's layout from top to bottom.
    auto dialog = components::dialog_surface(look, 440);
    dialog.child(std::move(header)).child(std::move(code));

    // Skipped as a whole when empty, because the container brings its own top padding of 16 and
    // would leave a blank gap above the vault row.
    if (!copy.sections.empty()) {
        auto sections = ui::div().flex().flex_col().gap(px(14)).pt(px(16)).px(px(20));
        for (const auto& section : copy.sections) {
            auto block = ui::div().flex().flex_col().gap(px(6)).child(
                components::field_label(look, section.heading));
            // The icon is centred in a box 17 high at the top of the row, which keeps it beside
            // the first line when the item's text runs over several. The section's one flag picks
            // both picture and colour, so they cannot disagree.
            for (const char* item : section.items)
                block.child(
                    ui::div()
                        .flex()
                        .flex_row()
                        .items_start()
                        .gap(px(8))
                        .child(ui::div()
                                   .h(px(17))
                                   .flex_none()
                                   .flex()
                                   .items_center()
                                   .justify_center()
                                   .child(components::icon(look,
                                       section.stays_here ? "icons/lock.svg" : "icons/check.svg",
                                       section.stays_here ? col(t.foreground.secondary)
                                                          : col(t.accent.foreground),
                                       14)))
                        .child(ui::div()
                                   .flex_1()
                                   .min_w(0)
                                   .text_size(px(12))
                                   .text_color(col(t.foreground.primary))
                                   .child(std::string(item))));
            sections.child(std::move(block));
        }
        dialog.child(std::move(sections));
    }

    const std::string& name = d.vault;
    dialog.child(
        ui::div()
            .flex()
            .flex_col()
            .gap(px(6))
            .pt(px(16))
            .px(px(20))
            .child(components::field_label(look, "VAULT"))
            .child(ui::div()
                       .h(px(44))
                       .px(px(10))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(px(10))
                       .rounded(px(9))
                       .bg(col(t.surface.raised))
                       .child(components::tile(look, tarvo_state::vault_menu::vault_initial(name),
                           "#0d0f12", "#4b9fd5", "#4b9fd5", 26))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .text_size(px(13))
                                  .font_weight(500)
                                  .text_color(col(t.foreground.primary))
                                  .child(name))
                       .child(components::caption(
                           look, tarvo_state::vault_menu::host_count_text(d.hosts)))));

    auto deny = components::button(look, "link_prompt_deny", "Deny", true, a.deny);
    auto allow = components::button(look, "link_prompt_allow", "Allow", false, a.allow);
    auto buttons = ui::div().flex().flex_row().items_center().gap(px(8)).px(px(20)).py(px(16));
    // A footnote takes all the free width and thereby pushes the buttons to the right edge;
    // without one the row itself has to align them there.
    if (copy.footnote)
        buttons.child(components::caption(look, *copy.footnote).flex_1().min_w(0));
    else
        buttons.justify_end();
    buttons.child(std::move(deny)).child(std::move(allow));
    dialog.child(std::move(buttons));

    // A click on the backdrop neither answers nor closes the prompt.
    return ui::into_element(
        components::scrim("link_prompt_scrim", [](const ui::ClickEvent&, ui::Window&, ui::App&) {
        }).child(std::move(dialog)));
}

} // namespace tarvo_ui::view::link_prompt
