// The Keychain inspector: the stored key with its certificate card and used-by list, and the
// forms that add a key, generate one, enrol a FIDO2 key, make a hardware-held key and edit an
// identity.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/keychain/render.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::keychain {

namespace {

    using components::col;
    namespace keys = tarvo_state::keys;
    using Class = keys::KeyKind::Class;

    // Gives a caller an element whether or not the input exists: a null pointer becomes an empty
    // div, so mono_frame still draws its frame around nothing. The forms can therefore pass their
    // input pointers on without checking them.
    ui::AnyElement view_of(const Input* input)
    {
        if (!input)
            return ui::into_element(ui::div());
        return ui::into_element(ui::AnyView(*input));
    }

    // Like view_of, but it wraps the input in a frame and returns the Div itself, so a caller can
    // append to it, as passphrase_card does with its eye. When the input is null the result is a
    // bare div and the leading icon is dropped with it.
    ui::Div input_of(
        const Look& look, const Input* input, std::optional<ui::AnyElement> leading = std::nullopt)
    {
        if (!input)
            return ui::div();
        return components::input_frame(look, *input, std::move(leading));
    }

    // The shell of the four forms that create or import a key. Its header carries just the
    // collapse button; the stored key and the identity build their own header because theirs can
    // also hold a delete button.
    ui::Div column_of(
        const Look& look, std::string id, std::string_view title, const InspectorActions& a)
    {
        return inspector_column(look, std::move(id))
            .child(inspector_header(look, title, click(a.collapse)));
    }

    /// The key card: the label, the group select and the form's extra row.
    ui::Div key_card(
        const Look& look, const InspectorData& d, const InspectorActions& a, ui::AnyElement extra)
    {
        // The extra element is the one part that differs between the forms: type and captions for
        // a stored key, the detected type for a new one, an algorithm switch when generating or
        // enrolling, and a fixed type row for Touch ID. The label and group come from d.key_card,
        // whichever form is open.
        return inspector_card(look)
            .child(components::field_label(look, "KEY"))
            .child(input_of(look, d.key_card.label))
            .child(pickers::group_select(look, d.key_card.group, a.group))
            .child(std::move(extra));
    }

