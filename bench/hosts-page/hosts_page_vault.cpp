// Writes the large vault of the pages' benchmarks (10,000 hosts in 50 groups, 1,000 keys, 5,000
// snippets, 100,000 history rows) as the profile "Personal" of DATA_DIR, under the benchmarks'
// large-vault password, for x_run.sh to open in the torvane program.
// Usage: hosts_page_vault DATA_DIR

#include "bench/common/large_vault.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: hosts_page_vault DATA_DIR\n", stderr);
        return 2;
    }
    namespace tv = tarvo_core::vault;
    auto path = tv::profile_path(argv[1], "Personal");
    if (!path) {
        std::fputs("hosts_page_vault: no profile path\n", stderr);
        return 1;
    }
    std::filesystem::create_directories(path->parent_path());
    auto created = tv::create(*path, bench_vault::LARGE_PASSWORD, "bench");
    if (!created) {
        std::fprintf(stderr, "hosts_page_vault: %s\n", created.error().message().c_str());
        return 1;
    }
    auto filled = (*created)->write([](sqlite3* db) { return bench_vault::fill_large(db); });
    if (!filled) {
        std::fprintf(stderr, "hosts_page_vault: %s\n", filled.error().message().c_str());
        return 1;
    }
    std::puts(bench_vault::LARGE_PASSWORD);
    return 0;
}
