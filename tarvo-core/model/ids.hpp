#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::model {

/// A 128-bit UUID, its 16 bytes in their usual order. Compared and ordered byte by byte.
// Threading: plain value.
struct Uuid {
    std::array<std::uint8_t, 16> bytes {};

    /// A fresh random (version 4) UUID from the OpenSSL random source.
    static Uuid new_v4();
    /// Parses the 32-digit form, the hyphenated form (8-4-4-4-12), the hyphenated form in
    /// braces and the hyphenated form behind "urn:uuid:" (prefix in any case); digits in
    /// either case. Returns the reason on failure.
    static std::optional<Uuid> parse(std::string_view text, std::string* why = nullptr);

    /// 32 lower-case hexadecimal digits, no hyphens: the form kept in vault columns.
    std::string row_text() const;
    /// The 36-character lower-case hyphenated form used in JSON.
    std::string json_text() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

/// A UUID typed by what it names, so one kind of identifier cannot stand for another.
template <typename Tag> struct Id {
    Uuid uuid;

    static Id new_v4() { return Id { Uuid::new_v4() }; }
    friend auto operator<=>(const Id&, const Id&) = default;
};

struct HostTag;
struct GroupTag;
struct KeyTag;
struct CredentialTag;
struct SnippetTag;
struct DatabaseTag;
struct ForwardTag;
struct SessionTag;
struct TerminalTag;

using HostId = Id<HostTag>;
using GroupId = Id<GroupTag>;
using KeyId = Id<KeyTag>;
using CredentialId = Id<CredentialTag>;
using SnippetId = Id<SnippetTag>;
using DatabaseId = Id<DatabaseTag>;
using ForwardId = Id<ForwardTag>;
using SessionId = Id<SessionTag>;
using TerminalId = Id<TerminalTag>;

/// The one-line debugging text of a session id: "SessionId(" + hyphenated form + ")".
std::string debug_text(const SessionId& id);
/// The multi-line debugging text: the UUID on its own line, indented by four spaces and
/// followed by a comma, the closing parenthesis on the next line.
std::string debug_text_pretty(const SessionId& id);

} // namespace tarvo_core::model

template <> struct std::hash<tarvo_core::model::Uuid> {
    std::size_t operator()(const tarvo_core::model::Uuid& u) const noexcept
    {
        // The bytes are random; folding the two halves is enough.
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | u.bytes[i];
            b = (b << 8) | u.bytes[i + 8];
        }
        return std::hash<std::uint64_t> {}(a ^ (b * 0x9e3779b97f4a7c15ULL));
    }
};

template <typename Tag> struct std::hash<tarvo_core::model::Id<Tag>> {
    std::size_t operator()(const tarvo_core::model::Id<Tag>& id) const noexcept
    {
        return std::hash<tarvo_core::model::Uuid> {}(id.uuid);
    }
};
