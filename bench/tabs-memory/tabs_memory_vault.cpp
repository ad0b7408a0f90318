// Writes a vault "Personal" in DATA_DIR under PASSWORD holding the test sshd (TEST_SSH_PORT,
// TEST_SSH_KEY, TEST_SSH_KNOWN_HOSTS) as the saved host "bench-sshd", so that a connect to it asks
// nothing. Usage: tabs_memory_vault DATA_DIR PASSWORD

#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/vault/open.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    const char* port = std::getenv("TEST_SSH_PORT");
    if (argc != 3 || !port) {
        std::fputs("usage: TEST_SSH_PORT=... tabs_memory_vault DATA_DIR PASSWORD\n", stderr);
        return 2;
    }
    auto path = tarvo_core::vault::profile_path(argv[1], "Personal");
    if (!path) {
        std::fputs("tabs_memory_vault: no profile path\n", stderr);
        return 1;
    }
    std::filesystem::create_directories(path->parent_path());
    auto vault = tarvo_core::vault::create(*path, argv[2], "bench-node");
    if (!vault) {
        std::fprintf(stderr, "tabs_memory_vault: %s\n", vault.error().message().c_str());
        return 1;
    }
    torvane_testing::SshHostsVault hosts(**vault);
    hosts.add_host("bench-sshd", static_cast<std::uint16_t>(std::atoi(port)));
    return ::testing::Test::HasFailure() ? 1 : 0;
}
