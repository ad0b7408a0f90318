#include "testing/small_tmpfs.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-base/file_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace file_io = tarvo_base::file_io;

// A Unix socket bound at `path`, closed (the node stays) when dropped.
struct BoundSocket {
    explicit BoundSocket(const fs::path& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~BoundSocket() { ::close(fd); }
    int fd = -1;
    bool bound = false;
};

// Only a regular file is read. A FIFO nobody writes to would hold a plain open (and its read)
// for ever: it, a socket, a device and a folder are refused at once, also behind a link.
TEST(FileIo, OnlyARegularFileIsOpenedAndNothingElseWaits)
{
    torvane_testing::TempDir dir;
    dir.write("plain", "some text\n");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    BoundSocket socket(dir.path / "sock");
    ASSERT_TRUE(socket.bound);
    fs::create_symlink(dir.path / "fifo", dir.path / "to_fifo");
    fs::create_symlink(dir.path / "plain", dir.path / "to_plain");
    fs::create_directory(dir.path / "folder");

    struct Case {
        fs::path path;
        std::optional<std::string> text; // none: refused with `error`
        std::error_code error;
    };
    const std::error_code not_regular = file_io::not_a_regular_file();
    const Case cases[] = {
        { dir.path / "plain", "some text\n", {} },
        { dir.path / "to_plain", "some text\n", {} },
        { dir.path / "fifo", std::nullopt, not_regular },
        { dir.path / "to_fifo", std::nullopt, not_regular },
        { dir.path / "sock", std::nullopt, not_regular },
        { "/dev/null", std::nullopt, not_regular },
        { "/dev/zero", std::nullopt, not_regular }, // would never end
        { dir.path / "folder", std::nullopt, std::make_error_code(std::errc::is_a_directory) },
        { dir.path / "missing", std::nullopt,
            std::make_error_code(std::errc::no_such_file_or_directory) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto read = file_io::read_regular(c.path);
        if (c.text) {
            ASSERT_TRUE(read.has_value()) << read.error().message();
            EXPECT_EQ(*read, *c.text);
            EXPECT_EQ(file_io::read_all(c.path), c.text);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.error) << read.error().message();
            EXPECT_EQ(file_io::read_all(c.path), std::nullopt);
        }
        // A file a library opens itself may be missing (it creates it), never one of the rest.
        const bool may_open = c.text || c.error == std::errc::no_such_file_or_directory;
        EXPECT_EQ(file_io::refused_kind(c.path), may_open ? std::error_code() : c.error);
    }
    EXPECT_EQ(not_regular.message(), "Not a regular file");
}

// The file is handed over in blocking mode, sized, and a limit refuses a larger file.
TEST(FileIo, TheOpenedFileReadsBlockingAndALimitRefusesMore)
{
    torvane_testing::TempDir dir;
    dir.write("ten", "0123456789");
    auto file = file_io::open_regular(dir.path / "ten");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->size(), 10u);
    const int flags = ::fcntl(file->fd(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC, 0);

    EXPECT_EQ(file_io::read_regular(dir.path / "ten", 10), std::string("0123456789"));
    auto over = file_io::read_regular(dir.path / "ten", 9);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), std::errc::file_too_large);
}

/// The names in a folder, sorted: what a write left behind.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A whole-file write goes through a temporary file beside the target and a rename, so the
// target holds the old bytes or all the new ones. A FIFO, a device or a folder there is
// refused before anything is opened (a FIFO nobody reads would hold the open for ever, and the
// run is bounded to show it); a link is written through; no temporary file is left.
TEST(FileIo, WriteFileReplacesWholeAndRefusesWhatIsNoFile)
{
    torvane_testing::TempDir dir;
    const auto old_umask = ::umask(022);
    dir.write("old", "old text");
    ::chmod((dir.path / "old").c_str(), 0640);
    dir.write("target", "link's target");
    fs::create_symlink(dir.path / "target", dir.path / "link");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder");

    struct Case {
        fs::path path;
        file_io::FileMode mode;
        std::error_code error; // none: written
        unsigned file_mode = 0; // of the file written
    };
    const std::error_code not_regular = file_io::not_a_regular_file();
    const Case cases[] = {
        { dir.path / "new_private", file_io::FileMode::Private, {}, 0600 },
        { dir.path / "new_shared", file_io::FileMode::Shared, {}, 0644 },
        { dir.path / "old", file_io::FileMode::Shared, {}, 0640 },
        { dir.path / "link", file_io::FileMode::Shared, {}, 0644 },
        { dir.path / "fifo", file_io::FileMode::Shared, not_regular },
        { "/dev/full", file_io::FileMode::Shared, not_regular },
        { dir.path / "folder", file_io::FileMode::Shared,
            std::make_error_code(std::errc::is_a_directory) },
        { dir.path / "missing" / "x", file_io::FileMode::Shared,
            std::make_error_code(std::errc::no_such_file_or_directory) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto run = std::async(
            std::launch::async, [&] { return file_io::write_file(c.path, "new text", c.mode); });
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the write waited on what is at the path";
        auto written = run.get();
        if (c.error) {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().code, c.error) << written.error().text;
            continue;
        }
        ASSERT_TRUE(written.has_value()) << written.error().text;
        const auto file = fs::is_symlink(c.path) ? fs::read_symlink(c.path) : c.path;
        EXPECT_EQ(dir.read(file.filename()), "new text");
        EXPECT_EQ(mode_of(file), c.file_mode);
    }
    EXPECT_TRUE(fs::is_symlink(dir.path / "link")) << "the link was replaced, not written through";
    EXPECT_TRUE(fs::is_fifo(dir.path / "fifo"));
    EXPECT_EQ(names_in(dir.path),
        (std::vector<std::string> {
            "fifo", "folder", "link", "new_private", "new_shared", "old", "target" }));
    ::umask(old_umask);
}

// On a full disk the write fails with the system's reason, the target keeps its old bytes and
// nothing of the attempt stays beside it.
TEST(FileIo, WriteFileOnAFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    torvane_testing::TempDir dir;
    torvane_testing::SmallTmpfs disk(dir.path / "disk", 64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.error();
    ASSERT_TRUE(file_io::write_file(disk.folder() / "session.json", "{\"theme\": \"dark\"}"));
    auto full = file_io::write_file(disk.folder() / "session.json", std::string(200 * 1024, 'x'));
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().code, std::make_error_code(std::errc::no_space_on_device))
        << full.error().text;
    EXPECT_EQ(dir.read("disk/session.json"), "{\"theme\": \"dark\"}");
    EXPECT_EQ(names_in(disk.folder()), (std::vector<std::string> { "session.json" }));
}

} // namespace
