#pragma once

// The row of buttons at the bottom of a dialog or an inspector column, with an optional line of
// text at its left. Drawn from data: each button's label, kind and availability. Every button
// that can be pressed is a tab stop with the focus ring, so that a dialog is worked by keys.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/controls.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::components {

enum class FooterButtonKind : std::uint8_t { Secondary, Primary, Danger };

/// How an unavailable button shows it.
enum class Availability : std::uint8_t {
    Enabled,
    /// Half opacity, still pressed: the action itself says why it cannot run now.
    Dimmed,
    /// The inert look: no id, no listener, no tab stop.
    Disabled,
};

struct FooterButton {
    std::string id {};
    std::string label {};
    FooterButtonKind kind = FooterButtonKind::Secondary;
    ClickHandler on_click {};
    Availability availability = Availability::Enabled;
    /// Under an inspector: whether the button takes its share of the row, or keeps its own
    /// width.
    bool grows = true;
    /// A key hint drawn faintly after the label ("↵").
    std::string hint {};
};

/// The line of text at the footer's left: a status, an error or a summary. It keeps to one line
/// and ends in an ellipsis where it does not fit.
struct FooterMessage {
    std::string text {};
    ui::Hsla colour {};
    std::string id {};
    float size = 12.5F;
    /// Takes a second line where one is too short (a long error), instead of cutting the text.
    bool wrap = false;
};

/// Where a footer stands, which sets its height, insets and button layout.
enum class FooterPlace : std::uint8_t {
    /// Under a dialog: 56 high, 16 inset; the message takes the room left of the buttons.
    Dialog,
    /// Under the wider dialogs of the devices pages: 58 high, 20 inset, buttons at the right.
    WideDialog,
    /// Under an inspector column: 14 all round; the buttons share the width.
    Inspector,
};

enum class FooterButtonSize : std::uint8_t {
    /// 30 high, 12 inset: the size of every other push button.
    Regular,
    /// 32 high, 14 inset.
    Large,
};

struct DialogFooter {
    std::vector<FooterButton> buttons {};
    std::optional<FooterMessage> message {};
    FooterPlace place = FooterPlace::Dialog;
    FooterButtonSize size = FooterButtonSize::Regular;
    /// The rule along the top; off where the body above ends in an edge of its own.
    bool divider = true;
};

/// One push button of a footer, as `dialog_footer` draws it; for a caller that places it itself.
ui::Div footer_button(
    const Look& look, FooterButton button, FooterButtonSize size = FooterButtonSize::Regular);
ui::Div dialog_footer(const Look& look, DialogFooter footer);

} // namespace tarvo_ui::view::components
