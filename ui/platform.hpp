#pragma once

// Platform services beside the windows: system appearance (the desktop portal's colour scheme,
// else the palette) with observers, the clipboard with text and image entries, file open and
// save prompts answered asynchronously, and opening URLs and files with the desktop.
// Threading: UI thread only.

#include "ui/channel.hpp"
#include "ui/color.hpp"
#include "ui/subscription.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class Appearance : std::uint8_t { Light, Dark };

/// Reads the appearance once at construction and follows its changes until destroyed.
class AppearanceWatcher {
public:
    AppearanceWatcher();
    ~AppearanceWatcher();
    AppearanceWatcher(const AppearanceWatcher&) = delete;
    AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

    Appearance appearance() const { return current_; }
    /// Where the value came from: the desktop portal, or the palette when no portal answered.
    bool from_portal() const { return from_portal_; }
    /// f runs with the new appearance whenever it changes.
    Subscription observe(std::function<void(Appearance)> f);

    /// The colour-scheme number of the portal (1 dark, 2 light, 0 no preference) as an appearance.
    static std::optional<Appearance> from_color_scheme(std::uint32_t scheme);
    /// The palette's window colour: dark when its lightness is under half.
    static Appearance from_palette();

private:
    struct Impl;
    void set(Appearance a);
    std::unique_ptr<Impl> impl_;
    Appearance current_ = Appearance::Light;
    bool from_portal_ = false;
    std::vector<std::shared_ptr<std::pair<bool, std::function<void(Appearance)>>>> observers_;
};

/// An image entry of the clipboard as offered: its MIME type ("image/jpeg") and its bytes.
struct ClipboardImage {
    std::string mime;
    std::vector<std::byte> bytes;
};

struct ClipboardItem {
    std::optional<std::string> text;
    std::optional<std::vector<std::byte>> png; // an image entry, as PNG bytes
    /// The first image entry in a format the clipboard offers it in, unconverted.
    std::optional<ClipboardImage> image;
    static ClipboardItem with_text(std::string s)
    {
        return { std::move(s), std::nullopt, std::nullopt };
    }
    static ClipboardItem with_png(std::vector<std::byte> b)
    {
        return { std::nullopt, std::move(b), std::nullopt };
    }
};
void write_to_clipboard(const ClipboardItem& item);
/// Whether this program owns the clipboard now: the framework believes so and, on X11, the
/// server names one of our windows as the CLIPBOARD selection's owner. Always on the offscreen
/// platform, whose clipboard is the process's own.
bool owns_clipboard();
/// Empties the clipboard when this program owns it.
void clear_owned_clipboard();
// Reading it is asynchronous and bounded: ui/clipboard_read.hpp.

/// The colours of the file dialog the program draws itself, where no portal answers.
struct PromptColours {
    Rgba window; // the dialog's ground
    Rgba base; // lists and fields
    Rgba text;
    Rgba dim; // placeholders and what cannot be chosen
    Rgba button;
    Rgba border;
    Rgba highlight; // the selected rows
    Rgba highlighted_text;
};
/// The window's colours, taken by every file dialog the program draws itself from now on.
/// Until they are set, such a dialog is dark or light by its prompt's `dark`.
void set_prompt_colours(const PromptColours& colours);

struct PathPromptOptions {
    bool files = true;
    bool directories = false;
    bool multiple = false;
    std::string prompt; // the confirm button's label
    /// The folder the prompt opens in; empty (or gone): the home folder.
    std::filesystem::path directory;
    /// The window's theme is dark: a prompt the program draws itself takes dark colours while
    /// no colours were set (set_prompt_colours).
    bool dark = false;
};
using PathAnswer = std::optional<std::vector<std::filesystem::path>>;
/// Shows an open prompt: the desktop portal's file chooser where one runs, else the program's
/// own dialog. The receiver gets the chosen paths, or nothing when cancelled.
Receiver<PathAnswer> prompt_for_paths(const PathPromptOptions& options);
/// Shows a save prompt starting in `directory` with a suggested file name.
Receiver<PathAnswer> prompt_for_new_path(
    const std::filesystem::path& directory, const std::string& suggested_name, bool dark = false);
/// Where key files are opened from: ~/.ssh when it exists, else the home folder.
std::filesystem::path key_folder();

/// Opens an absolute URL with the desktop's handler; false for a relative or malformed one, or
/// when no handler accepts it.
bool open_url(const std::string& url);
/// Opens a file with its default application (xdg-open, given the path as one argument).
bool open_with_default_app(const std::filesystem::path& path);
/// Shows the file selected in the file manager, else opens its folder (without waiting).
bool reveal_path(const std::filesystem::path& path);

} // namespace ui
