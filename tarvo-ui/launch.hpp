#pragma once

#include "tarvo-base/channel.hpp"
#include "tarvo-link/protocol.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// The one request type of the user interface, and the start-up options that the process
// entry hands to it.
// Threading: plain values; any thread. Requests cross to the UI thread by the launch channel.
namespace tarvo_ui {

using ReplySender = tarvo_base::Sender<tarvo_link::protocol::Reply>;
using ReplyReceiver = tarvo_base::Receiver<tarvo_link::protocol::Reply>;

struct LaunchRequest {
    struct Show { };
    struct Open {
        std::optional<std::string> cwd;
        std::optional<std::string> title;
        std::optional<std::string> group;
        std::optional<std::string> branch;
        std::optional<std::string> from;
    };
    struct Connect {
        std::string target;
    };
    /// A socket request that must be answered; a copy shares the reply channel.
    struct Link {
        tarvo_link::protocol::Request request;
        ReplySender reply;
    };

    std::variant<Show, Open, Connect, Link> value;

    /// "show", "open" (unless from "mirelock") and "connect" become plain requests; every
    /// other request becomes a `Link` whose reply channel (capacity 1) is returned alongside.
    static std::pair<LaunchRequest, std::optional<ReplyReceiver>> from_ipc(
        tarvo_link::protocol::Request request);

    /// One line for logs; never holds a token or password.
    std::string describe() const;
};

/// The factor on the waits of the link (the hand-off's answer waits, a pairing's 120 s):
/// TORVANE_TEST_TIME_SCALE when it is a positive number, else 1, read once. Tests shorten the
/// waits with it.
double test_time_scale();

using LaunchSender = tarvo_base::Sender<LaunchRequest>;
using LaunchReceiver = tarvo_base::Receiver<LaunchRequest>;

struct Launch {
    LaunchRequest request;
    std::filesystem::path data_dir;
    std::optional<LaunchReceiver> receiver;
    std::optional<LaunchSender> sender;
    bool background = false;
};

} // namespace tarvo_ui
