/*
 * Owns the X11 CLIPBOARD selection through a tiny window and serves its text to other programs
 * from a worker thread. create connects, interns the atoms, makes the window and starts the
 * worker; offer_clipboard then stores the text and claims the selection. From there the worker
 * answers requests: a short text in one property, a long one piece by piece through INCR, driven
 * by the requestor's deletions. The caller's thread and the worker share the text, the ownership
 * flag and the transfer list under one mutex. Destroying the client stops the worker and drops the
 * connection, which ends the ownership.
 */
#include "widget-kit/clipboard/x11_clipboard.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace widget_kit::clipboard {

namespace {

    // Asks the server to create the atom if it does not exist yet (the 0 argument) and waits for
    // the answer. A failed request gives XCB_ATOM_NONE, which create checks for all the atoms at
    // once.
    xcb_atom_t intern(xcb_connection_t* c, const char* name)
    {
        auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // One long text on its way to one requestor, known by the window and property pair that its
    // deletion events carry.
    struct IncrTransfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        std::size_t sent;
        bool finished; // the closing empty chunk went out
    };

} // namespace

struct X11ClipboardClient::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, targets = 0, utf8 = 0, incr = 0, wake = 0;
    std::mutex lock; // guards `value` and `transfers`
    std::string value;
    // Set by offer_clipboard and cleared by the worker once another client takes the selection; it
    // is used under the lock as well.
    bool owned = false;
    std::vector<IncrTransfer> transfers;
    // Most bytes written to a property at once. The server states its limit in 4-byte units: 65535
    // units give 65535 * 4 - 64 = 262076 bytes, while a larger limit is capped at 262144. Set
    // before the worker starts and not changed after.
    std::size_t chunk = 0;
    std::thread worker;

    // The worker uses the connection, so it has to be joined before the disconnect. When create
    // fails early there is no worker, and only the connection is closed.
    ~Impl()
    {
        if (worker.joinable()) {
            // A client message to our own window wakes the worker, which then ends.
            xcb_client_message_event_t ev {};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = window;
            ev.type = wake;
            // With an empty event mask the server delivers the event to the client that created
            // the window, so the window needs no mask of its own.
            xcb_send_event(
                conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
            // xcb buffers requests; without the flush the message might not leave and the join
            // would wait for ever.
            xcb_flush(conn);
            worker.join();
        }
        if (conn)
            xcb_disconnect(conn);
    }

    void answer(const xcb_selection_request_event_t& req)
    {
        // Older clients send no property; the convention is to use the target atom as the property
        // name then.
        xcb_atom_t property = req.property == XCB_ATOM_NONE ? req.target : req.property;
        bool ok = false;
        {
            std::lock_guard guard(lock);
            if (req.selection == clipboard && owned) {
                if (req.target == targets) {
                    const xcb_atom_t list[] = { targets, utf8 };
                    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, property,
                        XCB_ATOM_ATOM, 32, 2, list);
                    ok = true;
                } else if (value.size() <= chunk) {
                    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, property, utf8,
                        8, std::uint32_t(value.size()), value.data());
                    ok = true;
                } else {
                    const std::uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
                    // Deletions on the requestor's window are reported to this connection only
                    // after it asks for them. This has to come before the INCR property is
                    // written, or the deletion that starts the transfer could be missed.
                    xcb_change_window_attributes(conn, req.requestor, XCB_CW_EVENT_MASK, mask);
                    const std::uint32_t size = std::uint32_t(value.size());
                    xcb_change_property(
                        conn, XCB_PROP_MODE_REPLACE, req.requestor, property, incr, 32, 1, &size);
                    transfers.push_back({ req.requestor, property, 0, false });
                    ok = true;
                }
            }
        }
        xcb_selection_notify_event_t note {};
        note.response_type = XCB_SELECTION_NOTIFY;
        note.time = req.time;
        note.requestor = req.requestor;
        note.selection = req.selection;
        note.target = req.target;
        // XCB_ATOM_NONE tells the requestor that it was refused, which happens for another
        // selection or once ownership is lost.
        note.property = ok ? property : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(
            conn, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
        xcb_flush(conn);
    }

    // The requestor deleted the property: the next chunk of an INCR transfer goes out.
    void continue_incr(const xcb_property_notify_event_t& ev)
    {
        if (ev.state != XCB_PROPERTY_DELETE)
            return;
        std::lock_guard guard(lock);
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->requestor != ev.window || it->property != ev.atom)
                continue;
            // The empty chunk has been taken too, which ends the transfer. The return matters,
            // since erase invalidates the iterator.
            if (it->finished) {
                transfers.erase(it);
                return;
            }
            // With a chunk of 262144 and a text of 600000 bytes, successive deletions send 262144,
            // 262144, 75712 and then 0 bytes; the empty one tells the requestor that the text is
            // complete. The inner min keeps the subtraction from wrapping below zero.
            const std::size_t n = std::min(chunk, value.size() - std::min(it->sent, value.size()));
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, it->requestor, it->property, utf8, 8,
                std::uint32_t(n), value.data() + it->sent);
            it->sent += n;
            if (n == 0)
                it->finished = true;
            xcb_flush(conn);
            return;
        }
    }

    void run()
    {
        // Returns null when the connection breaks, which ends the worker as well. Events are
        // allocated with malloc, hence the release through free.
        while (xcb_generic_event_t* raw = xcb_wait_for_event(conn)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> ev(raw, &std::free);
            // The top bit marks events sent by a client, as the wake message is; it has to be
            // masked off for the cases to match.
            switch (ev->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
                break;
            case XCB_PROPERTY_NOTIFY:
                continue_incr(*reinterpret_cast<xcb_property_notify_event_t*>(raw));
                break;
            case XCB_SELECTION_CLEAR: {
                // New requests are refused from now on, but a transfer already under way goes on,
                // as the text is kept.
                std::lock_guard guard(lock);
                owned = false;
                break;
            }
            case XCB_CLIENT_MESSAGE:
                if (reinterpret_cast<xcb_client_message_event_t*>(raw)->type == wake)
                    return;
                break;
            default:
                break;
            }
        }
    }
};

