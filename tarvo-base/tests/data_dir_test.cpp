#include "testing/env_guard.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/file_io.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/// A folder of its own under the system's temporary folder, with the umask most desktops use.
class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/tarvo-private-XXXXXX";
        root = ::mkdtemp(templ);
        old_mask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(old_mask);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    mode_t old_mask = 0;
};

TEST_F(PrivateFiles, FoldersAreMadeAndNarrowedTo0700AndFilesTo0600)
{
    // New folders, their parents included, are 0700; an existing one that is wider is narrowed.
    const auto nested = root / "a" / "b";
    ASSERT_FALSE(tarvo_base::create_private_dir(nested));
    EXPECT_EQ(mode_of(root / "a"), 0700u);
    EXPECT_EQ(mode_of(nested), 0700u);
    ::chmod(nested.c_str(), 0755);
    ASSERT_FALSE(tarvo_base::create_private_dir(nested));
    EXPECT_EQ(mode_of(nested), 0700u);
    std::ofstream(root / "plain") << "x";
    EXPECT_EQ(tarvo_base::create_private_dir(root / "plain"), std::errc::not_a_directory);

    // A new file is 0600; one left 0644 by an earlier write is narrowed when written again.
    ASSERT_TRUE(tarvo_base::file_io::write_file(nested / "state.json", "{}"));
    EXPECT_EQ(mode_of(nested / "state.json"), 0600u);
    ::chmod((nested / "state.json").c_str(), 0644);
    ASSERT_TRUE(tarvo_base::file_io::write_file(nested / "state.json", "{\"a\":1}"));
    EXPECT_EQ(mode_of(nested / "state.json"), 0600u);
    std::ifstream in(nested / "state.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"a\":1}");
    const int fd = tarvo_base::open_private_file(nested / "log", O_WRONLY | O_CREAT | O_APPEND);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode_of(nested / "log"), 0600u);
    EXPECT_LT(tarvo_base::open_private_file(root / "missing" / "x", O_WRONLY | O_CREAT), 0);
}

// A FIFO (read by someone or by no one) or a device where a file is appended to is refused at
// once, never written into; a folder says so.
TEST_F(PrivateFiles, AFifoOrADeviceInAFilesPlaceIsRefusedWithoutWaiting)
{
    const auto fifo = root / "activity.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int flags = O_WRONLY | O_CREAT | O_APPEND;
    EXPECT_LT(tarvo_base::open_private_file(fifo, flags), 0);
    EXPECT_EQ(errno, ENXIO);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_LT(tarvo_base::open_private_file(fifo, flags), 0) << "written into a FIFO";
    EXPECT_EQ(errno, ENXIO);
    ::close(reader);
    EXPECT_LT(tarvo_base::open_private_file("/dev/null", flags), 0);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_LT(tarvo_base::open_private_file(root, O_RDONLY), 0);
    EXPECT_EQ(errno, EISDIR);
    // A regular file keeps blocking writes: the descriptor is not left non-blocking.
    const int fd = tarvo_base::open_private_file(root / "plain.log", flags);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

TEST_F(PrivateFiles, ATreeIsNarrowedWithoutFollowingLinks)
{
    const auto tree = root / "profiles";
    fs::create_directories(tree / "old");
    std::ofstream(tree / "old" / "v.torvane") << "x";
    ::chmod((tree / "old" / "v.torvane").c_str(), 0664);
    ::chmod((tree / "old").c_str(), 0775);
    ::chmod(tree.c_str(), 0755);
    // A link out of the tree points at a file that is not the program's to narrow.
    std::ofstream(root / "outside") << "y";
    ::chmod((root / "outside").c_str(), 0644);
    fs::create_symlink(root / "outside", tree / "link");
    tarvo_base::narrow_private_tree(tree);
    EXPECT_EQ(mode_of(tree), 0700u);
    EXPECT_EQ(mode_of(tree / "old"), 0700u);
    EXPECT_EQ(mode_of(tree / "old" / "v.torvane"), 0600u);
    EXPECT_EQ(mode_of(root / "outside"), 0644u);
    // A single file, and a name that is not there.
    tarvo_base::narrow_private_tree(root / "outside");
    EXPECT_EQ(mode_of(root / "outside"), 0600u);
    tarvo_base::narrow_private_tree(root / "none");
}

TEST(DataDir, FollowsTheEnvironmentRules)
{
    struct Case {
        const char* data_dir;
        const char* home;
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        { "rel/dir", "/home/a", "/x", "rel/dir" },
        { "", "/home/a", nullptr, "" },
        { nullptr, "/home/a", nullptr, "/home/a/.local/share/Torvane" },
        { nullptr, "/home/a", "/data", "/data/Torvane" },
        { nullptr, "/home/a", "relative", "/home/a/.local/share/Torvane" },
        { nullptr, "/home/a", "", "/home/a/.local/share/Torvane" },
    };
    for (const auto& c : cases) {
        torvane_testing::EnvGuard env;
        env.set("TORVANE_DATA_DIR", c.data_dir);
        env.set("HOME", c.home);
        env.set("XDG_DATA_HOME", c.xdg);
        auto dir = tarvo_base::data_dir();
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(dir->native(), c.expected);
    }
}

} // namespace
