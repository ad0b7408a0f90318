// The Keychain inspector: the stored key with its certificate card and used-by list, and the
// forms that add a key, generate one, enrol a FIDO2 key, make a hardware-held key and edit an
// identity.

#include "tarvo-base/text.hpp"
#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/secure_enclave/reference.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/keychain/identities.hpp"
#include "tarvo-state/keychain/keychain.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/keychain/blocks.hpp"
#include "tarvo-ui/view/vault/keychain/handlers.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tarvo_ui::view::vault::keychain {

namespace {

    using components::col;
    namespace kc = tarvo_state::keychain;
    namespace keys = tarvo_state::keys;
    namespace model = tarvo_core::model;
    using Class = keys::KeyKind::Class;

    // Linear search returning the first element whose id matches, or null when none does. The
    // pointer aims into the caller's vector, so it is good only until that vector changes; use it
    // within the frame and copy the id into anything that runs later.
    template <class T, class Id> const T* find_by_id(const std::vector<T>& list, const Id& id)
    {
        for (const auto& x : list)
            if (x.id == id)
                return &x;
        return nullptr;
    }

    // Reads what the input holds at the moment of drawing, through the window's app. The forms
    // call it on each draw, so hints worked out from typed text follow the text from frame to
    // frame.
    std::string text_of(const Frame& fr, const Input& in)
    {
        return components::input_text(fr.w.app(), in);
    }

    // Closing clears just the open flag; the inspected page and the inputs are left as they are by
    // this handler. The explicit redraw is needed because on_page runs the callback and does
    // nothing after it.
    components::ClickHandler collapse(const Frame& fr)
    {
        return on_page(fr, [](VaultWindow& w, KeychainState& s) {
            s.inspector_open = false;
            w.redraw();
        });
    }

    // The one handler behind the main button of each form. It does not go through on_page:
    // submit_inspector receives the state accessor instead of a KeychainState reference, so it can
    // look the state up itself. Which form is being submitted is not passed along either.
    components::ClickHandler submit(const Frame& fr)
    {
        return
            [ref = fr.w.weak(), state_of = fr.state_of](const ui::ClickEvent&, ui::Window&,
                ui::App& app) { ref(app, [&](VaultWindow& w) { submit_inspector(w, state_of); }); };
    }

    /// Changes the inspected page if it still is of kind V.
    template <class V, class F> components::ClickHandler on_form(const Frame& fr, F f)
    {
        // The page can change between the frame that built this handler and the click that runs
        // it. The two tests make a late click harmless: nothing inspected, or a page of another
        // kind, skips f. For example, a segment built for Inspected::Generate leaves an
        // Inspected::Fido2 page untouched. The redraw happens in either case.
        return on_page(fr, [f = std::move(f)](VaultWindow& w, KeychainState& s) {
            if (s.inspected)
                if (auto* v = s.inspected->as<V>())
                    f(*v);
            w.redraw();
        });
    }

    // Column and header shared by the forms that add a key; the caller appends the body and then
    // the footer. The key details and identity forms assemble these parts themselves, because they
    // put a delete button into the header before it joins the column.
    ui::Div column_of(const Frame& fr, std::string id, std::string_view title)
    {
        return inspector_column(fr.look, std::move(id))
            .child(inspector_header(fr.look, title, collapse(fr)));
    }

    /// The key card: the label, the group select and the form's extra row.
    ui::Div key_card(const Frame& fr, const std::optional<GroupId>& group, ui::AnyElement extra)
    {
        // The label input and the group picker live in the page state, so the key forms all show
        // the same two controls. The chosen group is different: it belongs to the inspected page
        // and is passed in by each form.
        return inspector_card(fr.look)
            .child(components::field_label(fr.look, "KEY"))
            .child(components::input_frame(fr.look, fr.s.label))
            .child(pickers::render_group_select(fr.w, "key_group_field", fr.s.group_picker, group))
            .child(std::move(extra));
    }

