// Key pair generation with OpenSSL, written out as an unencrypted OpenSSH private key and a
// one-line public key. The fields follow the OpenSSH key format:
//
//   ssh-ed25519          public: string pk                private: pk, string sk||pk
//   ecdsa-sha2-nistp256  public: string curve, string Q   private: curve, Q, mpint d
//   ssh-rsa              public: mpint e, mpint n         private: n, e, d, iqmp, p, q

#include "tarvo-core/ssh/detail/wire.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace tarvo_core::ssh::keys {

namespace {

    using openssh_key::Bytes;
    using tarvo_base::fail;

    struct PkeyFree {
        void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    };
    using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
    struct BnFree {
        void operator()(BIGNUM* b) const { BN_clear_free(b); }
    };
    using Bn = std::unique_ptr<BIGNUM, BnFree>;

    // Key material that is wiped when it goes.
    struct Wiped {
        Bytes bytes;
        ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    };

    std::string failed(std::string_view why)
    {
        std::string out = "[SSH] KEYGEN_FAILED: ";
        out += why;
        if (const unsigned long code = ERR_get_error(); code != 0) {
            char text[256];
            ERR_error_string_n(code, text, sizeof text);
            out += " (";
            out += text;
            out += ")";
        }
        ERR_clear_error();
        return out;
    }

