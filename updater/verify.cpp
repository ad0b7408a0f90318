/*
 * Decides whether a downloaded file is the one an offer describes. Control runs through
 * verify_file, which stops at the first check that fails. It decodes the key and the four-line
 * signature text, compares the release named in the comment with the one the offer leads it to
 * expect, then reads the file once. Length, checksum, the signature over the BLAKE2b digest and
 * the signature over the comment follow, in that order. The claimed comment counts as proven only
 * after that last check.
 */
#include "updater/verify.hpp"

#include "tarvo-base/text.hpp"
#include "updater/detail/digest.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace updater::verify {

namespace {

    using Bytes = std::vector<std::uint8_t>;

    // The blank at the end belongs to the prefix, so it is not part of the signed comment.
    constexpr std::string_view TRUSTED = "trusted comment: ";

    // Decodes padded base64 and skips no characters: with null for both the ignore list and the
    // end pointer, libsodium refuses blanks and leftovers. The text's own length is room enough,
    // since four characters give at most three bytes; the 74 bytes of a signature line take 100
    // characters.
    std::optional<Bytes> base64(std::string_view text)
    {
        if (text.empty())
            return std::nullopt;
        Bytes out(text.size());
        std::size_t size = 0;
        if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size,
                nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0)
            return std::nullopt;
        out.resize(size);
        return out;
    }

    struct PublicKey {
        std::array<std::uint8_t, 8> key_id;
        std::array<std::uint8_t, 32> key;
    };

    //  signature line, 74 bytes:  "E" | "d"/"D" | key id (8) | Ed25519 signature (64)
    struct Signature {
        bool prehashed = false;
        std::array<std::uint8_t, 8> key_id;
        std::array<std::uint8_t, 64> signature;
        std::string trusted_comment; // line 3 after its prefix, untouched
        std::array<std::uint8_t, 64> global;
    };

    std::optional<PublicKey> read_key(std::string_view text)
    {
        auto bytes = base64(text);
        // 2 + 8 + 32 = 42 bytes. The exact length has to be settled before the copies below, which
        // read at fixed offsets.
        if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E'
            || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
            return std::nullopt;
        PublicKey key;
        std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
        std::memcpy(key.key.data(), bytes->data() + 10, 32);
        return key;
    }

    // Splits at line feeds and drops one carriage return before each. A final line feed adds no
    // empty line: "a\nb\n" gives two lines, "a\n\n" gives "a" and an empty one. The views point
    // into the given text and must not outlive it.
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            auto end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return lines;
    }

    std::optional<Signature> read_signature(std::string_view text)
    {
        auto lines = lines_of(text);
        if (lines.size() < 4 || !lines[2].starts_with(TRUSTED))
            return std::nullopt;
        for (std::size_t i = 4; i < lines.size(); ++i)
            if (!lines[i].empty())
                return std::nullopt;
        auto sig = base64(lines[1]);
        auto global = base64(lines[3]);
        if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')
            || !global || global->size() != 64)
            return std::nullopt;
        Signature s;
        s.prehashed = (*sig)[1] == 'D';
        std::memcpy(s.key_id.data(), sig->data() + 2, 8);
        std::memcpy(s.signature.data(), sig->data() + 10, 64);
        s.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
        std::memcpy(s.global.data(), global->data(), 64);
        return s;
    }

    // Gives the comment in the form compared with expected_comment. The signature check uses the
    // untouched text instead, because the signed bytes include any blanks trimmed here.
    std::string claimed_comment(std::string_view comment)
    {
        while (comment.starts_with(TRUSTED))
            comment.remove_prefix(TRUSTED.size());
        return std::string(tarvo_base::text::trim_ascii(comment));
    }

    VerifyError error(VerifyError::Kind kind)
    {
        return VerifyError { kind, "", "", 0, 0 };
    }

} // namespace

