// Fuzz target: the files the host import reads from the user's home. The first byte picks the
// reader: ssh_config (and the host records made of it), known_hosts, or a bash, zsh or fish
// history (ranked). Hosts must have concrete aliases, and a jump chain may only name hosts of
// the same import.
#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/import/shell_history.hpp"
#include "tarvo-core/import/ssh_config.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

using namespace tarvo_core::import;

void ssh_config(std::string_view text)
{
    // Every variable "sendenv" names is set, so that its branch is taken; a budget smaller
    // than the real one reaches the cut-off without spending each run on megabytes of copies.
    constexpr std::size_t budget = 256u << 10;
    const auto hosts = parse_ssh_config_text(
        text, [](const std::string& name) { return "v-" + name; }, budget);
    for (const auto& h : hosts)
        if (h.alias.empty() || h.alias.find_first_of("*?") != std::string::npos
            || h.alias.front() == '!')
            std::abort();
    const auto records = host_records(hosts);
    if (records.size() != hosts.size())
        std::abort();
    std::set<std::array<std::uint8_t, 16>> ids;
    for (const auto& r : records)
        ids.insert(r.id.uuid.bytes);
    for (const auto& r : records)
        for (const auto& hop : r.chain)
            if (!ids.contains(hop.uuid.bytes))
                std::abort();
}

void history(std::vector<std::string> commands)
{
    const auto ranked = shell_history::rank(commands);
    if (ranked.size() > shell_history::MAX_COMMANDS)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) { // "A" ssh_config, "B" known_hosts, "C" bash, "D" zsh, "E" fish
    case 0:
        ssh_config(text);
        break;
    case 1:
        (void)parse_known_hosts_text(text);
        break;
    case 2:
        history(shell_history::parse_bash(text));
        break;
    case 3:
        history(shell_history::parse_zsh(text));
        break;
    default:
        history(shell_history::parse_fish(text));
        break;
    }
    return 0;
}
