#pragma once

// An X client of the test's own that owns a selection (CLIPBOARD by default) on the X server
// named by DISPLAY and answers other clients' requests from a thread of its own, as a program
// that misbehaves might: never at all, or with an offer of any size through INCR (the bytes
// made up as they are sent, so that a 1 GiB offer costs the test nothing), or with plain text
// or a picture. It counts what it was asked and what it sent.
// Threading: construct, configure and read the counters on the test's thread; the thread of
// its own answers until the owner is destroyed.

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace torvane_testing {

class X11ClipboardOwner {
public:
    enum class Answer : std::uint8_t {
        Never, // takes the selection and answers no request
        Text, // TARGETS and UTF8_STRING
        Png, // TARGETS and image/png
    };
    struct Offer {
        Answer answer = Answer::Text;
        std::string text {}; // what Text and Png give when `size` is 0
        std::uint64_t size = 0; // else this many bytes of 'x', made up as they go
        std::size_t chunk = 64 * 1024; // offers past this go through INCR in chunks this big
        bool hide_size = false; // INCR announces 0 bytes (a lower bound) and sends them all
        const char* selection = "CLIPBOARD";
    };

    explicit X11ClipboardOwner(Offer offer)
        : offer_(std::move(offer))
    {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        selection_ = atom(offer_.selection);
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        png_ = atom("image/png");
        incr_ = atom("INCR");
        xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
        auto reply = take(xcb_get_selection_owner_reply(
            conn_, xcb_get_selection_owner(conn_, selection_), nullptr));
        owns_ = reply && reply->owner == window_;
        thread_ = std::thread([this] { run(); });
    }
    ~X11ClipboardOwner()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (conn_)
            xcb_disconnect(conn_);
    }
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    /// Whether it took the selection.
    bool owns() const { return owns_; }
    /// Requests for the offer's data (TARGETS not counted).
    int data_requests() const { return data_requests_; }
    std::uint64_t bytes_sent() const { return bytes_sent_; }
    /// Whether another client took the selection since.
    bool lost() const { return lost_; }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::uint64_t sent = 0;
        bool done = false;
    };

    template <class T> static std::unique_ptr<T, decltype(&std::free)> take(T* p)
    {
        return std::unique_ptr<T, decltype(&std::free)>(p, &std::free);
    }
    xcb_atom_t atom(const char* name)
    {
        auto r = take(xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    std::uint64_t total() const { return offer_.size ? offer_.size : offer_.text.size(); }
    /// The bytes [at, at + n) of the offer.
    std::string piece(std::uint64_t at, std::size_t n) const
    {
        if (!offer_.size)
            return offer_.text.substr(std::size_t(at), n);
        return std::string(n, 'x');
    }

    void notify(const xcb_selection_request_event_t& r, xcb_atom_t property)
    {
        xcb_selection_notify_event_t n {};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = property;
        xcb_send_event(
            conn_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(conn_);
    }

    void answer(const xcb_selection_request_event_t& r)
    {
        if (offer_.answer == Answer::Never) {
            if (r.target != targets_)
                ++data_requests_;
            return;
        }
        const xcb_atom_t property = r.property == XCB_ATOM_NONE ? r.target : r.property;
        const xcb_atom_t type = offer_.answer == Answer::Png ? png_ : utf8_;
        if (r.target == targets_) {
            const xcb_atom_t list[] = { targets_, type };
            xcb_change_property(
                conn_, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
            return notify(r, property);
        }
        if (r.target != type)
            return notify(r, XCB_ATOM_NONE);
        ++data_requests_;
        if (total() <= offer_.chunk) {
            const std::string all = piece(0, std::size_t(total()));
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, r.requestor, property, type, 8,
                std::uint32_t(all.size()), all.data());
            bytes_sent_ += all.size();
            return notify(r, property);
        }
        const std::uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_change_window_attributes(conn_, r.requestor, XCB_CW_EVENT_MASK, mask);
        const std::uint32_t size
            = offer_.hide_size ? 0 : std::uint32_t(std::min<std::uint64_t>(total(), 0xffffffffu));
        xcb_change_property(
            conn_, XCB_PROP_MODE_REPLACE, r.requestor, property, incr_, 32, 1, &size);
        transfers_.push_back({ r.requestor, property, type });
        notify(r, property);
    }

    // The requestor deleted the property: the next chunk, or the empty one that ends it.
    void next_chunk(const xcb_property_notify_event_t& e)
    {
        if (e.state != XCB_PROPERTY_DELETE)
            return;
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != e.window || it->property != e.atom)
                continue;
            if (it->done) {
                transfers_.erase(it);
                return;
            }
            const std::size_t n
                = std::size_t(std::min<std::uint64_t>(offer_.chunk, total() - it->sent));
            const std::string bytes = piece(it->sent, n);
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type,
                8, std::uint32_t(n), bytes.data());
            xcb_flush(conn_);
            it->sent += n;
            bytes_sent_ += n;
            it->done = n == 0;
            return;
        }
    }

    void run()
    {
        while (!stop_) {
            xcb_generic_event_t* raw = xcb_poll_for_event(conn_);
            if (!raw) {
                if (xcb_connection_has_error(conn_))
                    return;
                pollfd p { xcb_get_file_descriptor(conn_), POLLIN, 0 };
                ::poll(&p, 1, 50);
                continue;
            }
            auto ev = take(raw);
            switch (raw->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
                break;
            case XCB_PROPERTY_NOTIFY:
                next_chunk(*reinterpret_cast<xcb_property_notify_event_t*>(raw));
                break;
            case XCB_SELECTION_CLEAR:
                lost_ = true;
                break;
            default:
                break;
            }
        }
    }

    Offer offer_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0, targets_ = 0, utf8_ = 0, png_ = 0, incr_ = 0;
    bool owns_ = false;
    std::vector<Transfer> transfers_; // the answering thread's own
    std::atomic<bool> stop_ { false };
    std::atomic<int> data_requests_ { 0 };
    std::atomic<std::uint64_t> bytes_sent_ { 0 };
    std::atomic<bool> lost_ { false };
    std::thread thread_;
};

} // namespace torvane_testing
