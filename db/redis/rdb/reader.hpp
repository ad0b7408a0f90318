#pragma once

// A forward-only reader of Redis RDB dump files. It knows at every moment how many bytes it
// has consumed, decodes the length prefix and the special string encodings, reads key names
// in full (LZF-compressed ones too) and skips values without holding them: skipped bytes pass
// through one fixed scratch buffer and compressed values are stepped over by their compressed
// length. Everything it holds is bounded by 16 MiB (one key name). Every failure carries the
// byte offset at which it was found.
//
//   length prefix, by the top two bits of its first byte:
//     00xxxxxx                 6-bit length
//     01xxxxxx xxxxxxxx        14-bit length
//     10000000 [4 bytes BE]    32-bit length      10000001 [8 bytes BE]  64-bit length
//     11xxxxxx                 special encoding: 0 int8, 1 int16, 2 int32, 3 LZF
//
// Threading: one reader per walk; not thread-safe.

#include "db/core/core/companions.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_redis::rdb {

using tarvo_db_core::core::DumpAnalysisError;
template <typename T> using RdbResult = tarvo_base::Result<T, DumpAnalysisError>;

/// The most the reader keeps in memory for one string (a key name, raw or decompressed).
inline constexpr std::uint64_t string_cap = 16 * 1024 * 1024;

/// Where the reader's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Up to `size` bytes; 0 at the end. An error is the I/O error's text.
    virtual tarvo_base::Result<std::size_t, std::string> read(char* into, std::size_t size) = 0;
};

/// A file opened for reading, closed when the source goes.
class FileSource final : public ByteSource {
public:
    /// The open error's text on failure.
    static tarvo_base::Result<std::unique_ptr<FileSource>, std::string> open(
        const std::string& path);
    ~FileSource() override;
    tarvo_base::Result<std::size_t, std::string> read(char* into, std::size_t size) override;
    /// The file's size from its metadata, when it can be read.
    std::optional<std::uint64_t> size() const;

private:
    explicit FileSource(int fd)
        : fd_(fd)
    {
    }
    int fd_;
};

/// Bytes in memory (tests and the fuzz target).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes)
        : bytes_(bytes)
    {
    }
    tarvo_base::Result<std::size_t, std::string> read(char* into, std::size_t size) override;

private:
    std::string_view bytes_;
};

struct LengthOrEncoding {
    enum class Kind : std::uint8_t { Length, Int8, Int16, Int32, Lzf };
    Kind kind = Kind::Length;
    std::uint64_t length = 0;
};

class RdbReader {
public:
    explicit RdbReader(ByteSource& source, std::size_t buffer_size = 8192);

    /// Bytes consumed since the start of the file.
    std::uint64_t pos() const { return pos_; }

    RdbResult<std::uint8_t> read_u8();
    /// Exactly `n` bytes into `into`.
    RdbResult<void> read_exact(void* into, std::size_t n);
    RdbResult<LengthOrEncoding> read_length_or_encoding();
    /// A plain length; a special encoding here is malformed.
    RdbResult<std::uint64_t> read_length();
    RdbResult<std::string> read_raw_bytes(std::uint64_t len);
    /// A string in any encoding, decoded.
    RdbResult<std::string> read_string();
    RdbResult<void> skip(std::uint64_t n);
    RdbResult<void> skip_string();
    /// The trailing 8-byte checksum when there is one; never verified.
    RdbResult<void> try_skip_checksum();

private:
    // Refills the buffer; false at the end of the file.
    RdbResult<bool> fill();

    ByteSource& source_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t pos_ = 0;
    std::vector<char> scratch_;
};

/// Reads a plain count and skips count times `per_entry` strings.
RdbResult<void> skip_string_list(RdbReader& reader, std::uint64_t per_entry);

/// The published LZF format into at most 16 MiB; errors are malformed at `offset`.
RdbResult<std::string> lzf_decompress(
    std::string_view compressed, std::uint64_t expected_length, std::uint64_t offset);

} // namespace tarvo_db_redis::rdb
