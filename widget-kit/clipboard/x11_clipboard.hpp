#pragma once

// An X11 client that owns the CLIPBOARD selection and serves it from a worker thread
// (TARGETS, UTF8_STRING, and INCR transfers for large texts), as ICCCM describes.
// Threading: create and offer on one thread; the worker answers other clients' requests.

#include "tarvo-base/result.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace widget_kit::clipboard {

class X11ClipboardClient {
public:
    /// Connects to the display named by DISPLAY and starts the worker.
    static tarvo_base::Result<std::unique_ptr<X11ClipboardClient>, std::string> create();
    ~X11ClipboardClient(); // shuts the worker down and closes the connection

    /// Records the bytes for CLIPBOARD and takes ownership; fails when another client owns it.
    tarvo_base::Result<void, std::string> offer_clipboard(std::string_view bytes);

    struct Impl;

private:
    explicit X11ClipboardClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace widget_kit::clipboard
