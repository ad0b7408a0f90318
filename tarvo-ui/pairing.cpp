#include "tarvo-ui/pairing.hpp"

#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/launch.hpp"

#include <chrono>

namespace tarvo_ui::pairing {

namespace pg = tarvo_link::pairing;

pg::Clock::time_point now()
{
    static const auto origin = pg::Clock::now();
    const auto real = pg::Clock::now() - origin;
    return origin
        + std::chrono::duration_cast<pg::Clock::duration>(
            std::chrono::duration<double>(real) / test_time_scale());
}

std::optional<PairingPrompt> prompt()
{
    std::lock_guard lock(PAIRING.mutex);
    return pg::prompt(PAIRING.pairing ? &*PAIRING.pairing : nullptr, now());
}

void allow(const std::string& code, const std::filesystem::path& data_dir, const std::string& vault,
    Allowed done)
{
    std::lock_guard lock(PAIRING.mutex);
    auto& slot = PAIRING.pairing;
    if (!slot || !slot->pending() || slot->code != code) {
        done(std::string("nothing is waiting to be linked"));
        return;
    }
    if (PAIRING.saving)
        return; // the Allow before this one is being saved
    auto store = tarvo_state::links::LinkStore::load(data_dir);
    auto token = pg::new_token();
    if (token.empty()) {
        done(std::string("the link was not saved: no random bytes are available"));
        return;
    }
    std::erase_if(store.apps, [&](const auto& a) { return a.client == slot->client; });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    store.apps.push_back({ slot->client, slot->name, tarvo_state::links::hash_token(token.expose()),
        vault, ms < 0 ? 0 : ms });
    PAIRING.saving = true;
    // The answer to the sibling app waits for the file: a link it is told of is on disk.
    tarvo_state::links::LinkStore::save_behind(store, data_dir,
        [code, vault, token = std::move(token), client = slot->client, done = std::move(done)](
            const tarvo_base::Result<void, tarvo_base::IoError>& saved) {
            std::lock_guard saving(PAIRING.mutex);
            PAIRING.saving = false;
            if (!saved) {
                done("the link was not saved: " + saved.error().text);
                return;
            }
            activity_log::logger("tarvo_ui::link")
                ->info("{} was linked to vault {}", client, vault);
            auto& now = PAIRING.pairing;
            if (now && now->pending() && now->code == code)
                now->decision = pg::Approved { token, vault };
            done(std::nullopt);
        });
}

bool deny()
{
    std::lock_guard lock(PAIRING.mutex);
    if (!PAIRING.pairing || !PAIRING.pairing->pending())
        return false;
    PAIRING.pairing->decision = pg::Denied {};
    return true;
}

} // namespace tarvo_ui::pairing
