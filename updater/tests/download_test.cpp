/*
 * Drives the whole download task, from fetch to staged program, against a local release server and
 * a freshly made signing key. The fixture builds a valid offer whose size, checksum and signature
 * all match the served file; a test then changes the server, the offer or the files on disk and
 * runs the task again. The fixture's state is shared by the runs within one test, so recorded
 * progress, requests and downloaded files carry over unless the test clears them.
 */
#include "testing/http_server.hpp"

#include "updater/check.hpp"
#include "updater/download.hpp"
#include "updater/task.hpp"
#include "updater/tests/signing.hpp"
#include "updater/verify.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace updater;
using namespace updater_test;

// Serves one release file with range requests, the way a release server does.
struct Release {
    std::string file;
    bool honour_range = true;
    bool cut = false;
    int status = 200;
    // The switches are read on each request, so a test can change the server's behaviour between
    // two runs. A status other than 200 wins over the range and cut settings.
    torvane_testing::http::Server server { [this](const torvane_testing::http::Request& r) {
        if (status != 200)
            return torvane_testing::http::Response { status, "no" };
        auto range = r.headers.find("range");
        torvane_testing::http::Response response { 200, file };
        if (range != r.headers.end() && honour_range) {
            // Skips the six characters of "bytes=", and the number ends at the dash: "bytes=1000-"
            // gives 1000. The start is capped at the file size because `substr` throws beyond it;
            // a start equal to the size gives an empty body.
            auto from = std::stoull(range->second.substr(6));
            response = torvane_testing::http::Response { 206,
                file.substr(std::min<std::size_t>(from, file.size())) };
        }
        if (cut) {
            // The full length is declared before the body is halved, so the client can tell that
            // bytes are missing. A body of 1000 bytes is announced as 1000 and stops after 500.
            response.declared_length = response.body.size();
            response.body.resize(response.body.size() / 2);
            response.cut_after_body = true;
        }
        return response;
    } };
};

