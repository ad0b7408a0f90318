/*
 * Turns requests into framed bytes and server bytes into typed replies. Outgoing, the encode_
 * functions chain Writer calls in wire order and finish() fills in the length. Incoming, Framer
 * cuts the stream into payloads without their length prefix, and decode_version or decode_reply
 * reads one through a Reader. Each Reader call moves a shared position forward, so fields must be
 * read in wire order. A failed read leaves the decoder at once through TRY, and no partial reply
 * gets out.
 */
#include "tarvo-core/sftp/protocol.hpp"

#include <fmt/format.h>

namespace tarvo_core::sftp::protocol {

using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    // The smallest encoded NAME entry: two empty strings and empty attribute flags.
    constexpr std::size_t MIN_NAME_ENTRY = 4 + 4 + 4;
    // The smallest extended attribute pair: two empty strings.
    constexpr std::size_t MIN_EXTENDED_PAIR = 4 + 4;

    DecodeError error(std::string what)
    {
        return DecodeError { std::move(what) };
    }

} // namespace

std::string status_text(std::uint32_t code)
{
    // The code is the index, so the order must follow StatusCode: 3 gives "Permission denied", 9
    // is past the end and gives "Unknown status 9".
    static constexpr const char* TEXTS[] = { "Ok", "Eof", "No such file", "Permission denied",
        "Failure", "Bad message", "No connection", "Connection lost", "Operation unsupported" };
    if (code < std::size(TEXTS))
        return TEXTS[code];
    return fmt::format("Unknown status {}", code);
}

bool Version::has_extension(std::string_view name, std::string_view data) const
{
    // Name and data must both match exactly: an extension announced with data "1" is not found
    // when asked for with "2".
    for (const auto& [n, d] : extensions)
        if (n == name && d == data)
            return true;
    return false;
}

// ---- Writer ----------------------------------------------------------------------------

Writer::Writer(PacketType type)
{
    // Four bytes held free for the length, which is known only in finish(); the type byte follows
    // them.
    bytes_.assign(4, '\0');
    bytes_.push_back(static_cast<char>(type));
}

Writer& Writer::u8(std::uint8_t value)
{
    bytes_.push_back(static_cast<char>(value));
    return *this;
}

Writer& Writer::u32(std::uint32_t value)
{
    // Highest byte first, each cast keeping the low eight bits: 0x01020304 goes out as 01 02 03
    // 04.
    const char b[4] = { static_cast<char>(value >> 24), static_cast<char>(value >> 16),
        static_cast<char>(value >> 8), static_cast<char>(value) };
    bytes_.append(b, 4);
    return *this;
}

Writer& Writer::u64(std::uint64_t value)
{
    u32(static_cast<std::uint32_t>(value >> 32));
    return u32(static_cast<std::uint32_t>(value));
}

Writer& Writer::string(std::string_view bytes)
{
    // The length goes before the bytes and there is no terminator, so zero bytes inside are kept.
    // The field has 32 bits, so the input must be shorter than 4 GiB.
    u32(static_cast<std::uint32_t>(bytes.size()));
    bytes_.append(bytes);
    return *this;
}

Writer& Writer::attrs(const Attributes& a)
{
    // The flag word tells the receiver which fields follow, so flags and fields must agree and
    // keep this order. Permissions 0600 alone give 00 00 00 04, then 00 00 01 80.
    std::uint32_t flags = 0;
    if (a.size)
        flags |= attr_flag::SIZE;
    // One flag covers both ids, so a uid without a gid is left out, and the other way round. The
    // two times below go in pairs as well.
    if (a.uid && a.gid)
        flags |= attr_flag::UIDGID;
    if (a.permissions)
        flags |= attr_flag::PERMISSIONS;
    if (a.atime && a.mtime)
        flags |= attr_flag::ACMODTIME;
    u32(flags);
    if (flags & attr_flag::SIZE)
        u64(*a.size);
    if (flags & attr_flag::UIDGID)
        u32(*a.uid).u32(*a.gid);
    if (flags & attr_flag::PERMISSIONS)
        u32(*a.permissions);
    if (flags & attr_flag::ACMODTIME)
        u32(*a.atime).u32(*a.mtime);
    return *this;
}

