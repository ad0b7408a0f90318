// File prompts: the desktop portal's file chooser (org.freedesktop.portal.FileChooser) where the
// session bus has one, so that the desktop draws the chooser in its own style; else a file
// dialog of the program's own, in the window's colours. Both open in the folder the caller
// names, or the home folder.

#include "ui/platform.hpp"
#include "ui/text_system.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <random>

namespace ui {

namespace {

    const char* const portal_service = "org.freedesktop.portal.Desktop";
    const char* const portal_path = "/org/freedesktop/portal/desktop";
    const char* const chooser_interface = "org.freedesktop.portal.FileChooser";
    const char* const request_interface = "org.freedesktop.portal.Request";

    std::filesystem::path home_folder()
    {
        return QDir::homePath().toStdString();
    }

    /// The folder to open in: the one asked for while it exists, else the home folder.
    std::filesystem::path start_folder(const std::filesystem::path& asked)
    {
        std::error_code ec;
        if (!asked.empty() && std::filesystem::is_directory(asked, ec))
            return asked;
        return home_folder();
    }

    QColor qcolor(Rgba c)
    {
        auto unit = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
        return QColor::fromRgbF(unit(c.r), unit(c.g), unit(c.b), unit(c.a));
    }

    QPalette palette_of(const PromptColours& c)
    {
        QPalette p;
        const QColor window = qcolor(c.window), text = qcolor(c.text), dim = qcolor(c.dim);
        const QColor button = qcolor(c.button), border = qcolor(c.border);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, qcolor(c.base));
        p.setColor(QPalette::AlternateBase, window);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, text);
        p.setColor(QPalette::ToolTipBase, window);
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, dim);
        p.setColor(QPalette::Highlight, qcolor(c.highlight));
        p.setColor(QPalette::HighlightedText, qcolor(c.highlighted_text));
        // The frames and bevels the style draws around fields and buttons.
        p.setColor(QPalette::Light, button.lighter(115));
        p.setColor(QPalette::Midlight, button);
        p.setColor(QPalette::Mid, border);
        p.setColor(QPalette::Dark, border);
        p.setColor(QPalette::Shadow, border.darker(150));
        p.setColor(QPalette::Disabled, QPalette::Text, dim);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
        p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
        return p;
    }

    /// Dark colours for a dialog shown before the window set its own.
    PromptColours dark_default()
    {
        auto rgb = [](int r, int g, int b) { return Rgba { r / 255.F, g / 255.F, b / 255.F, 1 }; };
        const Rgba window = rgb(0x1b, 0x1f, 0x24), text = rgb(0xe6, 0xe8, 0xeb);
        return { window, rgb(0x12, 0x15, 0x19), text, rgb(0x8c, 0x98, 0xa6), window,
            rgb(0x2a, 0x30, 0x38), rgb(0x1f, 0x5f, 0x8b), text };
    }

    /// The window's colours, once it set them; UI thread only.
    std::optional<PromptColours>& window_colours()
    {
        static std::optional<PromptColours> colours;
        return colours;
    }

    /// Draws each name as every other place of the program shows names: controls,
    /// bidirectional controls and line breaks as marks. The model's name, which the dialog
    /// opens, stays as it is.
    class MarkedNames final : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QString displayText(const QVariant& value, const QLocale& locale) const override
        {
            // The name itself: the base class would have turned its line feeds into breaks.
            if (value.typeId() == QMetaType::QString)
                return marked_line(value.toString().toStdString());
            return QStyledItemDelegate::displayText(value, locale);
        }
    };

    /// A closed menu's text drawn marked: the folder menu shows the folder's path there.
    class MarkedMenuText final : public QProxyStyle {
    public:
        using QProxyStyle::QProxyStyle;
        void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
            const QWidget* widget) const override
        {
            const auto* menu = element == CE_ComboBoxLabel
                ? qstyleoption_cast<const QStyleOptionComboBox*>(option)
                : nullptr;
            if (!menu) {
                QProxyStyle::drawControl(element, option, painter, widget);
                return;
            }
            QStyleOptionComboBox marked(*menu);
            marked.currentText = marked_line(menu->currentText.toStdString());
            if (marked.currentText != menu->currentText) {
                // The marks make the text longer than the room the menu cut it to.
                const QRect field
                    = subControlRect(CC_ComboBox, &marked, SC_ComboBoxEditField, widget);
                marked.currentText = marked.fontMetrics.elidedText(marked.currentText,
                    Qt::ElideMiddle, field.width() - marked.iconSize.width() - 4);
            }
            QProxyStyle::drawControl(element, &marked, painter, widget);
        }
    };

    /// The "File name" field: a name the dialog puts there (the file chosen in the list, the
    /// completer's choice, a suggested name) shows marked. The name it stands for is put back
    /// while the dialog reads the field to open or save; a field the user edited is read as
    /// typed.
    class MarkedField final : public QObject {
    public:
        explicit MarkedField(QLineEdit& edit)
            : QObject(&edit)
            , edit_(edit)
        {
            // After the dialog's own handlers, which match the name against the folder.
            connect(&edit, &QLineEdit::textChanged, this, &MarkedField::take);
            take(edit.text());
        }
        /// Runs `read` with the name itself in the field.
        template <class Read> void unmarked(Read read)
        {
            const bool marked = !name_.isEmpty() && edit_.text() == shown_;
            if (marked)
                show(name_);
            read();
            if (marked && edit_.text() == name_)
                show(shown_);
        }

    private:
        void take(const QString& text)
        {
            const QString marked = marked_line(text.toStdString());
            if (marked == text) {
                name_.clear();
                return;
            }
            name_ = text;
            shown_ = marked;
            show(shown_);
        }
        void show(const QString& text)
        {
            const QSignalBlocker quiet(edit_);
            edit_.setText(text);
        }
        QLineEdit& edit_;
        QString name_, shown_;
    };

    /// The program's own dialog: its accept reads the "File name" field unmarked.
    class OwnDialog final : public QFileDialog {
    public:
        using QFileDialog::QFileDialog;
        void accept() override
        {
            if (field_)
                field_->unmarked([this] { QFileDialog::accept(); });
            else
                QFileDialog::accept();
        }
        MarkedField* field_ = nullptr;
    };

    /// The dialog's lists, its folder menu (open and closed), its completer's popup and its
    /// "File name" field draw names marked (the side bar of places keeps its own drawing).
    void mark_names(OwnDialog& dialog)
    {
        for (auto* view : dialog.findChildren<QAbstractItemView*>())
            if (view->objectName() != QLatin1String("sidebar"))
                view->setItemDelegate(new MarkedNames(view));
        for (auto* completer : dialog.findChildren<QCompleter*>())
            if (auto* popup = completer->popup())
                popup->setItemDelegate(new MarkedNames(popup));
        for (auto* menu : dialog.findChildren<QComboBox*>()) {
            // Deleted with the dialog, after the menu drawn with it.
            auto* style = new MarkedMenuText(menu->style()->name());
            style->setParent(&dialog);
            menu->setStyle(style);
        }
        if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            dialog.field_ = new MarkedField(*edit);
    }

    using Answer = std::shared_ptr<Sender<PathAnswer>>;

    /// Shows the program's own dialog; its answer goes to `answer`.
    void run_dialog(Answer answer, bool dark, std::function<void(QFileDialog&)> setup)
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            std::fprintf(
                stderr, "file prompts need the widgets application; answering as cancelled\n");
            answer->send(std::nullopt);
            return;
        }
        auto* dialog = new OwnDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The program's own dialog, so that its colours can follow the window's theme.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (auto* fusion = QStyleFactory::create("Fusion")) {
            fusion->setParent(dialog);
            dialog->setStyle(fusion);
        }
        if (const auto& colours = window_colours())
            dialog->setPalette(palette_of(*colours));
        else if (dark)
            dialog->setPalette(palette_of(dark_default()));
        setup(*dialog);
        mark_names(*dialog);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            if (result != QDialog::Accepted) {
                answer->send(std::nullopt);
                return;
            }
            std::vector<std::filesystem::path> paths;
            for (const QString& f : dialog->selectedFiles())
                paths.emplace_back(f.toStdString());
            answer->send(std::move(paths));
        });
        dialog->open();
    }

    /// A byte array the portal reads as a path: the bytes and a terminating NUL.
    QByteArray portal_path_bytes(const std::filesystem::path& path)
    {
        QByteArray bytes = QByteArray::fromStdString(path.string());
        bytes.append('\0');
        return bytes;
    }

} // namespace

