#include "tarvo-state/known_logs/known_logs.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::known_logs;
using tarvo_core::model::HostId;
using tarvo_core::model::Uuid;

constexpr std::int64_t MIN = 60'000;
constexpr std::int64_t HOUR = 60 * MIN;
constexpr std::int64_t DAY = 24 * HOUR;
// 2025-03-05 00:00 UTC.
constexpr std::int64_t MAR5 = 1741132800000LL;

ZoneOffset fixed(std::int32_t seconds)
{
    return [seconds](std::int64_t) { return seconds; };
}

TEST(KnownHostsModel, FilterLabelsAndBadges)
{
    std::vector<KnownHost> rows { { "web.example", 22, "ssh-ed25519", "AbCdef", 1 },
        { "db", 2222, "ssh-rsa", "zzzz", std::nullopt } };
    auto hits = [&](std::string_view q) { return filter_known_hosts(rows, q).size(); };
    EXPECT_EQ(hits("  WEB "), 1u);
    EXPECT_EQ(hits("abcd"), 1u) << "the fingerprint, in any case";
    EXPECT_EQ(hits("SHA256:AbC"), 0u) << "the shown prefix is not stored";
    EXPECT_EQ(hits("2222"), 0u) << "ports take no part";
    EXPECT_EQ(hits(""), 2u);
    EXPECT_EQ(known_host_label(rows[0]), "web.example");
    EXPECT_EQ(known_host_label(rows[1]), "db:2222");

    const std::pair<std::optional<std::string>, std::string> badges[] = { { "rsa-sha2-512", "RSA" },
        { "ssh-rsa", "RSA" }, { "ssh-rsa-cert-v01@openssh.com", "RSA" },
        { "ssh-ed25519-cert-v01@openssh.com", "ED25519" },
        { "sk-ssh-ed25519@openssh.com", "ED25519" }, { "ecdsa-sha2-nistp384", "ECDSA" },
        { "sk-ecdsa-sha2-nistp256@openssh.com", "SK-ECDSA-SHA2-NISTP256@OPENSSH.COM" },
        { "ssh-dss", "SSH-DSS" }, { std::nullopt, "UNKNOWN" }, { "  ", "UNKNOWN" } };
    for (const auto& [type, label] : badges)
        EXPECT_EQ(key_badge(type).label, label) << type.value_or("(none)");
    EXPECT_EQ(key_badge("ssh-rsa").text_color, "#e0b552");
}

TEST(KnownHostsModel, RowsAreDatedInTheZoneAndSayWhenEmpty)
{
    std::vector<KnownHost> rows { { "web", 22, "ssh-ed25519", "Ab", MAR5 + 23 * HOUR },
        { "db", 2222, std::nullopt, "Cd", std::nullopt },
        { "far", 22, "ssh-rsa", "Ef", 253402207200001LL } };
    auto shown = known_host_rows(rows, "", fixed(0));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0],
        (KnownHostRow { "web", key_badge("ssh-ed25519"), "SHA256:Ab", "Mar 05, 2025", "web", 22 }));
    EXPECT_EQ(shown[1].label, "db:2222");
    EXPECT_EQ(shown[1].port, 2222) << "Forget removes the stored host and port, not the label";
    EXPECT_EQ(shown[1].host, "db");
    EXPECT_EQ(shown[1].first_seen, "\u2014") << "never seen";
    // A question names the port on 22 too, and brackets an IPv6 address before it.
    EXPECT_EQ(known_host_address("web", 22), "web:22");
    EXPECT_EQ(known_host_address("::1", 2222), "[::1]:2222");
    EXPECT_EQ(shown[2].first_seen, "\u2014") << "past the dates that can be shown";

    const std::pair<ZoneOffset, const char*> zones[] = { { fixed(3600), "Mar 06, 2025" },
        { fixed(-3600), "Mar 05, 2025" }, { nullptr, "Mar 05, 2025" } };
    for (const auto& [zone, date] : zones)
        EXPECT_EQ(known_host_rows(rows, "web", zone).at(0).first_seen, date);

    EXPECT_EQ(known_host_rows(rows, " CD ", fixed(0)).size(), 1u);
    EXPECT_NE(known_hosts_empty_text("  "), known_hosts_empty_text("x"))
        << "a blank query is no search";
    EXPECT_NE(logs_empty_text(true), logs_empty_text(false));
}

TEST(KnownHostsModel, OnlyEntriesTheVaultLacks)
{
    std::vector<KnownHost> stored { { "h", 22, "ssh-ed25519", "F1", 5 } };
    std::vector<KnownHost> parsed { { "h", 22, "ssh-rsa", "F1", {} },
        { "h", 22, "ssh-ed25519", "F2", {} }, { "h", 2222, "ssh-ed25519", "F1", {} },
        { "H", 22, "ssh-ed25519", "F1", {} }, { "h", 22, "ssh-ed25519", "F2", {} } };
    auto fresh = new_known_hosts(stored, parsed);
    ASSERT_EQ(fresh.size(), 4u) << "same host, port and fingerprint is known whatever the type";
    EXPECT_EQ(fresh[0].fingerprint, "F2");
    EXPECT_EQ(fresh[3].fingerprint, "F2") << "repeats within the file stay";
}

