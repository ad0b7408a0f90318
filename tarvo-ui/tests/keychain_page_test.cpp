// The Keychain page over a real vault in the headless window: key generation from the keyboard
// (checked with the real ssh-keygen), imports of every key form and every refusal, drops on the
// drop zone, certificates, identities with their used-by lists and deletion, grouping, folding,
// search and arrow keys, copying, the reveal rule, the FIDO2 form with and without ssh-keygen,
// a failing save and a key deleted by another window.

#include "testing/run_command.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "ui/platform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    namespace kc = vault::keychain;
    using kc::Inspected;
    using kc::KeychainState;
    using torvane_testing::run_command;

    const std::string GOOD = "correct horse";

    std::string sh(const std::string& word)
    {
        return torvane_testing::quoted(word);
    }

    class KeychainPage : public MainViewTest {
    protected:
        void TearDown() override { tarvo_core::vault::detail::set_save_fault_hook(nullptr); }

        ui::TestView<TarvoView> open_unlocked(
            UiSession s = quiet_session(), ui::Size size = { 1280, 860 })
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(std::move(s), std::nullopt, size);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            win.simulate_keystrokes("ctrl-3");
            EXPECT_TRUE(win.find("keychain_page"));
            return win;
        }
        static const KeychainState& state(const TarvoView& v) { return v.vault_views.keychain; }
        static std::vector<model::SshKey> keys_of(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault->data.ssh_keys; });
        }
        static std::optional<std::string> notice(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.notice; });
        }
        static std::optional<std::string> error(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.error; });
        }
        /// Runs f on the page as its handlers do.
        template <class F> static void on_page(ui::TestView<TarvoView>& win, F f)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewVault vw(v, *v.window, cx);
                f(vw, v.vault_views.keychain);
            });
        }
        static vault::StateOf<KeychainState> state_of()
        {
            return [](vault::VaultWindow& w) -> KeychainState& { return w.views().keychain; };
        }
        static void set(
            ui::TestView<TarvoView>& win, kc::Input KeychainState::*input, std::string text)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                components::set_input_text(cx, v.vault_views.keychain.*input, std::move(text));
            });
        }
        static void add_host(ui::TestView<TarvoView>& win, std::string name, model::HostAuth auth)
        {
            model::Host h;
            h.id = model::HostId::new_v4();
            h.name = std::move(name);
            h.addr = "10.0.0.9";
            h.user = "ops";
            h.auth = std::move(auth);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ASSERT_TRUE(model::insert_host(*v.vault->vault, h));
                v.reload_vault_data(cx);
            });
        }
        std::filesystem::path keygen(
            const std::string& name, const std::string& args, const std::string& passphrase = "")
        {
            auto path = files() / name;
            auto r = run_command("ssh-keygen -q " + args + " -N " + sh(passphrase) + " -C c -f "
                + sh(path.string()) + " </dev/null >/dev/null 2>&1");
            EXPECT_EQ(r.status, 0) << args;
            return path;
        }
        std::filesystem::path files()
        {
            auto p = dir.path / "files";
            std::filesystem::create_directories(p);
            return p;
        }
        std::filesystem::path write(const std::string& name, const std::string& text)
        {
            auto p = files() / name;
            std::ofstream(p, std::ios::binary) << text;
            return p;
        }
        void shot(ui::TestView<TarvoView>& win, const std::string& name)
        {
            win.save_png(output_dir() / name);
        }
    };

    // The New menu hangs 34 below the chevron's top with its left edge on the chevron's, and is
    // as wide as its longest line: every caption shows whole inside it, none is cut or runs
    // over its edge.
    TEST_F(KeychainPage, TheNewMenuHangsFromTheChevronAndShowsItsCaptionsWhole)
    {
        auto win = open_unlocked();
        win.click_on("new_key_menu_button");
        const auto menu = win.find("key_new_menu");
        ASSERT_TRUE(menu);
        const auto chevron = win.find("new_key_menu_button");
        ASSERT_TRUE(chevron);
        EXPECT_FLOAT_EQ(menu->left(), chevron->left());
        EXPECT_FLOAT_EQ(menu->top(), chevron->top() + 34.0F);
        shot(win, "keychain_new_key_menu.png");
        for (const char* caption :
            { "Ed25519, ECDSA or RSA", "OpenSSH, PEM or a FIDO2 handle (id_ed25519_sk)",
                "On a security key, through ssh-keygen",
                "Username with a password, key or FIDO2 key" }) {
            const auto text = win.find_text(caption);
            ASSERT_TRUE(text) << caption;
            EXPECT_LE(text->right(), menu->right() - 4.0F) << caption << " inside the menu";
        }
        shot(win, "keychain_new_menu.png");
    }

    TEST_F(KeychainPage, EmptyVaultAndTheGenerateFormFromTheKeyboard)
    {
        auto win = open_unlocked();
        EXPECT_TRUE(win.find_text("No keys yet. Add one, generate one or save an identity."));
        win.click_on("new_key_menu_button");
        ASSERT_TRUE(win.find("key_menu_generate"));
        win.click_on("key_menu_generate");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(state(v).inspected);
            EXPECT_TRUE(state(v).inspected->as<Inspected::Generate>());
            EXPECT_FALSE(state(v).new_menu_open);
        });
        win.simulate_input("  deploy  "); // the label has the focus
        EXPECT_TRUE(win.find_text("Generate Ed25519 key"));
        // Tab goes on past the group to the key's type: Right moves along its choices, Space
        // picks one.
        win.simulate_keystrokes("tab tab right right space");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Generate RSA key"));
        win.simulate_keystrokes("left left enter");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Generate Ed25519 key"));
        win.click_on("generate_kind/segment#2"); // RSA
        EXPECT_TRUE(win.find_text("Generate RSA key"));
        win.click_on("generate_kind/segment#0");
        set(win, &KeychainState::passphrase, "pass word");
        set(win, &KeychainState::confirm_passphrase, "pass word ");
        win.click_on("inspector_cta");
        EXPECT_EQ(error(win), "The passphrases don\u2019t match.");
        set(win, &KeychainState::confirm_passphrase, "pass word");
        win.click_on("inspector_cta");
        auto keys = keys_of(win);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].name, "deploy");
        EXPECT_EQ(keys[0].key_type, model::KeyType(model::KeyType::Ed25519));
        EXPECT_EQ(keys[0].passphrase, "pass word");
        EXPECT_TRUE(tarvo_core::ssh::keys::private_key_is_encrypted(keys[0].private_key));
        EXPECT_EQ(notice(win), "Added Ed25519 key \u201Cdeploy\u201D.");
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(state(v).busy);
            ASSERT_TRUE(state(v).inspected->as<Inspected::Key>());
        });
        EXPECT_TRUE(win.find("key_card#0"));
        EXPECT_TRUE(win.find_text("Key details"));
        shot(win, "keychain_key_inspector.png");

        // ssh-keygen reads the stored key with its passphrase and prints the stored public line
        // and the fingerprint the inspector shows.
        auto file = write("stored", keys[0].private_key);
        ::chmod(file.c_str(), 0600);
        auto pub = run_command("ssh-keygen -y -P " + sh("pass word") + " -f " + sh(file.string()));
        EXPECT_EQ(pub.output, keys[0].public_key + "\n");
        auto fp = run_command(
            "ssh-keygen -l -f " + sh(write("stored.pub", keys[0].public_key).string()));
        auto shown = tarvo_state::keychain::public_key_fingerprint(keys[0].public_key);
        ASSERT_TRUE(shown);
        EXPECT_NE(fp.output.find(*shown), std::string::npos);
        EXPECT_TRUE(win.find_text(*shown));
    }

    TEST_F(KeychainPage, TabGoesFromThePassphraseToItsConfirmationThenToTheEye)
    {
        UiSession s = quiet_session();
        s.touch_id_to_reveal = false;
        auto win = open_unlocked(s);
        on_page(win, [](vault::VaultWindow& w, KeychainState& st) {
            kc::open_page(w, st, Inspected { Inspected::Generate {} });
        });
        set(win, &KeychainState::label, "typed");
        auto focused = [&](kc::Input KeychainState::*input) {
            return win.read([&](const TarvoView& v) {
                return win.window().is_focused(
                    components::input_focus(t.app(), v.vault_views.keychain.*input));
            });
        };
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            win.window().focus(components::input_focus(t.app(), v.vault_views.keychain.passphrase));
        });
        win.simulate_input("pass phrase");
        win.simulate_keystrokes("tab");
        EXPECT_TRUE(focused(&KeychainState::confirm_passphrase));
        win.simulate_input("pass phrase");
        win.simulate_keystrokes("shift-tab");
        EXPECT_TRUE(focused(&KeychainState::passphrase));
        // After the confirmation, Tab reaches the eye, which Space presses.
        win.simulate_keystrokes("tab tab");
        EXPECT_TRUE(win.window().focused_is_pressable());
        win.simulate_keystrokes("space");
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).reveal_passphrase); });
        win.click_on("inspector_cta");
        auto keys = keys_of(win);
        ASSERT_EQ(keys.size(), 1u) << error(win).value_or("");
        EXPECT_EQ(keys[0].passphrase, "pass phrase");
        shot(win, "keychain_generate_tab_order.png");
    }

    TEST_F(KeychainPage, EveryAlgorithmWithAndWithoutAPassphraseAndKeptOrNot)
    {
        auto win = open_unlocked();
        struct Case {
            model::KeyType type;
            std::string passphrase;
            bool keep;
            const char* kind;
        } cases[] = {
            { model::KeyType::Ed25519, "", true, "Ed25519" },
            { model::KeyType::Ecdsa, "ec pass", false, "ECDSA" },
            { model::KeyType::Rsa, "rsa pass", true, "RSA" },
            { model::KeyType::Rsa, "", false, "RSA" },
        };
        int n = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            const std::string label = "k" + std::to_string(n++);
            on_page(win, [&](vault::VaultWindow& w, KeychainState& s) {
                kc::open_page(w, s, Inspected { Inspected::Generate { std::nullopt, c.type } });
                s.store_passphrase = c.keep;
            });
            set(win, &KeychainState::label, label);
            set(win, &KeychainState::passphrase, c.passphrase);
            set(win, &KeychainState::confirm_passphrase, c.passphrase);
            win.simulate_keystrokes("enter"); // the label input has the focus
            auto keys = keys_of(win);
            ASSERT_EQ(keys.back().name, label);
            const auto& k = keys.back();
            EXPECT_EQ(k.passphrase.has_value(), c.keep && !c.passphrase.empty());
            EXPECT_EQ(tarvo_core::ssh::keys::private_key_is_encrypted(k.private_key),
                !c.passphrase.empty());
            EXPECT_EQ(
                notice(win), std::string("Added ") + c.kind + " key \u201C" + label + "\u201D.");
            auto file = write(label, k.private_key);
            ::chmod(file.c_str(), 0600);
            auto listed = run_command(
                "ssh-keygen -l -f " + sh(write(label + ".pub", k.public_key).string()));
            if (c.type == model::KeyType::Rsa)
                EXPECT_TRUE(listed.output.starts_with("3072 ")) << listed.output;
            else
                EXPECT_TRUE(listed.output.starts_with("256 ")) << listed.output;
            auto derived
                = run_command("ssh-keygen -y -P " + sh(c.passphrase) + " -f " + sh(file.string()));
            EXPECT_EQ(derived.output, k.public_key + "\n");
        }
        EXPECT_EQ(keys_of(win).size(), 4u);
    }

    TEST_F(KeychainPage, ImportsEveryKeyFormThroughTheFormAndTheDropZone)
    {
        auto win = open_unlocked();
        struct Case {
            std::string name;
            std::string args;
            std::string passphrase;
            bool keep_pub;
            std::string stored_type; // "" when it stays unknown
        } cases[] = {
            { "id_ed25519", "-t ed25519", "", true, "Ed25519" },
            { "rsa.pem", "-t rsa -b 2048 -m PEM", "", false, "RSA" },
            { "p8", "-t ecdsa -b 384 -m PKCS8", "", false, "ECDSA" },
            { "sec1", "-t ecdsa -b 256 -m PEM", "", true, "ECDSA" },
            { "locked", "-t ed25519", "secret", false, "Ed25519" },
            { "locked.pem", "-t rsa -b 2048 -m PEM", "secret", true, "RSA" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto path = keygen(c.name, c.args, c.passphrase);
            if (!c.keep_pub)
                std::filesystem::remove(path.string() + ".pub");
            on_page(win, [&](vault::VaultWindow& w, KeychainState&) {
                kc::key_file_picked(w, state_of(), path);
            });
            win.read([&](const TarvoView& v) {
                const auto& s = state(v);
                ASSERT_TRUE(s.inspected && s.inspected->as<Inspected::NewKey>());
                EXPECT_EQ(components::input_text(t.app(), s.label), path.stem().string());
            });
            set(win, &KeychainState::passphrase, c.passphrase);
            win.click_on("inspector_cta");
            auto keys = keys_of(win);
            ASSERT_FALSE(keys.empty());
            EXPECT_EQ(keys.back().name, path.stem().string());
            EXPECT_FALSE(keys.back().public_key.empty());
            EXPECT_EQ(keys.back().key_type.has_value(), !c.stored_type.empty());
            EXPECT_EQ(keys.back().passphrase.has_value(), !c.passphrase.empty());
        }

        // A drop on the zone: only the first of three files counts; the form's label is kept.
        auto a = keygen("dropped", "-t ed25519");
        auto b = keygen("second", "-t ed25519");
        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::NewKey {} });
        });
        set(win, &KeychainState::label, "typed label");
        shot(win, "keychain_new_key_form.png");
        auto zone = win.bounds_of("key_drop_zone");
        win.simulate_file_drop({ a, b, a.string() + ".pub" },
            { zone.origin.x + zone.size.width / 2, zone.origin.y + zone.size.height / 2 });
        win.read([&](const TarvoView& v) {
            auto& app = t.app();
            EXPECT_EQ(components::input_text(app, state(v).label), "typed label");
            EXPECT_EQ(components::input_text(app, state(v).public_key) + "\n",
                run_command("cat " + sh(a.string() + ".pub")).output);
        });
        EXPECT_TRUE(win.find_text("Ed25519"));
    }

    TEST_F(KeychainPage, RefusedImportsShowTheirTextAndChangeNothing)
    {
        auto win = open_unlocked();
        auto pub = keygen("only_pub", "-t ed25519");
        std::filesystem::create_directories(files() / "folder");
        ASSERT_EQ(::mkfifo((files() / "fifo").c_str(), 0600), 0);
        const std::string dsa
            = "-----BEGIN DSA PRIVATE KEY-----\nMIIB\n-----END DSA PRIVATE KEY-----\n";
        const std::string ec_legacy
            = "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
              "AES-128-CBC,00\n\nMHc=\n-----END EC PRIVATE KEY-----\n";
        const std::string ec_bad
            = "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----\n";
        struct Case {
            std::filesystem::path path;
            std::string starts;
        } cases[] = {
            { write("empty", "  \n"), "Paste or drop a private key first." },
            { write("dsa", dsa),
                "[SSH] UNSUPPORTED_KEY_TYPE: DSA keys aren't supported. Generate a new key, e.g. "
                "with "
                "`ssh-keygen -t ed25519`." },
            { write("ec_legacy", ec_legacy),
                "[SSH] UNSUPPORTED_KEY_FORMAT: This ECDSA key uses the legacy PEM "
                "encryption, which Torvane can only read for RSA keys." },
            { write("ec_bad", ec_bad), "[SSH] UNREADABLE_KEY: This key couldn't be read: " },
            { pub.string() + ".pub",
                "[SSH] UNRECOGNIZED_KEY_FORMAT: Expected a private key in OpenSSH format" },
            { files() / "missing",
                "Couldn\u2019t read " + (files() / "missing").string()
                    + ": No such file or directory" },
            { files() / "folder",
                "Couldn\u2019t read " + (files() / "folder").string() + ": Is a directory" },
            { files() / "fifo",
                "Couldn\u2019t read " + (files() / "fifo").string()
                    + ": it is not a regular file" },
            { write("huge", std::string(2 << 20, 'k')),
                "Couldn\u2019t read " + (files() / "huge").string() + ": it is larger" },
            { write("latin1", "caf\xE9"),
                "Couldn\u2019t read " + (files() / "latin1").string() + ": stream did not" },
            { "/dev/zero", "Couldn\u2019t read /dev/zero: it is not a regular file" },
        };
        // A stored key is inspected: a refused import never switches the page.
        add_host(win, "unused", {});
        auto pair = tarvo_core::ssh::keys::generate_key(model::KeyType::Ed25519, "kept");
        ASSERT_TRUE(pair);
        model::SshKey kept { model::KeyId::new_v4(), "kept", model::KeyType::Ed25519, pair->second,
            pair->first, std::nullopt, std::nullopt, std::nullopt };
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_ssh_key(*v.vault->vault, kept));
            v.reload_vault_data(cx);
        });
        on_page(
            win, [&](vault::VaultWindow& w, KeychainState& s) { kc::select_key(w, s, kept.id); });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.string());
            on_page(win, [&](vault::VaultWindow& w, KeychainState&) {
                kc::key_file_picked(w, state_of(), c.path);
            });
            auto e = error(win);
            ASSERT_TRUE(e);
            EXPECT_TRUE(e->starts_with(c.starts)) << *e;
            win.read(
                [&](const TarvoView& v) { EXPECT_TRUE(state(v).inspected->as<Inspected::Key>()); });
        }
        EXPECT_EQ(keys_of(win).size(), 1u);
    }

    TEST_F(KeychainPage, CertificatesAreShownCheckedAndSaved)
    {
        // Tall enough for the certificate card under the key's cards.
        auto win = open_unlocked(quiet_session(), { 1280, 1500 });
        // The texts drawn in the certificate's rows.
        auto details_texts = [&] {
            std::vector<std::string> out;
            const auto details = win.bounds_of("certificate_details");
            for (const auto& p : win.window().scene().primitives())
                if (auto* text = std::get_if<ui::PaintText>(&p.item);
                    text && details.contains(text->origin))
                    out.push_back(text->line.text());
            return out;
        };
        auto ca = keygen("ca", "-t ed25519");
        auto user = keygen("user", "-t ed25519");
        auto other = keygen("other", "-t ed25519");
        run_command("ssh-keygen -q -s " + sh(ca.string()) + " -I deploy@ci -n sshtest -z 5 "
            + sh(user.string() + ".pub"));
        run_command(
            "ssh-keygen -q -s " + sh(ca.string()) + " -I other " + sh(other.string() + ".pub"));
        auto cert = run_command("cat " + sh(user.string() + "-cert.pub")).output;
        auto wrong = run_command("cat " + sh(other.string() + "-cert.pub")).output;
        on_page(win, [&](vault::VaultWindow& w, KeychainState&) {
            kc::key_file_picked(w, state_of(), user);
        });
        win.click_on("inspector_cta");
        auto key = keys_of(win).at(0);
        EXPECT_TRUE(win.find_text(
            "Paste the -cert.pub line a CA signed for this key, or import the file."));

        set(win, &KeychainState::certificate, wrong);
        EXPECT_TRUE(
            win.find_text("Issued for a different key: it can\u2019t be attached to this one."));
        win.click_on("inspector_cta");
        EXPECT_EQ(error(win), "The certificate was issued for a different key.");
        EXPECT_FALSE(keys_of(win).at(0).certificate);

        set(win, &KeychainState::certificate, "\n" + cert + "\n");
        EXPECT_TRUE(win.find_text("deploy@ci"));
        EXPECT_TRUE(win.find_text("5 \u00B7 user certificate"));
        EXPECT_TRUE(win.find_text("sshtest"));
        EXPECT_TRUE(win.find_text("Valid, no expiry"));
        auto fp = run_command("ssh-keygen -l -f " + sh(ca.string() + ".pub")).output;
        auto ca_fp = fp.substr(fp.find("SHA256:"), 50);
        // The authority's fingerprint is longer than its cell: one line, cut with "…".
        const auto shown = details_texts();
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
            [&](const std::string& text) {
                return text.size() > 12 && text.ends_with("\u2026")
                    && ca_fp.starts_with(text.substr(0, text.size() - 3));
            }))
            << ca_fp << " in " << ::testing::PrintToString(shown);
        shot(win, "keychain_certificate_card.png");
        win.click_on("inspector_cta");
        EXPECT_EQ(notice(win), "Saved \u201Cuser\u201D.");
        EXPECT_EQ(keys_of(win).at(0).certificate, std::string(tarvo_base::text::trim(cert)));
        EXPECT_TRUE(win.find("key_card#0"));
        EXPECT_TRUE(win.find_text("+ cert"));

        // A principals list too long for the row stays on one line and ends in "…".
        std::string many;
        for (int i = 0; i < 8; ++i)
            many += fmt::format("{}principal-{:02}", i ? "," : "", i);
        std::filesystem::copy_file(user.string() + ".pub", files() / "wide.pub");
        run_command("ssh-keygen -q -s " + sh(ca.string()) + " -I wide -n " + many + " "
            + sh((files() / "wide.pub").string()));
        set(win, &KeychainState::certificate,
            run_command("cat " + sh((files() / "wide-cert.pub").string())).output);
        win.simulate_scroll(win.bounds_of("key_inspector").center(), { 0, -4000 });
        t.run_until_parked();
        const auto wide = details_texts();
        auto principals = std::find_if(wide.begin(), wide.end(),
            [](const std::string& text) { return text.starts_with("principal-00, "); });
        ASSERT_NE(principals, wide.end()) << ::testing::PrintToString(wide);
        EXPECT_TRUE(principals->ends_with("\u2026")) << *principals;
        EXPECT_EQ(std::count_if(wide.begin(), wide.end(),
                      [](const std::string& text) { return text.contains("principal-"); }),
            1)
            << "one line: " << ::testing::PrintToString(wide);

        set(win, &KeychainState::certificate, "ssh-ed25519-cert-v01@openssh.com !!");
        EXPECT_TRUE(win.find_text(
            "The certificate couldn\u2019t be read: The certificate's base64 text is damaged."));
        (void)key;
    }

    TEST_F(KeychainPage, IdentitiesOfThreeKindsWithUsedByAndDeletion)
    {
        auto win = open_unlocked();
        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Generate {} });
        });
        set(win, &KeychainState::label, "plain");
        win.click_on("inspector_cta");
        auto key = keys_of(win).at(0);

        // Password, key and FIDO2 identities.
        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Identity {} });
        });
        win.simulate_input("ops pw"); // the name has the focus
        set(win, &KeychainState::username, "root");
        set(win, &KeychainState::password, "pw");
        win.click_on("inspector_cta");
        EXPECT_EQ(notice(win), "Added identity \u201Cops pw\u201D.");

        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Identity {} });
        });
        set(win, &KeychainState::identity_label, "deployer");
        set(win, &KeychainState::username, "deploy");
        win.click_on("identity_auth/segment#1"); // Key
        EXPECT_TRUE(win.find_text("Pick a key"));
        win.click_on("inspector_cta");
        EXPECT_EQ(error(win), "Pick a key for this identity.");
        win.click_on("identity_key_select");
        ASSERT_TRUE(win.find("identity_key_select_popover"));
        win.click_on("identity_key_select#0");
        EXPECT_TRUE(win.find_text("plain"));
        win.click_on("inspector_cta");
        EXPECT_EQ(notice(win), "Added identity \u201Cdeployer\u201D.");

        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Identity {} });
        });
        set(win, &KeychainState::identity_label, "yubi");
        set(win, &KeychainState::username, "me");
        win.click_on("identity_auth/segment#2"); // FIDO2
        EXPECT_TRUE(win.find_text("Pick a FIDO2 key"));
        win.click_on("inspector_cta");
        EXPECT_EQ(error(win), "Pick a FIDO2 key for this identity.");

        auto ids = win.read([](const TarvoView& v) { return v.vault->data.credentials; });
        ASSERT_EQ(ids.size(), 2u);
        for (int i = 0; i < 3; ++i)
            add_host(win, "web" + std::to_string(i),
                { model::HostAuth::Password { ids[1].id, std::nullopt } });
        add_host(win, "db", { model::HostAuth::Key { key.id } });
        on_page(win,
            [&](vault::VaultWindow& w, KeychainState& s) { kc::select_identity(w, s, ids[1].id); });
        EXPECT_TRUE(win.find_text("USED BY \u00B7 3"));
        EXPECT_TRUE(win.find_text("deploy \u00B7 Key \u00B7 plain \u00B7 3 hosts"));
        shot(win, "keychain_identity.png");

        win.click_on("delete_identity");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.confirm);
            EXPECT_EQ(v.confirm->title, "Delete \u201Cdeployer\u201D?");
            EXPECT_EQ(v.confirm->message,
                "The identity is removed from this vault. 3 hosts use it and will ask for a "
                "password instead.");
        });
        win.click_on("confirm_ok");
        EXPECT_EQ(notice(win), "Deleted \u201Cdeployer\u201D.");
        auto hosts = win.read([](const TarvoView& v) { return v.vault->data.hosts; });
        for (const auto& h : hosts) {
            if (const auto* pw = std::get_if<model::HostAuth::Password>(&h.auth.value)) {
                EXPECT_FALSE(pw->credential);
            }
        }

        on_page(win,
            [&](vault::VaultWindow& w, KeychainState&) { kc::delete_key(w, state_of(), key.id); });
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.confirm->message,
                "The private key is deleted from this vault and can\u2019t be recovered. 1 host "
                "uses it and "
                "falls back to password sign-in.");
        });
        // Another window deletes the key first: the confirmation reports the vault's not-found
        // text.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            ASSERT_TRUE(model::delete_ssh_key(*v.vault->vault, key.id));
        });
        win.click_on("confirm_ok");
        EXPECT_EQ(error(win), "no key with id " + model::to_db(key.id));
    }

    // Escape closes one level at a time: the New key menu first, the identity form's key picker
    // beneath it with the next Escape.
    TEST_F(KeychainPage, EscapeClosesTheNewKeyMenuBeforeTheKeyPicker)
    {
        auto win = open_unlocked();
        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Generate {} });
        });
        set(win, &KeychainState::label, "plain");
        win.click_on("inspector_cta");
        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Identity {} });
        });
        win.click_on("identity_auth/segment#1"); // Key
        win.click_on("identity_key_select");
        ASSERT_TRUE(win.find("identity_key_select_popover"));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.keychain.new_menu_open = true;
            cx.notify();
        });
        ASSERT_TRUE(win.find("key_new_menu"));

        win.simulate_keystrokes("escape");
        EXPECT_FALSE(win.find("key_new_menu"));
        EXPECT_TRUE(win.find("identity_key_select_popover")) << "the picker waits its turn";
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).key_picker.open); });

        win.simulate_keystrokes("escape");
        EXPECT_FALSE(win.find("identity_key_select_popover"));
        win.read([](const TarvoView& v) { EXPECT_FALSE(state(v).key_picker.open); });
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(state(v).inspected);
            EXPECT_TRUE(state(v).inspected->as<Inspected::Identity>()) << "the form stays";
        });
    }

    TEST_F(KeychainPage, GroupingFoldingSearchAndArrowKeys)
    {
        auto win = open_unlocked();
        for (auto [label, type] : { std::pair { "a-ed", model::KeyType::Ed25519 },
                 std::pair { "b-rsa", model::KeyType::Rsa },
                 std::pair { "c-ed", model::KeyType::Ed25519 } }) {
            on_page(win, [type = type](vault::VaultWindow& w, KeychainState& s) {
                kc::open_page(w, s, Inspected { Inspected::Generate { std::nullopt, type } });
            });
            set(win, &KeychainState::label, label);
            win.click_on("inspector_cta");
        }
        EXPECT_TRUE(win.find_text("Ungrouped"));
        win.click_on("key_group_by/segment#1"); // Key type
        EXPECT_TRUE(win.find_text("RSA"));
        shot(win, "keychain_by_type.png");
        auto keys = keys_of(win);
        win.click_on("key_section#0"); // folds Ed25519
        EXPECT_FALSE(win.find("key_card#1"));
        win.read(
            [](const TarvoView& v) { EXPECT_TRUE(state(v).collapsed.contains("type:Ed25519")); });
        // Only the RSA key is walked now.
        win.click_on("key_card#0");
        win.simulate_keystrokes("down");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(state(v).inspected->as<Inspected::Key>()->id, keys[1].id);
        });
        win.click_on("key_section#0");
        win.click_on("key_card#0");
        win.simulate_keystrokes("down");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(state(v).inspected->as<Inspected::Key>()->id, keys[2].id);
        });
        win.simulate_keystrokes("down");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(state(v).inspected->as<Inspected::Key>()->id, keys[1].id);
        });

        win.simulate_keystrokes("ctrl-f");
        win.simulate_input("rsa");
        EXPECT_FALSE(win.find("key_card#1"));
        win.simulate_input("zzz");
        EXPECT_TRUE(win.find_text("Nothing matches the search."));
        // Escape leaves the search as it is.
        win.simulate_keystrokes("escape");
        EXPECT_TRUE(win.find_text("Nothing matches the search."));
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(components::input_text(t.app(), state(v).search), "rsazzz");
        });
    }

    TEST_F(KeychainPage, CopyAndTheRevealRule)
    {
        UiSession s = quiet_session();
        auto win = open_unlocked(s);
        on_page(win, [](vault::VaultWindow& w, KeychainState& st) {
            kc::open_page(w, st, Inspected { Inspected::Generate {} });
        });
        set(win, &KeychainState::label, "copyme");
        set(win, &KeychainState::passphrase, "pp");
        set(win, &KeychainState::confirm_passphrase, "pp");
        win.click_on("inspector_cta");
        win.click_on("copy_public_key");
        EXPECT_TRUE(win.find_text("Copied"));
        auto clip = ui::clipboard_now();
        ASSERT_TRUE(clip && clip->text);
        EXPECT_EQ(*clip->text, keys_of(win).at(0).public_key);
        t.advance_clock(std::chrono::milliseconds(1600));
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Copy"));
        EXPECT_FALSE(win.find_text("Copied"));

        win.click_on("passphrase_eye");
        EXPECT_EQ(error(win),
            "Touch ID to reveal passwords is on, but this machine can\u2019t ask for it. Turn the "
            "setting off in Settings to show passphrases here.");
        win.read([](const TarvoView& v) { EXPECT_FALSE(state(v).reveal_passphrase); });
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>&) { v.session.touch_id_to_reveal = false; });
        win.click_on("passphrase_eye");
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).reveal_passphrase); });

        // The import form's private key is a secret too: masked until its own eye shows it,
        // and refused the same way while Touch ID guards the reveal.
        on_page(win, [](vault::VaultWindow& w, KeychainState& st) {
            kc::open_page(w, st, Inspected { Inspected::NewKey {} });
        });
        auto masked = [&] {
            return win.read(
                [&](const TarvoView& v) { return state(v).private_key.read(t.app()).masked; });
        };
        EXPECT_TRUE(masked());
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>&) { v.session.touch_id_to_reveal = true; });
        win.click_on("private_key_eye");
        EXPECT_TRUE(masked()) << "refused while Touch ID guards it";
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>&) { v.session.touch_id_to_reveal = false; });
        win.click_on("private_key_eye");
        EXPECT_FALSE(masked());
        win.click_on("private_key_eye");
        EXPECT_TRUE(masked());
    }

    TEST_F(KeychainPage, Fido2FormWithAStandInAndWithoutSshKeygen)
    {
        auto win = open_unlocked();
        // No ssh-keygen at all: the note and only a disabled button.
        const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        auto empty = files() / "empty_bin";
        std::filesystem::create_directories(empty);
        ::setenv("PATH", empty.c_str(), 1);
        tarvo_core::fido::detail::set_keygen_fallback("");
        win.click_on("key_fido2");
        EXPECT_TRUE(win.find("fido2_missing_note"));
        EXPECT_FALSE(win.find("inspector_cta"));
        shot(win, "keychain_fido2_missing.png");

        // A stand-in that fails as a machine without an authenticator does.
        auto bin = files() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "ssh-keygen")
            << "#!/bin/sh\necho 'Key enrollment failed: device not found' >&2\nexit 1\n";
        ::chmod((bin / "ssh-keygen").c_str(), 0755);
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        win.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        EXPECT_FALSE(win.find("fido2_missing_note"));
        set(win, &KeychainState::label, "yubi");
        set(win, &KeychainState::pin, "1234");
        win.click_on("fido2_resident");
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(state(v).inspected->as<Inspected::Fido2>()->resident);
        });
        shot(win, "keychain_fido2_form.png");
        win.click_on("inspector_cta");
        EXPECT_EQ(error(win), "No FIDO2 authenticator was found. Plug one in and try again.");
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(state(v).busy);
            EXPECT_EQ(components::input_text(t.app(), state(v).pin), "");
        });
        EXPECT_TRUE(keys_of(win).empty());
        tarvo_core::fido::detail::set_keygen_fallback("/usr/bin/ssh-keygen");
        ::setenv("PATH", saved_path.c_str(), 1);
    }

    TEST_F(KeychainPage, AFailingSaveKeepsTheInputsAndShowsTheError)
    {
        auto win = open_unlocked();
        on_page(win, [](vault::VaultWindow& w, KeychainState& s) {
            kc::open_page(w, s, Inspected { Inspected::Identity {} });
        });
        set(win, &KeychainState::identity_label, "kept");
        set(win, &KeychainState::username, "me");
        tarvo_core::vault::detail::set_save_fault_hook(
            [](tarvo_core::vault::detail::SaveStep step) {
                return step == tarvo_core::vault::detail::SaveStep::Rename ? EIO : 0;
            });
        win.click_on("inspector_cta");
        auto e = error(win);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->empty());
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(components::input_text(t.app(), state(v).identity_label), "kept");
            EXPECT_TRUE(state(v).inspected->as<Inspected::Identity>());
        });
    }

} // namespace
} // namespace tarvo_ui::view::testing
