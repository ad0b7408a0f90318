/*
 * Exercises staging and applying directly, without a download or signature check. Staging is
 * judged by the program's path: folders that belong to a package manager and folders that can't be
 * written are refused, while an ordinary folder receives the unpacked file. Applying is shown here
 * only in its failing form.
 */
#include "updater/install.hpp"
#include "updater/task.hpp"
#include "updater/tests/signing.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace updater;

TEST(Staging, RefusesProgramsItMustNotReplace)
{
    auto id = config::build_identity();
    auto dir = updater_test::temp_dir("tvstage");
    // A valid compressed file, so a refusal can only come from the program's path.
    updater_test::write(dir / "dl.gz", updater_test::gzip("x"));
    auto version = *Version::parse("1.2.0");
    struct Case {
        const char* program;
        const char* message;
    };
    // The package-managed cases name the folder the program is in, not just the prefix that
    // matched. A bare file name has no folder to stage into, and /proc takes no new files, even
    // from root.
    const Case cases[] = {
        { "/usr/bin/torvane",
            "This copy of Torvane lives under /usr/bin, which a package manager looks after. "
            "Update "
            "it the way it was installed." },
        { "/opt/torvane/torvane", "This copy of Torvane lives under /opt/torvane," },
        { "/nix/store/abc/torvane", "This copy of Torvane lives under /nix/store/abc," },
        { "torvane", "the binary has no folder" },
        { "/proc/torvane",
            "Torvane cannot write to /proc. Download the new version and replace it by hand." },
    };
    for (const auto& c : cases) {
        auto staged = install::linux::stage_at(id, version, dir / "dl.gz", c.program);
        ASSERT_FALSE(staged.has_value()) << c.program;
        // This kind is what makes `download_and_stage` add the manual download address to its
        // message.
        EXPECT_EQ(staged.error().kind, install::InstallError::Kind::ManualOnly);
        EXPECT_TRUE(staged.error().message().starts_with(c.message)) << staged.error().message();
    }
    // "/usr2" is not "/usr": staging goes on there (and fails only on the folder).
    auto usr2 = install::linux::stage_at(id, version, dir / "dl.gz", "/usr2/torvane");
    ASSERT_FALSE(usr2.has_value());
    EXPECT_TRUE(usr2.error().message().starts_with("Torvane cannot write to /usr2"))
        << usr2.error().message();

    // A program with an extension has it replaced.
    fs::create_directories(dir / "bin");
    // "torvane.bin" and plain "torvane" both lead to "torvane.new". The program file itself is
    // never created here, so staging needs only its folder.
    auto staged = install::linux::stage_at(id, version, dir / "dl.gz", dir / "bin" / "torvane.bin");
    ASSERT_TRUE(staged.has_value()) << staged.error().message();
    EXPECT_EQ(staged->path, dir / "bin" / "torvane.new");
    fs::remove_all(dir);
}

TEST(Staging, ApplyReportsAFailedRename)
{
    // The folder doesn't exist, so the rename fails and the system's own error text ends the
    // message.
    auto applied = install::apply_at("/nonexistent/torvane.new", "/nonexistent/torvane");
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message(),
        "The update couldn't be installed: could not replace the binary: No such file "
        "or directory");
}

} // namespace
