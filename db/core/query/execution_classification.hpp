#pragma once

// How risky running a piece of editor text is; ordered by severity for 0..4. Where a
// classification is held against a ceiling, `severity_level` orders all seven, with AdminSafe
// below Admin.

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

/// The severity level of a classification: Metadata 0, Read 1, Write 2, Destructive 3,
/// AdminSafe 4, Admin 5, AdminDestructive 6.
inline int severity_level(ExecutionClassification c)
{
    switch (c) {
    case ExecutionClassification::Metadata:
        return 0;
    case ExecutionClassification::Read:
        return 1;
    case ExecutionClassification::Write:
        return 2;
    case ExecutionClassification::Destructive:
        return 3;
    case ExecutionClassification::AdminSafe:
        return 4;
    case ExecutionClassification::Admin:
        return 5;
    case ExecutionClassification::AdminDestructive:
        return 6;
    }
    return 6;
}

/// An operation is within a ceiling when it is the ceiling or its severity level is at most
/// the ceiling's.
inline bool within_ceiling(ExecutionClassification c, ExecutionClassification ceiling)
{
    return c == ceiling || severity_level(c) <= severity_level(ceiling);
}

} // namespace tarvo_db_core::query
