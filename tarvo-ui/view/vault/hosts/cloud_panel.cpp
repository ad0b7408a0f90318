// The cloud-import panel: header, the provider's credential fields with the remember switch,
// the phase (warning, progress or the rows of a fetch), the import card and the footer action.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/hosts/cloud_import.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using cloud_import::Phase;
    using components::col;
    using tarvo_core::cloud::Provider;
    namespace ci = tarvo_state::cloud_import;

    // The plural used in the progress line, the results header and the empty message. Hetzner
    // leaves the switch and takes the general word at the end.
    std::string_view noun(Provider p)
    {
        switch (p) {
        case Provider::Aws:
            return "instances";
        case Provider::DigitalOcean:
            return "droplets";
        case Provider::Azure:
            return "virtual machines";
        case Provider::Hetzner:
            break;
        }
        return "servers";
    }

    // Changes ASCII letters only, by shifting them from the lower to the upper range: 'd' is 100,
    // and 100 - 97 + 65 gives 68, 'D'. Other bytes stay as they are, so UTF-8 text is not broken.
    std::string upper(std::string_view text)
    {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }

    // The one rule for which rows may be ticked: the server is not in the vault yet and has an
    // address to connect to. The row's look, its click and "Select all" use this same test, so a
    // change here reaches all of them.
    bool selectable(const ci::Row& row)
    {
        return !row.in_vault && !row.server.address.empty();
    }

    // The input is held by pointer into the CloudImportState, so a Field must not outlive that
    // state; the panel uses the list while drawing and then drops it.
    struct Field {
        const char* label;
        const std::optional<cloud_import::Input>* input;
    };

    // Gives the inputs in the order they are drawn. A new credential needs its entry here to
    // appear in the panel.
    std::vector<Field> fields_of(const cloud_import::CloudImportState& c, Provider p)
    {
        switch (p) {
        case Provider::Aws:
            return { { "ACCESS KEY ID", &c.access_key_id },
                { "SECRET ACCESS KEY", &c.secret_access_key },
                { "SESSION TOKEN", &c.session_token }, { "REGION", &c.region } };
        case Provider::Azure:
            return { { "TENANT ID", &c.tenant_id }, { "CLIENT ID", &c.client_id },
                { "CLIENT SECRET", &c.client_secret }, { "SUBSCRIPTION ID", &c.subscription_id } };
        case Provider::DigitalOcean:
        case Provider::Hetzner:
            break;
        }
        // The two providers that sign in with a single token share one input.
        return { { "API TOKEN", &c.token } };
    }

    // Returns the box with its title already in place; callers append content below it, and the
    // column gap spaces the parts.
    ui::Div card_box(const Frame& fr, std::string_view title)
    {
        const auto& [t, sz] = fr.look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(8))
            .p(sz(12))
            .rounded(sz(9))
            .border(1)
            .border_color(col(t.stroke.default_))
            .bg(col(t.surface.raised))
            .child(components::field_label(fr.look, title));
    }

    // A text that acts as a button: tab_stop lets the keyboard reach it, and the id must be unique
    // within the panel.
    ui::Div link(
        const Frame& fr, std::string id, std::string_view label, components::ClickHandler click)
    {
        const auto& [t, sz] = fr.look;
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .cursor_pointer()
            .text_size(sz(11.5f))
            .text_color(col(t.accent.foreground))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(click))
            .child(std::string(label));
    }

    // A row's tick flips on a click; the row is found again by its index when it lands.
    components::ClickHandler toggle_row(
        VaultWindow::Ref ref, StateOf<HostsState> state_of, std::size_t index)
    {
        return [ref, state_of, index](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            // The click goes through the window's Ref and looks the state up anew, so the handler
            // holds no reference to rows that a later fetch may replace.
            ref(app, [&](VaultWindow& w) {
                auto& c = state_of(w).cloud_import;
                // The page may have changed since the row was drawn: a new fetch may have left
                // Loaded or brought fewer rows. The phase and the bounds are checked before the
                // index is used, and a row that may not be imported stays unticked.
                if (c.phase == Phase::Loaded && index < c.rows.size() && selectable(c.rows[index]))
                    c.rows[index].selected = !c.rows[index].selected;
                w.redraw();
            });
        };
    }

    // Builds one result row: tick box, name with a running dot, and the address with a tag at the
    // right. The row is read only here; ticking goes through on_click.
    ui::Div server_row(const components::Look& look, std::size_t index, const ci::Row& row,
        components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
        const auto& s = row.server;
        const bool can = selectable(row);
        // The reason a row cannot be chosen takes the place of the region and status. Otherwise
        // the non-empty ones are joined: region "fra1" and status "active" give "fra1 · active",
        // and with no region just "active" is shown, without a leading dot.
        std::string tag;
        if (row.in_vault)
            tag = "In vault";
        else if (s.address.empty())
            tag = "No address";
        else {
            for (const auto* part : { &s.region, &s.status })
                if (!part->empty())
                    tag += (tag.empty() ? "" : " \u00B7 ") + *part;
        }
        auto check = ui::div()
                         .size(sz(16))
                         .flex_none()
                         .rounded(sz(4))
                         .border(1)
                         .border_color(col(row.selected ? t.accent.solid : t.stroke.control))
                         .flex()
                         .items_center()
                         .justify_center();
        // The box keeps its size when empty, so ticking a row does not shift the text beside it.
        if (row.selected)
            check.bg(col(t.accent.solid))
                .child(components::icon(look, "icons/check.svg", t.accent.on_solid, 11));
        auto line1
            = ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(6))
                  .child(ui::div().flex_1().min_w(0).truncate().text_size(sz(13)).child(s.name))
                  .child(ui::div().size(sz(6)).flex_none().rounded(9999).bg(
                      col(s.running ? t.status.success.foreground : t.foreground.placeholder)));
        auto address = s.username.empty() ? s.address : fmt::format("{}@{}", s.username, s.address);
        // With a user name but no address the line above would give "root@"; clearing it leaves
        // the tag to explain the row.
        if (s.address.empty())
            address.clear();
        auto line2 = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(sz(6))
                         .child(ui::div()
                                    .min_w(0)
                                    .truncate()
                                    .font_family(components::MONO_FAMILY)
                                    .text_size(sz(11))
                                    .text_color(col(t.foreground.secondary))
                                    .child(address))
                         .child(ui::div().flex_1())
                         .child(ui::div()
                                    .flex_none()
                                    .text_size(sz(11))
                                    .text_color(col(t.foreground.placeholder))
                                    .child(tag));
        auto out = ui::div()
                       .id(ui::ElementId("cloud_row", static_cast<std::int64_t>(index)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .p(sz(6))
                       .rounded(sz(6))
                       .on_click(std::move(on_click))
                       .child(std::move(check))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .flex()
                                  .flex_col()
                                  .gap(sz(2))
                                  .child(std::move(line1))
                                  .child(std::move(line2)));
        // A row that cannot be chosen is dimmed and gets no pointer cursor or hover. Its click
        // handler is still attached, and toggle_row is what refuses the change.
        if (can)
            out.cursor_pointer().hover(
                [h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); });
        else
            out.opacity(0.55f);
        return out;
    }

} // namespace

