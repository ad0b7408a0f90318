#pragma once

// The Devices dialogs: export chosen vaults to a sealed .tvvault file, import such a file into
// this machine's vaults, and send chosen vaults to a phone as a loop of QR codes unlocked with a
// one-time code. Their state is the main view's `devices`; the sealing, reading
// and merging run on the blocking pool and come back to the window by its weak handle, where a
// result for a dialog that was closed (or replaced) in the meantime changes nothing.
// Threading: UI thread only; the work they start runs on the blocking pool.

#include "tarvo-base/secret.hpp"
#include "tarvo-core/vault/qr.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"
#include "tarvo-core/vault/transfer/merge.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/executor.hpp"
#include "ui/subscription.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::vault::devices {

/// One vault profile of this machine in the Export dialog.
struct ExportRow {
    std::string name;
    bool open = false; // the window's vault: read from its snapshot, no password asked
    bool ticked = false;
    std::optional<ui::Entity<components::TextInput>> password; // locked profiles only
};

struct ExportDialog {
    std::vector<ExportRow> rows;
    ui::Entity<components::TextInput> passphrase;
    ui::Entity<components::TextInput> repeat;
    bool include_secrets = true;
    std::optional<std::string> error;
    bool busy = false;
};

/// One vault of an unlocked file in the Import dialog.
struct ImportRow {
    std::string name;
    tarvo_core::vault::devices::Destination destination;
    std::optional<ui::Entity<components::TextInput>> password; // a locked local vault only
};

struct ImportDialog {
    std::filesystem::path path;
    tarvo_core::vault::devices::FileFacts facts;
    ui::Entity<components::TextInput> passphrase;
    /// Present once the passphrase opened the file.
    std::optional<tarvo_core::vault::transfer::Bundle> bundle;
    std::vector<ImportRow> rows;
    tarvo_core::vault::merge::ConflictChoice on_conflict
        = tarvo_core::vault::merge::ConflictChoice::KeepBoth;
    /// Take over the shortcut changes the file carries; set when the file is unlocked.
    bool bring_shortcuts = true;
    std::optional<std::string> error;
    bool busy = false;
};

/// One vault profile of this machine in the phone dialog.
struct PhoneChoice {
    std::string name;
    bool selected = false;
    /// The open vault's content, or a locked vault's once this dialog opened it.
    std::optional<tarvo_core::vault::transfer::VaultTransfer> content;
    std::optional<ui::Entity<components::TextInput>> password; // locked profiles only
    std::optional<std::string> message; // why the vault could not be opened
};

/// The frames on show and the code that unlocks them.
struct PhoneStream {
    std::string code;
    std::vector<tarvo_core::vault::qr::SharedModules> frames;
    ui::Instant started {};
    std::size_t index = 0;
    bool expired = false;
};

struct PhoneDialog {
    std::vector<PhoneChoice> choices;
    bool include_secrets = true;
    std::optional<std::string> error;
    bool busy = false;
    /// Present in the second step: the frames cycle and the code is shown.
    std::optional<PhoneStream> stream;
    /// The estimate line and the choice it was made for (it compresses the chosen vaults).
    std::string estimate;
    std::string estimate_for;
};

struct DevicesState {
    std::variant<ExportDialog, ImportDialog, PhoneDialog> dialog;
    /// Tells a finished job whether its dialog is still the one shown.
    std::uint64_t generation = 0;
    std::vector<ui::Subscription> observers;
};

void open_export_dialog(TarvoView& v, ui::Context<TarvoView>& cx);
void open_phone_dialog(TarvoView& v, ui::Context<TarvoView>& cx);
/// Asks for a file first, then opens the Import dialog on it.
void choose_import_file(TarvoView& v, ui::Context<TarvoView>& cx);
/// Opens the Import dialog on a file (a dropped one, or the one chosen).
void open_import_dialog(TarvoView& v, std::filesystem::path path, ui::Context<TarvoView>& cx);

bool devices_dialog_open(const TarvoView& v);
/// Closes the dialog; the secrets its inputs held go with them.
void close_devices_dialog(TarvoView& v, ui::Context<TarvoView>& cx);

std::optional<ui::AnyElement> render_devices_dialog(TarvoView& v, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view::vault::devices
