#pragma once

// The texts of the Settings page's theme preview, a small window with a title strip and two
// terminal panes: the names come from the open vault (its first group and workspace, the first
// host without a terminal theme of its own on the left, the first with one on the right) or
// from samples, and the prompts and tab initials are made from those names.
// Threading: pure functions; any thread.

#include "tarvo-core/model/vault_data.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_state::theme_preview {

/// "user@host": the label's last word (ASCII lowered) after the user, or after `fallback`
/// without one.
std::string prompt(std::string_view label, std::string_view user, std::string_view fallback);
/// The first two letters or digits of `title`, ASCII letters raised.
std::string initials(std::string_view title);

struct Preview {
    std::string group;
    std::optional<std::string> group_color; // none: the accent colour
    std::string workspace;
    /// The left pane: the default terminal theme.
    std::string left_title;
    std::string left_prompt;
    std::string left_theme;
    std::string left_caption; // "Marro · default"
    /// The right pane: the first host's own theme, else the default.
    std::string right_title;
    std::string right_initials;
    std::string right_prompt;
    std::string right_theme;
    std::string right_caption; // "Dracula · host theme"
    std::string note;
};
/// The preview over the open vault (none while locked) with `default_theme`, the terminal
/// theme id of the preferences.
Preview preview(const tarvo_core::model::VaultData* data, std::string_view default_theme);

} // namespace tarvo_state::theme_preview
