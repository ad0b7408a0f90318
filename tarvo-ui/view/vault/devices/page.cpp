// The Devices dialogs' shared controller: showing and closing a dialog, the Return watches of
// its inputs, the vault choices of the export and phone dialogs with the keyring pass over the
// locked ones, and the frame's drawing of whichever dialog is open.

#include "tarvo-ui/view/vault/devices/page.hpp"

#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/devices/devices_page.hpp"
#include "tarvo-ui/view/components/inputs.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::devices {

namespace dp = tarvo_state::devices_page;

// Masking is set before the input is handed out, so a caller can't show it with its text readable.
ui::Entity<TextInput> password_input(VaultWindow& w, std::string_view placeholder)
{
    auto input = components::new_input(w.app(), w.theme(), placeholder);
    components::set_input_masked(w.app(), input, true);
    return input;
}

void focus(VaultWindow& w, const ui::Entity<TextInput>& input)
{
    w.focus(components::input_focus(w.app(), input));
}

// The secret is built first and the plain working copy overwritten with zeros after it. The other
// way round the secret would take in the zeros.
tarvo_base::SecretString secret_of(VaultWindow& w, const ui::Entity<TextInput>& input)
{
    std::string text = components::input_text(w.app(), input);
    tarvo_base::SecretString secret(text);
    std::fill(text.begin(), text.end(), '\0');
    return secret;
}

namespace {

    /// Return runs the open dialog's main action.
    void main_action(VaultWindow& w)
    {
        // Picks the action by the dialog's type and step. An import unlocks its file first and
        // merges on a later Return. An export that is saved, or a phone dialog that already
        // streams, ignores the key. The checks for busy, empty or unticked input are left to the
        // export and import actions called here.
        auto& s = state(w);
        if (!s.dialog)
            return;
        if (auto* i = std::get_if<ImportDialog>(&*s.dialog)) {
            if (i->opened)
                run_import(w);
            else
                unlock_import(w);
        } else if (auto* e = std::get_if<ExportDialog>(&*s.dialog)) {
            if (!e->saved)
                start_export(w);
        } else if (auto* p = std::get_if<PhoneDialog>(&*s.dialog)) {
            if (!p->stream)
                start_stream(w);
        }
        w.redraw();
    }

    // Collects the inputs that exist when a dialog opens, for show_dialog to watch. For an import
    // that is the passphrase alone: the vault password inputs are made later, in unlocked(), which
    // watches them itself.
    std::vector<ui::Entity<TextInput>> inputs_of(const Dialog& dialog)
    {
        std::vector<ui::Entity<TextInput>> out;
        auto add_choices = [&](const std::vector<Choice>& choices) {
            for (const auto& c : choices)
                out.push_back(c.password);
        };
        if (const auto* e = std::get_if<ExportDialog>(&dialog)) {
            out.push_back(e->passphrase);
            out.push_back(e->repeat);
            add_choices(e->choices);
        } else if (const auto* p = std::get_if<PhoneDialog>(&dialog)) {
            add_choices(p->choices);
        } else if (const auto* i = std::get_if<ImportDialog>(&dialog)) {
            out.push_back(i->passphrase);
        }
        return out;
    }

    // ----- the keyring pass -----

    struct Recalled {
        std::vector<vt::VaultTransfer> opened;
    };

    // Tries the remembered passwords of the locked vaults off the UI thread. A vault with no
    // remembered password, or one that fails to open with it, is skipped without a message and
    // stays a locked choice with its password input.
    void keyring_pass(VaultWindow& w, std::vector<std::string> names)
    {
        in_background(
            w,
            [names = std::move(names), dir = w.devices().devices_data_dir()] {
                Recalled r;
                for (const auto& name : names) {
                    auto password = tarvo_core::vault::keyring::recall(name);
                    if (!password)
                        continue;
                    auto read = vd::read_vault(dir, name, password->expose());
                    if (read)
                        r.opened.push_back(std::move(*read));
                }
                return r;
            },
            [](VaultWindow& later, Recalled r) {
                auto& s = state(later);
                if (!s.dialog)
                    return;
                // The choices are looked up again when the result arrives, since the dialog state
                // lives in the window and not in this closure. An import dialog has no such list
                // and leaves the pointer null.
                std::vector<Choice>* choices = nullptr;
                if (auto* e = std::get_if<ExportDialog>(&*s.dialog))
                    choices = &e->choices;
                else if (auto* p = std::get_if<PhoneDialog>(&*s.dialog))
                    choices = &p->choices;
                if (!choices)
                    return;
                for (auto& vault : r.opened) {
                    // Matched by name, because skipped vaults make positions differ: for locked
                    // vaults "a", "b" and "c" where "b" stays shut, `opened` holds only "a" and
                    // "c".
                    auto it = std::find_if(choices->begin(), choices->end(),
                        [&](const Choice& c) { return c.name == vault.name; });
                    if (it == choices->end())
                        continue;
                    // With a transfer set, start_export no longer asks for this vault's password.
                    // The vault is ticked as well, like the window's own.
                    it->transfer = std::move(vault);
                    it->selected = true;
                }
            });
    }

} // namespace

void watch_return(VaultWindow& w, const ui::Entity<TextInput>& input)
{
    state(w).subscriptions.push_back(
        w.observe_input(input, [](VaultWindow& later, const ui::Entity<TextInput>& changed) {
            // Enter is tested first, so it wins if both keys are reported at once. Other changes
            // to the input do nothing here.
            auto keys = components::take_input_keys(later.app(), changed);
            if (keys.enter)
                main_action(later);
            else if (keys.escape)
                close_devices_dialog(later);
        }));
}

