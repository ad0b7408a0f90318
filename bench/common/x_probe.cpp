// The screen side of the window benchmarks, on the X server of DISPLAY: one long-lived process
// that sends keys through the XTest extension (as a keyboard does: the X server hands them to
// the focused window) and sees what the windows draw through the Damage extension (an event
// when something is drawn on the screen; the pixel that matters is read only then). Nothing is
// started per key and nothing polls: both sides of a comparison pay the same small cost.
//   x_probe box RRGGBB [LEAST]
//     prints the box "X0 Y0 X1 Y1" of the screen's pixels of exactly that colour (fails when
//     fewer than LEAST, default 200, match): where a terminal's green screen or a button is.
//   x_probe echo X Y COUNT
//     key to visible echo. The focused terminal runs a program that paints a block red on the
//     key "r" and green on "g". Once the pixel at X,Y is green, COUNT times: the key goes out
//     and the time runs until a drawing leaves the pixel in the new colour. One line per key:
//     milliseconds.
//   x_probe prompt X0 Y0 X1 Y1 COUNT
//     a character's echo at a shell prompt. The box holds the cell after the prompt and the
//     one after it (where the cursor goes). The probe learns the box's pixels with the
//     character typed (untimed: the key "m", then the box still for 150 ms, less than a
//     blinking cursor stays lit after a key) and after a
//     BackSpace, then COUNT times sends "m" and BackSpace in turn and times each until a
//     drawing leaves the box exactly as learnt for it: the character and the cursor both
//     drawn, however many frames that takes. One line per key: milliseconds.
//   x_probe stream X Y FIFO [TIMEOUT_SECONDS]
//     a terminal's stream until its last byte is on the screen. The terminal clears its screen
//     to green, waits for a line on FIFO, writes the stream, then clears its screen to red.
//     Once the pixel is green the probe writes the line and prints the seconds until a drawing
//     leaves the pixel red.
//   x_probe keys X0 Y0 X1 Y1 QUIET_MS KEY...
//     each KEY (a character, or BackSpace, Return, Escape, Tab; "ctrl+" before one holds
//     Control with it, "shift+" Shift) to the focused window, once
//     the screen has been still for QUIET_MS, and the time until its first drawing anywhere
//     (the echo) or the last drawing inside the box that follows it before the box stays
//     still for QUIET_MS, whichever is later: the whole answer to the key, however many
//     frames it takes. Later drawings outside the box (a caret blinking above it on its own
//     clock) neither count nor hold the wait. One line per key: milliseconds. Keys are 60 to
//     110 ms apart (a typist's pace) after the stillness.
//   x_probe start TIMEOUT_SECONDS QUIET_MS PROGRAM [ARG...]
//     start-up to the first drawing. With the screen watched (and nothing else drawing on it),
//     starts PROGRAM with the probe's environment and its output on the probe's stderr; the
//     time runs from just before the start to the first drawing inside the first top-level
//     window it maps, and to the last drawing there before the window stays still for
//     QUIET_MS. Then the program is ended (SIGTERM, SIGKILL after 5 s). One line:
//     "FIRST_MS STILL_MS WIDTHxHEIGHT".

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Reply = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool meets(const xcb_rectangle_t& r) const
    {
        return r.x <= x1 && r.y <= y1 && r.x + r.width > x0 && r.y + r.height > y0;
    }
};

struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;
    xcb_damage_damage_t damage = 0;
    uint8_t damage_event = 0; // the first event code of the Damage extension
    xcb_key_symbols_t* keysyms = nullptr;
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

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

/// Starts watching the whole screen: a damage object on the root window with its inferiors.
/// At `NON_EMPTY` it reports each time the damage goes from empty to not empty (the probe
/// empties it as it reads), so a window that draws a lot costs the X server no more events
/// than one that draws little; but such an event's area is the whole screen. `BOUNDING_BOX`
/// reports each time the drawn bounds grow, with those bounds: where a drawing was.
bool watch(Screen& s, xcb_damage_report_level_t level)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s.c, &xcb_damage_id);
    if (!ext || !ext->present) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return false;
    }
    s.damage_event = ext->first_event;
    std::free(xcb_damage_query_version_reply(s.c, xcb_damage_query_version(s.c, 1, 1), nullptr));
    s.damage = xcb_generate_id(s.c);
    xcb_damage_create(s.c, s.damage, s.root, level);
    xcb_flush(s.c);
    return true;
}

