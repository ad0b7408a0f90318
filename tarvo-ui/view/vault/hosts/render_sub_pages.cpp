// The host inspector's sub-pages: the jump-host chain, the proxy, the environment variables
// and the terminal theme.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;
    namespace model = tarvo_core::model;

    // The widths at 100 % in which the proxy's username ("Username (optional)") and password
    // (with its eye) show their whole placeholder.
    constexpr float PROXY_USERNAME_MIN_W = 160;
    // At 100 % the two inputs and the gap of 8 between them need 160 + 8 + 120 = 288. A line
    // narrower than that wraps, and each input then grows to the full width.
    constexpr float PROXY_PASSWORD_MIN_W = 120;

    // The name above a second line in monospace, shared by the hops and the search results of the
    // chain page. The zero minimum width lets the block shrink beside its neighbours, so long text
    // is truncated and doesn't widen the row.
    ui::Div host_lines(const Look& look, const std::string& name, const std::string& second_line)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex_1()
            .min_w(0)
            .flex()
            .flex_col()
            .gap(sz(2))
            .child(ui::div()
                       .truncate()
                       .text_size(sz(13))
                       .text_color(col(t.foreground.primary))
                       .child(name))
            .child(ui::div()
                       .truncate()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .child(second_line));
    }

    // The short vertical line between two stations of the route. It starts at 21 and is 2 wide, so
    // its middle is at 22, which is also the middle of the first station's tile: 8 of padding plus
    // half of 28. Changing the tile size or the padding there means changing the 21 too.
    ui::Div connector(const components::Look& look)
    {
        const auto& [t, sz] = look;
        return ui::div().h(sz(14)).pl(sz(21)).child(
            ui::div().w(sz(2)).h_full().bg(col(t.stroke.control)));
    }

    // The button grows to share a row evenly with its neighbours. Callers that put it straight
    // into a column add flex_none() to the result, as it would otherwise stretch along the
    // column's height. The label is copied into a string, so the view passed in need not outlive
    // the call.
    ui::Div outline_button(const Look& look, std::string id, std::string_view label, Action action)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .flex_1()
            .flex()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .text_color(col(t.foreground.primary))
            .border(1)
            .border_color(col(t.stroke.control))
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(t))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(click(std::move(action)))
            .child(std::string(label));
    }

} // namespace