// The length leaves out its own four bytes. The buffer is moved out, so a Writer makes one packet
// and is spent.
std::string Writer::finish()
{
    const auto length = static_cast<std::uint32_t>(bytes_.size() - 4);
    bytes_[0] = static_cast<char>(length >> 24);
    bytes_[1] = static_cast<char>(length >> 16);
    bytes_[2] = static_cast<char>(length >> 8);
    bytes_[3] = static_cast<char>(length);
    return std::move(bytes_);
}

std::string encode_init()
{
    // INIT has no request id; the version stands in its place. The packet is 9 bytes long and its
    // length field says 5.
    return Writer(PacketType::Init).u32(VERSION).finish();
}

std::string encode_path_request(PacketType type, std::uint32_t id, std::string_view path)
{
    return Writer(type).u32(id).string(path).finish();
}

std::string encode_handle_request(PacketType type, std::uint32_t id, std::string_view handle)
{
    return Writer(type).u32(id).string(handle).finish();
}

std::string encode_open(
    std::uint32_t id, std::string_view path, std::uint32_t flags, const Attributes& attrs)
{
    return Writer(PacketType::Open).u32(id).string(path).u32(flags).attrs(attrs).finish();
}

std::string encode_read(
    std::uint32_t id, std::string_view handle, std::uint64_t offset, std::uint32_t length)
{
    return Writer(PacketType::Read).u32(id).string(handle).u64(offset).u32(length).finish();
}

std::string encode_write(
    std::uint32_t id, std::string_view handle, std::uint64_t offset, std::string_view data)
{
    // The data carries its own length. With a 4-byte handle and 10 bytes of data the packet is 4 +
    // 1 + 4 + 8 + 8 + 14 = 39 bytes and its length field says 35.
    return Writer(PacketType::Write).u32(id).string(handle).u64(offset).string(data).finish();
}

std::string encode_setstat(std::uint32_t id, std::string_view path, const Attributes& attrs)
{
    return Writer(PacketType::Setstat).u32(id).string(path).attrs(attrs).finish();
}

std::string encode_mkdir(std::uint32_t id, std::string_view path, const Attributes& attrs)
{
    return Writer(PacketType::Mkdir).u32(id).string(path).attrs(attrs).finish();
}

std::string encode_rename(std::uint32_t id, std::string_view from, std::string_view to)
{
    return Writer(PacketType::Rename).u32(id).string(from).string(to).finish();
}

std::string encode_extended(std::uint32_t id, std::string_view name, std::string_view data)
{
    // finish() counts only the type, the id and the name, and `data` is added without a length of
    // its own, so the prefix has to be written again. A 1-byte name gives 10 at first; 3 bytes of
    // data make it 13.
    std::string packet = Writer(PacketType::Extended).u32(id).string(name).finish();
    packet.append(data);
    const auto length = static_cast<std::uint32_t>(packet.size() - 4);
    packet[0] = static_cast<char>(length >> 24);
    packet[1] = static_cast<char>(length >> 16);
    packet[2] = static_cast<char>(length >> 8);
    packet[3] = static_cast<char>(length);
    return packet;
}

std::string encode_posix_rename(std::uint32_t id, std::string_view from, std::string_view to)
{
    // `from` and `to` follow as two separate strings, each with its length, not wrapped in one
    // data string.
    return Writer(PacketType::Extended)
        .u32(id)
        .string("posix-rename@openssh.com")
        .string(from)
        .string(to)
        .finish();
}

std::string encode_limits(std::uint32_t id)
{
    return Writer(PacketType::Extended).u32(id).string("limits@openssh.com").finish();
}

// ---- Reader ----------------------------------------------------------------------------

Result<std::uint8_t, DecodeError> Reader::u8()
{
    if (left() < 1)
        return fail(error("truncated packet"));
    return static_cast<std::uint8_t>(bytes_[pos_++]);
}

