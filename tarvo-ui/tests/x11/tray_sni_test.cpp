// The tray item as a StatusNotifierItem on a private session bus: a test watcher (it answers
// IsStatusNotifierHostRegistered true and records the items that register) sees the item
// register once a paired app exists, and the item's menu, reached over com.canonical.dbusmenu
// as a tray host would, connects to a host and quits.

#include "testing/server_env.hpp"

#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/tests/x11/qt_pump.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvo_ui::LaunchRequest;

using tarvo_x11_test::pump_until;

// The watcher a desktop's tray host would run, reduced to what an item asks of it.
class Watcher final : public QDBusVirtualObject {
public:
    // Bus names the registered items can be called at, in order of arrival; the test addresses its
    // menu calls to the first.
    QStringList items;

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }
    // Calls are told apart by member name alone; the interface is not looked at. Returning true
    // means a reply was already sent, while false lets QtDBus answer the caller with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (member == "RegisterStatusNotifierItem") {
            QString service = message.arguments().value(0).toString();
            // An item may register by unique name, by well-known name or by object path. A path
            // such as "/StatusNotifierItem" matches neither prefix, so the sender's unique name is
            // kept, and that can serve as a call's destination. A missing argument reads as an
            // empty string and ends the same way.
            if (!service.startsWith(':') && !service.startsWith("org."))
                service = message.service();
            items.push_back(service.startsWith('/') ? message.service() : service);
            connection.send(message.createReply());
            return true;
        }
        if (member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        if (member == "Get") {
            // Argument 0 is the interface name; the property name comes second.
            const QString name = message.arguments().value(1).toString();
            // Get must answer with a D-Bus variant. Without the QDBusVariant wrapper the bare
            // boolean, integer or string list would go out and the reply's signature would be
            // wrong.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value(name)))));
            return true;
        }
        if (member == "GetAll") {
            QVariantMap all;
            for (const char* n : { "RegisteredStatusNotifierItems",
                     "IsStatusNotifierHostRegistered", "ProtocolVersion" })
                all[n] = value(n);
            connection.send(message.createReply(all));
            return true;
        }
        return false;
    }

private:
    // The C++ type of each result sets its D-Bus type: bool gives b, int gives i, QStringList
    // gives as, matching the introspection text. A name that is neither of the two tested gets the
    // item list.
    QVariant value(const QString& name) const
    {
        if (name == "IsStatusNotifierHostRegistered")
            return true;
        if (name == "ProtocolVersion")
            return 0;
        return items;
    }
};

// The menu's items by label and id, read from a GetLayout answer: (ia{sv}av) recursively.
void read_layout(const QDBusArgument& arg, std::map<QString, int>& ids)
{
    int id = 0;
    QVariantMap properties;
    // The argument is a stream read in order, and the const reference picks the reading overloads.
    // Id, properties and children must therefore be taken in exactly this sequence.
    arg.beginStructure();
    arg >> id >> properties;
    // Rows without a label, such as separators, leave no entry, but their children are still read.
    // Underscores mark mnemonics in dbusmenu labels, so "_Quit Torvane" is stored as "Quit
    // Torvane". When two rows share a label, the later id wins.
    if (properties.contains("label"))
        ids[properties.value("label").toString().remove('_')] = id;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        // Each child is a variant wrapping another structure of the same shape, so the recursion
        // fills one flat map from all levels.
        arg >> child;
        read_layout(child.variant().value<QDBusArgument>(), ids);
    }
    arg.endArray();
    arg.endStructure();
}

