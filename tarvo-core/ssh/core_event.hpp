#pragma once

#include "tarvo-core/events.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/auth.hpp"
#include "tarvo-core/ssh/handler.hpp"
#include "tarvo-core/tunnel/records.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Records of the SFTP engine; the SSH engine only carries them.
namespace tarvo_core::sftp {
struct TransferProgress;
}

namespace tarvo_core::ssh {

namespace event {
    struct TerminalOutput {
        model::TerminalId terminal;
        std::vector<std::uint8_t> bytes;
        /// Holds the bytes against the terminal's output backlog until every copy of the event
        /// is dropped; none for output that is not counted.
        std::shared_ptr<void> credit;
    };
    struct TerminalClosed {
        model::TerminalId terminal;
        /// The channel closed while its connection stayed up: the shell ended, not the link.
        bool shell_ended = false;
    };
    struct ConnectLog {
        events::LogLevel level;
        model::SessionId session;
        std::string text;
    };
    struct Connected {
        model::SessionId session;
    };
    struct ConnectFailed {
        std::uint8_t kind;
        model::SessionId session;
        std::string message;
    };
    struct SessionEnded {
        bool by_user;
        model::SessionId session;
        std::string reason;
    };
    struct HostKeyPrompt {
        handler::FingerprintPrompt prompt;
    };
    struct HostKeyPromptClosed {
        model::SessionId session;
    };
    struct KbiPrompt {
        auth::KeyboardInteractivePrompt prompt;
    };
    struct KbiPromptClosed {
        model::SessionId session;
    };
    struct SecretPromptEvent {
        auth::SecretPrompt prompt;
    };
    struct SecretPromptClosed {
        model::SessionId session;
    };
    struct TunnelStatusEvent {
        std::shared_ptr<const tunnel::TunnelStatus> status; // shared with every window
    };
    struct TunnelLog {
        tunnel::TunnelLogEntry entry;
    };
    struct TransferProgressEvent {
        std::shared_ptr<const sftp::TransferProgress> progress;
    };
} // namespace event

/// What the core tells the UI, in the order it happened. Owns its payload; copyable.
using CoreEvent = std::variant<event::TerminalOutput, event::TerminalClosed, event::ConnectLog,
    event::Connected, event::ConnectFailed, event::SessionEnded, event::HostKeyPrompt,
    event::HostKeyPromptClosed, event::KbiPrompt, event::KbiPromptClosed, event::SecretPromptEvent,
    event::SecretPromptClosed, event::TunnelStatusEvent, event::TunnelLog,
    event::TransferProgressEvent>;

/// Receives core events. `emit` is called from any core thread and must not block; a
/// failure to deliver is not reported.
// Threading: thread-safe.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(CoreEvent event) = 0;
};

} // namespace tarvo_core::ssh
