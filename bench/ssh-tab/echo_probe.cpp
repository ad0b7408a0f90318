// The screen side of the SSH tab benchmark, on the X server of DISPLAY.
//   ssh_tab_echo_probe box RRGGBB [LEAST]
//     prints the box "X0 Y0 X1 Y1" of the root window's pixels of exactly that colour (fails
//     when fewer than LEAST, default 200, match): where a terminal's green screen or a
//     dialog's button is.
//   ssh_tab_echo_probe echo X Y COUNT
//     keystroke to visible echo. The terminal runs a remote program that paints a block red on
//     the key "r" and green on "g". The probe waits for the pixel at X,Y to be green, then
//     COUNT times runs `xdotool key r` (or g, in turn) and times it until the pixel has the new
//     colour. Prints one line per key: the milliseconds until the pixel changed, and the
//     milliseconds xdotool itself took to exit (an upper bound of its share).

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Reply = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;
};

Reply image(const Screen& s, int x, int y, int w, int h)
{
    auto cookie = xcb_get_image(s.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.root, int16_t(x), int16_t(y),
        uint16_t(w), uint16_t(h), ~0u);
    return Reply(xcb_get_image_reply(s.c, cookie, nullptr), &std::free);
}

std::optional<Rgb> pixel(const Screen& s, int x, int y)
{
    auto reply = image(s, x, y, 1, 1);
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

int box(const Screen& s, unsigned long colour, int least)
{
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
    auto reply = image(s, 0, 0, s.width, s.height);
    if (!reply || xcb_get_image_data_length(reply.get()) < s.width * s.height * 4)
        return 1;
    const uint8_t* d = xcb_get_image_data(reply.get());
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1, n = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint8_t* p = d + (std::size_t(y) * std::size_t(s.width) + std::size_t(x)) * 4;
            if (p[2] == r && p[1] == g && p[0] == b) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
                ++n;
            }
        }
    if (n < least)
        return 1;
    std::printf("%d %d %d %d\n", x0, y0, x1, y1);
    return 0;
}

int echo(const Screen& s, int x, int y, int count)
{
    const auto start_bound = Clock::now() + std::chrono::seconds(30);
    while (!(pixel(s, x, y).transform(is_green).value_or(false))) {
        if (Clock::now() > start_bound) {
            std::fprintf(stderr, "the terminal never showed its green screen\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause(60, 110);
    for (int i = 0; i < count; ++i) {
        const bool to_red = i % 2 == 0;
        char xdotool[] = "xdotool", key[] = "key", r[] = "r", g[] = "g";
        char* args[] = { xdotool, key, to_red ? r : g, nullptr };
        const auto sent = Clock::now();
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, args, environ) != 0) {
            std::perror("xdotool");
            return 1;
        }
        std::optional<double> exited;
        auto ms = [&] {
            return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        };
        const auto bound = sent + std::chrono::seconds(5);
        for (;;) {
            if (auto p = pixel(s, x, y); p && (to_red ? is_red(*p) : is_green(*p)))
                break;
            if (Clock::now() > bound) {
                std::fprintf(stderr, "key %d: no echo within 5 s\n", i);
                return 1;
            }
            int status = 0;
            if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
                exited = ms();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double echoed = ms();
        if (!exited) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            exited = ms();
        }
        std::printf("%.3f %.3f\n", echoed, *exited);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "box" && argc >= 3) || (mode == "echo" && argc >= 5))) {
        std::fprintf(stderr, "usage: %s box RRGGBB [LEAST] | echo X Y COUNT\n", argv[0]);
        return 2;
    }
    int screen_number = 0;
    Screen s;
    s.c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(s.c)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(s.c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    s.root = it.data->root;
    s.width = it.data->width_in_pixels;
    s.height = it.data->height_in_pixels;
    const int rc = mode == "box"
        ? box(s, std::strtoul(argv[2], nullptr, 16), argc > 3 ? std::atoi(argv[3]) : 200)
        : echo(s, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    xcb_disconnect(s.c);
    return rc;
}
