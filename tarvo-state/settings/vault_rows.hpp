#pragma once

// What the Settings page lists from the open vault: the hosts with a terminal theme of their
// own (Terminal & themes), the saved workspaces (Workspaces) and where the snippets sit
// (Snippet sorting).
// Threading: pure functions; any thread.

#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/zemry/learner.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::settings_page {

/// The colour of a row whose group or workspace has none.
inline constexpr std::string_view DEFAULT_DOT = "#4b9fd5";
/// A host with a terminal theme of its own, as Terminal & themes lists it: "web · Dracula" and
/// the colour of its group.
struct ThemedHost {
    tarvo_core::model::HostId id;
    std::string text;
    std::string dot;
    friend bool operator==(const ThemedHost&, const ThemedHost&) = default;
};
/// The hosts with a non-empty theme, in vault order.
std::vector<ThemedHost> themed_hosts(const tarvo_core::model::VaultData& data);
/// A saved workspace, as Workspaces lists it.
struct OpenWorkspace {
    std::string name;
    std::string color;
    std::string panes; // "3 panes"
    friend bool operator==(const OpenWorkspace&, const OpenWorkspace&) = default;
};
std::vector<OpenWorkspace> open_workspaces(const tarvo_core::model::VaultData& data);
/// Where the snippets sit, as Snippet sorting shows it: each category that holds one, in
/// category order, with its colour and "Git · 4", and the count of snippets moved by hand.
struct CategoryChip {
    std::string color;
    std::string text;
    friend bool operator==(const CategoryChip&, const CategoryChip&) = default;
};
struct SnippetSorting {
    std::size_t moves = 0;
    std::vector<CategoryChip> categories;
};
SnippetSorting snippet_sorting(
    const std::vector<tarvo_core::model::Snippet>& all, const tarvo_core::zemry::Learner& learner);

} // namespace tarvo_state::settings_page
