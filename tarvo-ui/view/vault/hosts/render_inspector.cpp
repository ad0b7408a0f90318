// The host inspector: its frame (title, back, delete, close, the Save host or Connect footer)
// and the host form's main page with its tag field and identity card.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"
#include "ui/dispatch.hpp"
#include "widget-kit/kit/text_input/actions.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;

    // Gives the header text for the sub-pages. Main yields an empty string because
    // render_inspector picks its title from whether the host is saved and doesn't call this for
    // Main.
    std::string_view page_title(HostPage p)
    {
        switch (p) {
        case HostPage::Theme:
            return "Terminal theme";
        case HostPage::Chain:
            return "Host chaining";
        case HostPage::Proxy:
            return "Proxy";
        case HostPage::Env:
            return "Environment variables";
        case HostPage::Main:
            break;
        }
        // Reached for Main, and for a value outside the enum, so the function returns a valid view
        // in every case.
        return "";
    }

    // Lays out the tags as chips followed by the text input, inside one frame that looks like a
    // single field. A click on the frame runs focus_tags, so the empty space around the input
    // works as part of it.
    ui::Div tag_field(const Look& look, const MainPageData& d, const MainPageActions& a)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        const auto& tags = d.tags;
        // The frame has a minimum height, not a fixed one, so it grows as chips wrap. One line of
        // chips is 22 + 2×4 padding + 2×1 border = 32, exactly the minimum; a second line adds 22
        // + 5 gap and makes it 59.
        auto field
            = ui::div()
                  .id("hosts_tags_field")
                  .flex()
                  .flex_row()
                  .flex_wrap()
                  .items_center()
                  .gap(sz(5))
                  .min_h(sz(32))
                  .py(sz(4))
                  .px(sz(8))
                  .rounded(sz(8))
                  .text_size(sz(13))
                  .bg(col(t.surface.input))
                  .border(1)
                  .border_color(col(t.stroke.control))
                  .cursor(ui::CursorStyle::IBeam)
                  .on_click(click(a.focus_tags))
                  // Seen before the tag input acts, so that "empty" is its text before this
                  // Backspace; the input then handles the key as usual.
                  .capture_action<widget_kit::kit::text_input::Backspace>(
                      [backspace = a.tag_backspace](const widget_kit::kit::text_input::Backspace&,
                          ui::Window&, ui::App& app) {
                          // An unset handler is skipped. The handler was copied into the closure
                          // because the key arrives long after `a` may be gone.
                          if (backspace)
                              backspace(app);
                      });
        // Each chip's remove button carries the tag's position, not its text, so for tags "db",
        // "eu" the cross on "eu" calls remove_tag with 1. The position refers to the list as drawn
        // here, so the handler has to work on that same list. A chip is at most as wide as the
        // field; the text inside is cut short while the cross keeps its 15.
        for (std::size_t i = 0; i < tags.size(); ++i)
            field.child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(3))
                    .h(sz(22))
                    .max_w(ui::pct(1.0F))
                    .pl(sz(8))
                    .pr(sz(3))
                    .rounded_full()
                    .bg(col(t.accent.subtle_background))
                    .border(1)
                    .border_color(col(tints.info_border))
                    .child(ui::div()
                               .min_w(0)
                               .truncate()
                               .text_size(sz(12))
                               .text_color(col(t.accent.foreground))
                               .child(tags[i]))
                    .child(ui::div()
                               .id(ui::ElementId("hosts_tag_remove", static_cast<std::int64_t>(i)))
                               .size(sz(15))
                               .flex_none()
                               .flex()
                               .items_center()
                               .justify_center()
                               .rounded_full()
                               .cursor_pointer()
                               .hover([h = col(t.interaction.hover_background)](
                                          ui::Style& s) { s.bg(h); })
                               .on_mouse_down(ui::MouseButton::Left, stop_press)
                               .on_click(click<std::size_t>(a.remove_tag, i))
                               .child(components::icon(
                                   look, "icons/close.svg", t.accent.foreground, 9))));
        // The input takes what is left of the last line of chips and moves to a new line when less
        // than 72 remains. Without a form there is no input to show, only the chips.
        if (d.form)
            field.child(ui::div().flex_1().min_w(sz(72)).child(ui::AnyView(d.form->tags)));
        return field;
    }

    // Shows the linked identity in place of the user, password and key fields; ssh_card calls it
    // only when there is one. Name and detail are each cut to one line so the card keeps its
    // height of 52, and the cross on the right runs `detach`, which unlinks nothing by itself: the
    // caller's action decides.
    ui::Div identity_card(const Look& look, const IdentityCardData& identity, Action detach)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(11))
            .h(sz(52))
            .pl(sz(10))
            .pr(sz(6))
            .rounded(sz(9))
            .bg(col(tints.info_fill))
            .border(1)
            .border_color(col(tints.info_border))
            .child(ui::div()
                       .size(sz(30))
                       .flex_none()
                       .flex()
                       .items_center()
                       .justify_center()
                       .rounded(sz(8))
                       .bg(col(t.accent.subtle_background))
                       .child(components::icon(look, "icons/users.svg", t.accent.foreground, 15)))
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
                                  .child(identity.name))
                       .child(ui::div()
                                  .truncate()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(11.5F))
                                  .text_color(col(t.foreground.secondary))
                                  .child(identity.detail)))
            .child(
                ui::div()
                    .id("hosts_identity_detach")
                    .tab_stop()
                    .size(sz(24))
                    .flex_none()
                    .flex()
                    .items_center()
                    .justify_center()
                    .rounded(sz(6))
                    .cursor_pointer()
                    .text_color(col(t.foreground.secondary))
                    .hover([h = col(t.interaction.hover_background),
                               d = col(t.status.danger.foreground)](
                               ui::Style& s) { s.bg(h).text_color(d); })
                    .focus(components::focus_ring(t))
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(click(std::move(detach)))
                    .child(components::icon(look, "icons/close.svg", t.foreground.secondary, 12)));
    }

    // A row that opens a sub-page, with the current setting summed up at the right. The label
    // keeps its full width and the summary is what gets cut short when space runs out.
    ui::Div nav_row(const Look& look, std::string id, std::string_view label, std::string summary,
        HostPage target, const MainPageData& d, const MainPageActions& a)
    {
        const auto& [t, sz] = look;
        // `target` serves twice: as the index of this row's focus handle and as the argument to
        // open_page. page_row_focus therefore needs an entry for each HostPage value used as a
        // target, in enum order, and inserting an enum value shifts the entries after it.
        return framed_row(look, std::move(id))
            .track_focus(d.page_row_focus[static_cast<std::size_t>(target)])
            .on_click(click<HostPage>(a.open_page, target))
            .child(ui::div().flex_none().child(std::string(label)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .truncate()
                       .text_right()
                       .text_size(sz(12))
                       .text_color(col(t.foreground.secondary))
                       .child(std::move(summary)))
            .child(components::icon(look, "icons/chevron_right.svg", t.foreground.placeholder, 12));
    }

    // Builds the login part of the form in one of two shapes. With an identity, its card replaces
    // the user, password and key fields; without one, those fields appear below the identity
    // picker. The port sits in the card header and stays editable in both cases.
    ui::Div ssh_card(const Look& look, const MainPageData& d, const MainPageActions& a)
    {
        const auto& [t, sz] = look;
        // Dereferenced without a check. render_main_page returns early when the form is null, so a
        // new caller has to make the same test first.
        const HostForm& form = *d.form;
        // The port input is at least 28 high, which matches the height form_card gives its title
        // line when a header is passed.
        auto port = ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(8))
                        .child(components::caption(look, "Port"))
                        .child(components::input_frame(look, form.port)
                                   .id("hosts_port")
                                   .w(sz(68))
                                   .min_h(sz(28))
                                   .font_family(components::MONO_FAMILY));
        auto ssh = form_card(look, "SSH", ui::into_element(std::move(port)));
        // The username, password and key inputs are left out of the tree here, not merely
        // disabled, so the card can't show values that compete with the identity's own.
        if (d.identity) {
            ssh.child(identity_card(look, *d.identity, a.detach_identity))
                .child(components::caption(look,
                    "The user and secret come from this identity. Change them in the Keychain "
                    "and every host using it follows."));
        } else {
            ssh.child(pickers::list_select(look, d.identity_select, a.identity_select));
            ssh.child(components::input_frame(look, form.username,
                ui::into_element(
                    components::icon(look, "icons/user.svg", t.foreground.placeholder, 13)))
                          .id("hosts_username"));
            // The caller decides whether a password can be entered at all. When it can't, neither
            // the input nor its eye button is built.
            if (d.password_field) {
                // The eye only reports the current state by its colour, accent while the password
                // is shown, and asks for a change through toggle_password. It doesn't switch the
                // input's masking itself.
                auto eye
                    = ui::div()
                          .id("hosts_password_eye")
                          .flex_none()
                          .cursor_pointer()
                          .on_mouse_down(ui::MouseButton::Left, stop_press)
                          .on_click(click(a.toggle_password))
                          .child(components::icon(look, "icons/eye.svg",
                              d.password_shown ? t.accent.foreground : t.foreground.placeholder,
                              14));
                // The lock icon is passed to input_frame, while the eye is appended as a further
                // child and so comes after what the frame already holds.
                ssh.child(components::input_frame(look, form.password,
                    ui::into_element(
                        components::icon(look, "icons/lock.svg", t.foreground.placeholder, 13)))
                              .id("hosts_password")
                              .child(std::move(eye)));
            }
            ssh.child(pickers::list_select(look, d.key_select, a.key_select));
            ssh.child(components::caption(
                look, "Keys come from the Keychain. FIDO2 keys ask on connect."));
        }
        return ssh;
    }

    // Collects the settings that shape the session. Short ones are changed in place by switches
    // and pickers; chaining, proxy and environment variables have pages of their own, and their
    // rows show only a summary.
    ui::Div connection_card(const Look& look, const MainPageData& d, const MainPageActions& a)
    {
        // The switch numbers appear twice per row, once for the element ids and once as the
        // argument to toggle_switch. 0 is agent forwarding and 1 is Mosh; both uses have to agree
        // with each other and with the handler, or a press would flip the other setting.
        auto connection
            = form_card(look, "CONNECTION")
                  .child(switch_row(look, 0, "Agent forwarding", d.agent_forwarding,
                      click<int>(a.toggle_switch, 0)))
                  .child(pickers::list_select(look, d.snippet_select, a.snippet_select))
                  .child(nav_row(look, "hosts_chain_row", "Host chaining", d.chain_summary,
                      HostPage::Chain, d, a))
                  .child(nav_row(
                      look, "hosts_proxy_row", "Proxy", d.proxy_summary, HostPage::Proxy, d, a))
                  .child(nav_row(look, "hosts_env_row", "Environment variables", d.env_summary,
                      HostPage::Env, d, a))
                  .child(pickers::list_select(look, d.encoding_select, a.encoding_select))
                  .child(switch_row(look, 1, "Mosh", d.mosh, click<int>(a.toggle_switch, 1)));
        // Appended last so that the note sits directly under the Mosh switch. A row added to the
        // card after Mosh would separate the two.
        if (d.mosh)
            connection.child(components::caption(look,
                "Needs mosh-server on the host and UDP ports 60000\u201361000 open. The session "
                "survives sleep and network changes."));
        return connection;
    }

    // Opens the theme page like nav_row does, using the HostPage::Theme focus entry, but has a
    // swatch and two lines of text, so it is 40 high where framed_row is 36. Hover, focus ring and
    // press handling are repeated here, so a change to framed_row's behaviour needs the same
    // change in this row. `d.theme` must not be null.
    ui::Div theme_card(const Look& look, const MainPageData& d, const MainPageActions& a)
    {
        const auto& [t, sz] = look;
        return form_card(look, "TERMINAL THEME")
            .child(ui::div()
                       .id("hosts_theme_row")
                       .tab_stop()
                       .track_focus(d.page_row_focus[static_cast<std::size_t>(HostPage::Theme)])
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(40))
                       .px(sz(10))
                       .rounded(sz(8))
                       .cursor_pointer()
                       .bg(col(t.surface.input))
                       .border(1)
                       .border_color(col(t.stroke.control))
                       .hover([c = col(t.accent.solid)](ui::Style& s) { s.border_color(c); })
                       .focus(components::focus_ring(t))
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(click<HostPage>(a.open_page, HostPage::Theme))
                       .child(components::theme_swatch(look, *d.theme))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .flex()
                                  .flex_col()
                                  .child(ui::div()
                                             .text_size(sz(13))
                                             .text_color(col(t.foreground.emphasis))
                                             .child(std::string(d.theme->name)))
                                  .child(components::caption(
                                      look, d.host_theme ? "Host theme" : "Vault default")))
                       .child(components::icon(
                           look, "icons/chevron_right.svg", t.foreground.placeholder, 12)));
    }

    /// "N sessions open · Show tab" under the form.
    ui::Div sessions_line(const Look& look, std::size_t sessions, const Action& show_tab)
    {
        const auto& [t, sz] = look;
        // The count picks the plural: 1 gives "1 session open", 3 gives "3 sessions open". Zero
        // would read "0 sessions open", which render_main_page avoids by leaving the line out.
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .px(sz(2))
            .child(ui::div().size(sz(8)).rounded_full().bg(col(t.status.success.foreground)))
            .child(components::caption(
                look, fmt::format("{} session{} open", sessions, sessions == 1 ? "" : "s")))
            .child(components::caption(look, "\u00B7"))
            .child(ui::div()
                       .id("hosts_show_tab")
                       .tab_stop()
                       .cursor_pointer()
                       .text_size(sz(11.5F))
                       .text_color(col(t.accent.foreground))
                       .hover([c = col(t.accent.foreground)](ui::Style& s) {
                           s.underline(ui::Underline { c, 1, false });
                       })
                       .on_click(click(show_tab))
                       .child("Show tab"));
    }

} // namespace

