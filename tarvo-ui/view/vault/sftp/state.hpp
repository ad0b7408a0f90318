#pragma once

// The Files page's view state: the two panes (their plain state, text inputs, focus and scroll
// handles), this computer's UTC offset, the open dialog, the sessions the page started itself
// and those it is bringing back, and the finished transfers already drawn.
// Threading: UI thread only.

#include "tarvo-core/sftp/listing.hpp"
#include "tarvo-state/sftp/s3_pane.hpp"
#include "tarvo-state/sftp/sftp_page.hpp"
#include "tarvo-state/sftp/sftp_sessions.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tarvo_ui::view::vault {
class VaultWindow;
}

namespace tarvo_ui::view::vault::sftp {

namespace ss = tarvo_state::sftp;
using ss::HostId;
using ss::SessionId;
using ss::Side;
using widget_kit::kit::text_input::TextInput;

/// A pane's text fields, in the order `PaneInputs` holds them.
enum class PaneField : std::uint8_t { Filter, Path, Search };

struct PaneInputs {
    ui::Entity<TextInput> filter;
    ui::Entity<TextInput> path;
    ui::Entity<TextInput> search;
};

/// A pane's remote listing while it runs. Replacing or dropping it stops the listing, so that
/// a folder the pane left is not read on (its handle is closed on the server).
class RunningListing {
public:
    using Watch = tarvo_core::sftp::ListingWatch;
    RunningListing() = default;
    explicit RunningListing(std::shared_ptr<Watch> watch)
        : watch_(std::move(watch))
        , since_(std::chrono::steady_clock::now())
    {
    }
    ~RunningListing() { stop(); }
    RunningListing(RunningListing&& other) noexcept
        : watch_(std::move(other.watch_))
        , since_(other.since_)
    {
    }
    RunningListing& operator=(RunningListing&& other) noexcept
    {
        if (this != &other) {
            stop();
            watch_ = std::move(other.watch_);
            since_ = other.since_;
        }
        return *this;
    }
    RunningListing(const RunningListing&) = delete;
    RunningListing& operator=(const RunningListing&) = delete;

    void stop()
    {
        if (auto watch = std::exchange(watch_, nullptr))
            watch->stop();
    }
    /// The listing ended by itself: nothing is left to stop.
    void finished() { watch_.reset(); }
    const Watch* get() const { return watch_.get(); }
    bool is(const std::shared_ptr<Watch>& watch) const { return watch_ && watch_ == watch; }
    std::chrono::steady_clock::duration running_for() const
    {
        return std::chrono::steady_clock::now() - since_;
    }

private:
    std::shared_ptr<Watch> watch_;
    std::chrono::steady_clock::time_point since_;
};

struct Pane {
    ss::PaneState s;
    std::optional<PaneInputs> inputs; // made on the page's first frame
    ui::FocusHandle focus = ui::FocusHandle::create();
    std::shared_ptr<ui::ScrollHandle> scroll = std::make_shared<ui::ScrollHandle>();
    /// The highlighted card of the places picker, and the scroll of its cards.
    std::size_t highlighted = 0;
    std::shared_ptr<ui::ScrollHandle> picker_scroll = std::make_shared<ui::ScrollHandle>();
    /// The search text the highlight belongs to: another text starts again at the first card.
    std::string picker_query;
    /// Set to end the wait for the pane's session (the pane went elsewhere).
    std::shared_ptr<std::atomic<bool>> waiting;
    /// The remote listing the pane waits for.
    RunningListing listing;
};

/// The dialog shown over the page: new folder, rename, permissions, sudo password.
struct SftpDialog {
    std::string title;
    std::string message;
    std::string ok_label;
    ui::Entity<TextInput> input;
    /// Runs with the typed text when the user confirms.
    std::function<void(VaultWindow&, std::string)> submit;
};

/// The object-storage pane in the right pane's room; it uses that pane's filter and path inputs
/// and focus handle.
struct S3View {
    tarvo_state::s3::S3PaneState s;
    std::shared_ptr<ui::ScrollHandle> scroll = std::make_shared<ui::ScrollHandle>();
    /// Stops the listing in flight: set when another listing starts or the pane closes.
    std::shared_ptr<std::atomic<bool>> listing_stop;
};

struct SftpState {
    std::array<Pane, 2> panes;
    std::optional<std::int64_t> utc_offset;
    std::optional<SftpDialog> dialog;
    /// The sessions the page started itself, by host.
    ss::HostSessions host_sessions;
    std::set<SessionId> recovering;
    std::set<ss::TransferId> shown_done;
    /// When each running transfer last moved; a row that stopped says it waits.
    ss::TransferPace pace;
    /// When the wake-up that redraws a row turning to waiting is due, while one is set.
    std::optional<std::chrono::steady_clock::time_point> stall_wake;
    /// The running transfers whose rows say that they wait.
    std::set<ss::TransferId> waiting_shown;
    bool first_draw_done = false;
    ss::RenderStats render_stats;
    /// The object-storage pane shown in the right pane's room.
    std::optional<S3View> s3;
    /// The pane the user worked in last; the page's shortcuts act on it.
    Side active = Side::Left;

    SftpState() { panes[0].s.place = ss::Place::this_computer(); }
    Pane& pane(Side side) { return panes[ss::index(side)]; }
    const Pane& pane(Side side) const { return panes[ss::index(side)]; }
    /// The panes' plain states, for the page model's functions over both.
    ss::PanePair plain() const { return { &panes[0].s, &panes[1].s }; }
};

/// Escape: closes the dialog, else a context menu, else a picker over a pane, else ends the
/// editing of the folder-path fields; true when one was.
bool dismiss(SftpState& state);

} // namespace tarvo_ui::view::vault::sftp
