// The X11 clipboard bridge against a real X server (Xvfb from scripts/test-servers): another
// client pastes what the bridge offers, large texts arrive through INCR, and a newer copy
// replaces the older one.

#include "testing/server_env.hpp"

#include "widget-kit/clipboard/clipboard.hpp"
#include "widget-kit/clipboard/x11_clipboard.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

using namespace widget_kit::clipboard;

namespace {

// Copies text with write_text_to_x11 and pastes it back over a second X connection, as another
// program would. Paster asks for the selection, waits for the answer and reads it from a property
// on its own window, in one piece or chunk by chunk. Both tests set DISPLAY before they copy, and
// the paster must be created after that because it finds the server through the same variable.
// Replies and events from xcb are allocated with malloc, so their owning pointer releases them
// with free.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A plain X client that pastes CLIPBOARD as UTF8_STRING, following INCR when offered.
class Paster {
public:
    Paster()
        : conn_(xcb_connect(nullptr, nullptr))
    {
        auto screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        // Property events have to be selected on this window, since in an INCR transfer they are
        // the only sign that a chunk has arrived.
        const std::uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        clipboard_ = atom("CLIPBOARD");
        utf8_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        targets_ = atom("TARGETS");
        prop_ = atom("WK_PASTE");
    }
    ~Paster() { xcb_disconnect(conn_); }

    // A target of 0 stands for UTF8_STRING. There is no value when the owner refuses the
    // conversion or an awaited event does not come in time.
    std::optional<std::string> paste(xcb_atom_t target = 0)
    {
        xcb_convert_selection(
            conn_, window_, clipboard_, target ? target : utf8_, prop_, XCB_CURRENT_TIME);
        // Requests are buffered on the client side, so without the flush the wait could begin
        // before the server had been asked.
        xcb_flush(conn_);
        auto note = wait_for(XCB_SELECTION_NOTIFY);
        if (!note
            || reinterpret_cast<xcb_selection_notify_event_t*>(note.get())->property
                == XCB_ATOM_NONE)
            return std::nullopt;
        // Reading also deletes the property, and for an INCR answer that deletion tells the owner
        // to send the first chunk.
        auto [type, data] = take_property();
        if (type != incr_)
            return data;
        std::string all;
        for (;;) { // each new value of the property is one chunk; the empty one ends the transfer
            auto ev = wait_for(XCB_PROPERTY_NOTIFY);
            if (!ev)
                return std::nullopt;
            // The deletions made by take_property() raise property events too. Reading after one
            // of those could find no property and be mistaken for the empty chunk that ends the
            // transfer.
            if (reinterpret_cast<xcb_property_notify_event_t*>(ev.get())->state
                != XCB_PROPERTY_NEW_VALUE)
                continue;
            auto [t, chunk] = take_property();
            if (chunk.empty())
                return all;
            all += chunk;
        }
    }
    xcb_atom_t targets() const { return targets_; }

private:
    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(
                conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return r->atom;
    }
    std::pair<xcb_atom_t, std::string> take_property()
    {
        // The 1 after the connection asks for deletion once the value is read. The length is in
        // 32-bit units, far more than these texts need, so one request gets the whole value.
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(conn_,
                xcb_get_property(conn_, 1, window_, prop_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 28),
                nullptr),
            &std::free);
        xcb_flush(conn_);
        if (!r)
            return { 0, {} };
        const char* v = static_cast<const char*>(xcb_get_property_value(r.get()));
        return { r->type, std::string(v, std::size_t(xcb_get_property_value_length(r.get()))) };
    }
    // Events of other types are dropped while waiting. That includes the property event of the
    // INCR announcement, which comes before the selection answer and must not count as a chunk.
    Reply<xcb_generic_event_t> wait_for(std::uint8_t type)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Events may already sit in xcb's own queue, where poll() on the socket would not
            // notice them, so the queue is emptied before sleeping.
            while (auto* ev = xcb_poll_for_event(conn_)) {
                Reply<xcb_generic_event_t> e(ev, &std::free);
                // The top bit marks events sent by another client, as the selection answer is, so
                // it is masked off before comparing.
                if ((e->response_type & 0x7f) == type)
                    return e;
            }
            pollfd fd { xcb_get_file_descriptor(conn_), POLLIN, 0 };
            ::poll(&fd, 1, 50);
        }
        return Reply<xcb_generic_event_t>(nullptr, &std::free);
    }
    xcb_connection_t* conn_;
    xcb_window_t window_;
    xcb_atom_t clipboard_, utf8_, incr_, targets_, prop_;
};

} // namespace

TEST(X11ClipboardBridge, SecondCopyOwnsClipboardAndLargeTextsUseIncr)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(write_text_to_x11("first"));
    ASSERT_TRUE(write_text_to_x11("second \xE2\x9C\x93"));
    Paster paster;
    EXPECT_EQ(paster.paste(), "second \xE2\x9C\x93");
    auto targets = paster.paste(paster.targets());
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->size(), 8u); // TARGETS and UTF8_STRING, 32 bits each

    std::string big(3 * 1024 * 1024, 'x');
    // Letters at every 997th byte break up the uniform text, so a lost or misplaced chunk shows in
    // the comparison.
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = char('a' + i % 26);
    ASSERT_TRUE(write_text_to_x11(big));
    EXPECT_EQ(paster.paste(), big);
}

TEST(X11ClipboardBridge, UnreachableDisplayIsReportedAndNothingIsOffered)
{
    setenv("DISPLAY", ":999", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_text_to_x11("lost"));
    std::string err = testing::internal::GetCapturedStderr();
    // Only the start of the message is fixed; the reason after the colon is left open.
    EXPECT_EQ(err.rfind("Failed to copy text through the X11 clipboard bridge: ", 0), 0u) << err;
}