// Puts the main page together as a scrolling column of cards: address, general, SSH, connection
// and theme, then the line about open sessions. The cards get the same data and actions, and edits
// go back only through the actions and the form's own inputs.
ui::AnyElement render_main_page(const Look& look, const MainPageData& d, const MainPageActions& a)
{
    const auto& [t, sz] = look;
    // The cards below dereference these three pointers without checks of their own, so this test
    // has to come first. If one is missing, the whole page is an empty element rather than a
    // partial form.
    if (!d.form || !d.tile || !d.theme)
        return ui::into_element(ui::div());
    const HostForm& form = *d.form;
    auto address = form_card(look, "ADDRESS")
                       .child(ui::div()
                                  .flex()
                                  .flex_row()
                                  .items_center()
                                  .gap(sz(8))
                                  .child(components::os_tile(look, *d.tile, 32))
                                  .child(components::input_frame(look, form.address)
                                             .id("hosts_address")
                                             .flex_1()
                                             .min_w(0)));
    auto general = form_card(look, "GENERAL")
                       .child(components::input_frame(look, form.label).id("hosts_label"))
                       .child(pickers::group_select(look, d.group, a.group))
                       .child(tag_field(look, d, a));

    auto body = components::scroll_column("hosts_inspector_body")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(std::move(address))
                    .child(std::move(general))
                    .child(ssh_card(look, d, a))
                    .child(connection_card(look, d, a))
                    .child(theme_card(look, d, a));
    // The count is unsigned, so this leaves out exactly the case of no open sessions.
    if (d.sessions > 0)
        body.child(sessions_line(look, d.sessions, a.show_tab));
    return ui::into_element(std::move(body));
}

