/*
 * Checks the raw bytes of a MongoDB wire message and the BSON inside it, returning an error text
 * for the first fault found and nothing when the bytes pass. A message goes through its header
 * length and opcode, then through the check for that reply format, which runs the document walk on
 * each document before looking up fields in it. That order matters: the field lookup repeats the
 * walk's steps without bounds checks of its own. Offsets are byte positions in the span passed in,
 * and nothing is copied or kept between calls.
 */
#include "db/mongodb/driver/reply_check.hpp"

#include <fmt/format.h>

#include <cstring>
#include <vector>

namespace tarvo_db_mongodb::driver {

namespace {

    constexpr std::int32_t op_reply = 1;
    constexpr std::int32_t op_compressed = 2012;
    constexpr std::int32_t op_msg = 2013;
    constexpr std::size_t header_bytes = 16;
    constexpr std::uint32_t checksum_present = 1u << 0;
    constexpr std::uint32_t more_to_come = 1u << 1;
    // Bits 0 to 15 must be known to the reader; bits above may be ignored.
    constexpr std::uint32_t required_bits = 0xffffu;

    // Builds the number from little-endian bytes, highest first: 10 01 00 00 gives 0x110, which is
    // 272, and FF FF FF FF gives -1. The shifts run on an unsigned value so that a set top bit
    // doesn't overflow. The caller must already know that four bytes exist at `at`.
    std::int32_t int32_at(std::span<const std::uint8_t> b, std::size_t at)
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | b[at + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(v);
    }

    using Fault = std::optional<std::string>;

    // A cstring from `at` within `end`: the offset past its NUL, or nothing.
    std::optional<std::size_t> past_cstring(
        std::span<const std::uint8_t> b, std::size_t at, std::size_t end)
    {
        // Needs `at` <= `end`, since the subtraction is unsigned. When they are equal the search
        // covers no bytes and finds nothing, so callers may pass an offset that sits exactly on
        // the end.
        const void* nul = std::memchr(b.data() + at, 0, end - at);
        if (!nul)
            return std::nullopt;
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - b.data()) + 1;
    }

    // A length-prefixed string (int32 length counting its NUL, then the bytes): the offset
    // past it, or nothing.
    std::optional<std::size_t> past_string(
        std::span<const std::uint8_t> b, std::size_t at, std::size_t end)
    {
        // Five bytes is the smallest string: the length and a lone NUL. This also makes the
        // four-byte read below legal.
        if (end - at < 5)
            return std::nullopt;
        const auto len = int32_at(b, at);
        // The signed test comes first, so a negative length never reaches the cast, where it would
        // turn into a huge size.
        if (len < 1 || static_cast<std::size_t>(len) > end - at - 4)
            return std::nullopt;
        // For the text "ok" the length is 3, so the offset moves by 4 + 3 = 7 and the byte before
        // it must be the NUL. NULs inside the text are accepted, because the length and not the
        // first NUL decides where it ends.
        const std::size_t after = at + 4 + static_cast<std::size_t>(len);
        if (b[after - 1] != 0)
            return std::nullopt;
        return after;
    }

    // The fixed size of an element's value, or nothing for the variable ones.
    std::optional<std::size_t> fixed_size(std::uint8_t type)
    {
        switch (type) {
        case 0x01: // double
        case 0x09: // UTC datetime
        case 0x11: // timestamp
        case 0x12: // int64
            return 8;
        case 0x06: // undefined
        case 0x0A: // null
        case 0xFF: // min key
        case 0x7F: // max key
            // Zero is a real size here and differs from nothing: these elements end right after
            // their key.
            return 0;
        case 0x07: // ObjectId
            return 12;
        case 0x08: // boolean
            return 1;
        case 0x10: // int32
            return 4;
        case 0x13: // decimal128
            return 16;
        default:
            return std::nullopt;
        }
    }

    // One entry per document entered and not yet closed. A child's length is checked against its
    // parent's end before it is pushed, so closing the child can't leave the position beyond the
    // parent's end.
    struct Open {
        std::size_t end; // offset of the document's closing NUL
        std::size_t scope_end; // for a code-with-scope's scope: where the element must end
    };

} // namespace

// Needs only the number from the header, so a length can be judged without the rest of the
// message. The lower bound is compared as signed, which also rejects negative lengths and makes
// the unsigned comparison after it exact.
std::optional<std::string> check_reply_length(std::int32_t length)
{
    if (length < static_cast<std::int32_t>(header_bytes))
        return fmt::format("The server sent a malformed reply: its length says {} bytes", length);
    if (static_cast<std::uint32_t>(length) > max_reply_bytes)
        return fmt::format(
            "The server sent a reply of {} bytes, more than the {} bytes a reply may have", length,
            max_reply_bytes);
    return std::nullopt;
}

