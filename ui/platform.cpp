/*
 * Connects the program to the desktop: it tracks the light or dark appearance, writes and clears
 * the clipboard, and opens URLs, files and folders. The appearance starts from the palette and is
 * then corrected by D-Bus replies and signals, which reach AppearanceWatcher through a listener
 * object and end in set(), where observers are told. Clipboard clearing first checks ownership,
 * down to the X server where there is one. D-Bus calls are asynchronous, so their results and
 * fallbacks arrive later through the Qt event loop.
 */
#include "ui/platform.hpp"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPalette>
#include <QProcess>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ui {

namespace {

    const char* const portal_service = "org.freedesktop.portal.Desktop";
    const char* const portal_path = "/org/freedesktop/portal/desktop";
    const char* const portal_settings = "org.freedesktop.portal.Settings";

    // Read() wraps the value in one or two variants depending on the portal's version.
    std::optional<std::uint32_t> unwrap_scheme(QVariant v)
    {
        // Peels at most three layers and stops at the first value that is not a variant; a value
        // that is not a number gives nothing.
        for (int i = 0;
             i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
             ++i)
            v = v.value<QDBusVariant>().variant();
        bool ok = false;
        std::uint32_t n = v.toUInt(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }

} // namespace

// Turns the two sources of change into one callback: the bool tells whether the portal spoke, and
// an empty appearance means the source named none. Being a QObject, it also bounds the life of the
// D-Bus connections made with it as receiver.
class AppearanceListener final : public QObject {
    Q_OBJECT
public:
    explicit AppearanceListener(std::function<void(std::optional<Appearance>, bool)> f)
        : f_(std::move(f))
    {
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::ApplicationPaletteChange && o == QCoreApplication::instance())
            f_(std::nullopt, false);
        // False lets the event go on to the application, which still has to handle the palette
        // change itself.
        return false;
    }
public Q_SLOTS:
    // The constructor connects this slot by its name and argument types as text, so a change to
    // the signature must be made there too. The signal reports other settings as well, hence the
    // filter.
    void setting_changed(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        if (ns != "org.freedesktop.appearance" || key != "color-scheme")
            return;
        if (auto n = unwrap_scheme(value.variant()))
            f_(AppearanceWatcher::from_color_scheme(*n), true);
    }

private:
    std::function<void(std::optional<Appearance>, bool)> f_;
};

struct AppearanceWatcher::Impl {
    std::unique_ptr<AppearanceListener> listener;
    // Once true, a palette event alone no longer changes the appearance.
    bool portal_answered = false;
};

std::optional<Appearance> AppearanceWatcher::from_color_scheme(std::uint32_t scheme)
{
    if (scheme == 1)
        return Appearance::Dark;
    if (scheme == 2)
        return Appearance::Light;
    return std::nullopt; // no preference: the palette decides
}

Appearance AppearanceWatcher::from_palette()
{
    // Lightness runs from 0 to 255, so a window colour of grey 32 counts as dark and grey 240 as
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark
                                                                                : Appearance::Light;
}

AppearanceWatcher::AppearanceWatcher()
    : impl_(std::make_unique<Impl>())
{
    current_ = from_palette();
    impl_->listener
        = std::make_unique<AppearanceListener>([this](std::optional<Appearance> a, bool portal) {
              if (portal)
                  impl_->portal_answered = true, from_portal_ = true;
              // A portal signal without a preference falls back to the palette. A palette event
              // does so only until the portal has answered; after that, a stays empty and nothing
              // is set.
              if (!a && impl_->portal_answered && portal)
                  a = from_palette();
              if (!a && !impl_->portal_answered)
                  a = from_palette();
              if (a)
                  set(*a);
          });
    // The application object must exist before the watcher is built and still exist when it is
    // destroyed, since both ends use it.
    QCoreApplication::instance()->installEventFilter(impl_->listener.get());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no session bus: the palette is all there is
    bus.connect(portal_service, portal_path, portal_settings, "SettingChanged",
        impl_->listener.get(), SLOT(setting_changed(QString, QString, QDBusVariant)));
    auto msg = QDBusMessage::createMethodCall(portal_service, portal_path, portal_settings, "Read");
    msg << QString("org.freedesktop.appearance") << QString("color-scheme");
    // The palette value stands until the reply comes, or the call fails after 2000 ms. The
    // listener is both parent of the watch and context of the connection, so destroying it keeps
    // the lambda from running with a dangling this.
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), impl_->listener.get());
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, impl_->listener.get(),
        [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QVariant> reply = *w;
            w->deleteLater();
            if (reply.isError())
                return; // no portal: keep following the palette
            impl_->portal_answered = true;
            from_portal_ = true;
            if (auto n = unwrap_scheme(reply.value()))
                set(from_color_scheme(*n).value_or(from_palette()));
        });
}

