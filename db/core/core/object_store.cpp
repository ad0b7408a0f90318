/*
 * Answers object-store operations that an engine has not implemented with a not-supported error,
 * which callers read from the result like any other failure. Each default ignores its arguments,
 * hands its own name to one shared helper and wraps the error in std::unexpected; no request is
 * made and no state is touched. Listing buckets, listing objects and downloading have no default:
 * they are pure virtual and must come from the engine's class.
 */
#include "db/core/core/object_store.hpp"

#include "db/core/core/error.hpp"

namespace tarvo_db_core::core {

namespace {

    // The name is a literal typed at each call, so it does not follow a rename of the method. For
    // "presign" the message reads "presign is not supported by this store".
    DbError refused(const char* operation)
    {
        return DbError::not_supported(std::string(operation) + " is not supported by this store");
    }

} // namespace

DbResult<ObjectMetadata> ObjectStoreConnection::head_object(const std::string&, const std::string&)
{
    return std::unexpected(refused("head_object"));
}

DbResult<std::vector<std::uint8_t>> ObjectStoreConnection::get_object(
    const std::string&, const std::string&)
{
    return std::unexpected(refused("get_object"));
}

// Refuses an empty range too, since the bounds are not looked at; the empty answer the declaration
// describes has to come from an override.
DbResult<std::vector<std::uint8_t>> ObjectStoreConnection::get_object_range(
    const std::string&, const std::string&, std::uint64_t, std::uint64_t)
{
    return std::unexpected(refused("get_object_range"));
}

DbResult<void> ObjectStoreConnection::put_object(const std::string&, const std::string&,
    std::vector<std::uint8_t>, const std::optional<std::string>&)
{
    return std::unexpected(refused("put_object"));
}

DbResult<void> ObjectStoreConnection::upload_object(const std::string&, const std::string&,
    const std::filesystem::path&, const std::optional<std::string>&)
{
    return std::unexpected(refused("upload_object"));
}

DbResult<void> ObjectStoreConnection::delete_object(const std::string&, const std::string&)
{
    return std::unexpected(refused("delete_object"));
}

DbResult<std::uint64_t> ObjectStoreConnection::delete_prefix(const std::string&, const std::string&)
{
    return std::unexpected(refused("delete_prefix"));
}

DbResult<void> ObjectStoreConnection::copy_object(
    const std::string&, const std::string&, const std::string&)
{
    return std::unexpected(refused("copy_object"));
}

DbResult<std::string> ObjectStoreConnection::presign(
    const std::string&, const std::string&, PresignMethod, std::chrono::nanoseconds)
{
    return std::unexpected(refused("presign"));
}

DbResult<BucketDetails> ObjectStoreConnection::get_bucket_details(const std::string&)
{
    return std::unexpected(refused("get_bucket_details"));
}

DbResult<BucketSizeEstimate> ObjectStoreConnection::estimate_bucket_size(
    const std::string&, std::uint64_t)
{
    return std::unexpected(refused("estimate_bucket_size"));
}

DbResult<std::vector<ObjectVersionInfo>> ObjectStoreConnection::list_object_versions(
    const std::string&, const std::string&)
{
    return std::unexpected(refused("list_object_versions"));
}

// The refusal is the error of the result, not an entry in the list of warnings, which stands for a
// bucket that was created.
DbResult<std::vector<std::string>> ObjectStoreConnection::create_bucket(
    const std::string&, BucketCreateOptions)
{
    return std::unexpected(refused("create_bucket"));
}

DbResult<void> ObjectStoreConnection::delete_bucket(const std::string&)
{
    return std::unexpected(refused("delete_bucket"));
}

} // namespace tarvo_db_core::core
