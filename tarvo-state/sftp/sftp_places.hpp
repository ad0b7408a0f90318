#pragma once

// The Files page's places picker as plain values: the cards a pane offers for a search text
// (this computer, the vault's hosts that have SFTP, and in the right pane its S3 connections)
// with the texts drawn on them, the picker's title and caption, and Up/Down over the cards.
// Threading: plain functions of the vault snapshot; the UI thread calls them.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/sftp/sftp_page.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::sftp {

using tarvo_core::model::DatabaseId;

/// What this computer is called in the Files view, the status line and the session switcher.
inline constexpr std::string_view THIS_COMPUTER = "This computer";
/// The search text the this-computer card is found by.
inline constexpr std::string_view THIS_COMPUTER_SEARCH = "this computer";

/// One card of a pane's places picker.
struct PickerCard {
    enum class Kind : std::uint8_t { ThisComputer, Host, S3 };
    /// A host's group: its colour text and name.
    struct Badge {
        std::string color;
        std::string name;
    };
    Kind kind = Kind::ThisComputer;
    std::string title;
    std::string subtitle;
    std::optional<std::string> os_hint;
    std::optional<Badge> badge;
    HostId host {};
    DatabaseId database {};
};

/// The cards matching the search text: this computer, then the vault's hosts without a serial
/// port (as the Hosts page's search finds them), then in the right pane its S3 connections by
/// name; none of the vault's without a snapshot.
std::vector<PickerCard> picker_cards(
    const app_state::VaultData* data, std::string_view query, Side side);

std::string picker_title(Side side);
/// The line under the title: how the picker works, or that the vault has no hosts yet.
std::string picker_caption(bool has_hosts);
/// The card highlighted after Up (-1) or Down (+1), wrapping at either end.
std::size_t step_card(std::size_t current, int step, std::size_t cards);

} // namespace tarvo_state::sftp
