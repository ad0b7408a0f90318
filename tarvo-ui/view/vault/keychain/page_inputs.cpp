// The Keychain page's inputs: Enter in a single-line input of the inspector saves its form,
// Escape hides the inspector, and Escape in the search empties it.

#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "tarvo-ui/view/vault/keychain/page.hpp"

namespace tarvo_ui::view::vault::keychain {

namespace {

    /// Enter in a single-line input saves the form (the multi-line ones have no save); Escape
    /// in any of them hides the inspector. Enter wins when both are pending.
    ui::Subscription watch(
        PageBuilder& b, const Input& input, StateOf<KeychainState> state_of, bool submits)
    {
        return b.observe_input(input, [state_of, submits](VaultWindow& w, const Input& in) {
            auto keys = components::take_input_keys(w.app(), in);
            if (keys.enter && submits) {
                submit_inspector(w, state_of);
                return;
            }
            if (keys.escape) {
                state_of(w).inspector_open = false;
                w.focus_view();
                w.redraw();
            }
        });
    }

} // namespace

void watch_inputs(PageBuilder& b, KeychainState& s, StateOf<KeychainState> state_of)
{
    for (const Input* in : { &s.label, &s.passphrase, &s.confirm_passphrase, &s.pin,
             &s.identity_label, &s.username, &s.password })
        s.subscriptions.push_back(watch(b, *in, state_of, true));
    for (const Input* in : { &s.private_key, &s.public_key, &s.certificate })
        s.subscriptions.push_back(watch(b, *in, state_of, false));
    // Typing in the search refilters on the next frame.
    s.subscriptions.push_back(b.observe_input(s.search, [](VaultWindow& w, const Input& in) {
        (void)components::take_input_keys(w.app(), in);
        w.redraw();
    }));
}

} // namespace tarvo_ui::view::vault::keychain
