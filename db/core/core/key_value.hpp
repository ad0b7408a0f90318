#pragma once

// The key browser of key-value engines: key scans a page at a time, typed reads and edits of
// single keys and of their members, metadata, bulk reads, ranges and stream consumer groups.
// Every request record is only read by the connection; `database` absent means the
// connection's active database.
// Threading: follows its connection; every call blocks. The cancel flag of a scan may be
// set from any thread.

#include "db/core/core/companions.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    /// None for the first call of a scan; otherwise the previous page's `next_cursor`.
    std::optional<std::string> cursor;
    /// A key glob.
    std::optional<std::string> pattern;
    /// None means the connection's current database.
    std::optional<std::uint32_t> database;
    /// The number of keys asked for per scan call and per page; 0 stands for 100.
    std::uint32_t count = 100;
    /// Only keys of this type; `Unknown` is no filter.
    std::optional<KeyType> key_type {};
};

struct KeyScanPage {
    std::vector<KeyEntry> keys;
    /// None when the scan is complete.
    std::optional<std::string> next_cursor;
    /// How many keys the server was asked to look at for this page.
    std::optional<std::uint64_t> scanned {};
};

/// How the bytes of a read value are to be read.
enum class ValueRepr : std::uint8_t {
    Text,
    Json,
    Binary,
    /// Compact JSON built from a hash, list, set or sorted set.
    Collection,
    /// A compact JSON array of stream entries.
    StreamEntries
};

/// How much of a value a read returned.
struct ValueExtent {
    enum class Kind : std::uint8_t { EntryLimit, Prefix, Complete, TooLarge };
    Kind kind = Kind::Complete;
    std::uint64_t returned_bytes = 0; // EntryLimit, Prefix
    std::uint64_t total_bytes = 0; // Prefix, TooLarge
    std::uint64_t limit_bytes = 0; // TooLarge

    static ValueExtent complete() { return {}; }
    static ValueExtent entry_limit(std::uint64_t returned)
    {
        return { Kind::EntryLimit, returned, 0, 0 };
    }
    static ValueExtent prefix(std::uint64_t total, std::uint64_t returned)
    {
        return { Kind::Prefix, returned, total, 0 };
    }
    static ValueExtent too_large(std::uint64_t total, std::uint64_t limit)
    {
        return { Kind::TooLarge, 0, total, limit };
    }
    bool operator==(const ValueExtent&) const = default;
};

struct KeyGetRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    /// A string value longer than this is reported by its size only.
    std::optional<std::uint64_t> max_bytes;
    bool include_type = false;
    bool include_ttl = false;
    bool preview = false;
};

struct ValuePrefixRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::uint64_t max_bytes = 0;
};

struct BulkGetRequest {
    std::vector<std::string> keys;
    std::optional<std::uint32_t> database;
    bool include_type = false;
    bool include_ttl = false;
    bool preview = false;
};

struct KeyGetResult {
    std::string key;
    std::optional<KeyType> key_type;
    /// Seconds left to live, when asked for and the key has an expiry.
    std::optional<std::int64_t> ttl;
    bool preview = false;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> value;
    ValueRepr repr = ValueRepr::Text;
    ValueExtent extent;
};

struct KeyMetadataRequest {
    std::vector<std::string> keys;
    std::optional<std::uint32_t> database;
    bool include_encoding = false;
};

struct KeyMetadata {
    std::string key;
    std::optional<std::int64_t> ttl;
    std::optional<std::uint64_t> memory_bytes;
    std::optional<std::string> encoding;
    bool exists = false;
};

struct ZSetMember {
    std::string member;
    double score = 0;
    bool operator==(const ZSetMember&) const = default;
};

struct ZSetRangeRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    /// Rank of the first member.
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    /// Highest score first.
    bool reverse = false;
};

struct ZSetRangePage {
    std::vector<ZSetMember> members;
    /// Members of the whole sorted set.
    std::uint64_t total = 0;
};

struct StreamEntry {
    std::string id;
    std::vector<std::pair<std::string, std::string>> fields;
    bool operator==(const StreamEntry&) const = default;
};

struct StreamRangeRequest {
    std::string key;
    /// Entry ids or the range markers "-" and "+"; `start` is always the lower bound.
    std::string start;
    std::string end;
    std::optional<std::uint32_t> database;
    std::uint64_t count = 0;
    /// Newest first.
    bool reverse = false;
};

struct StreamRangePage {
    std::vector<StreamEntry> entries;
    /// Entries of the whole stream.
    std::uint64_t total = 0;
};

struct StreamConsumerGroup {
    std::string name;
    std::vector<std::string> consumers;
    std::uint64_t pending = 0;
    /// Empty when unknown.
    std::string last_delivered_id;
    /// How long the group's oldest pending entry has waited since it was last delivered.
    std::optional<std::uint64_t> oldest_pending_idle_ms;
};

struct StreamPendingEntry {
    std::string id;
    std::string consumer;
    std::uint64_t idle_ms = 0;
    std::uint64_t delivery_count = 0;
    bool operator==(const StreamPendingEntry&) const = default;
};

enum class SetCondition : std::uint8_t { Always, IfAbsent, IfPresent };

struct KeySetRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::string value;
    std::optional<std::uint64_t> ttl_seconds;
    bool keep_ttl = false;
    SetCondition condition = SetCondition::Always;
};

