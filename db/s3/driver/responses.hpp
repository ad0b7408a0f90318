#pragma once

// Readers of the S3 service's XML answers. The XML reader expands no entities beyond the
// five predefined ones and character references, and answers are bounded in size before
// they reach it, so a hostile answer cannot make memory grow. An answer that cannot be
// read fails as an unreadable response.
// Threading: pure functions.

#include "db/core/core/object_store.hpp"
#include "db/s3/error_formatter/error_formatter.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_s3::driver {

namespace core = tarvo_db_core::core;
using error_formatter::S3Failure;

template <typename T> using Read = tarvo_base::Result<T, S3Failure>;

struct BucketsPage {
    std::vector<core::BucketInfo> buckets;
    std::optional<std::string> continuation;
};

struct ListedObject {
    std::optional<std::string> key;
    std::optional<std::int64_t> size;
    std::optional<core::DateTime> last_modified;
    std::optional<std::string> storage_class;
};

struct ObjectsPage {
    std::vector<ListedObject> contents;
    std::vector<std::string> common_prefixes;
    std::optional<std::string> next_token;
    /// Contents whose Key is missing or holds elements rather than text: left out, counted,
    /// and their sizes (0 where a size is no positive number) summed.
    std::size_t unreadable = 0;
    std::uint64_t unreadable_bytes = 0;
};

struct ListedVersion {
    std::optional<std::string> key;
    std::optional<std::string> version_id;
    std::optional<std::int64_t> size;
    std::optional<core::DateTime> last_modified;
    bool is_latest = false;
};

struct VersionsPage {
    std::vector<ListedVersion> versions;
    bool truncated = false;
    std::optional<std::string> next_key_marker;
    std::optional<std::string> next_version_id_marker;
};

Read<BucketsPage> read_buckets(std::string_view body);
Read<ObjectsPage> read_objects(std::string_view body);
Read<VersionsPage> read_versions(std::string_view body);
/// The number of Deleted entries of a DeleteObjects answer.
Read<std::uint64_t> read_deleted_count(std::string_view body);
/// The LocationConstraint text; empty when absent.
Read<std::string> read_location(std::string_view body);
/// The Status text; absent when the answer has none.
Read<std::optional<std::string>> read_versioning(std::string_view body);
/// The first rule with a default decides; absent when undetermined.
Read<std::optional<core::BucketEncryption>> read_encryption(std::string_view body);
Read<std::optional<core::PublicAccessState>> read_public_access(std::string_view body);

/// "2024-05-01T10:20:30.123456Z" (or with an offset), cut to the millisecond at or before
/// the instant; absent when it cannot be read.
std::optional<core::DateTime> parse_iso_time(std::string_view text);
/// "Wed, 01 May 2024 10:20:30 GMT".
std::optional<core::DateTime> parse_http_date(std::string_view text);

} // namespace tarvo_db_s3::driver