// Stacks a header, the current page and a footer in the inspector column. `d.page` chooses the
// header and the type held in `d.body` chooses the page, and the two are read independently. The
// caller has to set them together: a page of Proxy with EnvPageData in the body would put the
// title "Proxy" above the environment variables.
ui::AnyElement render_inspector(const Look& look, const InspectorData& d, const InspectorActions& a)
{
    const auto& [t, sz] = look;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(6))
                      .h(sz(44))
                      .pl(sz(16))
                      .pr(sz(10))
                      .border_b(1)
                      .border_color(col(t.stroke.default_));
    // Captures by reference, which is fine only because it is called within this function. The
    // text is copied into the element. Taking the spare width, it pushes the buttons added after
    // it to the right edge.
    auto title = [&](std::string_view text) {
        return ui::div()
            .flex_1()
            .min_w(0)
            .truncate()
            .text_size(sz(14))
            .font_weight(600)
            .text_color(col(t.foreground.emphasis))
            .child(std::string(text));
    };
    // A sub-page has a back button before its title and no delete button, so deleting is possible
    // only from the main page. The back button is tied to back_focus so that the caller can move
    // keyboard focus to it.
    if (d.page != HostPage::Main) {
        header
            .child(header_button(look, "hosts_page_back", "icons/arrow_left.svg", 14, a.back)
                       .track_focus(d.back_focus))
            .child(title(page_title(d.page)));
    } else {
        header.child(title(d.saved ? "Host details" : "New host"));
        // A new host has nothing stored yet, so the delete button appears only once it is saved.
        if (d.saved)
            header.child(header_button(look, "hosts_delete", "icons/trash.svg", 14, a.remove));
    }
    // Added after the branch so that close is on every page and always the rightmost button.
    header.child(
        header_button(look, "hosts_inspector_close", "icons/chevrons_right.svg", 15, a.close));

    // Sends the body to the render function for its type, along with that page's own group of
    // actions. Each branch returns ui::AnyElement, as std::visit needs one result type for all
    // alternatives.
    ui::AnyElement body = std::visit(
        [&](const auto& page) -> ui::AnyElement {
            using P = std::decay_t<decltype(page)>;
            // The branches must be `if constexpr`: the lambda is compiled once per page type, and
            // a plain `if` would also compile the calls that don't accept that type. The last
            // `else` takes whatever is left, meaning the theme page, so a new page type needs a
            // branch above it.
            if constexpr (std::is_same_v<P, MainPageData>)
                return render_main_page(look, page, a.main);
            else if constexpr (std::is_same_v<P, ChainPageData>)
                return render_chain_page(look, page, a.chain);
            else if constexpr (std::is_same_v<P, ProxyPageData>)
                return render_proxy_page(look, page, a.proxy);
            else if constexpr (std::is_same_v<P, EnvPageData>)
                return render_env_page(look, page, a.env);
            else
                return render_theme_page(look, page, a.theme);
        },
        d.body);

    // The footer is the same on every page, sub-pages included. A saved host gets Connect, a new
    // one gets Save host, which stays disabled until can_save is true. Both run a.submit, so the
    // handler behind it has to tell saving from connecting by itself; the button passes no hint.
    auto footer = components::dialog_footer(look,
        { .buttons
            = { d.saved ? components::FooterButton { .id = "hosts_connect_cta",
                    .label = "Connect",
                    .kind = components::FooterButtonKind::Primary,
                    .on_click = click(a.submit) }
                        : components::FooterButton { .id = "hosts_save",
                            .label = "Save host",
                            .kind = components::FooterButtonKind::Primary,
                            .on_click = click(a.submit),
                            .availability = d.can_save ? components::Availability::Enabled
                                                       : components::Availability::Disabled } },
            .place = components::FooterPlace::Inspector });

    // The header is flex_none and keeps its height of 44. The order of the children is the order
    // on screen, and each is moved because it isn't used again.
    return ui::into_element(components::inspector_column(look, "hosts_inspector")
                                .child(std::move(header))
                                .child(std::move(body))
                                .child(std::move(footer)));
}

} // namespace tarvo_ui::view::vault::hosts
