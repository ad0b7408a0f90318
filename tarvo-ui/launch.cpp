/*
 * Sorts incoming socket requests into plain ones and Link ones that carry a reply channel, gives
 * each a log line, and reads the factor that scales the link's waits.
 */
#include "tarvo-ui/launch.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_ui {

namespace protocol = tarvo_link::protocol;

std::pair<LaunchRequest, std::optional<ReplyReceiver>> LaunchRequest::from_ipc(
    protocol::Request request)
{
    if (std::holds_alternative<protocol::Show>(request.kind))
        return { LaunchRequest { Show {} }, std::nullopt };
    if (auto* connect = std::get_if<protocol::ConnectTarget>(&request.kind))
        return { LaunchRequest { Connect { std::move(connect->target) } }, std::nullopt };
    // An open request without a from is plain too, as an empty optional differs from "mirelock".
    // One from "mirelock" stays whole for the Link below, since it can be refused and the refusal
    // has to travel back.
    if (auto* open = std::get_if<protocol::OpenTab>(&request.kind);
        open && open->from != "mirelock")
        return { LaunchRequest { Open { std::move(open->cwd), std::move(open->title),
                     std::move(open->group), std::move(open->branch), std::move(open->from) } },
            std::nullopt };
    auto [sender, receiver] = tarvo_base::channel<protocol::Reply>(1);
    return { LaunchRequest { Link { std::move(request), std::move(sender) } },
        std::move(receiver) };
}

std::string LaunchRequest::describe() const
{
    auto opt = [](const std::optional<std::string>& v) {
        return v ? fmt::format("{:?}", *v) : std::string("none");
    };
    if (std::holds_alternative<Show>(value))
        return "show";
    if (const auto* c = std::get_if<Connect>(&value))
        return fmt::format("connect {:?}", c->target);
    if (const auto* o = std::get_if<Open>(&value))
        return fmt::format("open cwd={} title={} group={} branch={} from={}", opt(o->cwd),
            opt(o->title), opt(o->group), opt(o->branch), opt(o->from));
    // Only the tag, because the request itself may carry a token or password.
    return fmt::format("link {}", std::get<Link>(value).request.tag());
}

double test_time_scale()
{
    static const double scale = [] {
        const char* text = std::getenv("TORVANE_TEST_TIME_SCALE");
        if (!text || !*text)
            return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // The whole text must be a number: "0.1" gives 0.1, while "2x", "0" and "-1" fall back to
        // 1.
        return end && *end == '\0' && value > 0 ? value : 1.0;
    }();
    return scale;
}

} // namespace tarvo_ui
