#pragma once

// The copy projection of a rebuild and the illustrative lifecycle lines shown before it runs.
// Threading: pure functions over values.

#include "db/sqlite/table_rebuild/capture.hpp"

#include <string>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

struct RebuildCopyIntent {
    std::string identity;
    std::vector<std::string> source_projection;
    std::vector<std::string> replacement_projection;
    bool rowcount = true;
    bool integer_identity = true;
    bool storage_class = true;
    bool exact_integer = true;
    bool real_bits = true;
    bool text_blob_bytes = true;
    bool invalid_utf8_nul = true;

    static RebuildCopyIntent make(std::string identity, std::vector<std::string> const& retained);
};

/// Quoted names joined by ", ".
std::string quoted_projection(std::vector<std::string> const& names);
std::vector<std::string> lifecycle_preview_statements(std::string const& source,
    std::string const& replacement, std::string const& replacement_sql,
    RebuildCopyIntent const& intent, std::vector<IndexCapture> const& indexes);

} // namespace tarvo_db_sqlite::table_rebuild
