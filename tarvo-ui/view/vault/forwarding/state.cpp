/*
 * Creates the page's state with its via-host picker wired to it, and closes the page's overlays.
 * The picker's callbacks reach the state through state_of at the time they run, so rows, selection
 * and choice work on the window's current state.
 */
#include "tarvo-ui/view/vault/forwarding/state.hpp"

#include "tarvo-state/forwarding/forwarding_view.hpp"

namespace tarvo_ui::view::vault::forwarding {

namespace fw = tarvo_state::forwarding;
using pickers::Choice;

ForwardingState ForwardingState::create(PageBuilder& builder, const components::AppTheme& theme,
    std::function<ForwardingState&(VaultWindow&)> state_of)
{
    ForwardingState s;
    // The callbacks capture state_of and not s, because s is a local that is handed to the caller;
    // a reference to it would dangle once create returns.
    s.via_picker = pickers::ListPickerState::create(
        builder, theme, "Find a host", "hosts",
        [state_of](VaultWindow& w) -> pickers::ListPickerState& { return state_of(w).via_picker; },
        [state_of](VaultWindow& w, std::string_view filter) {
            std::vector<pickers::PickerRow> rows;
            const auto* data = w.vault_data();
            // Without vault data the picker gets an empty list instead of a failure.
            if (!data)
                return rows;
            // A host's group shows by its name, as a badge after the host's.
            for (auto& row : fw::via_rows(data, filter, state_of(w).page.via_host))
                rows.push_back({ std::move(row.title), std::nullopt, std::move(row.detail),
                    Choice::of(Choice::Kind::Host, row.host), row.selected, std::move(row.badge) });
            return rows;
        },
        [state_of](VaultWindow& w, Choice choice) {
            // Choices are shared between the pickers, so anything but a host is ignored before
            // as<HostTag>() reads the id.
            if (choice.kind != Choice::Kind::Host)
                return;
            state_of(w).page.via_host = choice.as<tarvo_core::model::HostTag>();
            w.redraw();
        });
    return s;
}

bool dismiss(ForwardingState& state, ui::Instant now)
{
    bool via_open = state.via_picker.open;
    // Read before the overlays are dismissed, as that call may clear the flags; afterwards the
    // result would no longer tell that something was open.
    const bool open = state.page.group_picker_open || via_open;
    fw::dismiss_overlays(state.page, via_open, now);
    state.via_picker.open = via_open;
    return open;
}

} // namespace tarvo_ui::view::vault::forwarding