// Draws the route from top to bottom as this computer, the hops and the destination, and below it
// either the search for another hop or the buttons. Without hops the route is just the two ends
// with one connector between them. All changes go out through the actions, and the page shows them
// when it is rendered with new data.
ui::AnyElement render_chain_page(
    const Look& look, const ChainPageData& d, const ChainPageActions& a)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    auto route = form_card(look, "ROUTE")
                     .child(ui::div()
                                .flex()
                                .flex_row()
                                .items_center()
                                .gap(sz(10))
                                .h(sz(40))
                                .px(sz(8))
                                .child(ui::div()
                                           .size(sz(28))
                                           .flex_none()
                                           .flex()
                                           .items_center()
                                           .justify_center()
                                           .rounded(sz(7))
                                           .bg(col(t.surface.raised))
                                           .border(1)
                                           .border_color(col(t.stroke.control))
                                           .child(components::icon(
                                               look, "icons/laptop.svg", t.accent.foreground, 14)))
                                .child(ui::div()
                                           .text_size(sz(13))
                                           .text_color(col(t.foreground.primary))
                                           .child("This computer")));
    // Each hop brings the connector above it, so a line joins it to whatever came before, be it
    // this computer or another hop. The hops are drawn in the order given and are not sorted by
    // position.
    for (const HopData& hop : d.hops) {
        route.child(connector(look))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(46))
                       .pl(sz(8))
                       .pr(sz(6))
                       .rounded(sz(8))
                       .bg(col(t.surface.input))
                       .border(1)
                       .border_color(col(t.stroke.default_))
                       .child(components::os_tile(look, *hop.tile, 28))
                       .child(host_lines(look, hop.name, hop.second_line))
                       .child(chrome::mono(look, fmt::format("jump {}", hop.position + 1)))
                       .child(small_remove_button(look,
                           ui::ElementId(
                               "hosts_chain_remove", static_cast<std::int64_t>(hop.position)),
                           click<std::size_t>(a.remove_hop, hop.position))));
    }
    // The last connector is added outside the loop, so the destination is joined to the route even
    // when there are no hops. The tinted fill and border set it apart, and it has no remove
    // button, as it is the host being edited and not a part of the chain.
    route.child(connector(look))
        .child(ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(10))
                   .h(sz(46))
                   .px(sz(8))
                   .rounded(sz(8))
                   .bg(col(tints.info_fill))
                   .border(1)
                   .border_color(col(tints.info_border))
                   .child(components::os_tile(look, *d.destination_tile, 28))
                   .child(ui::div()
                              .flex_1()
                              .min_w(0)
                              .flex()
                              .flex_col()
                              .gap(sz(2))
                              .child(ui::div()
                                         .truncate()
                                         .text_size(sz(13))
                                         .font_weight(500)
                                         .text_color(col(t.foreground.emphasis))
                                         .child(d.destination))
                              .child(components::caption(look, "Destination"))));

    // The explanation comes first and the route after it; the search block or the buttons are
    // appended below, depending on the state.
    auto page = components::scroll_column("hosts_chain_page")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(components::caption(look,
                        "Each hop opens an SSH connection through the one before it, like "
                        "ProxyJump. The first hop is reached from this computer."))
                    .child(std::move(route));
    // Both conditions are needed: search is a pointer and is dereferenced just below. If the
    // search is open but has no input, the page falls back to the buttons.
    if (d.search_open && d.search) {
        // The cancel button is a child of the input's frame, so it appears inside the field.
        auto search
            = components::input_frame(look, *d.search)
                  .id("hosts_chain_search")
                  .child(small_remove_button(look, "hosts_chain_cancel", click(a.cancel_search)));
        // The input and its results share one framed block, which keeps the list visibly tied to
        // the search. The results are appended below the input in the loop.
        auto block = ui::div()
                         .flex()
                         .flex_col()
                         .gap(sz(6))
                         .p(sz(10))
                         .rounded(sz(9))
                         .bg(col(tints.card_fill))
                         .border(1)
                         .border_color(col(t.stroke.control))
                         .child(std::move(search));
        // The results are shown as they come; filtering by the search text has to be done before
        // this page is called. Each candidate becomes a row that can be reached by keyboard as
        // well as by mouse.
        for (std::size_t i = 0; i < d.candidates.size(); ++i) {
            // The element id counts the rows, but the click carries the host's own id. The host
            // that is added thus doesn't depend on where it stood in the results.
            const CandidateData& h = d.candidates[i];
            block.child(
                ui::div()
                    .id(ui::ElementId("hosts_chain_candidate", static_cast<std::int64_t>(i)))
                    .tab_stop()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(38))
                    .px(sz(8))
                    .rounded(sz(7))
                    .cursor_pointer()
                    .hover([hv = col(t.interaction.hover_background)](ui::Style& s) { s.bg(hv); })
                    .focus([hv = col(t.interaction.hover_background)](ui::Style& s) { s.bg(hv); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(click<HostId>(a.add_hop, h.id))
                    .child(components::os_tile(look, *h.tile, 24))
                    .child(host_lines(look, h.name, h.second_line)));
        }
        // Without this line an empty result would look like a search that is still to be answered.
        // It is shown whenever there are no candidates, also when nothing has been typed.
        if (d.candidates.empty())
            block.child(ui::div().px(sz(8)).py(sz(6)).child(
                components::caption(look, "No other host matches.")));
        page.child(std::move(block));
    } else {
        // The button is tied to the focus handle in the page data, so code outside this page can
        // refer to the button's focus. It is the first in the row and takes the full width when it
        // stands alone.
        auto buttons = ui::div().flex().flex_row().gap(sz(8)).child(
            outline_button(look, "hosts_chain_add", "Add a jump host", a.open_search)
                .track_focus(d.add_focus));
        // Clearing the chain is offered just when d.chained says there is one. Both buttons then
        // take half of the row each.
        if (d.chained)
            buttons.child(outline_button(look, "hosts_chain_clear", "Connect directly", a.clear));
        page.child(std::move(buttons));
    }
    return ui::into_element(std::move(page));
}

