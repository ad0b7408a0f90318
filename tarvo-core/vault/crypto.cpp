/*
 * Turns a plain image into the bytes of a vault file and back. `seal` compresses with zstd,
 * encrypts with AES-256-GCM under a ready key and puts the header in front; `unseal` checks the
 * header, derives the key from the password and the stored salt, decrypts and then inflates.
 * Failures travel back as `Result` errors, except that a failing random source ends the process.
 * Keys and plain data stay in `SecretBytes` or in the storage of an `InflateTarget`, and the
 * functions share no state beyond OpenSSL's own error queue.
 */
#include "tarvo-core/vault/crypto.hpp"

#include <argon2.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tarvo_core::vault {

using tarvo_base::fail;
using tarvo_base::SecretBytes;

namespace {

    constexpr const auto& MAGIC = VAULT_MAGIC;

    // Runs on every return path once a context exists; freeing it also clears the key material it
    // holds.
    struct CipherCtxFree {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

    struct DCtxFree {
        void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
    };
    struct CCtxFree {
        void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
    };

    // Reports the oldest queued error and drops the rest, so that they do not turn up in the
    // message of a later, unrelated failure.
    std::string openssl_error_text()
    {
        unsigned long code = ERR_get_error();
        if (code == 0)
            return "unknown cipher error";
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        ERR_clear_error();
        return buffer;
    }

} // namespace

void random_bytes(std::span<std::uint8_t> out)
{
    // RAND_bytes fails only when the OS entropy source is unusable; continuing would write
    // predictable nonces and salts, so that is fatal.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        std::abort();
}

Salt random_salt()
{
    Salt salt;
    random_bytes(salt);
    return salt;
}

Result<SecretBytes> derive_key(std::span<const std::uint8_t> password, const Salt& salt)
{
    SecretBytes key(KEY_LEN);
    // Three passes over 65536 KiB (64 MiB) with four lanes. The file stores the salt but not these
    // costs, so changing one gives another key for the same password and existing vaults no longer
    // open.
    int rc = argon2id_hash_raw(3, 65536, 4, password.data(), password.size(), salt.data(),
        salt.size(), key.data(), key.size());
    if (rc != ARGON2_OK)
        return fail(
            VaultError::crypto(std::string("argon2 hash failed: ") + argon2_error_message(rc)));
    return key;
}

Result<SecretBytes> derive_key(std::string_view password, const Salt& salt)
{
    // The password's bytes are hashed as they are: the same text in another encoding gives another
    // key.
    return derive_key(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()), salt);
}

Result<SecretBytes> compress(std::span<const std::uint8_t> plaintext)
{
    std::unique_ptr<ZSTD_CCtx, CCtxFree> ctx(ZSTD_createCCtx());
    if (!ctx)
        return fail(VaultError::format("compress: zstd could not allocate a compression context"));
    auto check = [](std::size_t rc) -> Result<void> {
        if (ZSTD_isError(rc))
            return fail(VaultError::format(std::string("compress: ") + ZSTD_getErrorName(rc)));
        return {};
    };
    TRY(check(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, 3)));
    // Stored in the frame header, where `decompress_into` reads it to reserve its room in one
    // step.
    TRY(check(ZSTD_CCtx_setPledgedSrcSize(ctx.get(), plaintext.size())));
    // The bound is zstd's worst case for this input, so the whole frame fits; the trailing excess
    // is cut off after the loop.
    SecretBytes out(ZSTD_compressBound(plaintext.size()));
    ZSTD_inBuffer in { plaintext.data(), plaintext.size(), 0 };
    ZSTD_outBuffer output { out.data(), out.size(), 0 };
    for (;;) {
        // Returns the bytes still to be flushed, or an error code, hence the check before the
        // comparison with 0. The test for a full output keeps the loop from spinning without
        // progress.
        std::size_t remaining = ZSTD_compressStream2(ctx.get(), &output, &in, ZSTD_e_end);
        TRY(check(remaining));
        if (remaining == 0)
            break;
        if (output.pos == output.size)
            return fail(VaultError::format("compress: output buffer too small"));
    }
    out.resize(output.pos);
    return out;
}

