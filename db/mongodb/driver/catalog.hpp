#pragma once

// What a collection is made of: its indexes and the field tree learnt from a sample of its
// documents, and the write-right probe's reading of a connectionStatus reply.
// Threading: the readers run under the caller's client lock.

#include "db/core/core/traits.hpp"
#include "db/core/data/profiles.hpp"
#include "db/mongodb/driver/bson.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo_db_mongodb::driver {

using CollectionIndexKeyKind = tarvo_db_core::core::CollectionIndexKeyKind;
using CollectionIndexInfo = tarvo_db_core::core::CollectionIndexInfo;
using FieldInfo = tarvo_db_core::core::FieldInfo;

/// The indexes of a collection, in listing order; absent when the listing failed or kept none.
std::optional<std::vector<CollectionIndexInfo>> fetch_collection_indexes(
    mongoc_client_t& client, const std::string& database, const std::string& collection);
/// One index description of a listIndexes reply.
CollectionIndexInfo index_info_of(const bson_t& index);

struct FieldStats {
    std::optional<std::map<std::string, FieldStats>> children;
    std::unordered_map<std::string, std::uint32_t> type_counts;
    std::uint32_t count = 0;
};

struct FlattenedFieldInfo {
    std::string path;
    std::string common_type;
    std::optional<float> occurrence_rate;
    std::size_t child_count = 0;
};

void collect_field_stats(
    const bson_t& document, std::map<std::string, FieldStats>& stats, std::size_t depth = 0);
FieldInfo build_field_info(const std::string& name, const FieldStats& stats, float total);
void flatten_field_infos(const std::vector<FieldInfo>& fields,
    const std::optional<std::string>& parent, std::vector<FlattenedFieldInfo>& out);
/// Every value of a document with its dotted path, type name and cell value; a field's own
/// entry precedes those of its sub-fields.
void collect_sampled_fields(const bson_t& document, const std::string& prefix, std::size_t depth,
    std::vector<tarvo_db_core::data::SampledField>& out);
/// The field tree of a random sample (a limited find when $sample fails); never fails.
std::vector<FieldInfo> sample_collection_fields(mongoc_client_t& client,
    const std::string& database, const std::string& collection, std::int32_t size);

/// The write right that a connectionStatus reply (with privileges) and a hello reply tell.
tarvo_db_core::core::WritePrivilege write_privilege_of(
    const bson_t* connection_status, const bson_t* hello);

} // namespace tarvo_db_mongodb::driver