/// Waits until `deadline` for damage; on damage empties it and returns the event's area (see
/// `watch`), which may be smaller than all that was drawn since it was last emptied.
std::optional<xcb_rectangle_t> next_damage(const Screen& s, Clock::time_point deadline)
{
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(s.c)) {
            const bool damage = (e->response_type & 0x7f) == s.damage_event + XCB_DAMAGE_NOTIFY;
            xcb_rectangle_t area {};
            if (damage)
                area = reinterpret_cast<xcb_damage_notify_event_t*>(e)->area;
            std::free(e);
            if (damage) {
                xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
                xcb_flush(s.c);
                return area;
            }
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero() || xcb_connection_has_error(s.c))
            return std::nullopt;
        pollfd p { xcb_get_file_descriptor(s.c), POLLIN, 0 };
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        ::poll(&p, 1, int(std::min<long long>(ms, 1000)));
    }
}

/// Waits until `deadline` for the pixel at x,y to satisfy `pred`, reading it after each damage.
template <class Pred>
bool wait_pixel(const Screen& s, int x, int y, Pred pred, Clock::time_point deadline)
{
    // Emptied before the first read: whatever is drawn after the read is reported.
    xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
    for (;;) {
        if (auto p = pixel(s, x, y); p && pred(*p))
            return true;
        if (!next_damage(s, deadline))
            return false;
    }
}

std::optional<xcb_keycode_t> keycode_of(const Screen& s, xcb_keysym_t sym)
{
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(s.keysyms, sym);
    if (!codes || !*codes) {
        std::free(codes);
        std::fprintf(stderr, "no key for keysym 0x%x\n", sym);
        return std::nullopt;
    }
    const xcb_keycode_t code = codes[0];
    std::free(codes);
    return code;
}

/// The key, with Control held around it when `ctrl` and Shift when `shift`.
bool send_key(const Screen& s, xcb_keysym_t sym, bool ctrl = false, bool shift = false)
{
    const auto code = keycode_of(s, sym);
    const auto control = ctrl ? keycode_of(s, 0xffe3) : std::optional<xcb_keycode_t>(0);
    const auto shifted = shift ? keycode_of(s, 0xffe1) : std::optional<xcb_keycode_t>(0);
    if (!code || !control || !shifted)
        return false;
    if (ctrl)
        xcb_test_fake_input(s.c, XCB_KEY_PRESS, *control, XCB_CURRENT_TIME, s.root, 0, 0, 0);
    if (shift)
        xcb_test_fake_input(s.c, XCB_KEY_PRESS, *shifted, XCB_CURRENT_TIME, s.root, 0, 0, 0);
    xcb_test_fake_input(s.c, XCB_KEY_PRESS, *code, XCB_CURRENT_TIME, s.root, 0, 0, 0);
    xcb_test_fake_input(s.c, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, s.root, 0, 0, 0);
    if (shift)
        xcb_test_fake_input(s.c, XCB_KEY_RELEASE, *shifted, XCB_CURRENT_TIME, s.root, 0, 0, 0);
    if (ctrl)
        xcb_test_fake_input(s.c, XCB_KEY_RELEASE, *control, XCB_CURRENT_TIME, s.root, 0, 0, 0);
    xcb_flush(s.c);
    return true;
}

std::optional<xcb_keysym_t> keysym_of(const std::string& name)
{
    static const std::pair<const char*, xcb_keysym_t> named[]
        = { { "BackSpace", 0xff08 }, { "Return", 0xff0d }, { "Escape", 0xff1b }, { "Tab", 0xff09 },
              { "space", 0x20 }, { "minus", 0x2d } };
    for (auto& [n, sym] : named)
        if (name == n)
            return sym;
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7f)
        return xcb_keysym_t(static_cast<unsigned char>(name[0])); // Latin-1 keysyms
    return std::nullopt;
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

