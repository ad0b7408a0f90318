// The inspector of a connection: its header, the delete card, the connection form's cards, the
// "CONNECTS TO" preview and the footer with the result line and the buttons.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"
#include "tarvo-ui/view/vault/databases/render_parts.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::databases {

using components::col;
using namespace parts;

namespace {

    using dbs::Access;
    using dbs::FormInput;
    using tarvo_core::model::Database;

    // Shell shared by the tunnel and read-only cards directly and by the titled cards through
    // db_card. It returns an open Div, so callers append their rows and may override a style set
    // here.
    ui::Div plain_card(const Look& look)
    {
        // Sizes go through sz, while border widths are passed as plain 1 throughout these
        // builders. Keep that split when adding a card, or its outline will differ from its
        // neighbours.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(10))
            .p(sz(14))
            .rounded(sz(10))
            .bg(col(tints.card_fill))
            .border(1)
            .border_color(col(theme.stroke.default_));
    }

    // Sets the gap again after plain_card, so titled cards space their rows by 8 instead of 10.
    // The title row is already the first child; whatever a caller appends lands below it.
    ui::Div db_card(const Look& look, std::string_view title)
    {
        const auto& sz = look.sz;
        return plain_card(look).gap(sz(8)).child(
            ui::div().flex().items_center().h(sz(16)).pb(sz(2)).child(
                components::field_label(look, title).text_size(sz(11))));
    }

    // Looks the text input up by its FormInput key and frames it in the monospace font. Width is
    // left open on purpose of layout: the caller adds flex_1 or a fixed width, and the password
    // row also adds a button inside the frame.
    ui::Div field(const Look& look, const DatabasesInputs& in, FormInput input)
    {
        const auto& sz = look.sz;
        return components::input_frame(look, in[input])
            .h(sz(34))
            .px(sz(11))
            .text_size(sz(12.5F))
            .font_family(components::MONO_FAMILY);
    }

    // A segmented control stretched to the full card width, used for the AWS sign-in, provider and
    // TLS choices. The id must differ between them, since it names the control among its siblings.
    ui::Div spread(const Look& look, std::string id, std::vector<components::Segment> segments)
    {
        return components::segmented(
            look, std::move(id), std::move(segments), components::SegmentStops::Each)
            .h(look.sz(32))
            .w_full();
    }

    // Ties labels to an enum by position: label i is highlighted when the enum's numeric value is
    // i, and clicking it passes i to pick. With "AWS profile" and "Access keys", a current value
    // of 1 highlights the second label and a click on the first sends 0. Labels must therefore
    // follow the enumerators' values from 0 without gaps; reordering either side alone selects the
    // wrong option.
    template <class E>
    std::vector<components::Segment> segments_of(
        std::initializer_list<const char*> labels, E current, const With<std::uint8_t>& pick)
    {
        std::vector<components::Segment> out;
        std::uint8_t i = 0;
        for (const char* label : labels) {
            out.push_back({ label, on(pick, i), static_cast<std::uint8_t>(current) == i });
            ++i;
        }
        // If the current value lies beyond the last label, no segment is highlighted, but each one
        // can still be clicked.
        return out;
    }

