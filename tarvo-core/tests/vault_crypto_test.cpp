/*
 * Checks the vault file format in the order a reader works through it: header checks, decryption
 * with a key or a password, then decompression under a size limit. Most tests seal with the shared
 * key and open with the same key, so a password is derived only where the derivation itself
 * matters. A sealed image is compressed first and encrypted second, so reading it back takes
 * parse_envelope, decrypt_with_key and decompress, in that order. The stages refuse input with
 * different error texts, and the tests compare those texts to pin down which stage said no.
 */
#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/crypto.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

namespace tv = tarvo_core::vault;
using vault_test::shared_keys;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

// The frame is copied into a plain vector so that tests can append to it or hand it on as file
// content.
std::vector<std::uint8_t> zstd_frame(std::span<const std::uint8_t> content)
{
    auto compressed = tv::compress(content);
    EXPECT_TRUE(compressed);
    return { compressed->data(), compressed->data() + compressed->size() };
}

// Seals with a ready key. The salt goes into the header, where unseal needs it to derive the same
// key from a password.
std::vector<std::uint8_t> envelope_for(std::string_view text)
{
    auto sealed = tv::seal(bytes_of(text), shared_keys().key.span(), shared_keys().salt);
    EXPECT_TRUE(sealed);
    return *sealed;
}

} // namespace

TEST(VaultEnvelope, ValidationReportsMagicThenVersionThenLength)
{
    // Zeros fill the file up to the total length, so a case can be long enough for the format
    // without holding anything that would decrypt.
    auto with_body = [](std::string head, std::size_t total) {
        std::vector<std::uint8_t> b(head.begin(), head.end());
        b.resize(total, 0);
        return b;
    };
    struct Case {
        std::vector<std::uint8_t> file;
        const char* expected; // nullptr: accepted
    };
    // The order of the checks shows in the short cases: five bytes with version 2 are reported as
    // an unsupported version, not as truncated. The smallest accepted file has 4 bytes of magic, 1
    // of version, 16 of salt, 12 of nonce and 16 of tag, 49 in all, hence the pair 48 and 49.
    std::vector<Case> cases = {
        { {}, "vault format: not a vault file" },
        { bytes_of("VIDI"), "vault format: not a vault file" },
        { bytes_of("XIDI\x01"), "vault format: not a vault file" },
        { bytes_of("VID"), "vault format: not a vault file" },
        { bytes_of("VIDI\x02"), "vault format: unsupported vault version 2" },
        { with_body(std::string("VIDI\x00", 5), 60), "vault format: unsupported vault version 0" },
        { with_body("VIDI\x01", 48),
            "vault format: the header is valid but the body is truncated" },
        { with_body("VIDI\x01", 49), nullptr },
    };
    for (const auto& c : cases) {
        auto result = tv::validate_vault_bytes(c.file);
        // Acceptance here speaks for the header and length alone; the 49-byte case is zeros after
        // the version and would not decrypt.
        if (c.expected == nullptr) {
            EXPECT_TRUE(result) << "size " << c.file.size();
        } else {
            ASSERT_FALSE(result) << "size " << c.file.size();
            EXPECT_EQ(result.error().message(), c.expected);
        }
    }
}

TEST(VaultEnvelope, LayoutIsMagicVersionSaltNonceThenCiphertextWithTag)
{
    std::vector<std::uint8_t> file = envelope_for("hello");
    ASSERT_GE(file.size(), tv::MIN_FILE_LEN);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VIDI");
    EXPECT_EQ(file[4], 1);
    EXPECT_TRUE(std::equal(shared_keys().salt.begin(), shared_keys().salt.end(), file.begin() + 5));
    auto envelope = tv::parse_envelope(file).value();
    EXPECT_TRUE(std::equal(envelope.nonce.begin(), envelope.nonce.end(), file.begin() + 21));
    // The header takes 4 + 1 + 16 + 12 = 33 bytes. The tag is not split off: it stays at the end
    // of the body, where decrypt_with_key expects it.
    EXPECT_EQ(envelope.body.size(), file.size() - 33);

    auto plain
        = tv::decrypt_with_key(envelope.body, envelope.nonce, shared_keys().key.span()).value();
    auto image = tv::decompress(plain.span()).value();
    EXPECT_EQ(std::string(image.data(), image.data() + image.size()), "hello");
}

TEST(VaultEnvelope, TwoSealsOfTheSameImageShareTheSaltOnly)
{
    auto a = envelope_for("same image");
    auto b = envelope_for("same image");
    ASSERT_EQ(a.size(), b.size());
    // The first 21 bytes are magic, version and salt. The nonce in bytes 21 to 32 must be new for
    // every seal, since the key stays the same between saves; it also makes equal images encrypt
    // differently.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 21, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 21, a.begin() + 33, b.begin() + 21));
    EXPECT_FALSE(std::equal(a.begin() + 33, a.end(), b.begin() + 33));
}

