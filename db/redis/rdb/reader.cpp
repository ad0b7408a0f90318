#include "db/redis/rdb/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_db_redis::rdb {

namespace {

    DumpAnalysisError malformed(std::string message, std::uint64_t offset)
    {
        return DumpAnalysisError::malformed(std::move(message), offset);
    }

    DumpAnalysisError lzf_error(std::string message, std::uint64_t offset)
    {
        return malformed(std::move(message), offset);
    }

    std::string cap_text()
    {
        return std::to_string(string_cap);
    }

} // namespace

tarvo_base::Result<std::unique_ptr<FileSource>, std::string> FileSource::open(
    const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return tarvo_base::fail(fmt::format("{} (os error {})", std::strerror(errno), errno));
    return std::unique_ptr<FileSource>(new FileSource(fd));
}

FileSource::~FileSource()
{
    ::close(fd_);
}

tarvo_base::Result<std::size_t, std::string> FileSource::read(char* into, std::size_t size)
{
    for (;;) {
        const auto n = ::read(fd_, into, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        return tarvo_base::fail(fmt::format("{} (os error {})", std::strerror(errno), errno));
    }
}

std::optional<std::uint64_t> FileSource::size() const
{
    struct stat st { };
    if (::fstat(fd_, &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

tarvo_base::Result<std::size_t, std::string> MemorySource::read(char* into, std::size_t size)
{
    const auto n = std::min(size, bytes_.size());
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

RdbReader::RdbReader(ByteSource& source, std::size_t buffer_size)
    : source_(source)
    , buffer_(buffer_size)
    , scratch_(std::max<std::size_t>(buffer_size, 8192))
{
}

RdbResult<bool> RdbReader::fill()
{
    begin_ = 0;
    end_ = 0;
    auto n = source_.read(buffer_.data(), buffer_.size());
    if (!n)
        return tarvo_base::fail(DumpAnalysisError::io(std::move(n.error())));
    end_ = *n;
    return *n > 0;
}

RdbResult<std::uint8_t> RdbReader::read_u8()
{
    if (begin_ == end_ && !TRY(fill()))
        return tarvo_base::fail(malformed("unexpected end of file", pos_));
    ++pos_;
    return static_cast<std::uint8_t>(buffer_[begin_++]);
}

RdbResult<void> RdbReader::read_exact(void* into, std::size_t n)
{
    const std::uint64_t start = pos_;
    auto* out = static_cast<char*>(into);
    std::size_t got = 0;
    while (got < n) {
        if (begin_ == end_ && !TRY(fill())) {
            pos_ = start;
            return tarvo_base::fail(malformed("unexpected end of file", start));
        }
        const auto take = std::min(n - got, end_ - begin_);
        std::memcpy(out + got, buffer_.data() + begin_, take);
        begin_ += take;
        got += take;
    }
    pos_ += n;
    return {};
}

RdbResult<LengthOrEncoding> RdbReader::read_length_or_encoding()
{
    const std::uint64_t at = pos_;
    const std::uint8_t b = TRY(read_u8());
    using K = LengthOrEncoding::Kind;
    switch (b >> 6) {
    case 0:
        return LengthOrEncoding { K::Length, static_cast<std::uint64_t>(b & 0x3F) };
    case 1: {
        const std::uint8_t next = TRY(read_u8());
        return LengthOrEncoding { K::Length, (static_cast<std::uint64_t>(b & 0x3F) << 8) | next };
    }
    case 2: {
        if (b != 0x80 && b != 0x81)
            return tarvo_base::fail(
                malformed(fmt::format("unsupported length prefix 0x{:02X}", b), at));
        unsigned char bytes[8];
        const std::size_t n = b == 0x80 ? 4 : 8;
        TRY(read_exact(bytes, n));
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = (v << 8) | bytes[i];
        return LengthOrEncoding { K::Length, v };
    }
    default:
        switch (b & 0x3F) {
        case 0:
            return LengthOrEncoding { K::Int8, 0 };
        case 1:
            return LengthOrEncoding { K::Int16, 0 };
        case 2:
            return LengthOrEncoding { K::Int32, 0 };
        case 3:
            return LengthOrEncoding { K::Lzf, 0 };
        default:
            return tarvo_base::fail(
                malformed(fmt::format("unsupported special string encoding {}", b & 0x3F), at));
        }
    }
}

RdbResult<std::uint64_t> RdbReader::read_length()
{
    const auto l = TRY(read_length_or_encoding());
    if (l.kind != LengthOrEncoding::Kind::Length)
        return tarvo_base::fail(
            malformed("expected a plain length, found a special string encoding", pos_));
    return l.length;
}

RdbResult<std::string> RdbReader::read_raw_bytes(std::uint64_t len)
{
    if (len > string_cap)
        return tarvo_base::fail(malformed(
            fmt::format("string length {} exceeds the {}-byte cap", len, cap_text()), pos_));
    std::string out(static_cast<std::size_t>(len), '\0');
    TRY(read_exact(out.data(), out.size()));
    return out;
}

RdbResult<std::string> RdbReader::read_string()
{
    const auto l = TRY(read_length_or_encoding());
    using K = LengthOrEncoding::Kind;
    switch (l.kind) {
    case K::Length:
        return read_raw_bytes(l.length);
    case K::Int8: {
        std::int8_t v = 0;
        TRY(read_exact(&v, 1));
        return std::to_string(v);
    }
    case K::Int16: {
        unsigned char b[2];
        TRY(read_exact(b, 2));
        return std::to_string(static_cast<std::int16_t>(b[0] | (b[1] << 8)));
    }
    case K::Int32: {
        unsigned char b[4];
        TRY(read_exact(b, 4));
        const std::uint32_t u = static_cast<std::uint32_t>(b[0])
            | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16)
            | (static_cast<std::uint32_t>(b[3]) << 24);
        return std::to_string(static_cast<std::int32_t>(u));
    }
    case K::Lzf: {
        const auto clen = TRY(read_length());
        const auto ulen = TRY(read_length());
        if (ulen > string_cap)
            return tarvo_base::fail(malformed(
                fmt::format("LZF uncompressed length {} exceeds the {}-byte cap", ulen, cap_text()),
                pos_));
        const auto compressed = TRY(read_raw_bytes(clen));
        return lzf_decompress(compressed, ulen, pos_);
    }
    }
    return std::string();
}

RdbResult<void> RdbReader::skip(std::uint64_t n)
{
    // What is buffered is stepped over; the rest passes through the scratch buffer.
    const auto buffered = std::min<std::uint64_t>(n, end_ - begin_);
    begin_ += static_cast<std::size_t>(buffered);
    pos_ += buffered;
    n -= buffered;
    while (n > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch_.size()));
        auto got = source_.read(scratch_.data(), want);
        if (!got)
            return tarvo_base::fail(DumpAnalysisError::io(std::move(got.error())));
        if (*got == 0)
            return tarvo_base::fail(
                malformed("unexpected end of file while skipping a value", pos_));
        pos_ += *got;
        n -= *got;
    }
    return {};
}

RdbResult<void> RdbReader::skip_string()
{
    const auto l = TRY(read_length_or_encoding());
    using K = LengthOrEncoding::Kind;
    switch (l.kind) {
    case K::Length:
        return skip(l.length);
    case K::Int8:
        return skip(1);
    case K::Int16:
        return skip(2);
    case K::Int32:
        return skip(4);
    case K::Lzf: {
        const auto clen = TRY(read_length());
        TRY(read_length());
        return skip(clen);
    }
    }
    return {};
}

RdbResult<void> RdbReader::try_skip_checksum()
{
    char sum[8];
    std::size_t got = 0;
    while (got < sizeof sum) {
        if (begin_ == end_ && !TRY(fill()))
            return {}; // written without a checksum
        const auto take = std::min(sizeof sum - got, end_ - begin_);
        begin_ += take;
        got += take;
    }
    pos_ += sizeof sum;
    return {};
}

RdbResult<void> skip_string_list(RdbReader& reader, std::uint64_t per_entry)
{
    const auto n = TRY(reader.read_length());
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < per_entry; ++j)
            TRY(reader.skip_string());
    return {};
}

RdbResult<std::string> lzf_decompress(
    std::string_view in, std::uint64_t expected, std::uint64_t offset)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(expected));
    std::size_t i = 0;
    const auto exceeds = [&] {
        return lzf_error(fmt::format("LZF output exceeds the {}-byte cap", cap_text()), offset);
    };
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i++]);
        if (c < 0x20) {
            const std::size_t run = c + 1u;
            if (run > in.size() - i)
                return tarvo_base::fail(
                    lzf_error("LZF literal run reads past end of compressed input", offset));
            if (out.size() + run > string_cap)
                return tarvo_base::fail(exceeds());
            out.append(in.substr(i, run));
            i += run;
            continue;
        }
        std::size_t len = c >> 5;
        if (len == 7) {
            if (i >= in.size())
                return tarvo_base::fail(
                    lzf_error("LZF back-reference length byte missing", offset));
            len += static_cast<unsigned char>(in[i++]);
        }
        if (i >= in.size())
            return tarvo_base::fail(lzf_error("LZF back-reference offset byte missing", offset));
        const std::size_t distance
            = (static_cast<std::size_t>(c & 0x1F) << 8) + static_cast<unsigned char>(in[i++]);
        if (distance >= out.size())
            return tarvo_base::fail(
                lzf_error("LZF back-reference points before the start of the output", offset));
        if (out.size() + len + 2 > string_cap)
            return tarvo_base::fail(exceeds());
        std::size_t from = out.size() - distance - 1;
        for (std::size_t k = 0; k < len + 2; ++k)
            out.push_back(out[from++]);
    }
    if (out.size() != expected)
        return tarvo_base::fail(
            lzf_error(fmt::format("LZF decompressed length {} does not match the "
                                  "declared length {}",
                          out.size(), expected),
                offset));
    return out;
}

} // namespace tarvo_db_redis::rdb
