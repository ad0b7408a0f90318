// Times how long a terminal window takes to show the last byte of a stream. The terminal runs
// a script that clears its screen to green, waits for a line on a FIFO, writes the stream and
// then clears the screen to red. The probe watches one pixel of the X server's root window:
// once it is green it waits a moment (the window settles), writes the line (the start), and
// prints the seconds until the pixel is red, that is until the frame with the stream's end
// has reached the X server.
//   terminal_view_draw_probe X Y FIFO [TIMEOUT_SECONDS]

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

std::optional<Rgb> pixel(xcb_connection_t* c, xcb_window_t root, int x, int y)
{
    auto cookie
        = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(c, cookie, nullptr), &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return std::nullopt;
    const uint8_t* d = xcb_get_image_data(reply.get());
    return Rgb { d[2], d[1], d[0] }; // 24-bit TrueColor, little-endian BGRX
}

bool is_green(Rgb p)
{
    return p.g > 200 && p.r < 60 && p.b < 60;
}
bool is_red(Rgb p)
{
    return p.r > 200 && p.g < 60 && p.b < 60;
}

template <class Pred>
bool wait_for(
    xcb_connection_t* c, xcb_window_t root, int x, int y, Pred pred, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        if (auto p = pixel(c, root, x, y); p && pred(*p))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y FIFO [TIMEOUT_SECONDS]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int timeout = argc > 4 ? std::atoi(argv[4]) : 120;
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    if (!wait_for(c, root, x, y, is_green, Clock::now() + std::chrono::seconds(30))) {
        std::fprintf(stderr, "the terminal never showed its green start screen\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fd = ::open(argv[3], O_WRONLY);
    if (fd < 0) {
        std::perror("open fifo");
        return 1;
    }
    const auto start = Clock::now();
    if (::write(fd, "\n", 1) != 1) {
        std::perror("write fifo");
        return 1;
    }
    ::close(fd);
    if (!wait_for(c, root, x, y, is_red, start + std::chrono::seconds(timeout))) {
        std::fprintf(stderr, "the terminal did not show the end of the stream in %d s\n", timeout);
        return 1;
    }
    std::printf("%.4f\n", std::chrono::duration<double>(Clock::now() - start).count());
    xcb_disconnect(c);
    return 0;
}
