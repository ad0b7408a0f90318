/*
 * Fills the vault snapshot, keeps its host list in step with single-row changes, and saves the
 * learner beside the vault. Pages read the snapshot through plain vectors, so pointers into it
 * last only until those vectors change.
 */
#include "tarvo-state/app_state.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-state/file_io.hpp"
#include "tarvo-state/text.hpp"
#include "tarvo-state/zemry_store.hpp"

#include <algorithm>
#include <array>
#include <atomic>

namespace tarvo_state::app_state {

tarvo_base::Result<VaultData, tarvo_core::vault::VaultError> VaultData::load(
    tarvo_core::vault::Vault& vault)
{
    // TRY leaves the function at the first failed read, so a partly filled snapshot never reaches
    // the caller.
    VaultData d;
    d.groups = TRY(model::groups(vault));
    d.hosts = TRY(model::hosts(vault));
    d.ssh_keys = TRY(model::ssh_keys(vault));
    d.credentials = TRY(model::credentials(vault));
    d.forward_rules = TRY(model::forward_rules(vault));
    d.snippets = TRY(model::snippets(vault));
    d.known_hosts = TRY(model::known_hosts(vault));
    d.session_logs = TRY(model::session_logs(vault));
    d.workspaces = TRY(model::workspaces(vault));
    d.databases = TRY(model::databases(vault));
    return d;
}

bool VaultData::apply_host(const model::Host& row)
{
    auto same = [&](const model::Host& h) { return h.id == row.id; };
    if (auto at = std::find_if(hosts.begin(), hosts.end(), same); at != hosts.end()) {
        // The check comes before the assignment, so a refused row leaves the old one untouched.
        if (at->position != row.position)
            return false;
        *at = row;
        return true;
    }
    // The listing orders by position, then by row id; a new row has the highest id.
    auto place = std::upper_bound(hosts.begin(), hosts.end(), row.position,
        [](std::int64_t position, const model::Host& h) { return position < h.position; });
    hosts.insert(place, row);
    return true;
}

std::uint64_t OpenVault::new_revision()
{
    // One counter serves the whole process, and its atomic increment gives concurrent callers
    // different numbers, starting at 1.
    static std::atomic<std::uint64_t> last { 0 };
    return ++last;
}

std::vector<const model::Host*> VaultData::hosts_using_key(const model::KeyId& key) const
{
    std::vector<const model::Host*> out;
    // The results point into `hosts`; an insert by apply_host or a reload can leave them dangling.
    for (const auto& h : hosts)
        if (const auto* k = std::get_if<model::HostAuth::Key>(&h.auth.value);
            k != nullptr && k->key == key)
            out.push_back(&h);
    return out;
}

std::filesystem::path zemry_path(const std::filesystem::path& vault_path)
{
    return file_io::with_extension(vault_path, "zemry.json");
}

void OpenVault::save_zemry()
{
    const auto path = zemry_path(vault->path);
    auto written = file_io::write_replacing(path,
        file_io::with_extension(vault->path, "zemry.json.tmp"), zemry_store::to_text(learner));
    if (!written) {
        file_io::logger("tarvo_state::app_state")
            ->warn("Zemry file {} not saved: {}", path.string(), written.error().text);
        return;
    }
    // Copied only after the write succeeded, so after a failure `saved_learner` still holds the
    // content last saved.
    saved_learner = learner;
}

std::string next_group_color(const std::vector<model::Group>& groups)
{
    static constexpr std::array<const char*, 8> cycle { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0",
        "#e06c75", "#22c7e8", "#f0915a", "#8c98a6" };
    for (const char* color : cycle) {
        bool used = std::any_of(groups.begin(), groups.end(),
            [&](const model::Group& g) { return text::iequals_ascii(g.color, color); });
        if (!used)
            return color;
    }
    // Reached only when all eight colours are taken; with 10 groups the index is 2, which gives
    // "#5fd0a0".
    return cycle[groups.size() % cycle.size()];
}

} // namespace tarvo_state::app_state
