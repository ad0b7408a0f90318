/*
 * Feeds user input into windows and settles the app around each event. TestApp::run_until_parked
 * alternates between draining the dispatcher and drawing dirty windows. The TestWindow methods
 * call it before an event, so the event meets a current frame, and after it, so a test can check
 * the outcome at once. Clicks and drags are put together from the single mouse events, while
 * committed text and pre-edit go straight to the window's input handler. clipboard_now needs no
 * TestApp and reads Qt's clipboard.
 */
#include "ui/testing/test_app.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ui {

TestApp::TestApp()
    : dispatcher_(std::make_shared<TestDispatcher>())
    , app_(std::make_unique<App>(dispatcher_))
{
}

TestApp::~TestApp()
{
    // The windows were built with a reference to the App, so they must go before it.
    windows_.clear();
    app_.reset();
}

void TestApp::run_until_parked()
{
    // Drawing can queue work (tooltips, observers) and work can dirty windows; both settle quickly.
    // A running animation's next frame waits for the clock to reach it, as on screen.
    for (int round = 0; round < 100; ++round) {
        dispatcher_->run_until_parked();
        bool drew = false;
        for (auto& w : windows_) {
            // A window waiting for its next animation frame does not count as drawn. Otherwise an
            // endless animation would keep the loop busy while the virtual clock stands still.
            if (!w->needs_redraw() || w->awaits_animation_frame(app_->now()))
                continue;
            w->draw();
            drew = true;
        }
        // Ends the loop once a round draws nothing. Windows that dirty themselves again after
        // every draw are cut off by the limit of 100 rounds instead.
        if (!drew)
            return;
    }
}

void TestApp::advance_clock(Duration d)
{
    // Work already queued runs at the old time first, so a timer it sets relative to now() counts
    // from before the move.
    run_until_parked();
    dispatcher_->advance_clock(d);
    run_until_parked();
}

std::vector<Window*> TestApp::windows() const
{
    // The pointers stay owned by the TestApp. Opening more windows does not invalidate them,
    // because the vector holds each Window through a unique_ptr.
    std::vector<Window*> out;
    for (auto& w : windows_)
        out.push_back(w.get());
    return out;
}

Bounds TestWindow::bounds_of(std::string_view id) const
{
    auto b = find(id);
    if (!b) {
        std::fprintf(
            stderr, "no element with id \"%.*s\" in the last frame\n", int(id.size()), id.data());
        // An empty rectangle far off the window: a click at its centre lands near (-1e6, -1e6)
        // instead of on some unrelated element.
        return Bounds { { -1e6f, -1e6f }, { 0, 0 } };
    }
    return *b;
}

void TestWindow::mouse_move(Point p, std::optional<MouseButton> pressed, Modifiers m)
{
    t_->run_until_parked();
    w_->dispatch_mouse(MouseMoveEvent { p, pressed, m });
    t_->run_until_parked();
}

void TestWindow::mouse_down(Point p, MouseButton b, Modifiers m)
{
    t_->run_until_parked();
    w_->dispatch_mouse(MouseDownEvent { b, p, m, 1 });
    t_->run_until_parked();
}

void TestWindow::mouse_up(Point p, MouseButton b, Modifiers m)
{
    t_->run_until_parked();
    w_->dispatch_mouse(MouseUpEvent { b, p, m, 1 });
    t_->run_until_parked();
}

void TestWindow::click_at(Point p, MouseButton b, Modifiers m)
{
    // The move comes first, so hover state is settled and drawn before the press, as with a real
    // pointer.
    mouse_move(p, std::nullopt, m);
    mouse_down(p, b, m);
    mouse_up(p, b, m);
}

void TestWindow::click_on(std::string_view id, MouseButton b, Modifiers m)
{
    // Settles before the lookup, since bounds_of reads the last frame and a pending redraw could
    // still move the element.
    t_->run_until_parked();
    click_at(bounds_of(id).center(), b, m);
}

void TestWindow::simulate_drag(std::string_view from_id, Point to, int steps)
{
    t_->run_until_parked();
    simulate_drag(bounds_of(from_id).center(), to, steps);
}

void TestWindow::simulate_drag(Point from, Point to, int steps)
{
    mouse_move(from);
    mouse_down(from);
    // Zero or negative steps become one, which keeps the division below valid and still gives one
    // move with the button held.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // Runs from 1/steps to 1. From x = 0 to x = 100 in 4 steps, the moves go to 25, 50, 75 and
        // 100.
        float f = float(i) / float(steps);
        mouse_move(
            { from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f }, MouseButton::Left);
    }
    mouse_up(to);
}

void TestWindow::simulate_scroll(Point at, Point delta, bool lines)
{
    // Puts the pointer over the target and settles, so the wheel event needs no settling of its
    // own beforehand.
    mouse_move(at);
    w_->dispatch_mouse(ScrollWheelEvent { at, delta, lines, {} });
    t_->run_until_parked();
}