std::string VerifyError::message() const
{
    switch (kind) {
    case Kind::Read:
        return "The downloaded file couldn't be read: " + text;
    case Kind::Size:
        return fmt::format("The download is {} bytes; {} were expected.", read, wanted);
    case Kind::Checksum:
        return "The download does not match its published checksum.";
    case Kind::UnreadableSignature:
        return "The update's signature could not be read.";
    case Kind::NotVerified:
        return "The update's signature does not verify.";
    case Kind::WrongRelease:
        return fmt::format("The update is signed as \"{}\", not \"{}\".", text, expected);
    case Kind::NoKey:
        return "This build carries no update signing key.";
    }
    return text;
}

std::string expected_comment(
    const config::ProductIdentity& identity, const manifest::Offer& offer, std::string_view target)
{
    return fmt::format("{} {} {}", identity.signature_product, offer.version.to_string(), target);
}

tarvo_base::Result<void, VerifyError> verify_file(const config::ProductIdentity& identity,
    const manifest::Offer& offer, std::string_view target, const std::filesystem::path& file)
{
    // Has to come before the other libsodium calls. Repeated calls are fine: it returns 1 when the
    // library is already set up, so only a negative result is a failure.
    if (sodium_init() < 0)
        return tarvo_base::fail(error(VerifyError::Kind::NoKey));
    auto key = read_key(identity.public_key);
    if (!key)
        return tarvo_base::fail(error(VerifyError::Kind::NoKey));
    auto sig = read_signature(offer.artifact.signature);
    if (!sig)
        return tarvo_base::fail(error(VerifyError::Kind::UnreadableSignature));
    auto claimed = claimed_comment(sig->trusted_comment);
    auto expected = expected_comment(identity, offer, target);
    if (claimed != expected)
        return tarvo_base::fail(
            VerifyError { VerifyError::Kind::WrongRelease, claimed, expected, 0, 0 });

    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return tarvo_base::fail(
            VerifyError { VerifyError::Kind::Read, std::strerror(errno), "", 0, 0 });
    // Only the BLAKE2b digest is computed below, so a signature over the file itself ("d") cannot
    // be checked. The file is already open here and must be closed on this way out.
    if (sig->key_id != key->key_id || !sig->prehashed) {
        ::close(fd);
        return tarvo_base::fail(error(VerifyError::Kind::UnreadableSignature));
    }
    detail::Sha256 sha;
    detail::Blake2b512 blake;
    std::string buffer(262144, '\0');
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int code = errno;
            ::close(fd);
            return tarvo_base::fail(
                VerifyError { VerifyError::Kind::Read, std::strerror(code), "", 0, 0 });
        }
        if (n == 0)
            break;
        // Both hashes and the count take the same chunk, so the checks below all speak of the same
        // bytes without a second read.
        std::string_view chunk(buffer.data(), std::size_t(n));
        sha.update(chunk);
        blake.update(chunk);
        total += std::uint64_t(n);
    }
    ::close(fd);
    // Comes before the checksum so that a cut-off download is reported with its byte counts.
    if (total != offer.artifact.size)
        return tarvo_base::fail(
            VerifyError { VerifyError::Kind::Size, "", "", total, offer.artifact.size });
    if (!tarvo_base::text::iequals_ascii(
            sha.hex(), tarvo_base::text::trim_ascii(offer.artifact.sha256)))
        return tarvo_base::fail(error(VerifyError::Kind::Checksum));

    // The signed message is this 64-byte digest, not the file's content.
    auto digest = blake.digest();
    if (crypto_sign_verify_detached(
            sig->signature.data(), digest.data(), digest.size(), key->key.data())
        != 0)
        return tarvo_base::fail(error(VerifyError::Kind::NotVerified));
    // The global signature covers the 64 signature bytes followed by the comment: with "torvane
    // 1.2.0 linux-x86_64" (26 bytes) that makes 90. It ties the comment to this very signature;
    // without it, a comment belonging to another release would go unnoticed.
    std::vector<std::uint8_t> global_message(sig->signature.begin(), sig->signature.end());
    global_message.insert(
        global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(
            sig->global.data(), global_message.data(), global_message.size(), key->key.data())
        != 0)
        return tarvo_base::fail(error(VerifyError::Kind::NotVerified));
    return {};
}

} // namespace updater::verify
