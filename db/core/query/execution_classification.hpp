#pragma once

// How risky running a piece of editor text is; ordered by severity for 0..4.

#include <cstdint>

namespace tarvo_db_core::query {

enum class ExecutionClassification : std::uint8_t {
    Metadata,
    Read,
    Write,
    Destructive,
    Admin,
    AdminSafe,
    AdminDestructive,
};

/// The variant name.
const char* execution_classification_name(ExecutionClassification c);

/// The more severe of two classifications (Metadata < Read < Write < Destructive < Admin).
inline ExecutionClassification most_severe(ExecutionClassification a, ExecutionClassification b)
{
    return static_cast<std::uint8_t>(a) >= static_cast<std::uint8_t>(b) ? a : b;
}

} // namespace tarvo_db_core::query
