/*
 * Draws the bar from the values in StatusBarData: sessions, forwards and save state on the left,
 * then a spacer, then the status line, buttons, vault label and product. The small text functions
 * turn counts and states into wording, and render_status_bar lays the pieces out in the order they
 * are added. It keeps no state; the two buttons call the hooks in StatusBarActions. What happens
 * in a narrow window is decided by the shrink factors alone, so a new item needs either flex_none
 * or a factor that fits their order.
 */
#include "tarvo-ui/view/chrome/status_bar.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "updater/config.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::chrome {

using components::col;

// Only exactly 1 takes the singular, so 0 gives "0 sessions". forwards_text follows the same rule.
std::string sessions_text(std::size_t n)
{
    return fmt::format("{} {}", n, n == 1 ? "session" : "sessions");
}

std::string forwards_text(std::size_t n)
{
    return fmt::format("{} {} running", n, n == 1 ? "forward" : "forwards");
}

// No vault reads as locked, and the same absence removes the activity button in render_status_bar.
// A vault named Work gives "Work vault" followed by the encryption note.
std::string vault_text(const std::optional<std::string>& vault)
{
    return vault ? fmt::format("{} vault \u00b7 end-to-end encrypted", *vault)
                 : std::string("Locked");
}

// The empty string for None does not reach the bar, because render_status_bar leaves out the whole
// group, dot included, in that case.
std::string save_text(SaveShown saves)
{
    switch (saves) {
    case SaveShown::None:
        return {};
    case SaveShown::Saving:
        return "Saving\u2026";
    case SaveShown::Saved:
        return "Saved";
    case SaveShown::NotSaved:
        return "Not saved";
    }
    return {};
}

namespace {

    using components::stop_press;

    // Shrink factors of the bar's texts, each weighted by its width: the vault's label gives way
    // first, then the forwards and the product, and the status line only once those are gone.
    // Each factor is so far below the one before that its share, while a text before it still
    // shrinks, stays under the hundredth of a pixel that would cut it with an ellipsis. (The
    // spacer's factor of 1 keeps the sum at 1 or more, so the last one standing takes the whole
    // shortfall.)
    constexpr float YIELDS_FIRST = 1;
    // Say 100 px are missing, the vault label is 200 px wide and the forwards text 120 px. The
    // weights are 200 and 0.0012, so the forwards lose about 0.0006 px while the label gives up
    // practically everything. With a factor of 0.01 they would lose about 0.6 px and be cut too
    // early.
    constexpr float YIELDS = 1e-5F;
    // Flexbox hands out only a fraction of the shortfall when the factors of the items still
    // shrinking add up to less than 1. With this factor alone, 100 missing pixels would shrink the
    // status line by a mere 0.00000001 px and the bar would overflow.
    constexpr float HOLDS = 1e-10F;

    ui::Div dot(Zoom sz, ui::Hsla colour)
    {
        return ui::div().size(sz(6)).flex_none().rounded_full().bg(colour);
    }

    ui::Div separator(const Look& look)
    {
        const auto& [theme, sz] = look;
        return ui::div().w(sz(1)).h(sz(14)).flex_none().bg(col(theme.stroke.default_));
    }

    // The click handler copies the hook, as it runs after the actions reference may be gone, and
    // an empty hook makes the click do nothing. zoom_button works the same way.
    ui::Div activity_toggle(
        const Look& look, const StatusBarData& data, const StatusBarActions& actions)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        const ui::Hsla primary = col(theme.foreground.primary);
        auto d = ui::div()
                     .id("activity_btn")
                     .flex()
                     .flex_row()
                     .items_center()
                     .flex_none()
                     .gap(sz(7))
                     .h(sz(20))
                     .px(sz(8))
                     .rounded(sz(5))
                     .cursor_pointer()
                     .hover([primary](ui::Style& s) { s.text_color(primary); })
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .on_click([toggle = actions.toggle_activity](
                                   const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                         if (toggle)
                             toggle(w, app);
                     });
        if (data.activity_open)
            d.bg(col(tints.active_fill)).text_color(primary);
        // The icon is given its colour outright, so it has to follow activity_open separately from
        // the text colour set above.
        d.child(components::icon(look, "icons/activity.svg",
            data.activity_open ? primary : col(theme.foreground.secondary), 12));
        d.child(data.activity_open ? "Hide activity" : "Activity");
        // With no open problems the dot and number are left out altogether, so a 0 is not shown.
        if (data.open_problems > 0) {
            const ui::Hsla danger = col(theme.status.danger.foreground);
            d.child(ui::div()
                        .id("activity_problems")
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(4))
                        .text_color(danger)
                        .child(dot(sz, danger))
                        .child(std::to_string(data.open_problems)));
        }
        return d;
    }

    ui::Div zoom_button(
        const Look& look, const StatusBarData& data, const StatusBarActions& actions)
    {
        const auto& [theme, sz] = look;
        const ui::Hsla primary = col(theme.foreground.primary);
        const ui::Hsla hover_bg = col(theme.interaction.hover_background);
        auto d
            = ui::div()
                  .id("zoom_btn")
                  .flex()
                  .flex_row()
                  .items_center()
                  .flex_none()
                  .gap(sz(5))
                  .h(sz(20))
                  .px(sz(7))
                  .rounded(sz(5))
                  .cursor_pointer()
                  .hover([primary, hover_bg](ui::Style& s) { s.bg(hover_bg).text_color(primary); })
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click([toggle = actions.toggle_zoom_menu](
                                const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                      if (toggle)
                          toggle(w, app);
                  });
        if (data.zoom_menu_open)
            d.bg(col(theme.interaction.selected_background)).text_color(primary);
        return std::move(d)
            .child(components::icon(look, "icons/zoom.svg", col(theme.accent.foreground), 12))
            .child(fmt::format("{}%", data.zoom_percent));
    }

} // namespace