// The notice of an import counts the keys it took, and says what it left out and why: keys a
// "@revoked" line revokes, host names with a control character, and revoked keys the vault
// still holds (refused when connecting).
TEST(KnownHostsModel, ImportNoticeSaysWhatWasLeftOut)
{
    tarvo_core::import::LeftOut hidden;
    hidden.add("evil\x01");
    const std::pair<KnownHostsImportReport, std::string> cases[] = {
        { {}, "Nothing new in ~/.ssh/known_hosts." },
        { { .imported = 1 }, "Imported 1 host key." },
        { { .imported = 2, .revoked = 1 },
            "Imported 2 host keys. Left out 1 host key that is revoked (@revoked)." },
        { { .revoked = 3, .hidden_characters = hidden, .revoked_in_vault = 2 },
            "Nothing new in ~/.ssh/known_hosts. Left out 3 host keys that are revoked "
            "(@revoked). Left out evil\u2401: a host name or key type holds a control "
            "character. 2 host keys in the vault are revoked there and refused when "
            "connecting." },
        { { .revoked_in_vault = 1 },
            "Nothing new in ~/.ssh/known_hosts. 1 host key in the vault is revoked there and "
            "refused when connecting." },
    };
    for (const auto& [report, notice] : cases)
        EXPECT_EQ(known_hosts_import_notice(report), notice);
}

TEST(SessionLogsModel, DurationsAtTheThresholds)
{
    const std::pair<std::int64_t, const char*> cases[]
        = { { HOUR - 1000, "59m" }, { HOUR, "1h 00m" }, { 23 * HOUR + 59 * MIN, "23h 59m" },
              { DAY, "1d" }, { 47 * HOUR, "1d" }, { 20 * MIN, "20m" }, { -5 * MIN, "0m" } };
    for (const auto& [d, text] : cases)
        EXPECT_EQ(duration_text(MAR5, MAR5 + d), text) << d;
    EXPECT_EQ(duration_text(MAR5, std::nullopt), "open");
}

TEST(SessionLogsModel, TimeRangesInTheZone)
{
    auto utc = fixed(0);
    EXPECT_EQ(time_range(MAR5 + 23 * HOUR + 50 * MIN, MAR5 + DAY + 10 * MIN, utc),
        "23:50 \u2013 00:10 (+1d)");
    EXPECT_EQ(time_range(MAR5 + 9 * HOUR + 5 * MIN, std::nullopt, utc), "09:05 \u2013 now");
    EXPECT_EQ(time_range(MAR5 + 9 * HOUR, MAR5 + 8 * HOUR, utc), "09:00 \u2013 08:00")
        << "a clock set back gives no day suffix";
    EXPECT_EQ(time_range(MAR5 + 22 * HOUR, MAR5 + 23 * HOUR, fixed(2 * 3600)), "00:00 \u2013 01:00")
        << "both ends move into the next day together";
    EXPECT_EQ(time_range(MAR5, MAR5 + 3 * DAY, utc), "00:00 \u2013 00:00 (+3d)");
    EXPECT_EQ(time_range(253402207200001LL, std::nullopt, utc), "");
    EXPECT_EQ(time_range(MAR5, 253402207200001LL, utc), "00:00 \u2013 now");
}

TEST(SessionLogsModel, ShellName)
{
    EXPECT_EQ(shell_name("/usr/bin/zsh"), "zsh");
    EXPECT_EQ(shell_name(nullptr), "shell");
    EXPECT_EQ(shell_name("/"), "shell");
    EXPECT_EQ(shell_name("/bin/.."), "shell");
    EXPECT_EQ(shell_name("\xff\xfe"), "shell");
}

TEST(SessionLogsModel, RowsHostsAndSavedOnly)
{
    Host web;
    web.id = HostId::new_v4();
    web.name = "web";
    web.addr = "10.0.0.1";
    web.os_hint = "debian";
    Host anon;
    anon.id = HostId::new_v4();
    anon.addr = "a";
    auto log = [](std::int64_t start, std::optional<HostId> host, bool saved) {
        return SessionLog { Uuid::new_v4(), start, start + HOUR, host, "laptop", saved };
    };
    std::vector<SessionLog> logs { log(MAR5, web.id, false), log(MAR5, std::nullopt, true),
        log(MAR5 + HOUR, HostId::new_v4(), false), log(MAR5 - DAY, anon.id, true) };
    auto rows = log_rows(logs, { web, anon }, false, fixed(0), "zsh");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "Deleted host") << "newest first";
    EXPECT_EQ(rows[0].detail, "no longer in the vault");
    EXPECT_EQ(rows[0].tile->key, "generic");
    EXPECT_EQ(rows[1].name, "web") << "equal starts keep the vault's order";
    EXPECT_EQ(rows[1].detail, "@10.0.0.1");
    EXPECT_EQ(rows[1].tile->key, "debian");
    EXPECT_EQ(rows[1].date, "Mar 05, 2025");
    EXPECT_EQ(rows[2].name, "Local terminal");
    EXPECT_EQ(rows[2].detail, "zsh \u00B7 this computer");
    EXPECT_EQ(rows[2].tile, nullptr);
    EXPECT_EQ(rows[3].name, "") << "a host without a name";
    EXPECT_EQ(rows[3].duration, "1h 00m");

    auto saved = log_rows(logs, { web, anon }, true, fixed(0), "zsh");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0].saved && saved[1].saved);
    EXPECT_TRUE(log_rows({}, {}, true, fixed(0), "sh").empty());
}

} // namespace