Result<Sealed> encrypt_with_key(
    std::span<const std::uint8_t> compressed, std::span<const std::uint8_t> key)
{
    if (key.size() != KEY_LEN)
        return fail(VaultError::crypto("encrypt failed: invalid key length"));
    // GCM can encrypt at most 2^36 - 32 bytes under one nonce.
    if (compressed.size() > (std::size_t { 1 } << 36) - 32)
        return fail(VaultError::crypto("encrypt failed: plaintext too long"));
    Sealed sealed;
    // One key serves many saves, and GCM loses its protection when a nonce repeats under the same
    // key, so the nonce is drawn here and not left to the caller.
    random_bytes(sealed.nonce);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    auto failed
        = [] { return fail(VaultError::crypto("encrypt failed: " + openssl_error_text())); };
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded, as the nonce is read with the length set before.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed.nonce.data()) != 1)
        return failed();
    sealed.ciphertext.resize(compressed.size() + TAG_LEN);
    std::size_t done = 0;
    // EVP takes int lengths: feed large inputs in pieces.
    constexpr std::size_t CHUNK = 1u << 30;
    // An input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. GCM puts out as many bytes as it
    // takes in, so `done` serves as the offset for both buffers.
    while (done < compressed.size()) {
        int n = static_cast<int>(std::min(CHUNK, compressed.size() - done));
        int out_len = 0;
        if (EVP_EncryptUpdate(
                ctx.get(), sealed.ciphertext.data() + done, &out_len, compressed.data() + done, n)
            != 1)
            return failed();
        done += static_cast<std::size_t>(out_len);
    }
    int final_len = 0;
    // Adds no bytes in GCM but completes the tag, which can be fetched only afterwards and is
    // stored right behind the text.
    if (EVP_EncryptFinal_ex(ctx.get(), sealed.ciphertext.data() + done, &final_len) != 1)
        return failed();
    done += static_cast<std::size_t>(final_len);
    if (EVP_CIPHER_CTX_ctrl(
            ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_LEN, sealed.ciphertext.data() + done)
        != 1)
        return failed();
    sealed.ciphertext.resize(done + TAG_LEN);
    return sealed;
}

// Fixes the layout that `parse_envelope` reads: magic at 0, version at 4, salt at 5, nonce at 21,
// ciphertext with its tag at 33.
std::vector<std::uint8_t> write_vault_blob(
    const Salt& salt, const Nonce& nonce, std::span<const std::uint8_t> ciphertext)
{
    std::vector<std::uint8_t> file;
    file.reserve(HEADER_LEN + ciphertext.size());
    file.insert(file.end(), MAGIC.begin(), MAGIC.end());
    file.push_back(VAULT_VERSION);
    file.insert(file.end(), salt.begin(), salt.end());
    file.insert(file.end(), nonce.begin(), nonce.end());
    file.insert(file.end(), ciphertext.begin(), ciphertext.end());
    return file;
}

// Looks at the structure only, from the general to the specific, so that each error fits: ten
// bytes with the right magic and version are reported as truncated, not as a foreign file. The
// first test also ensures that `file[4]` exists.
Result<void> validate_vault_bytes(std::span<const std::uint8_t> file)
{
    if (file.size() <= 4 || !std::equal(MAGIC.begin(), MAGIC.end(), file.begin()))
        return fail(VaultError::format("not a vault file"));
    if (file[4] != VAULT_VERSION)
        return fail(VaultError::format("unsupported vault version " + std::to_string(file[4])));
    if (file.size() < MIN_FILE_LEN)
        return fail(VaultError::format("the header is valid but the body is truncated"));
    return {};
}

