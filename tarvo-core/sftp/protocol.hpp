#pragma once

// SFTP version 3 on the wire: packet types, flags, attributes, the encoding of requests and
// the decoding of what a server sends. Pure functions over bytes, no I/O.
//
// Every packet is framed as
//   +----------------+------+---------------------------+
//   | length (u32 BE)| type | type-specific fields ...  |
//   +----------------+------+---------------------------+
// where length counts the type byte and the fields. Requests and replies other than INIT
// and VERSION carry a u32 request id right after the type.
//
// Bad input: decoding never trusts a length or a count from the server. A string longer
// than what is left, a count of names that cannot fit in the packet, or a packet over the
// caller's limit is a DecodeError, found before anything is allocated for it.
// Threading: plain functions and values.

#include "tarvo-base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_core::sftp::protocol {

inline constexpr std::uint32_t VERSION = 3;

enum class PacketType : std::uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Symlink = 20,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

/// Open flags (SSH_FXF_*).
namespace open_flag {
    inline constexpr std::uint32_t READ = 0x01;
    inline constexpr std::uint32_t WRITE = 0x02;
    inline constexpr std::uint32_t APPEND = 0x04;
    inline constexpr std::uint32_t CREAT = 0x08;
    inline constexpr std::uint32_t TRUNC = 0x10;
    inline constexpr std::uint32_t EXCL = 0x20;
} // namespace open_flag

/// Attribute presence flags (SSH_FILEXFER_ATTR_*).
namespace attr_flag {
    inline constexpr std::uint32_t SIZE = 0x01;
    inline constexpr std::uint32_t UIDGID = 0x02;
    inline constexpr std::uint32_t PERMISSIONS = 0x04;
    inline constexpr std::uint32_t ACMODTIME = 0x08;
    inline constexpr std::uint32_t EXTENDED = 0x80000000;
} // namespace attr_flag

/// File type bits of a mode word.
namespace mode {
    inline constexpr std::uint32_t TYPE_MASK = 0170000;
    inline constexpr std::uint32_t REGULAR = 0100000;
    inline constexpr std::uint32_t FOLDER = 0040000;
    inline constexpr std::uint32_t LINK = 0120000;
} // namespace mode

/// Status codes of version 3 (SSH_FX_*).
enum class StatusCode : std::uint32_t {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

/// "Ok", "Eof", "No such file", … ; "Unknown status {n}" past the version 3 codes.
std::string status_text(std::uint32_t code);

/// File attributes; a field is absent when the sender left it out.
struct Attributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> atime;
    std::optional<std::uint32_t> mtime;
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

struct NameEntry {
    std::string filename;
    std::string longname;
    Attributes attrs;
};

struct Status {
    std::uint32_t code = 0;
    std::string message;
    std::string language;
};
struct Handle {
    std::string handle;
};
/// The payload of a DATA reply: the bytes stay in the packet they arrived in.
struct Data {
    std::string packet;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string_view view() const { return std::string_view(packet).substr(offset, length); }
};
struct Names {
    std::vector<NameEntry> entries;
};
struct Attrs {
    Attributes attrs;
};
struct ExtendedReply {
    std::string data;
};
using ReplyBody = std::variant<Status, Handle, Data, Names, Attrs, ExtendedReply>;

/// A reply to the request with id `id`.
struct Reply {
    std::uint32_t id = 0;
    ReplyBody body;
};

/// The server's answer to INIT.
struct Version {
    std::uint32_t version = 0;
    std::vector<std::pair<std::string, std::string>> extensions;
    bool has_extension(std::string_view name, std::string_view data) const;
};

/// The answer to "limits@openssh.com"; 0 means no limit.
struct Limits {
    std::uint64_t max_packet_length = 0;
    std::uint64_t max_read_length = 0;
    std::uint64_t max_write_length = 0;
    std::uint64_t max_open_handles = 0;
};

struct DecodeError {
    std::string what;
};

// ---- Encoding --------------------------------------------------------------------------

/// Builds one framed packet: the length is patched in by `finish`.
class Writer {
public:
    explicit Writer(PacketType type);
    Writer& u8(std::uint8_t value);
    Writer& u32(std::uint32_t value);
    Writer& u64(std::uint64_t value);
    Writer& string(std::string_view bytes);
    Writer& attrs(const Attributes& attrs);
    /// The whole packet, length prefix included.
    std::string finish();

private:
    std::string bytes_;
};

std::string encode_init();
/// A request whose fields are a single path (STAT, LSTAT, OPENDIR, REMOVE, RMDIR,
/// REALPATH, READLINK).
std::string encode_path_request(PacketType type, std::uint32_t id, std::string_view path);
/// A request whose one field is a handle (CLOSE, READDIR, FSTAT).
std::string encode_handle_request(PacketType type, std::uint32_t id, std::string_view handle);
std::string encode_open(
    std::uint32_t id, std::string_view path, std::uint32_t flags, const Attributes& attrs);
std::string encode_read(
    std::uint32_t id, std::string_view handle, std::uint64_t offset, std::uint32_t length);
std::string encode_write(
    std::uint32_t id, std::string_view handle, std::uint64_t offset, std::string_view data);
std::string encode_setstat(std::uint32_t id, std::string_view path, const Attributes& attrs);
std::string encode_mkdir(std::uint32_t id, std::string_view path, const Attributes& attrs);
std::string encode_rename(std::uint32_t id, std::string_view from, std::string_view to);
/// An extended request: its name, then `data` as it is (already encoded fields).
std::string encode_extended(std::uint32_t id, std::string_view name, std::string_view data);
/// "posix-rename@openssh.com" from `from` to `to`.
std::string encode_posix_rename(std::uint32_t id, std::string_view from, std::string_view to);
std::string encode_limits(std::uint32_t id);

// ---- Decoding --------------------------------------------------------------------------

/// Reads big-endian fields of one payload; every read checks what is left.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : bytes_(bytes)
    {
    }
    tarvo_base::Result<std::uint8_t, DecodeError> u8();
    tarvo_base::Result<std::uint32_t, DecodeError> u32();
    tarvo_base::Result<std::uint64_t, DecodeError> u64();
    tarvo_base::Result<std::string, DecodeError> string();
    tarvo_base::Result<Attributes, DecodeError> attrs();
    std::size_t left() const { return bytes_.size() - pos_; }
    std::string_view rest() const { return bytes_.substr(pos_); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

/// Decodes a VERSION payload (the bytes after the length prefix).
tarvo_base::Result<Version, DecodeError> decode_version(std::string_view payload);
/// Decodes a reply payload (the bytes after the length prefix); a DATA reply keeps the
/// payload's storage.
tarvo_base::Result<Reply, DecodeError> decode_reply(std::string payload);
tarvo_base::Result<Limits, DecodeError> decode_limits(std::string_view data);

/// Splits a byte stream into packet payloads. Holds at most one packet that is not yet
/// complete; a length prefix over `max_packet` or under 1 is an error, and the stream is
/// unusable after it.
// Threading: owned by one reader.
class Framer {
public:
    explicit Framer(std::size_t max_packet)
        : max_packet_(max_packet)
    {
    }
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    /// The next complete payload, nothing when more bytes are needed, or an error.
    tarvo_base::Result<std::optional<std::string>, DecodeError> next();
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::size_t max_packet_;
    std::string buffer_;
    std::size_t start_ = 0;
};

} // namespace tarvo_core::sftp::protocol
