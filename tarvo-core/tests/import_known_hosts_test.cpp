#include "tarvo-core/import/known_hosts_file.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_core::import;

// An Ed25519 public-key blob in the form known_hosts lines carry it.
constexpr const char* KEY = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";

TEST(KnownHostsFile, Base64IsStrict)
{
    EXPECT_EQ(decode_base64_strict("aGk="), "hi");
    EXPECT_EQ(decode_base64_strict("aGk"), std::nullopt) << "padding required";
    EXPECT_EQ(decode_base64_strict("aGl="), std::nullopt) << "non-zero trailing bits";
    EXPECT_EQ(decode_base64_strict("a=Gk"), std::nullopt);
    EXPECT_EQ(decode_base64_strict("aG!="), std::nullopt);
    EXPECT_EQ(decode_base64_strict(""), std::nullopt);
    EXPECT_EQ(decode_base64_strict("aGVsbG8="), "hello");
}

TEST(KnownHostsFile, FingerprintsAreUnpaddedSha256)
{
    EXPECT_EQ(sha256_fingerprint(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    auto blob = decode_base64_strict(KEY);
    ASSERT_TRUE(blob);
    EXPECT_EQ(sha256_fingerprint(*blob).size(), 43u);
}

TEST(KnownHostsFile, LinesAndPatterns)
{
    std::string k(KEY);
    auto rows = parse_known_hosts_text("# a comment\n"
                                       "\n"
                                       "@cert-authority *.example ssh-ed25519 "
        + k + "\n" + "|1|abc=|def= ssh-ed25519 " + k + "\n" + "web,10.0.0.1 ssh-ed25519 " + k
        + " comment words\r\n"
        + "[::1]:2222,[name]:x,[bare],*.wild,!neg,,[nop]:70000 ecdsa-sha2-nistp256 " + k + "\n"
        + "short ssh-rsa\n" + "bad ssh-rsa AAAA=\n" + "  Web ssh-rsa " + k);
    std::vector<std::pair<std::string, std::uint16_t>> got;
    for (const auto& r : rows)
        got.emplace_back(r.host, r.port);
    EXPECT_EQ(got,
        (std::vector<std::pair<std::string, std::uint16_t>> { { "web", 22 }, { "10.0.0.1", 22 },
            { "::1", 2222 }, { "name", 22 }, { "[bare]", 22 }, { "nop", 22 }, { "Web", 22 } }));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].key_type, "ssh-ed25519");
    EXPECT_EQ(rows[2].key_type, "ecdsa-sha2-nistp256");
    EXPECT_EQ(rows[0].fingerprint, rows[1].fingerprint);
    EXPECT_EQ(rows[0].first_seen, std::nullopt);
}

} // namespace