AppearanceWatcher::~AppearanceWatcher()
{
    if (impl_->listener)
        QCoreApplication::instance()->removeEventFilter(impl_->listener.get());
}

void AppearanceWatcher::set(Appearance a)
{
    if (a == current_)
        return;
    current_ = a;
    // Iterating over a copy lets an observer call observe() while it runs without invalidating the
    // loop. One added that way misses the current change, and one switched off midway is skipped
    // by the flag check.
    auto list = observers_;
    for (auto& o : list)
        if (o->first)
            o->second(a);
}

Subscription AppearanceWatcher::observe(std::function<void(Appearance)> f)
{
    // Ended subscriptions only clear their flag; their entries are dropped here, at the next call,
    // and never in the middle of a notification.
    std::erase_if(observers_, [](auto& o) { return !o->first; });
    auto entry
        = std::make_shared<std::pair<bool, std::function<void(Appearance)>>>(true, std::move(f));
    observers_.push_back(entry);
    // A weak pointer lets the subscription outlive the watcher: lock() then fails and there is
    // nothing to switch off.
    std::weak_ptr<std::pair<bool, std::function<void(Appearance)>>> weak = entry;
    return Subscription([weak] {
        if (auto e = weak.lock())
            e->first = false;
    });
}

void write_to_clipboard(const ClipboardItem& item)
{
    QClipboard* cb = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    if (item.text)
        data->setText(QString::fromStdString(*item.text));
    if (item.png)
        data->setData("image/png",
            QByteArray(
                reinterpret_cast<const char*>(item.png->data()), qsizetype(item.png->size())));
    // Written after the PNG, so if this entry is also image/png its bytes replace the earlier
    // ones.
    if (item.image)
        data->setData(QString::fromStdString(item.image->mime),
            QByteArray(reinterpret_cast<const char*>(item.image->bytes.data()),
                qsizetype(item.image->bytes.size())));
    // The clipboard takes ownership of data, so it must not be deleted here.
    cb->setMimeData(data);
}

bool owns_clipboard()
{
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb)
        return false;
    // The offscreen platform's clipboard lives in this process alone.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        return true;
    if (!cb->ownsClipboard())
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Without an X11 connection, as on Wayland, there is no server to ask in this way and Qt's own
    // answer stands.
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t* c = x11->connection();
    static constexpr char name[] = "CLIPBOARD";
    // The 1 asks for the atom only if it already exists, and the length leaves out the terminating
    // zero. xcb replies are allocated with malloc, hence free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
        &std::free);
    if (!owner || owner->owner == XCB_NONE)
        return false;
    // The owner's id carries the resource base of the connection that made it.
    const xcb_setup_t* setup = xcb_get_setup(c);
    // With base 0x04600000 and mask 0x001fffff, owner 0x04600007 reduces to the base and is ours;
    // 0x04800007 reduces to 0x04800000, another client's.
    return (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

void clear_owned_clipboard()
{
    // Without this check, content copied since from another program would be wiped.
    if (owns_clipboard())
        QGuiApplication::clipboard()->clear();
}

bool open_url(const std::string& url)
{
    // The handler gets the URL as its first argument: only an absolute URL, whose scheme starts
    // with a letter, can never be read there as an option.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // A text without a scheme, such as notes/a.txt, parses as a relative URL and is refused here.
    if (!parsed.isValid() || parsed.isRelative())
        return false;
    return QDesktopServices::openUrl(parsed);
}

// True means only that xdg-open was started; whether it then opened the file is not known here.
bool open_with_default_app(const std::filesystem::path& path)
{
    // The path goes as one argument, never through a shell.
    return QProcess::startDetached("xdg-open", { QString::fromStdString(path.string()) });
}

bool reveal_path(const std::filesystem::path& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto msg = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems");
        msg << QStringList { QUrl::fromLocalFile(QString::fromStdString(path.string())).toString() }
            << QString();
        // Asked without waiting; without a file manager service the folder opens instead.
        auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(msg, 5000));
        // The lambda keeps its own copy of path because it runs after this function has returned.
        // The watch has no parent, so it must delete itself once finished.
        QObject::connect(
            watch, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* w) {
                if (w->isError())
                    open_with_default_app(path.parent_path());
                w->deleteLater();
            });
        // True here means the request was sent; a later failure is handled in the lambda and not
        // reported to the caller.
        return true;
    }
    return open_with_default_app(path.parent_path());
}

} // namespace ui

#include "platform.moc"
