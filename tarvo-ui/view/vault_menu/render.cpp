/*
 * Builds the vault menu as a tree of elements: a catcher that fills its parent, and inside it a
 * panel with the profile, the open vault, the optional list of vaults and the actions. The
 * builders keep no state; what they show comes from VaultMenuData, and presses go back to the
 * caller through the callbacks in VaultMenuActions. Unfolding the list therefore only calls
 * toggle_expanded, and the list appears when the caller draws again with expanded set. Handlers
 * hold copies of their callbacks, because they run after the drawing call has returned. Most sizes
 * are design px passed through the look's scale.
 */
#include "tarvo-ui/view/vault_menu/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <array>

namespace tarvo_ui::view::vault_menu {

namespace {

    using components::col;
    using theme::hex;

    // The length comes from the state layer's constant, which keeps the table in step with the
    // index that tile_colour_index returns. If that constant grows, add colours here too: the
    // extra slots would otherwise be null pointers handed to hex.
    constexpr std::array<const char*, tarvo_state::vault_menu::TILE_COLOURS> TILE_COLOURS
        = { "#6cb6e8", "#e0b552", "#b48ef0", "#5fd0a0", "#e06c75", "#56b6c2", "#d19a66",
              "#9fb3c6" };

    // Colours of the menu that are picked here by dark or light rather than read from the theme's
    // own fields. They are resolved once per draw and handed to the builders.
    struct MenuTints {
        ui::Hsla panel, muted, faint, highlight, row_fill;
    };
    // The values fill MenuTints by position: panel, muted, faint, highlight, row_fill. In each
    // pair the dark colour stands first, so a dark theme gets the panel "#0f151c" and a light one
    // "#ffffff".
    MenuTints menu_tints(const theme::AppTheme& t)
    {
        const bool dark = t.dark;
        return { col(hex(dark ? "#0f151c" : "#ffffff")), col(hex(dark ? "#6a7480" : "#8a919b")),
            col(hex(dark ? "#3a4450" : "#bcc2ca")), col(hex(dark ? "#3a6b8f" : "#5aa0f0")),
            col(hex(dark ? "#141d27" : "#e6effc")) };
    }

    // Puts the shared card look on a div the caller has already filled. These styles are set last,
    // so a caller that wants something else has to set it on the returned div, as current_vault
    // does with its corners and border colour.
    ui::Div card(const components::Look& look, ui::Div d)
    {
        const auto& [t, sz] = look;
        return std::move(d)
            .rounded(sz(9))
            .bg(col(t.surface.input))
            .border(1)
            .border_color(col(t.stroke.default_));
    }

    /// A click that runs `f` and goes no further.
    components::ClickHandler clicked(std::function<void(ui::App&)> f)
    {
        // The callback is moved into the handler, which then owns it for as long as the element
        // lives. It has to be set, since calling an empty std::function throws
        // std::bad_function_call.
        return [f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            // Stopped before the callback runs, so the click does not also reach handlers on the
            // elements around this one.
            app.stop_propagation();
            f(app);
        };
    }

    // The card at the top: the local profile the vault belongs to.
    ui::Div profile_card(
        const components::Look& look, const MenuTints& tints, const std::string& name)
    {
        // The three texts share one line of fixed height. The label keeps its width, the name is
        // cut at 130 design px, and the closing text has min_w(0), so it is the part that gives
        // way when space runs short.
        const auto& [t, sz] = look;
        return card(look,
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .h(sz(38))
                .px(sz(12))
                .text_size(sz(12.5F))
                .child(ui::div().flex_none().text_color(tints.muted).child("Local profile"))
                .child(ui::div().flex_none().text_color(tints.faint).child("\u00B7"))
                .child(ui::div()
                           .flex_none()
                           .max_w(sz(130))
                           .truncate()
                           .font_weight(600)
                           .text_color(col(t.foreground.primary))
                           .child(tarvo_base::text::printable(name)))
                .child(ui::div()
                           .min_w(0)
                           .truncate()
                           .text_color(tints.muted)
                           .child("stored on this computer")));
    }

