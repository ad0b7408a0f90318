#pragma once

// The key browser of key-value engines: one page of a key scan at a time.
// Threading: follows its connection; every call blocks.

#include "db/core/core/companions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::core {

enum class KeyType : std::uint8_t {
    String,
    Bytes,
    Hash,
    List,
    Set,
    SortedSet,
    Json,
    Stream,
    Unknown
};
/// The lower-case name: "string", "bytes", "hash", "list", "set", "sortedset", "json", "stream",
/// "unknown".
const char* key_type_name(KeyType type);

struct KeyEntry {
    std::optional<std::int64_t> ttl;
    std::optional<std::uint64_t> size;
    std::string key;
    std::optional<KeyType> type;
};

struct KeyScanRequest {
    /// None for the first call of a scan.
    std::optional<std::string> cursor;
    /// A key glob.
    std::optional<std::string> pattern;
    /// None means the connection's current database.
    std::optional<std::uint32_t> database;
    std::uint32_t count = 100;
};

struct KeyScanPage {
    std::vector<KeyEntry> keys;
    /// None when the scan is complete.
    std::optional<std::string> next_cursor;
};

class KeyValueApi {
public:
    virtual ~KeyValueApi() = default;
    virtual DbResult<KeyScanPage> scan_keys(const KeyScanRequest& request) = 0;
    virtual DbResult<std::uint64_t> key_count(std::uint32_t database) = 0;
};

} // namespace tarvo_db_core::core
