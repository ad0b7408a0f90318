// Platform services under the offscreen platform: appearance without a portal follows the
// palette, clipboard entries round-trip, Qt key presses become our keystrokes, and file prompts
// without a widgets application answer as cancelled instead of hanging.

#include "ui/platform.hpp"
#include "ui/qt_window.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <cstdlib>

namespace {

using namespace ui;

TEST(Appearance, WithoutAPortalThePaletteDecidesAndObserversHearChanges) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no session bus: no portal
  QPalette original = QGuiApplication::palette();
  QPalette light = original;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  QGuiApplication::setPalette(light);
  AppearanceWatcher w;
  EXPECT_FALSE(w.from_portal());
  EXPECT_EQ(w.appearance(), Appearance::Light);
  std::vector<Appearance> seen;
  auto sub = w.observe([&](Appearance a) { seen.push_back(a); });
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 34));
  QGuiApplication::setPalette(dark);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.appearance(), Appearance::Dark);
  sub.reset();
  QGuiApplication::setPalette(light);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.appearance(), Appearance::Light);
  EXPECT_EQ(seen, std::vector<Appearance>{Appearance::Dark});  // the dropped observer heard nothing more
  QGuiApplication::setPalette(original);
}

TEST(Appearance, PortalColourSchemes) {
  EXPECT_EQ(AppearanceWatcher::from_color_scheme(1), Appearance::Dark);
  EXPECT_EQ(AppearanceWatcher::from_color_scheme(2), Appearance::Light);
  EXPECT_EQ(AppearanceWatcher::from_color_scheme(0), std::nullopt);
  EXPECT_EQ(AppearanceWatcher::from_color_scheme(7), std::nullopt);
}

TEST(Clipboard, TextAndImageEntriesRoundTrip) {
  write_to_clipboard(ClipboardItem::with_text("ssh root@10.0.0.2 \xE2\x80\x94 ok"));
  auto item = read_from_clipboard();
  ASSERT_TRUE(item && item->text);
  EXPECT_EQ(*item->text, "ssh root@10.0.0.2 \xE2\x80\x94 ok");
  QImage img(3, 2, QImage::Format_ARGB32);
  img.fill(QColor(10, 200, 30));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  std::vector<std::byte> bytes(std::size_t(png.size()));
  std::memcpy(bytes.data(), png.constData(), bytes.size());
  write_to_clipboard(ClipboardItem::with_png(bytes));
  item = read_from_clipboard();
  ASSERT_TRUE(item && item->png);
  EXPECT_FALSE(item->text);
  QImage back = QImage::fromData(reinterpret_cast<const uchar*>(item->png->data()), int(item->png->size()), "PNG");
  EXPECT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixelColor(1, 1), QColor(10, 200, 30));
}

TEST(QtKeys, KeyPressesBecomeKeystrokes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    const char* want;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", "a", "a"},
      {Qt::Key_A, Qt::ShiftModifier, "A", "shift-a", "A"},
      {Qt::Key_A, Qt::ControlModifier, "\x01", "ctrl-a", std::nullopt},
      {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "\x14", "ctrl-shift-t", std::nullopt},
      {Qt::Key_PageDown, Qt::NoModifier, "", "pagedown", std::nullopt},
      {Qt::Key_F5, Qt::AltModifier, "", "alt-f5", std::nullopt},
      {Qt::Key_Return, Qt::NoModifier, "\r", "enter", std::nullopt},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", "shift-tab", std::nullopt},
      {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "ctrl-[", std::nullopt},
      {Qt::Key_Space, Qt::NoModifier, " ", "space", " "},
  };
  for (const auto& c : cases) {
    auto k = keystroke_from_qt(c.key, c.mods, c.text);
    ASSERT_TRUE(k) << c.want;
    auto want = Keystroke::parse(c.want);
    ASSERT_TRUE(want) << c.want;
    EXPECT_TRUE(k->same_as(*want)) << c.want << " got key " << k->key;
    EXPECT_EQ(k->key_char, c.typed) << c.want;
  }
  EXPECT_FALSE(keystroke_from_qt(0x01000000 + 0xffff, Qt::NoModifier, ""));  // a key we have no name for
}

TEST(PathPrompt, WithoutWidgetsTheAnswerIsCancelledAtOnce) {
  auto rx = prompt_for_paths({.files = true, .directories = false, .multiple = false, .prompt = "Import"});
  auto answer = rx.try_recv();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
}

}  // namespace