/// A typist's pause between keys.
void pause_between_keys(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pause(60, 110);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
}

int echo(Screen& s, int x, int y, int count)
{
    if (!wait_pixel(s, x, y, is_green, Clock::now() + std::chrono::seconds(30))) {
        std::fprintf(stderr, "the terminal never showed its green screen\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
        const bool to_red = i % 2 == 0;
        // Whatever was drawn before the key is forgotten, so the first damage after it counts.
        xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
        const auto sent = Clock::now();
        if (!send_key(s, to_red ? 'r' : 'g'))
            return 1;
        const auto bound = sent + std::chrono::seconds(5);
        for (;;) {
            if (!next_damage(s, bound)) {
                std::fprintf(stderr, "key %d: no echo within 5 s\n", i);
                return 1;
            }
            if (auto p = pixel(s, x, y); p && (to_red ? is_red(*p) : is_green(*p)))
                break;
        }
        std::printf("%.3f\n", ms_between(sent, Clock::now()));
        std::fflush(stdout);
        pause_between_keys(rng);
    }
    return 0;
}

using Pixels = std::vector<uint8_t>;

Pixels pixels(const Screen& s, const Box& b)
{
    auto reply = image(s, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    if (!reply)
        return {};
    const uint8_t* d = xcb_get_image_data(reply.get());
    Pixels p(d, d + xcb_get_image_data_length(reply.get()));
    for (std::size_t i = 3; i < p.size(); i += 4)
        p[i] = 0; // the padding byte of BGRX carries nothing
    return p;
}

/// Waits until the box's pixels have stayed as they are for `quiet`; returns them (empty when
/// the deadline passed first).
Pixels settled(
    const Screen& s, const Box& b, std::chrono::milliseconds quiet, Clock::time_point deadline)
{
    Pixels last = pixels(s, b);
    for (auto still = Clock::now() + quiet; Clock::now() < deadline;) {
        if (!next_damage(s, std::min(still, deadline))) {
            if (Clock::now() >= still)
                return last;
            continue;
        }
        if (Pixels now = pixels(s, b); now != last) {
            last = std::move(now);
            still = Clock::now() + quiet;
        }
    }
    return {};
}

int prompt(Screen& s, Box b, int count)
{
    constexpr xcb_keysym_t typed = 'm', erase = 0xff08;
    // Shorter than a cursor's steady time after a key, so a blinking cursor is learnt lit.
    const auto quiet = std::chrono::milliseconds(150);
    const auto learn
        = [&] { return settled(s, b, quiet, Clock::now() + std::chrono::seconds(10)); };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Pixels before = learn();
    if (before.empty() || !send_key(s, typed))
        return 1;
    const Pixels shown = learn();
    if (shown.empty() || shown == before) {
        std::fprintf(stderr, "the typed character did not show in the box\n");
        return 1;
    }
    if (!send_key(s, erase))
        return 1;
    const Pixels empty = learn();
    if (empty.empty() || empty == shown) {
        std::fprintf(stderr, "BackSpace did not erase the typed character\n");
        return 1;
    }
    std::mt19937 rng(13);
    for (int i = 0; i < count; ++i) {
        const bool type = i % 2 == 0;
        const Pixels& want = type ? shown : empty;
        xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
        const auto sent = Clock::now();
        if (!send_key(s, type ? typed : erase))
            return 1;
        const auto bound = sent + std::chrono::seconds(5);
        for (;;) {
            if (!next_damage(s, bound)) {
                std::fprintf(stderr, "key %d: no echo within 5 s\n", i);
                return 1;
            }
            if (pixels(s, b) == want)
                break;
        }
        std::printf("%.3f\n", ms_between(sent, Clock::now()));
        std::fflush(stdout);
        pause_between_keys(rng);
    }
    return 0;
}

int stream(Screen& s, int x, int y, const char* fifo, int timeout)
{
    if (!wait_pixel(s, x, y, is_green, Clock::now() + std::chrono::seconds(30))) {
        std::fprintf(stderr, "the terminal never showed its green start screen\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fd = ::open(fifo, O_WRONLY);
    if (fd < 0) {
        std::perror("open fifo");
        return 1;
    }
    xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
    const auto start = Clock::now();
    if (::write(fd, "\n", 1) != 1) {
        std::perror("write fifo");
        return 1;
    }
    ::close(fd);
    if (!wait_pixel(s, x, y, is_red, start + std::chrono::seconds(timeout))) {
        std::fprintf(stderr, "the terminal did not show the end of the stream in %d s\n", timeout);
        return 1;
    }
    std::printf("%.4f\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

int keys(Screen& s, Box area, int quiet_ms, const std::vector<std::string>& names)
{
    struct Key {
        xcb_keysym_t sym;
        bool ctrl;
        bool shift;
    };
    std::vector<Key> syms;
    for (const auto& n : names) {
        std::string_view rest = n;
        bool ctrl = false, shift = false;
        for (bool more = true; more;) {
            more = false;
            if (rest.starts_with("ctrl+"))
                ctrl = more = true, rest.remove_prefix(5);
            if (rest.starts_with("shift+"))
                shift = more = true, rest.remove_prefix(6);
        }
        auto sym = keysym_of(std::string(rest));
        if (!sym) {
            std::fprintf(stderr, "unknown key %s\n", n.c_str());
            return 2;
        }
        syms.push_back({ *sym, ctrl, shift });
    }
    const auto quiet = std::chrono::milliseconds(quiet_ms);
    std::mt19937 rng(11);
    for (std::size_t i = 0; i < syms.size(); ++i) {
        // Still for a moment before the key, so what is drawn after it answers the key.
        for (auto still = Clock::now() + quiet; next_damage(s, still);)
            still = Clock::now() + quiet;
        const auto sent = Clock::now();
        if (!send_key(s, syms[i].sym, syms[i].ctrl, syms[i].shift))
            return 1;
        std::optional<Clock::time_point> last;
        auto until = sent + std::chrono::seconds(5);
        while (auto r = next_damage(s, until)) {
            // The first drawing is the key's echo, wherever it is; after it only the box's.
            if (last && !area.meets(*r))
                continue;
            last = Clock::now();
            until = *last + quiet;
        }
        if (!last) {
            std::fprintf(stderr, "key %zu (%s): nothing drawn within 5 s\n", i, names[i].c_str());
            return 1;
        }
        std::printf("%.3f\n", ms_between(sent, *last));
        std::fflush(stdout);
        pause_between_keys(rng);
    }
    return 0;
}

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

/// Waits until `deadline` for any event.
Event next_event(const Screen& s, Clock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(s.c))
            return Event(e, &std::free);
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero() || xcb_connection_has_error(s.c))
            return Event(nullptr, &std::free);
        pollfd p { xcb_get_file_descriptor(s.c), POLLIN, 0 };
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        ::poll(&p, 1, int(std::min<long long>(ms, 1000)));
    }
}

/// The area of a damage event (emptying the damage, so the next drawing is reported too).
std::optional<xcb_rectangle_t> damage_area(const Screen& s, const xcb_generic_event_t& e)
{
    if ((e.response_type & 0x7f) != s.damage_event + XCB_DAMAGE_NOTIFY)
        return std::nullopt;
    xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
    xcb_flush(s.c);
    return reinterpret_cast<const xcb_damage_notify_event_t&>(e).area;
}

/// The box of the first window mapped on the root from now on, in root coordinates.
std::optional<Box> first_mapped(const Screen& s, Clock::time_point deadline)
{
    while (auto e = next_event(s, deadline)) {
        if ((e->response_type & 0x7f) != XCB_MAP_NOTIFY)
            continue;
        const auto window = reinterpret_cast<xcb_map_notify_event_t*>(e.get())->window;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(s.c, xcb_get_geometry(s.c, window), nullptr), &std::free);
        if (!g)
            continue; // gone already
        return Box { g->x, g->y, g->x + g->width - 1, g->y + g->height - 1 };
    }
    return std::nullopt;
}

/// Ends the program: SIGTERM, and SIGKILL when it is still there after 5 s.
void end_program(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto bound = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > bound) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/// Starts the program with its output on stderr; its pid, or 0 when it could not start.
pid_t spawn(char** program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program[0], &actions, nullptr, program, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0)
        return pid;
    std::fprintf(stderr, "cannot start %s: %s\n", program[0], std::strerror(rc));
    return 0;
}

/// Times a program's start to its window's first drawing and to the drawing's end.
int start_up(Screen& s, int timeout, int quiet_ms, char** program)
{
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(s.c, s.root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(s.c, xcb_get_input_focus(s.c), nullptr)); // a round trip
    while (next_event(s, Clock::now())) { } // whatever was drawn before the start is forgotten
    xcb_damage_subtract(s.c, s.damage, XCB_NONE, XCB_NONE);
    xcb_flush(s.c);
    const auto t0 = Clock::now();
    const pid_t pid = spawn(program);
    if (pid == 0)
        return 1;
    const auto deadline = t0 + std::chrono::seconds(timeout);
    auto window = first_mapped(s, deadline);
    std::optional<Clock::time_point> first, last;
    auto until = deadline;
    while (window) {
        auto e = next_event(s, until);
        if (!e)
            break;
        auto area = damage_area(s, *e);
        if (!area || !window->meets(*area))
            continue;
        last = Clock::now();
        first = first.value_or(*last);
        until = std::min(deadline, *last + std::chrono::milliseconds(quiet_ms));
    }
    end_program(pid);
    if (!first) {
        std::fprintf(stderr, "%s: %s within %d s\n", program[0],
            window ? "nothing drawn in its window" : "no window mapped", timeout);
        return 1;
    }
    std::printf("%.3f %.3f %dx%d\n", ms_between(t0, *first), ms_between(t0, *last),
        window->x1 - window->x0 + 1, window->y1 - window->y0 + 1);
    return 0;
}

int usage(const char* self)
{
    std::fprintf(stderr,
        "usage: %s box RRGGBB [LEAST] | echo X Y COUNT | prompt X0 Y0 X1 Y1 COUNT | stream X Y "
        "FIFO [TIMEOUT] | keys X0 Y0 "
        "X1 Y1 QUIET_MS KEY... | start TIMEOUT QUIET_MS PROGRAM [ARG...]\n",
        self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "box" && argc >= 3) || (mode == "echo" && argc >= 5)
            || (mode == "prompt" && argc >= 7) || (mode == "stream" && argc >= 5)
            || (mode == "keys" && argc >= 8) || (mode == "start" && argc >= 5)))
        return usage(argv[0]);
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
    // Only the keys and the start ask where a drawing was; the pixel modes read the pixel after
    // each event.
    const auto level = mode == "keys" || mode == "start" ? XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX
                                                         : XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY;
    int rc = 1;
    if (mode == "box") {
        rc = box(s, std::strtoul(argv[2], nullptr, 16), argc > 3 ? std::atoi(argv[3]) : 200);
    } else if (mode == "start") {
        if (watch(s, level))
            rc = start_up(s, std::atoi(argv[2]), std::atoi(argv[3]), argv + 4);
    } else if (watch(s, level)) {
        s.keysyms = xcb_key_symbols_alloc(s.c);
        const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
        if (mode == "echo")
            rc = echo(s, x, y, std::atoi(argv[4]));
        else if (mode == "prompt")
            rc = prompt(s, { x, y, std::atoi(argv[4]), std::atoi(argv[5]) }, std::atoi(argv[6]));
        else if (mode == "stream")
            rc = stream(s, x, y, argv[4], argc > 5 ? std::atoi(argv[5]) : 120);
        else
            rc = keys(s, { x, y, std::atoi(argv[4]), std::atoi(argv[5]) }, std::atoi(argv[6]),
                std::vector<std::string>(argv + 7, argv + argc));
        xcb_key_symbols_free(s.keysyms);
    }
    xcb_disconnect(s.c);
    return rc;
}
