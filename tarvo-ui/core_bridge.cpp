/*
 * Tests a core event against the three prompt alternatives one at a time, so a further prompt kind
 * yields no session until it gets a branch here.
 */
#include "tarvo-ui/core_bridge.hpp"

namespace tarvo_ui {

std::optional<tarvo_core::model::SessionId> prompt_session(const CoreEvent& event)
{
    namespace ev = tarvo_core::ssh::event;
    if (auto* e = std::get_if<ev::HostKeyPrompt>(&event))
        return e->prompt.session;
    if (auto* e = std::get_if<ev::KbiPrompt>(&event))
        return e->prompt.session;
    if (auto* e = std::get_if<ev::SecretPromptEvent>(&event))
        return e->prompt.session;
    return std::nullopt;
}

} // namespace tarvo_ui
