#include "tarvo-core/import/known_hosts_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// A key that a "@revoked" line names gives no entry, whatever line lists it and whatever the
// revocation's own pattern; a host name or key type with a control character gives none either,
// and each is counted for the notice.
TEST(KnownHostsFile, RevokedKeysAndHiddenCharactersAreLeftOut)
{
    const std::string k(KEY);
    const std::string other
        = "AAAAC3NzaC1lZDI1NTE5AAAAIO0PnGKsnBcvgY4/X6ODhUJ7Tf1aeMJ4xoFbmeDFwEK7";
    const std::string text = "[127.0.0.1]:63022 ssh-ed25519 " + k + "\n" + "kept,also ssh-ed25519 "
        + other + "\n" + "@revoked * ssh-ed25519 " + k + " stolen\n" + "web,db ssh-ed25519 " + k
        + "\n" + "@revoked |1|abc=|def= ssh-ed25519 AAAA=\n"
        + std::string("evil\0.example ssh-ed25519 ", 26) + other + "\n" + "esc\x1b[31m ssh-ed25519 "
        + other + "\n" + "typed ssh-ed\x01" + "25519 " + other + "\n";
    auto read = read_known_hosts_text(text);
    std::vector<std::string> hosts;
    for (const auto& e : read.entries)
        hosts.push_back(e.host);
    EXPECT_EQ(hosts, (std::vector<std::string> { "kept", "also" }));
    EXPECT_EQ(
        read.revoked, std::vector<std::string> { sha256_fingerprint(*decode_base64_strict(k)) });
    EXPECT_EQ(read.revoked_left_out, 3u);
    EXPECT_EQ(read.hidden_characters.listed(), "evil\u2400.example, esc\u241B[31m, typed");
    EXPECT_EQ(revoked_fingerprints(text), read.revoked);
}

} // namespace

namespace {

// A large file read a few MiB at a time gives what one read of it gives, a revocation at its
// end reaching an entry at its start; a cancel between two parts gives nothing.
TEST(KnownHostsFile, ReadInPartsMatchesOneReadAndStopsWhenCancelled)
{
    const std::string key(KEY);
    std::string text = "first ssh-ed25519 " + key + "\n";
    // 20 MiB of other keys' lines, and no line feed after the last one.
    for (int i = 0; text.size() < (20u << 20); ++i) {
        char tail[9];
        std::snprintf(tail, sizeof tail, "%08x", i);
        text += "host-" + std::to_string(i)
            + " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9ok" + tail + "\n";
    }
    text += "@revoked * ssh-ed25519 " + key + "\nlast ssh-rsa AAAA";
    auto whole = read_known_hosts_text(text);
    std::vector<std::size_t> told;
    auto parts = read_known_hosts_text(text, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 2 * text.size());
        told.push_back(done);
        return true;
    });
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->entries, whole.entries);
    EXPECT_EQ(parts->revoked, whole.revoked);
    EXPECT_EQ(parts->revoked_left_out, 1u) << "the first line's key is revoked at the end";
    EXPECT_EQ(whole.revoked_left_out, 1u);
    EXPECT_NE(parts->entries.front().host, "first");

    // Told before each part of both passes and at the end, each time further, the end whole.
    EXPECT_GE(told.size(), 5u);
    EXPECT_EQ(told.size() % 2, 1u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 2 * text.size());

    int asked = 0;
    EXPECT_EQ(read_known_hosts_text(text, [&](std::size_t, std::size_t) { return ++asked <= 2; }),
        std::nullopt);
}

} // namespace
