/*
 * Turns the current frame and host draft into element trees for choosing how a host is reached,
 * which variables it is sent and which terminal theme it uses. The render functions only read
 * their input; clicks are served later by handlers wrapped in on_page, which receive the live
 * window and page state. Those handlers therefore capture ids, indexes or enum values by copy, and
 * the ones that edit the draft first test that it still exists. After such an edit they call
 * autosave_host and then redraw, so the next render starts from the new state.
 */
#include "tarvo-ui/view/vault/hosts/sub_pages.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/host_form.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/blocks.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;
    namespace hf = tarvo_state::host_form;
    namespace model = tarvo_core::model;
    namespace tt = tarvo_state::terminal_themes;

    // Builds the name-over-detail column shared by the chain hops and the search candidates.
    // flex_1 gives it the width left over by the tile and buttons, and min_w(0) lets it shrink
    // below its text width; without that, a long name would push its neighbours out of the row
    // instead of being truncated.
    ui::Div host_lines(const components::Look& look, const model::Host& h)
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
                       .child(h.name))
            .child(ui::div()
                       .truncate()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .child(tarvo_base::text::printable(tarvo_state::hosts::second_line(h))));
    }

    // Looks up the tile for an optional hint. A missing hint is passed on as nullopt, which leaves
    // the choice of a fallback tile to os_tile. The view borrows the string inside hint, so no
    // copy is made for the lookup.
    const tt::OsTile& tile_of(const std::optional<std::string>& hint)
    {
        return tt::os_tile(hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    }

    // Draws the short vertical line between two route rows. The inset of 21 centres it under the
    // 28 wide tiles: 8 of row padding plus half a tile is 22, less half of the line's own width of
    // 2. A change to the tile size or the row padding has to be carried over here.
    ui::Div connector(const components::Look& look)
    {
        const auto& [t, sz] = look;
        return ui::div().h(sz(14)).pl(sz(21)).child(
            ui::div().w(sz(2)).h_full().bg(col(t.stroke.control)));
    }

    // Builds a bordered text button that stretches by default: flex_1 makes buttons in one row
    // share its width, as the two under the route do. Callers that put it straight into a column
    // append flex_none() to the result, since there flex_1 would make it grow in height.
    ui::Div outline_button(
        const Frame& fr, std::string id, std::string_view label, components::ClickHandler click)
    {
        const auto& [t, sz] = fr.look;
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
            .on_click(std::move(click))
            .child(std::string(label));
    }

} // namespace

