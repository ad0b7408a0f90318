/*
 * Helpers that make the release files the updater tests serve: temporary folders, whole-file reads
 * and writes, gzip data, checksums and real signatures. Signatures come from running the minisign
 * program on files in a temporary folder, so the tool must be installed. A key pair lives as long
 * as its object, whose destructor deletes the folder.
 */
#pragma once

// Release files signed with Debian's minisign tool, the way a release is signed.

#include "updater/config.hpp"
#include "updater/manifest.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <zlib.h>

namespace updater_test {

namespace fs = std::filesystem;

// `mkdtemp` overwrites the six X's in place, so it needs a writable string. The caller has to
// remove the folder.
inline fs::path temp_dir(const char* stem)
{
    std::string templ = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return fs::path(::mkdtemp(templ.data()));
}

inline std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a reader or another program opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string gzip(const std::string& data)
{
    z_stream z {};
    // Adding 16 to the window bits selects a gzip header and trailer instead of zlib's.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single `deflate` call with `Z_FINISH` complete; the unused
    // tail is cut off afterwards.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = unsigned(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = unsigned(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string sha256_hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string out;
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned char b : digest) {
        // High half first, in lower case: the byte 0x3F becomes "3f".
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// One minisign key pair in a folder of its own.
class Signer {
public:
    Signer()
        : dir_(temp_dir("tvsign"))
    {
        // -W makes a key without a password, so signing never stops to ask for one.
        auto command = "minisign -G -W -p " + (dir_ / "k.pub").string() + " -s "
            + (dir_ / "k.sec").string() + " > /dev/null 2>&1";
        // A constructor can't use the ASSERT macros, which return from the function, so a failure
        // is only recorded.
        EXPECT_EQ(std::system(command.c_str()), 0)
            << "minisign is needed (scripts/install-deps --test)";
    }
    ~Signer() { fs::remove_all(dir_); }

    /// The base64 line of the public key.
    std::string public_key() const
    {
        std::istringstream in(read(dir_ / "k.pub"));
        std::string line;
        // The first line of the file is a comment; the second read replaces it with the key.
        std::getline(in, line);
        std::getline(in, line);
        return line;
    }

    /// The minisign signature file of `data` with `comment` as its trusted comment;
    /// `legacy` signs the file itself rather than its BLAKE2b-512 digest.
    std::string sign(const std::string& data, const std::string& comment, bool legacy = false) const
    {
        // Each call overwrites the same input file, and the signature is read back before
        // returning, so earlier results stay valid.
        write(dir_ / "f", data);
        auto command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s "
            + (dir_ / "k.sec").string() + " -m " + (dir_ / "f").string() + " -t '" + comment
            + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read(dir_ / "f.minisig");
    }

private:
    fs::path dir_;
};

} // namespace updater_test