Result<Envelope> parse_envelope(std::span<const std::uint8_t> file)
{
    TRY(validate_vault_bytes(file));
    Envelope envelope;
    std::copy_n(file.begin() + 5, SALT_LEN, envelope.salt.begin());
    std::copy_n(file.begin() + 21, NONCE_LEN, envelope.nonce.begin());
    // A view into `file`, not a copy: the caller's bytes must outlive the envelope.
    envelope.body = file.subspan(HEADER_LEN);
    return envelope;
}

// A wrong key and a damaged body both show up as a tag mismatch and cannot be told apart, so the
// failures here all give the wrong-password error.
Result<SecretBytes> decrypt_with_key(
    std::span<const std::uint8_t> body, const Nonce& nonce, std::span<const std::uint8_t> key)
{
    // A body shorter than the tag would make the subtraction below wrap around.
    if (body.size() < TAG_LEN || key.size() != KEY_LEN)
        return fail(VaultError::wrong_password());
    std::size_t text_len = body.size() - TAG_LEN;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
        return fail(VaultError::wrong_password());
    // What the loop writes here is not yet verified; it may leave this function only after the tag
    // has matched.
    SecretBytes plain(text_len);
    std::size_t done = 0;
    constexpr std::size_t CHUNK = 1u << 30;
    while (done < text_len) {
        int n = static_cast<int>(std::min(CHUNK, text_len - done));
        int out_len = 0;
        if (EVP_DecryptUpdate(ctx.get(), plain.data() + done, &out_len, body.data() + done, n) != 1)
            return fail(VaultError::wrong_password());
        done += static_cast<std::size_t>(out_len);
    }
    std::array<std::uint8_t, TAG_LEN> tag;
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(text_len), TAG_LEN, tag.begin());
    int final_len = 0;
    // The expected tag must be set before the final call, which does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_LEN, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), plain.data() + done, &final_len) != 1) {
        // A mistyped password is an ordinary event; its queued error must not surface in a later
        // `openssl_error_text`.
        ERR_clear_error();
        return fail(VaultError::wrong_password()); // `plain` is wiped on the way out
    }
    return plain;
}

