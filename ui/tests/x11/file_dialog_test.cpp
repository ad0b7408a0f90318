// The program's own file dialog (the one shown where no desktop portal answers), in a widgets
// application on the test X server: names holding a right-to-left override or a line feed show
// as marks in its list, its completer's popup, its "File name" field and its closed folder
// menu, as every other place of the program shows them, while the name it opens (or saves
// under) is the file's own. What the folder menu draws is read from its painting. A screenshot of
// the dialog is saved.

#include "testing/server_env.hpp"

#include "ui/platform.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPaintEngine>
#include <QPixmap>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        QThread::msleep(5);
    }
    return done();
}

QFileDialog* shown_dialog()
{
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

/// What the view draws for the row: its delegate's text of the row's name.
QString drawn(QAbstractItemView& view, const QModelIndex& index)
{
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(index));
    if (!delegate)
        return {};
    return delegate->displayText(index.data(), QLocale());
}

/// A paint device that keeps the texts drawn on it, and draws nothing.
class DrawnTexts final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine_; }
    QString texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    struct Engine final : QPaintEngine {
        Engine()
            : QPaintEngine(AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts += item.text(); }
        Type type() const override { return User; }
        QString texts;
    };
    mutable Engine engine_;
};

struct Name {
    std::string file;
    /// A part of what the list must show for it.
    QString shown;
    /// What the list must not show.
    QString hidden;
};

