// The connection prompt overlay drawn from each kind of question, in the dark and light themes
// and at 150 %: titles, captions, labels, masked fields, the server and hop each question is for
// and the buttons of each dialog; and the answers the buttons give, with the slot emptied before
// anything is sent.

#include "sessions_fixture.hpp"

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/sessions/key_home.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"
#include "tarvo-ui/view/window_glue.hpp"

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    namespace model = tarvo_core::model;
    namespace ssh = tarvo_core::ssh;

    class PromptDialogs : public view::testing::MainViewTest {
    protected:
        void SetUp() override
        {
            MainViewTest::SetUp();
            ui_test::register_test_fonts(t.app().text_system());
        }
        /// A window over an open vault without a core: a locked window draws no connection
        /// question, and without a core an answer is sent nowhere.
        ui::TestView<TarvoView> window(const std::string& theme, std::uint32_t zoom)
        {
            if (!vault) {
                view::testing::make_vault(dir.path, "Home", "correct horse");
                auto path = tarvo_core::vault::profile_path(dir.path, "Home");
                auto opened = tarvo_core::vault::open_inner(*path, "correct horse", "test", true);
                EXPECT_TRUE(opened.has_value());
                OpenVault ov;
                ov.profile = "Home";
                ov.vault = std::move(*opened);
                ov.data = *tarvo_state::app_state::VaultData::load(*ov.vault);
                vault = std::move(ov);
            }
            auto s = quiet_session();
            s.window_theme = theme;
            s.ui_scale_percent = zoom;
            return open(
                std::move(s), Shared { vault, std::nullopt, std::nullopt, {} }, { 1000, 700 });
        }
        std::optional<OpenVault> vault;
        /// Puts a prompt into the window's slot, its inputs made in the window, as a question the
        /// user has moved the keys to.
        template <class Make> void show(ui::TestView<TarvoView>& win, Make make)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.connect_prompt = make(v, cx);
                v.connect_prompt->keys = true;
                cx.notify();
            });
        }
        /// Shows a question as the core's event does: without the keys.
        void arrive(ui::TestView<TarvoView>& win, ConnectPrompt prompt)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewWindow sw(v, *v.window, cx);
                show_or_queue_prompt(sw, std::move(prompt));
            });
            t.run_until_parked();
        }
    };

    ssh::handler::FingerprintPrompt fingerprint(bool changed)
    {
        ssh::handler::FingerprintPrompt p;
        p.host = "build.example.org";
        p.key_type = "ssh-ed25519";
        p.fingerprint = "4r9cZplcg61cxyzAW4Kijp5uzfn9EamG86uvfpqmlbE";
        p.port = 2222;
        p.changed = changed;
        if (changed)
            p.previous = { "Q1x2y3z4a5b6c7d8e9f0g1h2i3j4k5l6m7n8o9p0q1r",
                "SHA256:Zz9yY8xX7wW6vV5uU4tT3sS2rR1qQ0pP9oO8nN7mM6l" };
        p.session = model::SessionId::new_v4();
        return p;
    }

    TEST_F(PromptDialogs, EachQuestionIsDrawnInItsDialogInBothThemesAndAt150Percent)
    {
        struct Look {
            std::string theme;
            std::uint32_t zoom;
        };
        for (const auto& look :
            { Look { "dark", 100 }, Look { "light", 100 }, Look { "dark", 150 } }) {
            SCOPED_TRACE(look.theme + " " + std::to_string(look.zoom));
            auto win = window(look.theme, look.zoom);
            const std::string tag = look.theme + "_" + std::to_string(look.zoom);
            const float z = static_cast<float>(look.zoom) / 100.0F;

            show(win, [](TarvoView&, auto&) {
                return ConnectPrompt { ConnectPrompt::HostKey { fingerprint(false) } };
            });
            EXPECT_TRUE(win.find("prompt_scrim"));
            EXPECT_NEAR(win.bounds_of("dialog_surface").size.width, 520 * z, 1);
            EXPECT_TRUE(win.find_text("Verify build.example.org"));
            EXPECT_TRUE(win.find_text("FINGERPRINT"));
            EXPECT_TRUE(
                win.find_text("ssh-ed25519 SHA256:4r9cZplcg61cxyzAW4Kijp5uzfn9EamG86uvfpqmlbE"));
            EXPECT_TRUE(win.find_text("build.example.org:2222 \u00b7 tab Session"));
            EXPECT_TRUE(win.find_text("Accept and connect"));
            EXPECT_FALSE(win.find_text("Previously accepted"));
            win.save_png(output_dir() / ("ssh_prompt_host_key_" + tag + ".png"));

            show(win, [](TarvoView&, auto&) {
                return ConnectPrompt { ConnectPrompt::HostKey { fingerprint(true) } };
            });
            EXPECT_TRUE(win.find_text("The host key for build.example.org has changed"));
            EXPECT_TRUE(win.find_text("Trust the new key"));
            // Every fingerprint in one form, those accepted before too (one stored with its
            // prefix).
            EXPECT_TRUE(win.find_text(
                "Previously accepted: SHA256:Q1x2y3z4a5b6c7d8e9f0g1h2i3j4k5l6m7n8o9p0q1r, "
                "SHA256:Zz9yY8xX7wW6vV5uU4tT3sS2rR1qQ0pP9oO8nN7mM6l"));
            win.save_png(output_dir() / ("ssh_prompt_changed_key_" + tag + ".png"));

            show(win, [](TarvoView& v, ui::Context<TarvoView>& cx) {
                ssh::auth::KeyboardInteractivePrompt p;
                p.instructions = "Answer both, please.";
                p.prompts = { { "Verification code::", true }, { "Password: ", false } };
                p.session = model::SessionId::new_v4();
                p.host = "bastion";
                p.port = 2200;
                p.jump = true;
                std::vector<ui::Entity<components::TextInput>> inputs;
                for (const auto& q : p.prompts) {
                    inputs.push_back(components::new_input(cx, v.theme, q.text));
                    if (!q.echo)
                        components::set_input_masked(cx, inputs.back(), true);
                }
                return ConnectPrompt { ConnectPrompt::KeyboardInteractive {
                    p, std::move(inputs) } };
            });
            EXPECT_NEAR(win.bounds_of("dialog_surface").size.width, 440 * z, 1);
            EXPECT_TRUE(win.find_text("Session asks for verification"));
            EXPECT_TRUE(win.find_text("Answer both, please."));
            EXPECT_TRUE(win.find_text("VERIFICATION CODE"));
            EXPECT_TRUE(win.find_text("PASSWORD: ")) << "a colon before a blank stays";
            EXPECT_TRUE(win.find_text("bastion:2200 \u00b7 jump host of tab Session"));
            win.save_png(output_dir() / ("ssh_prompt_kbi_" + tag + ".png"));

            for (auto kind : { ssh::auth::SecretKind::Password, ssh::auth::SecretKind::Passphrase,
                     ssh::auth::SecretKind::Username }) {
                show(win, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    ssh::auth::SecretPrompt p;
                    p.kind = kind;
                    p.text = kind == ssh::auth::SecretKind::Username ? "Login as (on web-1)"
                                                                     : "Password for root@web-1";
                    p.note = kind == ssh::auth::SecretKind::Password
                        ? "The password was rejected. Please try again."
                        : "";
                    p.session = model::SessionId::new_v4();
                    p.host = "web-1";
                    p.port = 22;
                    p.jump = kind == ssh::auth::SecretKind::Passphrase;
                    auto input = components::new_input(cx, v.theme, p.text);
                    return ConnectPrompt { ConnectPrompt::Secret { p, input } };
                });
                EXPECT_NEAR(win.bounds_of("dialog_surface").size.width, 420 * z, 1);
                EXPECT_TRUE(win.find("secret_cancel") && win.find("secret_submit"));
                // The question names the server and the hop it is for.
                EXPECT_TRUE(win.find_text(kind == ssh::auth::SecretKind::Passphrase
                        ? "web-1:22 \u00b7 jump host of tab Session"
                        : "web-1:22 \u00b7 tab Session"));
                const char* name = kind == ssh::auth::SecretKind::Password ? "password"
                    : kind == ssh::auth::SecretKind::Passphrase            ? "passphrase"
                                                                           : "username";
                win.save_png(
                    output_dir() / ("ssh_prompt_" + std::string(name) + "_" + tag + ".png"));
            }
            EXPECT_TRUE(win.find_text("Username"));
            EXPECT_TRUE(win.find_text("Login as (on web-1)"));
        }
    }

    // A host key asked by a session the window opened to reach a database (a tab's, or the
    // connection form's Test connection) names that connection.
    TEST_F(PromptDialogs, AHostKeyOfADatabaseTunnelNamesItsConnection)
    {
        auto win = window("dark", 100);
        struct Case {
            std::string connection;
            std::string caption;
        };
        for (const auto& c :
            { Case { "Shop PG", "build.example.org:2222 \u00b7 connection Shop PG" },
                Case { " ", "build.example.org:2222 \u00b7 a database connection" } }) {
            show(win, [&](TarvoView& v, auto&) {
                auto p = fingerprint(false);
                v.db_tunnels.sessions[model::HostId::new_v4()] = p.session;
                v.db_tunnels.opened_for[p.session] = c.connection;
                return ConnectPrompt { ConnectPrompt::HostKey { p } };
            });
            EXPECT_TRUE(win.find_text(c.caption)) << c.caption;
            EXPECT_FALSE(win.find_text("build.example.org:2222 \u00b7 tab Session"));
        }
        win.save_png(output_dir() / "ssh_prompt_host_key_database.png");
    }

    // A prompt goes to the window whose forwarding or Files sessions hold its session; a session
    // the window opened for a database tunnel keeps no prompt there, which then goes to the
    // front window.
    TEST_F(PromptDialogs, AWindowHoldsThePromptsOfItsForwardingAndFilesSessionsOnly)
    {
        auto win = window("dark", 100);
        struct Case {
            const char* place;
            void (*hold)(TarvoView&, const model::SessionId&);
            bool held;
        };
        const Case cases[] = {
            { "forwarding",
                [](TarvoView& v, const model::SessionId& s) {
                    v.vault_views.forwarding.page.private_sessions[model::HostId::new_v4()] = s;
                },
                true },
            { "files",
                [](TarvoView& v, const model::SessionId& s) {
                    v.vault_views.sftp.host_sessions[model::HostId::new_v4()] = s;
                },
                true },
            { "database tunnel",
                [](TarvoView& v, const model::SessionId& s) {
                    v.db_tunnels.sessions[model::HostId::new_v4()] = s;
                },
                false },
        };
        for (const auto& c : cases) {
            const auto session = model::SessionId::new_v4();
            win.update([&](TarvoView& v, auto&) {
                EXPECT_FALSE(holds_prompt_session(v, session)) << c.place;
                c.hold(v, session);
                EXPECT_EQ(holds_prompt_session(v, session), c.held) << c.place;
                EXPECT_FALSE(holds_prompt_session(v, model::SessionId::new_v4())) << c.place;
            });
        }
    }

    // Return answers a host-key question with its default unless a button has the focus; a
    // locked window draws no question at all.
    TEST_F(PromptDialogs, ReturnAnswersTheHostKeyQuestionAndALockedWindowDrawsNone)
    {
        auto win = window("dark", 100);
        auto host_key = [&](bool changed) {
            show(win, [&](TarvoView&, auto&) {
                return ConnectPrompt { ConnectPrompt::HostKey { fingerprint(changed) } };
            });
        };
        for (bool changed : { false, true }) {
            host_key(changed);
            ASSERT_TRUE(win.find("prompt_scrim"));
            win.simulate_keystrokes("enter");
            win.read([&](const TarvoView& v) { EXPECT_FALSE(v.connect_prompt) << changed; });
        }
        // Tab to "Don't connect" first: Return presses that button.
        host_key(false);
        win.simulate_keystrokes("tab");
        EXPECT_TRUE(win.window().focused_is_pressable());
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.connect_prompt); });

        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.lock_vault_for(std::nullopt, cx);
            v.connect_prompt = ConnectPrompt { ConnectPrompt::HostKey { fingerprint(false) } };
            cx.notify();
        });
        EXPECT_FALSE(win.find("prompt_scrim")) << "nothing of a session over the unlock card";
        win.simulate_keystrokes("enter");
        win.read(
            [](const TarvoView& v) { EXPECT_TRUE(v.connect_prompt) << "it waits for the unlock"; });
    }

    // A question that arrives right after a key (the Return on the host's card that connects)
    // is read before it is answered: it shows without the keys, so that Return, Tab and Space
    // pressed in its first second (a second Return of the host's card) go on behind it and
    // answer nothing, and each of them starts the second again. Once the keys have rested
    // for a second it has them: a key held down since before never answers it, a key pressed
    // then does, and Escape, its safe answer, is taken at once.
    TEST_F(PromptDialogs, AQuestionTakesTheKeysOnceTheyRestAndNeverFromAHeldKey)
    {
        using namespace std::chrono_literals;
        using tarvo_state::key_home::TYPING_PAUSE;
        auto win = window("dark", 100);
        auto pending = [&] {
            return win.read([](const TarvoView& v) { return v.connect_prompt.has_value(); });
        };
        auto has_keys
            = [&] { return win.read([](const TarvoView& v) { return v.connect_prompt->keys; }); };
        win.simulate_keystrokes("enter");
        t.advance_clock(100ms);
        arrive(win, ConnectPrompt { ConnectPrompt::HostKey { fingerprint(false) } });
        EXPECT_FALSE(has_keys()) << "it arrived while the user typed";
        win.simulate_keystrokes("enter");
        EXPECT_TRUE(pending()) << "a second Return of the host's card answers nothing";
        t.advance_clock(TYPING_PAUSE - 1ms);
        win.simulate_keystrokes("tab space enter");
        EXPECT_TRUE(pending());
        EXPECT_FALSE(win.window().focused_is_pressable()) << "Tab moved nothing into it";
        t.advance_clock(TYPING_PAUSE - 1ms);
        EXPECT_FALSE(has_keys()) << "the last key started the second again";
        t.advance_clock(1ms);
        ASSERT_TRUE(has_keys());
        // Return held down since the host's card: its repeats answer nothing either.
        win.window().dispatch_key_down(*ui::Keystroke::parse("enter"), true);
        t.run_until_parked();
        EXPECT_TRUE(pending());
        win.simulate_keystrokes("enter");
        EXPECT_FALSE(pending()) << "a key pressed once it has the keys answers";

        arrive(win, ConnectPrompt { ConnectPrompt::HostKey { fingerprint(true) } });
        t.advance_clock(TYPING_PAUSE);
        win.simulate_keystrokes("escape");
        EXPECT_FALSE(pending()) << "Escape declines at once";
    }

    /// A keyboard-interactive prompt of `count` questions "Code 1:", "Code 2:", ..., its first
    /// input focused as the window does when the question arrives.
    ConnectPrompt questions(TarvoView& v, ui::Context<TarvoView>& cx, std::size_t count)
    {
        ssh::auth::KeyboardInteractivePrompt p;
        p.name = "Codes";
        p.instructions = "Type each code.";
        for (std::size_t i = 1; i <= count; ++i)
            p.prompts.push_back({ fmt::format("Code {}:", i), true });
        p.session = model::SessionId::new_v4();
        p.host = "otp";
        p.port = 22;
        std::vector<ui::Entity<components::TextInput>> inputs;
        for (const auto& q : p.prompts)
            inputs.push_back(components::new_input(cx, v.theme, q.text));
        v.window->focus(components::input_focus(cx, inputs.front()));
        return ConnectPrompt { ConnectPrompt::KeyboardInteractive { p, std::move(inputs) } };
    }

    // A round of a hundred questions fits the window: the questions scroll and keep their
    // height, Tab and Return reach each field, and nothing is sent before every question has
    // been on screen: Continue first shows the first one not seen yet.
    TEST_F(PromptDialogs, AHundredQuestionsScrollAndAreEachSeenBeforeAnythingIsSent)
    {
        auto win = window("dark", 100);
        auto field = [&](std::size_t i) { return win.find(kbi_input_id(i).to_string()); };
        show(win, [&](TarvoView& v, auto& cx) { return questions(v, cx, 1); });
        const float one_high = field(0)->size.height;

        show(win, [&](TarvoView& v, auto& cx) { return questions(v, cx, 100); });
        const auto dialog = win.bounds_of("dialog_surface");
        EXPECT_LE(dialog.origin.y + dialog.size.height, 700.f);
        EXPECT_GE(dialog.origin.y, 0.f);
        ASSERT_TRUE(field(0));
        EXPECT_FLOAT_EQ(field(0)->size.height, one_high) << "a field keeps its height";
        EXPECT_FALSE(field(99)) << "the last question lies below, out of view";
        auto inputs = win.read([](const TarvoView& v) {
            return std::get<ConnectPrompt::KeyboardInteractive>(v.connect_prompt->value).inputs;
        });
        auto focused = [&](std::size_t i) {
            return win.window().is_focused(components::input_focus(t.app(), inputs[i]));
        };
        auto pending = [&] {
            return win.read([](const TarvoView& v) { return v.connect_prompt.has_value(); });
        };
        const auto below = win.read([](const TarvoView& v) {
            return unseen_questions(
                std::get<ConnectPrompt::KeyboardInteractive>(v.connect_prompt->value));
        });
        EXPECT_GT(below, 80u);
        EXPECT_TRUE(win.find_text(fmt::format("{} more questions below.", below)));
        win.save_png(output_dir() / "ssh_prompt_kbi_hundred_top.png");

        // Continue sends nothing yet: it brings the first question not seen into view.
        win.click_on("kbi_submit");
        EXPECT_TRUE(pending());
        const std::size_t first_unseen = 100 - below;
        EXPECT_TRUE(focused(first_unseen));
        ASSERT_TRUE(field(first_unseen));

        // Return goes on to the next field, Tab too, each brought into view with its text.
        win.simulate_input("code-a");
        win.simulate_keystrokes("enter");
        EXPECT_TRUE(focused(first_unseen + 1));
        for (std::size_t i = first_unseen + 1; i < 99; ++i)
            win.simulate_keystrokes("tab");
        ASSERT_TRUE(focused(99));
        win.simulate_input("code-z");
        ASSERT_TRUE(field(99));
        const auto last = *field(99);
        EXPECT_LE(last.origin.y + last.size.height, dialog.origin.y + dialog.size.height);
        EXPECT_FLOAT_EQ(last.size.height, one_high);
        EXPECT_TRUE(win.find_text("code-z"));
        EXPECT_FALSE(win.find_text("more questions below")) << "every question was seen";
        win.save_png(output_dir() / "ssh_prompt_kbi_hundred_end.png");

        // Return in the last field answers.
        win.simulate_keystrokes("enter");
        EXPECT_FALSE(pending());
    }

    // Return in the field of a password question answers it as Continue does.
    TEST_F(PromptDialogs, ReturnInTheSecretFieldSubmitsIt)
    {
        auto win = window("dark", 100);
        show(win, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ssh::auth::SecretPrompt p;
            p.kind = ssh::auth::SecretKind::Password;
            p.text = "Password for root@web-1";
            p.session = model::SessionId::new_v4();
            auto input = components::new_input(cx, v.theme, "");
            v.window->focus(components::input_focus(cx, input));
            return ConnectPrompt { ConnectPrompt::Secret { p, input } };
        });
        win.simulate_input("secret");
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.connect_prompt); });
    }

    TEST_F(PromptDialogs, AnAnswerEmptiesTheSlotFirstAndWithoutACoreSendsNothing)
    {
        auto win = window("dark", 100);
        show(win, [](TarvoView&, auto&) {
            return ConnectPrompt { ConnectPrompt::HostKey { fingerprint(false) } };
        });
        win.click_on("fp_accept");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.connect_prompt); });
        EXPECT_FALSE(win.find("prompt_scrim"));
        // A second answer finds no prompt and does nothing.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, *v.window, cx);
            answer_prompt(sw, PromptAnswer::Submit);
            EXPECT_FALSE(v.connect_prompt);
        });
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing
