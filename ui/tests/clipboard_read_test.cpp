// Reading the clipboard for a paste through the UI framework (this program owns it, so it is
// read where it is), and the local files of a drag's list.

#include "ui/clipboard_read.hpp"
#include "ui/testing/test_app.hpp"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ui;

// The framework's clipboard as a paste reads it (this program owns it, so it is read where it
// is): the text first, else the picture, each within the bound; the answer comes later, from
// the dispatcher.
TEST(Clipboard, APasteTakesTheTextOrThePictureWithinItsBound)
{
    TestApp t;
    auto read = [&](ClipboardWant want, std::size_t most) {
        std::optional<ClipboardRead> out;
        read_clipboard({ want, most }, [&](ClipboardRead r) { out = std::move(r); });
        EXPECT_FALSE(out) << "answered inside the call";
        t.run_until_parked();
        EXPECT_TRUE(out);
        return out.value_or(ClipboardRead {});
    };
    const std::string text = "ssh root@10.0.0.2 \xE2\x80\x94 ok";
    write_to_clipboard(ClipboardItem::with_text(text));
    auto got = read(ClipboardWant::Text, 64);
    ASSERT_TRUE(got.item && got.item->text);
    EXPECT_EQ(*got.item->text, text);
    got = read(ClipboardWant::Text, 10);
    EXPECT_EQ(got.failure, ClipboardFailure::TooLarge);
    EXPECT_FALSE(got.item);

    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    std::vector<std::byte> bytes(std::size_t(png.size()));
    std::memcpy(bytes.data(), png.constData(), bytes.size());
    write_to_clipboard(ClipboardItem::with_png(bytes));
    got = read(ClipboardWant::Text, 1 << 20);
    EXPECT_FALSE(got.item) << "a picture is no text";
    EXPECT_FALSE(got.failure);
    got = read(ClipboardWant::TextOrImage, 1 << 20);
    ASSERT_TRUE(got.item && got.item->png);
    QImage back = QImage::fromData(
        reinterpret_cast<const uchar*>(got.item->png->data()), int(got.item->png->size()), "PNG");
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(10, 200, 30));
    got = read(ClipboardWant::TextOrImage, bytes.size() - 1);
    EXPECT_EQ(got.failure, ClipboardFailure::TooLarge);
    EXPECT_EQ(got.offered, bytes.size());
}

TEST(Clipboard, TheLocalFilesOfAUriList)
{
    const auto paths = local_paths_of_uri_list(
        "# a comment\r\nfile:///tmp/a%20b.txt\r\nhttps://example.com/x\nfile:///no-line-end");
    EXPECT_EQ(paths, (std::vector<std::filesystem::path> { "/tmp/a b.txt", "/no-line-end" }));
}

} // namespace
