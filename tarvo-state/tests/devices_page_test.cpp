// The Devices dialogs' texts and rules: sizes, summaries, dot colours and dates; the export's
// passphrase labels, enablement, hardware note and second step; the import's subtitle, targets,
// decision rows and button label.

#include "tarvo-state/devices/devices_page.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

namespace dp = tarvo_state::devices_page;
namespace vt = tarvo_core::vault::transfer;
namespace vd = tarvo_core::vault::devices;
using dp::Tone;

TEST(DevicesTexts, SizeText)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        { 0, "0 bytes" },
        { 1, "1 bytes" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 1499, "1 KB" },
        { 1500, "2 KB" },
        { 999'999, "1000 KB" },
        { 1'000'000, "1.0 MB" },
        { 1'234'567, "1.2 MB" },
        { 12'345'678, "12.3 MB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(dp::size_text(bytes), text) << bytes;
}

TEST(DevicesTexts, RowMetaCountsHostsKeysAndDatabases)
{
    struct Case {
        std::size_t hosts, keys, dbs;
        const char* text;
    } cases[] = {
        { 1, 1, 0, "1 host \u00b7 1 key" },
        { 0, 2, 1, "0 hosts \u00b7 2 keys \u00b7 1 db" },
        { 12, 1, 2, "12 hosts \u00b7 1 key \u00b7 2 dbs" },
    };
    for (const auto& c : cases) {
        vt::Transfer t;
        t.hosts.resize(c.hosts);
        t.keys.resize(c.keys);
        t.databases.resize(c.dbs);
        EXPECT_EQ(dp::row_meta(t), c.text);
    }
}

TEST(DevicesTexts, DotColourFollowsTheByteSum)
{
    EXPECT_EQ(dp::dot_colour(""), "#6cb6e8");
    EXPECT_EQ(dp::dot_colour("a"), "#e0b552"); // 97 % 8 == 1
    EXPECT_EQ(dp::dot_colour("i"), dp::dot_colour("a")); // 105 % 8 == 1 as well
    EXPECT_EQ(dp::dot_colour("Home"), dp::dot_colour("Home"));
}

TEST(DevicesTexts, DateTextInTheLocalZone)
{
    // The zone is this process's own: set for the test and put back.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-03-05 12:00 UTC.
    EXPECT_EQ(dp::date_text(1'772'712'000'000ULL), "Mar 5, 2026");
    EXPECT_EQ(dp::date_text(253'402'207'200'001ULL), "");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(DevicesTexts, FileAndFolderNames)
{
    EXPECT_EQ(dp::file_name("/home/me/Downloads/Torvane-2026-03-05.tvvault"),
        "Torvane-2026-03-05.tvvault");
    EXPECT_EQ(dp::folder_name("/home/me/Downloads/x.tvvault"), "Downloads");
    EXPECT_EQ(dp::folder_name("/x.tvvault"), "");
    EXPECT_EQ(dp::file_name("/home/me/.."), "");
    EXPECT_EQ(dp::file_name(std::string("/tmp/a\xff.tvvault")), "a\xef\xbf\xbd.tvvault");
}

TEST(ExportRules, PassphraseLabelsAndEnablement)
{
    EXPECT_FALSE(dp::strength_label(""));
    EXPECT_EQ(dp::strength_label("abcdefg")->text, "Too short");
    EXPECT_EQ(dp::strength_label("abcdefg")->tone, Tone::Danger);
    EXPECT_EQ(dp::strength_label("abcdefgh")->text, "Fair");
    EXPECT_EQ(dp::strength_label("abcdefghijkl")->text, "Fair");
    EXPECT_EQ(dp::strength_label("abcdefghijkL")->text, "Strong");
    EXPECT_FALSE(dp::match_label("secret", ""));
    EXPECT_EQ(dp::match_label("secret", "secret")->text, "Matches");
    EXPECT_EQ(dp::match_label("secret", "secreT")->text, "Doesn't match");

    struct Case {
        bool any;
        const char* pass;
        const char* repeat;
        bool busy;
        bool enabled;
    } cases[] = {
        { true, "abcdefgh", "abcdefgh", false, true },
        { false, "abcdefgh", "abcdefgh", false, false },
        { true, "abcdefg", "abcdefg", false, false },
        { true, "abcdefgh", "abcdefgx", false, false },
        { true, "abcdefgh", "abcdefgh", true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dp::export_enabled(c.any, c.pass, c.repeat, c.busy), c.enabled) << c.pass;
    EXPECT_EQ(dp::passphrase_error("short", "short"), "Use a passphrase of at least 8 characters.");
    EXPECT_EQ(dp::passphrase_error("abcdefgh", "abcdefg"), "The passphrases do not match.");
    EXPECT_FALSE(dp::passphrase_error("abcdefgh", "abcdefgh"));
}

TEST(ExportRules, HardwareNoteAndSecondStep)
{
    EXPECT_FALSE(dp::hardware_note(0));
    EXPECT_EQ(dp::hardware_note(1),
        "1 Touch ID key stay on this computer. Hardware-bound keys can't be exported.");
    EXPECT_EQ(dp::hardware_note(2),
        "2 Touch ID keys stay on this computer. Hardware-bound keys can't be exported.");
    EXPECT_EQ(dp::saved_subtitle(1'234'567, "/home/me/Downloads/a.tvvault"),
        "1.2 MB \u00b7 saved to Downloads");
    EXPECT_EQ(dp::saved_subtitle(10, "/a.tvvault"), "10 bytes \u00b7 saved to ");

    auto two = dp::saved_rows("1 vault \u00b7 3 hosts \u00b7 1 key", {});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].title, "1 vault");
    EXPECT_EQ(two[0].detail, "3 hosts \u00b7 1 key");
    EXPECT_EQ(two[1].title, "Encrypted");
    const std::vector<std::string> left { "yubi", "enclave" };
    auto three = dp::saved_rows("2 vaults", left);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].detail, "");
    EXPECT_EQ(three[2].title, "Left on this computer");
    EXPECT_EQ(three[2].detail,
        "2 Touch ID keys: yubi, enclave. Touch ID keys can't leave the Secure Enclave.");
    EXPECT_EQ(three[2].tone, Tone::Warning);
}