/// Waits for the portal's answer to one request (its Response signal) and hands it on.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    PortalRequest(std::shared_ptr<Sender<PathAnswer>> answer, std::function<void()> fallback)
        : answer_(std::move(answer))
        , fallback_(std::move(fallback))
    {
    }
    void fall_back()
    {
        if (done_)
            return;
        done_ = true;
        if (fallback_)
            fallback_();
        deleteLater();
    }

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        if (done_)
            return;
        done_ = true;
        if (code != 0) { // 1: cancelled, 2: ended otherwise
            answer_->send(std::nullopt);
            deleteLater();
            return;
        }
        std::vector<std::filesystem::path> paths;
        for (const QString& uri : results.value("uris").toStringList()) {
            QUrl url(uri);
            if (url.isLocalFile())
                paths.emplace_back(url.toLocalFile().toStdString());
        }
        answer_->send(paths.empty() ? PathAnswer {} : PathAnswer(std::move(paths)));
        deleteLater();
    }

private:
    std::shared_ptr<Sender<PathAnswer>> answer_;
    std::function<void()> fallback_;
    bool done_ = false;
};

namespace {

    /// Asks the portal's file chooser; when no portal takes the call, `fallback` shows the
    /// program's own dialog instead.
    void ask_portal(Answer answer, const char* method, const QString& title, QVariantMap options,
        std::function<void()> fallback)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            fallback();
            return;
        }
        // The request's object path is known before the call, so that its answer cannot come
        // before the watch on it: /org/freedesktop/portal/desktop/request/SENDER/TOKEN.
        static std::mt19937_64 random { std::random_device {}() };
        const QString token = QStringLiteral("torvane%1").arg(random() & 0xffffffffu);
        const QString sender = bus.baseService().mid(1).replace('.', '_');
        const QString request
            = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        auto* waiter = new PortalRequest(std::move(answer), std::move(fallback));
        bus.connect(portal_service, request, request_interface, "Response", waiter,
            SLOT(response(uint, QVariantMap)));
        options.insert("handle_token", token);
        options.insert("modal", true);
        auto msg = QDBusMessage::createMethodCall(
            portal_service, portal_path, chooser_interface, QString::fromLatin1(method));
        msg << QString() << title << options;
        auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(msg, 5000), waiter);
        QObject::connect(watch, &QDBusPendingCallWatcher::finished, waiter,
            [waiter, request](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<QDBusObjectPath> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    waiter->fall_back(); // no portal, or no file chooser in it
                    return;
                }
                // A portal that does not take the token answers on a path of its own.
                if (const QString path = reply.value().path(); path != request)
                    QDBusConnection::sessionBus().connect(portal_service, path, request_interface,
                        "Response", waiter, SLOT(response(uint, QVariantMap)));
            });
    }

} // namespace

