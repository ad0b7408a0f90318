/*
 * Derives key bytes from a passphrase and a salt by running a deliberately slow Blowfish-based
 * hash many times. `bcrypt_pbkdf` hashes the passphrase once with SHA-512, then for each output
 * block hashes the salt plus a block counter, passes both digests to `bcrypt_hash`, and XORs the
 * results of all rounds. `bcrypt_hash` works on its own copy of the state from `initial_state`,
 * keys it through `expand` and encrypts a fixed text with it. The only shared state is that
 * initial table, which is built once and then only read.
 */
#include "tarvo-core/ssh/detail/bcrypt_pbkdf.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarvo_core::ssh::detail {

namespace {

    // Sixteen rounds use one P word each and the final step uses two more, hence 18. With the 4 *
    // 256 S-box words, the state takes 1042 consecutive words of the fraction of pi.
    constexpr std::size_t P_WORDS = 18;
    constexpr std::size_t S_WORDS = 4 * 256;

    struct Blowfish {
        std::array<std::uint32_t, P_WORDS> p;
        std::array<std::array<std::uint32_t, 256>, 4> s;
    };

    // Blowfish starts from the fractional hexadecimal digits of pi: P first, then the S-boxes.
    // They are computed here (Machin's formula in base 2^32 fixed point) instead of being
    // carried as a 4 KiB table; every 32-bit limb of the fraction is one word.
    class Fixed {
    public:
        explicit Fixed(std::size_t limbs)
            : limb_(limbs + 1, 0)
        {
        }

        void set_reciprocal(std::uint32_t x)
        {
            // The old value must go first, because `divide` works on the whole number in place.
            // Setting the integer limb to 1 and dividing by x then gives 1/x.
            std::fill(limb_.begin(), limb_.end(), 0);
            limb_[0] = 1;
            divide(x);
        }
        void divide(std::uint32_t d)
        {
            std::uint64_t rem = 0;
            // Long division from the most significant limb down. The remainder is always below d,
            // so `rem << 32` fits in 64 bits and each quotient fits in one limb. The final
            // remainder is dropped, so results are rounded down.
            for (auto& l : limb_) {
                std::uint64_t cur = (rem << 32) | l;
                l = static_cast<std::uint32_t>(cur / d);
                rem = cur % d;
            }
        }
        void multiply(std::uint32_t m)
        {
            std::uint64_t carry = 0;
            // Runs from the least significant limb up so that the carry reaches the next higher
            // one; the `i-- > 0` form lets the unsigned index stop after 0.
            for (std::size_t i = limb_.size(); i-- > 0;) {
                std::uint64_t cur = static_cast<std::uint64_t>(limb_[i]) * m + carry;
                limb_[i] = static_cast<std::uint32_t>(cur);
                carry = cur >> 32;
            }
        }
        void add(const Fixed& o)
        {
            std::uint64_t carry = 0;
            for (std::size_t i = limb_.size(); i-- > 0;) {
                std::uint64_t cur = static_cast<std::uint64_t>(limb_[i]) + o.limb_[i] + carry;
                limb_[i] = static_cast<std::uint32_t>(cur);
                carry = cur >> 32;
            }
        }
        void subtract(const Fixed& o)
        {
            std::int64_t borrow = 0;
            for (std::size_t i = limb_.size(); i-- > 0;) {
                std::int64_t cur = static_cast<std::int64_t>(limb_[i]) - o.limb_[i] - borrow;
                borrow = cur < 0 ? 1 : 0;
                // A negative difference gets 2^32 added back and takes one from the next limb: 0 -
                // 1 stores 0xFFFFFFFF with borrow 1. The value has no sign, so the subtrahend must
                // not be the larger number.
                limb_[i] = static_cast<std::uint32_t>(cur + (borrow << 32));
            }
        }
        bool zero() const
        {
            for (auto l : limb_)
                if (l != 0)
                    return false;
            return true;
        }
        // Skips the integer limb, so word 0 is the first 32 bits after the point, which for pi is
        // 0x243F6A88.
        std::uint32_t fraction_word(std::size_t i) const { return limb_[i + 1]; }

    private:
        std::vector<std::uint32_t> limb_; // limb_[0] is the integer part
    };

    // atan(1/x) = 1/x - 1/(3x^3) + 1/(5x^5) - ...
    Fixed arctan_reciprocal(std::uint32_t x, std::size_t limbs)
    {
        Fixed sum(limbs);
        Fixed power(limbs);
        power.set_reciprocal(x);
        const std::uint32_t x2 = x * x;
        // `power` holds 1/x^(2k+1) and shrinks by x^2 on each pass, until truncation makes it zero
        // and ends the loop. The sum never drops below zero, since each subtracted term is smaller
        // than the one added before it.
        for (std::uint32_t k = 0; !power.zero(); ++k) {
            // The division by 2k + 1 is done on a copy, because `power` has to stay undivided for
            // the next term.
            Fixed term = power;
            term.divide(2 * k + 1);
            if (k % 2 == 0)
                sum.add(term);
            else
                sum.subtract(term);
            power.divide(x2);
        }
        return sum;
    }