TEST(ImportRules, SubtitleTargetsAndLabel)
{
    EXPECT_EQ(dp::import_subtitle(999, std::nullopt), "999 bytes");
    EXPECT_EQ(dp::import_subtitle(1500, vt::FileHeader { "", 1'772'712'000'000ULL }), "2 KB");
    EXPECT_NE(dp::import_subtitle(1500, vt::FileHeader { "laptop", 1'772'712'000'000ULL })
                  .find("2 KB \u00b7 exported from laptop on "),
        std::string::npos);
    // The header is the sender's text: a long one is cut with its length said.
    const auto sent = dp::import_subtitle(
        1500, vt::FileHeader { std::string(5'000'000, 'x'), 1'772'712'000'000ULL });
    EXPECT_NE(sent.find("x\u2026 (5,000,000 characters) on "), std::string::npos) << sent;
    EXPECT_LT(sent.size(), 200u);
    EXPECT_EQ(dp::target_text({ vd::Destination::Open {} }), "merges into yours");
    EXPECT_EQ(dp::target_text({ vd::Destination::Remembered {} }), "merges into yours");
    EXPECT_EQ(dp::target_text({ vd::Destination::Locked {} }), "merges into yours, locked");
    EXPECT_EQ(dp::target_text({ vd::Destination::New {} }), "new vault");
    EXPECT_EQ(dp::import_label(0), "Import 0 vaults");
    EXPECT_EQ(dp::import_label(1), "Import 1 vault");
    EXPECT_EQ(dp::import_label(3), "Import 3 vaults");
}

TEST(ImportRules, DecisionRowsFollowTheChosenVaults)
{
    const vd::Destination fresh { vd::Destination::New {} };
    const vd::Destination open { vd::Destination::Open {} };
    std::vector<dp::IncomingView> vaults {
        { "Home", &fresh, { "enclave" }, true },
        { "Work", &fresh, {}, true },
        { "Personal", &open, { "yubi" }, false },
    };
    vt::Shortcuts one { { "new-tab", std::string("ctrl-t") } };
    std::optional<std::size_t> shortcut_row;
    auto rows = dp::import_rows(vaults, one, false, &shortcut_row);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, "enclave \u00b7 Touch ID");
    EXPECT_EQ(rows[1].title, "New: Home, Work");
    EXPECT_EQ(rows[2].title, "Shortcuts");
    EXPECT_EQ(rows[2].detail, "1 changed shortcut came with the file. \u2318 maps to Ctrl here.");
    EXPECT_EQ(shortcut_row, 2u);
    EXPECT_EQ(rows[3].title, "Keys and passwords");
    EXPECT_EQ(
        rows[3].detail, "Not in this file. Hosts ask for passwords and keys when they connect.");

    // Unchecking the vault with the Touch ID key removes its row; no shortcuts, no row.
    vaults[0].selected = false;
    rows = dp::import_rows(vaults, std::nullopt, true, &shortcut_row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "New: Work");
    EXPECT_FALSE(shortcut_row);
    EXPECT_EQ(rows[1].detail, "Saved inside the vault, encrypted with its password.");
}

} // namespace
