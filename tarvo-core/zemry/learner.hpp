#pragma once

// The half of the snippet sorter that adapts: the category the user last gave each snippet
// and, per leading token, how often snippets with it went into each category.
// Threading: not thread-safe; used on the UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/zemry/classifier.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarvo_core::zemry {

struct Learner {
    std::map<model::SnippetId, CategoryId> moves;
    std::map<std::string, std::map<CategoryId, std::uint32_t>> weights;

    /// Remembers the user's choice for the snippet and counts its leading tokens under it.
    void record_move(const model::SnippetId& snippet, std::string_view title,
        std::string_view content, CategoryId category);

    bool operator==(const Learner&) const = default;
};

/// The learner file's JSON: {"moves":{id:name},"weights":{token:{name:count}}}, compact.
std::string to_json(const Learner& learner);
/// Reads the learner file's JSON (object or two-element array form). The error text names
/// the member or value at fault.
tarvo_base::Result<Learner, std::string> learner_from_json(std::string_view text);

} // namespace tarvo_core::zemry
