#pragma once

// The vault database: the creation script of a new vault (schema version 6) and the table
// definitions that every open creates when missing. The open procedure (migrate.hpp) brings
// any vault to the current version from there.

#include <cstdint>

namespace tarvo_core::vault {

inline constexpr std::int64_t SCHEMA_VERSION = 7;

/// Base tables of a new vault, ending with schema_version '6'. Run once, as one batch.
extern const char* const CREATION_SCRIPT;

/// The JSON default of monitor_configs.enabled_metrics, as a SQL literal.
inline constexpr const char* ENABLED_METRICS_DEFAULT = "'[\"cpu\",\"mem\",\"disk\",\"load\"]'";

/// Tables the open creates when missing, before the column additions.
extern const char* const OPEN_BASE_TABLES;
/// forward_rules, snippet_targets, session_logs and workspaces.
extern const char* const OPEN_FEATURE_TABLES;
/// databases.
extern const char* const OPEN_DATABASES_TABLE;

} // namespace tarvo_core::vault
