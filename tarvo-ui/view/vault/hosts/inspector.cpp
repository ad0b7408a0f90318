// The host inspector: its frame (title, back, delete, close, the Save host or Connect footer)
// and the host form's main page with its tag field and identity card.

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/host_form.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/blocks.hpp"
#include "tarvo-ui/view/vault/hosts/handlers.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/hosts/sub_pages.hpp"
#include "ui/dispatch.hpp"
#include "widget-kit/kit/text_input/actions.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;
    namespace hf = tarvo_state::host_form;
    namespace model = tarvo_core::model;

    // Linear search by id that hands back a pointer into the caller's vector, or null when no
    // element matches. With duplicate ids the first one wins. The pointer lasts only as long as
    // the vector stays alive and unchanged, so pass a list that outlives the result, never a
    // temporary, and do not keep the pointer for a click handler.
    template <class T, class Id> const T* find_by_id(const std::vector<T>& list, const Id& id)
    {
        for (const auto& x : list)
            if (x.id == id)
                return &x;
        return nullptr;
    }

    // Header titles for the sub-pages. Main yields an empty string because the inspector's header
    // picks "Host details" or "New host" itself. The switch names each page and has no default, so
    // a compiler that checks enum switches can warn when a new page is added without a title.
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
        return "";
    }

    // Draws one chip per tag followed by the text input, all inside a single frame that wraps onto
    // further lines. The chips come from the tags passed in, while the handlers work on the draft
    // as it is when the event arrives, because they run after this frame's references are gone.
    ui::Div tag_field(const Frame& fr, const std::vector<std::string>& tags)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        auto tag_input = fr.s.form.tags;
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
                  .on_click(on_page(fr,
                      [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                          // A click on the frame puts the caret into the tag input, so the whole
                          // box behaves like one text field although the input fills just the rest
                          // of its last line.
                          w.focus(components::input_focus(w.app(), s.form.tags));
                      }))
                  .on_action<widget_kit::kit::text_input::Backspace>(
                      [ref = fr.w.weak(), state_of = fr.state_of](
                          const widget_kit::kit::text_input::Backspace&, ui::Window&,
                          ui::App& app) {
                          // Backspace in an empty input removes the last tag: with tags {prod,
                          // web} and no text typed, one press leaves {prod}. The state is looked
                          // up anew here because the handler outlives the frame it was built in.
                          ref(app, [&](VaultWindow& w) {
                              HostsState& s = state_of(w);
                              auto focus = components::input_focus(w.app(), s.form.tags);
                              // All four conditions guard the removal: the key must belong to this
                              // input, a draft must be open, there must be a tag to take, and the
                              // input must hold no text. With "ab" typed, Backspace edits the text
                              // and the tags stay. The emptiness check also keeps pop_back off an
                              // empty vector, which would be undefined behaviour.
                              if (!w.window().is_focused(focus) || !s.draft || s.draft->tags.empty()
                                  || !components::input_text(w.app(), s.form.tags).empty())
                                  return;
                              s.draft->tags.pop_back();
                              // The draft is changed before this call because the autosave is
                              // handed the state and has to find the shortened list in it.
                              autosave_host(w, s);
                              w.redraw();
                          });
                      });
        // The index serves twice: it makes each remove button's element id unique, and it tells
        // the click handler which tag to erase. It is therefore captured by value.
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
                               .on_click(on_page(fr,
                                   [i](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                                       // The index dates from the frame that drew the chip, and
                                       // the list may have become shorter since. If chip 2 was
                                       // drawn from three tags and two are left by the time of the
                                       // click, 2 < 2 is false and nothing is erased, where
                                       // erasing past the end would be undefined behaviour.
                                       if (s.draft && i < s.draft->tags.size())
                                           s.draft->tags.erase(s.draft->tags.begin()
                                               + static_cast<std::ptrdiff_t>(i));
                                       autosave_host(w, s);
                                       w.redraw();
                                   }))
                               .child(components::icon(
                                   fr.look, "icons/close.svg", t.accent.foreground, 9))));
        // The input comes after the chips and grows into what is left of their line. Its minimum
        // width of 72 makes it wrap to a new line once the chips leave less room than that, so
        // there is always a usable place to type.
        field.child(ui::div().flex_1().min_w(sz(72)).child(ui::AnyView(tag_input)));
        return field;
    }

    // Stands in for the identity picker, user, password and key controls while the draft refers to
    // an identity that was found. The card only displays the identity; the one change it offers is
    // to detach it from the draft.
    ui::Div identity_card(const Frame& fr, const model::Credential& identity)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        const auto* data = fr.w.vault_data();
        // The detail line is built from the identity together with the vault's keys. Without vault
        // data an empty key list is passed, so the card can still be drawn.
        std::string detail
            = hf::identity_detail(identity, data ? data->ssh_keys : std::vector<model::SshKey> {});
        // The tile and the detach button have fixed sizes, and the text column between them takes
        // the rest. Its zero minimum width matters: a flex item does not shrink below its content
        // by default, so a long name would push the button out of the card instead of being
        // truncated.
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
            .child(
                ui::div()
                    .size(sz(30))
                    .flex_none()
                    .flex()
                    .items_center()
                    .justify_center()
                    .rounded(sz(8))
                    .bg(col(t.accent.subtle_background))
                    .child(components::icon(fr.look, "icons/users.svg", t.accent.foreground, 15)))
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
                                  .child(detail)))
            .child(ui::div()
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
                       .on_click(on_page(fr,
                           [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                               // Detaching clears the reference in the draft and leaves the
                               // identity itself alone. On the next draw render_host_form finds no
                               // credential and shows the identity picker and the user, password
                               // and key controls again.
                               if (s.draft)
                                   s.draft->credential.reset();
                               autosave_host(w, s);
                               s.close_list_pickers();
                               w.redraw();
                           }))
                       .child(components::icon(
                           fr.look, "icons/close.svg", t.foreground.secondary, 12)));
    }

    // A row of the CONNECTION card that leads to a sub-page, with a one-line summary of that
    // page's current setting at the right. The target page is captured by value, as the row is
    // clicked after this call has returned.
    ui::Div nav_row(const Frame& fr, std::string id, std::string_view label, std::string summary,
        HostPage target)
    {
        const auto& [t, sz] = fr.look;
        return framed_row(fr.look, std::move(id))
            .on_click(on_page(fr,
                [target, state_of = fr.state_of](
                    VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    // An open list picker and the chain search belong to the page being left or to
                    // an earlier visit. Both are closed before the switch so that they do not show
                    // up again on the target page or after coming back.
                    s.close_list_pickers();
                    s.chain_search_open = false;
                    // The editable rows are made on the first visit to the page, one per variable
                    // of the draft. If they exist already they are kept, since rebuilding them
                    // from the draft would replace the inputs the user has been typing in.
                    if (target == HostPage::Env && !s.form.env_rows) {
                        std::vector<EnvRow> rows;
                        if (s.draft)
                            for (const auto& var : s.draft->env)
                                rows.push_back(new_env_row(w, state_of, var));
                        // The list is stored even when it is empty. A host without variables thus
                        // has an empty list rather than none, which marks the rows as built and
                        // makes the form's summary read from them from now on.
                        s.form.env_rows = std::move(rows);
                    }
                    s.page = target;
                    w.redraw();
                }))
            .child(ui::div().flex_none().child(std::string(label)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .truncate()
                       .text_right()
                       .text_size(sz(12))
                       .text_color(col(t.foreground.secondary))
                       .child(std::move(summary)))
            .child(
                components::icon(fr.look, "icons/chevron_right.svg", t.foreground.placeholder, 12));
    }

    // Builds the scrolling main page from two sources: the text fields are inputs kept in the
    // page's form state, while tags, group, identity, key, switches and theme are read from the
    // draft. The saved host may be null, for a new host for instance; it contributes the OS hint
    // and the line about open sessions.
    ui::AnyElement render_host_form(const Frame& fr, const HostDraft& d, const model::Host* saved)
    {
        const auto& [t, sz] = fr.look;
        const auto* data = fr.w.vault_data();
        // Named empty lists let the references below bind directly either to the vault's vectors
        // or to these. With a temporary as the fallback, the conditional expression would yield a
        // value and copy the whole vault list on each draw. They are static and const, so all
        // draws share them.
        static const std::vector<model::SshKey> no_keys;
        static const std::vector<model::Snippet> no_snippets;
        static const std::vector<model::Host> no_hosts;
        const auto& keys = data ? data->ssh_keys : no_keys;
        const auto& snippets = data ? data->snippets : no_snippets;
        const auto& hosts = data ? data->hosts : no_hosts;

        // The hint of the saved host goes before the draft's own, so the tile follows the vault
        // when the stored host has one. For a new host, or a saved host without a hint, the
        // draft's value is used.
        std::string hint = saved && saved->os_hint ? *saved->os_hint : d.os_hint;
        const auto& tile
            = tarvo_state::terminal_themes::os_tile(std::optional<std::string_view>(hint));
        auto address = form_card(fr.look, "ADDRESS")
                           .child(ui::div()
                                      .flex()
                                      .flex_row()
                                      .items_center()
                                      .gap(sz(8))
                                      .child(components::os_tile(fr.look, tile, 32))
                                      .child(components::input_frame(fr.look, fr.s.form.address)
                                                 .id("hosts_address")
                                                 .flex_1()
                                                 .min_w(0)));
        auto general
            = form_card(fr.look, "GENERAL")
                  .child(components::input_frame(fr.look, fr.s.form.label).id("hosts_label"))
                  .child(pickers::render_group_select(
                      fr.w, "hosts_group_select", fr.s.group_picker, d.group))
                  .child(tag_field(fr, d.tags));

        // The port field is built apart because it goes into the heading of the SSH card, not
        // among its rows. It stays visible whether the card shows an identity or the manual
        // fields.
        auto port = ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(8))
                        .child(components::caption(fr.look, "Port"))
                        .child(components::input_frame(fr.look, fr.s.form.port)
                                   .id("hosts_port")
                                   .w(sz(68))
                                   .min_h(sz(28))
                                   .font_family(components::MONO_FAMILY));
        auto ssh = form_card(fr.look, "SSH", ui::into_element(std::move(port)));
        // Null in three cases: the draft names no identity, the vault data is absent, or the id is
        // not in the list. All three fall through to the manual controls below, so a draft
        // pointing at an identity that no longer exists can still be edited.
        const model::Credential* identity
            = d.credential && data ? find_by_id(data->credentials, *d.credential) : nullptr;
        if (identity) {
            // With an identity, the user and secret are not editable here, because they belong to
            // the shared entry and not to this host.
            ssh.child(identity_card(fr, *identity))
                .child(components::caption(fr.look,
                    "The user and secret come from this identity. Change them in the Keychain "
                    "and every host using it follows."));
        } else {
            ssh.child(pickers::render_list_select(fr.w,
                { "None \u2014 type a user", std::nullopt, "hosts_identity_select",
                    "icons/users.svg", false },
                fr.s.identity_picker));
            ssh.child(components::input_frame(fr.look, fr.s.form.username,
                ui::into_element(
                    components::icon(fr.look, "icons/user.svg", t.foreground.placeholder, 13)))
                          .id("hosts_username"));
            // The password field is offered only while no key is chosen. Picking a key in the list
            // below makes the field disappear on the next draw, and clearing the key brings it
            // back. The input itself lives in the form state, not in this element.
            if (!d.key) {
                // The eye shows its state by colour alone: accent while the password is readable,
                // placeholder grey while it is hidden. It sits inside the input's frame, after the
                // text.
                auto eye
                    = ui::div()
                          .id("hosts_password_eye")
                          .flex_none()
                          .cursor_pointer()
                          .on_mouse_down(ui::MouseButton::Left, stop_press)
                          .on_click(on_page(fr,
                              [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                                  toggle_secret_shown(w, s, 0);
                              }))
                          .child(components::icon(fr.look, "icons/eye.svg",
                              fr.s.password_shown ? t.accent.foreground : t.foreground.placeholder,
                              14));
                ssh.child(components::input_frame(fr.look, fr.s.form.password,
                    ui::into_element(
                        components::icon(fr.look, "icons/lock.svg", t.foreground.placeholder, 13)))
                              .id("hosts_password")
                              .child(std::move(eye)));
            }
            // The label is worked out from the chosen key and the vault's key list, and the last
            // flag says whether a key is chosen at all.
            ssh.child(pickers::render_list_select(fr.w,
                { hf::key_label(d.key, keys), std::nullopt, "hosts_key_select", "icons/key.svg",
                    d.key.has_value() },
                fr.s.key_picker));
            ssh.child(components::caption(
                fr.look, "Keys come from the Keychain. FIDO2 keys ask on connect."));
        }

        // Makes the click handler for one of the two switches: 1 flips Mosh, any other number
        // flips agent forwarding. The number is copied into the handler, which flips the draft's
        // value at the time of the click rather than the value that was drawn, so two quick clicks
        // cancel out. The calls below pass each switch_row the same number as its toggle.
        auto toggle = [&](int number) {
            return on_page(fr, [number](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                if (s.draft) {
                    if (number == 1)
                        s.draft->mosh = !s.draft->mosh;
                    else
                        s.draft->agent_forwarding = !s.draft->agent_forwarding;
                }
                autosave_host(w, s);
                s.close_list_pickers();
                w.redraw();
            });
        };
        std::string snippet_text = hf::snippet_label(d.startup_snippet, snippets);
        // Whether a snippet is set is told from the label's wording. The literal has to stay
        // identical to the text snippet_label gives for no snippet; if the two drift apart, the
        // row is flagged as set when it is not.
        bool snippet_found = snippet_text != "Startup snippet: none";
        // For the environment row the summary has two sources. Before the Env page has been opened
        // there are no rows and the draft's list is summed up; afterwards the rows are read
        // through the form, so that text typed there counts.
        auto connection
            = form_card(fr.look, "CONNECTION")
                  .child(switch_row(fr.look, 0, "Agent forwarding", d.agent_forwarding, toggle(0)))
                  .child(pickers::render_list_select(fr.w,
                      { snippet_text, std::nullopt, "hosts_snippet_select", "icons/braces.svg",
                          snippet_found },
                      fr.s.snippet_picker))
                  .child(nav_row(fr, "hosts_chain_row", "Host chaining",
                      hf::chain_summary(d.chain, hosts), HostPage::Chain))
                  .child(nav_row(fr, "hosts_proxy_row", "Proxy", hf::proxy_summary(d.proxy()),
                      HostPage::Proxy))
                  .child(nav_row(fr, "hosts_env_row", "Environment variables",
                      hf::env_summary(
                          fr.s.form.env_rows ? fr.s.form.read_into(fr.w.app(), d).env : d.env),
                      HostPage::Env))
                  .child(pickers::render_list_select(fr.w,
                      { "Encoding", std::string(hf::encoding_name(d.encoding)),
                          "hosts_encoding_select", std::nullopt, true },
                      fr.s.encoding_picker))
                  .child(switch_row(fr.look, 1, "Mosh", d.mosh, toggle(1)));
        // The caption depends on the draft's switch, so it appears on the redraw that follows
        // turning Mosh on and goes away when it is turned off.
        if (d.mosh)
            connection.child(components::caption(fr.look,
                "Needs mosh-server on the host and UDP ports 60000\u201361000 open. The session "
                "survives sleep and network changes."));

        // A draft without a theme of its own previews the window's terminal theme. The swatch and
        // the name come from this entry in both cases, and the caption under the name tells the
        // two apart.
        const auto& theme_entry = d.theme
            ? tarvo_state::terminal_themes::theme_by_id(*d.theme)
            : tarvo_state::terminal_themes::theme_by_id(fr.w.terminal_theme());
        auto theme_card
            = form_card(fr.look, "TERMINAL THEME")
                  .child(ui::div()
                             .id("hosts_theme_row")
                             .tab_stop()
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
                             .hover([a = col(t.accent.solid)](ui::Style& s) { s.border_color(a); })
                             .focus(components::focus_ring(t))
                             .on_mouse_down(ui::MouseButton::Left, stop_press)
                             .on_click(on_page(fr,
                                 [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                                     // Same move as in nav_row, written out here because this row
                                     // carries a swatch and two lines of text. The theme page
                                     // needs no rows prepared, so changing the page is enough.
                                     s.close_list_pickers();
                                     s.page = HostPage::Theme;
                                     w.redraw();
                                 }))
                             .child(components::theme_swatch(fr.look, theme_entry))
                             .child(ui::div()
                                        .flex_1()
                                        .min_w(0)
                                        .flex()
                                        .flex_col()
                                        .child(ui::div()
                                                   .text_size(sz(13))
                                                   .text_color(col(t.foreground.emphasis))
                                                   .child(std::string(theme_entry.name)))
                                        .child(components::caption(
                                            fr.look, d.theme ? "Host theme" : "Vault default")))
                             .child(components::icon(fr.look, "icons/chevron_right.svg",
                                 t.foreground.placeholder, 12)));

        auto body = components::scroll_column("hosts_inspector_body")
                        .flex()
                        .flex_col()
                        .gap(sz(12))
                        .p(sz(14))
                        .child(std::move(address))
                        .child(std::move(general))
                        .child(std::move(ssh))
                        .child(std::move(connection))
                        .child(std::move(theme_card));
        // Sessions are matched by the saved host's id, so a host that is not in the vault yet has
        // no such line. The tabs are collected in the order the window lists them.
        if (saved) {
            std::vector<std::uint64_t> tabs;
            for (const auto& [tab, host] : fr.w.host_tabs())
                if (host == saved->id)
                    tabs.push_back(tab);
            // One matching tab reads "1 session open", two read "2 sessions open". "Show tab" goes
            // to the first match, whose id is copied into the handler because the vector is gone
            // by the time of the click. With no match the line is left out.
            if (!tabs.empty())
                body.child(ui::div()
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(sz(8))
                               .px(sz(2))
                               .child(ui::div().size(sz(8)).rounded_full().bg(
                                   col(t.status.success.foreground)))
                               .child(components::caption(fr.look,
                                   fmt::format("{} session{} open", tabs.size(),
                                       tabs.size() == 1 ? "" : "s")))
                               .child(components::caption(fr.look, "\u00B7"))
                               .child(ui::div()
                                          .id("hosts_show_tab")
                                          .tab_stop()
                                          .cursor_pointer()
                                          .text_size(sz(11.5F))
                                          .text_color(col(t.accent.foreground))
                                          .hover([c = col(t.accent.foreground)](ui::Style& s) {
                                              s.underline(ui::Underline { c, 1, false });
                                          })
                                          .on_click(on_page(fr,
                                              [tab = tabs.front()](VaultWindow& w, HostsState&,
                                                  const ui::ClickEvent&) { w.show_tab(tab); }))
                                          .child("Show tab")));
        }
        return ui::into_element(std::move(body));
    }

} // namespace