class UpdateDownload : public ::testing::Test {
public:
    // The build's own public key is replaced by the test signer's, so that signatures made here
    // verify. The signed comment names program, version and target, and it has to agree with
    // `offer_.version` or the task refuses the file.
    void SetUp() override
    {
        dir_ = temp_dir("tvupd");
        program_ = dir_ / "bin" / "torvane";
        fs::create_directories(program_.parent_path());
        write(program_, "old program");
        // Incompressible content, so that the download spans several chunks.
        std::uint32_t x = 12345;
        new_program_.resize(600000);
        for (auto& c : new_program_) {
            // Unsigned arithmetic wraps, and the fixed seed gives the same bytes on every run. The
            // top byte is used because the low bits of such a generator repeat after short
            // periods.
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        release_.file = gzip(new_program_);
        identity_ = config::build_identity();
        identity_.public_key = signer_.public_key();
        offer_.version = *Version::parse("1.2.0");
        offer_.artifact = { release_.server.url("/torvane/1.2.0/torvane-linux-x86_64.gz"),
            sha256_hex(release_.file), release_.file.size(),
            signer_.sign(release_.file, "torvane 1.2.0 linux-x86_64") };
    }
    void TearDown() override { fs::remove_all(dir_); }

    tarvo_base::Result<install::Staged, std::string> run_task()
    {
        std::atomic<bool> cancel { false };
        // Each progress report is appended to `progress_`, which runs on from one call to the
        // next.
        return download_and_stage(
            identity_, offer_, dir_ / "updates", program_,
            [this](std::uint64_t done, std::uint64_t size) { progress_.emplace_back(done, size); },
            cancel);
    }
    fs::path version_dir() const { return dir_ / "updates" / "1.2.0"; }
    // The name is the last part of the artifact's address; an unfinished download has ".part"
    // added to it.
    fs::path download() const { return version_dir() / "torvane-linux-x86_64.gz"; }

    Signer signer_;
    Release release_;
    fs::path dir_;
    fs::path program_;
    std::string new_program_;
    config::ProductIdentity identity_;
    manifest::Offer offer_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
};

TEST_F(UpdateDownload, DownloadsVerifiesAndStagesBesideTheProgram)
{
    fs::create_directories(dir_ / "updates" / "1.1.0");
    write(dir_ / "updates" / "stray", "x");
    auto staged = run_task();
    ASSERT_TRUE(staged.has_value()) << staged.error();
    EXPECT_EQ(staged->path, dir_ / "bin" / "torvane.new");
    EXPECT_EQ(read(staged->path), new_program_);
    // The staged file has to be executable by itself, since applying it moves this very file into
    // the program's place.
    EXPECT_EQ(fs::status(staged->path).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_FALSE(fs::exists(dir_ / "updates" / "1.1.0")); // pruned
    EXPECT_FALSE(fs::exists(dir_ / "updates" / "stray"));
    EXPECT_FALSE(fs::exists(download().native() + ".part"));
    EXPECT_EQ(progress_.back(), std::make_pair(offer_.artifact.size, offer_.artifact.size));

    // Taking the same offer again reuses the complete file, even with an upper-case digest.
    for (auto& c : offer_.artifact.sha256)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Cleared so that the comparison below sees the second run alone: one report, already at the
    // full size.
    progress_.clear();
    auto again = run_task();
    ASSERT_TRUE(again.has_value()) << again.error();
    // The count covers both runs, so one request means the second run fetched nothing.
    EXPECT_EQ(release_.server.requests().size(), 1u);
    EXPECT_EQ(progress_,
        (std::vector<std::pair<std::uint64_t, std::uint64_t>> {
            { offer_.artifact.size, offer_.artifact.size } }));

    // Applying moves the staged file over the old program, which is why its own path is gone
    // afterwards.
    auto applied = install::apply_at(staged->path, program_);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(read(program_), new_program_);
    EXPECT_FALSE(fs::exists(staged->path));
}

TEST_F(UpdateDownload, ResumesFromThePartialFile)
{
    fs::create_directories(version_dir());
    // A true prefix of the release: the finished file is right only if the server's bytes from
    // 1000 on are appended to it.
    write(download().native() + ".part", release_.file.substr(0, 1000));
    auto staged = run_task();
    ASSERT_TRUE(staged.has_value()) << staged.error();
    auto requests = release_.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers["range"], "bytes=1000-");
    // The first report already counts the 1000 bytes on disk, so progress doesn't start again from
    // zero.
    EXPECT_EQ(progress_.front(), std::make_pair(std::uint64_t(1000), offer_.artifact.size));
    EXPECT_EQ(read(download()), release_.file);

    // A server that ignores the range sends the whole file, which replaces the partial one.
    fs::remove(download());
    // These bytes are no prefix of the release, so keeping any of them would break the checksum.
    // The finished file is removed first, since it would otherwise be reused without a request.
    write(download().native() + ".part", std::string(1000, 'z'));
    release_.honour_range = false;
    ASSERT_TRUE(run_task().has_value());
    EXPECT_EQ(read(download()), release_.file);
}

TEST_F(UpdateDownload, RefusesBadDownloadsAndStagesNothing)
{
    // A second key pair makes a well-formed signature that doesn't belong to the key in
    // `identity_`.
    Signer other;
    struct Case {
        const char* name;
        std::function<void(UpdateDownload&)> spoil;
        std::string message;
    };
    // Taken before any case runs, because the last one replaces the served file.
    auto size = std::to_string(release_.file.size());
    // Each case spoils one thing and leaves the earlier checks satisfied, so the message shows
    // which check stopped the task. The "another release" case changes only the offered version,
    // so the signature itself still holds and its signed comment is what gives the mismatch away.
    const Case cases[] = {
        { "another key",
            [&](UpdateDownload& t) {
                t.offer_.artifact.signature
                    = other.sign(t.release_.file, "torvane 1.2.0 linux-x86_64");
            },
            "The update's signature could not be read." },
        { "legacy signature",
            [](UpdateDownload& t) {
                t.offer_.artifact.signature
                    = t.signer_.sign(t.release_.file, "torvane 1.2.0 linux-x86_64", true);
            },
            "The update's signature could not be read." },
        { "tampered file",
            [](UpdateDownload& t) {
                // The signature covers a copy with one bit flipped, while the served file still
                // matches its size and checksum. Only the signature check can catch this.
                auto bad = t.release_.file;
                bad[bad.size() / 2] ^= 1;
                t.offer_.artifact.signature = t.signer_.sign(bad, "torvane 1.2.0 linux-x86_64");
            },
            "The update's signature does not verify." },
        { "another release", [](UpdateDownload& t) { t.offer_.version = *Version::parse("1.3.0"); },
            "The update is signed as \"torvane 1.2.0 linux-x86_64\", not \"torvane 1.3.0 "
            "linux-x86_64\"." },
        { "wrong size", [](UpdateDownload& t) { t.offer_.artifact.size += 7; },
            "The download is " + size + " bytes; " + std::to_string(release_.file.size() + 7)
                + " were expected." },
        { "wrong checksum",
            [](UpdateDownload& t) { t.offer_.artifact.sha256 = std::string(64, '0'); },
            "The download does not match its published checksum." },
        { "truncated", [](UpdateDownload& t) { t.release_.cut = true; }, "The download failed: " },
        { "missing", [](UpdateDownload& t) { t.release_.status = 404; },
            "The update server answered the download with HTTP 404." },
        { "no key", [](UpdateDownload& t) { t.identity_.public_key = ""; },
            "This build carries no update signing key." },
        { "not gzip",
            [](UpdateDownload& t) {
                // Size, checksum and signature are made anew for the plain bytes, so the file
                // passes verification and fails only when it is unpacked.
                t.release_.file = "plain bytes";
                t.offer_.artifact
                    = { t.offer_.artifact.url, sha256_hex(t.release_.file), t.release_.file.size(),
                          t.signer_.sign(t.release_.file, "torvane 1.2.0 linux-x86_64") };
            },
            "The update couldn't be installed: the download could not be unpacked: " },
    };
    for (const auto& c : cases) {
        // Without this, a file left by one case could be reused or resumed by the next.
        fs::remove_all(dir_ / "updates");
        auto saved_offer = offer_;
        auto saved_identity = identity_;
        auto saved_file = release_.file;
        c.spoil(*this);
        auto staged = run_task();
        ASSERT_FALSE(staged.has_value()) << c.name;
        EXPECT_TRUE(staged.error().starts_with(c.message)) << c.name << ": " << staged.error();
        // Whichever step fails, nothing is staged and the installed program keeps its content.
        EXPECT_FALSE(fs::exists(dir_ / "bin" / "torvane.new")) << c.name;
        EXPECT_EQ(read(program_), "old program");
        // Puts back all that the cases may change, so that the next one starts from a valid offer.
        offer_ = saved_offer;
        identity_ = saved_identity;
        release_.file = saved_file;
        release_.cut = false;
        release_.status = 200;
    }
    // The truncated download left its partial file, which the next attempt resumes.
    release_.cut = true;
    fs::remove_all(dir_ / "updates");
    ASSERT_FALSE(run_task().has_value());
    release_.cut = false;
    EXPECT_TRUE(fs::exists(download().native() + ".part"));
    EXPECT_TRUE(run_task().has_value());
    // The last request carries a range header, so the retry went on from the partial file.
    EXPECT_EQ(release_.server.requests().back().headers.count("range"), 1u);
}

TEST_F(UpdateDownload, StopsWhenCancelled)
{
    // The flag is set before the call, yet the partial file is expected afterwards: fetch creates
    // the folder and file, and cancelling doesn't remove them.
    std::atomic<bool> cancel { true };
    auto file = download::fetch(
        identity_, offer_.artifact, version_dir(), [](std::uint64_t, std::uint64_t) {}, cancel);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message(), "The download was cancelled.");
    EXPECT_TRUE(fs::exists(download().native() + ".part"));
}

} // namespace