TEST(FileDialog, NamesShowTheirControlsAsMarksAndOpenUnchanged)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    if (QCoreApplication::instance())
        GTEST_SKIP() << "another Qt application runs in this process";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus, so no portal: the program's own dialog answers.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/torvane-test-bus", 1);
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("ui-dialog-" + std::to_string(rd()));
    fs::create_directories(dir);
    const Name names[] = {
        { "id\u202etxt.exe", "id\u2066<U+202E>\u2069txt.exe", "\u202e" },
        { "two\nlines.txt", "two\u240alines.txt", "\n" },
        { "bell\x07.key", "bell\u2407.key", "\x07" },
    };
    for (const auto& n : names)
        std::ofstream(dir / n.file) << "x";
    static int argc = 1;
    static char name[] = "ui_dialog_x11_tests";
    static char* argv[] = { name, nullptr };
    {
        QApplication qt(argc, argv);
        auto answer = ui::prompt_for_paths({ true, false, false, "Open", dir, true });
        ASSERT_TRUE(pump_until([] { return shown_dialog() != nullptr; }));
        QFileDialog* dialog = shown_dialog();
        auto* list = dialog->findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(pump_until([&] {
            const auto root = list->rootIndex();
            return list->model() && list->model()->rowCount(root) == int(std::size(names));
        })) << "the dialog lists the folder";
        for (int row = 0; row < int(std::size(names)); ++row) {
            const auto index = list->model()->index(row, 0, list->rootIndex());
            const std::string file = index.data().toString().toStdString();
            const auto* n = std::find_if(
                std::begin(names), std::end(names), [&](const Name& x) { return x.file == file; });
            ASSERT_NE(n, std::end(names)) << "the model keeps the name as it is: " << file;
            const QString shown = drawn(*list, index);
            EXPECT_TRUE(shown.contains(n->shown)) << shown.toStdString();
            EXPECT_FALSE(shown.contains(n->hidden)) << shown.toStdString();
        }

        // A name chosen in the list shows in the "File name" field as the list shows it.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        // The list or the detail view, whichever shows, takes the focus from the field.
        QAbstractItemView* shown_view = list;
        if (!list->isVisible())
            shown_view = dialog->findChild<QTreeView*>("treeView");
        ASSERT_NE(shown_view, nullptr);
        shown_view->setFocus();
        ASSERT_TRUE(pump_until([&] { return shown_view->hasFocus(); }));
        for (int row = 0; row < int(std::size(names)); ++row) {
            const auto index = list->model()->index(row, 0, list->rootIndex());
            const std::string file = index.data().toString().toStdString();
            const auto* n = std::find_if(
                std::begin(names), std::end(names), [&](const Name& x) { return x.file == file; });
            list->setCurrentIndex(index);
            EXPECT_TRUE(edit->text().contains(n->shown)) << edit->text().toStdString();
            EXPECT_FALSE(edit->text().contains(n->hidden)) << edit->text().toStdString();
        }

        // The completer offers the name as the list shows it.
        QCompleter* completer = edit->completer();
        ASSERT_NE(completer, nullptr);
        edit->setFocus();
        completer->setCompletionPrefix(QString::fromStdString((dir / "id").string()));
        completer->complete();
        ASSERT_TRUE(pump_until([&] { return completer->completionCount() == 1; }));
        auto* popup = completer->popup();
        const auto offered = completer->completionModel()->index(0, 0);
        const QString shown = drawn(*popup, offered);
        EXPECT_TRUE(shown.contains(names[0].shown)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(names[0].hidden)) << shown.toStdString();
        popup->hide();
        {
            const auto shot = fs::path(UI_TEST_OUTPUT_DIR) / "file_dialog_names.png";
            fs::create_directories(shot.parent_path());
            dialog->grab().save(QString::fromStdString(shot.string()));
        }

        // The closed folder menu shows the folder's path marked.
        auto* menu = dialog->findChild<QComboBox*>("lookInCombo");
        ASSERT_NE(menu, nullptr);
        const Name folders[] = {
            { "in\u202eside", "in\u2066<U+202E>\u2069side", "\u202e" },
            { "two\nlines", "two\u240alines", "\n" },
        };
        for (const auto& f : folders) {
            fs::create_directories(dir / "folders" / f.file);
            const QString path = QString::fromStdString((dir / "folders" / f.file).string());
            dialog->setDirectory(path);
            ASSERT_TRUE(pump_until([&] { return menu->currentText().endsWith(path); }))
                << menu->currentText().toStdString();
            DrawnTexts drawn_menu;
            menu->render(&drawn_menu);
            const QString in_menu = drawn_menu.texts();
            EXPECT_TRUE(in_menu.contains(f.shown)) << in_menu.toStdString();
            EXPECT_FALSE(in_menu.contains(f.hidden)) << in_menu.toStdString();
            if (&f == &folders[0])
                dialog->grab().save(QString::fromStdString(
                    (fs::path(UI_TEST_OUTPUT_DIR) / "file_dialog_folder.png").string()));
        }
        dialog->setDirectory(QString::fromStdString(dir.string()));

        // Opening takes the file's own name, though the field shows it marked.
        edit->setText(QString::fromStdString(names[0].file));
        EXPECT_EQ(edit->text(), names[0].shown);
        static_cast<QDialog*>(dialog)->accept();
        std::optional<ui::PathAnswer> got;
        ASSERT_TRUE(pump_until([&] { return (got = answer.try_recv()).has_value(); }));
        ASSERT_TRUE(*got);
        EXPECT_EQ(**got, std::vector<fs::path> { dir / names[0].file });

        // Saving under a suggested name shows it marked and saves under the name itself.
        ASSERT_TRUE(pump_until([] { return shown_dialog() == nullptr; }));
        const std::string suggested = "new\u202etxt.exe";
        auto saved = ui::prompt_for_new_path(dir, suggested, true);
        ASSERT_TRUE(pump_until([] { return shown_dialog() != nullptr; }));
        QFileDialog* save = shown_dialog();
        auto* name_field = save->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name_field, nullptr);
        EXPECT_EQ(name_field->text(), QString::fromUtf8("new\u2066<U+202E>\u2069txt.exe"));
        static_cast<QDialog*>(save)->accept();
        ASSERT_TRUE(pump_until([&] { return (got = saved.try_recv()).has_value(); }));
        ASSERT_TRUE(*got);
        EXPECT_EQ(**got, std::vector<fs::path> { dir / suggested });
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
