#pragma once

// The Redis dump analyser: one walk of an RDB file that reports where its bytes go, by value
// type, by key prefix and by largest key. Sizes are each key record's footprint in the file
// (type byte, key and value). Memory does not grow with the file: values are skipped, the top
// list holds 500 keys and the prefix table 10,000 prefixes plus "(other)"; the key names and
// prefixes it keeps are clipped to their first 1 KiB.
// Threading: stateless; `analyze` runs on the calling thread and calls both callbacks there.

#include "db/core/core/companions.hpp"
#include "db/redis/rdb/reader.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_redis::rdb {

namespace core = tarvo_db_core::core;

inline constexpr std::size_t top_key_limit = 500;
inline constexpr std::size_t prefix_limit = 10'000;
/// The most of a key name or prefix kept in the report.
inline constexpr std::size_t kept_text_limit = 1024;

class RdbAnalyzer final : public core::DumpAnalyzer {
public:
    std::string display_name() const override { return "Redis RDB"; }
    std::vector<std::string> file_extensions() const override { return { "rdb" }; }
    std::string size_caveat() const override;
    tarvo_base::Result<core::DumpReport, DumpAnalysisError> analyze(
        const std::string& path, const Progress& progress, const Cancel& cancel) const override;
};

/// The walk of an open reader, from the header to the end-of-file opcode.
tarvo_base::Result<core::DumpReport, DumpAnalysisError> analyze_reader(RdbReader& reader,
    std::optional<std::uint64_t> file_size, const core::DumpAnalyzer::Progress& progress,
    const core::DumpAnalyzer::Cancel& cancel);

/// The prefix a key counts under: up to and including its first ':', '.', '/' or '|'; the
/// whole name when it has none and is at most 32 bytes; "(no prefix)" otherwise.
std::string key_prefix(std::string_view name);

} // namespace tarvo_db_redis::rdb