// Draws the choice of proxy type and, below it, the fields that this type needs. An empty kind
// means no proxy, so that case runs through the same code as the real types. The inputs belong to
// the host form, and this page merely places them.
ui::AnyElement render_proxy_page(
    const Look& look, const ProxyPageData& d, const ProxyPageActions& a)
{
    const auto& [t, sz] = look;
    using K = std::optional<model::ProxyKind>;
    const K kind = d.kind;
    // The form is held by pointer and may be null. The check has to stay ahead of the reference
    // taken below, and the page is then an empty box.
    if (!d.form)
        return ui::into_element(ui::div());
    const HostForm& form = *d.form;
    // The lambda captures by reference, which is fine because it is called just within this
    // function; the click it creates is given k as a value. Two empty optionals compare equal, so
    // "None" is marked when no proxy is set.
    auto segment = [&](std::string label, K k) {
        return components::Segment { std::move(label), click<K>(a.kind, k), kind == k };
    };
    std::vector<components::Segment> segments;
    segments.push_back(segment("None", std::nullopt));
    segments.push_back(segment("HTTP", model::ProxyKind::Http));
    segments.push_back(segment("SOCKS4", model::ProxyKind::Socks4));
    segments.push_back(segment("SOCKS5", model::ProxyKind::Socks5));
    segments.push_back(segment("Command", model::ProxyKind::Command));

    // The card starts with the type selector. The fields and the caption are appended to it
    // further down, so their order in the code is their order on screen.
    auto card = form_card(look, "TYPE")
                    .child(spread_segmented(look, "hosts_proxy_kind", std::move(segments)));
    // A function and not a ready element, because the row is needed in two of the branches below
    // and not at all for a command or without a proxy. The port keeps a width of 72 and the host
    // takes the rest.
    auto host_row = [&]() {
        return ui::div()
            .flex()
            .flex_row()
            .gap(sz(8))
            .child(components::input_frame(look, form.proxy_host)
                       .id("hosts_proxy_host")
                       .flex_1()
                       .min_w(0))
            .child(components::input_frame(look, form.proxy_port)
                       .id("hosts_proxy_port")
                       .w(sz(72))
                       .flex_none()
                       .font_family(components::MONO_FAMILY));
    };
    // The text for no proxy. Each branch below replaces it with its own, so a type added without a
    // branch would show this sentence.
    std::string caption = "The SSH connection goes straight to the host.";
    // An empty optional is unequal to every proxy type, so without a proxy none of the branches is
    // taken and the card holds the selector and the caption alone. SOCKS5 and HTTP share a branch
    // because both take a username and a password.
    if (kind == model::ProxyKind::Socks5 || kind == model::ProxyKind::Http) {
        // The accent colour shows that the password is visible at the moment. The click is passed
        // to toggle_password, and the new colour comes with the next render. Its tab stop makes it
        // reachable without a mouse.
        auto eye = ui::div()
                       .id("hosts_proxy_password_eye")
                       .tab_stop()
                       .focus(components::focus_ring(t))
                       .flex_none()
                       .cursor_pointer()
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(click(a.toggle_password))
                       .child(components::icon(look, "icons/eye.svg",
                           d.password_shown ? t.accent.foreground : t.foreground.placeholder, 14));
        card.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(8))
                       .child(host_row())
                       // Side by side where both show their whole placeholder, else the
                       // password goes under the username.
                       .child(ui::div()
                                  .flex()
                                  .flex_row()
                                  .flex_wrap()
                                  .gap(sz(8))
                                  .child(components::input_frame(look, form.proxy_username)
                                             .id("hosts_proxy_username")
                                             .flex_1()
                                             .min_w(sz(PROXY_USERNAME_MIN_W)))
                                  .child(components::input_frame(look, form.proxy_password)
                                             .id("hosts_proxy_password")
                                             .flex_1()
                                             .min_w(sz(PROXY_PASSWORD_MIN_W))
                                             .child(std::move(eye)))));
        // The two types have the same fields and differ just in this text, including the port that
        // applies when the field is blank: 1080 for SOCKS5 and 3128 for HTTP.
        caption = kind == model::ProxyKind::Socks5
            ? "The SSH connection is opened through the SOCKS5 proxy, which sees only the host and "
              "port. Port 1080 when blank. The username and password are offered when the proxy "
              "asks for a login."
            : "The SSH connection is tunnelled with HTTP CONNECT through the proxy. Port 3128 when "
              "blank. The username and password are sent as a Basic login when set.";
    } else if (kind == model::ProxyKind::Socks4) {
        // This type has the host and port row but no login fields. What was typed into those
        // inputs stays in the form, since leaving them out here doesn't change their content.
        card.child(ui::div().flex().flex_col().gap(sz(8)).child(host_row()));
        caption = "The SSH connection is opened through the SOCKS4 proxy. The host is resolved on "
                  "this computer and must have an IPv4 address; a name this computer cannot "
                  "resolve is left to the proxy (SOCKS4a). Port 1080 when blank.";
    } else if (kind == model::ProxyKind::Command) {
        // A single command line replaces the host, port and login fields. The hint below it names
        // the placeholders the user can write into it.
        card.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(6))
                       .child(components::input_frame(look, form.proxy_command)
                                  .id("hosts_proxy_command")
                                  .font_family(components::MONO_FAMILY))
                       .child(components::caption(look, "%h host, %p port, %r user")));
        caption = "The command runs in the shell and its input and output carry the SSH "
                  "connection, like OpenSSH's ProxyCommand. It is stopped with the session; what "
                  "it prints to stderr goes to the session log.";
    }
    // Added after the branches, so the explanation stands below the fields of the chosen type and
    // is present for each of them.
    card.child(components::caption(look, caption));
    auto page = components::scroll_column("hosts_proxy_page")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(std::move(card));
    // Tests whether a type is set, not which one. Without a proxy the connection is already direct
    // and the button would have nothing to clear.
    if (kind)
        page.child(
            outline_button(look, "hosts_proxy_clear", "Connect directly", a.clear).flex_none());
    return ui::into_element(std::move(page));
}

