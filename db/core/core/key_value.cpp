/*
 * Supplies the fallback behaviour of the key-value interface, so an engine overrides only the
 * operations it offers. A call that reaches a fallback touches no server and returns a failed
 * result of kind `NotSupported` whose text names the method. Scanning differs: the cancellable
 * form falls back to the engine's own `scan_keys`, which is pure virtual, as is `key_count`, so
 * neither has a body here.
 */
#include "db/core/core/key_value.hpp"

namespace tarvo_db_core::core {

const char* key_type_name(KeyType type)
{
    // There is no `default` label, so compilers that check enum switches can report a newly added
    // type; a value outside the enum still ends at "unknown".
    switch (type) {
    case KeyType::String:
        return "string";
    case KeyType::Bytes:
        return "bytes";
    case KeyType::Hash:
        return "hash";
    case KeyType::List:
        return "list";
    case KeyType::Set:
        return "set";
    case KeyType::SortedSet:
        return "sortedset";
    case KeyType::Json:
        return "json";
    case KeyType::Stream:
        return "stream";
    case KeyType::Unknown:
        break;
    }
    return "unknown";
}

} // namespace tarvo_db_core::core

namespace tarvo_db_core::core {

namespace {

    // Puts the method name first, so `get_key` yields "get_key of the key-value interface is not
    // supported by this driver".
    DbError key_value_unsupported(const char* operation)
    {
        return DbError::not_supported(
            std::string(operation) + " of the key-value interface is not supported by this driver");
    }

} // namespace

DbResult<KeyScanPage> KeyValueApi::scan_keys_with_cancel(
    const KeyScanRequest& request, const ScanCancelFlag& cancel)
{
    // A null flag means the scan can't be cancelled. The flag is read once, before the scan
    // starts; an engine that should stop midway has to override this method.
    if (cancel && cancel->load())
        return tarvo_base::fail(DbError::cancelled());
    return scan_keys(request);
}

// `#name` turns the method name into the error text. A `Result` type with a comma outside
// parentheses would split into extra macro arguments.
#define TARVO_KV_UNSUPPORTED(Result, name, Request)                                                \
    DbResult<Result> KeyValueApi::name(const Request&)                                             \
    {                                                                                              \
        return tarvo_base::fail(key_value_unsupported(#name));                                     \
    }

// Result and request types must match the class declaration exactly, or the definition won't
// compile.
TARVO_KV_UNSUPPORTED(KeyGetResult, get_key, KeyGetRequest)
TARVO_KV_UNSUPPORTED(void, set_key, KeySetRequest)
TARVO_KV_UNSUPPORTED(bool, delete_key, KeyRequest)
TARVO_KV_UNSUPPORTED(bool, exists_key, KeyRequest)
TARVO_KV_UNSUPPORTED(KeyType, key_type, KeyRequest)
TARVO_KV_UNSUPPORTED(std::optional<std::int64_t>, key_ttl, KeyRequest)
TARVO_KV_UNSUPPORTED(bool, expire_key, KeyExpireRequest)
TARVO_KV_UNSUPPORTED(bool, persist_key, KeyRequest)
TARVO_KV_UNSUPPORTED(void, rename_key, KeyRenameRequest)
TARVO_KV_UNSUPPORTED(std::vector<std::optional<KeyGetResult>>, bulk_get, BulkGetRequest)
TARVO_KV_UNSUPPORTED(void, hash_set, HashSetRequest)
TARVO_KV_UNSUPPORTED(bool, hash_delete, HashDeleteRequest)
TARVO_KV_UNSUPPORTED(void, list_set, ListSetRequest)
TARVO_KV_UNSUPPORTED(void, list_push, ListPushRequest)
TARVO_KV_UNSUPPORTED(bool, list_remove, ListRemoveRequest)
TARVO_KV_UNSUPPORTED(bool, set_add, MembersRequest)
TARVO_KV_UNSUPPORTED(bool, set_remove, MembersRequest)
TARVO_KV_UNSUPPORTED(bool, zset_add, ZSetAddRequest)
TARVO_KV_UNSUPPORTED(bool, zset_remove, MembersRequest)
TARVO_KV_UNSUPPORTED(std::string, stream_add, StreamAddRequest)
TARVO_KV_UNSUPPORTED(std::uint64_t, stream_delete, StreamDeleteRequest)
TARVO_KV_UNSUPPORTED(std::vector<KeyMetadata>, key_metadata, KeyMetadataRequest)
TARVO_KV_UNSUPPORTED(std::uint64_t, delete_keys, KeysDeleteRequest)
TARVO_KV_UNSUPPORTED(KeyGetResult, get_value_prefix, ValuePrefixRequest)
TARVO_KV_UNSUPPORTED(ZSetRangePage, zset_range, ZSetRangeRequest)
TARVO_KV_UNSUPPORTED(StreamRangePage, stream_range, StreamRangeRequest)
TARVO_KV_UNSUPPORTED(std::vector<StreamConsumerGroup>, stream_groups, StreamGroupsRequest)
TARVO_KV_UNSUPPORTED(std::vector<StreamPendingEntry>, stream_pending, StreamPendingRequest)
TARVO_KV_UNSUPPORTED(std::vector<std::string>, stream_claim, StreamClaimRequest)

#undef TARVO_KV_UNSUPPORTED

} // namespace tarvo_db_core::core
