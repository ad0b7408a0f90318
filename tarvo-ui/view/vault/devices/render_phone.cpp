// The phone dialog's two steps: the vault choice with the secrets switch and the size estimate,
// then the looping QR frames beside the steps, the one-time code and the countdown.

#include "tarvo-core/vault/transfer/phone.hpp"
#include "tarvo-ui/view/vault/devices/render.hpp"
#include "ui/canvas.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarvo_ui::view::vault::devices {

using components::col;
namespace vp = tarvo_core::vault::phone;

namespace {

    // One QR frame: a rectangle per run of dark modules in a row, on the box's light fill.
    ui::AnyElement qr_canvas(tarvo_core::vault::qr::SharedModules symbol, ui::Hsla dark)
    {
        // The canvas takes two callbacks. The first has nothing to prepare and returns a dummy
        // int, which the second receives and ignores. The symbol is moved into the paint closure,
        // which keeps the shared modules alive until painting is done.
        auto c = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) { return 0; },
            [symbol = std::move(symbol), dark](ui::Bounds b, int&, ui::Window& w, ui::App&) {
                // A null symbol counts as width 0. Leaving here paints nothing and also keeps the
                // division below from dividing by zero.
                const std::size_t n = symbol ? symbol->width : 0;
                if (n == 0)
                    return;
                // The cell size comes from the width alone and is used for rows as well, so the
                // element has to be square. transfer_body gives it 272 by 272.
                const float cell = b.size.width / static_cast<float>(n);
                // Module edges on whole pixels: a camera reads sharp edges, not blended ones.
                auto at = [cell](float origin, std::size_t i) {
                    // Each edge is rounded from its own index instead of adding up rounded cells,
                    // so neighbours share the same edge and no error builds up. With origin 0,
                    // width 272 and 45 modules, a cell is about 6.04: edges 0 and 1 fall on 0 and
                    // 6, edges 11 and 12 on 66 and 73. Modules may thus differ by a pixel, but
                    // leave no gaps.
                    return std::round(origin + static_cast<float>(i) * cell);
                };
                for (std::size_t y = 0; y < n; ++y)
                    for (auto [from, to] : vp::dark_runs(*symbol, y)) {
                        // The end of a run is one past its last dark module, because it serves
                        // directly as the right edge. A run from 3 to 5 covers modules 3 and 4.
                        // The row's lower edge is likewise the upper edge of row y + 1.
                        const float x0 = at(b.origin.x, from), x1 = at(b.origin.x, to);
                        const float y0 = at(b.origin.y, y), y1 = at(b.origin.y, y + 1);
                        ui::PaintQuad q;
                        q.bounds = ui::Bounds { { x0, y0 }, { x1 - x0, y1 - y0 } };
                        q.background = dark;
                        w.paint_quad(q);
                    }
            });
        return ui::into_element(std::move(c).size_full());
    }

    // Lays out the first step: the vault choices, the secrets card, the estimate and any error.
    // The buttons are not part of it; render_phone adds them.
    ui::Div choose_body(const Look& look, const PhoneData& d, const PhoneActions& a)
    {
        const auto& [t, px] = look;
        auto body = ui::div()
                        .flex()
                        .flex_col()
                        .gap(px(16))
                        .p(px(20))
                        .child(components::field_label(look, "VAULTS"))
                        .child(render_choices(look, d.choices, a.toggle_choice));
        body = std::move(body).child(
            ui::div()
                .id("phone_secrets_card")
                .flex()
                .flex_row()
                .items_center()
                .gap(px(12))
                .py(px(12))
                .px(px(14))
                .rounded(px(10))
                .border(1)
                .border_color(col(t.stroke.default_))
                .child(ui::div()
                           .flex()
                           .flex_col()
                           .flex_1()
                           .gap(px(3))
                           .child(ui::div()
                                      .text_size(px(13.5F))
                                      .text_color(col(t.foreground.primary))
                                      .child("Include private keys and passwords"))
                           .child(ui::div()
                                      .text_size(px(12))
                                      .text_color(col(t.foreground.secondary))
                                      .child("Encrypted with a one-time code that you type on the "
                                             "phone. The code is never in the QR.")))
                .child(toggle_box(look, "phone_secrets", d.include_secrets, a.toggle_secrets)));
        // The estimate is finished text from the data. Working it out compresses the chosen
        // vaults, which would be too costly to repeat on each render.
        body = std::move(body).child(ui::div()
                                         .id("phone_estimate")
                                         .font_family(components::MONO_FAMILY)
                                         .text_size(px(12.5F))
                                         .text_color(col(t.foreground.secondary))
                                         .child(d.estimate));
        if (d.error)
            body = std::move(body).child(error_line(look, *d.error));
        return body;
    }

    // Draws one numbered instruction. The 24 wide circle does not shrink, and the text takes the
    // remaining width and can wrap. Circle plus gap put the text 36 from the left edge, a distance
    // transfer_body repeats by hand in its paddings.
    ui::Div step(const Look& look, const char* number, std::string_view text)
    {
        const auto& [t, px] = look;
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(px(12))
            .child(ui::div()
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .w(px(24))
                       .h(px(24))
                       .rounded_full()
                       .bg(col(t.interaction.selected_background))
                       .text_size(px(12))
                       .font_weight(600)
                       .text_color(col(t.accent.foreground))
                       .child(number))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .text_size(px(13.5F))
                       .text_color(col(t.foreground.primary))
                       .child(std::string(text)));
    }

    // Puts two columns side by side: the QR box with its caption at a fixed width, and the
    // instructions, which take the rest. It draws whichever frame s holds; stepping through the
    // frames and counting down happen outside, before the data gets here.
    ui::Div transfer_body(const Look& look, const PhoneData::Showing& s, const PhoneActions& a)
    {
        const auto& [t, px] = look;
        // The colours of the box and the modules are fixed instead of coming from the theme, so
        // the code stays dark on light in a dark theme too, as scanners expect. The box is 300 and
        // the code 272, which leaves a light margin of 14 on each side.
        auto box = ui::div()
                       .id("phone_qr")
                       .flex()
                       .items_center()
                       .justify_center()
                       .w(px(300))
                       .h(px(300))
                       .rounded(px(10))
                       .bg(ui::rgb(0xF4F6F8));
        // Without a frame the box keeps its size and stays blank, so the layout does not jump when
        // one arrives.
        if (s.frame)
            box = std::move(box).child(
                ui::div().w(px(272)).h(px(272)).child(qr_canvas(s.frame, ui::rgb(0x0B1016))));
        // The opacity is set on the box, so it fades the fill and the code together and shows that
        // this code is no longer to be scanned.
        if (s.expired)
            box = std::move(box).opacity(0.25F);
        auto qr = ui::div()
                      .flex()
                      .flex_col()
                      .flex_none()
                      .items_center()
                      .gap(px(10))
                      .child(std::move(box))
                      .child(ui::div()
                                 .id("phone_caption")
                                 .font_family(components::MONO_FAMILY)
                                 .text_size(px(12))
                                 .text_color(col(t.foreground.secondary))
                                 .child(s.caption));
        // The left padding of 36 is the circle's 24 plus the gap of 12 in step(), which lines the
        // digits up with the instruction text. The expiry line and the status use the same value,
        // so a change in step() has to be carried over to all three.
        auto code = ui::div().id("phone_code").flex().flex_row().gap(px(8)).pl(px(36));
        // Makes one box for each byte of the code, which suits single-byte characters such as
        // digits. A multi-byte character would be split across boxes. An empty code gives an empty
        // row.
        for (std::size_t i = 0; i < s.code.size(); ++i) {
            auto digit = ui::div()
                             .flex()
                             .items_center()
                             .justify_center()
                             .w(px(38))
                             .h(px(48))
                             .rounded(px(8))
                             .bg(col(t.surface.input))
                             .border(1)
                             .border_color(col(t.stroke.control))
                             .font_family(components::MONO_FAMILY)
                             .text_size(px(24))
                             .font_weight(500)
                             .text_color(col(t.foreground.emphasis))
                             .child(s.code.substr(i, 1));
            // Adds 10 to the row's usual gap of 8 before this digit, so the code reads in two
            // groups. With six characters and code_gap at 3, they appear as three and three. A
            // value at or past the length adds no break.
            if (i == s.code_gap)
                digit = std::move(digit).ml(px(10));
            code = std::move(code).child(std::move(digit));
        }
        // Exactly one of two things is shown: a button for a new code once the old one has
        // expired, or the waiting pill. The button sits in the body, beside the expired code, and
        // not among the dialog's footer buttons.
        auto status = ui::div().pl(px(36)).flex().flex_row();
        if (s.expired)
            status = std::move(status).child(components::footer_button(
                look, footer_action("phone_new_code", "New code", true, a.new_code)));
        else
            status = std::move(status).child(
                ui::div()
                    .id("phone_waiting")
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(px(8))
                    .h(px(28))
                    .px(px(12))
                    .rounded(px(14))
                    .bg(col(t.interaction.selected_background))
                    .text_size(px(12.5F))
                    .text_color(col(t.accent.foreground))
                    .child(ui::div().w(px(7)).h(px(7)).rounded_full().bg(col(t.accent.solid)))
                    .child("Waiting for the phone\u2026"));
        // The order of the children matters: the code boxes must directly follow the third
        // instruction, which refers to "this code". The expiry and the status come after them.
        auto steps
            = ui::div()
                  .flex()
                  .flex_col()
                  .flex_1()
                  .min_w(0)
                  .gap(px(18))
                  .child(step(look, "1",
                      "On the phone, open Torvane \u203a Profile \u203a Import from desktop."))
                  .child(step(look, "2",
                      "Hold the camera over this code until the bar fills. Frames can arrive in "
                      "any order."))
                  .child(
                      step(look, "3", "Type this code on the phone to unlock keys and passwords:"))
                  .child(std::move(code))
                  .child(ui::div()
                             .id("phone_expiry")
                             .pl(px(36))
                             .text_size(px(12))
                             .text_color(col(t.foreground.secondary))
                             .child(s.expiry))
                  .child(std::move(status));
        return ui::div()
            .flex()
            .flex_row()
            .gap(px(28))
            .p(px(24))
            .child(std::move(qr))
            .child(std::move(steps));
    }

} // namespace