    // Passphrase input with a reveal button and the switch that decides whether the passphrase is
    // kept. The second input is asked for only by the generate form, where a typing slip would
    // lock a brand new key; a key that already exists has a passphrase to be checked against.
    ui::Div passphrase_card(const Frame& fr, bool with_confirmation)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        // Read once, so the On/Off word, its colour, the switch and the caption below agree within
        // a frame.
        const bool store = fr.s.store_passphrase;
        // The press is stopped at the eye while the action hangs on the click, so revealing the
        // text does not count as a press on the page behind it. The icon's accent colour shows
        // that the text is currently revealed.
        auto eye
            = ui::div()
                  .id("passphrase_eye")
                  .tab_stop()
                  .flex_none()
                  .cursor_pointer()
                  .focus(components::focus_ring(t))
                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                  .on_click(
                      on_page(fr, [](VaultWindow& w, KeychainState& s) { toggle_reveal(w, s); }))
                  .child(components::icon(fr.look, "icons/eye.svg",
                      fr.s.reveal_passphrase ? t.accent.foreground : t.foreground.secondary, 14));
        auto card = inspector_card(fr.look)
                        .child(components::field_label(fr.look, "PASSPHRASE"))
                        .child(components::input_frame(fr.look, fr.s.passphrase,
                            ui::into_element(components::icon(
                                fr.look, "icons/lock.svg", t.foreground.placeholder, 13)))
                                   .child(std::move(eye)));
        // child() appends to the card in place, so the result can be dropped here. The order of
        // these calls is the order on screen: the confirmation sits between the passphrase and the
        // switch row.
        if (with_confirmation)
            card.child(components::input_frame(fr.look, fr.s.confirm_passphrase));
        card.child(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(10))
                .h(sz(36))
                .px(sz(10))
                .rounded(sz(8))
                .border(1)
                .border_color(col(tints.pill_border))
                .child(components::icon(fr.look, "icons/key.svg", t.foreground.secondary, 13))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .text_size(sz(13))
                           .text_color(col(t.foreground.primary))
                           .child("Save passphrase in vault"))
                .child(
                    ui::div()
                        .text_size(sz(12))
                        .text_color(store ? col(t.accent.foreground) : col(t.foreground.secondary))
                        .child(store ? "On" : "Off"))
                .child(switch_track(fr.look, "save_passphrase", store,
                    on_page(fr, [](VaultWindow& w, KeychainState& s) {
                        // Flips the value found at click time, not the one captured when the row
                        // was drawn. Two clicks before the next frame therefore cancel out: true
                        // becomes false, then true again. Writing the negated drawn value would
                        // leave it false after both.
                        s.store_passphrase = !s.store_passphrase;
                        w.redraw();
                    }))));
        return std::move(card).child(components::caption(fr.look,
            store ? "Stored end-to-end encrypted in the vault, so you aren't asked on connect."
                  : "Not stored. You're asked for it each time the key is used."));
    }

    // Turns hosts into rows for used_by_card, in the order given. A host with user deploy and
    // address web1 reads deploy@web1. The pointers are used during this call only: the strings are
    // built here and the click handler holds its own copy of the id, so a row does not depend on
    // the host record staying where it was.
    std::vector<UsedByRow> used_by_rows(
        const Frame& fr, const std::vector<const model::Host*>& hosts)
    {
        std::vector<UsedByRow> rows;
        for (const auto* h : hosts)
            rows.push_back({ h->name, h->user + "@" + h->addr,
                [ref = fr.w.weak(), id = h->id](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    ref(app, [&](VaultWindow& w) { w.show_host(id); });
                } });
        // No hosts gives an empty list, for which used_by_card is handed a text by each caller.
        return rows;
    }

    // ----- the stored key -----

    ui::Div certificate_card(const Frame& fr, std::string_view public_key)
    {
        const auto& [t, sz] = fr.look;
        // The heading, the import button and the input are built first because they show in every
        // state. What follows depends on the text: a hint when it is blank, the error when it
        // cannot be read, otherwise the details. The first two return early.
        auto card
            = inspector_card(fr.look)
                  .child(label_row(fr.look, "CERTIFICATE",
                      ui::into_element(small_button(fr.look, "import_certificate", "Import\u2026",
                          [ref = fr.w.weak(), state_of = fr.state_of](
                              const ui::ClickEvent&, ui::Window&, ui::App& app) {
                              ref(app, [&](VaultWindow& w) { import_certificate(w, state_of); });
                          }))))
                  .child(mono_frame(fr.look, ui::into_element(ui::AnyView(fr.s.certificate))));
        // The std::string owns its characters, which matters because text_of returns a temporary
        // that is gone when this statement ends. Trimming makes an input holding only spaces or
        // line breaks count as empty.
        std::string text(tarvo_base::text::trim(text_of(fr, fr.s.certificate)));
        if (text.empty())
            return std::move(card).child(components::caption(
                fr.look, "Paste the -cert.pub line a CA signed for this key, or import the file."));
        const auto now_ns = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before 1970 gives a negative count, and the cast to an unsigned type below
        // would wrap it: -5 would become 18446744073709551611, a moment far in the future.
        // Clamping to 0 keeps the comparison with the certificate's dates meaningful.
        const auto now = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(now_ns).count());
        // Evaluated on each draw against the current time and the public key passed in, so both
        // the typed text and the passing of time show without a separate refresh. A failure
        // carries its own message, which is displayed as it is.
        auto info = keys::certificate_info(text, public_key, static_cast<std::uint64_t>(now));
        if (!info)
            return std::move(card).child(danger_text(fr.look, info.error()));
        auto details = ui::div().id("certificate_details").flex().flex_col().gap(sz(4));
        for (const auto& row : keys::certificate_rows(*info)) {
            // Only three tones have a status colour; whatever else a row carries falls through to
            // the primary text colour. A tone added later would look like plain text until it gets
            // a branch here.
            auto color = row.tone == keys::Tone::Success ? col(t.status.success.foreground)
                : row.tone == keys::Tone::Warning        ? col(t.status.warning.foreground)
                : row.tone == keys::Tone::Danger         ? col(t.status.danger.foreground)
                                                         : col(t.foreground.primary);
            // The label column has a fixed width of 76 so that values line up from row to row. The
            // value takes the rest, and its minimum width of 0 lets it shrink and wrap instead of
            // pushing the row wider than the card.
            details.child(
                ui::div()
                    .flex()
                    .flex_row()
                    .gap(sz(8))
                    .text_size(sz(11.5F))
                    .child(ui::div()
                               .w(sz(76))
                               .flex_none()
                               .text_color(col(t.foreground.secondary))
                               .child(row.label))
                    // Values wrap: the authority's fingerprint is read in full.
                    .child(ui::div().flex_1().min_w(0).text_color(color).child(row.value)));
        }
        card.child(std::move(details));
        // A certificate can be well formed and still belong to another key, so this is checked
        // apart from the parse error. The details stay visible above the message, which helps to
        // tell whose certificate it is.
        if (!info->matches_key)
            card.child(danger_text(
                fr.look, "Issued for a different key: it can\u2019t be attached to this one."));
        return card;
    }

    keys::KeyKind kind_of_stored(const model::SshKey& key)
    {
        return keys::kind_of(key);
    }

    // Draws from two sources. The stored record, looked up by id on each draw, decides the kind
    // and the hardware captions; the inspected copy k supplies the group, the public key and the
    // id that the handlers capture.
    ui::AnyElement key_inspector(const Frame& fr, const Inspected::Key& k)
    {
        const auto* data = fr.w.vault_data();
        // The vault data may be absent, and the key may have been removed while its page was still
        // set. Both end as a null key and an empty element. Past that test data is known to be
        // non-null too, which the used-by lookup further down relies on.
        const auto* key = data ? find_by_id(data->ssh_keys, k.id) : nullptr;
        if (!key)
            return ui::into_element(ui::div());
        const auto& [t, sz] = fr.look;
        const auto kind = kind_of_stored(*key);
        // Filled step by step and then moved into the key card as its extra row, so each caption
        // for it has to be added before the body is built.
        auto kind_block = ui::div().flex().flex_col().gap(sz(6)).child(type_row(fr.look, kind));
        if (kind.kind == Class::Fido)
            kind_block.child(components::caption(fr.look,
                "Signs through ssh-agent: the authenticator holds the private key and asks for a "
                "touch on connect."));
        else if (kind.kind == Class::SecureEnclave)
            kind_block.child(components::caption(fr.look,
                "Signs in this Mac\u2019s Secure Enclave: the private key never leaves it and "
                "Touch ID is asked on connect."));
        // Independent of the kind tested above: the line appears whenever sk_info can read the
        // stored private text, and is left out otherwise.
        if (auto info = tarvo_core::fido::sk_info(key->private_key))
            kind_block.child(components::caption(fr.look,
                fmt::format("{} \u00B7 application {}", info->summary(), info->application)));

        auto body = inspector_body("key_inspector", fr.look)
                        .child(key_card(fr, k.group, ui::into_element(std::move(kind_block))));
        // A passphrase field makes sense only for a key whose private half is ordinary key text.
        // The two hardware classes are ruled out by kind, and a public key that names a security
        // key algorithm rules the key out as well, even when the kind alone would not.
        const bool plain_kind = kind.kind != Class::Fido && kind.kind != Class::SecureEnclave
            && !tarvo_core::fido::sk_algorithm_of_public_key(key->public_key);
        // The tests run from left to right, so the encryption check is reached only for a plain
        // kind with non-blank private text. A key stored without a passphrase gets no passphrase
        // card at all.
        if (plain_kind && !tarvo_base::text::trim(key->private_key).empty()
            && tarvo_core::ssh::keys::private_key_is_encrypted(k.private_key))
            body.child(passphrase_card(fr, false));

        std::string public_text(tarvo_base::text::trim(k.public_key));
        auto public_card = inspector_card(fr.look);
        // Stays empty when there is no public text, and label_row then has no trailing button to
        // show. Otherwise the handler takes its own copy of the text, since the local string ends
        // with this draw while the click comes later.
        std::optional<ui::AnyElement> copy;
        if (!public_text.empty())
            copy = ui::into_element(small_button(fr.look, "copy_public_key",
                fr.s.copied ? "Copied" : "Copy",
                [ref = fr.w.weak(), state_of = fr.state_of, public_text](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    ref(app, [&](VaultWindow& w) { copy_public_key(w, state_of, public_text); });
                }));
        public_card.child(label_row(fr.look, "PUBLIC KEY", std::move(copy)));
        if (public_text.empty()) {
            public_card.child(components::caption(fr.look,
                "No public half on file. The key is passphrase-protected or could not be read."));
        } else {
            // The box holds one element per line from public_key_lines, each barred from wrapping,
            // so the breaks on screen are exactly the ones that function chose.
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
            for (auto& line : kc::public_key_lines(public_text))
                box.child(ui::div().whitespace_nowrap().child(std::move(line)));
            public_card.child(std::move(box));
        }
        // The fingerprint block is left out when none can be computed, so a missing or unreadable
        // public key shows its caption or text without an empty heading under it.
        if (auto fingerprint = kc::public_key_fingerprint(k.public_key))
            public_card.child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .gap(sz(3))
                                  .child(components::caption(fr.look, "Fingerprint"))
                                  .child(ui::div()
                                             .id("key_fingerprint")
                                             .font_family(components::MONO_FAMILY)
                                             .text_size(sz(11))
                                             .text_color(col(t.foreground.primary))
                                             .child(*fingerprint)));
        // The certificate is compared with the public key of the inspected copy, the same text the
        // card above displays.
        body.child(std::move(public_card))
            .child(certificate_card(fr, k.public_key))
            .child(used_by_card(fr.look, used_by_rows(fr, data->hosts_using_key(k.id)),
                "Not attached to any host yet."));

        // Built here and not through column_of, to append the delete button. The id is copied into
        // the handler because k belongs to a copy of the page taken for this frame.
        auto header = inspector_header(fr.look, "Key details", collapse(fr))
                          .child(header_icon_button(fr.look, "delete_key", "icons/trash.svg",
                              [ref = fr.w.weak(), state_of = fr.state_of, id = k.id](
                                  const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                  ref(app, [&](VaultWindow& w) { delete_key(w, state_of, id); });
                              }));
        return ui::into_element(inspector_column(fr.look, "keychain_inspector")
                                    .child(std::move(header))
                                    .child(std::move(body))
                                    .child(inspector_footer(fr.look, "Save changes", submit(fr))));
    }

    // ----- the forms -----

    ui::AnyElement new_key_form(const Frame& fr, const Inspected::NewKey& k)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        auto type = text_of(fr, fr.s.private_key);
        // Detection sees both texts, so the public half can help to name the type. It is repeated
        // on each draw and its result is display only; this form stores nothing from it.
        auto detected = kc::detected_type(type, text_of(fr, fr.s.public_key));
        // The colour depends on the private text alone. With that input blank the type is drawn
        // like a placeholder, whatever the public input holds.
        const bool dim = tarvo_base::text::trim(type).empty();
        auto type_line = ui::div()
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(sz(8))
                             .child(components::caption(fr.look, "Type"))
                             .child(ui::div()
                                        .id("new_key_type")
                                        .font_family(components::MONO_FAMILY)
                                        .text_size(sz(12))
                                        .text_color(dim ? col(t.foreground.placeholder)
                                                        : col(t.foreground.primary))
                                        .child(std::move(detected)));
        // Two ways to the same end: a dropped file goes straight to key_file_picked with its path,
        // while a click calls import_key to choose one. The drag style applies to external paths
        // only, matching the type the drop handler accepts.
        auto drop
            = ui::div()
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
                      [ref = fr.w.weak(), state_of = fr.state_of](
                          const ui::ExternalPaths& dropped, ui::Window&, ui::App& app) {
                          // front() on an empty list is undefined, so a drop without paths ends
                          // here.
                          if (dropped.paths.empty())
                              return;
                          // One form holds one key, so just the first path is used: dropping a, b
                          // and c imports a and ignores the others.
                          auto first = dropped.paths.front();
                          ref(app, [&](VaultWindow& w) { key_file_picked(w, state_of, first); });
                      })
                  .on_click([ref = fr.w.weak(), state_of = fr.state_of](
                                const ui::ClickEvent&, ui::Window&, ui::App& app) {
                      ref(app, [&](VaultWindow& w) { import_key(w, state_of); });
                  })
                  .child(components::icon(fr.look, "icons/file.svg", t.foreground.secondary, 20))
                  .child(ui::div()
                             .text_size(sz(13))
                             .text_color(col(t.foreground.primary))
                             .child("Drop a key file here"))
                  .child(components::caption(
                      fr.look, "or click to choose \u00B7 id_ed25519, id_ed25519_sk, .pem, .pub"));
        auto required = ui::div()
                            .px(sz(5))
                            .rounded(sz(4))
                            .bg(col(tints.chip_fill))
                            .text_size(sz(10))
                            .text_color(col(t.foreground.secondary))
                            .child("required");
        auto texts
            = inspector_card(fr.look)
                  .child(ui::div()
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(sz(6))
                             .child(components::field_label(fr.look, "PRIVATE KEY"))
                             .child(std::move(required)))
                  .child(mono_frame(fr.look, ui::into_element(ui::AnyView(fr.s.private_key))))
                  .child(components::field_label(fr.look, "PUBLIC KEY"))
                  .child(mono_frame(fr.look, ui::into_element(ui::AnyView(fr.s.public_key))))
                  .child(components::field_label(fr.look, "CERTIFICATE"))
                  .child(mono_frame(fr.look, ui::into_element(ui::AnyView(fr.s.certificate))));
        // This form has no busy state: its footer stays enabled, and the passphrase card comes
        // without a confirmation because the key already exists.
        auto body = inspector_body("new_key_inspector", fr.look)
                        .child(key_card(fr, k.group, ui::into_element(std::move(type_line))))
                        .child(std::move(drop))
                        .child(std::move(texts))
                        .child(passphrase_card(fr, false));
        return ui::into_element(column_of(fr, "keychain_inspector", "New key")
                                    .child(std::move(body))
                                    .child(inspector_footer(fr.look, "Import key", submit(fr))));
    }

    // Used for both the segments and the generate button, so the two cannot disagree: picking RSA
    // turns the button into Generate RSA key.
    const char* algorithm_name(KeyType type)
    {
        // KeyType is a class around the enum, hence the cast. The switch has no default; the
        // return after it covers a value outside the three names and keeps every path returning a
        // string.
        switch (static_cast<KeyType::Kind>(type)) {
        case KeyType::Ed25519:
            return "Ed25519";
        case KeyType::Ecdsa:
            return "ECDSA";
        case KeyType::Rsa:
            return "RSA";
        }
        return "Ed25519";
    }

    ui::AnyElement generate_form(const Frame& fr, const Inspected::Generate& g)
    {
        // Each segment captures its type by value, since the loop variable is gone by the time of
        // a click. The choice is written to the inspected page, and the next frame reads it back
        // through g to mark the selected segment.
        std::vector<components::Segment> options;
        for (KeyType type :
            { KeyType(KeyType::Ed25519), KeyType(KeyType::Ecdsa), KeyType(KeyType::Rsa) })
            options.push_back({ algorithm_name(type),
                on_form<Inspected::Generate>(
                    fr, [type](Inspected::Generate& v) { v.algorithm = type; }),
                g.algorithm == type });
        auto body = inspector_body("generate_inspector", fr.look)
                        .child(key_card(fr, g.group,
                            ui::into_element(components::segmented(
                                fr.look, "generate_kind", std::move(options)))))
                        .child(passphrase_card(fr, true))
                        .child(components::caption(fr.look,
                            "The private key is generated on this computer and stored in the "
                            "encrypted vault."));
        // While a generation runs the handler is null, which disables the button, so a second
        // click cannot start another key on top of the first. The label doubles as the progress
        // message.
        auto footer = fr.s.busy
            ? inspector_footer(fr.look, "Generating\u2026", nullptr)
            : inspector_footer(
                fr.look, fmt::format("Generate {} key", algorithm_name(g.algorithm)), submit(fr));
        return ui::into_element(column_of(fr, "keychain_inspector", "Generate key")
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    ui::AnyElement fido2_form(const Frame& fr, const Inspected::Fido2& f)
    {
        const auto& [t, sz] = fr.look;
        auto tints = theme::tints(t);
        std::vector<components::Segment> options;
        // Both labels are asked for with the same class and key type, so the difference between
        // them comes from the security key algorithm alone.
        for (auto algorithm : { keys::SkAlgorithm::Ed25519, keys::SkAlgorithm::P256 })
            options.push_back({ keys::kind_label({ Class::Fido, KeyType::Ed25519, algorithm }),
                on_form<Inspected::Fido2>(
                    fr, [algorithm](Inspected::Fido2& v) { v.algorithm = algorithm; }),
                f.algorithm == algorithm });
        // The two switches are stored in the inspected page and flip the value found at click
        // time, while the PIN sits in an input of the page state. The switches are therefore
        // changed through on_form, which skips them if another page has taken over.
        auto authenticator
            = inspector_card(fr.look)
                  .child(components::field_label(fr.look, "AUTHENTICATOR"))
                  .child(toggle_row(fr.look, "fido2_resident", "Resident key",
                      "Stored on the authenticator too, so another machine can load it. Needs the "
                      "PIN.",
                      f.resident,
                      on_form<Inspected::Fido2>(
                          fr, [](Inspected::Fido2& v) { v.resident = !v.resident; })))
                  .child(toggle_row(fr.look, "fido2_verify", "PIN on every use",
                      "Asks for the PIN as well as a touch each time the key signs.",
                      f.verify_required,
                      on_form<Inspected::Fido2>(
                          fr, [](Inspected::Fido2& v) { v.verify_required = !v.verify_required; })))
                  .child(components::field_label(fr.look, "PIN"))
                  .child(components::input_frame(fr.look, fr.s.pin,
                      ui::into_element(components::icon(
                          fr.look, "icons/lock.svg", t.foreground.placeholder, 13))))
                  .child(components::caption(
                      fr.look, "Handed to ssh-keygen for this one step and not kept."));
        // Looked up again on each draw, and used twice below: for the note and for the button. A
        // form opened before ssh-keygen was available recovers at the next frame that finds it.
        const bool found = tarvo_core::fido::keygen_binary().has_value();
        auto body = inspector_body("fido2_inspector", fr.look)
                        .child(key_card(fr, f.group,
                            ui::into_element(components::segmented(
                                fr.look, "fido2_algorithm", std::move(options)))))
                        .child(std::move(authenticator))
                        .child(components::caption(fr.look,
                            "Made with ssh-keygen on the attached authenticator: touch it when it "
                            "blinks. The vault "
                            "keeps the key handle and the public half; the key signs through "
                            "ssh-agent."));
        if (!found)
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
        // Busy is tested first, so the request to touch the authenticator wins over the other
        // states. When idle, the label stays the same with or without ssh-keygen, and only the
        // null handler marks the button as disabled; the note above gives the reason.
        auto footer = fr.s.busy
            ? inspector_footer(fr.look, "Touch the authenticator\u2026", nullptr)
            : found ? inspector_footer(fr.look, "Create FIDO2 key", submit(fr))
                    : inspector_footer(fr.look, "Create FIDO2 key", nullptr);
        return ui::into_element(column_of(fr, "keychain_inspector", "New FIDO2 key")
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    // There is nothing to choose besides the label and the group, so the kind is a fixed value
    // written out here, and the page contributes its group alone.
    ui::AnyElement touch_id_form(const Frame& fr, const Inspected::TouchId& k)
    {
        auto body
            = inspector_body("touch_id_inspector", fr.look)
                  .child(key_card(fr, k.group,
                      ui::into_element(type_row(fr.look,
                          { Class::SecureEnclave, KeyType::Ed25519, keys::SkAlgorithm::P256 }))))
                  .child(components::caption(fr.look,
                      "The private key is made in this Mac\u2019s Secure Enclave and never leaves "
                      "it: only the "
                      "public half is stored in the vault. Every connection asks for Touch ID (or "
                      "your Mac\u2019s "
                      "password). The key cannot be exported or used on another Mac."));
        // Same pattern as the other forms that make a key: no handler while the work is running,
        // so it cannot be started twice.
        auto footer = fr.s.busy ? inspector_footer(fr.look, "Creating\u2026", nullptr)
                                : inspector_footer(fr.look, "Create Touch ID key", submit(fr));
        return ui::into_element(column_of(fr, "keychain_inspector", "New Touch ID key")
                                    .child(std::move(body))
                                    .child(std::move(footer)));
    }

    // Serves both a new and an existing identity: who.id is empty for a new one. The title, the
    // delete button, the note about hosts and the used-by list all hang on that test, and each
    // dereference of the id stands behind it.
    ui::AnyElement identity_form(const Frame& fr, const Inspected::Identity& who)
    {
        // Both the key list and the hosts are read from the vault data further down, so without it
        // there is nothing to draw and an empty element is returned.
        const auto* data = fr.w.vault_data();
        if (!data)
            return ui::into_element(ui::div());
        const auto& t = fr.look.theme;
        auto header
            = inspector_header(fr.look, who.id ? "Identity details" : "New identity", collapse(fr));
        if (who.id)
            header.child(header_icon_button(fr.look, "delete_identity", "icons/trash.svg",
                [ref = fr.w.weak(), state_of = fr.state_of, id = *who.id](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    ref(app, [&](VaultWindow& w) { delete_identity(w, state_of, id); });
                }));
        std::vector<components::Segment> methods;
        for (auto [label, kind] : { std::pair { "Password", IdentityKeyKind::NoKey },
                 std::pair { "Key", IdentityKeyKind::Plain },
                 std::pair { "FIDO2", IdentityKeyKind::SecurityKey } })
            methods.push_back({ label,
                on_page(fr,
                    [kind](VaultWindow& w, KeychainState& s) { choose_identity_kind(w, s, kind); }),
                who.key_kind == kind });
        auto credentials
            = inspector_card(fr.look)
                  .child(components::field_label(fr.look, "CREDENTIALS"))
                  .child(components::input_frame(fr.look, fr.s.username,
                      ui::into_element(components::icon(
                          fr.look, "icons/user.svg", t.foreground.placeholder, 13))))
                  .child(components::segmented(fr.look, "identity_auth", std::move(methods)));
        // A password and a key exclude each other on screen: without a key the password input
        // shows, and for every other kind the key picker takes its place.
        if (who.key_kind == IdentityKeyKind::NoKey) {
            credentials.child(components::input_frame(fr.look, fr.s.password,
                ui::into_element(
                    components::icon(fr.look, "icons/lock.svg", t.foreground.placeholder, 13))));
        } else {
            // The kind is passed along with the chosen key, so the text fits the method selected
            // above. has_value travels separately from the text, which lets the field tell a real
            // choice from a prompt.
            auto select = kc::key_select_text(data->ssh_keys, who.key_kind, who.key);
            pickers::ListSelectField field { std::move(select.text), std::nullopt,
                "identity_key_select", "icons/key.svg", select.has_value };
            credentials.child(pickers::render_list_select(fr.w, field, fr.s.key_picker));
        }
        if (who.key_kind == IdentityKeyKind::SecurityKey)
            credentials.child(components::caption(
                fr.look, "Signs through ssh-agent with the authenticator plugged in."));
        else if (who.key_kind == IdentityKeyKind::Hardware)
            credentials.child(components::caption(
                fr.look, "Signs in this Mac\u2019s Secure Enclave; Touch ID is asked on connect."));
        if (who.id)
            credentials.child(components::caption(fr.look,
                "Hosts that use this identity get its username, password and key. Change it here "
                "and every one of "
                "them updates."));
        auto body = inspector_body("identity_inspector", fr.look)
                        .child(inspector_card(fr.look)
                                   .child(components::field_label(fr.look, "IDENTITY"))
                                   .child(components::input_frame(fr.look, fr.s.identity_label)))
                        .child(std::move(credentials));
        // A new identity has no id to look hosts up by, so the list is skipped instead of being
        // shown empty.
        if (who.id)
            body.child(used_by_card(fr.look,
                used_by_rows(fr, tarvo_state::identities::hosts_using(data->hosts, *who.id)),
                "No host signs in with this identity yet."));
        return ui::into_element(inspector_column(fr.look, "keychain_inspector")
                                    .child(std::move(header))
                                    .child(std::move(body))
                                    .child(inspector_footer(fr.look, "Save identity", submit(fr))));
    }

} // namespace

// Picks the form by the type held in the page's variant, at compile time for each alternative. The
// references passed on point into a copy made for the frame, so a form may read them while
// drawing, but its handlers must capture copies or go back through the page state.
ui::AnyElement render_inspector(const Frame& fr, const Inspected& page)
{
    return std::visit(
        [&](const auto& v) -> ui::AnyElement {
            using V = std::decay_t<decltype(v)>;
            // The final else takes whatever was not named before it, which is the identity page. A
            // new alternative needs its own branch: without one it would be passed to
            // identity_form, which does not compile unless the type converts to
            // Inspected::Identity.
            if constexpr (std::is_same_v<V, Inspected::Key>)
                return key_inspector(fr, v);
            else if constexpr (std::is_same_v<V, Inspected::NewKey>)
                return new_key_form(fr, v);
            else if constexpr (std::is_same_v<V, Inspected::Generate>)
                return generate_form(fr, v);
            else if constexpr (std::is_same_v<V, Inspected::Fido2>)
                return fido2_form(fr, v);
            else if constexpr (std::is_same_v<V, Inspected::TouchId>)
                return touch_id_form(fr, v);
            else
                return identity_form(fr, v);
        },
        page.value);
}

} // namespace tarvo_ui::view::vault::keychain
