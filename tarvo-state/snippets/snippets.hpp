#pragma once

// The snippets page and the terminal side panel: search, paste text, Zemry categories and
// their sections, command-history rows, default names and the hosts a snippet may target.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/zemry/learner.hpp"
#include "tarvo-state/hosts/hosts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::snippets {

using tarvo_core::model::Snippet;
using tarvo_core::zemry::CategoryId;
using tarvo_core::zemry::Learner;

bool snippet_matches(const Snippet& snippet, std::string_view search);
/// The non-blank lines, trailing white space removed, joined with " && ".
std::string paste_text(std::string_view script);
CategoryId category_of(const Snippet& snippet, const Learner& learner);
/// The catalogue's label and "#rrggbb" colour of a category.
std::string_view category_title(CategoryId category);
std::string_view category_color(CategoryId category);

struct CategorySection {
    std::vector<const Snippet*> snippets;
    std::string_view title;
    std::string_view color;
    CategoryId category;
};
std::vector<CategorySection> category_sections(
    const std::vector<const Snippet*>& snippets, const Learner& learner, bool keep_empty);
/// Snippets by vault group, ungrouped last.
std::vector<hosts::Section<Snippet>> group_sections(
    const std::vector<tarvo_core::model::Group>& groups,
    const std::vector<const Snippet*>& snippets);

struct HistoryRows {
    std::vector<std::string> terminal;
    std::vector<std::string> saved;
};
/// `typed`: this terminal's commands oldest first; `saved`: the vault's rows newest first.
HistoryRows history_rows(const std::vector<std::string>& typed,
    const std::vector<tarvo_core::model::CommandHistory>& saved,
    const std::optional<tarvo_core::model::HostId>& host, std::string_view search);

std::string default_name(std::string_view script);
std::vector<const tarvo_core::model::Host*> untargeted_hosts(
    const std::vector<tarvo_core::model::Host>& hosts,
    const std::vector<tarvo_core::model::HostId>& targets, std::string_view search);

/// A host a snippet runs on, in the colour of its group ("#8c98a6" without one).
struct TargetChip {
    tarvo_core::model::HostId id;
    std::string name;
    std::string color;
    friend bool operator==(const TargetChip&, const TargetChip&) = default;
};
/// The targets that the vault still holds, in the targets' order.
std::vector<TargetChip> target_chips(const std::vector<tarvo_core::model::HostId>& targets,
    const std::vector<tarvo_core::model::Host>& hosts,
    const std::vector<tarvo_core::model::Group>& groups);
/// The hosts offered as targets: the first seven that are no target yet and match the search,
/// and whether the search field shows (more than seven hosts are left, whatever it holds).
struct TargetOffer {
    bool search = false;
    std::vector<const tarvo_core::model::Host*> hosts;
};
TargetOffer target_offer(const std::vector<tarvo_core::model::Host>& hosts,
    const std::vector<tarvo_core::model::HostId>& targets, std::string_view search);

} // namespace tarvo_state::snippets
