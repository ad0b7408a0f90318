#pragma once

// A large local file uploaded in parts: CreateMultipartUpload, the parts one after another
// straight from the open file, then CompleteMultipartUpload; any failure aborts the upload.
// The object comes into being only at the complete, whole, so an upload that breaks off (a
// lost connection, the program killed) never leaves a cut-short object under its key, also
// on servers that would keep the bytes of a broken PutObject.
// Threading: blocks the calling thread; the client is shared and unchanged.

#include "db/s3/driver/client.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_db_s3::driver {

/// Files larger than this go up in parts; each part but the last holds at least this much.
inline constexpr std::uint64_t PART_SIZE = 16ULL << 20;
/// The most parts S3 takes for one object.
inline constexpr std::uint64_t MAX_PARTS = 10000;

/// Why an upload in parts failed: the service's answer, or a read of the local file (errno).
struct PartsFailure {
    std::optional<S3Failure> service;
    int read_error = 0;
};

/// Sends the first `length` bytes of the open file `fd` to `key`, in parts of
/// `part_size_for(length)`.
tarvo_base::Result<void, PartsFailure> upload_in_parts(const S3Client& client,
    const std::string& bucket, const std::string& key, int fd, std::uint64_t length,
    const std::optional<std::string>& content_type);

/// The part size for a file of `length` bytes: PART_SIZE, or larger so that no more than
/// MAX_PARTS are needed.
std::uint64_t part_size_for(std::uint64_t length);

} // namespace tarvo_db_s3::driver
