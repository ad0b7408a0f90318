/*
 * Checks the parts of the updater that need no network: version order, manifest parsing, the
 * choice of an offer, and the names derived from addresses. Manifests are put together as text, so
 * that broken ones can be fed to the parser as easily as good ones. Good input is followed through
 * to the offer it yields, and bad input is matched against the parser's message.
 */
#include "updater/check.hpp"
#include "updater/download.hpp"
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace {

using namespace updater;

// Only for valid text, since the parse result is used unchecked; bad versions go to
// `Version::parse` directly.
Version v(const char* text)
{
    return *Version::parse(text);
}

const char* artifact
    = R"({"url":"https://x/torvane-1.3.0.gz","sha256":"ab","size":5,"signature":"s"})";

// `targets` is pasted between the braces as it is, so a caller supplies whole "name":{...}
// entries, sound or not.
std::string manifest_json(const std::string& version, const std::string& targets)
{
    return R"({"schema":1,"channel":"stable","version":")" + version + R"(","targets":{)" + targets
        + "}}";
}

TEST(Version, OrdersByPrecedenceThenBuildMetadata)
{
    // Comparing neighbours is enough to check the listed order. Numeric parts compare as numbers,
    // so beta.2 comes before beta.11 and 1.2.0 before 1.10.0. A pre-release precedes its release,
    // and build metadata, which semantic versioning leaves out of precedence, breaks ties here.
    const char* ascending[] = { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+build.1", "1.0.0+build.2",
        "1.2.0", "1.10.0" };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
    // Covers a missing part, leading zeros, empty identifiers, a "v" prefix and empty text.
    for (const char* bad :
        { "1.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "v1.0.0", "1.0.0-a..b", "" })
        EXPECT_FALSE(Version::parse(bad).has_value()) << bad;
    EXPECT_EQ(v("1.3.0-rc.1+b.7").to_string(), "1.3.0-rc.1+b.7");
}

TEST(Manifest, ReadsBothFormsAndPicksTheTarget)
{
    auto m = manifest::parse(
        manifest_json("1.3.0", std::string(R"("linux-x86_64":)") + artifact) + " \n");
    ASSERT_TRUE(m.has_value()) << m.error();
    // Both fields may be left out: the date then reads as an empty string and the notes address as
    // no value.
    EXPECT_EQ(m->released_at, "");
    EXPECT_FALSE(m->notes_url.has_value());
    auto offer = manifest::select_for(*m, v("1.2.0"), TARGET);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->artifact.size, 5u);
    // An equal version is not newer, so there is no offer; in the next line the version is newer
    // but the target isn't listed.
    EXPECT_FALSE(manifest::select_for(*m, v("1.3.0"), TARGET).has_value());
    EXPECT_FALSE(manifest::select_for(*m, v("1.2.0"), "linux-aarch64").has_value());

    // In array form position replaces names: schema, channel, version, date, notes address,
    // targets. The artifact is an array too, in the order address, checksum, size, signature, and
    // null means no notes.
    auto array = manifest::parse(
        R"([1,"beta","2.0.0","2024-01-01",null,{"linux-x86_64":["u/f","ab",1,"s"]}])");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->targets.at("linux-x86_64").url, "u/f");
}

TEST(Manifest, RefusesWhatItCannotTrust)
{
    struct Case {
        std::string body;
        const char* error;
    };
    // Empty input fails at column 0 because nothing was read. The array form needs all six
    // elements, although the object form may omit the date and notes. The name ".." is refused
    // because the download is stored under it in the version's folder.
    const Case cases[] = {
        { "<html>", "expected value at line 1 column 1" },
        { "", "EOF while parsing a value at line 1 column 0" },
        { R"({"schema":1,"channel":"s","version":"1.0.0"})", "missing field `targets`" },
        { R"({"schema":1,"schema":1,"channel":"s","version":"1.0.0","targets":{}})",
            "duplicate field `schema`" },
        { R"({"schema":1,"channel":"s","version":"1.0","targets":{}})",
            "expected a semantic version" },
        { R"({"schema":1,"channel":"s","version":"1.0.0","targets":{"linux-x86_64":{"url":"u"}}})",
            "missing field `sha256`" },
        { manifest_json("1.3.0",
              R"("linux-x86_64":{"url":"https://x/..","sha256":"a","size":1,"signature":"s"})"),
            "the download's file name \"..\" is not safe" },
        { R"([1,"s","1.0.0"])", "invalid length 3, expected struct Manifest with 6 elements" },
        { manifest_json("1.3.0", std::string(R"("linux-x86_64":)") + artifact) + " x",
            "trailing characters" },
    };
    for (const auto& c : cases) {
        auto m = manifest::parse(c.body);
        ASSERT_FALSE(m.has_value()) << c.body;
        // Searches within the message, since the reader adds its line and column.
        EXPECT_NE(m.error().find(c.error), std::string::npos) << m.error();
    }
}

TEST(ManifestNames, DownloadFileNamesAndManualAddresses)
{
    // The name is all that follows the last slash, query included. An address ending in a slash
    // leaves nothing, so "update" is used, and one without a slash is taken whole.
    EXPECT_EQ(download::file_name_of("https://h/a/torvane.gz?x=1"), "torvane.gz?x=1");
    EXPECT_EQ(download::file_name_of("https://h/a/"), "update");
    EXPECT_EQ(download::file_name_of("no-slash"), "no-slash");

    config::ProductIdentity id = config::build_identity();
    // Both trailing slashes must go, or the addresses below would contain empty path parts.
    id.feed_url = "https://r.example/torvane//";
    // The target's system decides the file type: .msi for Windows, .dmg for macOS and .tar.gz for
    // Linux, where the name is also in lower case.
    EXPECT_EQ(config::manual_download_url(id, "windows-x86_64"),
        "https://r.example/torvane/latest/Torvane-windows-x86_64.msi");
    EXPECT_EQ(config::manual_download_url(id, "macos-aarch64"),
        "https://r.example/torvane/latest/Torvane-macos-aarch64.dmg");
    EXPECT_EQ(config::manual_download_url(id, "linux"),
        "https://r.example/torvane/latest/torvane-linux.tar.gz");
    EXPECT_EQ(config::manual_download_url(id, TARGET),
        "https://r.example/torvane/latest/torvane-linux-x86_64.tar.gz");
}

} // namespace
