#pragma once

// The Devices dialogs' view state: the open dialog (export, import or phone) with its inputs,
// the Return watches of those inputs, the notice at the foot of the Devices section, and the
// generation that tells background work whether its dialog is still the one shown.
// Threading: UI thread only.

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

namespace tarvo_ui::view::vault::devices {

namespace vt = tarvo_core::vault::transfer;
namespace vd = tarvo_core::vault::devices;
namespace vm = tarvo_core::vault::merge;
using components::TextInput;

/// One vault of this machine offered by the export and phone dialogs.
struct Choice {
    std::string name;
    /// The vault's content once it is open in the dialog (the window's vault, a vault the
    /// keyring opened, or one opened with the typed password).
    std::optional<vt::VaultTransfer> transfer;
    std::optional<std::string> error;
    ui::Entity<TextInput> password;
    bool selected = false;
};

/// The export file written.
struct Saved {
    std::filesystem::path path;
    std::string summary;
    std::vector<std::string> left_behind;
    std::uint64_t size = 0;
};

struct ExportDialog {
    std::vector<Choice> choices;
    std::optional<std::string> error;
    std::optional<Saved> saved;
    ui::Entity<TextInput> passphrase;
    ui::Entity<TextInput> repeat;
    bool include_secrets = true;
    bool busy = false;
};

/// The frames on show and the code that unlocks them.
struct Stream {
    std::string code;
    std::vector<tarvo_core::vault::qr::SharedModules> frames;
    ui::Instant started {};
    std::size_t index = 0;
    bool expired = false;
};

struct PhoneDialog {
    std::vector<Choice> choices;
    std::optional<std::string> error;
    /// Present in the second step: the frames cycle and the code is shown.
    std::optional<Stream> stream;
    bool include_secrets = true;
    bool busy = false;
    /// The estimate line and the choice it was made for (it compresses the chosen vaults).
    std::string estimate;
    std::string estimate_for;
};

/// What an incoming vault needs: where it goes, whether it is taken, and for a local vault
/// that is locked its password and the message of a failed try.
struct Incoming {
    vd::Destination target;
    bool selected = true;
    std::optional<ui::Entity<TextInput>> password;
    std::optional<std::string> error;
    /// The vault's name as the dialog shows it, cut to one line with its length when long
    /// (a file's name may be megabytes), and its dot's colour; made once, at unlock.
    std::string label;
    std::string dot;
};

/// The unlocked content of an import file.
struct Opened {
    vt::Bundle bundle;
    std::vector<Incoming> incoming;
    /// The passphrase that opened the file, which the new vaults open with: what is typed into
    /// the passphrase field afterwards changes nothing.
    tarvo_base::SecretString passphrase;
};

struct ImportDialog {
    std::optional<Opened> opened;
    bool bring_shortcuts = true;
    vm::ConflictChoice conflict = vm::ConflictChoice::KeepBoth;
    std::filesystem::path path;
    std::optional<vt::FileHeader> header;
    std::optional<std::string> error;
    ui::Entity<TextInput> passphrase;
    std::uint64_t size = 0;
    bool busy = false;
    /// Enter was pressed in the passphrase while the file was still being read: the unlock
    /// runs once it has been read.
    bool unlock_asked = false;
};

using Dialog = std::variant<ExportDialog, ImportDialog, PhoneDialog>;

struct DevicesState {
    std::optional<Dialog> dialog;
    /// The Return watches of the open dialog's inputs.
    std::vector<ui::Subscription> subscriptions;
    /// The line at the foot of the Devices section (an import's result).
    std::optional<std::string> notice;
    /// Raised when a dialog opens or closes and when a phone stream is abandoned.
    std::uint64_t generation = 0;
};

} // namespace tarvo_ui::view::vault::devices
