// File prompts over a session bus of their own (a real dbus-daemon). No desktop portal can run
// here, so a stand-in for its file chooser serves org.freedesktop.portal.Desktop on that bus and
// answers the way the portal does: the request's object path at once, the Response signal on it
// afterwards. The prompt asks it with the start folder and the button's label and hands on the
// files it chose; a cancel gives nothing; with no portal on the bus the program's own dialog
// answers. Key files are looked for in ~/.ssh, else the home folder.

#include "ui/platform.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// The file chooser's stand-in: remembers what it was asked and answers with `uris`, or with a
/// cancel when `cancel` is set.
class FakeChooser final : public QDBusVirtualObject {
public:
    explicit FakeChooser(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != "org.freedesktop.portal.FileChooser")
            return false;
        method = message.member();
        title = message.arguments().value(1).toString();
        options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        const QString sender = message.service().mid(1).replace('.', '_');
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value("handle_token").toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        auto response
            = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        QVariantMap results;
        results.insert("uris", uris);
        response << uint(cancel ? 1 : 0) << results;
        bus_.send(response);
        return true;
    }

    QStringList uris;
    bool cancel = false;
    QString method, title;
    QVariantMap options;

private:
    QDBusConnection bus_;
};

class FilePrompts : public testing::Test {
protected:
    // One bus for the suite: the program's session-bus connection is made once per process.
    static void SetUpTestSuite()
    {
        daemon_ = new QProcess;
        daemon_->start("dbus-daemon", { "--session", "--nofork", "--print-address" });
        if (!daemon_->waitForStarted(5000) || !daemon_->waitForReadyRead(5000))
            return;
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        daemon_->kill();
        daemon_->waitForFinished(5000);
        delete daemon_;
    }
    void SetUp() override
    {
        if (address_.isEmpty())
            GTEST_SKIP() << "no dbus-daemon here";
        std::random_device rd;
        home_ = fs::temp_directory_path() / ("ui-prompts-" + std::to_string(rd()));
        fs::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        if (chooser_) {
            auto bus = QDBusConnection(QStringLiteral("fake-portal"));
            bus.unregisterObject("/org/freedesktop/portal/desktop");
            bus.unregisterService("org.freedesktop.portal.Desktop");
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
            chooser_.reset();
        }
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    /// Serves the stand-in on the bus; it answers while the test's event loop runs.
    FakeChooser& serve()
    {
        auto bus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-portal"));
        EXPECT_TRUE(bus.isConnected());
        chooser_ = std::make_unique<FakeChooser>(bus);
        EXPECT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
        EXPECT_TRUE(bus.registerVirtualObject("/org/freedesktop/portal/desktop", chooser_.get()));
        return *chooser_;
    }
    /// Runs the event loop until the prompt answers; none after five seconds.
    static std::optional<ui::PathAnswer> wait(ui::Receiver<ui::PathAnswer>& answer)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (auto got = answer.try_recv())
                return got;
        }
        return std::nullopt;
    }

    static inline QProcess* daemon_ = nullptr;
    static inline QString address_;
    fs::path home_;
    std::unique_ptr<FakeChooser> chooser_;
};

TEST_F(FilePrompts, ThePortalsChooserIsAskedWithTheFolderAndItsFilesComeBack)
{
    auto& chooser = serve();
    chooser.uris = { "file:///home/someone/.ssh/id_ed25519" };
    fs::create_directories(home_ / ".ssh");
    auto answer = ui::prompt_for_paths({ true, false, false, "Import", ui::key_folder(), false });
    auto got = wait(answer);
    ASSERT_TRUE(got) << "the prompt answered";
    ASSERT_TRUE(*got);
    EXPECT_EQ(**got, std::vector<fs::path> { "/home/someone/.ssh/id_ed25519" });
    EXPECT_EQ(chooser.method, "OpenFile");
    EXPECT_EQ(chooser.options.value("accept_label").toString(), "Import");
    EXPECT_EQ(chooser.options.value("current_folder").toByteArray(),
        QByteArray::fromStdString((home_ / ".ssh").string()) + '\0')
        << "the chooser opens where keys live";
    EXPECT_FALSE(chooser.options.value("multiple").toBool());
}

TEST_F(FilePrompts, ACancelInThePortalGivesNothing)
{
    auto& chooser = serve();
    chooser.cancel = true;
    auto answer = ui::prompt_for_new_path(home_, "export.tvvault");
    auto got = wait(answer);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_EQ(chooser.method, "SaveFile");
    EXPECT_EQ(chooser.options.value("current_name").toString(), "export.tvvault");
}

TEST_F(FilePrompts, WithoutAPortalTheProgramsOwnDialogAnswers)
{
    // This binary runs a QGuiApplication, in which the own dialog cannot show: it says so and
    // answers as cancelled, instead of waiting for a portal that is not there.
    auto answer = ui::prompt_for_paths({ true, false, false, "Import", {}, false });
    auto got = wait(answer);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
}

TEST_F(FilePrompts, KeyFilesAreLookedForInTheSshFolderElseHome)
{
    EXPECT_EQ(ui::key_folder(), home_);
    fs::create_directories(home_ / ".ssh");
    EXPECT_EQ(ui::key_folder(), home_ / ".ssh");
}

} // namespace
