#pragma once

// Reads an X11 selection (CLIPBOARD, PRIMARY or a drag's XdndSelection) as ICCCM describes,
// over a connection of its own and bounded: every answer of the selection's owner is awaited
// with a deadline, an INCR transfer is followed chunk by chunk and given up once it passes the
// byte limit, and each read asks through a fresh window, so that a late answer to an earlier
// read that was given up never lands in a later one.
// Threading: a reader belongs to the thread that calls it; read() blocks that thread (a worker,
// never the UI thread) for at most the read's deadline.

#include "tarvo-base/result.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::x11 {

/// What a read takes: text, text or else a picture, the list of dropped files, or only whether
/// text is offered at all.
enum class SelectionWant : std::uint8_t { Text, TextOrImage, UriList, TextOffered };

struct SelectionLimits {
    /// The most bytes the read takes; a larger offer is not read past this.
    std::size_t max_bytes = 0;
    /// How long each answer of the owner may take.
    std::chrono::milliseconds answer_timeout { 2000 };
    /// How long the whole read may take, however the owner paces its answers.
    std::chrono::milliseconds total_timeout { 10000 };
};

enum class SelectionFailure : std::uint8_t {
    NoAnswer, // the owner did not answer in time, or the X connection failed
    TooLarge, // the offer passes max_bytes
};

struct SelectionOutcome {
    /// The target read ("UTF8_STRING", "image/png", ...) and its bytes: text targets as UTF-8.
    std::optional<std::string> target;
    std::string bytes;
    /// For TextOffered: whether the owner lists a text target.
    bool text_offered = false;
    std::optional<SelectionFailure> failure;
    /// The size the owner announced (an INCR lower bound, or the property's size); 0 when it
    /// announced none.
    std::uint64_t offered = 0;
};

class SelectionReader {
public:
    /// Connects to the display named by `display` (DISPLAY when null).
    static tarvo_base::Result<std::unique_ptr<SelectionReader>, std::string> connect(
        const char* display = nullptr);
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    /// Reads the selection named `selection` ("CLIPBOARD", "PRIMARY", "XdndSelection"). An
    /// empty selection (no owner), or one offering nothing of the kind wanted, gives an outcome
    /// without target and without failure.
    SelectionOutcome read(
        std::string_view selection, SelectionWant want, const SelectionLimits& limits);
    /// Whether the connection to the X server still works.
    bool usable() const;
    /// A descriptor that, once readable, ends the read under way and every later one (no
    /// answer): how the thread that reads is stopped.
    void set_stop_fd(int fd);

    struct Impl;

private:
    explicit SelectionReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

/// The picture targets a paste takes, in order of preference.
const std::vector<std::string_view>& image_targets();

/// Latin-1 bytes (the STRING target) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

} // namespace ui::x11
