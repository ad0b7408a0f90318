#pragma once

// The pieces of a key-scan page: the SCAN command, the page's names without duplicates, and
// the entries with their types (from the type filter, or from one pipeline of TYPE commands).
// A page ends when it holds the batch count of names, after 1000 SCAN commands or after
// 500 ms, whichever comes first, so that a page stays short even when the filters drop most
// keys.
// Threading: pure.

#include "db/core/core/key_value.hpp"
#include "db/redis/driver/routines.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_redis::driver {

inline constexpr std::uint64_t max_scans_per_page = 1000;
inline constexpr std::chrono::milliseconds page_budget { 500 };

/// SCAN cursor [MATCH pattern] COUNT count [TYPE type].
Command scan_command(std::uint64_t cursor, const std::optional<std::string>& pattern,
    std::uint64_t count, const std::optional<std::string>& type_name);

/// The SCAN TYPE argument of a key type; none for `Unknown`.
std::optional<std::string> scan_type_name(core::KeyType type);

/// The names of one page in the order first seen, each once.
class ScanPageKeys {
public:
    void extend(std::vector<std::string> batch);
    std::size_t size() const { return keys_.size(); }
    std::vector<std::string> into_keys() { return std::move(keys_); }

private:
    /// The free slot for a name of hash `hash`; none when the name is held already.
    std::optional<std::size_t> free_slot(std::uint64_t hash, std::string_view name) const;
    void grow(std::size_t names);

    std::vector<std::string> keys_;
    // An open-addressing table, at most half full: per slot a position in `keys_` in the low
    // 32 bits and the high 32 bits of the name's hash above it (all ones when empty), so that a
    // probe compares names only when their hashes agree. Names are never copied.
    std::vector<std::uint64_t> slots_;
};

std::vector<core::KeyEntry> key_entries_of_type(std::vector<std::string> names, core::KeyType type);
/// Names and their TYPE replies paired by position. A count mismatch or a refused TYPE is an
/// error.
DbResult<std::vector<core::KeyEntry>> key_entries_with_types(
    std::vector<std::string> names, const std::vector<Value>& replies);

/// The scan's request settings: batch count (0 means 100), pattern (empty means none) and
/// the type filter's SCAN TYPE name.
struct ScanSettings {
    std::uint64_t count = 100;
    std::optional<std::string> pattern;
    std::optional<std::string> type_name;
    static ScanSettings of(const core::KeyScanRequest& request);
};

/// The SCAN reply (cursor, names); the names are moved out of the reply.
ClientResult<std::pair<std::uint64_t, std::vector<std::string>>> read_scan_reply(Value&& v);
/// The same of a reply read as a name page, or as a value when it had another shape (checked
/// for server errors first).
ClientResult<std::pair<std::uint64_t, std::vector<std::string>>> read_scan_reply(
    std::variant<client::NamePage, Value>&& reply);

} // namespace tarvo_db_redis::driver