    void put_u32(Bytes& out, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void put_string(Bytes& out, const void* data, std::size_t n)
    {
        put_u32(out, static_cast<std::uint32_t>(n));
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    void put_string(Bytes& out, std::string_view s)
    {
        put_string(out, s.data(), s.size());
    }
    void put_string(Bytes& out, const Bytes& b)
    {
        put_string(out, b.data(), b.size());
    }

    // An mpint: big-endian, minimal, a zero byte in front when the top bit is set.
    bool put_mpint(Bytes& out, const BIGNUM* n)
    {
        Wiped raw { Bytes(static_cast<std::size_t>(BN_num_bytes(n))) };
        if (BN_bn2bin(n, raw.bytes.data()) < 0)
            return false;
        const bool pad = !raw.bytes.empty() && (raw.bytes.front() & 0x80) != 0;
        put_u32(out, static_cast<std::uint32_t>(raw.bytes.size() + (pad ? 1 : 0)));
        if (pad)
            out.push_back(0);
        out.insert(out.end(), raw.bytes.begin(), raw.bytes.end());
        return true;
    }

    Bn bn_param(const EVP_PKEY* key, const char* name)
    {
        BIGNUM* n = nullptr;
        if (EVP_PKEY_get_bn_param(key, name, &n) != 1)
            return nullptr;
        return Bn(n);
    }

    // The public blob and the private record (type to comment) of one algorithm.
    struct Parts {
        Bytes public_blob;
        Wiped record;
    };

    tarvo_base::Result<Parts, std::string> ed25519_parts(const EVP_PKEY* key)
    {
        Wiped secret { Bytes(32) };
        Bytes pub(32);
        std::size_t secret_len = secret.bytes.size();
        std::size_t pub_len = pub.size();
        if (EVP_PKEY_get_raw_private_key(key, secret.bytes.data(), &secret_len) != 1
            || EVP_PKEY_get_raw_public_key(key, pub.data(), &pub_len) != 1 || secret_len != 32
            || pub_len != 32)
            return fail(failed("the Ed25519 key could not be read"));
        Parts parts;
        put_string(parts.public_blob, "ssh-ed25519");
        put_string(parts.public_blob, pub);
        Wiped both { secret.bytes };
        both.bytes.insert(both.bytes.end(), pub.begin(), pub.end());
        put_string(parts.record.bytes, "ssh-ed25519");
        put_string(parts.record.bytes, pub);
        put_string(parts.record.bytes, both.bytes);
        return parts;
    }

    tarvo_base::Result<Parts, std::string> ecdsa_parts(const EVP_PKEY* key)
    {
        Bytes point(65);
        std::size_t point_len = 0;
        if (EVP_PKEY_get_octet_string_param(
                key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &point_len)
                != 1
            || point_len != 65 || point[0] != 0x04)
            return fail(failed("the ECDSA public point could not be read"));
        Bn d = bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY);
        if (!d)
            return fail(failed("the ECDSA private scalar could not be read"));
        Parts parts;
        put_string(parts.public_blob, "ecdsa-sha2-nistp256");
        put_string(parts.public_blob, "nistp256");
        put_string(parts.public_blob, point);
        put_string(parts.record.bytes, "ecdsa-sha2-nistp256");
        put_string(parts.record.bytes, "nistp256");
        put_string(parts.record.bytes, point);
        if (!put_mpint(parts.record.bytes, d.get()))
            return fail(failed("the ECDSA private scalar could not be encoded"));
        return parts;
    }

    tarvo_base::Result<Parts, std::string> rsa_parts(const EVP_PKEY* key)
    {
        Bn n = bn_param(key, OSSL_PKEY_PARAM_RSA_N);
        Bn e = bn_param(key, OSSL_PKEY_PARAM_RSA_E);
        Bn d = bn_param(key, OSSL_PKEY_PARAM_RSA_D);
        Bn p = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
        Bn q = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
        // OpenSSH's iqmp is q⁻¹ mod p, which is OpenSSL's first CRT coefficient.
        Bn iqmp = bn_param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
        if (!n || !e || !d || !p || !q || !iqmp)
            return fail(failed("the RSA key could not be read"));
        Parts parts;
        put_string(parts.public_blob, "ssh-rsa");
        bool ok = put_mpint(parts.public_blob, e.get()) && put_mpint(parts.public_blob, n.get());
        put_string(parts.record.bytes, "ssh-rsa");
        for (const BIGNUM* v : { n.get(), e.get(), d.get(), iqmp.get(), p.get(), q.get() })
            ok = ok && put_mpint(parts.record.bytes, v);
        if (!ok)
            return fail(failed("the RSA key could not be encoded"));
        return parts;
    }

    Pkey make_key(model::KeyType type)
    {
        switch (static_cast<model::KeyType::Kind>(type)) {
        case model::KeyType::Ed25519:
            return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        case model::KeyType::Ecdsa:
            return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        case model::KeyType::Rsa:
            return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(3072)));
        }
        return nullptr;
    }

    std::string public_line(const Bytes& blob, std::string_view comment)
    {
        detail::WireReader r(blob);
        std::string_view type;
        if (!r.string(type))
            return {};
        std::string b64(4 * ((blob.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), blob.data(),
            static_cast<int>(blob.size()));
        b64.resize(static_cast<std::size_t>(n));
        std::string line = std::string(type) + " " + b64;
        if (!comment.empty())
            line += " " + std::string(comment);
        return line;
    }

} // namespace

tarvo_base::Result<std::pair<std::string, std::string>, std::string> generate_key(
    model::KeyType type, std::string_view comment)
{
    std::string clean_comment(comment);
    for (char& c : clean_comment)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    Pkey key = make_key(type);
    if (!key)
        return fail(failed("the key pair could not be generated"));
    Parts parts;
    switch (static_cast<model::KeyType::Kind>(type)) {
    case model::KeyType::Ed25519:
        parts = TRY(ed25519_parts(key.get()));
        break;
    case model::KeyType::Ecdsa:
        parts = TRY(ecdsa_parts(key.get()));
        break;
    case model::KeyType::Rsa:
        parts = TRY(rsa_parts(key.get()));
        break;
    }
    put_string(parts.record.bytes, clean_comment);
    auto private_text = openssh_key::armour_plain_key(parts.public_blob, parts.record.bytes);
    if (!private_text)
        return fail(failed(private_text.error()));
    return std::pair { std::move(*private_text), public_line(parts.public_blob, clean_comment) };
}

} // namespace tarvo_core::ssh::keys
