#include "testing/temp_dir.hpp"

#include "tarvo-base/file_io.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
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

} // namespace