    // The open vault's card; a click folds or unfolds the list of vaults under it.
    ui::Div current_vault(const components::Look& look, const MenuTints& tints,
        const VaultMenuData& data, const std::function<void(ui::App&)>& toggle)
    {
        const auto& [t, sz] = look;
        const std::string& name = data.profile;
        // The rounding of 10 at the end of this chain applies to what card returns and so replaces
        // the card's 9.
        auto current = card(look,
            ui::div()
                .id("vault_menu_current")
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(12))
                .h(sz(50))
                .pl(sz(9))
                .pr(sz(12))
                .cursor_pointer()
                .on_click(clicked(toggle))
                .child(vault_tile(look, name, 32, 8, 14))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .flex()
                           .flex_col()
                           .gap(sz(2))
                           .child(ui::div()
                                      .truncate()
                                      .text_size(sz(14))
                                      .font_weight(600)
                                      .text_color(col(t.foreground.emphasis))
                                      .child(tarvo_base::text::printable(name)))
                           .child(ui::div()
                                      .truncate()
                                      .text_size(sz(11.5F))
                                      .text_color(tints.muted)
                                      .child(data.hosts + " \u00B7 Only you")))
                .child(components::icon(look,
                    data.expanded ? "icons/chevron_up.svg" : "icons/chevron_down.svg",
                    t.foreground.secondary, 12)))
                           .rounded(sz(10));
        // Has to come after card, which sets the ordinary border colour; the later call wins. The
        // highlight ties the card to the list unfolded below it.
        if (data.expanded)
            current = std::move(current).border_color(tints.highlight);
        return current;
    }

    // The unfolded list: one row per profile, the open one checked.
    ui::Div vault_list(const components::Look& look, const MenuTints& tints,
        const std::vector<tarvo_state::vault_menu::VaultRow>& vaults,
        const std::function<void(const std::string&, ui::App&)>& choose)
    {
        const auto& [t, sz] = look;
        // The negative margin takes back part of the panel's gap: 12 - 4 leaves 8 design px
        // between the open vault's card and the first row.
        auto list = ui::div().flex().flex_col().gap(sz(2)).mt(sz(-4));
        for (std::size_t i = 0; i < vaults.size(); ++i) {
            const auto& row = vaults[i];
            const bool open = row.open;
            // The 14 px cell is added to closed rows as well, only empty, so the names get the
            // same width in every row and do not shift when another vault is opened.
            auto check = ui::div().w(sz(14)).flex_none().flex().items_center();
            if (open)
                check.child(components::icon(look, "icons/check.svg", t.accent.foreground, 14));
            // The id is built from the row's index, so it stays unique within one draw even if two
            // names were equal. The handler copies both the callback and the profile, since the
            // vector is only borrowed for this call. The open vault's row is clickable too, so
            // choose_vault must cope with the profile that is already open. Left padding 13 plus
            // half of the 24 px tile is 25, the same as 9 plus half of 32 in the card above, which
            // lines up the tile centres but for the card's border.
            list.child(ui::div()
                           .id(ui::ElementId("vault_menu_vault", static_cast<std::int64_t>(i)))
                           .flex()
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(sz(12))
                           .h(sz(42))
                           .pl(sz(13))
                           .pr(sz(12))
                           .rounded(sz(8))
                           .cursor_pointer()
                           .when(open, [&](ui::Div d) { return std::move(d).bg(tints.row_fill); })
                           .hover([fill = tints.row_fill](ui::Style& s) { s.bg(fill); })
                           .on_click(clicked([choose, profile = row.profile](
                                                 ui::App& app) { choose(profile, app); }))
                           .child(vault_tile(look, row.profile, 24, 6, 11))
                           .child(ui::div()
                                      .flex_1()
                                      .min_w(0)
                                      .flex()
                                      .flex_col()
                                      .gap(sz(1))
                                      .child(ui::div()
                                                 .truncate()
                                                 .text_size(sz(13))
                                                 .text_color(col(t.foreground.primary))
                                                 .child(tarvo_base::text::printable(row.profile)))
                                      .child(ui::div()
                                                 .truncate()
                                                 .text_size(sz(11))
                                                 .text_color(tints.muted)
                                                 .child(row.detail)))
                           .child(std::move(check)));
        }
        return list;
    }

    // New vault, Security and Lock vault.
    ui::Div menu_actions(
        const components::Look& look, const MenuTints& tints, const VaultMenuActions& actions)
    {
        const auto& sz = look.sz;
        // Adds the pointer and the hover fill that action_row leaves out. The click handler is
        // chained on afterwards for each action. The fill is copied into the hover callback, which
        // runs later than this function, when tints may be gone.
        auto action = [&](std::string id, std::string_view icon, std::string_view label) {
            return action_row(look, std::move(id), icon, label)
                .cursor_pointer()
                .hover([fill = tints.row_fill](ui::Style& s) { s.bg(fill); });
        };
        // The margins pull against the panel's gap and padding of 12: 8 design px remain below the
        // divider, and 10 at the sides and the bottom. The hover fill thus reaches a little
        // further out than the cards, while the row's own padding of 10 keeps its icon inset.
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(2))
            .mt(sz(-4))
            .mx(sz(-2))
            .mb(sz(-2))
            .child(action("vault_menu_new", "icons/plus.svg", "New vault")
                       .on_click(clicked(actions.new_vault)))
            .child(action("vault_menu_security", "icons/shield_check.svg", "Security")
                       .on_click(clicked(actions.security)))
            .child(action("vault_menu_lock", "icons/lock.svg", "Lock vault")
                       .on_click(clicked(actions.lock)));
    }

} // namespace

