#pragma once

// The Devices dialogs' controller: export chosen vaults to a sealed .tvvault file, import such
// a file into this machine's vaults, and send chosen vaults to a phone as a loop of QR codes
// unlocked with a one-time code. It fills the drawing's data and actions from the dialog state
// (the vault pages' `devices`) and the window, and holds the actions behind the buttons. The
// sealing, reading and merging run on the blocking pool and come back to the window by its
// weak handle, where a result for a dialog that was closed (or replaced) changes nothing.
// Threading: UI thread only; the work it starts runs on the blocking pool.

#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-ui/view/vault/devices/render.hpp"
#include "tarvo-ui/view/vault/devices/state.hpp"
#include "tarvo-ui/view/vault/devices/window.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::devices {

// ----- the dialogs' shared controller (page.cpp) -----

void open_export_dialog(VaultWindow& w);
void open_phone_dialog(VaultWindow& w);

bool devices_dialog_open(const DevicesState& state);
/// Closes the dialog; the secrets its inputs held go with it. False when none was open.
bool close_devices_dialog(VaultWindow& w);

/// The open dialog in its frame; none when no dialog is open.
std::optional<ui::AnyElement> render_devices_dialog(VaultWindow& w);

inline DevicesState& state(VaultWindow& w)
{
    return w.devices().devices_state();
}

template <class D> D* dialog_of(VaultWindow& w)
{
    auto& s = state(w);
    return s.dialog ? std::get_if<D>(&*s.dialog) : nullptr;
}

/// Makes `dialog` the open one: the old one's watches go, the new one's inputs are watched for
/// Return, the section's notice is cleared.
void show_dialog(VaultWindow& w, Dialog dialog);
/// Watches one more input of the open dialog for Return.
void watch_return(VaultWindow& w, const ui::Entity<TextInput>& input);
/// A new masked input.
ui::Entity<TextInput> password_input(VaultWindow& w, std::string_view placeholder);
void focus(VaultWindow& w, const ui::Entity<TextInput>& input);
/// The text of an input taken straight into a wiping string.
tarvo_base::SecretString secret_of(VaultWindow& w, const ui::Entity<TextInput>& input);

/// Runs `work` on the blocking pool and `done` with its result on the UI thread, unless the
/// dialog that asked was closed or replaced meanwhile (the generation moved on).
/// `started` is the generation the work belongs to when it began before now (an export that
/// waited for its save prompt); the current one otherwise.
template <class Work, class Done>
void in_background(
    VaultWindow& w, Work work, Done done, std::optional<std::uint64_t> started = std::nullopt)
{
    auto ref = w.weak();
    ui::App* app = &w.app();
    auto dispatcher = app->dispatcher_ptr();
    const std::uint64_t generation = started.value_or(state(w).generation);
    tarvo_core::runtime::post_blocking([work = std::move(work), done = std::move(done), ref, app,
                                           dispatcher, generation]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        dispatcher->post([done = std::move(done), result, ref, app, generation]() mutable {
            ref(*app, [&](VaultWindow& later) {
                if (state(later).generation != generation)
                    return;
                done(later, std::move(*result));
                later.redraw();
            });
        });
    });
}

/// The vaults of this machine for a new export or phone dialog: the window's vault ready and
/// chosen, the others locked; starts the keyring pass over the locked ones.
std::vector<Choice> vault_choices(VaultWindow& w);
std::vector<ChoiceData> choice_data(const std::vector<Choice>& choices);
/// Flips choice `index` of the open export or phone dialog and drops its message.
void toggle_choice(VaultWindow& w, std::size_t index);

// ----- the export dialog (page_export.cpp) -----

ExportData export_data(VaultWindow& w, ExportDialog& d);
ExportActions export_actions(VaultWindow& w);
void start_export(VaultWindow& w);

// ----- the import dialog (page_import.cpp) -----

/// Asks for a file first, then opens the Import dialog on it.
void choose_import_file(VaultWindow& w);
/// Opens the Import dialog on a file (a dropped one, or the one chosen).
void open_import_dialog(VaultWindow& w, std::filesystem::path path);
ImportData import_data(VaultWindow& w, ImportDialog& d);
ImportActions import_actions(VaultWindow& w);
void unlock_import(VaultWindow& w);
void run_import(VaultWindow& w);

// ----- the phone dialog (page_phone.cpp) -----

PhoneData phone_data(VaultWindow& w, PhoneDialog& d);
PhoneActions phone_actions(VaultWindow& w);
void start_stream(VaultWindow& w);

} // namespace tarvo_ui::view::vault::devices
