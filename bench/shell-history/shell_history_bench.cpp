// The shell-history ranking of the snippets import over a bash history of 1,000,000 lines
// (20,000 distinct commands, a timestamp line before every tenth), against the shell pipeline
// `sort | uniq -c | sort -rn | head -200` of the same file, in one run. The file lives in a
// temporary home that is removed at the end. Prints both times and the ratio pipeline/ours.

#include "tarvo-core/import/shell_history.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / "torvane-history-XXXXXX").string();
    const fs::path home = ::mkdtemp(templ.data());
    const auto file = home / ".bash_history";
    {
        std::ofstream out(file);
        std::mt19937 random(7);
        std::geometric_distribution<int> pick(0.0005);
        for (int i = 0; i < 1000000; ++i) {
            if (i % 10 == 0)
                out << "#" << 1700000000 + i << "\n";
            const int n = std::min(pick(random), 19999);
            out << fmt::format("git commit -m \"change {}\" --author dev{}\n", n, n % 7);
        }
    }
    const auto ours_start = Clock::now();
    const auto ranked = tarvo_core::import::shell_history::read_ranked_in(home);
    const double ours = seconds_since(ours_start);

    const auto peer_start = Clock::now();
    const auto command = "sort " + file.string() + " | uniq -c | sort -rn | head -200 > /dev/null";
    const int status = std::system(command.c_str());
    const double peer = seconds_since(peer_start);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (status != 0 || ranked.size() != 200) {
        std::fprintf(stderr, "failed: status %d, %zu commands ranked\n", status, ranked.size());
        return 1;
    }
    std::printf("history  ours %.3f s   sort|uniq %.3f s   ratio pipeline/ours %.2f\n", ours, peer,
        peer / ours);
    return 0;
}