// Walks the document without recursion: a stack of the documents open around the element
// read now, at most `nesting` + 1 deep.
std::optional<std::string> check_document(
    std::span<const std::uint8_t> b, std::size_t nesting, std::size_t* size)
{
    const auto malformed = [](std::string_view what) -> Fault {
        return fmt::format("The server sent a malformed document: {}", what);
    };
    // The smallest document is five bytes, a length and a closing NUL; the length read below
    // relies on this.
    if (b.size() < 5)
        return malformed("it is shorter than a document");
    const auto top = int32_at(b, 0);
    // Bytes after the document are allowed, because callers pass everything that remains and step
    // on by the size reported back.
    if (top < 5 || static_cast<std::size_t>(top) > b.size())
        return malformed(
            fmt::format("its length says {} bytes where {} bytes were received", top, b.size()));
    // The end is the offset of the last byte: a 5-byte document ends at 4, which is where reading
    // starts, so it closes on the first round. The zero means there is no code-with-scope length
    // to compare.
    std::vector<Open> open { { static_cast<std::size_t>(top) - 1, 0 } };
    std::size_t at = 4;
    while (!open.empty()) {
        const auto end = open.back().end;
        // Each step below is bounded by `end`, so the position can meet it but not jump over it.
        if (at == end) {
            if (b[at] != 0)
                return malformed("a document does not end where its length says");
            const auto scope_end = open.back().scope_end;
            open.pop_back();
            ++at;
            // The scope document was bounded by its parent only. Here its real end must equal the
            // end the element's total length promised, so a scope that is too short or too long
            // fails.
            if (scope_end && at != scope_end)
                return malformed("a code-with-scope length does not match its parts");
            continue;
        }
        const std::uint8_t type = b[at];
        const auto key_end = past_cstring(b, at + 1, end);
        if (!key_end)
            return malformed("a field name runs past its document");
        at = *key_end;
        if (auto fixed = fixed_size(type)) {
            if (end - at < *fixed)
                return malformed("a value runs past its document");
            at += *fixed;
            continue;
        }
        std::optional<std::size_t> after;
        switch (type) {
        case 0x02: // string
        case 0x0D: // JavaScript code
        case 0x0E: // symbol
            after = past_string(b, at, end);
            break;
        case 0x0C: // DBPointer: a string and an ObjectId
            after = past_string(b, at, end);
            // Resetting the result on a short ObjectId sends this case to the shared failure test
            // after the switch.
            if (after && end - *after >= 12)
                after = *after + 12;
            else
                after.reset();
            break;
        case 0x0B: // regular expression: two cstrings
            after = past_cstring(b, at, end);
            if (after)
                after = past_cstring(b, *after, end);
            break;
        case 0x05: { // binary: int32 length, subtype, bytes
            // Leaving with no result counts as a failure after the switch. A length of 0 is valid
            // and takes just the five bytes of length and subtype.
            if (end - at < 5)
                break;
            const auto len = int32_at(b, at);
            if (len >= 0 && static_cast<std::size_t>(len) <= end - at - 5)
                after = at + 5 + static_cast<std::size_t>(len);
            break;
        }
        case 0x03: // document
        case 0x04: // array
        case 0x0F: { // code with scope: int32 total, string, document
            std::size_t doc_at = at;
            std::size_t scope_end = 0;
            if (type == 0x0F) {
                // The smallest parts: 4 bytes of total length, a 5-byte empty string and a 5-byte
                // empty document, 14 in all. The total counts its own four bytes.
                if (end - at < 4 + 5 + 5)
                    return malformed("a code-with-scope value runs past its document");
                const auto total = int32_at(b, at);
                if (total < 14 || static_cast<std::size_t>(total) > end - at)
                    return malformed("a code-with-scope value runs past its document");
                scope_end = at + static_cast<std::size_t>(total);
                const auto code_end = past_string(b, at + 4, scope_end);
                if (!code_end)
                    return malformed("a code-with-scope value runs past its document");
                doc_at = *code_end;
            }
            // Tested before the push. With a limit of 2 the top document and two levels inside it
            // fit, and a third level is refused. This bounds the stack however deep the input
            // goes.
            if (open.size() > nesting)
                return fmt::format("The server sent a document nested more than {} levels deep",
                    nesting > max_document_nesting ? max_document_nesting : nesting);
            if (end - doc_at < 5)
                return malformed("an embedded document runs past its parent");
            const auto len = int32_at(b, doc_at);
            if (len < 5 || static_cast<std::size_t>(len) > end - doc_at)
                return malformed("an embedded document runs past its parent");
            open.push_back({ doc_at + static_cast<std::size_t>(len) - 1, scope_end });
            // Moves past the child's length only; the loop then reads the child's elements and
            // returns to the parent when the child closes.
            at = doc_at + 4;
            continue;
        }
        default:
            return malformed(fmt::format("it holds an element of unknown type 0x{:02x}", type));
        }
        if (!after)
            return malformed("a value runs past its document");
        at = *after;
    }
    // Written only on success, so callers must not use the size after a fault.
    if (size)
        *size = static_cast<std::size_t>(top);
    return std::nullopt;
}