ui::Div render_status_bar(
    const Look& look, const StatusBarData& data, const StatusBarActions& actions)
{
    const auto& [theme, sz] = look;
    // The font, text size, colour and nowrap set here serve the whole bar; items such as the
    // session count set none of their own.
    auto bar = ui::div()
                   .id("status_bar")
                   .flex()
                   .flex_row()
                   .items_center()
                   .flex_none()
                   .flex_basis(ui::Length())
                   .h(sz(28))
                   .gap(sz(14))
                   .px(sz(12))
                   .bg(col(theme.surface.chrome))
                   .border_t(1)
                   .border_color(col(theme.stroke.default_))
                   .font_family(components::MONO_FAMILY)
                   .text_size(sz(11))
                   .text_color(col(theme.foreground.secondary))
                   .whitespace_nowrap();
    bar.child(ui::div()
                  .id("status_sessions")
                  .flex()
                  .flex_row()
                  .items_center()
                  .flex_none()
                  .gap(sz(6))
                  .child(dot(sz, col(theme.status.success.foreground)))
                  .child(sessions_text(data.sessions)));
    // Where the bar is short of room, the texts that always say the same give way before the
    // status line: the vault's label first, then the forwards and the product. The buttons keep
    // their size.
    bar.child(
        ui::div()
            .id("status_forwards")
            .flex()
            .flex_row()
            .items_center()
            .flex_shrink(YIELDS)
            .min_w(0)
            .gap(sz(6))
            .child(components::icon(look, "icons/forward.svg", col(theme.accent.foreground), 12))
            .child(ui::div().min_w(0).truncate().child(forwards_text(data.forwards_running))));
    if (data.saves != SaveShown::None) {
        // None is already excluded, so the last branch stands for NotSaved. A further SaveShown
        // value would also land there and be drawn in the danger colour.
        const auto& tone = data.saves == SaveShown::Saving ? theme.status.warning.foreground
            : data.saves == SaveShown::Saved               ? theme.status.success.foreground
                                                           : theme.status.danger.foreground;
        bar.child(ui::div()
                      .id("save_state")
                      .flex()
                      .flex_row()
                      .items_center()
                      .flex_none()
                      .gap(sz(6))
                      .text_color(col(tone))
                      .child(dot(sz, col(tone)))
                      .child(save_text(data.saves)));
    }
    // Besides pushing the rest to the right, this is the spacer that the shrink factors above
    // count on. Its basis is 0, so it has no width to give up itself.
    bar.child(ui::div().flex_1());
    // An error hides a notice that is set at the same time, and its colour wins over that of
    // refusal. A notice alone is drawn in the warning colour if refusal is set and in the success
    // colour otherwise. With neither, the line is empty and gets no tooltip.
    const std::string line = data.error ? *data.error : data.notice.value_or("");
    auto status = ui::div()
                      .id("status_line")
                      .flex_shrink(HOLDS)
                      .min_w(0)
                      .truncate()
                      .text_color(col(data.error ? theme.status.danger.foreground
                              : data.refusal     ? theme.status.warning.foreground
                                                 : theme.status.success.foreground))
                      .child(line);
    // A line cut short by the bar's width is shown whole when hovered.
    if (!line.empty())
        status = std::move(status).tooltip(components::tooltip(look, line));
    // The item is added even when its line is empty, so the bar's gap applies on both sides of it
    // regardless.
    bar.child(std::move(status));
    if (data.vault)
        bar.child(activity_toggle(look, data, actions));
    bar.child(separator(look));
    bar.child(ui::div()
                  .id("vault_label")
                  .flex_shrink(YIELDS_FIRST)
                  .min_w(0)
                  .truncate()
                  .child(vault_text(data.vault)));
    bar.child(zoom_button(look, data, actions));
    bar.child(separator(look));
    // The icon keeps its size and only the text is cut. That takes min_w(0) on the group and on
    // the text within it, since a flex item does not otherwise shrink below its content; the
    // forwards group is built alike.
    bar.child(ui::div()
                  .id("product")
                  .flex()
                  .flex_row()
                  .items_center()
                  .flex_shrink(YIELDS)
                  .min_w(0)
                  .gap(sz(7))
                  .child(ui::img("torvane-icon.png").size(sz(16)).flex_none())
                  .child(ui::div().min_w(0).truncate().child(
                      fmt::format("Torvane {}", updater::config::program_version()))));
    return bar;
}

} // namespace tarvo_ui::view::chrome