// Colour and letter are both worked out from the name, so the open vault's card and its row in the
// list feed the tile the same input and differ only in size: 32, 8 and 14 for the card, 24, 6 and
// 11 for the row. The text colour is fixed because the tile colours do not change with the theme
// either.
ui::AnyElement vault_tile(
    const components::Look& look, std::string_view name, float side, float radius, float letter)
{
    const auto& sz = look.sz;
    return ui::into_element(
        ui::div()
            .flex()
            .items_center()
            .justify_center()
            .flex_none()
            .size(sz(side))
            .rounded(sz(radius))
            .bg(components::col(
                theme::hex(TILE_COLOURS[tarvo_state::vault_menu::tile_colour_index(name)])))
            .text_color(components::col(theme::hex("#0d0f12")))
            .text_size(sz(letter))
            .font_weight(600)
            .whitespace_nowrap()
            .child(tarvo_state::vault_menu::vault_initial(name)));
}

// Returns the div unfinished so that the caller can chain on its own cursor, hover and click
// handler. The id is taken by value and moved in, and the label is copied into a string, so the
// row does not depend on the caller's buffers.
ui::Div action_row(
    const components::Look& look, std::string id, std::string_view icon, std::string_view label)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(12))
        .h(sz(38))
        .px(sz(10))
        .rounded(sz(8))
        .text_size(sz(13.5F))
        // The fixed light grey would not read on the light panel: there the theme's text.
        .text_color(
            t.dark ? components::col(theme::hex("#dce3ea")) : components::col(t.foreground.primary))
        .child(components::icon(look, icon, t.foreground.secondary, 17))
        .child(ui::div().flex_1().min_w(0).child(std::string(label)));
}

// Assembles the menu from top to bottom, then wraps it in the catcher. A press on the panel and a
// press beside it are told apart by where propagation stops: the panel's handler consumes the
// press, and only one outside it gets as far as the catcher.
ui::AnyElement render_vault_menu(
    const components::Look& look, const VaultMenuData& data, const VaultMenuActions& actions)
{
    const auto& [t, sz] = look;
    const MenuTints tints = menu_tints(t);
    // Placed 42 design px from the top and 12 from the right of the catcher, which is its
    // containing block. The dismiss action is also given to the panel's menu hook, besides the
    // catcher's own use of it.
    auto panel = ui::div()
                     .id("vault_menu_panel")
                     .absolute()
                     .top(sz(42))
                     .right(sz(12))
                     .w(sz(350))
                     .flex()
                     .flex_col()
                     .gap(sz(12))
                     .p(sz(12))
                     .rounded(sz(12))
                     .bg(tints.panel)
                     .border(1)
                     .border_color(col(t.stroke.control))
                     .shadow(components::large_shadow())
                     .menu([dismiss = actions.dismiss](ui::Window&, ui::App& app) { dismiss(app); })
                     .on_mouse_down(ui::MouseButton::Left,
                         [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                             // Without this a left press inside the panel would go on to the
                             // catcher and dismiss the menu at mouse down, before the click on a
                             // row or an action could complete.
                             app.stop_propagation();
                         })
                     .child(profile_card(look, tints, data.profile))
                     .child(ui::div()
                                .px(sz(2))
                                .pt(sz(2))
                                .text_size(sz(11))
                                .font_weight(600)
                                .text_color(tints.muted)
                                .child("VAULT"))
                     .child(current_vault(look, tints, data, actions.toggle_expanded));
    // Added between the open vault's card and the divider, so the order of these statements is the
    // order on screen. While folded, data.vaults is not read at all.
    if (data.expanded)
        panel.child(vault_list(look, tints, data.vaults, actions.choose_vault));
    // The divider's side margins of -12 cancel the panel's padding of 12, so the line runs from
    // edge to edge. Its height of 1 is not scaled and stays a hairline at larger scales.
    panel.child(ui::div().h(1).flex_none().mx(sz(-12)).bg(col(t.stroke.default_)))
        .child(menu_actions(look, tints, actions));

    // Covers the whole parent, so a left press anywhere beside the panel lands here.
    return ui::into_element(
        ui::div()
            .id("vault_menu_catcher")
            .absolute()
            .inset(0)
            .on_mouse_down(ui::MouseButton::Left,
                [dismiss = actions.dismiss](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    // The press that closes the menu is used up by it and does not also act on an
                    // element around the catcher.
                    app.stop_propagation();
                    dismiss(app);
                })
            .child(std::move(panel)));
}

} // namespace tarvo_ui::view::vault_menu
