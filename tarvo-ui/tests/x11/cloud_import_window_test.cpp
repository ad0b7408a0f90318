// The Hosts page's side forms in a real window under the test servers' X server, driven with
// xdotool. Importing EC2 instances: the New menu's AWS entry, the credentials typed on the
// keyboard, the fetch over TLS, one row unticked and the import into the new group "AWS"; the
// remembered credentials read back from the vault file by a reader written apart from this code,
// refilled on reopening and forgotten again. An import into a group made first on the Hosts page,
// with the region from its menu and a key from the key picker (keyboard, then a click), read back
// from the vault file once the window is gone. The serial connection form: a port typed into its
// picker, the framing clicked, saved as a host. No provider can be reached from the test machines:
// a local fake of EC2 answers for the production host name under a test CA, reached through a
// connect-to mapping and that CA handed to discovery in this process. Both journeys run in the dark
// and the light theme.

#include "testing/server_env.hpp"
#include "testing/test_ca.hpp"

#include "tarvo-core/cloud/request.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/tests/cloud_fakes.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/tests/x11/qt_pump.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace tarvo_ui::view {
namespace {

    using namespace std::chrono_literals;
    namespace cloud = tarvo_core::cloud;

    const std::string PASSWORD = "correct horse";
    const std::string SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

    std::unique_ptr<QGuiApplication> qt_application;

    class QtTeardown : public testing::Environment {
    public:
        void TearDown() override { qt_application.reset(); }
    };
    [[maybe_unused]] testing::Environment* const qt_teardown
        = testing::AddGlobalTestEnvironment(new QtTeardown);

