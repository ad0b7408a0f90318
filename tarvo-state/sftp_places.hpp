#pragma once

// The Files page's places picker as plain values: the cards a pane offers for a search text
// (this computer, the vault's hosts that have SFTP, its S3 connections) with the texts drawn on
// them.
// Threading: plain functions of the vault snapshot; the UI thread calls them.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-state/app_state.hpp"
#include "tarvo-state/sftp_page.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::sftp {

using tarvo_core::model::DatabaseId;

/// One card of a pane's places picker.
struct PickerCard {
    enum class Kind : std::uint8_t { ThisComputer, Host, S3 };
    Kind kind = Kind::ThisComputer;
    std::string title;
    std::string subtitle;
    std::optional<std::string> os_hint;
    HostId host {};
    DatabaseId database {};
};

/// The cards matching the search text: this computer, then the vault's hosts without a serial
/// port, then its S3 connections; none of the vault's without a snapshot.
std::vector<PickerCard> picker_cards(
    const app_state::VaultData* data, std::string_view query, Side side);

} // namespace tarvo_state::sftp
