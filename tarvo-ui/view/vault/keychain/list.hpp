#pragma once

// The Keychain page's list: the key sections with their folding headers and cards, the
// identities section and the empty states. Presentational: drawn from what the frame shows and
// what a click does.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::keychain {

/// One card: a key or an identity.
struct CardData {
    std::string icon;
    std::string accent; // "#rrggbb"
    std::string title;
    std::string subtitle;
    bool selected = false;
    bool certificate = false; // the "+ cert" badge
};

struct ListSectionData {
    std::string key;
    std::string label;
    std::string accent;
    bool folded = false;
    std::vector<CardData> cards;
    std::vector<tarvo_core::model::KeyId> ids;
};

struct ListData {
    std::vector<ListSectionData> sections;
    std::optional<ListSectionData> identities; // present when an identity matches
    std::vector<tarvo_core::model::CredentialId> identity_ids;
    /// Shown when nothing matches: the search's or the empty vault's caption.
    std::optional<std::string> empty_caption;
};

struct ListActions {
    std::function<void(ui::App&, std::string key)> toggle_section;
    std::function<void(ui::App&, tarvo_core::model::KeyId)> click_key;
    std::function<void(ui::App&, tarvo_core::model::CredentialId)> click_identity;
};

/// The filled card: 236 wide with the icon tile, title, subtitle and an optional trailing
/// element.
ui::Div card_row(const components::Look& look, ui::Div card, const CardData& data,
    std::optional<ui::AnyElement> trailing);

/// The scrolling list "keychain_list".
ui::Div render_keychain_list(
    const components::Look& look, const ListData& data, const ListActions& actions);

} // namespace tarvo_ui::view::vault::keychain