    // Has three outcomes: the switch alone when draft.via is empty, the switch with a hint when it
    // is set but there are no hosts to list, and otherwise the switch with a scrolling host list.
    // The presence of draft.via is the switch's state; there is no separate flag to keep in step.
    ui::Div render_tunnel(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // File engines share this card with network engines, but the host then serves to read a
        // file instead of carrying a connection, so only the wording changes. The action is
        // a.tunnel in both cases.
        const bool file = dbs::engine(d.draft.engine).access == Access::File;
        auto card = plain_card(look).child(switch_row(look, "databases_tunnel",
            file ? "Open on a remote host" : "Connect through an SSH host",
            file ? "Reads the file over SFTP from a saved host."
                 : "Torvane opens a local forward on the host and connects through it.",
            2, d.draft.via.has_value(), a.tunnel));
        if (!d.draft.via)
            return card;
        // Reached only with the switch on, so the hint explains why no host can be picked. An
        // empty list would otherwise draw as a bare bordered box.
        if (d.via_hosts.empty())
            return std::move(card).child(ui::div().p(sz(9)).child(
                components::caption(look, "Save an SSH host on Hosts to connect through it.")));
        auto box = ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(1))
                       .p(sz(4))
                       .rounded(sz(8))
                       .border(1)
                       .border_color(col(theme.stroke.default_))
                       .bg(col(tints.chip_fill));
        // The row's element id is its index in via_hosts, so it identifies a position, while the
        // click reports h.id. Reordering the list changes which host a given element id stands
        // for, not what a click selects.
        for (std::size_t i = 0; i < d.via_hosts.size(); ++i) {
            const auto& h = d.via_hosts[i];
            // Each row reserves this 14-wide slot, and only the selected row fills it with the
            // check mark. The name and address keep the same width when the selection moves.
            auto slot = ui::div().w(sz(14)).flex_none();
            if (h.selected)
                slot.child(
                    components::icon(look, "icons/check.svg", col(theme.accent.foreground), 14));
            // Selection comes from h.selected as prepared by the caller; this row does not compare
            // h.id with draft.via. The two have to be kept consistent where the data is built.
            box.child(
                ui::div()
                    .id(ui::ElementId("databases_via_host", static_cast<std::int64_t>(i)))
                    .tab_stop()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(36))
                    .px(sz(9))
                    .rounded(sz(6))
                    .cursor_pointer()
                    .when(h.selected,
                        [bg = col(tints.active_fill)](ui::Div r) { return std::move(r).bg(bg); })
                    .hover([bg = col(tints.hover_fill)](ui::Style& s) { s.bg(bg); })
                    .on_click(on(a.via_host, h.id))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .flex()
                               .flex_col()
                               .child(line(look, h.name, 12.5F, col(theme.foreground.primary)))
                               .child(line(look, h.address, 10.5F, col(theme.foreground.secondary))
                                          .font_family(components::MONO_FAMILY)))
                    .child(std::move(slot)));
        }
        // The height cap decides when the list scrolls. Four rows need 4*36 plus 3 gaps of 1 plus
        // 8 of padding, 155 before the border, and fit under 176; five need 192 and scroll.
        return std::move(card).child(
            components::scroll_column("databases_via_hosts").max_h(sz(176)).child(std::move(box)));
    }

    /// GENERAL: the label and the group.
    ui::Div general_card(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        const auto& sz = look.sz;
        // inputs defaults to null and is dereferenced without a check here and in
        // connection_cards, so the caller must set it before calling render_inspector.
        const auto& in = *d.inputs;
        // The name field uses input_frame directly instead of field, because it is ordinary text:
        // it keeps the default font and a slightly larger size, where the technical fields are
        // monospace.
        return db_card(look, "GENERAL")
            .child(components::input_frame(look, in[FormInput::Name])
                       .h(sz(34))
                       .px(sz(11))
                       .text_size(sz(13)))
            .child(pickers::group_select(look, d.group, a.group));
    }

    /// CONNECTION and AUTHENTICATION by how the engine is reached, then TLS and the SSH host.
    void connection_cards(
        ui::Div& column, const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        // Appends to the caller's column instead of returning an element, because the number of
        // cards varies: a file engine that cannot tunnel gets one, a host engine that can gets
        // four. The order is connection, authentication, TLS, SSH host.
        const auto& [theme, sz] = look;
        const auto& in = *d.inputs;
        const Database& r = d.draft;
        // The access kind, looked up from the engine, picks the set of fields; the engine itself
        // is consulted again only for finer differences. The switch has no default, so a new
        // access kind needs its own case or both cards stay without fields.
        const Access access = dbs::engine(r.engine).access;
        // Both cards are created before the switch so that each case can fill either one. For file
        // access the authentication card stays unused and is dropped below.
        auto connection = db_card(look, "CONNECTION");
        auto auth = db_card(look, "AUTHENTICATION");
        switch (access) {
        case Access::Host:
            // The host takes the remaining width and the port stays 84 wide. Zero minimum width
            // lets the host input shrink with a long value instead of pushing the port out of the
            // card.
            connection.child(ui::div()
                                 .flex()
                                 .flex_row()
                                 .gap(sz(6))
                                 .child(field(look, in, FormInput::Host).flex_1().min_w(0))
                                 .child(field(look, in, FormInput::Port).w(sz(84)).flex_none()));
            connection.child(field(look, in, FormInput::Database));
            auth.child(field(look, in, FormInput::User));
            // The eye sits inside the input's frame as an extra child. Here d.reveal only picks
            // its colour, accent when on and placeholder when off; hiding or showing the text is
            // not done by this drawing code.
            auth.child(field(look, in, FormInput::Password)
                           .child(ui::div()
                                      .id("databases_password_eye")
                                      .tab_stop()
                                      .focus(components::focus_ring(theme))
                                      .cursor_pointer()
                                      .flex_none()
                                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                                      .on_click(on(a.reveal))
                                      .child(components::icon(look, "icons/eye.svg",
                                          d.reveal ? col(theme.accent.foreground)
                                                   : col(theme.foreground.placeholder),
                                          14))));
            break;
        // The braces give row its own scope, since the later case labels may not jump over its
        // initialization.
        case Access::File: {
            auto row = ui::div().flex().flex_row().items_center().gap(sz(6)).child(
                field(look, in, FormInput::File).flex_1().min_w(0));
            // Choose is offered only without an SSH host. Once draft.via is set, the path names a
            // file on that host, so a local file chooser would not fit and the path has to be
            // typed.
            if (!r.via)
                row.child(ui::div()
                              .id("databases_choose_file")
                              .tab_stop()
                              .focus(components::focus_ring(theme))
                              .flex()
                              .flex_none()
                              .items_center()
                              .justify_center()
                              .h(sz(30))
                              .px(sz(12))
                              .rounded(sz(8))
                              .border(1)
                              .border_color(col(theme.stroke.control))
                              .cursor_pointer()
                              .text_size(sz(12.5F))
                              .font_weight(500)
                              .text_color(col(theme.foreground.primary))
                              .hover([h = col(theme.interaction.hover_background)](
                                         ui::Style& s) { s.bg(h); })
                              .on_mouse_down(ui::MouseButton::Left, stop_press)
                              .on_click(on(a.choose_file))
                              .child("Choose\u2026"));
            connection.child(std::move(row));
            break;
        }
        // URL engines take an address and a token only. They get no TLS card, because that one is
        // tied to host access.
        case Access::Url:
            connection.child(field(look, in, FormInput::Url));
            auth.child(field(look, in, FormInput::Token));
            break;
        case Access::Aws:
            connection.child(field(look, in, FormInput::Region));
            // Region applies to all engines with AWS access, whereas the log group is asked for
            // CloudWatch alone.
            if (r.engine == DbEngine::Cloudwatch)
                connection.child(field(look, in, FormInput::LogGroup));
            // The highlighted segment follows the numeric value of aws_auth, while the fields
            // below follow a comparison with AwsAuth::Keys. The two agree only while Keys has the
            // value 1, the position of "Access keys".
            auth.child(spread(look, "databases_aws_auth",
                segments_of({ "AWS profile", "Access keys" }, r.aws_auth, a.aws_auth)));
            // Chooses which inputs are drawn and nothing more: text typed into the hidden ones is
            // not cleared here.
            if (r.aws_auth == tarvo_core::model::AwsAuth::Keys) {
                auth.child(field(look, in, FormInput::AccessKeyId));
                auth.child(field(look, in, FormInput::SecretAccessKey));
            } else {
                auth.child(field(look, in, FormInput::Profile));
            }
            break;
        case Access::ObjectStore:
            connection.child(spread(look, "databases_provider",
                segments_of({ "Amazon S3", "MinIO", "R2" }, r.provider, a.provider)));
            // The provider decides between endpoint and region, never both. MinIO shows Endpoint
            // then Bucket; Amazon S3 shows Bucket then Region. Testing against Aws means a further
            // provider would get the endpoint form by default.
            if (r.provider != tarvo_core::model::S3Provider::Aws)
                connection.child(field(look, in, FormInput::Endpoint));
            connection.child(field(look, in, FormInput::Bucket));
            if (r.provider == tarvo_core::model::S3Provider::Aws)
                connection.child(field(look, in, FormInput::Region));
            auth.child(field(look, in, FormInput::AccessKeyId));
            auth.child(field(look, in, FormInput::SecretAccessKey));
            break;
        }
        column.child(std::move(connection));
        // A file has no login, so its authentication card is left out. The Keychain caption is
        // added here, after the switch, so that it comes last under whichever fields the case put
        // in.
        if (access != Access::File)
            column.child(std::move(auth).child(
                components::caption(look, "Secrets are stored in the vault's Keychain.")));
        // TLS settings are drawn for host access only; the other kinds have no control for r.ssl,
        // whatever value the draft holds.
        if (access == Access::Host) {
            auto tls
                = db_card(look, "TLS")
                      .child(spread(look, "databases_tls",
                          segments_of({ "Off", "Prefer", "Require", "Verify" }, r.ssl, a.tls)));
            // Depends on the engine alone, not on the chosen TLS mode, so the switch stays in view
            // even with "Require" or "Verify" selected.
            if (dbs::may_ask_cleartext_password(r.engine))
                tls.child(switch_row(look, "databases_cleartext_password", "Password in clear text",
                    "Send the password unencrypted when a server without TLS asks for it.", 0,
                    r.cleartext_password, a.cleartext_password));
            column.child(std::move(tls));
        }
        // Asked per engine instead of per access kind, so the SSH card can follow both network and
        // file engines.
        if (dbs::can_tunnel(r.engine))
            column.child(render_tunnel(look, d, a));
    }

    /// CONNECTION COLOR: six chips in two rows.
    ui::Div colour_card(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        // The value of draft.color is the index into both COLOURS and DOTS, and is also what
        // a.colour receives. A new colour has to go into both arrays at its enumerator's position,
        // and the loop bound must grow too.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        const Database& r = d.draft;
        static constexpr const char* COLOURS[]
            = { "None", "Production", "Staging", "Development", "Testing", "Local" };
        static constexpr const char* DOTS[]
            = { "", "#e0564f", "#e0b552", "#5fd0a0", "#6cb6e8", "#b48ef0" };
        auto chips = ui::div().flex().flex_col().gap(sz(6));
        // Walks the chips in steps of three: at is 0, then 3, giving rows 0 to 2 and 3 to 5. The
        // inner loop always draws three, so the total must stay a multiple of three or the last
        // row reads past the arrays.
        for (std::uint8_t at = 0; at < 6; at += 3) {
            auto chip_row = ui::div().flex().flex_row().gap(sz(6));
            for (std::uint8_t i = at; i < at + 3; ++i) {
                const bool chosen = static_cast<std::uint8_t>(r.color) == i;
                auto dot = ui::div().w(sz(12)).h(sz(12)).flex_none().rounded(sz(3));
                // Index 0 means no colour and gets an outlined square, so its DOTS entry is a
                // placeholder that never reaches hex. It keeps the two arrays aligned.
                dot = i == 0
                    ? std::move(dot).border(1).border_color(col(theme.foreground.secondary))
                    : std::move(dot).bg(hex(DOTS[i]));
                chip_row.child(ui::div()
                                   .id(ui::ElementId("databases_colour", i))
                                   .tab_stop()
                                   .focus(components::focus_ring(theme))
                                   // Each chip as wide as its name, the rest of the row
                                   // shared out: "Development" needs more than "Local".
                                   .flex_grow()
                                   .min_w(0)
                                   .flex()
                                   .flex_row()
                                   .items_center()
                                   .gap(sz(7))
                                   .h(sz(30))
                                   .px(sz(9))
                                   .rounded(sz(7))
                                   .border(1)
                                   .cursor_pointer()
                                   .text_size(sz(12))
                                   .text_color(col(theme.foreground.primary))
                                   .border_color(chosen ? col(theme.accent.foreground)
                                                        : col(theme.stroke.control))
                                   .bg(chosen ? col(tints.choice_fill) : ui::transparent_black())
                                   .when(!chosen,
                                       [&](ui::Div c) {
                                           // Only chips that are not chosen react to the pointer;
                                           // the chosen one keeps its own fill under it.
                                           return std::move(c).hover(
                                               [h = col(theme.interaction.selected_background)](
                                                   ui::Style& s) { s.bg(h); });
                                       })
                                   .on_mouse_down(ui::MouseButton::Left, stop_press)
                                   .on_click(on(a.colour, i))
                                   .child(std::move(dot))
                                   .child(ui::div().min_w(0).truncate().child(COLOURS[i])));
            }
            chips.child(std::move(chip_row));
        }
        return db_card(look, "CONNECTION COLOR")
            .child(std::move(chips))
            .child(components::caption(look,
                "Colors the session bar when connected, so you always know which "
                "server you're on."));
    }

    // Shows the draft's flag and hands the click to a.read_only. The card itself blocks nothing.
    ui::Div read_only_card(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        return plain_card(look).child(switch_row(look, "databases_read_only", "Read-only",
            "Block writes and schema changes from this connection.", 0, d.draft.read_only,
            a.read_only));
    }

    /// CONNECTS TO: the address the form gives, and the route through the SSH host.
    ui::Div preview_card(const Look& look, const InspectorData& d)
    {
        // Draws text the caller has already worked out and derives nothing from the draft. The
        // preview must be rebuilt whenever the draft or an input changes, or the card shows an
        // outdated address.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto preview
            = ui::div()
                  .flex()
                  .flex_col()
                  .gap(sz(6))
                  .py(sz(12))
                  .px(sz(14))
                  .rounded(sz(10))
                  .bg(col(tints.chip_fill))
                  .border(1)
                  .border_color(col(theme.stroke.default_))
                  .child(components::field_label(look, "CONNECTS TO"))
                  .child(mono_text(look, d.preview.address, 11.5F, col(theme.foreground.primary))
                             .line_height(sz(17)));
        // The route is optional and adds a second line in the accent colour; without it the card
        // holds the address alone.
        if (d.preview.route)
            preview.child(mono_text(look, *d.preview.route, 11.5F, col(theme.accent.foreground))
                              .line_height(sz(17)));
        return preview;
    }

    // Fixes the order of the form from top to bottom. connection_cards adds between one and four
    // cards in the middle, so the position of the later cards depends on the engine.
    ui::Div render_fields(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        auto column = ui::div().flex().flex_col().gap(look.sz(12));
        column.child(general_card(look, d, a));
        connection_cards(column, look, d, a);
        column.child(colour_card(look, d, a));
        column.child(read_only_card(look, d, a));
        column.child(preview_card(look, d));
        return column;
    }

    // Returns the button without a label; the caller appends text or a row of text and key hint.
    // Zero basis with equal growth shares the footer's width evenly, whatever the label lengths.
    // The primary flag switches text, border, fill and hover together.
    ui::Div footer_button(const Look& look, const char* id, bool primary, Action action)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        return ui::div()
            .id(id)
            .tab_stop()
            .flex_1()
            .flex_basis(0)
            .min_w(0)
            .flex()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(32))
            .px(sz(12))
            .rounded(sz(8))
            .border(1)
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .whitespace_nowrap()
            .text_color(primary ? col(tints.primary_text) : col(theme.foreground.primary))
            .border_color(primary ? col(tints.primary_border) : col(theme.stroke.control))
            .when(
                primary, [bg = col(tints.primary_fill)](ui::Div b) { return std::move(b).bg(bg); })
            .hover(
                [h = primary ? col(tints.primary_hover) : col(theme.interaction.hover_background)](
                    ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(theme))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(on(std::move(action)));
    }

    // The result line appears only while d.status is set, above the buttons. The buttons depend on
    // two things: whether a test is running and whether the draft is saved.
    ui::Div render_footer(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto footer = ui::div()
                          .flex()
                          .flex_col()
                          .flex_none()
                          .gap(sz(10))
                          .pt(sz(12))
                          .px(sz(16))
                          .pb(sz(14))
                          .border_t(1)
                          .border_color(col(theme.stroke.default_));
        if (d.status) {
            // The starting values are those of a running test, so status text is ignored then.
            // Success and Failure replace both colour and text; any other kind would read as still
            // testing.
            ui::Hsla c = col(theme.status.warning.foreground);
            std::string text = "Testing connection\u2026";
            if (d.status->kind == DbStatus::Kind::Success) {
                c = col(theme.status.success.foreground);
                text = d.status->text;
            } else if (d.status->kind == DbStatus::Kind::Failure) {
                c = col(theme.status.danger.foreground);
                text = d.status->text;
            }
            // The dot is lined up with the first line of a wrapped message: a top margin of 5 plus
            // half its height of 7 gives 8.5, the middle of a 17-high line. The text is cut to
            // 2000 characters before printable handles it, which bounds very long server replies.
            footer.child(
                ui::div()
                    .id("databases_status")
                    .flex()
                    .flex_row()
                    .items_start()
                    .gap(sz(8))
                    .text_size(sz(12))
                    .line_height(sz(17))
                    .child(ui::div().w(sz(7)).h(sz(7)).mt(sz(5)).flex_none().rounded_full().bg(c))
                    // The whole message, wrapped: a server's reason is read to the end.
                    .child(ui::div().flex_1().min_w(0).text_color(c).child(
                        tarvo_base::text::printable(tarvo_base::text::first_chars(text, 2000)))));
        }
        // The status is optional, so its presence is tested before its kind is read.
        const bool testing = d.status && d.status->kind == DbStatus::Kind::Testing;
        // Test and Cancel take the same place, so a second test cannot be started from here while
        // one runs. Their ids differ, which keeps them distinct elements although one replaces the
        // other.
        auto buttons = ui::div().flex().flex_row().gap(sz(6)).child(testing
                ? footer_button(look, "databases_test_cancel", false, a.cancel_test).child("Cancel")
                : footer_button(look, "databases_test", false, a.test).child("Test connection"));
        // An unsaved draft has Save as its primary button and no way to connect from the footer.
        // Once saved, saving becomes secondary and Connect takes the primary look, so one button
        // stands out in either state. Both save buttons run a.save.
        if (!d.saved) {
            buttons.child(footer_button(look, "databases_save", true, a.save).child("Save"));
        } else {
            buttons.child(
                footer_button(look, "databases_save_changes", false, a.save).child("Save changes"));
            // Object stores change only the label; the click still runs a.connect, which has to
            // tell the two cases apart itself.
            const bool s3 = dbs::engine(d.draft.engine).access == Access::ObjectStore;
            buttons.child(
                footer_button(look, "databases_connect", true, a.connect)
                    .child(ui::div()
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(sz(7))
                               .child(s3 ? "Open in SFTP" : "Connect")
                               .child(mono_text(look, "\u21b5", 10.5F, col(tints.primary_text))
                                          .opacity(0.7F))));
        }
        return std::move(footer).child(std::move(buttons));
    }

} // namespace