    const Blowfish& initial_state()
    {
        static Blowfish state;
        static std::once_flag once;
        std::call_once(once, [] {
            const std::size_t limbs = P_WORDS + S_WORDS + 4; // guard limbs absorb truncation
            // Machin's formula is pi = 16 atan(1/5) - 4 atan(1/239), roughly 3.158329 - 0.016736 =
            // 3.141593.
            Fixed pi = arctan_reciprocal(5, limbs);
            pi.multiply(16);
            Fixed b = arctan_reciprocal(239, limbs);
            b.multiply(4);
            pi.subtract(b);
            for (std::size_t i = 0; i < P_WORDS; ++i)
                state.p[i] = pi.fraction_word(i);
            for (std::size_t i = 0; i < S_WORDS; ++i)
                state.s[i / 256][i % 256] = pi.fraction_word(P_WORDS + i);
        });
        return state;
    }

    inline std::uint32_t feistel(const Blowfish& c, std::uint32_t x)
    {
        // The mix of addition modulo 2^32 and XOR is part of Blowfish, so the order of the
        // operations matters and the unsigned wrap-around is intended.
        return ((c.s[0][x >> 24] + c.s[1][(x >> 16) & 0xFF]) ^ c.s[2][(x >> 8) & 0xFF])
            + c.s[3][x & 0xFF];
    }

    // The sixteen rounds written out: the key schedule spends nearly all its time here.
    inline void encipher(const Blowfish& c, std::uint32_t& xl, std::uint32_t& xr)
    {
        std::uint32_t l = xl ^ c.p[0];
        std::uint32_t r = xr;
// Each use does two rounds with the halves trading roles, which saves a swap per round. `i`
// therefore advances by 2, and the eight uses consume p[1] to p[16].
#define TARVO_BF_ROUNDS(i)                                                                         \
    r ^= feistel(c, l) ^ c.p[i];                                                                   \
    l ^= feistel(c, r) ^ c.p[i + 1];
        TARVO_BF_ROUNDS(1)
        TARVO_BF_ROUNDS(3)
        TARVO_BF_ROUNDS(5)
        TARVO_BF_ROUNDS(7)
        TARVO_BF_ROUNDS(9)
        TARVO_BF_ROUNDS(11)
        TARVO_BF_ROUNDS(13)
        TARVO_BF_ROUNDS(15)
#undef TARVO_BF_ROUNDS
        xl = r ^ c.p[17];
        xr = l;
    }

    // Reads four bytes as a big-endian word and wraps to the start when the data runs out; `pos`
    // carries on between calls. A 64-byte digest gives 16 words, so the 18 P words take words 0 to
    // 15, then 0 and 1 again. `data` must not be empty, as the wrap would then still read data[0].
    std::uint32_t stream_word(std::span<const std::uint8_t> data, std::size_t& pos)
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= data.size())
                pos = 0;
            w = (w << 8) | data[pos++];
        }
        return w;
    }

    // The Eksblowfish key schedule; with empty `data` it is the plain ("expand0") schedule.
    void expand(Blowfish& c, std::span<const std::uint8_t> data, std::span<const std::uint8_t> key)
    {
        std::size_t j = 0;
        for (auto& p : c.p)
            p ^= stream_word(key, j);
        j = 0;
        std::uint32_t l = 0;
        std::uint32_t r = 0;
        // The empty case needs its own path, because `stream_word` cannot read from empty data.
        if (data.empty()) {
            for (std::size_t i = 0; i < P_WORDS; i += 2) {
                // `l` and `r` are never reset: each pair is the encryption of the previous pair
                // under the state as replaced so far. The pairs must therefore be computed in
                // exactly this order.
                encipher(c, l, r);
                c.p[i] = l;
                c.p[i + 1] = r;
            }
            for (auto& box : c.s)
                for (std::size_t k = 0; k < 256; k += 2) {
                    encipher(c, l, r);
                    box[k] = l;
                    box[k + 1] = r;
                }
            return;
        }
        auto next = [&](std::uint32_t& a, std::uint32_t& b) {
            // `j` runs on from the P words into the S-boxes. With a 64-byte salt digest, the first
            // box starts at salt word 18 mod 16 = 2.
            l ^= stream_word(data, j);
            r ^= stream_word(data, j);
            encipher(c, l, r);
            a = l;
            b = r;
        };
        for (std::size_t i = 0; i < P_WORDS; i += 2)
            next(c.p[i], c.p[i + 1]);
        for (auto& box : c.s)
            for (std::size_t k = 0; k < 256; k += 2)
                next(box[k], box[k + 1]);
    }

    using Digest = std::array<std::uint8_t, 64>;
    using HashOut = std::array<std::uint8_t, 32>;

    HashOut bcrypt_hash(const Digest& sha_pass, const Digest& sha_salt)
    {
        // A copy, since `expand` overwrites the state and the shared initial one must stay intact
        // for later calls.
        Blowfish c = initial_state();
        expand(c, sha_salt, sha_pass);
        // The salt comes before the passphrase in each pass; swapping them would give different
        // keys. This loop makes 128 of the 129 `expand` calls, and so most of the cost of one
        // hash.
        for (int i = 0; i < 64; ++i) {
            expand(c, {}, sha_salt);
            expand(c, {}, sha_pass);
        }
        static constexpr char magic[] = "OxychromaticBlowfishSwatDynamite";
        std::array<std::uint32_t, 8> cdata {};
        std::size_t j = 0;
        // The length 32 leaves out the terminating NUL and yields exactly the eight words of
        // `cdata`.
        const std::span<const std::uint8_t> magic_bytes(
            reinterpret_cast<const std::uint8_t*>(magic), 32);
        for (auto& w : cdata)
            w = stream_word(magic_bytes, j);
        for (int i = 0; i < 64; ++i)
            for (std::size_t b = 0; b < cdata.size(); b += 2)
                encipher(c, cdata[b], cdata[b + 1]);
        HashOut out {};
        for (std::size_t i = 0; i < cdata.size(); ++i) {
            // Little-endian on purpose: that is how the format defines the output.
            out[4 * i + 3] = static_cast<std::uint8_t>(cdata[i] >> 24);
            out[4 * i + 2] = static_cast<std::uint8_t>(cdata[i] >> 16);
            out[4 * i + 1] = static_cast<std::uint8_t>(cdata[i] >> 8);
            out[4 * i] = static_cast<std::uint8_t>(cdata[i]);
        }
        OPENSSL_cleanse(&c, sizeof c);
        return out;
    }

    Digest sha512(std::span<const std::uint8_t> bytes)
    {
        Digest d {};
        SHA512(bytes.data(), bytes.size(), d.data());
        return d;
    }

} // namespace

