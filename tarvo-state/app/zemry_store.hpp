#pragma once

// The Zemry file: the snippet sorter's learner kept as indented JSON beside the vault file.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-base/result.hpp"
#include "tarvo-core/zemry/learner.hpp"

#include <filesystem>
#include <string>

namespace tarvo_state::zemry_store {

/// The learner of the file; empty when it is missing (silently) or unreadable (with a
/// warning; the file stays where it is).
tarvo_core::zemry::Learner load(const std::filesystem::path& path);

/// The file's text: {"moves": {...}, "weights": {...}} indented by two spaces.
std::string to_text(const tarvo_core::zemry::Learner& learner);
/// Reads the file's text strictly (a key doubled at any level fails).
tarvo_base::Result<tarvo_core::zemry::Learner, std::string> from_text(std::string_view text);

} // namespace tarvo_state::zemry_store