// Stacks the header, the delete card if asked for, the form and the footer. All but the form
// refuse to shrink, so a long form scrolls between them while the title and buttons stay in view.
ui::AnyElement render_inspector(const Look& look, const InspectorData& d, const InspectorActions& a)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(10))
                      .h(sz(52))
                      .pl(sz(16))
                      .pr(sz(10))
                      .flex_none()
                      .border_b(1)
                      .border_color(col(theme.stroke.default_))
                      .child(engine_badge(look, d.draft.engine, 26))
                      .child(ui::div()
                                 .flex_1()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(sz(13.5F))
                                 .font_weight(600)
                                 .text_color(col(theme.foreground.emphasis))
                                 .child(d.title));
    // The trash button needs a saved connection, as a new draft has nothing to remove. The close
    // button is drawn in both cases.
    if (d.saved)
        header.child(
            square_button(look, "databases_delete", "icons/trash.svg", false, 14, a.remove));
    header.child(square_button(
        look, "databases_inspector_close", "icons/chevrons_right.svg", false, 14, a.close));
    auto panel = components::inspector_column(look, "databases_inspector_panel", 356)
                     .child(std::move(header));
    // Both flags are required, so a confirm_delete left set while an unsaved draft is shown draws
    // no card. The card goes in before the scrolling form, not inside it, so scrolling cannot hide
    // the question.
    if (d.saved && d.confirm_delete) {
        // Differs from footer_button in taking its width from the label and in having a danger
        // palette. It captures the local theme and tints by reference, so it must not be kept
        // beyond this call.
        auto card_button = [&](const char* id, const char* label, bool danger, Action action) {
            return ui::div()
                .id(id)
                .tab_stop()
                .flex()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .h(sz(30))
                .px(sz(12))
                .rounded(sz(8))
                .border(1)
                .cursor_pointer()
                .text_size(sz(12.5F))
                .font_weight(500)
                .text_color(danger ? col(tints.danger_text) : col(theme.foreground.primary))
                .border_color(danger ? col(tints.danger_border) : col(theme.stroke.control))
                .bg(danger ? col(tints.danger_fill) : col(tints.chip_fill))
                .hover([h = danger ? col(tints.danger_hover)
                                   : col(theme.interaction.hover_background)](
                           ui::Style& s) { s.bg(h); })
                .focus(components::focus_ring(theme))
                .on_mouse_down(ui::MouseButton::Left, stop_press)
                .on_click(on(std::move(action)))
                .child(label);
        };
        // Deleting takes two separate actions: the header's trash button runs a.remove, and only
        // the Delete button here runs a.confirm_delete. The title is cut to one line, so a long
        // connection name cannot stretch the card.
        panel.child(ui::div()
                        .id("databases_delete_card")
                        .flex()
                        .flex_col()
                        .flex_none()
                        .gap(sz(10))
                        .mt(sz(12))
                        .mx(sz(16))
                        .py(sz(12))
                        .px(sz(14))
                        .rounded(sz(10))
                        .border(1)
                        .border_color(col(theme.status.danger.border))
                        .bg(col(theme.status.danger.background))
                        .child(ui::div()
                                   .min_w(0)
                                   .truncate()
                                   .text_size(sz(13))
                                   .font_weight(600)
                                   .text_color(col(theme.status.danger.foreground))
                                   .child(fmt::format("Delete {}?", d.title)))
                        .child(ui::div()
                                   .text_size(sz(12))
                                   .line_height(sz(18))
                                   .text_color(col(theme.foreground.secondary))
                                   .child("The saved connection and its password in Keychain are "
                                          "removed. The database itself is not touched."))
                        .child(ui::div()
                                   .flex()
                                   .flex_row()
                                   .justify_end()
                                   .gap(sz(6))
                                   .child(card_button(
                                       "databases_delete_cancel", "Cancel", false, a.cancel_delete))
                                   .child(card_button("databases_delete_confirm", "Delete", true,
                                       a.confirm_delete))));
    }
    // The form is drawn even while the delete card is open, so its fields stay usable during the
    // question.
    panel.child(components::scroll_column("databases_inspector")
                    .p(sz(16))
                    .child(render_fields(look, d, a)));
    panel.child(render_footer(look, d, a));
    return ui::into_element(std::move(panel));
}

} // namespace tarvo_ui::view::vault::databases