// Draws the whole panel for the current phase: a fixed header, a scrolling body that the phases
// add to, and a footer with one action. A provider must have been chosen before this is called, as
// c.provider is read without a test. The vault data may be null, in which case the lookups of
// groups and keys are skipped.
ui::AnyElement render_cloud_import(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    auto& c = fr.s.cloud_import;
    const auto provider = *c.provider;
    const auto label = std::string(ci::provider_name(provider));
    const auto* data = fr.w.vault_data();
    // Copied into the handlers below, so that they find the state again when they run, after this
    // drawing is over.
    auto state_of = fr.state_of;

    auto header
        = ui::div()
              .h(sz(44))
              .flex_none()
              .flex()
              .flex_row()
              .items_center()
              .gap(sz(8))
              .pl(sz(16))
              .pr(sz(10))
              .border_b(1)
              .border_color(col(t.stroke.default_))
              .child(
                  ui::div().flex_1().min_w(0).truncate().text_size(sz(14)).font_weight(600).child(
                      "Import from " + label))
              .child(
                  ui::div()
                      .id("cloud_import_close")
                      .size(sz(28))
                      .flex()
                      .items_center()
                      .justify_center()
                      .rounded(sz(7))
                      .cursor_pointer()
                      .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .on_click(on_page(fr,
                          [](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                              // Closing changes the state only; the redraw is what takes the panel
                              // off the screen.
                              st.cloud_import.close();
                              w.redraw();
                          }))
                      .child(components::icon(
                          fr.look, "icons/close.svg", t.foreground.secondary, 14)));

    // This card is shown in every phase, so credentials can be corrected after a failure or
    // changed before fetching again.
    auto credentials = card_box(fr, upper(label) + " CREDENTIALS");
    for (const auto& f : fields_of(c, provider))
        if (*f.input)
            credentials.child(components::field_label(fr.look, f.label))
                .child(components::input_frame(fr.look, **f.input));
    credentials.child(
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .child(components::checkbox(fr.look, "cloud_remember", c.remember,
                on_page(fr,
                    [](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                        // The box is drawn from c.remember and not flipped by the control itself;
                        // whether it ends up ticked is decided by toggle_cloud_remember.
                        toggle_cloud_remember(w, st);
                    })))
            .child(components::caption(fr.look, "Remember these credentials in the vault")));

    auto body = components::scroll_column("cloud_import_body")
                    .flex_1()
                    .min_h(0)
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .p(sz(16))
                    .child(std::move(credentials));

    // Builds a fresh button at each call, for the two phases that offer the same fetch: nothing
    // fetched yet and a failed fetch.
    auto fetch_button = [&]() {
        return components::button(fr.look, "cloud_import_fetch", "Fetch servers", false,
            [ref = fr.w.weak(), state_of](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                ref(app, [&](VaultWindow& w) { cloud_fetch(w, state_of); });
            });
    };
    // Empty until the phase is known. Each case of the switch below must fill it, because the
    // footer dereferences it without a test.
    std::optional<ui::Div> footer_action;
    std::size_t checked = 0;
    std::size_t choosable = 0;
    // Counts the ticks and the rows that may be ticked. With 5 rows, one already in the vault and
    // one without an address, choosable is 3; once those 3 are ticked, checked equals it and the
    // link reads "Select none".
    for (const auto& r : c.rows) {
        checked += r.selected ? 1 : 0;
        choosable += selectable(r) ? 1 : 0;
    }
    switch (c.phase) {
    case Phase::Idle:
        footer_action = fetch_button();
        break;
    // The message of the failed attempt stands under the credentials, and the footer offers the
    // fetch again.
    case Phase::Failed:
        body.child(ui::div()
                       .id("cloud_import_warning")
                       .flex()
                       .flex_row()
                       .gap(sz(8))
                       .p(sz(10))
                       .rounded(sz(8))
                       .border(1)
                       .border_color(col(t.status.warning.border))
                       .bg(col(t.status.warning.background))
                       .child(components::icon(
                           fr.look, "icons/warning.svg", t.status.warning.foreground, 14))
                       .child(ui::div().flex_1().min_w(0).text_size(sz(12)).child(c.message)));
        footer_action = fetch_button();
        break;
    case Phase::Fetching:
        body.child(components::caption(
            fr.look, fmt::format("Fetching {} from {}\u2026", noun(provider), label)));
        // A disabled button stands in for the fetch button, so a second fetch cannot be started
        // from the footer while one runs.
        footer_action = components::disabled_button(fr.look, "Fetching servers\u2026");
        break;
    // Up to two cards are added: the results, and the import settings when there are rows to
    // import. The footer changes from fetching to importing.
    case Phase::Loaded: {
        auto results = ui::div()
                           .flex()
                           .flex_col()
                           .gap(sz(4))
                           .p(sz(12))
                           .rounded(sz(9))
                           .border(1)
                           .border_color(col(t.stroke.default_))
                           .bg(col(t.surface.raised));
        auto head = ui::div().h(sz(16)).flex().flex_row().items_center().gap(sz(10)).child(
            ui::div().flex_1().child(components::field_label(
                fr.look, fmt::format("{} {}", c.rows.size(), upper(noun(provider))))));
        // With no row that may be ticked, the link would have nothing to do and is left out.
        if (choosable > 0)
            head.child(
                link(fr, "cloud_rows_all", checked == choosable ? "Select none" : "Select all",
                    on_page(fr, [](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                        auto& ic = st.cloud_import;
                        // A click can land after the panel has moved to another phase; the rows
                        // are then left alone.
                        if (ic.phase != Phase::Loaded)
                            return;
                        // Decided from the rows at the time of the click, not from the counts
                        // taken while drawing. With 2 of 3 choosable rows ticked, the first click
                        // ticks the third and the next one clears all 3. Rows that may not be
                        // chosen end up unticked either way.
                        const bool any_unchecked = std::any_of(ic.rows.begin(), ic.rows.end(),
                            [](const ci::Row& r) { return selectable(r) && !r.selected; });
                        for (auto& r : ic.rows)
                            r.selected = any_unchecked && selectable(r);
                        w.redraw();
                    })));
        head.child(link(fr, "cloud_rows_refetch", "Fetch again",
            [ref = fr.w.weak(), state_of](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                ref(app, [&](VaultWindow& w) {
                    // Loaded is left before the fetch is asked for, so the page no longer counts
                    // as showing results when cloud_fetch looks at it.
                    state_of(w).cloud_import.phase = Phase::Idle;
                    cloud_fetch(w, state_of);
                });
            }));
        results.child(std::move(head));
        // A fetch that succeeds with no servers is not a failure: the card stays with its header
        // reading 0 and says so, and "Fetch again" remains at hand.
        if (c.rows.empty())
            results.child(components::caption(fr.look,
                fmt::format("{} lists no {} for these credentials.", label, noun(provider))));
        // Only the rows in sight are built: an account can list thousands of servers.
        if (!c.rows.empty()) {
            // The list's height is worked out from this number rather than measured, so it has to
            // suit the two text lines and padding of server_row.
            constexpr float ROW_HEIGHT = 46;
            constexpr std::size_t ROWS_SHOWN = 8;
            // The list asks for its rows after this function has returned, so it gets a shared
            // copy instead of a reference to c.rows. The copy does not follow later ticks; the
            // redraw in toggle_row makes a new one that does.
            auto rows = std::make_shared<const std::vector<ci::Row>>(c.rows);
            // Short lists take just the height they need and long ones scroll: 3 rows give 3 x 46
            // = 138 units, while 20 rows stop at 8 x 46 = 368, both before scaling.
            const float shown = static_cast<float>(std::min(rows->size(), ROWS_SHOWN));
            results.child(ui::uniform_list(ui::ElementId("cloud_rows"), rows->size(),
                [rows, theme = &t, zoom = sz, ref = fr.w.weak(), state_of](
                    std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                    std::vector<ui::AnyElement> out;
                    const components::Look look { *theme, zoom };
                    // Builds the half-open range from first to end, also bounded by the size of
                    // the copy, so an end beyond the rows reads nothing outside it.
                    for (std::size_t i = first; i < end && i < rows->size(); ++i)
                        out.push_back(ui::into_element(
                            server_row(look, i, (*rows)[i], toggle_row(ref, state_of, i))));
                    return out;
                }).h(sz(ROW_HEIGHT * shown)));
        }
        body.child(std::move(results));

        if (!c.rows.empty()) {
            auto import_card = card_box(fr, "IMPORT INTO");
            // The label tells beforehand what the import will do with the group: create one named
            // after the provider, or use one that is there already.
            std::string group_label = "Create group \u201c" + label + "\u201d";
            if (data)
                for (const auto& g : data->groups)
                    if (tarvo_base::text::iequals_ascii(tarvo_base::text::trim(g.name), label)) {
                        group_label = "Group \u201c" + g.name + "\u201d";
                        break;
                    }
            using Kind = cloud_import::GroupTarget::Kind;
            std::vector<components::Segment> segments;
            segments.push_back({ group_label,
                on_page(fr,
                    [](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                        // Puts the whole target back to its default, while "No group" below
                        // changes the kind alone and keeps the target's other fields.
                        st.cloud_import.target = {};
                        w.redraw();
                    }),
                c.target.kind == Kind::ProviderGroup });
            segments.push_back({ "No group",
                on_page(fr,
                    [](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                        st.cloud_import.target.kind = Kind::NoGroup;
                        w.redraw();
                    }),
                c.target.kind != Kind::ProviderGroup });
            import_card.child(components::segmented(fr.look, "cloud_target", std::move(segments)));
            import_card.child(components::field_label(fr.look, "SIGN IN WITH"));
            // Builds one choice of the sign-in list. The rows act as a radio group: the state has
            // a single key, so choosing one row unticks the others at the next redraw.
            auto key_row = [&](std::string id, std::string name,
                               std::optional<tarvo_core::model::KeyId> key) {
                // Both sides are optional, and two empty ones compare equal, so the "No key" row
                // is marked when nothing has been chosen. If the chosen key is no longer among the
                // vault's keys, no row is marked.
                const bool chosen = c.key == key;
                return ui::div()
                    .id(std::move(id))
                    .tab_stop()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .px(sz(8))
                    .py(sz(5))
                    .rounded(sz(6))
                    .cursor_pointer()
                    .bg(col(chosen ? t.interaction.selected_background : t.surface.raised))
                    .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                    .on_click(on_page(fr,
                        [key](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                            st.cloud_import.key = key;
                            w.redraw();
                        }))
                    .child(components::icon(fr.look, "icons/key.svg", t.foreground.secondary, 13))
                    .child(ui::div().flex_1().min_w(0).truncate().text_size(sz(12.5f)).child(name))
                    .child(ui::div()
                               .flex_none()
                               .text_size(sz(12))
                               .text_color(col(t.accent.foreground))
                               .child(chosen ? "\u2713" : ""));
            };
            import_card.child(
                key_row("cloud_key_none", "No key \u2014 ask for a password", std::nullopt));
            if (data)
                for (std::size_t i = 0; i < data->ssh_keys.size(); ++i)
                    import_card.child(key_row(fmt::format("cloud_key_{}", i),
                        data->ssh_keys[i].name, data->ssh_keys[i].id));
            import_card.child(components::caption(fr.look,
                "Each host gets the login the image usually wants; edit any of them after."));
            body.child(std::move(import_card));
        }
        // Importing needs at least one ticked row, so without one the button is shown disabled
        // instead of offering an import of 0 hosts.
        if (checked == 0)
            footer_action = components::disabled_button(fr.look, "Import hosts");
        else
            footer_action = components::button(fr.look, "cloud_import_go",
                checked == 1 ? std::string("Import 1 host")
                             : fmt::format("Import {} hosts", checked),
                false, on_page(fr, [](VaultWindow& w, HostsState& st, const ui::ClickEvent&) {
                    // The count is not passed on: the import reads the ticks from the state when
                    // the click lands.
                    cloud_import_selected(w, st);
                }));
        break;
    }
    }

    // Stays outside the scrolling body, so the action remains in view however long the results
    // are. It is built after the switch because it needs footer_action.
    auto footer = ui::div()
                      .flex_none()
                      .flex()
                      .flex_col()
                      .p(sz(12))
                      .border_t(1)
                      .border_color(col(t.stroke.default_))
                      .child(footer_action->w_full());
    // The panel keeps a fixed width beside the host list, since flex_none stops the row from
    // shrinking it. The three parts are moved in and must not be used after this.
    return ui::into_element(ui::div()
                                .id("hosts_cloud_import")
                                .w(sz(360))
                                .flex_none()
                                .min_h(0)
                                .flex()
                                .flex_col()
                                .bg(col(t.surface.panel))
                                .border_l(1)
                                .border_color(col(t.stroke.default_))
                                .child(std::move(header))
                                .child(std::move(body))
                                .child(std::move(footer)));
}

} // namespace tarvo_ui::view::vault::hosts