void set_prompt_colours(const PromptColours& colours)
{
    window_colours() = colours;
}

std::filesystem::path key_folder()
{
    const auto ssh = home_folder() / ".ssh";
    std::error_code ec;
    return std::filesystem::is_directory(ssh, ec) ? ssh : home_folder();
}

Receiver<PathAnswer> prompt_for_paths(const PathPromptOptions& o)
{
    auto [tx, rx] = unbounded<PathAnswer>();
    auto answer = std::make_shared<Sender<PathAnswer>>(std::move(tx));
    const auto folder = start_folder(o.directory);
    auto own = [answer, o, folder] {
        run_dialog(answer, o.dark, [o, folder](QFileDialog& d) {
            d.setAcceptMode(QFileDialog::AcceptOpen);
            if (o.directories && !o.files)
                d.setFileMode(QFileDialog::Directory);
            else
                d.setFileMode(o.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
            d.setDirectory(QString::fromStdString(folder.string()));
            if (!o.prompt.empty())
                d.setLabelText(QFileDialog::Accept, QString::fromStdString(o.prompt));
        });
    };
    QVariantMap options;
    if (!o.prompt.empty())
        options.insert("accept_label", QString::fromStdString(o.prompt));
    options.insert("multiple", o.multiple);
    options.insert("directory", o.directories && !o.files);
    options.insert("current_folder", portal_path_bytes(folder));
    ask_portal(answer, "OpenFile",
        o.prompt.empty() ? QStringLiteral("Open") : QString::fromStdString(o.prompt), options, own);
    return std::move(rx);
}

Receiver<PathAnswer> prompt_for_new_path(
    const std::filesystem::path& directory, const std::string& suggested, bool dark)
{
    auto [tx, rx] = unbounded<PathAnswer>();
    auto answer = std::make_shared<Sender<PathAnswer>>(std::move(tx));
    const auto folder = start_folder(directory);
    auto own = [answer, folder, suggested, dark] {
        run_dialog(answer, dark, [folder, suggested](QFileDialog& d) {
            d.setAcceptMode(QFileDialog::AcceptSave);
            d.setFileMode(QFileDialog::AnyFile);
            d.setDirectory(QString::fromStdString(folder.string()));
            d.selectFile(QString::fromStdString(suggested));
        });
    };
    QVariantMap options;
    options.insert("current_name", QString::fromStdString(suggested));
    options.insert("current_folder", portal_path_bytes(folder));
    ask_portal(answer, "SaveFile", QStringLiteral("Save"), options, own);
    return std::move(rx);
}

} // namespace ui

#include "file_prompts.moc"