TEST(VaultEnvelope, AnyFlippedBitAfterTheMagicReadsAsWrongPassword)
{
    const std::vector<std::uint8_t> good = envelope_for("a database image");
    // The tag is the last TAG_LEN bytes of the file, so the byte before tag_start is the last of
    // the ciphertext.
    const std::size_t tag_start = good.size() - tv::TAG_LEN;
    // Nonce, first and last ciphertext byte, tag: checked with the known key.
    for (std::size_t offset : { std::size_t { 21 }, std::size_t { 32 }, std::size_t { 33 },
             tag_start - 1, tag_start, good.size() - 1 }) {
        auto bad = good;
        bad[offset] ^= 0x01;
        auto envelope = tv::parse_envelope(bad).value();
        auto plain = tv::decrypt_with_key(envelope.body, envelope.nonce, shared_keys().key.span());
        ASSERT_FALSE(plain) << "offset " << offset;
        EXPECT_EQ(plain.error().message(), "wrong password or corrupted vault");
    }
    // The salt enters through the key derivation.
    auto salted = good;
    // Byte 5 is the first of the salt. The header still parses, so the damage shows up as a wrong
    // key and gets the same error as a wrong password.
    salted[5] ^= 0x80;
    auto unsealed = tv::unseal(salted, vault_test::PASSWORD);
    ASSERT_FALSE(unsealed);
    EXPECT_TRUE(unsealed.error().is<tv::VaultError::WrongPassword>());
    // The magic is checked before anything else.
    auto magic = good;
    magic[0] ^= 0x01;
    EXPECT_EQ(tv::unseal(magic, vault_test::PASSWORD).error().message(),
        "vault format: not a vault file");
}

TEST(VaultEnvelope, WrongPasswordAndShortBodyAreTheSameError)
{
    auto file = envelope_for("secret rows");
    auto wrong = tv::unseal(file, "not the password");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "wrong password or corrupted vault");

    // One byte less than a tag, so there is nothing to authenticate. The answer must still be the
    // wrong password error and not a separate one for the length.
    std::array<std::uint8_t, 15> short_body {};
    auto plain = tv::decrypt_with_key(short_body, tv::Nonce {}, shared_keys().key.span());
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().is<tv::VaultError::WrongPassword>());
}

TEST(VaultEnvelope, EmptyAuthenticatedPayloadIsAnIncompleteFrame)
{
    // An empty payload encrypts to the tag alone, which makes 33 + 16 = 49 bytes, the smallest
    // valid file. It passes the header checks and the decryption, so decompress has to be the one
    // to refuse zero bytes.
    auto sealed = tv::encrypt_with_key({}, shared_keys().key.span()).value();
    auto file = tv::write_vault_blob(shared_keys().salt, sealed.nonce, sealed.ciphertext);
    ASSERT_EQ(file.size(), 49u);
    auto envelope = tv::parse_envelope(file).value();
    auto plain = tv::decrypt_with_key(envelope.body, envelope.nonce, shared_keys().key.span());
    ASSERT_TRUE(plain);
    auto image = tv::decompress(plain->span());
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message(), "vault format: decompress: incomplete frame");
}

TEST(VaultKeyDerivation, SameInputsSameKeyAndEmptyPasswordAccepted)
{
    tv::Salt salt {};
    salt.fill(1);
    auto a = tv::derive_key("", salt);
    auto b = tv::derive_key("", salt);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(*a, *b);
    // Changing just the last salt byte shows that the derivation takes in the salt to its end.
    salt[15] = 2;
    EXPECT_NE(*a, tv::derive_key("", salt).value());
}

TEST(VaultDecompress, LimitIsExactlySixtyFourMebibytes)
{
    // One repeated byte compresses to a tiny frame, so the limit is shown to apply to the inflated
    // size and not to the size of the input.
    std::vector<std::uint8_t> exact(tv::MAX_IMAGE_LEN, 0x61);
    auto at_limit = tv::decompress(zstd_frame(exact));
    ASSERT_TRUE(at_limit) << at_limit.error().message();
    EXPECT_EQ(at_limit->size(), tv::MAX_IMAGE_LEN);

    exact.push_back(0x61);
    auto over = tv::decompress(zstd_frame(exact));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "vault format: refusing to inflate past 64 MiB");
}

TEST(VaultDecompress, FrameWithoutDeclaredSizeIsStillBounded)
{
    // A streamed frame declares no content size, so nothing can be reserved from its header.
    std::vector<std::uint8_t> big(tv::MAX_IMAGE_LEN + 4096, 0);
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    // With ZSTD_compressBound as its size the output buffer holds the whole frame, so the loop
    // below needs no second buffer.
    std::vector<std::uint8_t> frame(ZSTD_compressBound(big.size()));
    ZSTD_inBuffer in { big.data(), big.size(), 0 };
    ZSTD_outBuffer out { frame.data(), frame.size(), 0 };
    // Feeding the input with ZSTD_e_continue first matters: if the first call were ZSTD_e_end,
    // zstd would know the full size and write it into the frame header.
    ZSTD_compressStream2(ctx.get(), &out, &in, ZSTD_e_continue);
    // The call returns how much is left to flush, and 0 once the frame is complete.
    while (ZSTD_compressStream2(ctx.get(), &out, &in, ZSTD_e_end) != 0) { }
    frame.resize(out.pos);
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    auto result = tv::decompress(frame);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "vault format: refusing to inflate past 64 MiB");
}

TEST(VaultDecompress, ConcatenatedFramesJoinAndDamageIsReported)
{
    auto first = zstd_frame(bytes_of("first frame;"));
    auto second = zstd_frame(bytes_of("second frame"));
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    auto joined = tv::decompress(both).value();
    EXPECT_EQ(
        std::string(joined.data(), joined.data() + joined.size()), "first frame;second frame");

    auto cut = both;
    // The cut falls in the second frame. The first is still whole, but its content is not returned
    // as a partial result.
    cut.resize(both.size() - 3);
    EXPECT_EQ(tv::decompress(cut).error().message(), "vault format: decompress: incomplete frame");

    std::vector<std::uint8_t> garbage = bytes_of("definitely not zstd");
    auto damaged = tv::decompress(garbage);
    ASSERT_FALSE(damaged);
    // The rest of the text depends on what is wrong with the data, so the test fixes the prefix
    // and that damage is told apart from a frame that merely ends early.
    EXPECT_TRUE(damaged.error().message().starts_with("vault format: decompress: "));
    EXPECT_NE(damaged.error().message(), "vault format: decompress: incomplete frame");
}