bool bcrypt_pbkdf(std::span<const std::uint8_t> pass, std::span<const std::uint8_t> salt,
    std::span<std::uint8_t> out, std::uint32_t rounds)
{
    if (rounds < 1 || out.empty() || out.size() > 1024 || salt.empty() || salt.size() > (1U << 20))
        return false;
    // `stride` is the number of 32-byte blocks needed and `amount` the bytes taken from each. For
    // 48 bytes they are 79 / 32 = 2 and 49 / 2 = 24.
    const std::size_t stride = (out.size() + 31) / 32;
    std::size_t amount = (out.size() + stride - 1) / stride;
    Digest sha_pass = sha512(pass);
    std::vector<std::uint8_t> count_salt(salt.begin(), salt.end());
    count_salt.resize(salt.size() + 4);
    std::size_t remaining = out.size();
    for (std::uint32_t count = 1; remaining > 0; ++count) {
        // The block number, counted from 1, follows the salt in big-endian order, which makes
        // every block's digest different.
        count_salt[salt.size()] = static_cast<std::uint8_t>(count >> 24);
        count_salt[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
        count_salt[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
        count_salt[salt.size() + 3] = static_cast<std::uint8_t>(count);
        Digest sha_salt = sha512(count_salt);
        HashOut tmp = bcrypt_hash(sha_pass, sha_salt);
        HashOut block = tmp;
        // Later rounds hash the previous output instead of the counted salt, so the rounds of a
        // block have to run one after another. With `rounds` = 1 the loop is skipped and the first
        // hash is the block.
        for (std::uint32_t i = 1; i < rounds; ++i) {
            sha_salt = sha512(tmp);
            tmp = bcrypt_hash(sha_pass, sha_salt);
            for (std::size_t k = 0; k < block.size(); ++k)
                block[k] ^= tmp[k];
        }
        amount = std::min(amount, remaining);
        std::size_t i = 0;
        for (; i < amount; ++i) {
            // Block `count` fills every `stride`-th byte from offset count - 1. For 48 bytes,
            // block 1 writes 0, 2, ... 46 and block 2 writes 1, 3, ... 47.
            const std::size_t dest = i * stride + (count - 1);
            // Reached when the length does not divide evenly. For 70 bytes (stride 3, amount 24)
            // block 2 stops at i = 23, where the position would be 70.
            if (dest >= out.size())
                break;
            out[dest] = block[i];
        }
        // Subtracts the bytes really written, not `amount`, so that the next block makes up for an
        // early stop.
        remaining -= i;
        OPENSSL_cleanse(tmp.data(), tmp.size());
        OPENSSL_cleanse(block.data(), block.size());
        OPENSSL_cleanse(sha_salt.data(), sha_salt.size());
    }
    OPENSSL_cleanse(sha_pass.data(), sha_pass.size());
    return true;
}

} // namespace tarvo_core::ssh::detail
