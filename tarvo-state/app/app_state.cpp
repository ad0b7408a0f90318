/*
 * Queues a vault's learner for writing beside the vault file, numbers snapshots so that cached
 * derivations can tell them apart, and picks colours for new groups. The outcome of a write
 * arrives later through a flag shared with the record, so the saved state is that flag combined
 * with a comparison of two learners.
 */
#include "tarvo-state/app/app_state.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/file_writer.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-state/app/logger.hpp"
#include "tarvo-state/app/zemry_store.hpp"

#include <algorithm>
#include <array>
#include <atomic>

namespace tarvo_state::app_state {

std::filesystem::path zemry_path(const std::filesystem::path& vault_path)
{
    return tarvo_base::file_io::with_extension(vault_path, "zemry.json");
}

std::uint64_t OpenVault::new_revision()
{
    static std::atomic<std::uint64_t> last { 0 };
    // The atomic increment gives concurrent callers different numbers; the first is 1.
    return ++last;
}

void OpenVault::save_zemry()
{
    const auto path = zemry_path(vault->path);
    // The callback holds its own copies of the path and the flag's shared pointer, so it can run
    // after this record is gone.
    tarvo_base::file_io::FileWriter::shared().write(path, zemry_store::to_text(learner),
        tarvo_base::file_io::FileMode::Private,
        [path, failed = zemry_failed](
            const tarvo_base::Result<void, tarvo_base::IoError>& written) {
            failed->store(!written);
            if (!written)
                tarvo_state::logger::named("tarvo_state::app_state")
                    ->warn("Zemry file {} not saved: {}", path.string(), written.error().text);
        });
    // What the file is about to hold, as the loader reads it meanwhile.
    saved_learner = learner;
}

std::string next_group_color(const std::vector<model::Group>& groups)
{
    static constexpr std::array<const char*, 8> cycle { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0",
        "#e06c75", "#22c7e8", "#f0915a", "#8c98a6" };
    for (const char* color : cycle) {
        bool used = std::any_of(groups.begin(), groups.end(),
            [&](const model::Group& g) { return tarvo_base::text::iequals_ascii(g.color, color); });
        if (!used)
            return color;
    }
    // With 11 groups and the whole cycle in use, 11 % 8 = 3 picks "#b48ef0".
    return cycle[groups.size() % cycle.size()];
}

} // namespace tarvo_state::app_state