TEST(TraySni, TheItemRegistersWithTheWatcherAndItsMenuWorksOverDbusmenu)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    QProcess bus;
    // With --nofork the daemon stays this process's child, so killing it at the end really ends
    // the bus. Its address arrives as a line on standard output.
    bus.start("dbus-daemon", { "--session", "--nofork", "--print-address" });
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // These are set before QApplication exists, because Qt picks its platform plugin while
    // constructing it and takes the session bus address from the environment when it first
    // connects.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::random_device rd;
    auto dir = fs::temp_directory_path() / ("tvtraysni" + std::to_string(rd()));
    fs::create_directories(dir);
    setenv("TORVANE_DATA_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    // QApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char name[] = "tarvo_ui_x11_tests";
    static char* argv[] = { name, nullptr };
    QApplication qt(argc, argv);

    // The watcher answers from a thread of its own: the item's first question is a blocking
    // call from this thread.
    Watcher watcher;
    QThread watcher_thread;
    watcher.moveToThread(&watcher_thread);
    watcher_thread.start();
    auto watcher_bus = QDBusConnection::connectToBus(QString::fromUtf8(address), "watcher");
    ASSERT_TRUE(watcher_bus.isConnected());
    // The object goes up before the name is claimed, so whoever sees the name appear can already
    // call it.
    ASSERT_TRUE(watcher_bus.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(watcher_bus.registerService("org.kde.StatusNotifierWatcher"));

    static int quits = 0;
    // The static is initialised once per process; the assignment resets it if the test is
    // repeated.
    quits = 0;
    {
        auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
        ui::App app(dispatcher);
        auto platform = std::make_shared<tarvo_ui::windows::HeadlessPlatform>();
        tarvo_ui::windows::set_platform(app, platform);
        auto quit_sub
            = app.on_action<torvane::Quit>([](const torvane::Quit&, ui::App&) { ++quits; });
        // With a window open, a connect row puts its request into the launch channel, where rx
        // picks it up below.
        ASSERT_TRUE(platform->open_window(app, {}));
        auto [tx, rx] = tarvo_base::channel<LaunchRequest>();
        tarvo_ui::Launch launch { { LaunchRequest::Show {} }, dir, std::nullopt, tx, false };
        tarvo_state::links::LinkStore store;
        // The paired app must be on disk and the hosts set before sync, which brings up the item
        // only for a paired app and lists the hosts as rows.
        store.apps.push_back({ "client-1", "Mirelock", "ab", "Home", 1 });
        ASSERT_TRUE(tarvo_state::links::LinkStore::save(store, dir).has_value());
        app.default_global<tarvo_ui::TrayState>().hosts = { "web-1" };

        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the watcher was not seen";
        app.update([&](ui::App& a) { tarvo_ui::tray::sync(a, launch); });
        EXPECT_TRUE(app.default_global<tarvo_ui::TrayState>().running);
        ASSERT_TRUE(pump_until([&] { return !watcher.items.isEmpty(); }))
            << "the item did not register with the watcher";
        const QString item = watcher.items.front();

        // A tray host reads the menu and clicks its rows. The item answers on this thread, so
        // the calls are made without blocking it.
        auto host = QDBusConnection::connectToBus(QString::fromUtf8(address), "host");
        // The call itself times out after 2000 ms, inside the 3000 ms of pumping, so a silent item
        // normally ends as an error reply. If even that does not arrive, an empty message of
        // invalid type is returned.
        auto call_of = [&](const QDBusMessage& m) {
            QDBusPendingCall pending = host.asyncCall(m, 2000);
            pump_until([&] { return pending.isFinished(); }, 3000ms);
            return pending.isFinished() ? pending.reply() : QDBusMessage();
        };
        std::map<QString, int> ids;
        // The whole exchange is repeated until both rows appear, since an early call may fail or
        // see an incomplete menu.
        ASSERT_TRUE(pump_until([&] {
            auto call = QDBusMessage::createMethodCall(
                item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow");
            call << 0;
            call_of(call);
            auto layout = QDBusMessage::createMethodCall(
                item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout");
            // Parent 0 is the root, depth -1 asks for all levels, and the empty list asks for all
            // properties.
            layout << 0 << -1 << QStringList {};
            auto reply = call_of(layout);
            // A good answer holds the layout's revision and then the layout, hence index 1 below.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
                return false;
            // Ids from an earlier attempt may no longer be valid.
            ids.clear();
            read_layout(reply.arguments().at(1).value<QDBusArgument>(), ids);
            return ids.count("web-1") && ids.count("Quit Torvane");
        })) << "the menu did not show its rows over dbusmenu";
        auto click = [&](const QString& label) {
            auto event = QDBusMessage::createMethodCall(
                item, "/MenuBar", "com.canonical.dbusmenu", "Event");
            // Event takes id, event name, variant data and an unsigned timestamp; 0U matters
            // because a plain 0 would be sent as a signed integer.
            event << ids.at(label) << QStringLiteral("clicked")
                  << QVariant::fromValue(QDBusVariant(0)) << 0U;
            call_of(event);
        };
        click("web-1");
        std::optional<LaunchRequest> request;
        // The predicate keeps what it receives, since try_recv takes the request out of the
        // channel.
        ASSERT_TRUE(pump_until([&] { return (request = rx.try_recv()).has_value(); }));
        auto* connect = std::get_if<LaunchRequest::Connect>(&request->value);
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(connect->target, "web-1");
        click("Quit Torvane");
        EXPECT_TRUE(pump_until([] { return quits == 1; }));
        tarvo_ui::windows::set_platform(app, nullptr);
    }
    // The app has already been destroyed with the block above, while watcher and bus were still
    // answering. The thread must finish before its QThread object is destroyed.
    watcher_thread.quit();
    watcher_thread.wait();
    bus.kill();
    bus.waitForFinished(2000);
    // Later tests in this process must not inherit a dead bus or a deleted folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TORVANE_DATA_DIR");
    fs::remove_all(dir);
}

} // namespace
