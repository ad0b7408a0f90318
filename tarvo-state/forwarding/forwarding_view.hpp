#pragma once

// What the Port Forwarding page shows, worked out from its state: the count in the search
// box, which inspector is shown, the form's labels and live line, the footer's buttons and
// the frames of the animated route diagram. The view's builders only lay these out.
// Threading: plain values and functions; the owning window's UI thread uses them.

#include "tarvo-state/forwarding/forwarding_page.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_state::forwarding {

/// "3 of 12" when a filter hides rules, else "1 rule" or "{} rules".
std::string count_text(std::size_t shown, std::size_t total);

/// The via-host field's text: the host's name, or the placeholder "Choose a host".
struct ViaLabel {
    std::string text;
    bool placeholder = false;
};
ViaLabel via_label(const app_state::VaultData& data, const std::optional<HostId>& via);

enum class InspectorBody : std::uint8_t { None, KindStep, Form };
struct Inspector {
    InspectorBody body = InspectorBody::None;
    std::string title; // "Forwarding rule" or "New forwarding"
    const ForwardRule* rule = nullptr; // the saved rule shown; it has the delete button
};
Inspector inspector(const PageState& page, const app_state::VaultData& data);

/// The kind's letter ("L", "R", "D"), its fixed colour, dim tint and tile border.
struct KindLook {
    std::string_view letter;
    std::string_view color;
    std::string_view dim;
    std::string_view border;
};
KindLook kind_look(ForwardKind kind);
/// "L  Local", "R  Remote", "D  Dynamic": the segment labels.
std::string segment_label(ForwardKind kind);

struct FormLabels {
    std::string_view listen; // "Local port", "Remote port", "Local SOCKS port"
    std::string_view via; // "Intermediate host", "Remote host"
    std::optional<std::string_view> destination; // none for dynamic rules
    std::string_view explanation;
};
FormLabels form_labels(ForwardKind kind);

/// The port text the diagram shows: the parsed port in decimal, none when it does not parse
/// (or for a dynamic rule's destination).
std::optional<std::string> diagram_port(std::string_view text);

/// The live line of a saved rule that is live: listening with its counts, or starting.
struct LiveLine {
    std::string text;
    bool listening = false;
};
std::optional<LiveLine> live_line(const PageState& page, const ForwardRule* rule,
    const std::set<ForwardId>& live, const std::map<TunnelId, TunnelStatus>& statuses);

/// The group chip of the form: the via host's group, or "Ungrouped".
struct GroupChip {
    std::optional<std::string> name;
    std::optional<std::string> color;
};
GroupChip group_chip(const app_state::VaultData& data, const std::optional<HostId>& via);

/// The footer's buttons.
struct Footer {
    bool saved_rule = false; // else one "Save rule" button
    bool can_save = false; // "Save rule" or "Save changes" is enabled
    bool live = false; // "Stop forwarding", else "Start forwarding"
};
/// Complete: a listen port, a via host and, unless dynamic, a destination port.
bool draft_complete(const RuleDraft& draft);
Footer footer(const RuleDraft& draft, const ForwardRule* rule, const std::set<ForwardId>& live);

/// One frame of the route diagram at progress `p` (0 to 1 over each 3 s cycle).
struct DiagramFrame {
    double travel = 0; // 0 at node 1, 0.5 at node 2, 1 at node 3
    bool lit[3] = { true, false, false };
    bool glow[3] = { false, false, false };
    bool link_full[2] = { false, false };
    std::optional<double> packet[2]; // where the packet is on a link, 0 to 1
};
DiagramFrame diagram_frame(double p);

/// The diagram's node names and the second link's label, by kind.
struct DiagramNodes {
    std::string_view names[3];
    std::string_view icons[3];
    std::string_view second_link;
};
DiagramNodes diagram_nodes(ForwardKind kind);

} // namespace tarvo_state::forwarding
