#pragma once

// The Devices dialogs' drawing: the frame every dialog is drawn in (backdrop, panel, header
// with its step caption, body, footer), the pieces the dialogs share (the file card, error
// line, note, status rows, vault list, switch), and the bodies of the export, import and phone
// dialogs. Each builder draws from a data struct and an actions struct; none reaches into the
// window. The declarations are grouped under the file that defines them.
// Threading: UI thread only.

#include "tarvo-core/vault/qr.hpp"
#include "tarvo-core/vault/transfer/merge.hpp"
#include "tarvo-state/devices/devices_page.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/components/footer.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::devices {

using components::Look;
using components::TextInput;
using tarvo_state::devices_page::Tone;
using Action = std::function<void(ui::App&)>;

// ----- the frame, the shared pieces and the vault list (render.cpp) -----

/// What a dialog's builder hands to the frame.
struct Parts {
    std::string title;
    std::string step;
    ui::AnyElement body;
    float width = 580;
    std::vector<components::FooterButton> buttons;
};

/// The backdrop (a click on it does nothing) and the panel: the 52-px header with the title
/// and the step caption, the body, the 58-px footer with the buttons at its right end.
ui::AnyElement render_frame(const Look& look, Parts parts);

// The shared pieces.

using components::click;
using components::stop_press;
/// The frame of a list of vaults to tick.
ui::Div vault_box(const Look& look, std::string id);
/// One vault to tick: the row (a click anywhere flips it) with its checkbox, its colour
/// dot, what it says of the vault, and the figures at its end; a rule above all but the
/// first.
ui::Div vault_row(const Look& look, std::string_view id, std::size_t i, bool selected, ui::Hsla dot,
    ui::AnyElement body, std::string meta, Action flip);
ui::Hsla tone_colour(const Look& look, Tone tone);
/// A file's card: the "TVV" badge, the name on one line, the subtitle, and a trailing element.
ui::Div file_card(const Look& look, std::string name, std::string subtitle,
    std::optional<ui::AnyElement> trailing, ui::Hsla border);
ui::Div error_line(const Look& look, std::string message);
ui::Div note(const Look& look, std::string text);
/// Rows of a dot, a title and a detail; `trailing[i]` (when given) ends row i.
ui::Div status_rows(const Look& look, const std::vector<tarvo_state::devices_page::StatusRow>& rows,
    std::vector<std::optional<ui::AnyElement>> trailing = {});
/// The on/off switch of a card: a 34 by 18 track with its knob.
ui::Div toggle_box(const Look& look, std::string id, bool on, Action action);
/// A footer button: outlined, or in the primary colours.
components::FooterButton footer_action(
    std::string id, std::string label, bool primary, Action action);
/// A footer button whose action is unavailable, in the inert look.
components::FooterButton footer_inert(std::string label);

// The vault list of the export and phone dialogs.

struct ChoiceData {
    std::string name;
    /// The content summary of an open vault; none: "Locked".
    std::optional<std::string> meta;
    bool selected = false;
    /// The password field of a chosen vault that is still locked.
    const ui::Entity<TextInput>* password = nullptr;
    std::optional<std::string> error;
};

ui::Div render_choices(const Look& look, const std::vector<ChoiceData>& choices,
    const std::function<void(ui::App&, std::size_t)>& toggle);

// ----- the export dialog (render_export.cpp) -----

struct ExportData {
    std::vector<ChoiceData> choices;
    bool include_secrets = true;
    const ui::Entity<TextInput>* passphrase = nullptr;
    const ui::Entity<TextInput>* repeat = nullptr;
    std::optional<tarvo_state::devices_page::Label> strength;
    std::optional<tarvo_state::devices_page::Label> match;
    std::optional<std::string> hardware_note;
    std::optional<std::string> error;
    bool enabled = false;
    bool busy = false;
    /// The second step: the file written.
    struct Saved {
        std::string file_name;
        std::string subtitle;
        std::vector<tarvo_state::devices_page::StatusRow> rows;
    };
    std::optional<Saved> saved;
};

struct ExportActions {
    std::function<void(ui::App&, std::size_t)> toggle_choice;
    Action toggle_secrets;
    Action cancel;
    Action go;
    Action done;
    Action reveal;
};

Parts render_export(const Look& look, const ExportData& data, const ExportActions& actions);

// ----- the import dialog (render_import.cpp) -----

struct ImportData {
    std::string file_name;
    std::string subtitle;
    /// The file's header was read: the passphrase field shows and Unlock is offered.
    bool readable = false;
    /// The file is still being read: the passphrase field shows already, so that what is typed
    /// meanwhile is kept.
    bool reading = false;
    const ui::Entity<TextInput>* passphrase = nullptr;
    std::optional<std::string> error;
    bool busy = false;
    struct Vault {
        std::string name;
        std::string dot;
        std::string target;
        std::string meta;
        bool selected = false;
    };
    struct Password {
        std::string name;
        const ui::Entity<TextInput>* input = nullptr;
        std::optional<std::string> error;
    };
    /// The second step, once the file is unlocked.
    struct Unlocked {
        std::vector<Vault> vaults;
        std::vector<Password> passwords;
        std::vector<tarvo_state::devices_page::StatusRow> rows;
        std::optional<std::size_t> shortcut_row;
        bool bring_shortcuts = true;
        tarvo_core::vault::merge::ConflictChoice conflict
            = tarvo_core::vault::merge::ConflictChoice::KeepBoth;
        std::string go_label;
        bool can_go = false;
    };
    std::optional<Unlocked> unlocked;
};

struct ImportActions {
    Action cancel;
    Action change;
    Action unlock;
    std::function<void(ui::App&, std::size_t)> toggle_vault;
    Action toggle_shortcuts;
    std::function<void(ui::App&, tarvo_core::vault::merge::ConflictChoice)> set_conflict;
    Action go;
};

Parts render_import(const Look& look, const ImportData& data, const ImportActions& actions);

// ----- the phone dialog (render_phone.cpp) -----

struct PhoneData {
    std::vector<ChoiceData> choices;
    bool include_secrets = true;
    std::string estimate;
    std::optional<std::string> error;
    bool can_show = false;
    bool busy = false;
    struct Showing {
        tarvo_core::vault::qr::SharedModules frame;
        std::string caption;
        std::string code;
        std::size_t code_gap = 0;
        std::string expiry;
        bool expired = false;
    };
    std::optional<Showing> stream;
};

struct PhoneActions {
    std::function<void(ui::App&, std::size_t)> toggle_choice;
    Action toggle_secrets;
    Action cancel;
    Action show;
    Action new_code;
    Action done;
};

Parts render_phone(const Look& look, const PhoneData& data, const PhoneActions& actions);

} // namespace tarvo_ui::view::vault::devices