struct KeyRequest {
    std::string key;
    std::optional<std::uint32_t> database;
};

struct KeyExpireRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::uint64_t seconds = 0;
};

struct KeyRenameRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::string new_key;
};

struct KeysDeleteRequest {
    std::vector<std::string> keys;
    std::optional<std::uint32_t> database;
};

struct HashSetRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<std::pair<std::string, std::string>> pairs;
};

struct HashDeleteRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<std::string> fields;
};

struct ListSetRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::int64_t index = 0;
    std::string value;
};

struct ListPushRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<std::string> values;
    /// Append at the tail, else at the head.
    bool tail = false;
};

struct ListRemoveRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::int64_t count = 0;
    std::string value;
};

struct MembersRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<std::string> members;
};

struct ZSetAddRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<ZSetMember> members;
};

struct StreamTrim {
    /// The most entries the stream keeps.
    std::uint64_t count = 0;
    bool approximate = false;
};

struct StreamAddRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<std::pair<std::string, std::string>> pairs;
    /// Absent lets the server pick the id.
    std::optional<std::string> id;
    std::optional<StreamTrim> max_len;
};

struct StreamDeleteRequest {
    std::string key;
    std::optional<std::uint32_t> database;
    std::vector<std::string> ids;
};

struct StreamGroupsRequest {
    std::string key;
    std::optional<std::uint32_t> database;
};

struct StreamPendingRequest {
    std::string key;
    std::string group;
    std::uint64_t count = 0;
    std::optional<std::uint32_t> database;
};

struct StreamClaimRequest {
    std::string key;
    std::string group;
    std::string consumer;
    std::uint64_t min_idle_ms = 0;
    std::vector<std::string> ids;
    std::optional<std::uint32_t> database;
};

/// Eight capability flags in one byte; an engine that implements every operation sets all.
using KeyValueFeatures = std::uint8_t;
inline constexpr KeyValueFeatures all_key_value_features = 0xFF;

/// A scan's stop flag: the caller keeps one reference and may set it from any thread.
using ScanCancelFlag = std::shared_ptr<std::atomic<bool>>;

/// The key-value interface of a connection. Engines override what they offer; the others
/// answer `NotSupported`.
class KeyValueApi {
public:
    virtual ~KeyValueApi() = default;
    virtual DbResult<KeyScanPage> scan_keys(const KeyScanRequest& request) = 0;
    virtual DbResult<KeyScanPage> scan_keys_with_cancel(
        const KeyScanRequest& request, const ScanCancelFlag& cancel);
    virtual DbResult<KeyGetResult> get_key(const KeyGetRequest& request);
    virtual DbResult<void> set_key(const KeySetRequest& request);
    virtual DbResult<bool> delete_key(const KeyRequest& request);
    virtual DbResult<bool> exists_key(const KeyRequest& request);
    virtual DbResult<std::uint64_t> key_count(std::optional<std::uint32_t> database) = 0;
    virtual DbResult<KeyType> key_type(const KeyRequest& request);
    virtual DbResult<std::optional<std::int64_t>> key_ttl(const KeyRequest& request);
    virtual DbResult<bool> expire_key(const KeyExpireRequest& request);
    virtual DbResult<bool> persist_key(const KeyRequest& request);
    virtual DbResult<void> rename_key(const KeyRenameRequest& request);
    virtual DbResult<std::vector<std::optional<KeyGetResult>>> bulk_get(
        const BulkGetRequest& request);
    virtual DbResult<void> hash_set(const HashSetRequest& request);
    virtual DbResult<bool> hash_delete(const HashDeleteRequest& request);
    virtual DbResult<void> list_set(const ListSetRequest& request);
    virtual DbResult<void> list_push(const ListPushRequest& request);
    virtual DbResult<bool> list_remove(const ListRemoveRequest& request);
    virtual DbResult<bool> set_add(const MembersRequest& request);
    virtual DbResult<bool> set_remove(const MembersRequest& request);
    virtual DbResult<bool> zset_add(const ZSetAddRequest& request);
    virtual DbResult<bool> zset_remove(const MembersRequest& request);
    virtual DbResult<std::string> stream_add(const StreamAddRequest& request);
    virtual DbResult<std::uint64_t> stream_delete(const StreamDeleteRequest& request);
    virtual KeyValueFeatures features() const { return 0; }
    virtual DbResult<std::vector<KeyMetadata>> key_metadata(const KeyMetadataRequest& request);
    virtual DbResult<std::uint64_t> delete_keys(const KeysDeleteRequest& request);
    virtual DbResult<KeyGetResult> get_value_prefix(const ValuePrefixRequest& request);
    virtual DbResult<ZSetRangePage> zset_range(const ZSetRangeRequest& request);
    virtual DbResult<StreamRangePage> stream_range(const StreamRangeRequest& request);
    virtual DbResult<std::vector<StreamConsumerGroup>> stream_groups(
        const StreamGroupsRequest& request);
    virtual DbResult<std::vector<StreamPendingEntry>> stream_pending(
        const StreamPendingRequest& request);
    virtual DbResult<std::vector<std::string>> stream_claim(const StreamClaimRequest& request);
};

} // namespace tarvo_db_core::core