namespace {

    // The text a chord types when it types any: printable keys without Ctrl, Alt or Super.
    std::optional<std::string> typed_text(const Keystroke& k)
    {
        if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform)
            return std::nullopt;
        if (k.key == "space")
            return " ";
        // Named keys such as "enter" are longer than one character and type nothing; "space" was
        // handled above.
        if (k.key.size() != 1)
            return std::nullopt;
        char c = k.key[0];
        // Shift changes letters only: shift-a types "A", but shift-1 still types "1", as no
        // keyboard layout is consulted.
        if (k.modifiers.shift && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        return std::string(1, c);
    }

} // namespace

void TestWindow::simulate_keystrokes(std::string_view chords)
{
    std::size_t i = 0;
    while (i < chords.size()) {
        std::size_t j = chords.find(' ', i);
        if (j == std::string_view::npos)
            j = chords.size();
        std::string_view chord = chords.substr(i, j - i);
        // Steps past the space. After the last chord j is the full length, so i goes beyond it and
        // the loop ends. Doubled spaces give empty chords, which are skipped.
        i = j + 1;
        if (chord.empty())
            continue;
        auto k = Keystroke::parse(chord);
        if (!k) {
            std::fprintf(stderr, "not a keystroke: \"%.*s\"\n", int(chord.size()), chord.data());
            continue;
        }
        // Filled in here so that the key event carries its text; chords that type nothing get
        // nullopt.
        k->key_char = typed_text(*k);
        t_->run_until_parked();
        w_->dispatch_key_down(*k);
        t_->run_until_parked();
    }
}

void TestWindow::simulate_input(std::string_view text)
{
    t_->run_until_parked();
    // Without an input handler the text is dropped silently. With one, the change runs inside an
    // App update, so its effects are flushed when that update ends.
    if (auto* h = w_->input_handler())
        w_->app().update([&](App&) { h->replace_text_in_range(std::nullopt, text); });
    t_->run_until_parked();
}

void TestWindow::simulate_ime(std::string_view preedit, std::optional<Range16> selection)
{
    t_->run_until_parked();
    if (auto* h = w_->input_handler())
        w_->app().update(
            [&](App&) { h->replace_and_mark_text_in_range(std::nullopt, preedit, selection); });
    t_->run_until_parked();
}

void TestWindow::simulate_file_drop(std::vector<std::filesystem::path> paths, Point at)
{
    t_->run_until_parked();
    w_->external_drag_enter(std::move(paths), at);
    // Settling between enter and drop lets the window react to the drag and redraw first. The
    // paths went in with the enter; the drop passes only the point.
    t_->run_until_parked();
    w_->external_drop(at);
    t_->run_until_parked();
}

bool TestWindow::simulate_close()
{
    t_->run_until_parked();
    // Only the answer is taken: the window stays in the TestApp even when it is true.
    bool close = w_->should_close();
    t_->run_until_parked();
    return close;
}

void TestWindow::save_png(const std::filesystem::path& path) const
{
    std::filesystem::create_directories(path.parent_path());
    w_->render_image().save(QString::fromStdString(path.string()), "PNG");
}

std::optional<ClipboardItem> clipboard_now()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    // Text wins over a picture, so an entry offering both comes back as text alone.
    if (data->hasText())
        return ClipboardItem::with_text(data->text().toStdString());
    std::optional<ClipboardImage> image;
    // Keeps the first image format that has data, in the order the clipboard lists them, with its
    // bytes unconverted.
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QStringLiteral("image/")))
            continue;
        QByteArray raw = data->data(format);
        if (raw.isEmpty())
            continue;
        ClipboardImage entry { format.toStdString(),
            std::vector<std::byte>(std::size_t(raw.size())) };
        std::memcpy(entry.bytes.data(), raw.constData(), entry.bytes.size());
        image = std::move(entry);
        break;
    }
    QByteArray png;
    // PNG bytes are taken as they are when offered; otherwise a decoded image is encoded to PNG
    // here.
    if (data->hasFormat("image/png")) {
        png = data->data("image/png");
    } else if (data->hasImage()) {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(data->imageData()).save(&buf, "PNG");
    }
    if (png.isEmpty() && !image)
        return std::nullopt;
    std::vector<std::byte> bytes(std::size_t(png.size()));
    if (!bytes.empty())
        std::memcpy(bytes.data(), png.constData(), bytes.size());
    // The item is built through with_png even when there are no PNG bytes. The field is then
    // reset, so a raw image without a PNG form does not look like an empty PNG.
    ClipboardItem item = ClipboardItem::with_png(std::move(bytes));
    if (png.isEmpty())
        item.png.reset();
    item.image = std::move(image);
    return item;
}

} // namespace ui