X11ClipboardClient::X11ClipboardClient(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
// Defined here because unique_ptr needs the complete Impl to delete it.
X11ClipboardClient::~X11ClipboardClient() = default;

tarvo_base::Result<std::unique_ptr<X11ClipboardClient>, std::string> X11ClipboardClient::create()
{
    auto impl = std::make_unique<Impl>();
    int screen_no = 0;
    impl->conn = xcb_connect(nullptr, &screen_no);
    // xcb_connect does not return null: a failed connection is still an object that must be
    // closed, which Impl's destructor does on this return.
    if (xcb_connection_has_error(impl->conn)) {
        const char* d = std::getenv("DISPLAY");
        return tarvo_base::fail(
            "cannot connect to the X server " + std::string(d ? d : "(DISPLAY unset)"));
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    // Walks to the screen the display name selects; rem reaches 0 when there is none with that
    // number.
    for (int i = 0; i < screen_no && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return tarvo_base::fail(std::string("the X server reports no screen"));
    impl->clipboard = intern(impl->conn, "CLIPBOARD");
    impl->targets = intern(impl->conn, "TARGETS");
    impl->utf8 = intern(impl->conn, "UTF8_STRING");
    impl->incr = intern(impl->conn, "INCR");
    impl->wake = intern(impl->conn, "_TORVANE_CLIPBOARD_WAKE");
    if (!impl->clipboard || !impl->targets || !impl->utf8 || !impl->incr || !impl->wake)
        return tarvo_base::fail(std::string("cannot intern the clipboard atoms"));
    // Texts above one chunk go through INCR; each write leaves room for the request header.
    impl->chunk = std::min<std::size_t>(
        std::size_t(xcb_get_maximum_request_length(impl->conn)) * 4 - 64, 256 * 1024);
    impl->window = xcb_generate_id(impl->conn);
    // The window is never mapped. It exists to own the selection and to receive events.
    xcb_create_window(impl->conn, XCB_COPY_FROM_PARENT, impl->window, it.data->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, it.data->root_visual, 0, nullptr);
    xcb_flush(impl->conn);
    // The Impl stays at the same heap address when its unique_ptr moves into the client, so the
    // worker's pointer remains good until the destructor has joined it.
    Impl* raw = impl.get();
    impl->worker = std::thread([raw] { raw->run(); });
    return std::unique_ptr<X11ClipboardClient>(new X11ClipboardClient(std::move(impl)));
}

tarvo_base::Result<void, std::string> X11ClipboardClient::offer_clipboard(std::string_view bytes)
{
    Impl& d = *impl_;
    {
        // The text has to be in place before the claim, because the worker may get a request as
        // soon as the server accepts it.
        std::lock_guard guard(d.lock);
        d.value.assign(bytes);
        d.owned = true;
    }
    xcb_set_selection_owner(d.conn, d.window, d.clipboard, XCB_CURRENT_TIME);
    // The claim itself has no reply, so only this query shows whether the server made our window
    // the owner.
    auto cookie = xcb_get_selection_owner(d.conn, d.clipboard);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(d.conn, cookie, nullptr), &std::free);
    if (!reply)
        return tarvo_base::fail(
            std::string("the X server did not answer the selection owner query"));
    if (reply->owner != d.window)
        return tarvo_base::fail(std::string("another client owns CLIPBOARD"));
    return {};
}

} // namespace widget_kit::clipboard