Result<std::uint32_t, DecodeError> Reader::u32()
{
    // Checked before the position moves, so a failed read of this field consumes nothing.
    if (left() < 4)
        return fail(error("truncated packet"));
    // Read as unsigned: a plain char of 0x80 or more could turn negative and spoil the upper bits.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
    pos_ += 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | std::uint32_t(p[3]);
}

Result<std::uint64_t, DecodeError> Reader::u64()
{
    // Two statements fix the order, high half first; inside one expression the compiler could
    // choose either order.
    const std::uint64_t high = TRY(u32());
    const std::uint64_t low = TRY(u32());
    return (high << 32) | low;
}

Result<std::string, DecodeError> Reader::string()
{
    const std::uint32_t length = TRY(u32());
    // left() no longer counts the four length bytes here. Comparing against it, rather than adding
    // to the position, cannot overflow.
    if (length > left())
        return fail(
            error(fmt::format("a string of {} bytes in a packet with {} left", length, left())));
    // A copy, so the result may outlive the payload the Reader looks at.
    std::string out(bytes_.substr(pos_, length));
    pos_ += length;
    return out;
}

Result<Attributes, DecodeError> Reader::attrs()
{
    Attributes a;
    // Mirrors the order of Writer::attrs. Fields whose flag is clear stay empty and take no bytes.
    const std::uint32_t flags = TRY(u32());
    if (flags & attr_flag::SIZE)
        a.size = TRY(u64());
    if (flags & attr_flag::UIDGID) {
        a.uid = TRY(u32());
        a.gid = TRY(u32());
    }
    if (flags & attr_flag::PERMISSIONS)
        a.permissions = TRY(u32());
    if (flags & attr_flag::ACMODTIME) {
        a.atime = TRY(u32());
        a.mtime = TRY(u32());
    }
    // The pairs are read and dropped. They must still be consumed, or the next entry of a NAME
    // reply would start in the middle of them.
    if (flags & attr_flag::EXTENDED) {
        const std::uint32_t count = TRY(u32());
        // Dividing avoids the overflow that multiplying a count from the server could bring. With
        // 20 bytes left at most 20 / 8 = 2 pairs fit.
        if (count > left() / MIN_EXTENDED_PAIR)
            return fail(error(fmt::format("{} extended attributes cannot fit", count)));
        for (std::uint32_t i = 0; i < count; ++i) {
            TRY(string());
            TRY(string());
        }
    }
    return a;
}

// ---- Decoding --------------------------------------------------------------------------

Result<Version, DecodeError> decode_version(std::string_view payload)
{
    Reader r(payload);
    const std::uint8_t type = TRY(r.u8());
    if (type != static_cast<std::uint8_t>(PacketType::Version))
        return fail(error(fmt::format("expected the server's version, got packet type {}", type)));
    Version v;
    v.version = TRY(r.u32());
    // The packet carries no count of extensions; pairs run to the end of the payload, and a name
    // without its data is an error.
    while (r.left() > 0) {
        if (v.extensions.size() >= payload.size() / MIN_EXTENDED_PAIR)
            return fail(error("too many extensions"));
        std::string name = TRY(r.string());
        std::string data = TRY(r.string());
        v.extensions.emplace_back(std::move(name), std::move(data));
    }
    return v;
}

