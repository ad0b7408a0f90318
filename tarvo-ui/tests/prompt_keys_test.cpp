// Where the keys go while a connection question shows, in a window with two real local shells:
// a question shown while nobody types takes the keys at once; one that arrives while the user
// types in a tab takes none of the keys until the typing pauses, its chord or a click moves them
// to it; and a modal question holds the window's tab and window chords (behind it nothing
// closes, opens or switches) and keeps the keys it has.
// The questions are put into the window as the core's events put them, for sessions this
// window holds no tab of; without a core nothing is sent anywhere.

#include "sessions_fixture.hpp"

#include "tarvo-state/sessions/key_home.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    namespace model = tarvo_core::model;
    namespace ssh = tarvo_core::ssh;
    using ssh_session::ConnectPrompt;
    using tarvo_state::key_home::TYPING_PAUSE;
    using namespace std::chrono_literals;

    class PromptKeys : public SessionsTest {
    protected:
        /// A question of another session, as the core's event shows it, and drawn once.
        void ask(const std::string& kind)
        {
            with([&](SessionWindow& w) {
                auto& sw = ssh_session::SshWindow::of(w);
                ui::App& app = w.app();
                const auto session = model::SessionId::new_v4();
                if (kind == "host key") {
                    ssh::handler::FingerprintPrompt p;
                    p.host = "b.example";
                    p.key_type = "ssh-ed25519";
                    p.fingerprint = "4r9cZplcg61cxyzAW4Kijp5uzfn9EamG86uvfpqmlbE";
                    p.port = 22;
                    p.session = session;
                    ssh_session::show_or_queue_prompt(
                        sw, ConnectPrompt { ConnectPrompt::HostKey { p } });
                } else if (kind == "password") {
                    ssh::auth::SecretPrompt p;
                    p.kind = ssh::auth::SecretKind::Password;
                    p.text = "Password for sshtest@b.example";
                    p.session = session;
                    auto input = components::new_input(app, w.app_theme(), "");
                    components::set_input_masked(app, input, true);
                    ssh_session::show_or_queue_prompt(
                        sw, ConnectPrompt { ConnectPrompt::Secret { p, input } });
                } else {
                    ssh::auth::KeyboardInteractivePrompt p;
                    p.name = "Codes";
                    p.prompts = { { "Code:", true }, { "PIN:", false } };
                    p.session = session;
                    std::vector<ui::Entity<components::TextInput>> inputs;
                    for (const auto& q : p.prompts)
                        inputs.push_back(components::new_input(app, w.app_theme(), q.text));
                    ssh_session::show_or_queue_prompt(
                        sw, ConnectPrompt { ConnectPrompt::KeyboardInteractive { p, inputs } });
                }
            });
            t.run_until_parked();
        }
        bool asked() { return main().connect_prompt.has_value(); }
        bool has_keys() { return asked() && main().connect_prompt->keys; }
        /// The texts typed into the question's fields, in order.
        std::vector<std::string> answers()
        {
            std::vector<std::string> out;
            if (!asked())
                return out;
            std::visit(
                [&](const auto& p) {
                    using P = std::decay_t<decltype(p)>;
                    if constexpr (std::is_same_v<P, ConnectPrompt::Secret>)
                        out.push_back(components::input_text(t.app(), p.input));
                    else if constexpr (std::is_same_v<P, ConnectPrompt::KeyboardInteractive>)
                        for (const auto& input : p.inputs)
                            out.push_back(components::input_text(t.app(), input));
                },
                main().connect_prompt->value);
            return out;
        }
        bool terminal_focused(TabId id)
        {
            for (const auto& tab : main().tabs)
                if (tab.id == id)
                    return view->window().is_focused(tab.focus);
            return false;
        }
        /// Two shells, A shown and typed into.
        void two_shells()
        {
            b = open_local();
            a = open_local();
            ASSERT_TRUE(settle_until([&] { return screen_of(a).find("$ ") != std::string::npos; }));
            ASSERT_TRUE(terminal_focused(a));
        }
        TabId a = 0, b = 0;
    };

    // The user types a command into tab A while each kind of question arrives: every key of it
    // reaches A's shell, none lands in the question, and Return runs the whole command there.
    // A key typed on restarts the pause; once the typing has rested for it, the question has
    // the keys and what is typed next is its answer.
    TEST_F(PromptKeys, AQuestionThatArrivesWhileTheUserTypesTakesNoneOfTheKeys)
    {
        two_shells();
        for (const std::string kind : { "password", "keyboard-interactive", "host key" }) {
            const std::string word = "word-" + std::to_string(kind.size());
            t.advance_clock(10ms);
            view->simulate_input("echo alpha beta");
            view->simulate_keystrokes("space");
            ask(kind);
            ASSERT_TRUE(asked()) << kind;
            EXPECT_FALSE(has_keys()) << kind;
            view->simulate_input(word);
            t.advance_clock(TYPING_PAUSE - 1ms);
            view->simulate_keystrokes("enter");
            EXPECT_TRUE(asked()) << kind << ": Return answered nothing";
            ASSERT_TRUE(settle_until([&] {
                return screen_of(a).find("\nalpha beta " + word) != std::string::npos;
            })) << kind
                << "\n"
                << screen_of(a);
            for (const auto& text : answers())
                EXPECT_EQ(text, "") << kind;
            EXPECT_TRUE(terminal_focused(a)) << kind;
            EXPECT_FALSE(has_keys()) << kind << ": the last key restarted the pause";

            t.advance_clock(TYPING_PAUSE);
            ASSERT_TRUE(has_keys()) << kind;
            EXPECT_FALSE(terminal_focused(a)) << kind;
            if (kind == "host key") {
                view->simulate_keystrokes("enter");
                EXPECT_FALSE(asked()) << "Return gives the host-key question its answer";
            } else {
                view->simulate_input("hunter2");
                EXPECT_EQ(answers().front(), "hunter2") << kind;
                view->simulate_keystrokes("escape");
                EXPECT_FALSE(asked()) << kind;
            }
            EXPECT_TRUE(terminal_focused(a)) << kind << ": the keys went back to A";
        }
    }

    // A question shown while nobody types has the keys from its first frame: what the user
    // types as soon as it is seen is its answer, and Return gives it. Keys typed into a
    // question are not typing elsewhere: the question that follows an answer takes the keys
    // too, and so does one shown a whole pause after the last key of a tab.
    TEST_F(PromptKeys, AQuestionShownWhileNobodyTypesTakesTheKeysAtOnce)
    {
        two_shells();
        for (const std::string kind : { "password", "keyboard-interactive", "host key" }) {
            for (bool typed_long_ago : { false, true }) {
                const std::string what = kind + (typed_long_ago ? ", typed long ago" : "");
                if (typed_long_ago) {
                    t.advance_clock(10ms);
                    view->simulate_keystrokes("y");
                    t.advance_clock(TYPING_PAUSE);
                }
                ask(kind);
                ASSERT_TRUE(has_keys()) << what;
                EXPECT_FALSE(view->find("prompt_keys_behind")) << what;
                EXPECT_FALSE(terminal_focused(a)) << what;
                if (kind == "host key") {
                    view->simulate_keystrokes("enter");
                    EXPECT_FALSE(asked()) << what << ": Return accepts the new key";
                } else {
                    view->simulate_input("hunter2");
                    EXPECT_EQ(answers().front(), "hunter2") << what;
                    view->simulate_keystrokes("escape");
                    EXPECT_FALSE(asked()) << what;
                }
                EXPECT_TRUE(terminal_focused(a)) << what << ": the keys went back to A";
            }
        }
        EXPECT_EQ(screen_of(a).find("hunter2"), std::string::npos) << screen_of(a);
    }

    // The user moves the keys to a question at once: by its chord, by a press on it, or by a
    // press on its Continue (which sends nothing while it has not had the keys). Escape before
    // that is the terminal's (a vim behind it), not the question's.
    TEST_F(PromptKeys, ItsChordOrAPressOnItMovesTheKeysThereAtOnce)
    {
        two_shells();
        struct Case {
            const char* what;
            std::function<void()> move;
        };
        const Case cases[] = {
            { "its chord", [&] { view->simulate_keystrokes("ctrl-shift-enter"); } },
            { "a press on its field", [&] { view->click_on("secret_input"); } },
            { "Continue", [&] { view->click_on("secret_submit"); } },
        };
        for (const auto& c : cases) {
            t.advance_clock(10ms);
            view->simulate_keystrokes("x");
            ask("password");
            view->simulate_keystrokes("escape");
            EXPECT_TRUE(asked()) << c.what << ": Escape went to the shell";
            EXPECT_TRUE(view->find("prompt_keys_behind")) << c.what << ": it says where keys go";
            c.move();
            ASSERT_TRUE(has_keys()) << c.what;
            EXPECT_FALSE(view->find("prompt_keys_behind")) << c.what;
            view->simulate_input("s3cret");
            EXPECT_EQ(answers(), std::vector<std::string> { "s3cret" }) << c.what;
            view->simulate_keystrokes("escape");
            EXPECT_FALSE(asked()) << c.what;
        }
    }

    // A modal question holds the window's chords, with the keys or without them: none of them
    // closes, opens or switches a tab behind it, and a question that has the keys keeps them.
    TEST_F(PromptKeys, AModalQuestionHoldsTheTabAndWindowChords)
    {
        two_shells();
        const char* chords[]
            = { "ctrl-shift-w", "ctrl-tab", "ctrl-shift-tab", "ctrl-pagedown", "ctrl-shift-t",
                  "ctrl-alt-shift-t", "ctrl-shift-d", "ctrl-shift-p", "ctrl-1", "ctrl-shift-n" };
        for (bool keys : { false, true }) {
            t.advance_clock(10ms);
            view->simulate_keystrokes("x");
            ask("password");
            if (keys)
                t.advance_clock(TYPING_PAUSE);
            ASSERT_EQ(has_keys(), keys);
            for (const char* chord : chords) {
                view->simulate_keystrokes(chord);
                EXPECT_EQ(main().tabs.size(), 2U) << chord;
                EXPECT_EQ(shown(), Shown::session(a)) << chord;
                EXPECT_TRUE(asked()) << chord;
                EXPECT_FALSE(main().palette) << chord;
                if (keys) {
                    EXPECT_FALSE(terminal_focused(a)) << chord << ": the question kept the keys";
                }
            }
            if (keys) {
                view->simulate_input("kept");
                EXPECT_EQ(answers(), std::vector<std::string> { "kept" });
            }
            view->simulate_keystrokes("ctrl-shift-enter escape");
            EXPECT_FALSE(asked());
        }
        // With no question the same chord closes the tab, as before.
        view->simulate_keystrokes("ctrl-shift-w");
        EXPECT_EQ(main().tabs.size(), 1U);
    }

    // Something that moves the focus behind a question that has the keys (the tab under it
    // ending, a tab opened for a request) leaves the keys with the question.
    TEST_F(PromptKeys, AQuestionWithTheKeysKeepsThemWhenTheTabUnderItEnds)
    {
        two_shells();
        ask("password");
        t.advance_clock(TYPING_PAUSE);
        ASSERT_TRUE(has_keys());
        with([&](SessionWindow& w) { close_tab(w, a); });
        t.run_until_parked();
        EXPECT_EQ(shown(), Shown::session(b));
        view->simulate_input("still");
        EXPECT_EQ(answers(), std::vector<std::string> { "still" });
        view->simulate_keystrokes("escape");
        EXPECT_TRUE(terminal_focused(b)) << "the keys go on in the tab shown in its place";
    }

    // On a vault page the keys go back, when the question goes, to the field they were in, or,
    // from nowhere visible, to the page's search field: never to nothing visible.
    TEST_F(PromptKeys, WhenAQuestionGoesOnAVaultPageTheKeysGoBackToAField)
    {
        for (bool in_search : { true, false }) {
            with([](SessionWindow& w) {
                w.show(Shown::vault());
                w.window().focus(w.own_focus());
            });
            t.run_until_parked();
            if (in_search)
                view->simulate_keystrokes("ctrl-f");
            const auto before = components::focused_input(t.app(), view->window());
            ASSERT_EQ(before.has_value(), in_search);
            ask("password");
            t.advance_clock(TYPING_PAUSE);
            ASSERT_TRUE(has_keys());
            view->simulate_keystrokes("escape");
            t.run_until_parked();
            EXPECT_FALSE(asked());
            const auto after = components::focused_input(t.app(), view->window());
            ASSERT_TRUE(after.has_value()) << in_search;
            if (before) {
                EXPECT_EQ(after->id(), before->id()) << "back in the field the user was in";
            }
            const std::string typed = components::input_text(t.app(), *after);
            view->simulate_input("zq");
            EXPECT_EQ(components::input_text(t.app(), *after), typed + "zq") << in_search;
        }
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