// Draws the route from this computer through the hops to the destination, followed by either the
// host search or the action buttons. The draft's chain holds host ids only, so names and icons are
// looked up in the vault on each render and follow edits made to those hosts.
ui::AnyElement render_chain_page(const Frame& fr, const HostDraft& d)
{
    const auto& [t, sz] = fr.look;
    auto tints = theme::tints(t);
    const auto* data = fr.w.vault_data();
    static const std::vector<model::Host> none;
    // Both arms of the conditional are lvalues of one type, so hosts binds to the vault's own list
    // without copying it; a temporary as the fallback would force a copy. Without vault data the
    // list is empty and the route shows just its two ends.
    const auto& hosts = data ? data->hosts : none;

    // The starting row is fixed and is not an entry of d.chain, which is why it has neither a jump
    // number nor a remove button.
    auto route = form_card(fr.look, "ROUTE")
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
                                           .child(components::icon(fr.look, "icons/laptop.svg",
                                               t.accent.foreground, 14)))
                                .child(ui::div()
                                           .text_size(sz(13))
                                           .text_color(col(t.foreground.primary))
                                           .child("This computer")));
    // The stored order is the order of the hops. The position p serves three purposes: the jump
    // number, the element id and the entry that the remove button erases.
    for (std::size_t p = 0; p < d.chain.size(); ++p) {
        const model::Host* hop = nullptr;
        for (const auto& h : hosts)
            if (h.id == d.chain[p]) {
                hop = &h;
                break;
            }
        // An id without a host in the vault data draws no row but keeps its place in the count.
        // With a chain of A, an unknown id and C, the rows read jump 1 and jump 3, and the button
        // on the second row erases index 2.
        if (!hop)
            continue;
        // The connector is added together with its row, after the lookup has succeeded, so a
        // skipped id leaves no stray line behind.
        route.child(connector(fr.look))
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
                       .child(components::os_tile(fr.look, tile_of(hop->os_hint), 28))
                       .child(host_lines(fr.look, *hop))
                       .child(chrome::mono(fr.look, fmt::format("jump {}", p + 1)))
                       .child(small_remove_button(fr.look,
                           ui::ElementId("hosts_chain_remove", static_cast<std::int64_t>(p)),
                           on_page(fr, [p](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                               // The click arrives after the render that made this button, so p is
                               // checked against the chain as it is now; erasing at or past the
                               // end would be undefined behaviour. The cast is needed because
                               // iterator offsets are signed.
                               if (s.draft && p < s.draft->chain.size())
                                   s.draft->chain.erase(
                                       s.draft->chain.begin() + static_cast<std::ptrdiff_t>(p));
                               // Saving has to follow the erase, otherwise the chain handed on
                               // would still hold the removed hop.
                               autosave_host(w, s);
                               s.close_list_pickers();
                               w.redraw();
                           }))));
    }
    // Label and address are read from the live inputs rather than from the draft, so at each
    // render the last row shows what has been typed so far.
    std::string destination
        = hf::destination_name(components::input_text(fr.w.app(), fr.s.form.label),
            components::input_text(fr.w.app(), fr.s.form.address));
    // The destination closes the route, whatever the chain holds. With an empty chain it follows
    // the first row directly, joined by a single connector.
    route.child(connector(fr.look))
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
                   .child(components::os_tile(
                       fr.look, tt::os_tile(std::optional<std::string_view>(d.os_hint)), 28))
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
                                         .child(tarvo_base::text::printable(destination)))
                              .child(components::caption(fr.look, "Destination"))));

    // The route is moved into the page here, so rows must be added to it before this point.
    auto page = components::scroll_column("hosts_chain_page")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(components::caption(fr.look,
                        "Each hop opens an SSH connection through the one before it, like "
                        "ProxyJump. The first hop is reached from this computer."))
                    .child(std::move(route));
    // The search block and the buttons exclude each other. chain_search_open picks one of them,
    // and the handlers below switch sides by flipping it and redrawing.
    if (fr.s.chain_search_open) {
        auto search = components::input_frame(fr.look, fr.s.chain_search)
                          .id("hosts_chain_search")
                          .child(small_remove_button(fr.look, "hosts_chain_cancel",
                              on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                                  // Cancelling touches page state only and leaves the chain as it
                                  // was, so there is nothing to autosave.
                                  s.chain_search_open = false;
                                  w.redraw();
                              })));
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
        // The lookup takes the edited host's id and the present chain along with the query. It
        // yields pointers, which are used during this render only; the click handlers keep a
        // copied id instead.
        auto candidates = hf::chain_candidates(
            hosts, d.id, d.chain, components::input_text(fr.w.app(), fr.s.chain_search));
        // The index merely names the row's element. The handler goes by host id, because the same
        // index can stand for another host as soon as the query changes.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const model::Host& h = *candidates[i];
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
                    .on_click(on_page(fr,
                        [id = h.id](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                            // One pick closes the search, so two hops mean opening it twice. The
                            // id goes to the end of the chain, next to the destination: with a
                            // chain of A, picking B gives A, then B, then the destination.
                            s.chain_search_open = false;
                            if (s.draft)
                                s.draft->chain.push_back(id);
                            autosave_host(w, s);
                            s.close_list_pickers();
                            w.redraw();
                        }))
                    .child(components::os_tile(fr.look, tile_of(h.os_hint), 24))
                    .child(host_lines(fr.look, h)));
        }
        // Applies both when the query has no hits and when there is no host left to offer.
        if (candidates.empty())
            block.child(ui::div().px(sz(8)).py(sz(6)).child(
                components::caption(fr.look, "No other host matches.")));
        page.child(std::move(block));
    } else {
        auto buttons = ui::div().flex().flex_row().gap(sz(8)).child(
            outline_button(fr, "hosts_chain_add", "Add a jump host",
                on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    // Focus moves to the search input in the same click that opens it, so typing
                    // can begin without a second click.
                    s.chain_search_open = true;
                    components::set_input_text(w.app(), s.chain_search, "");
                    w.focus(components::input_focus(w.app(), s.chain_search));
                    w.redraw();
                })));
        // Offered only while the chain has entries. Otherwise the add button is alone in the row
        // and takes its full width.
        if (!d.chain.empty())
            buttons.child(outline_button(fr, "hosts_chain_clear", "Connect directly",
                on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    // Empties the whole chain, including ids that had no row above because their
                    // host was not found.
                    if (s.draft)
                        s.draft->chain.clear();
                    autosave_host(w, s);
                    s.close_list_pickers();
                    w.redraw();
                })));
        page.child(std::move(buttons));
    }
    return ui::into_element(std::move(page));
}

