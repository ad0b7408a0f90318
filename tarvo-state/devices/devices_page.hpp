#pragma once

// The Devices dialogs' model as plain values: the texts and rules their views show (file
// sizes, dates, vault summaries and dot colours, the passphrase labels, the export's second
// step, the import's vault targets, decisions and button labels). The work of exporting,
// unlocking and importing is `vault_devices`'.
// Threading: pure functions; any thread.

#include "tarvo-core/vault/transfer/devices.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::devices_page {

namespace vt = tarvo_core::vault::transfer;
namespace vd = tarvo_core::vault::devices;

/// The colour a text or dot takes, by role of the window theme.
enum class Tone : std::uint8_t { Success, Warning, Danger, Info, Secondary };

/// "999 bytes", "1 KB" (kilobytes rounded half up), "1.2 MB".
std::string size_text(std::uint64_t bytes);
/// "12 hosts · 1 key", with " · 2 dbs" when the vault has databases.
std::string row_meta(const vt::Transfer& content);
/// The dot colour of a vault name: one of eight by the byte sum of the name.
std::string_view dot_colour(std::string_view name);
/// The export time as "Mar 5, 2026" in this computer's zone; empty past the year 9999.
std::string date_text(std::uint64_t exported_at_ms);
/// The last component of the path as text (invalid UTF-8 replaced); empty when it is no name.
std::string file_name(const std::filesystem::path& path);
/// The last component of the path's folder, the same way.
std::string folder_name(const std::filesystem::path& path);

// ----- export -----

struct Label {
    std::string text;
    Tone tone = Tone::Secondary;
};
/// "Too short", "Fair" or "Strong" in its colour; none for an empty passphrase.
std::optional<Label> strength_label(std::string_view passphrase);
/// "Matches" or "Doesn't match"; none for an empty repeat.
std::optional<Label> match_label(std::string_view passphrase, std::string_view repeat);
/// "2 Touch ID keys", "1 Touch ID key".
std::string touch_id_count(std::size_t n);
/// The note under the fields when chosen vaults hold hardware-bound keys; none for 0.
std::optional<std::string> hardware_note(std::size_t n);
/// Export may start: a vault chosen, a passphrase that is not too short, the repeat equal.
bool export_enabled(
    bool any_selected, std::string_view passphrase, std::string_view repeat, bool busy);
/// Why Export cannot go ahead with these passphrases ("Use a passphrase of at least 8
/// characters.", "The passphrases do not match."); none when it can.
std::optional<std::string> passphrase_error(std::string_view passphrase, std::string_view repeat);

struct StatusRow {
    std::string title;
    std::string detail;
    Tone tone = Tone::Success;
};
/// "1.2 MB · saved to Downloads".
std::string saved_subtitle(std::uint64_t size, const std::filesystem::path& path);
/// The second step's rows: the summary split at its first " · ", the encryption, and what
/// stayed behind.
std::vector<StatusRow> saved_rows(
    std::string_view summary, std::span<const std::string> left_behind);

// ----- import -----

/// The file card's subtitle: the size alone, or "{size} · exported from {who} on {date}".
std::string import_subtitle(std::uint64_t size, const std::optional<vt::FileHeader>& header);
/// "merges into yours", "merges into yours, locked", "new vault".
std::string target_text(const vd::Destination& target);

/// One vault of the file as the second step draws it.
struct IncomingView {
    /// The name as shown (cut to one line when long).
    std::string name;
    const vd::Destination* target = nullptr;
    std::vector<std::string> left_behind;
    bool selected = false;
};
/// The "NEEDS A DECISION" rows for the vaults chosen: what stayed on the Mac, new vaults, the
/// shortcuts (`shortcut_row` is set to its index), and the keys and passwords.
std::vector<StatusRow> import_rows(std::span<const IncomingView> vaults,
    const std::optional<vt::Shortcuts>& shortcuts, bool any_secrets,
    std::optional<std::size_t>* shortcut_row);
/// "Import 1 vault", "Import 3 vaults".
std::string import_label(std::size_t selected);

} // namespace tarvo_state::devices_page