namespace {

    struct Field {
        std::uint8_t type = 0;
        /// Where its value starts in the document.
        std::size_t at = 0;
    };

    // A field of a sound document's top level, by its key.
    std::optional<Field> top_field(std::span<const std::uint8_t> doc, std::string_view wanted)
    {
        const auto end = static_cast<std::size_t>(int32_at(doc, 0)) - 1;
        std::size_t at = 4;
        while (at < end) {
            const std::uint8_t type = doc[at];
            const auto key_end = *past_cstring(doc, at + 1, end);
            // Leaves out the type byte and the NUL: with the type at 4 and key "ok", the key ends
            // at 8, and 8 - 4 - 2 = 2 characters.
            const std::string_view key(
                reinterpret_cast<const char*>(doc.data()) + at + 1, key_end - at - 2);
            if (key == wanted)
                return Field { type, key_end };
            at = key_end;
            if (auto fixed = fixed_size(type)) {
                at += *fixed;
                continue;
            }
            switch (type) {
            case 0x02:
            case 0x0D:
            case 0x0E:
                at = *past_string(doc, at, end);
                break;
            case 0x0C:
                at = *past_string(doc, at, end) + 12;
                break;
            case 0x0B:
                at = *past_cstring(doc, *past_cstring(doc, at, end), end);
                break;
            case 0x05:
                // The binary length leaves out its own four bytes and the subtype, hence the 5;
                // the lengths in the default case include themselves.
                at += 5 + static_cast<std::size_t>(int32_at(doc, at));
                break;
            default: // documents, arrays and code with scope start with their length
                at += static_cast<std::size_t>(int32_at(doc, at));
                break;
            }
        }
        return std::nullopt;
    }

    // Accepts a number or boolean under the key and ignores its value, so a reply reporting a
    // failed command with ok: 0 passes too.
    bool has_ok_field(std::span<const std::uint8_t> doc)
    {
        const auto ok = top_field(doc, "ok");
        return ok
            && (ok->type == 0x01 || ok->type == 0x08 || ok->type == 0x10 || ok->type == 0x12
                || ok->type == 0x13);
    }

    // libmongoc copies a cursor's namespace as a string whatever its type: one of another
    // type aborts the program.
    Fault check_cursor(std::span<const std::uint8_t> body)
    {
        const auto cursor = top_field(body, "cursor");
        // A reply without a cursor document, or with a cursor lacking a namespace, has nothing to
        // check here and passes.
        if (!cursor || cursor->type != 0x03)
            return std::nullopt;
        // The span starts at the embedded document's own length, so it can be searched like a
        // top-level one; bytes after it are not read.
        const auto ns = top_field(body.subspan(cursor->at), "ns");
        if (ns && ns->type != 0x02)
            return std::string(
                "The server sent a malformed reply: its cursor's namespace is not a string");
        return std::nullopt;
    }

    Fault no_success_field()
    {
        return std::string("The server sent a reply without a success field (\"ok\")");
    }

