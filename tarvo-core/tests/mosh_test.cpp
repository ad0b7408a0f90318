#include "tarvo-core/ssh/mosh.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(MoshLaunch, BuildsTheShellScript)
{
    using tarvo_core::ssh::mosh::mosh_launch;
    // With no user the host stands alone, and with no key there is nothing to clean up, so exec
    // replaces the shell.
    auto plain = mosh_launch("/usr/bin/mosh", "/bin", "", "192.0.2.10", 2222, std::nullopt);
    EXPECT_EQ(plain.program, "/bin/sh");
    EXPECT_EQ(plain.args,
        (std::vector<std::string> {
            "-c", "exec '/usr/bin/mosh' '--ssh=ssh -p 2222' '192.0.2.10'" }));
    EXPECT_EQ(plain.env,
        (std::vector<std::pair<std::string, std::string>> { { "PATH", "/usr/bin:/bin" } }));

    // A key needs the shell to stay until the program ends, so there is no exec: replacing the
    // shell would lose the EXIT trap. The user is trimmed, " ada " giving ada@h.
    auto keyed
        = mosh_launch("/opt/it's/mosh", "", " ada ", "h", 22, std::filesystem::path("/tmp/my key"));
    EXPECT_EQ(keyed.args[1],
        "trap 'rm -f '\\''/tmp/my key'\\''' EXIT HUP INT TERM\n"
        "'/opt/it'\\''s/mosh' '--ssh=ssh -p 22 -i '\\''/tmp/my key'\\''' 'ada@h'");
    // An empty search path adds no colon after the program's directory.
    EXPECT_EQ(keyed.env[0].second, "/opt/it's");
    EXPECT_EQ(mosh_launch("mosh", "/bin", "  ", "h", 22, std::nullopt).env[0].second, "/bin");
    EXPECT_EQ(mosh_launch("mosh", "/bin", "  ", "h", 22, std::nullopt).args[1],
        "exec 'mosh' '--ssh=ssh -p 22' 'h'");
}

// The script runs as it should under the real shell: the trap removes the key file when the
// program ends, and the quoting survives the quote in the path.
TEST(MoshLaunch, ScriptRunsUnderTheShellAndRemovesTheKeyFile)
{
    auto dir
        = std::filesystem::temp_directory_path() / ("tarvo-mosh-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "it's");
    auto fake = dir / "it's" / "mosh";
    {
        std::ofstream(fake) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n";
    }
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    auto key = dir / "key file";
    std::ofstream(key) << "secret";
    auto launch = tarvo_core::ssh::mosh::mosh_launch(fake, "/usr/bin:/bin", "ada", "h", 2222, key);
    std::string command = "PATH=" + tarvo_core::ssh::mosh::quote(launch.env[0].second)
        + " /bin/sh -c " + tarvo_core::ssh::mosh::quote(launch.args[1]);
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(key));
    std::ifstream in(dir / "it's" / "args");
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, "--ssh=ssh -p 2222 -i '" + key.string() + "'|ada@h|");
    std::filesystem::remove_all(dir);
}

} // namespace