    int run(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        p.start(args.front(), args.mid(1));
        if (!p.waitForFinished(10000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitCode();
    }

    std::string instance(int i)
    {
        return fmt::format(
            "<item><instanceId>i-{:04}</instanceId><imageId>ami-{}</imageId>"
            "<instanceState><code>16</code><name>running</name></instanceState>"
            "<ipAddress>203.0.113.{}</ipAddress><placement><availabilityZone>eu-west-3a"
            "</availabilityZone></placement><platformDetails>Linux/UNIX</platformDetails>"
            "<tagSet><item><key>Name</key><value>web-{:02}</value></item></tagSet></item>",
            i, i % 2, i, i);
    }

    class CloudImportWindow : public ::testing::TestWithParam<std::string> {
    protected:
        void SetUp() override
        {
            TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
            if (!qt_application) {
                setenv("DISPLAY", display.c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                static int argc = 1;
                static char name[] = "tarvo_ui_x11_tests";
                static char* argv[] = { name, nullptr };
                qt_application = std::make_unique<QGuiApplication>(argc, argv);
            }
            std::random_device rd;
            data_dir = std::filesystem::temp_directory_path()
                / ("tarvo-cloud-x11-" + std::to_string(rd()) + std::to_string(rd()));
            std::filesystem::create_directories(data_dir);
            ::setenv("TORVANE_DATA_DIR", data_dir.c_str(), 1);
            out = TARVO_UI_TEST_OUTPUT_DIR;
            std::filesystem::create_directories(out);
            auto path = tarvo_core::vault::profile_path(data_dir, "Personal");
            ASSERT_TRUE(path);
            auto made = tarvo_core::vault::create(*path, PASSWORD, "cloud-x11-test");
            ASSERT_TRUE(made) << made.error().message();
            // Two keys the user made earlier, for the key picker.
            for (const auto* name : { "laptop", "deploy" }) {
                tarvo_core::model::SshKey k;
                k.id = tarvo_core::model::KeyId::new_v4();
                k.name = name;
                k.key_type = tarvo_core::model::KeyType::Ed25519;
                k.private_key = "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n"
                                "-----END OPENSSH PRIVATE KEY-----\n";
                auto stored = tarvo_core::model::insert_ssh_key(**made, k);
                ASSERT_TRUE(stored) << stored.error().message();
            }

            ca = std::make_unique<torvane_testing::TestCa>(
                std::vector<std::string> { "ec2.eu-west-3.amazonaws.com" });
            std::string page;
            for (int i = 1; i <= 5; ++i)
                page += instance(i);
            fake = std::make_unique<cloud_fakes::FakeEc2>("eu-west-3",
                cloud_fakes::FakeEc2::Key { "AKIDEXAMPLE", SECRET, "" },
                std::vector<std::string> { page },
                std::map<std::string, std::string> {
                    { "ami-0", "ubuntu/images/hvm-ssd/ubuntu-noble-24.04" },
                    { "ami-1", "debian-12-amd64" } },
                torvane_testing::http::TlsFiles { ca->chain_file(), ca->key_file() });
            saved_settings = cloud::default_settings();
            cloud::Settings settings;
            settings.connect_to = { fake->connect_to() };
            settings.ca_file = ca->ca_file();
            cloud::replace_default_settings(settings);

            dispatcher = std::make_shared<ui::QtDispatcher>(2);
            app = std::make_unique<ui::App>(dispatcher);
            widget_kit::bundled_fonts::register_bundled_fonts(app->text_system());
            app->set_assets(std::make_shared<TarvoAssets>());
            app->bind_keys(widget_kit::kit::text_input::default_key_bindings());
        }
        void TearDown() override
        {
            win.reset();
            // The view's handle goes before the application that holds its entity.
            view = {};
            app.reset();
            cloud::replace_default_settings(saved_settings);
            std::error_code ec;
            std::filesystem::remove_all(data_dir, ec);
        }

        void open()
        {
            UiSession session;
            session.keep_unlocked = false;
            session.last_profile = "Personal";
            session.window_theme = GetParam();
            ui::WindowOptions wo;
            wo.title = title;
            wo.size = { 1200, 760 };
            wo.position = ui::Point { 20, 20 };
            wo.frameless = true;
            win = std::make_unique<ui::QtWindow>(*app, wo);
            view = app->update([&](ui::App& a) {
                return make_tarvo_view(a, win->window(),
                    Launch {
                        { LaunchRequest::Show {} }, data_dir, std::nullopt, std::nullopt, false },
                    session, std::nullopt);
            });
            win->set_root(view);
            ASSERT_TRUE(
                pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
            ASSERT_TRUE(pump_until([&] { return view.read(*app).unlock.has_value(); }));
            view.update(*app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Personal", tarvo_base::SecretString(PASSWORD), false, cx);
            });
            ASSERT_TRUE(pump_until([&] { return view.read(*app).vault.has_value(); }, 40000ms));
            QString id;
            ASSERT_TRUE(pump_until([&] {
                return run({ "xdotool", "search", "--onlyvisible", "--name",
                               QString::fromStdString("^" + title + "$") },
                           &id)
                    == 0
                    && !id.isEmpty();
            })) << "the window is not visible on the X server";
            window_id = id.split('\n').front();
        }
        bool pump_until(
            const std::function<bool()>& done, std::chrono::milliseconds bound = 20000ms)
        {
            return tarvo_x11_test::pump_until(done, bound);
        }
        void settle()
        {
            pump_until([&] { return !win->window().needs_redraw(); }, 2000ms);
        }
        void shot(const std::string& name)
        {
            settle();
            pump_until([] { return false; }, 150ms);
            win->window().render_image().save(QString::fromStdString(
                (out / ("cloud_window_" + GetParam() + "_" + name + ".png")).string()));
        }
        /// Clicks the middle of the element through the X server, once it is drawn.
        bool click(const std::string& element)
        {
            if (!pump_until([&] { return win->window().bounds_of(element).has_value(); }, 5000ms))
                return false;
            settle();
            auto c = win->window().bounds_of(element)->center();
            bool ok = run({ "xdotool", "windowfocus", "--sync", window_id }) == 0
                && run({ "xdotool", "mousemove", "--window", window_id, QString::number(int(c.x)),
                       QString::number(int(c.y)), "click", "1" })
                    == 0;
            pump_until([] { return false; }, 60ms);
            return ok;
        }
        /// Turns the mouse wheel down over the middle of the element.
        bool wheel_down(const std::string& element, int notches)
        {
            auto b = win->window().bounds_of(element);
            if (!b)
                return false;
            auto c = b->center();
            bool ok = run({ "xdotool", "mousemove", "--window", window_id,
                          QString::number(int(c.x)), QString::number(int(c.y)), "click", "--repeat",
                          QString::number(notches), "--delay", "30", "5" })
                == 0;
            pump_until([] { return false; }, 100ms);
            return ok;
        }
        bool type(const QString& text)
        {
            bool ok = run({ "xdotool", "windowfocus", "--sync", window_id }) == 0
                && pump_until([&] { return win->isActive(); })
                && run({ "xdotool", "type", "--delay", "15", text }) == 0;
            pump_until([] { return false; }, 60ms);
            return ok;
        }
        bool key(const QString& keys)
        {
            bool ok = run({ "xdotool", "key", "--delay", "30", keys }) == 0;
            pump_until([] { return false; }, 60ms);
            return ok;
        }
        /// The value the vault file holds under `key` in its sync table, or "<none>".
        std::string vault_meta(const std::string& key)
        {
            auto path = tarvo_core::vault::profile_path(data_dir, "Personal");
            QString value;
            if (!path
                || run({ "/usr/bin/python3", TRANSFER_PEER, "meta",
                           QString::fromStdString(path->string()), QString::fromStdString(PASSWORD),
                           QString::fromStdString(key) },
                       &value)
                    != 0)
                return "(the reader failed)";
            return value.toStdString();
        }
        /// The hosts the vault file holds, "name\taddress\tgroup\tkey" a line, read apart from
        /// this code.
        std::string vault_hosts()
        {
            auto path = tarvo_core::vault::profile_path(data_dir, "Personal");
            QString value;
            if (!path
                || run({ "/usr/bin/python3", TRANSFER_PEER, "hosts",
                           QString::fromStdString(path->string()), QString::fromStdString(PASSWORD),
                           "-" },
                       &value)
                    != 0)
                return "(the reader failed)";
            return value.toStdString();
        }
        /// Closes the window and lets the view go, as quitting the program does.
        void quit()
        {
            win.reset();
            view = {};
            app.reset();
        }
        const vault::cloud_import::CloudImportState& page()
        {
            return view.read(*app).vault_views.hosts.cloud_import;
        }

        std::filesystem::path data_dir;
        std::filesystem::path out;
        std::unique_ptr<torvane_testing::TestCa> ca;
        std::unique_ptr<cloud_fakes::FakeEc2> fake;
        cloud::Settings saved_settings;
        std::shared_ptr<ui::QtDispatcher> dispatcher;
        std::unique_ptr<ui::App> app;
        std::unique_ptr<ui::QtWindow> win;
        ui::Entity<TarvoView> view;
        std::string title = "torvane-cloud-x11";
        QString window_id;
    };

    TEST_P(CloudImportWindow, AwsInstancesAreFetchedOverTlsImportedAndTheirKeysRemembered)
    {
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(click("hosts_new_menu_button"));
        ASSERT_TRUE(click("hosts_menu_provider#0"));
        ASSERT_TRUE(pump_until([&] { return page().open; }));
        shot("1_credentials");

        // The focus starts in the access key; the region lies past the session token.
        ASSERT_TRUE(type("AKIDEXAMPLE"));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(type(QString::fromStdString(SECRET)));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(type("eu-west-3"));
        ASSERT_TRUE(click("cloud_import_remember"));
        ASSERT_TRUE(pump_until([&] { return page().remember; }));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until(
            [&] { return page().phase != vault::cloud_import::Phase::Fetching; }, 40000ms));
        ASSERT_EQ(page().phase, vault::cloud_import::Phase::Loaded)
            << page().message << " / " << fake->last_refusal();
        ASSERT_EQ(page().rows.size(), 5u);
        shot("2_rows");

        const std::string unticked = page().rows[0].server.name;
        ASSERT_TRUE(click("cloud_row#0"));
        ASSERT_TRUE(pump_until([&] { return !page().rows[0].selected; }));
        shot("3_unticked");
        ASSERT_TRUE(click("cloud_import_go"));
        ASSERT_TRUE(pump_until([&] { return !page().open; }));
        const auto& data = view.read(*app).vault->data;
        ASSERT_EQ(data.groups.size(), 1u);
        EXPECT_EQ(data.groups[0].name, "AWS");
        ASSERT_EQ(data.hosts.size(), 4u);
        for (const auto& h : data.hosts) {
            EXPECT_NE(h.name, unticked) << "the unticked row was imported";
            EXPECT_EQ(h.group, data.groups[0].id);
        }
        EXPECT_EQ(view.read(*app).vault_views.notice, "Imported 4 hosts from AWS.");
        shot("4_imported");

        // The keys are in the vault file, sealed: another reader finds them with the password,
        // and the file's bytes do not hold the secret.
        std::string remembered;
        ASSERT_TRUE(pump_until([&] {
            remembered = vault_meta("cloud_credentials.aws");
            return remembered.find(SECRET) != std::string::npos;
        })) << remembered;
        EXPECT_NE(remembered.find("AKIDEXAMPLE"), std::string::npos) << remembered;
        {
            auto path = tarvo_core::vault::profile_path(data_dir, "Personal");
            std::ifstream file(*path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), {});
            EXPECT_EQ(bytes.find(SECRET), std::string::npos) << "the secret is on disk in clear";
        }

        // Opening AWS again fills the fields from the vault; unticking Remember forgets them.
        ASSERT_TRUE(click("hosts_new_menu_button"));
        ASSERT_TRUE(click("hosts_menu_provider#0"));
        ASSERT_TRUE(pump_until([&] { return page().open && page().remember; }));
        shot("5_refilled");
        ASSERT_TRUE(click("cloud_import_remember"));
        ASSERT_TRUE(pump_until([&] { return !page().remember; }));
        EXPECT_TRUE(pump_until([&] { return vault_meta("cloud_credentials.aws") == "<none>"; }));
    }

    TEST_P(CloudImportWindow, AnImportGoesIntoAGroupMadeBeforeWithTheRegionAndKeyFromTheirMenus)
    {
        using Kind = vault::cloud_import::GroupTarget::Kind;
        ASSERT_NO_FATAL_FAILURE(open());
        // The group is made first, on the Hosts page.
        ASSERT_TRUE(click("hosts_new_menu_button"));
        ASSERT_TRUE(click("hosts_menu_new_group"));
        ASSERT_TRUE(type("Production"));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until([&] { return view.read(*app).vault->data.groups.size() == 1; }));

        ASSERT_TRUE(click("hosts_new_menu_button"));
        ASSERT_TRUE(click("hosts_menu_provider#0"));
        ASSERT_TRUE(pump_until([&] { return page().open; }));
        ASSERT_TRUE(type("AKIDEXAMPLE"));
        ASSERT_TRUE(key("Tab"));
        ASSERT_TRUE(type(QString::fromStdString(SECRET)));
        ASSERT_TRUE(click("cloud_region_menu_button"));
        ASSERT_TRUE(pump_until([&] { return page().region_menu_open; }));
        shot("7_region_menu");
        ASSERT_TRUE(wheel_down("cloud_region_menu", 3));
        shot("7b_region_menu_scrolled");
        ASSERT_TRUE(click("cloud_region#7"));
        ASSERT_TRUE(pump_until([&] {
            return !page().region_menu_open
                && components::input_text(*app, *page().region) == "eu-west-3";
        }));
        // The fake holds back its first answer long enough to see the progress row turn.
        auto held = std::make_shared<std::atomic<bool>>(false);
        fake->intercept(
            [held](const cloud_fakes::Request&, int) -> std::optional<cloud_fakes::Response> {
                if (!held->exchange(true))
                    std::this_thread::sleep_for(3s);
                return std::nullopt;
            });
        ASSERT_TRUE(click("cloud_import_fetch"));
        ASSERT_TRUE(
            pump_until([&] { return page().phase == vault::cloud_import::Phase::Fetching; }));
        shot("7c_fetching");
        ASSERT_TRUE(pump_until(
            [&] { return page().phase != vault::cloud_import::Phase::Fetching; }, 40000ms));
        ASSERT_EQ(page().phase, vault::cloud_import::Phase::Loaded)
            << page().message << " / " << fake->last_refusal();
        ASSERT_EQ(page().rows.size(), 5u);

        // The import card lies below the rows.
        ASSERT_TRUE(wheel_down("cloud_import_body", 10));
        ASSERT_TRUE(click("cloud_target/segment#1"));
        ASSERT_TRUE(pump_until([&] { return page().target.kind == Kind::NoGroup; }));
        ASSERT_TRUE(click("cloud_group_select"));
        ASSERT_TRUE(pump_until([&] { return page().group_picker.open; }));
        shot("8_group_picker");
        ASSERT_TRUE(click("group_picker_row#1"));
        ASSERT_TRUE(pump_until([&] { return page().target.kind == Kind::Existing; }));
        ASSERT_TRUE(wheel_down("cloud_import_body", 10));
        // The picker lists no key, then the vault's keys in its order.
        const auto keys = view.read(*app).vault->data.ssh_keys;
        ASSERT_EQ(keys.size(), 2u);

        // By keyboard: the arrows start from the row already chosen (no key): Down to the first
        // key, on to the last, back Up to the first, Enter.
        ASSERT_TRUE(click("cloud_key_select"));
        ASSERT_TRUE(pump_until([&] { return page().key_picker.open; }));
        for (const auto* k : { "Down", "Down", "Up" })
            ASSERT_TRUE(key(k));
        shot("9_key_picker");
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until([&] { return !page().key_picker.open; }));
        EXPECT_EQ(page().key, keys[0].id);
        // By a click on the other key's row.
        ASSERT_TRUE(click("cloud_key_select"));
        ASSERT_TRUE(pump_until([&] { return page().key_picker.open; }));
        ASSERT_TRUE(click("cloud_key_select#2"));
        ASSERT_TRUE(pump_until([&] { return !page().key_picker.open; }));
        ASSERT_EQ(page().key, keys[1].id);
        shot("10_chosen");

