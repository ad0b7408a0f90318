#include "tarvo-core/ssh/key_kdf.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/detail/wire.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace tarvo_core::ssh::key_kdf {

namespace {

    using tarvo_base::fail;
    using Result = tarvo_base::Result<Derivation, std::string>;

    constexpr std::string_view RESAVE
        = "Re-save it with a usual setting, e.g. `ssh-keygen -p -a 16 -f <file>`, and import it "
          "again.";

    std::string too_costly(std::uint64_t asked, std::string_view setting, std::uint64_t most)
    {
        return fmt::format("[SSH] KEY_DERIVATION_REFUSED: This key's {} is {}; Torvane unlocks "
                           "keys whose {} is at most {}. {}",
            setting, asked, setting, most, RESAVE);
    }

    Result checked(Derivation d)
    {
        switch (d.kind) {
        case Derivation::Kind::Bcrypt:
            if (d.cost > MAX_BCRYPT_ROUNDS)
                return fail(too_costly(d.cost, "bcrypt round count", MAX_BCRYPT_ROUNDS));
            break;
        case Derivation::Kind::Pbkdf2:
            if (d.cost > MAX_PBKDF2_ITERATIONS)
                return fail(too_costly(d.cost, "PBKDF2 iteration count", MAX_PBKDF2_ITERATIONS));
            break;
        case Derivation::Kind::Scrypt:
            if (d.cost > MAX_SCRYPT_N)
                return fail(too_costly(d.cost, "scrypt cost (N)", MAX_SCRYPT_N));
            if (d.block_size > MAX_SCRYPT_R)
                return fail(too_costly(d.block_size, "scrypt block size (r)", MAX_SCRYPT_R));
            if (d.parallel > MAX_SCRYPT_P)
                return fail(too_costly(d.parallel, "scrypt parallelism (p)", MAX_SCRYPT_P));
            break;
        case Derivation::Kind::None:
        case Derivation::Kind::Other:
            break;
        }
        return d;
    }

    /// The "bcrypt" options of an OpenSSH key: string salt, uint32 rounds.
    Result openssh_derivation(std::string_view text)
    {
        auto body = openssh_key::openssh_armour_body(text);
        if (!body)
            return Derivation {};
        auto key = openssh_key::parse_openssh_key(*body);
        if (!key || key->kdf == "none")
            return Derivation {};
        if (key->kdf != "bcrypt")
            return Derivation { Derivation::Kind::Other };
        detail::WireReader options(key->kdf_options);
        std::string_view salt;
        std::uint32_t rounds = 0;
        if (!options.string(salt) || !options.u32(rounds))
            return Derivation { Derivation::Kind::Other };
        return checked({ Derivation::Kind::Bcrypt, rounds });
    }

    struct BioFree {
        void operator()(BIO* b) const { BIO_free(b); }
    };
    struct SigFree {
        void operator()(X509_SIG* s) const { X509_SIG_free(s); }
    };
    struct Pbe2Free {
        void operator()(PBE2PARAM* p) const { PBE2PARAM_free(p); }
    };
    struct Pbkdf2Free {
        void operator()(PBKDF2PARAM* p) const { PBKDF2PARAM_free(p); }
    };
    struct ScryptFree {
        void operator()(SCRYPT_PARAMS* p) const { SCRYPT_PARAMS_free(p); }
    };
    struct PbeFree {
        void operator()(PBEPARAM* p) const { PBEPARAM_free(p); }
    };

    /// The sequence an algorithm identifier carries as its parameters, unpacked as `item`.
    template <typename T> T* parameters(const X509_ALGOR* alg, const ASN1_ITEM* item)
    {
        const ASN1_OBJECT* oid = nullptr;
        int type = 0;
        const void* value = nullptr;
        X509_ALGOR_get0(&oid, &type, &value, alg);
        if (type != V_ASN1_SEQUENCE || value == nullptr)
            return nullptr;
        return static_cast<T*>(ASN1_item_unpack(static_cast<const ASN1_STRING*>(value), item));
    }

