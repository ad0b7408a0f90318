// Joining a folder and a name, as every listing, transfer and pane change does it.

#include "tarvo-core/sftp/path.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_core::sftp::join_path;

TEST(SftpPath, JoinPutsOneSeparatorOfTheFoldersKind)
{
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        // The server's start folder is named by a relative path: the name alone.
        { "", "a", "a" },
        { "/", "a", "/a" },
        { "/home/ada", "a", "/home/ada/a" },
        { "/home/ada/", "a", "/home/ada/a" },
        { "docs", "a", "docs/a" },
        { "C:\\Users", "a", "C:\\Users\\a" },
        { "C:\\", "a", "C:\\a" },
        // A folder with both kinds is a POSIX one whose names hold a backslash.
        { "a/b\\c", "x", "a/b\\c/x" },
        { "/C:/Users", "a", "/C:/Users/a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_path(c.dir, c.name), c.joined) << '"' << c.dir << "\" + " << c.name;
}

} // namespace