    // Draws the passphrase field, the eye that reveals it and the switch that decides whether it
    // is saved. All of its state comes from d.passphrase, not from the form's own data. The
    // generate form asks for the confirmation, since a new passphrase is being chosen there; for a
    // stored or imported key it is left out.
    ui::Div passphrase_card(
        const Look& look, const InspectorData& d, const InspectorActions& a, bool with_confirmation)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        const bool store = d.passphrase.store;
        // Built before the card because its place depends on with_confirmation. It is moved into
        // exactly one of the two branches below, so it must not be used again after them.
        auto eye = ui::div()
                       .id("passphrase_eye")
                       .tab_stop()
                       .flex_none()
                       .cursor_pointer()
                       .focus(components::focus_ring(t))
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(click(a.toggle_reveal))
                       .child(components::icon(look, "icons/eye.svg",
                           d.passphrase.reveal ? t.accent.foreground : t.foreground.secondary, 14));
        auto passphrase = input_of(look, d.passphrase.passphrase,
            ui::into_element(
                components::icon(look, "icons/lock.svg", t.foreground.placeholder, 13)));
        auto card = inspector_card(look).child(components::field_label(look, "PASSPHRASE"));
        // Without a confirmation the eye can simply be the last child of the passphrase's frame.
        // With one, the empty spacer and the eye's icon are both 14 wide, so a change to the
        // icon's size has to be made to the spacer too. The overlay is measured from the right
        // edge of the wrapper, which is why the wrapper is relative; the extra 1 in its offset is
        // not passed through sz.
        if (!with_confirmation) {
            card.child(std::move(passphrase).child(std::move(eye)));
        } else {
            // The eye stands at the end of the passphrase's frame but is drawn after the
            // confirmation, so that Tab goes from the passphrase to its confirmation and only
            // then to the eye. The frame keeps the eye's room free.
            card.child(ui::div()
                           .relative()
                           .flex()
                           .flex_col()
                           .gap(sz(8))
                           .child(std::move(passphrase).child(ui::div().flex_none().w(sz(14))))
                           .child(input_of(look, d.passphrase.confirmation))
                           .child(ui::div()
                                      .absolute()
                                      .top(0)
                                      .right(sz(10) + 1)
                                      .h(sz(32))
                                      .flex()
                                      .items_center()
                                      .child(std::move(eye))));
        }
        // Calling child on a named element changes it in place, which is why the result can be
        // ignored here and the card extended further below. The word, its colour and the switch
        // track read the same flag, and a click merely calls toggle_store: the row looks different
        // once it is rendered again with new data.
        card.child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(36))
                       .px(sz(10))
                       .rounded(sz(8))
                       .border(1)
                       .border_color(col(tints.pill_border))
                       .child(components::icon(look, "icons/key.svg", t.foreground.secondary, 13))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child("Save passphrase in vault"))
                       .child(ui::div()
                                  .text_size(sz(12))
                                  .text_color(store ? col(t.accent.foreground)
                                                    : col(t.foreground.secondary))
                                  .child(store ? "On" : "Off"))
                       .child(switch_track(look, "save_passphrase", store, click(a.toggle_store))));
        return std::move(card).child(components::caption(look,
            store ? "Stored end-to-end encrypted in the vault, so you aren't asked on connect."
                  : "Not stored. You're asked for it each time the key is used."));
    }

    // Turns the hosts into rows in the order given, without filtering. Each click is bound to the
    // host's id and not to its name or position, so two hosts with the same name still open
    // separately. An empty list gives no rows, and the callers hand used_by_card a sentence for
    // that case.
    std::vector<UsedByRow> used_by_rows(
        const std::vector<UsedByHost>& hosts, const InspectorActions& a)
    {
        std::vector<UsedByRow> rows;
        for (const auto& h : hosts)
            rows.push_back({ h.name, h.user_at_address, click<HostId>(a.show_host, h.id) });
        return rows;
    }

    // ----- the stored key -----

    ui::Div certificate_card(const Look& look, const CertificateData& c, const InspectorActions& a)
    {
        // The import button and the text field are drawn first in every case, so a bad certificate
        // can be replaced where it stands. What follows is one of three things, tested in this
        // order: a hint for an empty field, an error, or the certificate's details.
        const auto& [t, sz] = look;
        auto card = inspector_card(look)
                        .child(label_row(look, "CERTIFICATE",
                            ui::into_element(small_button(look, "import_certificate",
                                "Import\u2026", click(a.import_certificate)))))
                        .child(mono_frame(look, view_of(c.input)));
        // Tested before the error, so a field that is marked empty shows the hint even if an error
        // is set as well.
        if (c.empty)
            return std::move(card).child(components::caption(
                look, "Paste the -cert.pub line a CA signed for this key, or import the file."));
        // An error ends the card here: the rows and the mismatch flag are not looked at, as they
        // describe a certificate that could be read.
        if (c.error)
            return std::move(card).child(danger_text(look, *c.error));
        auto details = ui::div().id("certificate_details").flex().flex_col().gap(sz(4));
        for (const auto& row : c.rows) {
            // Success, warning and danger have their own status colours; a row with another tone
            // falls through to the primary text colour.
            auto color = row.tone == keys::Tone::Success ? col(t.status.success.foreground)
                : row.tone == keys::Tone::Warning        ? col(t.status.warning.foreground)
                : row.tone == keys::Tone::Danger         ? col(t.status.danger.foreground)
                                                         : col(t.foreground.primary);
            // The label keeps a fixed width so that the values line up in a column. The value
            // takes the rest, and min_w(0) lets it shrink below the width of its text; without
            // that a long value would push the row wider instead of being truncated.
            details.child(ui::div()
                              .flex()
                              .flex_row()
                              .gap(sz(8))
                              .text_size(sz(11.5F))
                              .child(ui::div()
                                         .w(sz(76))
                                         .flex_none()
                                         .text_color(col(t.foreground.secondary))
                                         .child(row.label))
                              .child(ui::div().flex_1().min_w(0).truncate().text_color(color).child(
                                  row.value)));
        }
        card.child(std::move(details));
        // A certificate for another key is still readable, so its rows stay visible above the
        // warning and show what was pasted.
        if (c.mismatch)
            card.child(danger_text(
                look, "Issued for a different key: it can\u2019t be attached to this one."));
        return card;
    }

    // Combines two sources: d holds the editable label, group and passphrase that the other key
    // forms use too, while k describes the key itself. The cards run from the key through the
    // passphrase and public half to the certificate and the hosts, and one submit button in the
    // footer stands for the whole column.
    ui::AnyElement key_inspector(
        const Look& look, const InspectorData& d, const StoredKeyData& k, const InspectorActions& a)
    {
        const auto& [t, sz] = look;
        // This block becomes the key card's extra element. The type is shown as a plain row, not a
        // switch, because a stored key's type can't be chosen here.
        auto kind_block = ui::div().flex().flex_col().gap(sz(6)).child(type_row(look, k.kind));
        // At most one of these captions appears, and a key of another class gets just its type
        // row. The test is on the key's class, while the hardware text below depends on its own
        // optional value and can follow either caption or stand without one.
        if (k.kind.kind == Class::Fido)
            kind_block.child(components::caption(look,
                "Signs through ssh-agent: the authenticator holds the private key and asks for a "
                "touch on connect."));
        else if (k.kind.kind == Class::SecureEnclave)
            kind_block.child(components::caption(look,
                "Signs in this Mac\u2019s Secure Enclave: the private key never leaves it and "
                "Touch ID is asked on connect."));
        if (k.hardware)
            kind_block.child(components::caption(look, *k.hardware));

        auto body = inspector_body("key_inspector", look)
                        .child(key_card(look, d, a, ui::into_element(std::move(kind_block))));
        // k.passphrase decides whether the card is there at all; what the card shows comes from
        // d.passphrase.
        if (k.passphrase)
            body.child(passphrase_card(look, d, a, false));

        auto public_card = inspector_card(look);
        // Stays empty when there is no public text, so the label row gets no copy button with
        // nothing to copy. Otherwise k.copied swaps the button's label to confirm the copy, and
        // the click action stays the same.
        std::optional<ui::AnyElement> copy;
        if (!k.public_text.empty())
            copy = ui::into_element(small_button(
                look, "copy_public_key", k.copied ? "Copied" : "Copy", click(a.copy_public_key)));
        public_card.child(label_row(look, "PUBLIC KEY", std::move(copy)));
        if (k.public_text.empty()) {
            public_card.child(components::caption(look,
                "No public half on file. The key is passphrase-protected or could not be read."));
        } else {
            // public_text decides whether this box is drawn, but the box is filled from
            // public_lines. The two have to describe the same key: text without lines would leave
            // an empty frame.
            auto box = ui::div()
                           .id("public_key_lines")
                           .flex()
                           .flex_col()
                           .p(sz(10))
                           .rounded(sz(8))
                           .bg(col(t.surface.input))
                           .border(1)
                           .border_color(col(t.stroke.control))
                           .font_family(components::MONO_FAMILY)
                           .text_size(sz(11))
                           .text_color(col(t.foreground.primary));
            // The text arrives already split, and wrapping is turned off so that the breaks fall
            // exactly where the split put them. Whoever fills public_lines must therefore choose
            // lines short enough for this column.
            for (const auto& line : k.public_lines)
                box.child(ui::div().whitespace_nowrap().child(line));
            public_card.child(std::move(box));
        }
        // Independent of the public text above: a fingerprint is shown whenever there is one, even
        // beneath the caption that says no public half is on file.
        if (k.fingerprint)
            public_card.child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .gap(sz(3))
                                  .child(components::caption(look, "Fingerprint"))
                                  .child(ui::div()
                                             .id("key_fingerprint")
                                             .font_family(components::MONO_FAMILY)
                                             .text_size(sz(11))
                                             .text_color(col(t.foreground.primary))
                                             .child(*k.fingerprint)));
        body.child(std::move(public_card))
            .child(certificate_card(look, k.certificate, a))
            .child(used_by_card(look, used_by_rows(k.used_by, a), "Not attached to any host yet."));

        // Built here instead of through column_of because a stored key can be deleted, and the
        // delete button has to be added to the header before the header joins the column.
        auto header = inspector_header(look, "Key details", click(a.collapse))
                          .child(header_icon_button(
                              look, "delete_key", "icons/trash.svg", click(a.remove)));
        return ui::into_element(
            inspector_column(look, "keychain_inspector")
                .child(std::move(header))
                .child(std::move(body))
                .child(inspector_footer(look, "Save changes", click(a.submit))));
    }

    // ----- the forms -----

    ui::AnyElement new_key_form(
        const Look& look, const InspectorData& d, const NewKeyData& k, const InspectorActions& a)
    {
        // A key can arrive by file, dropped or chosen, or as text in the three fields below. The
        // form does no parsing itself: k.detected already holds the type as text, and the actions
        // report what the user did.
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        // k.blank changes just the colour. The text in k.detected is drawn either way, so it must
        // hold something fit to show while no key has been entered.
        auto type_line = ui::div()
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(sz(8))
                             .child(components::caption(look, "Type"))
                             .child(ui::div()
                                        .id("new_key_type")
                                        .font_family(components::MONO_FAMILY)
                                        .text_size(sz(12))
                                        .text_color(k.blank ? col(t.foreground.placeholder)
                                                            : col(t.foreground.primary))
                                        .child(k.detected));
        // One element serves two routes: a dropped file goes to key_file_dropped with its path,
        // while a click calls import_key. The handlers capture their colours and the callback by
        // value because they run after this function has returned, when its locals are gone.
        auto drop = ui::div()
                        .id("key_drop_zone")
                        .tab_stop()
                        .flex()
                        .flex_col()
                        .items_center()
                        .justify_center()
                        .gap(sz(5))
                        .py(sz(18))
                        .px(sz(14))
                        .rounded(sz(10))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .cursor_pointer()
                        .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                        .focus(components::focus_ring(t))
                        .drag_over<ui::ExternalPaths>(
                            [bg = col(t.accent.subtle_background), b = col(t.accent.solid)](
                                ui::Style& s) { s.bg(bg).border_color(b); })
                        .on_drop<ui::ExternalPaths>(
                            [dropped_to = a.key_file_dropped](
                                const ui::ExternalPaths& dropped, ui::Window&, ui::App& app) {
                                // An empty drop or an unset callback is ignored. Only the first
                                // path is used: if id_ed25519 and id_ed25519.pub are dropped
                                // together, whichever comes first in the list is passed on and the
                                // other is left out.
                                if (!dropped.paths.empty() && dropped_to)
                                    dropped_to(app, dropped.paths.front());
                            })
                        .on_click(click(a.import_key))
                        .child(components::icon(look, "icons/file.svg", t.foreground.secondary, 20))
                        .child(ui::div()
                                   .text_size(sz(13))
                                   .text_color(col(t.foreground.primary))
                                   .child("Drop a key file here"))
                        .child(components::caption(look,
                            "or click to choose \u00B7 id_ed25519, id_ed25519_sk, .pem, .pub"));
        // Goes beside the private key's label alone; the public key and certificate fields carry
        // no such mark. It is a label and checks nothing.
        auto required = ui::div()
                            .px(sz(5))
                            .rounded(sz(4))
                            .bg(col(tints.chip_fill))
                            .text_size(sz(10))
                            .text_color(col(t.foreground.secondary))
                            .child("required");
        // Separate from the passphrase's eye: it reads k.reveal_private_key and calls
        // toggle_private_key, so revealing the key text doesn't reveal the passphrase, or the
        // other way round.
        auto private_eye
            = ui::div()
                  .id("private_key_eye")
                  .tab_stop()
                  .flex_none()
                  .cursor_pointer()
                  .focus(components::focus_ring(t))
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click(click(a.toggle_private_key))
                  .child(components::icon(look, "icons/eye.svg",
                      k.reveal_private_key ? t.accent.foreground : t.foreground.secondary, 14));
        // The growing empty div between the badge and the eye takes up the spare width, which
        // keeps the badge next to its label and pushes the eye to the right edge.
        auto texts = inspector_card(look)
                         .child(ui::div()
                                    .flex()
                                    .flex_row()
                                    .items_center()
                                    .gap(sz(6))
                                    .child(components::field_label(look, "PRIVATE KEY"))
                                    .child(std::move(required))
                                    .child(ui::div().flex_1())
                                    .child(std::move(private_eye)))
                         .child(mono_frame(look, view_of(k.private_key)))
                         .child(components::field_label(look, "PUBLIC KEY"))
                         .child(mono_frame(look, view_of(k.public_key)))
                         .child(components::field_label(look, "CERTIFICATE"))
                         .child(mono_frame(look, view_of(k.certificate)));
        auto body = inspector_body("new_key_inspector", look)
                        .child(key_card(look, d, a, ui::into_element(std::move(type_line))))
                        .child(std::move(drop))
                        .child(std::move(texts))
                        .child(passphrase_card(look, d, a, false));
        // While the key's passphrase is checked (its key derived), the form says so and its
        // button stops the wait instead.
        auto footer = d.deriving
            ? ui::div()
                  .flex()
                  .flex_col()
                  .child(components::caption(look, *d.deriving)
                             .id("key_derive_progress")
                             .px(sz(14))
                             .pt(sz(10)))
                  .child(inspector_footer(look, "Cancel", click(a.cancel_derive)))
            : inspector_footer(look, "Import key", click(a.submit));
        return ui::into_element(column_of(look, "keychain_inspector", "New key", a)
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    // Used for both the algorithm switch and the generate button, so the two can't name the same
    // algorithm differently.
    const char* algorithm_name(KeyType type)
    {
        // The cast picks the plain enum out of KeyType so the switch can work on it. There is no
        // default case, which lets a compiler that checks enum switches warn when a new kind has
        // no name here.
        switch (static_cast<KeyType::Kind>(type)) {
        case KeyType::Ed25519:
            return "Ed25519";
        case KeyType::Ecdsa:
            return "ECDSA";
        case KeyType::Rsa:
            return "RSA";
        }
        // Reached just for a value that matches none of the cases, so that the function still
        // returns a valid string.
        return "Ed25519";
    }

    // Offers the three algorithms and asks for the passphrase twice. The chosen algorithm lives in
    // g, not in the switch: a click reports the new type, and the next render marks it.
    ui::AnyElement generate_form(
        const Look& look, const InspectorData& d, const GenerateData& g, const InspectorActions& a)
    {
        std::vector<components::Segment> options;
        // Each option binds its own type to the click and compares it with the current one. With
        // g.algorithm set to Rsa, the first two comparisons are false and the third is true, and
        // the footer below reads "Generate RSA key".
        for (KeyType type :
            { KeyType(KeyType::Ed25519), KeyType(KeyType::Ecdsa), KeyType(KeyType::Rsa) })
            options.push_back(
                { algorithm_name(type), click<KeyType>(a.algorithm, type), g.algorithm == type });
        auto body = inspector_body("generate_inspector", look)
                        .child(key_card(look, d, a,
                            ui::into_element(components::segmented(look, "generate_kind",
                                std::move(options), components::SegmentStops::Each))))
                        .child(passphrase_card(look, d, a, true))
                        .child(components::caption(look,
                            "The private key is generated on this computer and stored in the "
                            "encrypted vault."));
        // While the key is being made the footer gets a null action, so its button can't start a
        // second run. The label changes too, to show that work is under way.
        auto footer = d.busy
            ? inspector_footer(look, "Generating\u2026", nullptr)
            : inspector_footer(
                look, fmt::format("Generate {} key", algorithm_name(g.algorithm)), click(a.submit));
        return ui::into_element(column_of(look, "keychain_inspector", "Generate key", a)
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    // Collects the choices for a new authenticator key: algorithm, resident key, PIN on every use
    // and the PIN itself. It has no passphrase card, and whether it can be submitted depends on
    // f.keygen_found as well as on d.busy.
    ui::AnyElement fido2_form(
        const Look& look, const InspectorData& d, const Fido2Data& f, const InspectorActions& a)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        std::vector<components::Segment> options;
        // kind_label expects a full key kind, so one is put together for each option. The class
        // and key type are the same in both; the labels can differ only through the third field,
        // the security key algorithm.
        for (auto algorithm : { keys::SkAlgorithm::Ed25519, keys::SkAlgorithm::P256 })
            options.push_back({ keys::kind_label({ Class::Fido, KeyType::Ed25519, algorithm }),
                click<keys::SkAlgorithm>(a.sk_algorithm, algorithm), f.algorithm == algorithm });
        // The PIN field is drawn whatever the two switches say, so turning them on or off doesn't
        // move or remove it.
        auto authenticator
            = inspector_card(look)
                  .child(components::field_label(look, "AUTHENTICATOR"))
                  .child(toggle_row(look, "fido2_resident", "Resident key",
                      "Stored on the authenticator too, so another machine can load it. Needs the "
                      "PIN.",
                      f.resident, click(a.toggle_resident)))
                  .child(toggle_row(look, "fido2_verify", "PIN on every use",
                      "Asks for the PIN as well as a touch each time the key signs.",
                      f.verify_required, click(a.toggle_verify)))
                  .child(components::field_label(look, "PIN"))
                  .child(input_of(look, f.pin,
                      ui::into_element(
                          components::icon(look, "icons/lock.svg", t.foreground.placeholder, 13))))
                  .child(components::caption(
                      look, "Handed to ssh-keygen for this one step and not kept."));
        auto body = inspector_body("fido2_inspector", look)
                        .child(key_card(look, d, a,
                            ui::into_element(components::segmented(look, "fido2_algorithm",
                                std::move(options), components::SegmentStops::Each))))
                        .child(std::move(authenticator))
                        .child(components::caption(look,
                            "Made with ssh-keygen on the attached authenticator: touch it when it "
                            "blinks. The vault "
                            "keeps the key handle and the public half; the key signs through "
                            "ssh-agent."));
        // The note is added below the form instead of replacing it, so the fields stay in place
        // and the reason for the inactive button is readable.
        if (!f.keygen_found)
            body.child(ui::div()
                           .id("fido2_missing_note")
                           .p(sz(10))
                           .rounded(sz(8))
                           .bg(col(tints.info_fill))
                           .border(1)
                           .border_color(col(tints.info_border))
                           .text_size(sz(12))
                           .text_color(col(tints.info_text))
                           .child("ssh-keygen was not found, so no key can be made here. An "
                                  "existing id_ed25519_sk "
                                  "pair can still be imported."));
        // Busy is tested first, so a running enrolment shows the touch prompt whatever
        // keygen_found says. When ssh-keygen is missing the label stays "Create FIDO2 key" but the
        // action is null; the submit action is passed only if the form is idle and the tool was
        // found.
        auto footer = d.busy ? inspector_footer(look, "Touch the authenticator\u2026", nullptr)
            : f.keygen_found ? inspector_footer(look, "Create FIDO2 key", click(a.submit))
                             : inspector_footer(look, "Create FIDO2 key", nullptr);
        return ui::into_element(column_of(look, "keychain_inspector", "New FIDO2 key", a)
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    // Takes no form data of its own because there is nothing to choose beyond the label and group,
    // which come from d. There is no passphrase card either: the private key stays in the Secure
    // Enclave.
    ui::AnyElement touch_id_form(
        const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        // The kind is a constant, not a selection: a Secure Enclave key with the P256 algorithm in
        // the third field. The row just displays it.
        auto body
            = inspector_body("touch_id_inspector", look)
                  .child(key_card(look, d, a,
                      ui::into_element(type_row(look,
                          { Class::SecureEnclave, KeyType::Ed25519, keys::SkAlgorithm::P256 }))))
                  .child(components::caption(look,
                      "The private key is made in this Mac\u2019s Secure Enclave and never leaves "
                      "it: only the "
                      "public half is stored in the vault. Every connection asks for Touch ID (or "
                      "your Mac\u2019s "
                      "password). The key cannot be exported or used on another Mac."));
        auto footer = d.busy ? inspector_footer(look, "Creating\u2026", nullptr)
                             : inspector_footer(look, "Create Touch ID key", click(a.submit));
        return ui::into_element(column_of(look, "keychain_inspector", "New Touch ID key", a)
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    // Serves both a new identity and a stored one. who.stored switches the title and adds the
    // delete button, the note about hosts being updated and the used-by list. InspectorData isn't
    // needed, since the shared key and passphrase cards aren't drawn here.
    ui::AnyElement identity_form(
        const Look& look, const IdentityData& who, const InspectorActions& a)
    {
        const auto& t = look.theme;
        auto header = inspector_header(
            look, who.stored ? "Identity details" : "New identity", click(a.collapse));
        if (who.stored)
            header.child(
                header_icon_button(look, "delete_identity", "icons/trash.svg", click(a.remove)));
        std::vector<components::Segment> methods;
        // Three sign-in methods are offered, while who.kind can also be Hardware. For that value
        // no segment compares equal, so none is marked, and the caption further down tells the
        // user how the key signs.
        for (auto [label, kind] : { std::pair { "Password", IdentityKeyKind::NoKey },
                 std::pair { "Key", IdentityKeyKind::Plain },
                 std::pair { "FIDO2", IdentityKeyKind::SecurityKey } })
            methods.push_back(
                { label, click<IdentityKeyKind>(a.identity_kind, kind), who.kind == kind });
        auto credentials
            = inspector_card(look)
                  .child(components::field_label(look, "CREDENTIALS"))
                  .child(input_of(look, who.username,
                      ui::into_element(
                          components::icon(look, "icons/user.svg", t.foreground.placeholder, 13))))
                  .child(components::segmented(look, "identity_auth", std::move(methods)));
        // Password and key exclude each other on screen: NoKey shows the password field, and the
        // other kinds, Hardware included, show the key list.
        if (who.kind == IdentityKeyKind::NoKey)
            credentials.child(input_of(look, who.password,
                ui::into_element(
                    components::icon(look, "icons/lock.svg", t.foreground.placeholder, 13))));
        else
            credentials.child(pickers::list_select(look, who.key, a.key));
        // Plain keys and passwords need no explanation and get no caption; the two kinds that
        // depend on a device say what will be asked for on connect.
        if (who.kind == IdentityKeyKind::SecurityKey)
            credentials.child(components::caption(
                look, "Signs through ssh-agent with the authenticator plugged in."));
        else if (who.kind == IdentityKeyKind::Hardware)
            credentials.child(components::caption(
                look, "Signs in this Mac\u2019s Secure Enclave; Touch ID is asked on connect."));
        if (who.stored)
            credentials.child(components::caption(look,
                "Hosts that use this identity get its username, password and key. Change it here "
                "and every one of "
                "them updates."));
        auto body = inspector_body("identity_inspector", look)
                        .child(inspector_card(look)
                                   .child(components::field_label(look, "IDENTITY"))
                                   .child(input_of(look, who.name)))
                        .child(std::move(credentials));
        // Left out for a new identity, which no host can refer to yet. A stored one without hosts
        // still gets the card, with the sentence passed here in place of rows.
        if (who.stored)
            body.child(used_by_card(
                look, used_by_rows(who.used_by, a), "No host signs in with this identity yet."));
        return ui::into_element(
            inspector_column(look, "keychain_inspector")
                .child(std::move(header))
                .child(std::move(body))
                .child(inspector_footer(look, "Save identity", click(a.submit))));
    }

} // namespace

// The entry point: d.form holds one alternative at a time, and its type alone decides which
// inspector is drawn. The key forms also receive d for the fields they share; the identity form
// gets just its own data, and the Touch ID form just d.
ui::AnyElement render_inspector(const Look& look, const InspectorData& d, const InspectorActions& a)
{
    // v is a const reference, so its type is decayed first; without that, none of the comparisons
    // below would match. The return type is spelled out so that every branch yields the same
    // element type, as std::visit requires.
    return std::visit(
        [&](const auto& v) -> ui::AnyElement {
            using V = std::decay_t<decltype(v)>;
            // The test is made at compile time, so for each alternative just the matching call is
            // compiled; with a plain if, the other calls would have to accept the wrong data type.
            // The last branch takes whatever is left, so a new alternative needs its own branch
            // above it, or it is passed to identity_form.
            if constexpr (std::is_same_v<V, StoredKeyData>)
                return key_inspector(look, d, v, a);
            else if constexpr (std::is_same_v<V, NewKeyData>)
                return new_key_form(look, d, v, a);
            else if constexpr (std::is_same_v<V, GenerateData>)
                return generate_form(look, d, v, a);
            else if constexpr (std::is_same_v<V, Fido2Data>)
                return fido2_form(look, d, v, a);
            else if constexpr (std::is_same_v<V, TouchIdData>)
                return touch_id_form(look, d, a);
            else
                return identity_form(look, v, a);
        },
        d.form);
}

} // namespace tarvo_ui::view::vault::keychain
