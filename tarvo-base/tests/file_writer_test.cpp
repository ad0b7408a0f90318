#include "testing/temp_dir.hpp"

#include "tarvo-base/file_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace file_io = tarvo_base::file_io;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Holds the writer's thread inside the report of a first write until `open()`, so that what is
/// queued meanwhile waits, as it does behind a slow disk.
class Gate {
public:
    file_io::FileWriter::Written hold()
    {
        return [this](const auto&) {
            std::unique_lock lock(m_);
            held_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return open_; });
        };
    }
    bool wait_held()
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 30s, [&] { return held_; });
    }
    void open()
    {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool open_ = false;
};

/// Every outcome a write reported, in order.
struct Outcomes {
    file_io::FileWriter::Written record()
    {
        return [this](const tarvo_base::Result<void, tarvo_base::IoError>& r) {
            std::lock_guard lock(m);
            seen.push_back(r ? std::string("ok") : r.error().text);
        };
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(m);
        return seen;
    }
    std::mutex m;
    std::vector<std::string> seen;
};

TEST(FileWriter, WritesWaitingBehindTheDiskGiveWayToTheNewestOfTheirFileAndKeepTheirOrder)
{
    torvane_testing::TempDir dir;
    file_io::FileWriter writer;
    Gate gate;
    Outcomes outcomes;
    const auto first = dir.path / "first.json";
    const auto a = dir.path / "sub" / "a.json";
    const auto b = dir.path / "b.json";
    writer.write(first, "held", file_io::FileMode::Private, gate.hold());
    ASSERT_TRUE(gate.wait_held());

    writer.write(a, "a1", file_io::FileMode::Private, outcomes.record());
    writer.write(b, "b1", file_io::FileMode::Private, outcomes.record());
    writer.write(a, "a2", file_io::FileMode::Private, outcomes.record());
    // Nothing reached the disk yet; a reader is told what each file is about to hold.
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(writer.pending(a), "a2");
    EXPECT_EQ(writer.pending(dir.path / "sub" / ".." / "b.json"), "b1");
    EXPECT_EQ(writer.pending(dir.path / "c.json"), std::nullopt);
    EXPECT_TRUE(writer.busy());
    EXPECT_FALSE(writer.drain(50ms));

    gate.open();
    ASSERT_TRUE(writer.drain(30s));
    EXPECT_FALSE(writer.busy());
    EXPECT_EQ(read_file(first), "held");
    EXPECT_EQ(read_file(a), "a2");
    EXPECT_EQ(read_file(b), "b1");
    EXPECT_EQ(writer.pending(a), std::nullopt);
    // "a1" and "a2" went to the disk as one write, which both learn of, before "b1".
    EXPECT_EQ(outcomes.all(), (std::vector<std::string> { "ok", "ok", "ok" }));
    // The folder made for "a" is private, and so is the file.
    struct stat st { };
    ASSERT_EQ(::stat((dir.path / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(FileWriter, AWriteThatFailsSaysWhyAndTheNextOneOfTheFileStillLands)
{
    torvane_testing::TempDir dir;
    file_io::FileWriter writer;
    Outcomes outcomes;
    // A file where the folder should be: the folder cannot be made.
    dir.write("blocked", "");
    const auto x = dir.path / "blocked" / "x.json";
    // A caller told of the failure reads the file as the disk holds it, not the bytes that
    // never landed (a load right after a failed save once read them).
    std::optional<std::string> pending_when_told = "unset";
    writer.write(x, "x", file_io::FileMode::Private, [&](const auto& r) {
        pending_when_told = writer.pending(x);
        outcomes.record()(r);
    });
    writer.write(dir.path / "y.json", "y", file_io::FileMode::Private, outcomes.record());
    ASSERT_TRUE(writer.drain(30s));
    const auto seen = outcomes.all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], "ok");
    EXPECT_EQ(pending_when_told, std::nullopt);
    EXPECT_EQ(seen[1], "ok");
    EXPECT_EQ(read_file(dir.path / "y.json"), "y");
}

} // namespace