// Draws the proxy type switch and, below it, just the inputs that the chosen type needs. The
// inputs belong to the form state, so a type whose fields are hidden does not lose their text
// through anything done here.
ui::AnyElement render_proxy_page(const Frame& fr, const HostDraft& d)
{
    const auto& [t, sz] = fr.look;
    using K = std::optional<model::ProxyKind>;
    // An empty optional stands for no proxy. Comparing it with an enumerator gives false when it
    // is empty, so the branches below need no separate check.
    const K kind = d.proxy_kind;
    // Builds one segment of the switch. The outer lambda borrows kind and fr for this render,
    // while the click handler copies k because it runs after the function has returned. The None
    // segment needs no special case: two empty optionals compare equal, and assigning nullopt
    // empties the draft's field.
    auto segment = [&](std::string label, K k) {
        return components::Segment { std::move(label),
            on_page(fr,
                [k](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    if (s.draft)
                        s.draft->proxy_kind = k;
                    autosave_host(w, s);
                    s.close_list_pickers();
                    w.redraw();
                }),
            kind == k };
    };
    std::vector<components::Segment> segments;
    // The order here is display order alone. Each segment carries its own value, so moving one
    // changes nothing else.
    segments.push_back(segment("None", std::nullopt));
    segments.push_back(segment("HTTP", model::ProxyKind::Http));
    segments.push_back(segment("SOCKS4", model::ProxyKind::Socks4));
    segments.push_back(segment("SOCKS5", model::ProxyKind::Socks5));
    segments.push_back(segment("Command", model::ProxyKind::Command));

    auto card = form_card(fr.look, "TYPE")
                    .child(spread_segmented(fr.look, "hosts_proxy_kind", std::move(segments)));
    // The address row shared by the HTTP, SOCKS5 and SOCKS4 forms. The port keeps a fixed width of
    // 72 and the host takes the rest.
    auto host_row = [&]() {
        return ui::div()
            .flex()
            .flex_row()
            .gap(sz(8))
            .child(components::input_frame(fr.look, fr.s.form.proxy_host)
                       .id("hosts_proxy_host")
                       .flex_1()
                       .min_w(0))
            .child(components::input_frame(fr.look, fr.s.form.proxy_port)
                       .id("hosts_proxy_port")
                       .w(sz(72))
                       .flex_none()
                       .font_family(components::MONO_FAMILY));
    };
    // The text for no proxy. Each branch below replaces it, so a newly added kind needs its own
    // branch or it would be described as a direct connection.
    std::string caption = "The SSH connection goes straight to the host.";
    if (kind == model::ProxyKind::Socks5 || kind == model::ProxyKind::Http) {
        // The eye becomes a child of the password's input frame. Its colour comes from
        // proxy_password_shown at render time: accent while the password is shown, placeholder
        // otherwise.
        auto eye
            = ui::div()
                  .id("hosts_proxy_password_eye")
                  .flex_none()
                  .cursor_pointer()
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click(on_page(fr,
                      [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                          toggle_secret_shown(w, s, 1);
                      }))
                  .child(components::icon(fr.look, "icons/eye.svg",
                      fr.s.proxy_password_shown ? t.accent.foreground : t.foreground.placeholder,
                      14));
        card.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(8))
                       .child(host_row())
                       .child(ui::div()
                                  .flex()
                                  .flex_row()
                                  .gap(sz(8))
                                  .child(components::input_frame(fr.look, fr.s.form.proxy_username)
                                             .id("hosts_proxy_username")
                                             .flex_1()
                                             .min_w(0))
                                  .child(components::input_frame(fr.look, fr.s.form.proxy_password)
                                             .id("hosts_proxy_password")
                                             .flex_1()
                                             .min_w(0)
                                             .child(std::move(eye)))));
        // The two kinds share one form but differ in default port and in how the login is sent, so
        // the text is chosen by kind once more.
        caption = kind == model::ProxyKind::Socks5
            ? "The SSH connection is opened through the SOCKS5 proxy, which sees only the host and "
              "port. Port 1080 when blank. The username and password are offered when the proxy "
              "asks for a login."
            : "The SSH connection is tunnelled with HTTP CONNECT through the proxy. Port 3128 when "
              "blank. The username and password are sent as a Basic login when set.";
    } else if (kind == model::ProxyKind::Socks4) {
        card.child(ui::div().flex().flex_col().gap(sz(8)).child(host_row()));
        caption = "The SSH connection is opened through the SOCKS4 proxy. The host is resolved on "
                  "this computer and must have an IPv4 address; a name this computer cannot "
                  "resolve is left to the proxy (SOCKS4a). Port 1080 when blank.";
    } else if (kind == model::ProxyKind::Command) {
        // No proxy host or port row is drawn for this kind, because the command itself provides
        // the connection. The caption lists the tokens it may contain.
        card.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(6))
                       .child(components::input_frame(fr.look, fr.s.form.proxy_command)
                                  .id("hosts_proxy_command")
                                  .font_family(components::MONO_FAMILY))
                       .child(components::caption(fr.look, "%h host, %p port, %r user")));
        caption = "The command runs in the shell and its input and output carry the SSH "
                  "connection, like OpenSSH's ProxyCommand. It is stopped with the session; what "
                  "it prints to stderr goes to the session log.";
    }
    // Added after the branches so that the explanation stands below whichever inputs they put into
    // the card.
    card.child(components::caption(fr.look, caption));
    auto page = components::scroll_column("hosts_proxy_page")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(std::move(card));
    // Tests whether a kind is set, not which one, so an enumerator with the value zero would count
    // as well.
    if (kind)
        page.child(outline_button(fr, "hosts_proxy_clear", "Connect directly",
            on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                // Has the same effect on the draft as picking None. The text in the proxy inputs
                // is not touched by this handler.
                if (s.draft)
                    s.draft->proxy_kind.reset();
                autosave_host(w, s);
                s.close_list_pickers();
                w.redraw();
            })).flex_none());
    return ui::into_element(std::move(page));
}

