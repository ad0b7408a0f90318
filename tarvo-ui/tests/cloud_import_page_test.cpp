// The cloud-import page over a real vault in the headless window, against the local fake of
// EC2 (no provider is reachable here): the credentials typed from the keyboard, the fetch and
// its rows, unchecking a row, a key under SIGN IN WITH, the import into a new group, the
// credentials remembered in the vault and filled in again, a second fetch that shows the
// imported servers as in the vault, and the texts of a failing fetch. The discovery settings
// are replaced in-process so that the production host name is reached on the fake.

#include "tarvo-core/cloud/remember.hpp"
#include "tarvo-core/cloud/request.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/cloud_fakes.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    namespace cloud = tarvo_core::cloud;
    using cloud_fakes::FakeAzure;
    using cloud_fakes::FakeDigitalOcean;
    using cloud_fakes::FakeEc2;
    using cloud_fakes::FakeHetzner;
    using vault::cloud_import::Phase;

    const std::string GOOD = "correct horse";
    const std::string SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

    std::string instance(int i)
    {
        return fmt::format(
            "<item><instanceId>i-{:04}</instanceId><imageId>ami-{}</imageId>"
            "<instanceState><code>16</code><name>running</name></instanceState>"
            "<ipAddress>203.0.113.{}</ipAddress><placement><availabilityZone>eu-west-3a"
            "</availabilityZone></placement><platformDetails>Linux/UNIX</platformDetails>"
            "<tagSet><item><key>Name</key><value>web-{:02}</value></item>"
            "<item><key>team</key><value>ops</value></item></tagSet></item>",
            i, i % 2, i, i);
    }

    class CloudImportPage : public MainViewTest {
    protected:
        void SetUp() override
        {
            MainViewTest::SetUp();
            std::string page;
            for (int i = 1; i <= 12; ++i)
                page += instance(i);
            fake = std::make_unique<FakeEc2>("eu-west-3",
                FakeEc2::Key { "AKIDEXAMPLE", SECRET, "" }, std::vector<std::string> { page },
                std::map<std::string, std::string> {
                    { "ami-0", "ubuntu/images/hvm-ssd/ubuntu-noble-24.04" },
                    { "ami-1", "debian-12-amd64" } });
            saved = cloud::default_settings();
            cloud::Settings settings;
            settings.aws_scheme = "http";
            settings.connect_to = { fake->connect_to() };
            cloud::replace_default_settings(settings);
        }
        void TearDown() override { cloud::replace_default_settings(saved); }

        ui::TestView<TarvoView> open_unlocked(
            std::string window_theme = "dark", ui::Size size = { 1280, 860 })
        {
            make_vault(dir.path, "Home", GOOD);
            auto session = quiet_session();
            session.window_theme = std::move(window_theme);
            auto win = open(session, std::nullopt, size);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            return win;
        }
        template <typename F> bool wait_until(ui::TestView<TarvoView>& win, F done)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;) {
                t.run_until_parked();
                if (win.read([&](const TarvoView& v) { return bool(done(v)); }))
                    return true;
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        static const vault::cloud_import::CloudImportState& page(const TarvoView& v)
        {
            return v.vault_views.hosts.cloud_import;
        }
        void open_provider(ui::TestView<TarvoView>& win, int index)
        {
            win.click_on("hosts_new_menu_button");
            t.run_until_parked();
            win.click_on("hosts_menu_provider#" + std::to_string(index));
            t.run_until_parked();
        }
        void open_aws(ui::TestView<TarvoView>& win) { open_provider(win, 0); }
        /// Types the texts into the provider's inputs (Tab between them), presses Enter and
        /// waits for the fetch to end.
        void fetch_with(ui::TestView<TarvoView>& win, const std::vector<std::string>& texts)
        {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i > 0)
                    win.simulate_keystrokes("tab");
                win.simulate_input(texts[i]);
            }
            win.simulate_keystrokes("enter");
            t.run_until_parked();
            ASSERT_TRUE(wait_until(
                win, [](const TarvoView& v) { return page(v).phase != Phase::Fetching; }));
            t.run_until_parked();
            win.read([](const TarvoView& v) {
                ASSERT_EQ(page(v).phase, Phase::Loaded) << page(v).message;
            });
        }
        void shot(ui::TestView<TarvoView>& win, const std::string& name)
        {
            win.save_png(output_dir() / name);
        }

        std::unique_ptr<FakeEc2> fake;
        cloud::Settings saved;
    };

    TEST_F(CloudImportPage, AwsInstancesAreFetchedAndImportedFromTheKeyboard)
    {
        auto win = open_unlocked();
        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = "deploy key";
        key.private_key
            = "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n-----END OPENSSH PRIVATE KEY-----\n";
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_ssh_key(*v.vault->vault, key));
            v.reload_vault_data(cx);
        });
        open_aws(win);
        ASSERT_TRUE(win.find_text("Import from AWS"));
        shot(win, "cloud_import_1_credentials.png");

        // Focus starts in the access key; the secret, then the region past the session token.
        win.simulate_input("AKIDEXAMPLE");
        win.simulate_keystrokes("tab");
        win.simulate_input(SECRET);
        win.simulate_keystrokes("tab tab");
        win.simulate_input("eu-west-3");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        ASSERT_TRUE(
            wait_until(win, [](const TarvoView& v) { return page(v).phase != Phase::Fetching; }));
        win.read([&](const TarvoView& v) {
            ASSERT_EQ(page(v).phase, Phase::Loaded)
                << page(v).message << " / " << fake->last_refusal();
        });
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("12 INSTANCES"));
        EXPECT_TRUE(win.find_text("Import 12 hosts"));
        shot(win, "cloud_import_2_rows.png");

        win.click_on("cloud_row#0");
        win.simulate_scroll(win.bounds_of("cloud_import_body").center(), { 0, -3000 });
        t.run_until_parked();
        win.click_on("cloud_key_select");
        t.run_until_parked();
        win.click_on("cloud_key_select#1");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Import 11 hosts"));
        shot(win, "cloud_import_3_chosen.png");
        win.click_on("cloud_import_go");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Imported 11 hosts from AWS."));
        win.read([&](const TarvoView& v) {
            const auto& data = v.vault->data;
            ASSERT_EQ(data.groups.size(), 1u);
            EXPECT_EQ(data.groups[0].name, "AWS");
            ASSERT_EQ(data.hosts.size(), 11u);
            for (const auto& h : data.hosts) {
                EXPECT_EQ(h.group, data.groups[0].id);
                EXPECT_EQ(h.tags, (std::vector<std::string> { "aws", "eu-west-3a", "team=ops" }));
                const int number = std::stoi(h.name.substr(4));
                EXPECT_EQ(h.user, number % 2 == 0 ? "ubuntu" : "admin") << h.name;
                ASSERT_TRUE(std::holds_alternative<model::HostAuth::Key>(h.auth.value));
            }
            EXPECT_FALSE(page(v).open);
        });
        shot(win, "cloud_import_4_imported.png");

        // Not remembered: reopening starts empty; a second fetch marks the imported servers.
        open_aws(win);
        win.read([](const TarvoView& v) { EXPECT_FALSE(page(v).remember); });
        win.simulate_input("AKIDEXAMPLE");
        win.simulate_keystrokes("tab");
        win.simulate_input(SECRET);
        win.simulate_keystrokes("tab tab");
        win.simulate_input("eu-west-3");
        win.click_on("cloud_import_remember");
        win.simulate_keystrokes("enter");
        ASSERT_TRUE(
            wait_until(win, [](const TarvoView& v) { return page(v).phase == Phase::Loaded; }));
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("In vault"));
        EXPECT_TRUE(win.find_text("Import 1 host"));
        shot(win, "cloud_import_5_in_vault.png");
        win.read([&](const TarvoView& v) {
            auto kept = cloud::remembered(*v.vault->vault, cloud::Provider::Aws);
            ASSERT_TRUE(kept && *kept);
            const auto& aws = std::get<cloud::AwsCredentials>((*kept)->value);
            EXPECT_EQ(aws.access_key_id, "AKIDEXAMPLE");
            EXPECT_EQ(aws.region, "eu-west-3");
        });

        // Remembered: reopening fills the fields and focuses the empty session token.
        win.click_on("cloud_import_close");
        open_aws(win);
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(page(v).remember);
            EXPECT_EQ(components::input_text(t.app(), *page(v).region), "eu-west-3");
        });
        win.simulate_input("tok");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(components::input_text(t.app(), *page(v).session_token), "tok");
        });
        // Off deletes the row.
        win.click_on("cloud_import_remember");
        t.run_until_parked();
        win.read([&](const TarvoView& v) {
            auto kept = cloud::remembered(*v.vault->vault, cloud::Provider::Aws);
            ASSERT_TRUE(kept);
            EXPECT_FALSE(*kept);
        });
    }

    TEST_F(CloudImportPage, FailuresAreShownAndTheInputsKept)
    {
        auto win = open_unlocked();
        open_aws(win);
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Fill in the access key, the secret and the region."));

        win.simulate_input("AKIDEXAMPLE");
        win.simulate_keystrokes("tab");
        win.simulate_input("not-the-secret");
        win.simulate_keystrokes("tab tab");
        win.simulate_input("eu-west-3");
        win.simulate_keystrokes("enter");
        ASSERT_TRUE(
            wait_until(win, [](const TarvoView& v) { return page(v).phase == Phase::Failed; }));
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("The token was rejected"));
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(components::input_text(t.app(), *page(v).access_key_id), "AKIDEXAMPLE");
        });
        shot(win, "cloud_import_6_rejected.png");

        // A result that arrives after the page was closed is dropped. The fake holds its answer
        // until the page is closed, however slowly the test runs.
        std::promise<void> gate;
        std::shared_future<void> closed = gate.get_future().share();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        fake->intercept([closed, answered](const cloud_fakes::Request&,
                            int) -> std::optional<cloud_fakes::Response> {
            closed.wait_for(std::chrono::seconds(10));
            *answered = true;
            return cloud_fakes::Response(500, "<html><body>down</body></html>");
        });
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        win.read([](const TarvoView& v) { EXPECT_EQ(page(v).phase, Phase::Fetching); });
        EXPECT_TRUE(win.find_text("Fetching instances from AWS\u2026"));
        EXPECT_TRUE(win.find_text("Fetching servers\u2026"));
        shot(win, "cloud_import_6b_fetching.png");
        win.click_on("cloud_import_close");
        gate.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(*answered);
        // The answer reaches the page's task shortly after the fake sent it.
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            t.run_until_parked();
        }
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(page(v).open);
            EXPECT_EQ(page(v).phase, Phase::Idle);
            // The closed page keeps none of the typed credentials.
            EXPECT_EQ(components::input_text(t.app(), *page(v).access_key_id), "");
            EXPECT_EQ(components::input_text(t.app(), *page(v).secret_access_key), "");
        });
        fake->intercept(nullptr);
    }

    TEST_F(CloudImportPage, EachProviderShowsItsFieldsHintAndRememberRow)
    {
        struct Case {
            int menu_index;
            std::vector<std::string> labels;
            std::string hint;
            std::string remember;
        };
        const std::vector<Case> cases {
            { 0, { "ACCESS KEY ID", "SECRET ACCESS KEY", "SESSION TOKEN", "REGION" },
                "Needs ec2:DescribeInstances, and ec2:DescribeImages to pick the login.",
                "Remember credentials on this computer" },
            { 1, { "PERSONAL ACCESS TOKEN" },
                "API \u203a Tokens in the control panel. Read scope is enough.",
                "Remember token on this computer" },
            { 2, { "TENANT ID", "CLIENT ID", "CLIENT SECRET", "SUBSCRIPTION ID" },
                "An app registration with the Reader role on the subscription.",
                "Remember credentials on this computer" },
            { 3, { "API TOKEN" },
                "Project \u203a Security \u203a API tokens in the Cloud Console. Read is enough.",
                "Remember token on this computer" },
        };
        auto win = open_unlocked();
        for (const auto& c : cases) {
            open_provider(win, c.menu_index);
            for (const auto& label : c.labels)
                EXPECT_TRUE(win.find_text(label)) << c.menu_index << ": " << label;
            EXPECT_TRUE(win.find_text(c.hint)) << c.menu_index;
            EXPECT_TRUE(win.find_text(c.remember)) << c.menu_index;
            EXPECT_TRUE(win.find_text("Kept in the encrypted vault on this computer."));
            EXPECT_TRUE(win.find_text("CREDENTIALS"));
            EXPECT_EQ(win.find("cloud_region_menu_button").has_value(), c.menu_index == 0);
        }
        // The token field is shared: DigitalOcean's label is not Hetzner's.
        EXPECT_FALSE(win.find_text("PERSONAL ACCESS TOKEN"));
    }

    TEST_F(CloudImportPage, TheRegionComesFromItsMenu)
    {
        auto win = open_unlocked();
        open_aws(win);
        auto region = [&] {
            return win.read([&](const TarvoView& v) {
                return components::input_text(t.app(), *page(v).region);
            });
        };
        win.click_on("cloud_region_menu_button");
        t.run_until_parked();
        EXPECT_TRUE(win.find("cloud_region_menu"));
        EXPECT_TRUE(win.find("cloud_region#0"));
        shot(win, "cloud_import_7_region_menu.png");
        // The list scrolls past what the menu shows.
        EXPECT_FALSE(win.find_text("eu-west-3"));
        win.simulate_scroll(win.bounds_of("cloud_region_menu").center(), { 0, -60 });
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("eu-west-3"));
        win.click_on("cloud_region#7");
        t.run_until_parked();
        EXPECT_EQ(region(), "eu-west-3");
        EXPECT_FALSE(win.find("cloud_region_menu"));
        // A second click on the button closes the menu, and so does Escape.
        win.click_on("cloud_region_menu_button");
        t.run_until_parked();
        EXPECT_TRUE(win.find("cloud_region_menu"));
        win.click_on("cloud_region_menu_button");
        t.run_until_parked();
        EXPECT_FALSE(win.find("cloud_region_menu"));
        win.click_on("cloud_region_menu_button");
        t.run_until_parked();
        win.simulate_keystrokes("escape");
        t.run_until_parked();
        win.read([](const TarvoView& v) { EXPECT_FALSE(page(v).region_menu_open); });

        // A pick replaces the whole text, also one typed by hand; the input stays typeable.
        win.click_on("cloud_region_menu_button");
        t.run_until_parked();
        win.click_on("cloud_region#4");
        t.run_until_parked();
        EXPECT_EQ(region(), "ca-central-1");

        // A click on another control while the menu is open reaches the control: the panel's
        // close button closes the panel.
        win.click_on("cloud_region_menu_button");
        t.run_until_parked();
        ASSERT_TRUE(win.find("cloud_region_menu"));
        win.click_on("cloud_import_close");
        t.run_until_parked();
        EXPECT_FALSE(win.find("cloud_region_menu"));
        EXPECT_FALSE(win.find("cloud_import_close"));
    }

    TEST_F(CloudImportPage, TheHostsGoIntoAnotherGroupWithAKeyFromThePickers)
    {
        auto win = open_unlocked();
        model::Group web { model::GroupId::new_v4(), "Web servers", "#3b82f6", 0 };
        model::Group db { model::GroupId::new_v4(), "Databases", "#22c55e", 1 };
        std::vector<model::SshKey> keys(3);
        const std::vector<std::pair<std::string, model::KeyType>> kinds {
            { "laptop", model::KeyType::Ed25519 }, { "old box", model::KeyType::Rsa },
            { "deploy", model::KeyType::Ed25519 }
        };
        for (std::size_t i = 0; i < keys.size(); ++i) {
            keys[i].id = model::KeyId::new_v4();
            keys[i].name = kinds[i].first;
            keys[i].key_type = kinds[i].second;
            keys[i].private_key
                = "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n-----END OPENSSH PRIVATE KEY-----\n";
        }
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_group(*v.vault->vault, web));
            ASSERT_TRUE(model::insert_group(*v.vault->vault, db));
            for (const auto& k : keys)
                ASSERT_TRUE(model::insert_ssh_key(*v.vault->vault, k));
            v.reload_vault_data(cx);
        });
        open_aws(win);
        fetch_with(win, { "AKIDEXAMPLE", SECRET, "", "eu-west-3" });
        win.simulate_scroll(win.bounds_of("cloud_import_body").center(), { 0, -3000 });
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Create group \u201cAWS\u201d"));
        EXPECT_FALSE(win.find("cloud_group_select"));

        // "Another group" starts at no group; the picker's second row is the first group.
        win.click_on("cloud_target/segment#1");
        t.run_until_parked();
        ASSERT_TRUE(win.find("cloud_group_select"));
        win.read([](const TarvoView& v) {
            EXPECT_EQ(page(v).target.kind, vault::cloud_import::GroupTarget::Kind::NoGroup);
        });
        win.click_on("cloud_group_select");
        t.run_until_parked();
        EXPECT_TRUE(win.find("group_picker_popover"));
        // Escape in its search closes the picker alone; the import page stays.
        win.simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(win.find("group_picker_popover"));
        EXPECT_TRUE(win.find("cloud_group_select"));
        win.click_on("cloud_group_select");
        t.run_until_parked();
        win.click_on("group_picker_row#2");
        t.run_until_parked();
        model::GroupId second;
        win.read([&](const TarvoView& v) {
            second = v.vault->data.groups.at(1).id;
            EXPECT_EQ(page(v).target.kind, vault::cloud_import::GroupTarget::Kind::Existing);
            EXPECT_EQ(page(v).target.group, second);
            EXPECT_FALSE(page(v).group_picker.open);
        });
        // Clicking "Another group" again keeps it; the provider's group and back forgets it.
        win.click_on("cloud_target/segment#1");
        t.run_until_parked();
        win.read([&](const TarvoView& v) { EXPECT_EQ(page(v).target.group, second); });
        win.click_on("cloud_target/segment#0");
        t.run_until_parked();
        EXPECT_FALSE(win.find("cloud_group_select"));
        win.click_on("cloud_target/segment#1");
        t.run_until_parked();
        win.read([](const TarvoView& v) {
            EXPECT_EQ(page(v).target.kind, vault::cloud_import::GroupTarget::Kind::NoGroup);
        });
        win.click_on("cloud_group_select");
        t.run_until_parked();
        win.simulate_input("web");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        win.read([&](const TarvoView& v) { EXPECT_EQ(page(v).target.group, web.id); });

        // The key picker: its filter leaves the no-key row out; Down and Enter pick; nothing is
        // picked by Enter before a row is highlighted.
        EXPECT_TRUE(win.find_text("No key \u2014 ask for a password"));
        win.click_on("cloud_key_select");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("3 keys")) << "the no-key row is not counted";
        shot(win, "cloud_import_8_key_picker.png");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(page(v).key_picker.open);
            EXPECT_FALSE(page(v).key);
        });
        win.simulate_input("box");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("1 of 3"));
        EXPECT_FALSE(win.find("cloud_key_select#1"));
        // The arrows step from the row already chosen (no key): three Downs reach the third key.
        win.simulate_keystrokes("backspace backspace backspace down down down enter");
        t.run_until_parked();
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(page(v).key_picker.open);
            EXPECT_EQ(page(v).key, keys[2].id);
        });
        EXPECT_TRUE(win.find_text("deploy"));
        shot(win, "cloud_import_9_chosen.png");

        win.click_on("cloud_import_go");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Imported 12 hosts from AWS."));
        win.read([&](const TarvoView& v) {
            const auto& data = v.vault->data;
            EXPECT_EQ(data.groups.size(), 2u) << "no provider group is made";
            ASSERT_EQ(data.hosts.size(), 12u);
            for (const auto& h : data.hosts) {
                EXPECT_EQ(h.group, web.id) << h.name;
                const auto* auth = std::get_if<model::HostAuth::Key>(&h.auth.value);
                ASSERT_TRUE(auth) << h.name;
                EXPECT_EQ(auth->key, keys[2].id);
            }
        });
    }

    TEST_F(CloudImportPage, PickersAtTheWindowsBottomOpenAboveTheirField)
    {
        auto win = open_unlocked("dark", { 1100, 640 });
        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = "deploy";
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_ssh_key(*v.vault->vault, key));
            ASSERT_TRUE(model::insert_group(
                *v.vault->vault, { model::GroupId::new_v4(), "Production", "#3b82f6", 0 }));
            v.reload_vault_data(cx);
        });
        open_aws(win);
        fetch_with(win, { "AKIDEXAMPLE", SECRET, "", "eu-west-3" });
        win.simulate_scroll(win.bounds_of("cloud_import_body").center(), { 0, -3000 });
        win.click_on("cloud_target/segment#1");
        t.run_until_parked();
        // Opened, a popover stands inside the window: under its field while there is room,
        // else above it; its rows pick.
        auto opens = [&](const std::string& field, const std::string& popover, bool above) {
            win.click_on(field);
            t.run_until_parked();
            const auto box = win.find(popover);
            ASSERT_TRUE(box) << field;
            const auto at = win.bounds_of(field);
            if (above)
                EXPECT_LE(box->bottom(), at.top()) << field;
            else
                EXPECT_GE(box->top(), at.bottom()) << field;
            EXPECT_GE(box->top(), 0.0f) << field;
            EXPECT_LE(box->bottom(), 640.0f) << field;
        };
        opens("cloud_group_select", "group_picker_popover", false);
        shot(win, "cloud_import_10_group_below.png");
        win.click_on("group_picker_row#1");
        win.simulate_scroll(win.bounds_of("cloud_import_body").center(), { 0, -3000 });
        t.run_until_parked();
        opens("cloud_key_select", "cloud_key_select_popover", true);
        shot(win, "cloud_import_11_key_above.png");
        win.click_on("cloud_key_select#1");
        t.run_until_parked();
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(page(v).target.kind, vault::cloud_import::GroupTarget::Kind::Existing);
            EXPECT_EQ(page(v).key, key.id);
        });
    }

    TEST_F(CloudImportPage, DigitalOceanHetznerAndAzureInTheLightTheme)
    {
        std::vector<std::string> droplets;
        for (int i = 1; i <= 201; ++i)
            droplets.push_back(fmt::format(
                R"({{"id":{},"name":"drop-{:03}","status":"active","region":{{"slug":"ams3"}},
                "image":{{"distribution":"Ubuntu","name":"24.04 x64"}},"networks":{{"v4":[{{"ip_address":"198.51.100.{}","type":"public"}}]}}}})",
                i, i, i % 250));
        FakeDigitalOcean digitalocean("do-token", droplets);
        FakeHetzner hetzner("hz-token",
            { R"({"id":9,"name":"v6-only","status":"running","datacenter":{"name":"fsn1-dc14"},
                 "public_net":{"ipv4":null,"ipv6":{"ip":"2a01:4f8:c17:1234::/64"}}})" });
        const std::string rg = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Network";
        FakeAzure azure("tenant-1", "client-1", "azure-secret", "sub-1",
            { R"({"name":"two-nics","location":"westeurope","properties":{"networkProfile":{"networkInterfaces":[{"id":")"
                + rg + R"(/networkInterfaces/a"},{"id":")" + rg + R"(/networkInterfaces/b"}]},
                "instanceView":{"statuses":[{"code":"PowerState/running"}]}}})" },
            { { rg + "/networkInterfaces/a",
                  R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.0.4"}}]}})" },
                { rg + "/networkInterfaces/b",
                    R"({"properties":{"ipConfigurations":[{"properties":{"publicIPAddress":{"id":")"
                        + rg + R"(/publicIPAddresses/p"}}}]}})" },
                { rg + "/publicIPAddresses/p", R"({"properties":{"ipAddress":"20.50.60.70"}})" } });
        cloud::Settings settings;
        settings.digitalocean = digitalocean.local_base();
        settings.hetzner = hetzner.local_base();
        settings.azure_login = azure.local_base();
        settings.azure_management = azure.local_base();
        cloud::replace_default_settings(settings);

        auto win = open_unlocked("light");
        open_provider(win, 1);
        ASSERT_TRUE(win.find_text("Import from DigitalOcean"));
        fetch_with(win, { "do-token" });
        EXPECT_TRUE(win.find_text("201 DROPLETS"));
        EXPECT_EQ(digitalocean.requests().size(), 2u);
        // Every droplet sits in the page's own scroll: scrolled to its end, the last one shows.
        EXPECT_FALSE(win.find_text("drop-201"));
        win.simulate_scroll(win.bounds_of("cloud_import_body").center(), { 0, -20000 });
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("drop-201"));
        win.simulate_scroll(win.bounds_of("cloud_import_body").center(), { 0, 20000 });
        t.run_until_parked();
        shot(win, "cloud_import_light_1_digitalocean.png");

        open_provider(win, 3);
        ASSERT_TRUE(win.find_text("Import from Hetzner Cloud"));
        fetch_with(win, { "hz-token" });
        win.read([](const TarvoView& v) {
            ASSERT_EQ(page(v).rows.size(), 1u);
            EXPECT_EQ(page(v).rows[0].server.address, "2a01:4f8:c17:1234::1");
            EXPECT_EQ(page(v).rows[0].server.username, "root");
        });
        shot(win, "cloud_import_light_2_hetzner.png");
        win.click_on("cloud_import_go");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Imported 1 host from Hetzner Cloud."));
        win.read([](const TarvoView& v) {
            ASSERT_EQ(v.vault->data.hosts.size(), 1u);
            EXPECT_EQ(v.vault->data.hosts[0].addr, "2a01:4f8:c17:1234::1");
            ASSERT_EQ(v.vault->data.groups.size(), 1u);
            EXPECT_EQ(v.vault->data.groups[0].name, "Hetzner Cloud");
        });

        open_provider(win, 2);
        ASSERT_TRUE(win.find_text("Import from Azure"));
        fetch_with(win, { "tenant-1", "client-1", "azure-secret", "sub-1" });
        win.read([](const TarvoView& v) {
            ASSERT_EQ(page(v).rows.size(), 1u);
            EXPECT_EQ(page(v).rows[0].server.address, "20.50.60.70");
            EXPECT_EQ(page(v).rows[0].server.username, "azureuser");
        });
        EXPECT_TRUE(win.find_text("1 VIRTUAL MACHINES"));
        shot(win, "cloud_import_light_3_azure.png");
    }

} // namespace
} // namespace tarvo_ui::view::testing