        ASSERT_TRUE(click("cloud_import_go"));
        ASSERT_TRUE(pump_until([&] { return !page().open; }));
        EXPECT_EQ(view.read(*app).vault_views.notice, "Imported 5 hosts from AWS.");
        shot("11_imported");
        quit();

        std::string expected;
        for (int i = 1; i <= 5; ++i)
            expected
                += fmt::format("web-{:02}\t203.0.113.{}\tProduction\t{}\n", i, i, keys[1].name);
        expected.pop_back(); // the reader's output is trimmed
        EXPECT_EQ(vault_hosts(), expected);
    }

    TEST_P(CloudImportWindow, ASerialConnectionIsTypedFramedAndSavedAsAHost)
    {
        ASSERT_NO_FATAL_FAILURE(open());
        auto form = [&]() -> const vault::hosts::SerialFormState& {
            return view.read(*app).vault_views.hosts.serial_form;
        };
        ASSERT_TRUE(click("hosts_serial"));
        ASSERT_TRUE(pump_until([&] { return form().open && !form().scanning; }));
        ASSERT_TRUE(click("serial_port_select"));
        ASSERT_TRUE(type("/dev/ttyBENCH7"));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(pump_until([&] { return form().settings.port == "/dev/ttyBENCH7"; }))
            << form().settings.port;
        ASSERT_TRUE(click("serial_data_bits/segment#2"));
        ASSERT_TRUE(click("serial_parity/segment#1"));
        ASSERT_TRUE(click("serial_echo"));
        ASSERT_TRUE(pump_until([&] { return form().settings.local_echo; }));
        EXPECT_EQ(form().settings.data_bits, 7);
        EXPECT_EQ(form().settings.parity, tarvo_core::model::Parity::Odd);
        shot("5_serial_form");
        ASSERT_TRUE(click("serial_save"));
        ASSERT_TRUE(pump_until([&] { return form().editing.has_value(); }));
        const auto& hosts = view.read(*app).vault->data.hosts;
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0].name, "ttyBENCH7");
        EXPECT_EQ(hosts[0].addr, "/dev/ttyBENCH7");
        ASSERT_TRUE(hosts[0].serial);
        EXPECT_EQ(hosts[0].serial->data_bits, 7);
        EXPECT_EQ(view.read(*app).vault_views.notice, "Saved ttyBENCH7.");
        shot("6_serial_saved");
    }

    INSTANTIATE_TEST_SUITE_P(Themes, CloudImportWindow, ::testing::Values("dark", "light"),
        [](const auto& param) { return param.param; });

} // namespace
} // namespace tarvo_ui::view
