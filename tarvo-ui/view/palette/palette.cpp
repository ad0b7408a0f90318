/*
 * Runs the quick-connect palette, whose state lives in an optional slot of the window: toggle
 * fills it, close empties it, and a filled slot is what open means. Each drawing reads the filter
 * text, settles the selected row and hands the renderer closures for the pointer. Enter and a
 * click both end in run, which closes the palette before it acts. The closures hold a weak window
 * reference because they fire after the drawing is over.
 */
#include "tarvo-ui/view/palette/palette.hpp"

#include "tarvo-state/forwarding/forwarding_page.hpp"
#include "tarvo-ui/view/palette/render.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"

namespace tarvo_ui::view::palette {

namespace {

    namespace pal = tarvo_state::palette;

    // Handed over as a function, so the forwarding page finds its state through the VaultWindow it
    // is given; settings_state serves the settings page likewise.
    vault::forwarding::ForwardingState& forwarding_state(vault::VaultWindow& w)
    {
        return w.views().forwarding;
    }
    vault::settings::SettingsState& settings_state(vault::VaultWindow& w)
    {
        return w.views().settings;
    }

    // Escape closes; Down and Up move the selection round the rows; Enter acts on the selected
    // row. Typing only redraws: the drawing notices the new text.
    void observe_filter(PaletteWindow& w)
    {
        auto& state = w.palette();
        if (!state)
            return;
        auto& app = w.vault_pages().app();
        const auto keys = components::take_input_signals(app, state->input);
        if (keys.escape) {
            // Empties the slot that `state` refers to, so nothing after this may touch it.
            close(w);
            return;
        }
        if (keys.up || keys.down || keys.enter) {
            // Built from the input's current text, so Enter acts on the right rows even if that
            // text has not been drawn yet.
            const auto rows = pal::rows(groups(w));
            const auto step = components::filter_step(keys, state->selected, rows.size());
            state->selected = step.selected;
            // Only raised here, never cleared, so a reveal still waiting for the next drawing
            // survives a key that moved nothing.
            state->reveal_selected = state->reveal_selected || step.moved;
            if (step.choose) {
                run(w, rows[step.selected]->action);
                return;
            }
        }
        w.vault_pages().redraw();
    }

} // namespace

void toggle(PaletteWindow& w)
{
    if (w.palette()) {
        close(w);
        return;
    }
    auto& pages = w.vault_pages();
    // Checked after the closing branch: opening needs vault data, closing does not.
    if (!pages.vault_data())
        return;
    w.close_other_overlays();
    PaletteState s;
    s.input = components::new_input(
        pages.app(), pages.theme(), "Connect to a host, or start a port forward\u2026");
    s.observer = w.observe_filter(s.input, [](PaletteWindow& pw) { observe_filter(pw); });
    // Must be read before the next line moves the focus into the input, or no tab would be found.
    s.return_focus = w.focused_tab();
    pages.focus(components::input_focus(pages.app(), s.input));
    w.palette() = std::move(s);
    pages.redraw();
}

void close(PaletteWindow& w)
{
    // The slot is emptied first and the taken state keeps the focus handle for the call below.
    // Closing twice is harmless: the second call finds nothing and leaves the focus alone.
    std::optional<PaletteState> taken = std::exchange(w.palette(), std::nullopt);
    if (!taken)
        return;
    w.return_focus(taken->return_focus);
    w.vault_pages().redraw();
}

const std::vector<pal::PaletteGroup>& groups(PaletteWindow& w)
{
    // Gives the returned reference something lasting to point to when there is no palette or no
    // vault data.
    static const std::vector<pal::PaletteGroup> none;
    auto& pages = w.vault_pages();
    const auto* data = pages.vault_data();
    if (!w.palette() || !data)
        return none;
    auto& s = *w.palette();
    return s.groups.groups(*data, pages.vault_revision(), w.connected_hosts(), w.running_forwards(),
        components::input_text(pages.app(), s.input));
}

void run(PaletteWindow& w, pal::PaletteAction action)
{
    // Closing first hands the focus back before the action, so a tab opened below can take it. It
    // also destroys the state holding the groups, which is why `action` is a copy.
    close(w);
    auto& pages = w.vault_pages();
    // The last branch stops a rule and catches whatever the four tests leave over, so a new action
    // type needs its own test above it.
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, pal::PaletteAction::OpenHost>)
                pages.open_ssh_tab(a.host);
            else if constexpr (std::is_same_v<A, pal::PaletteAction::QuickConnect>)
                pages.open_adhoc_tab(std::move(a.target));
            else if constexpr (std::is_same_v<A, pal::PaletteAction::StartForward>)
                vault::forwarding::start_rule(pages, forwarding_state, a.rule);
            else if constexpr (std::is_same_v<A, pal::PaletteAction::ShowSettings>)
                vault::settings::show_settings_page(pages, settings_state, a.page);
            else
                vault::forwarding::stop_rule(pages, forwarding_state, a.rule);
        },
        action.value);
    pages.redraw();
}

std::optional<ui::AnyElement> render(PaletteWindow& w)
{
    if (!w.palette())
        return std::nullopt;
    auto& pages = w.vault_pages();
    PaletteState& s = *w.palette();
    PaletteData data;
    data.filter = components::input_text(pages.app(), s.input);
    const bool changed = data.filter != s.query;
    if (changed) {
        s.query = data.filter;
        s.reveal_selected = true;
    }
    const auto& built = groups(w);
    data.groups = built;
    const auto counts = pal::row_counts(built);
    const auto look = pages.look();
    // The result is stored, so the next arrow key steps from the row that was drawn and not from
    // an index the new text made stale.
    s.selected = components::drawn_row(
        *s.scroll, counts, s.selected, changed, s.reveal_selected, LIST_HEIGHTS, look.sz);
    data.selected = s.selected;
    data.input = s.input;
    data.scroll = s.scroll;

    PaletteActions actions;
    auto weak = w.weak_palette();
    // The palette may have closed since the drawing, hence the check. reveal_selected stays
    // untouched, so pointing at a row does not ask for a scroll.
    actions.hover = [weak](std::size_t position, ui::App& app) {
        weak(app, [&](PaletteWindow& pw) {
            if (pw.palette() && pw.palette()->selected != position) {
                pw.palette()->selected = position;
                pw.vault_pages().redraw();
            }
        });
    };
    actions.run = [weak](pal::PaletteAction action, ui::Window&, ui::App& app) {
        weak(app, [&](PaletteWindow& pw) { run(pw, action); });
    };
    actions.dismiss
        = [weak](ui::Window&, ui::App& app) { weak(app, [](PaletteWindow& pw) { close(pw); }); };
    return render_palette(look, data, actions);
}

} // namespace tarvo_ui::view::palette