// Draws the variables from the form's rows of inputs, plus a button that appends a row. The draft
// supplies only the host's name for the caption.
ui::AnyElement render_env_page(const Frame& fr, const HostDraft& d)
{
    const auto& [t, sz] = fr.look;
    // Trimming serves the test alone. A name of three spaces becomes "the host", while a name with
    // a leading space is shown as it was typed.
    std::string name = tarvo_base::text::trim(d.name).empty() ? std::string("the host") : d.name;
    auto page = components::scroll_column("hosts_env_page")
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(14))
                    .child(components::caption(fr.look,
                        "Sent to " + name
                            + " when the session starts. Many servers only accept LC_ and LANG_ "
                              "variables unless AcceptEnv allows more."));
    // The list is optional, so it can be absent or present but empty. Both cases leave out the
    // table together with its header.
    const auto& rows = fr.s.form.env_rows;
    if (rows && !rows->empty()) {
        // The empty box of width 24 at the end of the header stands over the remove buttons, which
        // keeps the two labels above their inputs.
        auto table = ui::div().flex().flex_col().gap(sz(6)).child(
            ui::div()
                .flex()
                .flex_row()
                .gap(sz(8))
                .child(components::field_label(fr.look, "NAME").flex_1())
                .child(components::field_label(fr.look, "VALUE").flex_1())
                .child(ui::div().w(sz(24)).flex_none()));
        for (std::size_t i = 0; i < rows->size(); ++i)
            table.child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .child(components::input_frame(fr.look, (*rows)[i].name)
                               .id(ui::ElementId("hosts_env_name", static_cast<std::int64_t>(i)))
                               .flex_1()
                               .min_w(0)
                               .font_family(components::MONO_FAMILY))
                    .child(components::input_frame(fr.look, (*rows)[i].value)
                               .id(ui::ElementId("hosts_env_value", static_cast<std::int64_t>(i)))
                               .flex_1()
                               .min_w(0))
                    .child(small_remove_button(fr.look,
                        ui::ElementId("hosts_env_remove", static_cast<std::int64_t>(i)),
                        on_page(fr, [i](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                            // Tests the live list, which may have been reset or shortened since
                            // the render. Removing index 1 of three rows moves the last one to
                            // index 1, and the redraw then hands out fresh indexes.
                            if (s.form.env_rows && i < s.form.env_rows->size())
                                s.form.env_rows->erase(
                                    s.form.env_rows->begin() + static_cast<std::ptrdiff_t>(i));
                            autosave_host(w, s);
                            w.redraw();
                        }))));
        page.child(std::move(table));
    }
    // state_of is copied into the handler because new_env_row needs it at the time of the click,
    // when this render is over.
    page.child(outline_button(fr, "hosts_env_add", "Add a variable",
        on_page(fr, [state_of = fr.state_of](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
            auto row = new_env_row(w, state_of, {});
            // The focus handle has to be fetched before the row is moved into the list, since
            // row.name is in a moved-from state afterwards.
            auto focus = components::input_focus(w.app(), row.name);
            // The first variable may find no list at all, and push_back needs one to exist.
            if (!s.form.env_rows)
                s.form.env_rows.emplace();
            s.form.env_rows->push_back(std::move(row));
            w.focus(focus);
            w.redraw();
        })).flex_none());
    return ui::into_element(std::move(page));
}

