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

std::optional<std::string> allow(
    const std::string& code, const std::filesystem::path& data_dir, const std::string& vault)
{
    std::lock_guard lock(PAIRING.mutex);
    auto& slot = PAIRING.pairing;
    if (!slot || !slot->pending() || slot->code != code)
        return std::string("nothing is waiting to be linked");
    auto store = tarvo_state::links::LinkStore::load(data_dir);
    auto token = pg::new_token();
    if (token.empty())
        return std::string("the link was not saved: no random bytes are available");
    std::erase_if(store.apps, [&](const auto& a) { return a.client == slot->client; });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    store.apps.push_back({ slot->client, slot->name, tarvo_state::links::hash_token(token.expose()),
        vault, ms < 0 ? 0 : ms });
    if (auto saved = tarvo_state::links::LinkStore::save(store, data_dir); !saved)
        return "the link was not saved: " + saved.error().text;
    activity_log::logger("tarvo_ui::link")->info("{} was linked to vault {}", slot->client, vault);
    slot->decision = pg::Approved { std::move(token), vault };
    return std::nullopt;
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