// Does not move the generation on: the openers here do that themselves before they start
// background work for the new dialog. Bumping it here would discard the keyring pass that
// vault_choices has already started.
void show_dialog(VaultWindow& w, Dialog dialog)
{
    auto& s = state(w);
    s.subscriptions.clear();
    // The input handles are gathered before `dialog` is moved into the state, as the moved-from
    // value can't be relied on afterwards.
    auto inputs = inputs_of(dialog);
    s.notice.reset();
    s.dialog = std::move(dialog);
    for (const auto& input : inputs)
        watch_return(w, input);
    w.redraw();
}

bool devices_dialog_open(const DevicesState& s)
{
    return s.dialog.has_value();
}

// Moving the generation on is what cuts off running work: in_background compares it before calling
// `done`, so a late result finds a different number and is dropped. The work itself is not
// stopped.
bool close_devices_dialog(VaultWindow& w)
{
    auto& s = state(w);
    ++s.generation;
    s.subscriptions.clear();
    const bool was = s.dialog.has_value();
    s.dialog.reset();
    w.redraw();
    return was;
}

// Builds one choice for each local profile. With profiles "home" and "work" and "work" open in the
// window, "work" gets its transfer and a tick, while "home" starts unticked and goes to the
// keyring pass.
std::vector<Choice> vault_choices(VaultWindow& w)
{
    const auto dir = w.devices().devices_data_dir();
    auto profiles = tarvo_core::vault::list_profiles(dir);
    std::optional<vt::VaultTransfer> open;
    const std::string open_name = w.profile();
    // Needs both loaded data and a profile name. Lacking either, the window's vault is treated as
    // locked like the others.
    if (const auto* data = w.vault_data(); data && !open_name.empty())
        open = vt::VaultTransfer { open_name, std::nullopt, vt::Transfer::from_data(*data), {} };
    std::vector<Choice> out;
    std::vector<std::string> locked;
    // A failed listing counts as no profiles, so the dialog opens with an empty list.
    for (auto& name : profiles ? *profiles : std::vector<std::string> {}) {
        Choice c { name, std::nullopt, std::nullopt, password_input(w, "Password for " + name),
            false };
        if (open && name == open_name) {
            c.transfer = open;
            c.selected = true;
        } else {
            locked.push_back(name);
        }
        out.push_back(std::move(c));
    }
    // The pass captures the current generation, so callers must bump it before calling this. Its
    // result is handled on the UI thread, after the caller has returned and the dialog is in
    // place.
    if (!locked.empty() && w.devices().keep_unlocked())
        keyring_pass(w, std::move(locked));
    return out;
}

// The password pointers lead into `choices`, so the result holds only while that vector is neither
// resized nor destroyed. It is rebuilt for each drawing.
std::vector<ChoiceData> choice_data(const std::vector<Choice>& choices)
{
    std::vector<ChoiceData> out;
    for (const auto& c : choices) {
        ChoiceData d;
        d.name = c.name;
        if (c.transfer)
            d.meta = dp::row_meta(c.transfer->transfer);
        d.selected = c.selected;
        d.password = &c.password;
        d.error = c.error;
        out.push_back(std::move(d));
    }
    return out;
}

// An index past the end, or a dialog without choices, changes nothing but still redraws.
void toggle_choice(VaultWindow& w, std::size_t index)
{
    std::vector<Choice>* choices = nullptr;
    if (auto* e = dialog_of<ExportDialog>(w))
        choices = &e->choices;
    else if (auto* p = dialog_of<PhoneDialog>(w))
        choices = &p->choices;
    if (choices && index < choices->size()) {
        auto& c = (*choices)[index];
        c.selected = !c.selected;
        c.error.reset();
    }
    w.redraw();
}

// ----- opening the dialogs -----

void open_export_dialog(VaultWindow& w)
{
    // Bumped before vault_choices, so that the keyring pass started there belongs to this dialog
    // and results for the previous one are dropped.
    ++state(w).generation;
    ExportDialog d;
    d.choices = vault_choices(w);
    d.passphrase = password_input(w, "Passphrase");
    d.repeat = password_input(w, "Repeat passphrase");
    // A handle kept for the focus call below, since `d` is moved away before it.
    auto first = d.passphrase;
    show_dialog(w, std::move(d));
    focus(w, first);
}

void open_phone_dialog(VaultWindow& w)
{
    ++state(w).generation;
    PhoneDialog d;
    d.choices = vault_choices(w);
    show_dialog(w, std::move(d));
}

// The data and actions are built anew from the dialog state on each call, so a change shows after
// a redraw without further bookkeeping.
std::optional<ui::AnyElement> render_devices_dialog(VaultWindow& w)
{
    auto& s = state(w);
    if (!s.dialog)
        return std::nullopt;
    const auto look = w.look();
    if (auto* e = std::get_if<ExportDialog>(&*s.dialog))
        return render_frame(look, render_export(look, export_data(w, *e), export_actions(w)));
    if (auto* i = std::get_if<ImportDialog>(&*s.dialog))
        return render_frame(look, render_import(look, import_data(w, *i), import_actions(w)));
    // Reached once the other two types are ruled out. std::get throws on a mismatch, so a new
    // dialog type needs its own branch above this line.
    auto& p = std::get<PhoneDialog>(*s.dialog);
    return render_frame(look, render_phone(look, phone_data(w, p), phone_actions(w)));
}

} // namespace tarvo_ui::view::vault::devices