// Stopping the press here means the page's popover catcher does not react to these buttons. A
// click handler passed in therefore has to close open pickers itself where that matters, as the
// inspector's close button does.
ui::Div header_button(const Frame& fr, std::string id, std::string_view icon, float size,
    components::ClickHandler click)
{
    const auto& [t, sz] = fr.look;
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .size(sz(28))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(sz(7))
        .cursor_pointer()
        .text_color(components::col(t.foreground.secondary))
        .hover(
            [h = components::col(t.interaction.hover_background),
                p = components::col(t.foreground.primary)](ui::Style& s) { s.bg(h).text_color(p); })
        .focus(components::focus_ring(t))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(std::move(click))
        .child(components::icon(fr.look, icon, t.foreground.secondary, size));
}

// Puts together a fixed header, a body chosen by the current page and a fixed footer. Everything
// is drawn anew from the state, so handlers change the state and ask for a redraw instead of
// touching elements.
ui::AnyElement render_host_inspector(const Frame& fr)
{
    // Without a draft there is nothing to edit and an empty element is returned. The check has to
    // come first, since the reference below and the page builders rely on an open draft.
    if (!fr.s.draft)
        return ui::into_element(ui::div());
    const auto& [t, sz] = fr.look;
    const HostDraft& d = *fr.s.draft;
    // Stays null for a draft without an id, while the vault data is absent, or when the id is not
    // in the vault. This one pointer decides the title, the delete button, the footer's button and
    // the sessions line. It points into the vault's list and is used for drawing only; the delete
    // handler copies the id instead.
    const model::Host* saved = nullptr;
    if (d.id)
        if (const auto* data = fr.w.vault_data())
            saved = find_by_id(data->hosts, *d.id);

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
    // The title takes all free width, which pushes the buttons after it to the right edge, and it
    // is truncated when the space runs out.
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
    // A sub-page shows a back button and its own title. Deleting is offered on the main page only,
    // and the close button follows in both cases.
    if (fr.s.page != HostPage::Main) {
        header
            .child(header_button(fr, "hosts_page_back", "icons/arrow_left.svg", 14,
                on_page(fr,
                    [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                        // Going back changes just the page. The draft stays as the sub-page left
                        // it, so the main page's summaries show the new values on the next draw.
                        // The chain search is closed so that a later visit to that page starts
                        // without it.
                        s.page = HostPage::Main;
                        s.chain_search_open = false;
                        w.redraw();
                    })))
            .child(title(page_title(fr.s.page)));
    } else {
        header.child(title(saved ? "Host details" : "New host"));
        // A host that is not in the vault has nothing to delete, so it gets no button. The click
        // does not delete directly; it goes through a confirmation, which receives the host's id
        // and the accessor to reach the page's state.
        if (saved)
            header.child(header_button(fr, "hosts_delete", "icons/trash.svg", 14,
                on_page(fr,
                    [id = saved->id, state_of = fr.state_of](VaultWindow& w, HostsState&,
                        const ui::ClickEvent&) { confirm_delete_host(w, state_of, id); })));
    }
    header.child(header_button(fr, "hosts_inspector_close", "icons/chevrons_right.svg", 15,
        on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
            // Closing resets whatever could be open on top of the page, the New menu and the New
            // group dialog included, and returns to the main page. The next time the inspector
            // opens it starts there with no leftover popover.
            s.close_pickers();
            s.chain_search_open = false;
            s.new_menu_open = false;
            s.new_group_open = false;
            s.page = HostPage::Main;
            s.inspector_open = false;
            w.redraw();
        })));

    // The lambda is called at once, so the switch can yield the body as a single value. The main
    // form alone needs the saved host; the sub-pages work from the draft.
    ui::AnyElement body = [&]() {
        switch (fr.s.page) {
        case HostPage::Main:
            return render_host_form(fr, d, saved);
        case HostPage::Chain:
            return render_chain_page(fr, d);
        case HostPage::Proxy:
            return render_proxy_page(fr, d);
        case HostPage::Env:
            return render_env_page(fr, d);
        case HostPage::Theme:
            return render_theme_page(fr, d);
        }
        // Reached only if the page holds a value outside the enumeration; the lambda still has to
        // return an element.
        return ui::into_element(ui::div());
    }();

    // Read from the input rather than from the draft, so the footer follows what is typed.
    // Trimming makes an address of blanks count as empty.
    std::string address(
        tarvo_base::text::trim(components::input_text(fr.w.app(), fr.s.form.address)));
    auto submit = on_page(
        fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) { host_form_submit(w, s); });
    // A saved host gets Connect, whatever the address field holds. A new one gets Save host, which
    // is disabled until the address has text: "  " keeps it disabled, " web1 " enables it. Both
    // active buttons run the same handler, so telling saving from connecting is left to
    // host_form_submit.
    ui::Div button = saved
        ? components::button(fr.look, "hosts_connect_cta", "Connect", false, submit)
        : !address.empty() ? components::button(fr.look, "hosts_save", "Save host", false, submit)
                           : components::disabled_button(fr.look, "Save host");
    auto footer = ui::div()
                      .flex_none()
                      .p(sz(14))
                      .border_t(1)
                      .border_color(col(t.stroke.default_))
                      .child(std::move(button).w_full());

    // The panel keeps its width of 340 while the list beside it takes up changes of the window's
    // size. The zero minimum height lets the column shrink to the window, so that a long form
    // scrolls inside the body and does not push the footer out of view.
    return ui::into_element(ui::div()
                                .id("hosts_inspector")
                                .w(sz(340))
                                .flex_none()
                                .flex()
                                .flex_col()
                                .min_h(0)
                                .bg(col(t.surface.panel))
                                .border_l(1)
                                .border_color(col(t.stroke.default_))
                                .child(std::move(header))
                                .child(std::move(body))
                                .child(std::move(footer)));
}

} // namespace tarvo_ui::view::vault::hosts