// Draws the variables as pairs of inputs with a remove button, and a button for a new one. The
// inputs are owned by the rows that d points to; the page adds ids and layout to them.
ui::AnyElement render_env_page(const Look& look, const EnvPageData& d, const EnvPageActions& a)
{
    const auto& [t, sz] = look;
    const std::string& name = d.host_name;
    auto page = components::scroll_column("hosts_env_page")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(components::caption(look,
                        "Sent to " + name
                            + " when the session starts. Many servers only accept LC_ and LANG_ "
                              "variables unless AcceptEnv allows more."));
    const auto* rows = d.rows;
    // A null list and an empty one are treated alike: the table is left out with its captions, and
    // the explanation and the add button remain.
    if (rows && !rows->empty()) {
        // The empty box of 24 at the end of the caption row stands above the remove buttons. It
        // keeps the two captions as wide as the columns of inputs below them, which share the
        // remaining width equally.
        auto table = ui::div().flex().flex_col().gap(sz(6)).child(
            ui::div()
                .flex()
                .flex_row()
                .gap(sz(8))
                .child(components::field_label(look, "NAME").flex_1())
                .child(components::field_label(look, "VALUE").flex_1())
                .child(ui::div().w(sz(24)).flex_none()));
        // The ids and the remove action go by position in the list, not by the variable's name, so
        // two rows with the same or a blank name stay apart. A position is valid for the list as
        // it was drawn.
        for (std::size_t i = 0; i < rows->size(); ++i)
            table.child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .child(components::input_frame(look, (*rows)[i].name)
                               .id(ui::ElementId("hosts_env_name", static_cast<std::int64_t>(i)))
                               .flex_1()
                               .min_w(0)
                               .font_family(components::MONO_FAMILY))
                    .child(components::input_frame(look, (*rows)[i].value)
                               .id(ui::ElementId("hosts_env_value", static_cast<std::int64_t>(i)))
                               .flex_1()
                               .min_w(0))
                    .child(small_remove_button(look,
                        ui::ElementId("hosts_env_remove", static_cast<std::int64_t>(i)),
                        click<std::size_t>(a.remove, i))));
        page.child(std::move(table));
    }
    // Placed outside the condition above, so the first variable can be added while there is no
    // table yet. flex_none() keeps the button at its own height in the column.
    page.child(outline_button(look, "hosts_env_add", "Add a variable", a.add).flex_none());
    return ui::into_element(std::move(page));
}

// Draws the themes as a list to pick from, in the order of d.options. Which one is selected is
// read from each option and not worked out here, so marking a single one is up to the caller.
ui::AnyElement render_theme_page(
    const Look& look, const ThemePageData& d, const With<std::optional<std::string>>& pick)
{
    const auto& [t, sz] = look;
    auto list
        = components::scroll_column("hosts_theme_list").flex().flex_col().gap(sz(2)).p(sz(10));
    // The index serves for the element's id alone; the choice itself is made by option.id, which
    // goes to pick as an optional string.
    for (std::size_t index = 0; index < d.options.size(); ++index) {
        const ThemeOption& option = d.options[index];
        // The selected background is set on the row itself, while hover changes the style for as
        // long as the pointer is over it, so a selected row also reacts to the pointer.
        auto row = ui::div()
                       .id(ui::ElementId("hosts_theme_option", static_cast<std::int64_t>(index)))
                       .tab_stop()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(44))
                       .px(sz(10))
                       .rounded(sz(8))
                       .cursor_pointer()
                       .when(option.selected,
                           [&](ui::Div dv) {
                               return std::move(dv).bg(col(t.interaction.selected_background));
                           })
                       .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                       .focus(components::focus_ring(t))
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(click<std::optional<std::string>>(pick, option.id))
                       .child(components::theme_swatch(look, *option.theme))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .flex()
                                  .flex_col()
                                  .child(ui::div()
                                             .text_size(sz(13))
                                             .text_color(col(t.foreground.emphasis))
                                             .child(option.name))
                                  .child(components::caption(look, option.caption)));
        // A second sign besides the background, which a hover can replace. The name column takes
        // the free width, so the mark ends up at the right edge.
        if (option.selected)
            row.child(components::icon(look, "icons/check.svg", t.accent.foreground, 14));
        list.child(std::move(row));
    }
    return ui::into_element(std::move(list));
}

} // namespace tarvo_ui::view::vault::hosts
