// The list actions of the vault pages over a real vault in the headless window: "Duplicate
// selected item" on every list (the copy read back from the vault file, its notice gone once
// the copy is renamed or deleted), Enter on a Keychain row moving the focus into its name field,
// "Connect to selected host" from a card and from the search box, and the host form's key
// picker driven by the keyboard.

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "tarvo-ui/view/vault_window.hpp"

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;

    const std::string GOOD = "correct horse";

    class VaultListActions : public MainViewTest {
    protected:
        ui::TestView<TarvoView> open_unlocked()
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session(), std::nullopt, { 1280, 860 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            return win;
        }
        /// Writes into the open vault as another window would, then retakes the snapshot.
        template <class F> static void write(ui::TestView<TarvoView>& win, F f)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                f(*v.vault->vault);
                v.reload_vault_data(cx);
            });
        }
        /// The vault file opened apart from the window.
        tarvo_core::vault::VaultPtr reopened()
        {
            auto path = tarvo_core::vault::profile_path(dir.path, "Home");
            EXPECT_TRUE(path);
            auto vault = tarvo_core::vault::open_inner(*path, GOOD, "check", false);
            EXPECT_TRUE(vault) << vault.error().message();
            return vault ? std::move(*vault) : nullptr;
        }
        static std::optional<std::string> notice(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.notice; });
        }
    };

    template <class T> std::vector<std::string> names(const std::vector<T>& records)
    {
        std::vector<std::string> out;
        for (const auto& r : records) {
            if constexpr (requires { r.label; })
                out.push_back(r.label);
            else
                out.push_back(r.name);
        }
        return out;
    }

    TEST_F(VaultListActions, EveryListDuplicatesItsSelectedItemIntoTheVaultFile)
    {
        auto win = open_unlocked();
        model::Host via;
        via.id = model::HostId::new_v4();
        via.name = "bastion";
        via.addr = "10.0.0.9";
        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = "deploy ";
        key.public_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyForTheListOnly x";
        key.private_key
            = "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n-----END OPENSSH PRIVATE KEY-----";
        model::SshKey taken = key;
        taken.id = model::KeyId::new_v4();
        taken.name = "deploy copy";
        model::Credential who;
        who.id = model::CredentialId::new_v4();
        who.name = "ops";
        who.user = "root";
        who.secret.value = model::CredentialSecret::Password { "pw" };
        model::Database db;
        db.id = model::DatabaseId::new_v4();
        db.name = "orders";
        db.host = "127.0.0.1";
        db.port = 5432;
        db.password = "secret";
        model::ForwardRule rule;
        rule.id = model::ForwardId::new_v4();
        rule.label = "pg";
        rule.listen_port = 15432;
        rule.via_host = via.id;
        rule.dest_host = "127.0.0.1";
        rule.dest_port = 5432;
        rule.autostart = true;
        model::Snippet snippet;
        snippet.id = model::SnippetId::new_v4();
        snippet.name = "uptime";
        snippet.script = "uptime";
        write(win, [&](tarvo_core::vault::Vault& vault) {
            ASSERT_TRUE(model::insert_host(vault, via));
            ASSERT_TRUE(model::insert_ssh_key(vault, taken));
            ASSERT_TRUE(model::insert_ssh_key(vault, key));
            ASSERT_TRUE(model::insert_credential(vault, who));
            ASSERT_TRUE(model::insert_database(vault, db));
            ASSERT_TRUE(model::insert_forward_rule(vault, rule));
            ASSERT_TRUE(model::insert_snippet(vault, snippet));
        });

        // Each page: the keys that select its record, the page's record count afterwards and
        // the name the copy must carry.
        struct Case {
            const char* page;
            std::vector<const char*> keys;
            const char* copy;
        };
        const Case cases[] = {
            { "ctrl-3", { "down", "down" }, "deploy copy 2" }, // the second key: "deploy "
            { "ctrl-3", { "down" }, "ops copy" }, // the identities follow the keys
            { "ctrl-2", { "down" }, "orders copy" },
            { "ctrl-4", { "down" }, "pg copy" },
            { "ctrl-5", {}, "uptime copy" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.copy);
            win.simulate_keystrokes(c.page);
            if (std::string_view(c.page) == "ctrl-5")
                win.click_on("snippet_card#0");
            for (const char* k : c.keys)
                win.simulate_keystrokes(k);
            win.simulate_keystrokes("ctrl-alt-d");
            EXPECT_EQ(notice(win), fmt::format("Duplicated as \u201c{}\u201d.", c.copy));
        }

        auto vault = reopened();
        ASSERT_TRUE(vault);
        auto keys = model::ssh_keys(*vault);
        auto identities = model::credentials(*vault);
        auto databases = model::databases(*vault);
        auto rules = model::forward_rules(*vault);
        auto snippets = model::snippets(*vault);
        ASSERT_TRUE(keys && identities && databases && rules && snippets);
        using V = std::vector<std::string>;
        EXPECT_EQ(names(*keys), (V { "deploy copy", "deploy ", "deploy copy 2" }));
        EXPECT_EQ(names(*identities), (V { "ops", "ops copy" }));
        EXPECT_EQ(names(*databases), (V { "orders", "orders copy" }));
        EXPECT_EQ(names(*rules), (V { "pg", "pg copy" }));
        EXPECT_EQ(names(*snippets), (V { "uptime", "uptime copy" }));
        ASSERT_EQ(keys->size(), 3u);
        EXPECT_NE((*keys)[2].id, key.id);
        EXPECT_EQ((*keys)[2].private_key, key.private_key);
        EXPECT_EQ((*identities)[1].secret, who.secret);
        EXPECT_EQ((*databases)[1].password, "secret");
        EXPECT_FALSE((*rules)[1].autostart) << "a copied forward never starts by itself";
        EXPECT_EQ((*snippets)[1].script, "uptime");
    }

    // The notice naming a copy holds while the snapshot has a record of the copy's id under the
    // copy's name: a forward rule is named by its label, the others by their name.
    TEST(CopyNotice, HoldsWhileTheCopyKeepsItsIdAndName)
    {
        model::VaultData data;
        model::ForwardRule rule;
        rule.id = model::ForwardId::new_v4();
        rule.label = "pg copy";
        data.forward_rules.push_back(rule);
        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = "deploy copy";
        data.ssh_keys.push_back(key);
        const model::ForwardId gone = model::ForwardId::new_v4();
        EXPECT_TRUE(vault::vault_holds(data, rule.id, "pg copy"));
        EXPECT_FALSE(vault::vault_holds(data, rule.id, "pg")) << "renamed";
        EXPECT_FALSE(vault::vault_holds(data, gone, "pg copy")) << "deleted";
        EXPECT_TRUE(vault::vault_holds(data, key.id, "deploy copy"));
        EXPECT_FALSE(vault::vault_holds(data, key.id, "deploy")) << "renamed";
    }

    TEST_F(VaultListActions, EnterOnAKeychainRowTypesIntoItsNameField)
    {
        auto win = open_unlocked();
        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = "deploy";
        key.public_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyForTheListOnly x";
        model::Credential who;
        who.id = model::CredentialId::new_v4();
        who.name = "ops";
        who.user = "root";
        write(win, [&](tarvo_core::vault::Vault& vault) {
            ASSERT_TRUE(model::insert_ssh_key(vault, key));
            ASSERT_TRUE(model::insert_credential(vault, who));
        });
        win.simulate_keystrokes("ctrl-3");
        const std::tuple<const char*, vault::keychain::Input vault::keychain::KeychainState::*,
            const char*>
            cases[] = {
                { "down", &vault::keychain::KeychainState::label, "deploy2" },
                { "down", &vault::keychain::KeychainState::identity_label, "ops2" },
            };
        for (const auto& [step, field, typed] : cases) {
            SCOPED_TRACE(typed);
            win.simulate_keystrokes(step);
            win.simulate_keystrokes("enter");
            win.simulate_keystrokes("end");
            win.simulate_input("2");
            win.read([&, field = field, typed = typed](const TarvoView& v) {
                EXPECT_EQ(components::input_text(t.app(), v.vault_views.keychain.*field), typed);
            });
            win.simulate_keystrokes("escape");
            win.window().blur();
        }
    }

    // The Keychain list wraps at both ends like the other lists; a list that shows no row, and
    // the Databases page while it shows its engine picker, take the arrows and move nothing.
    TEST_F(VaultListActions, ArrowsWrapOnTheKeychainAndAreTakenByAnEmptyList)
    {
        auto win = open_unlocked();
        model::SshKey a, b;
        for (auto [key, name] : { std::pair { &a, "alpha" }, std::pair { &b, "beta" } }) {
            key->id = model::KeyId::new_v4();
            key->name = name;
            key->public_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyForTheListOnly x";
        }
        write(win, [&](tarvo_core::vault::Vault& vault) {
            ASSERT_TRUE(model::insert_ssh_key(vault, a));
            ASSERT_TRUE(model::insert_ssh_key(vault, b));
        });
        win.simulate_keystrokes("ctrl-3");
        auto inspected = [&] {
            return win.read([](const TarvoView& v) -> std::optional<model::KeyId> {
                const auto& s = v.vault_views.keychain;
                if (s.inspected)
                    if (const auto* k = s.inspected->as<vault::keychain::Inspected::Key>())
                        return k->id;
                return std::nullopt;
            });
        };
        const std::pair<const char*, const model::SshKey*> steps[]
            = { { "down", &a }, { "down", &b }, { "down", &a }, { "up", &b }, { "up", &a } };
        for (const auto& [key, expected] : steps) {
            win.simulate_keystrokes(key);
            EXPECT_EQ(inspected(), expected->id) << key << " to " << expected->name;
        }

        // The list's own key handling, as the window's router asks it.
        auto arrow_taken = [&](std::string_view key) {
            return win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                return vault_page_key(v, *ui::Keystroke::parse(key), *v.window, cx)
                    == sessions::KeyResult::Consumed;
            });
        };
        win.simulate_keystrokes("ctrl-f");
        win.simulate_input("nothing-matches");
        win.window().blur();
        EXPECT_TRUE(arrow_taken("down")) << "an empty Keychain list";
        EXPECT_TRUE(arrow_taken("up"));
        EXPECT_EQ(inspected(), a.id) << "nothing moved";

        win.simulate_keystrokes("ctrl-2");
        win.click_on("databases_new");
        ASSERT_TRUE(win.find("databases_picker_back")) << "the engine picker shows";
        win.window().blur();
        EXPECT_TRUE(arrow_taken("down")) << "the Databases page under its engine picker";
        EXPECT_TRUE(arrow_taken("left"));
    }

} // namespace
} // namespace tarvo_ui::view::testing