    std::uint64_t integer(const ASN1_INTEGER* n)
    {
        std::uint64_t v = 0;
        // A value past 64 bits (or negative) counts as the largest: it is refused.
        return n != nullptr && ASN1_INTEGER_get_uint64(&v, n) == 1 ? v : UINT64_MAX;
    }

    int nid_of(const X509_ALGOR* alg)
    {
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
        return OBJ_obj2nid(oid);
    }

    Result pbes2_derivation(const X509_ALGOR* alg)
    {
        std::unique_ptr<PBE2PARAM, Pbe2Free> pbe2(
            parameters<PBE2PARAM>(alg, ASN1_ITEM_rptr(PBE2PARAM)));
        if (!pbe2 || pbe2->keyfunc == nullptr)
            return Derivation { Derivation::Kind::Other };
        const int kdf = nid_of(pbe2->keyfunc);
        if (kdf == NID_id_pbkdf2) {
            std::unique_ptr<PBKDF2PARAM, Pbkdf2Free> p(
                parameters<PBKDF2PARAM>(pbe2->keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM)));
            if (!p)
                return Derivation { Derivation::Kind::Other };
            return checked({ Derivation::Kind::Pbkdf2, integer(p->iter) });
        }
        if (kdf == NID_id_scrypt) {
            std::unique_ptr<SCRYPT_PARAMS, ScryptFree> p(
                parameters<SCRYPT_PARAMS>(pbe2->keyfunc, ASN1_ITEM_rptr(SCRYPT_PARAMS)));
            if (!p)
                return Derivation { Derivation::Kind::Other };
            return checked({ Derivation::Kind::Scrypt, integer(p->costParameter),
                integer(p->blockSize), integer(p->parallelizationParameter) });
        }
        return Derivation { Derivation::Kind::Other };
    }

    /// An "ENCRYPTED PRIVATE KEY": PBES2 (PBKDF2 or scrypt), or an older PKCS#5 or PKCS#12
    /// scheme, whose iteration count is read the same way.
    Result pkcs8_derivation(std::string_view text)
    {
        std::unique_ptr<BIO, BioFree> bio(
            BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        if (!bio)
            return Derivation { Derivation::Kind::Other };
        std::unique_ptr<X509_SIG, SigFree> sig(
            PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
        if (!sig)
            return Derivation { Derivation::Kind::Other };
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(sig.get(), &alg, nullptr);
        if (alg == nullptr)
            return Derivation { Derivation::Kind::Other };
        if (nid_of(alg) == NID_pbes2)
            return pbes2_derivation(alg);
        std::unique_ptr<PBEPARAM, PbeFree> pbe(parameters<PBEPARAM>(alg, ASN1_ITEM_rptr(PBEPARAM)));
        if (!pbe)
            return Derivation { Derivation::Kind::Other };
        return checked({ Derivation::Kind::Pbkdf2, integer(pbe->iter) });
    }

} // namespace

tarvo_base::Result<Derivation, std::string> derivation_of(std::string_view key_text)
{
    const std::string header = keys::pem_private_key_header(key_text);
    if (header == "-----BEGIN OPENSSH PRIVATE KEY-----")
        return openssh_derivation(key_text);
    if (header == "-----BEGIN ENCRYPTED PRIVATE KEY-----")
        return pkcs8_derivation(key_text);
    // Legacy PEM encryption derives its key with one round of MD5: nothing to bound.
    if (keys::private_key_is_encrypted(key_text))
        return Derivation { Derivation::Kind::Other };
    return Derivation {};
}

std::string describe(const Derivation& d)
{
    switch (d.kind) {
    case Derivation::Kind::Bcrypt:
        return fmt::format("bcrypt, {} rounds", tarvo_base::text::thousands(d.cost));
    case Derivation::Kind::Pbkdf2:
        return fmt::format("PBKDF2, {} iterations", tarvo_base::text::thousands(d.cost));
    case Derivation::Kind::Scrypt:
        return fmt::format("scrypt, N = {}", d.cost);
    case Derivation::Kind::None:
    case Derivation::Kind::Other:
        return {};
    }
    return {};
}

} // namespace tarvo_core::ssh::key_kdf