Result<Reply, DecodeError> decode_reply(std::string payload)
{
    // The Reader only views `payload`, so the string must stay in place until the last read; just
    // the Data case moves it away.
    Reader r(payload);
    const std::uint8_t type = TRY(r.u8());
    Reply reply;
    reply.id = TRY(r.u32());
    switch (static_cast<PacketType>(type)) {
    case PacketType::Status: {
        Status s;
        s.code = TRY(r.u32());
        // Version 3 servers may leave out the message and language tag.
        if (r.left() > 0)
            s.message = TRY(r.string());
        if (r.left() > 0)
            s.language = TRY(r.string());
        reply.body = std::move(s);
        return reply;
    }
    case PacketType::Handle: {
        Handle h;
        h.handle = TRY(r.string());
        // 256 bytes is the longest handle that version 3 allows.
        if (h.handle.size() > 256)
            return fail(error(fmt::format("a handle of {} bytes", h.handle.size())));
        reply.body = std::move(h);
        return reply;
    }
    case PacketType::Data: {
        const std::uint32_t length = TRY(r.u32());
        if (length > r.left())
            return fail(
                error(fmt::format("{} bytes of data in a packet with {} left", length, r.left())));
        Data d;
        // Worked out before the move below, while the Reader's view is still good. After the type,
        // the id and the length the data starts at 1 + 4 + 4 = 9. Keeping the packet spares a copy
        // of the file bytes.
        d.offset = payload.size() - r.left();
        d.length = length;
        d.packet = std::move(payload);
        reply.body = std::move(d);
        return reply;
    }
    case PacketType::Name: {
        const std::uint32_t count = TRY(r.u32());
        // Comes before reserve(), so a false count cannot ask for a huge allocation. With 30 bytes
        // left at most 30 / 12 = 2 names are accepted.
        if (count > r.left() / MIN_NAME_ENTRY)
            return fail(error(fmt::format("{} names cannot fit in the packet", count)));
        Names n;
        n.entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            NameEntry e;
            e.filename = TRY(r.string());
            e.longname = TRY(r.string());
            e.attrs = TRY(r.attrs());
            n.entries.push_back(std::move(e));
        }
        reply.body = std::move(n);
        return reply;
    }
    case PacketType::Attrs: {
        Attrs a;
        a.attrs = TRY(r.attrs());
        reply.body = std::move(a);
        return reply;
    }
    case PacketType::ExtendedReply: {
        ExtendedReply e;
        // Kept undecoded, because its layout depends on the request that was sent; decode_limits
        // reads the answer to encode_limits.
        e.data = std::string(r.rest());
        reply.body = std::move(e);
        return reply;
    }
    default:
        // Also reached by request types and by VERSION, which has no request id and goes through
        // decode_version.
        return fail(error(fmt::format("unexpected packet type {}", type)));
    }
}

Result<Limits, DecodeError> decode_limits(std::string_view data)
{
    Reader r(data);
    Limits l;
    // Four numbers in wire order, 32 bytes in all. Shorter data is an error, and bytes after them
    // are ignored.
    l.max_packet_length = TRY(r.u64());
    l.max_read_length = TRY(r.u64());
    l.max_write_length = TRY(r.u64());
    l.max_open_handles = TRY(r.u64());
    return l;
}

Result<std::optional<std::string>, DecodeError> Framer::next()
{
    if (buffered() < 4) {
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        return std::optional<std::string> {};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16)
        | (std::size_t(p[2]) << 8) | std::size_t(p[3]);
    // The length counts the type byte, so a real packet has at least 1.
    if (length == 0)
        return fail(error("an empty packet"));
    // Tested as soon as the prefix is there, before the body is waited for. start_ does not move
    // on an error, so a further call meets the same prefix and fails again.
    if (length > max_packet_)
        return fail(
            error(fmt::format("a packet of {} bytes, over the limit of {}", length, max_packet_)));
    // Nothing is consumed yet; the prefix is read again on the next call, after more bytes were
    // fed.
    if (buffered() - 4 < length)
        return std::optional<std::string> {};
    // One call gives one payload and several may be buffered, so the caller repeats next() until
    // it returns nothing.
    std::string payload = buffer_.substr(start_ + 4, length);
    start_ += 4 + length;
    // Compact once the consumed part outweighs what is left.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > buffer_.size() / 2) {
        // Waiting until more than half is consumed keeps the moving cheap: with 100 bytes buffered
        // and 60 consumed, 40 are moved to the front, while at 40 consumed nothing is moved.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return std::optional<std::string>(std::move(payload));
}

} // namespace tarvo_core::sftp::protocol