// Shows the transfer when data.stream is present and the vault choice otherwise. The width changes
// with the step, 760 against 560, because the transfer needs room for two columns.
Parts render_phone(const Look& look, const PhoneData& data, const PhoneActions& actions)
{
    Parts parts;
    parts.title = "Send vaults to a phone";
    if (data.stream) {
        parts.step = "Step 2 of 2";
        parts.width = 760;
        parts.body = ui::into_element(transfer_body(look, *data.stream, actions));
        // The same id and callback serve as Cancel in the first step. The cancel action must
        // therefore cope with both cases, going back from a shown stream and closing the choice.
        parts.buttons.push_back(footer_action("phone_cancel", "Back", false, actions.cancel));
        parts.buttons.push_back(footer_action("phone_done", "Done", false, actions.done));
        return parts;
    }
    parts.step = "Step 1 of 2";
    parts.width = 560;
    parts.body = ui::into_element(choose_body(look, data, actions));
    parts.buttons.push_back(footer_action("phone_cancel", "Cancel", false, actions.cancel));
    // Needs both a choice that can be shown and no work in progress. While busy, the inert button
    // says "Sealing…"; when merely not ready, it keeps its usual text.
    if (data.can_show && !data.busy)
        parts.buttons.push_back(footer_action("phone_show", "Show QR code", true, actions.show));
    else
        parts.buttons.push_back(footer_inert(data.busy ? "Sealing\u2026" : "Show QR code"));
    return parts;
}

} // namespace tarvo_ui::view::vault::devices