    Fault check_op_msg(std::span<const std::uint8_t> m)
    {
        // Header, flags and at least one section kind byte: 21 bytes.
        if (m.size() < header_bytes + 4 + 1)
            return std::string("The server sent a malformed reply: it has no sections");
        const auto flags = static_cast<std::uint32_t>(int32_at(m, header_bytes));
        // Only the low 16 bits can fail: 0x4 is refused, while 0x10000 is ignored.
        if (flags & required_bits & ~(checksum_present | more_to_come))
            return fmt::format(
                "The server sent a malformed reply: unknown required flags 0x{:x}", flags);
        std::size_t end = m.size();
        if (flags & checksum_present) {
            if (end < header_bytes + 4 + 1 + 4)
                return std::string("The server sent a malformed reply: its checksum is cut off");
            // The checksum trails the sections. Without this cut its bytes would be read as
            // another section.
            end -= 4;
        }
        std::size_t at = header_bytes + 4;
        bool has_body = false;
        while (at < end) {
            const std::uint8_t kind = m[at++];
            if (kind == 0) {
                if (has_body)
                    return std::string("The server sent a malformed reply: two body sections");
                std::size_t size = 0;
                const auto doc = m.subspan(at, end - at);
                // Must come before the two field checks, which rely on a sound document. The size
                // it yields is also what moves the position to the next section.
                if (auto fault = check_document(doc, max_reply_nesting, &size))
                    return fault;
                if (!has_ok_field(doc))
                    return no_success_field();
                if (auto fault = check_cursor(doc))
                    return fault;
                has_body = true;
                at += size;
            } else if (kind == 1) {
                if (end - at < 4)
                    return std::string("The server sent a malformed reply: a section is cut off");
                const auto len = int32_at(m, at);
                // The length counts itself, so 5 leaves room for just an empty name's NUL.
                if (len < 5 || static_cast<std::size_t>(len) > end - at)
                    return fmt::format("The server sent a malformed reply: a section's length "
                                       "says {} bytes where {} bytes remain",
                        len, end - at);
                const std::size_t section_end = at + static_cast<std::size_t>(len);
                auto doc_at = past_cstring(m, at + 4, section_end);
                if (!doc_at)
                    return std::string(
                        "The server sent a malformed reply: a section's name runs past it");
                // Each accepted document is at least 5 bytes and fits in what is left, so the loop
                // advances and stops exactly at the section's end. These documents need no success
                // field; only the body does.
                while (*doc_at < section_end) {
                    std::size_t size = 0;
                    if (auto fault = check_document(
                            m.subspan(*doc_at, section_end - *doc_at), max_reply_nesting, &size))
                        return fault;
                    *doc_at += size;
                }
                at = section_end;
            } else {
                return fmt::format(
                    "The server sent a malformed reply: a section of unknown kind {}", kind);
            }
        }
        if (!has_body)
            return std::string("The server sent a malformed reply: it has no body section");
        return std::nullopt;
    }

    Fault check_op_reply(std::span<const std::uint8_t> m)
    {
        // Header, flags, 64-bit cursor id, starting position and document count: 36 bytes. The
        // count is the last of them, at offset 32.
        constexpr std::size_t fixed = header_bytes + 4 + 8 + 4 + 4;
        if (m.size() < fixed)
            return std::string("The server sent a malformed reply: it is cut off");
        const auto returned = int32_at(m, header_bytes + 16);
        if (returned < 1)
            return no_success_field();
        std::size_t at = fixed;
        // A count larger than the data ends early, because the check fails once no bytes are left.
        // Only the first document must carry the success field and have its cursor checked.
        for (std::int32_t i = 0; i < returned; ++i) {
            std::size_t size = 0;
            if (auto fault = check_document(m.subspan(at), max_reply_nesting, &size))
                return fault;
            if (i == 0 && !has_ok_field(m.subspan(at)))
                return no_success_field();
            if (i == 0)
                if (auto fault = check_cursor(m.subspan(at)))
                    return fault;
            at += size;
        }
        if (at != m.size())
            return std::string(
                "The server sent a malformed reply: its documents do not fill its length");
        return std::nullopt;
    }

} // namespace

// The header size is tested first because the length and the opcode at offset 12 are read from it.
// The declared length must then equal the span exactly, so the caller passes one whole message
// with nothing after it.
std::optional<std::string> check_reply(std::span<const std::uint8_t> m)
{
    if (m.size() < header_bytes)
        return std::string("The server sent a malformed reply: it is shorter than a header");
    if (auto fault = check_reply_length(int32_at(m, 0)))
        return fault;
    if (static_cast<std::size_t>(int32_at(m, 0)) != m.size())
        return std::string("The server sent a malformed reply: its length does not match");
    const auto opcode = int32_at(m, 12);
    if (opcode == op_msg)
        return check_op_msg(m);
    if (opcode == op_reply)
        return check_op_reply(m);
    if (opcode == op_compressed)
        return std::string("The server sent a compressed reply, though none was asked for");
    return fmt::format("The server sent a reply of unknown opcode {}", opcode);
}

} // namespace tarvo_db_mongodb::driver