// Lists a default row and then the catalogue of themes, with the current choice marked. Picking a
// row also returns to the inspector's main page, whereas clicks on the other three pages leave
// them open.
ui::AnyElement render_theme_page(const Frame& fr, const HostDraft& d)
{
    const auto& [t, sz] = fr.look;
    // Resolved on each render so that the default row shows the swatch and name of the theme the
    // settings currently give.
    const auto& settings_theme = tt::theme_by_id(fr.w.terminal_theme());
    auto list
        = components::scroll_column("hosts_theme_list").flex().flex_col().gap(sz(2)).p(sz(10));
    // Builds one row. id is the value stored in the draft: nullopt follows the settings and an id
    // pins that theme. The caller works out selected, because the default row and the named rows
    // test it differently.
    auto option = [&](std::size_t index, const tt::TerminalTheme& theme, std::string name,
                      std::string caption, std::optional<std::string> id, bool selected) {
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
                       .when(selected,
                           [&](ui::Div dv) {
                               return std::move(dv).bg(col(t.interaction.selected_background));
                           })
                       .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                       .focus(components::focus_ring(t))
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(on_page(fr,
                           [id](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                               if (s.draft)
                                   s.draft->theme = id;
                               autosave_host(w, s);
                               s.page = HostPage::Main;
                               w.redraw();
                           }))
                       .child(components::theme_swatch(fr.look, theme))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .flex()
                                  .flex_col()
                                  .child(ui::div()
                                             .text_size(sz(13))
                                             .text_color(col(t.foreground.emphasis))
                                             .child(std::move(name)))
                                  .child(components::caption(fr.look, caption)));
        // The check mark comes after the text column, whose flex_1 takes the spare width and so
        // pushes it to the right edge.
        if (selected)
            row.child(components::icon(fr.look, "icons/check.svg", t.accent.foreground, 14));
        return row;
    };
    // Marked when the draft has no theme of its own. A host pinned to the very theme the settings
    // use marks the named row instead, and stays on that theme when the settings change.
    list.child(option(0, settings_theme, "Vault default",
        std::string(settings_theme.name) + " \u00B7 from Settings", std::nullopt, !d.theme));
    // Element id 0 is taken by the default row, so the catalogue starts at 1 and its fourth theme
    // gets id 4.
    std::size_t i = 1;
    for (const auto& theme : tt::themes()) {
        // The optional is tested before it is dereferenced. A stored id that matches no theme
        // leaves all rows unmarked.
        list.child(option(i++, theme, std::string(theme.name), std::string(theme.source),
            std::string(theme.id), d.theme && *d.theme == theme.id));
    }
    return ui::into_element(std::move(list));
}

} // namespace tarvo_ui::view::vault::hosts
