#pragma once

// Rule-based sorting of snippets into ten fixed categories, and the leading-word extraction
// that the learner and the category lookup share.
// Threading: thread-safe; the pattern table is built once on first use.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::zemry {

enum class CategoryId { Access, Containers, Git, Db, Media, Svc, Apps, Net, Files, Misc };

inline constexpr std::size_t CATEGORY_COUNT = 10;

/// The text key kept in the vault ("access", "containers", ...).
std::string_view key(CategoryId id);
/// The JSON name used in the learner file ("Access", "Containers", ...).
std::string_view json_name(CategoryId id);
/// The category whose text key is exactly `text` (no trimming, no case folding).
std::optional<CategoryId> parse(std::string_view text);
/// The category whose JSON name is exactly `text`.
std::optional<CategoryId> from_json_name(std::string_view text);

/// The first category whose pattern matches the lower-cased "title content"; Misc otherwise.
CategoryId classify(std::string_view title, std::string_view content);

/// At most one token for the title and one per content line: the first word that, stripped
/// of surrounding punctuation and lower-cased, is not empty, a prefix word or a path.
std::vector<std::string> leading_tokens(std::string_view title, std::string_view content);

} // namespace tarvo_core::zemry

template <> struct std::hash<tarvo_core::zemry::CategoryId> {
    std::size_t operator()(tarvo_core::zemry::CategoryId id) const noexcept
    {
        return static_cast<std::size_t>(id);
    }
};