// Inflates into storage that `target` provides and returns the number of bytes written, which may
// be less than the room last asked for. Frames that follow one another are joined into one image.
Result<std::size_t> decompress_into(std::span<const std::uint8_t> compressed, InflateTarget& target)
{
    std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(ZSTD_createDCtx());
    if (!ctx)
        return fail(
            VaultError::format("decompress init: zstd could not allocate a decompression context"));
    if (std::size_t rc = ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_and_parameters);
        ZSTD_isError(rc))
        return fail(VaultError::format(std::string("decompress init: ") + ZSTD_getErrorName(rc)));
    if (compressed.empty())
        return fail(VaultError::format("decompress: incomplete frame"));

    // Room from the first frame's declared size, but never past the limit, so a hostile
    // header cannot make us allocate more than an honest 64 MiB image would.
    std::uint8_t* out = nullptr;
    std::size_t room = 0;
    std::size_t used = 0;
    std::uint8_t probe = 0; // output beyond a full limit
    auto failed = [&](std::string text) {
        // The storage belongs to the target, so partial plain data is wiped here before the error
        // is returned.
        tarvo_base::wipe(out, used);
        tarvo_base::wipe(&probe, 1);
        return fail(VaultError::format(std::move(text)));
    };
    auto grow = [&](std::size_t size) {
        // The block may move, so `out` is replaced each time; the target must carry over the first
        // `used` bytes.
        std::uint8_t* bigger = target.grow(size, used);
        if (bigger == nullptr)
            return false;
        out = bigger;
        room = size;
        return true;
    };
    // A declared 10 MiB is reserved at once and a declared 1 TiB is cut to 64 MiB. With an unknown
    // or zero size nothing is reserved, and the loop asks for the first piece.
    unsigned long long declared = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR && declared > 0
        && !grow(static_cast<std::size_t>(std::min<unsigned long long>(declared, MAX_IMAGE_LEN))))
        return failed("decompress: out of memory");

    const std::size_t in_step = ZSTD_DStreamInSize();
    std::size_t offset = 0;
    // 0 once a frame is completely decoded and flushed; the context then starts the next
    // frame by itself when more input follows.
    std::size_t last = 1;
    while (offset < compressed.size()) {
        ZSTD_inBuffer in { compressed.data() + offset,
            std::min(in_step, compressed.size() - offset), 0 };
        bool output_full = false;
        // Goes on after the input is used up while the decoder may still hold output that did not
        // fit.
        while (in.pos < in.size || output_full) {
            // An image of exactly 64 MiB still passes: the decoder can finish its frame here, as
            // long as the one-byte probe stays empty.
            if (used == room && room == MAX_IMAGE_LEN) {
                // At the limit, any further byte refuses the image.
                ZSTD_outBuffer piece { &probe, 1, 0 };
                last = ZSTD_decompressStream(ctx.get(), &piece, &in);
                if (ZSTD_isError(last))
                    return failed(std::string("decompress: ") + ZSTD_getErrorName(last));
                if (piece.pos > 0)
                    return failed("refusing to inflate past 64 MiB");
                output_full = false;
                continue;
            }
            // Doubling keeps the number of moves low, and the limit caps it: a full room of 40 MiB
            // becomes 64, not 80.
            if (used == room
                && !grow(std::min(MAX_IMAGE_LEN, std::max(used + INFLATE_PIECE, room * 2))))
                return failed("decompress: out of memory");
            ZSTD_outBuffer piece { out + used, room - used, 0 };
            last = ZSTD_decompressStream(ctx.get(), &piece, &in);
            used += piece.pos;
            if (ZSTD_isError(last))
                return failed(std::string("decompress: ") + ZSTD_getErrorName(last));
            // A full room may leave output buffered; a finished frame leaves none.
            output_full = piece.pos == piece.size && last != 0;
        }
        offset += in.size;
    }
    // Input that stops in the middle of a frame ends here, even if all of it decoded without an
    // error.
    if (last != 0)
        return failed("decompress: incomplete frame");
    return used;
}

Result<SecretBytes> decompress(std::span<const std::uint8_t> compressed)
{
    struct Into : InflateTarget {
        SecretBytes bytes;
        std::uint8_t* grow(std::size_t size, std::size_t) override
        {
            bytes.resize(size); // the old storage is wiped
            return bytes.data();
        }
    } into;
    const std::size_t size = TRY(decompress_into(compressed, into));
    // Cuts the unused room, so that the size of the result is that of the image.
    into.bytes.resize(size);
    return std::move(into.bytes);
}

// `key` must be the one derived from `salt`: only the salt is written to the file, and `unseal`
// derives the key from it again.
Result<std::vector<std::uint8_t>> seal(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key, const Salt& salt)
{
    SecretBytes compressed = TRY(compress(plaintext));
    Sealed sealed = TRY(encrypt_with_key(compressed.span(), key));
    return write_vault_blob(salt, sealed.nonce, sealed.ciphertext);
}

// The header is checked before the costly key derivation, so a file of another kind is refused
// quickly. Salt and key are returned with the image, which lets `seal` write the vault again
// without the password.
Result<Unsealed> unseal(std::span<const std::uint8_t> file, std::string_view password)
{
    Envelope envelope = TRY(parse_envelope(file));
    Unsealed result;
    result.salt = envelope.salt;
    result.key = TRY(derive_key(password, envelope.salt));
    SecretBytes plain = TRY(decrypt_with_key(envelope.body, envelope.nonce, result.key.span()));
    result.image = TRY(decompress(plain.span()));
    return result;
}

} // namespace tarvo_core::vault
