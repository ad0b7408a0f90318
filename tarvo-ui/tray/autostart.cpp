/*
 * Finds where the login entry belongs, renders its text and writes or deletes the file. The text
 * is built from the inside out: the program path passes through exec_argument, the result goes
 * into the Exec line of desktop_entry, and set_autostart hands the whole text to write_file.
 * Nothing here keeps state or reads the preference; the caller passes in the wanted setting, the
 * path and the program.
 */
#include "tarvo-ui/tray/autostart.hpp"

#include "tarvo-base/file_io.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace tarvo_ui::tray {

namespace fs = std::filesystem;

std::optional<fs::path> autostart_path()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && fs::path(config).is_absolute())
        return fs::path(config) / "autostart" / "torvane.desktop";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; joining onto it would give a path relative to the working
    // directory.
    if (!home || !*home)
        return std::nullopt;
    return fs::path(home) / ".config" / "autostart" / "torvane.desktop";
}

std::string exec_argument(std::string_view arg)
{
    // Characters that make an argument need quotes, by the Desktop Entry rules.
    static constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = arg.empty() || arg.find_first_of(RESERVED) != std::string_view::npos;
    std::string quoted;
    if (quote)
        quoted += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        // A single '%' starts a field code in Exec, so a literal one is doubled, with or without
        // quotes: 50% becomes 50%%.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (quote)
        quoted += '"';
    // The value is a string first: its own escapes apply before the quoting rules.
    std::string out;
    // A character escaped above can be escaped again here: '$' becomes \$ and then \\$, and one
    // backslash ends up as four.
    for (char c : quoted) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string desktop_entry(const fs::path& program)
{
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Torvane\n"
                       "Comment=Starts Torvane in the background at login\n"
                       "Exec={} --background\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n",
        exec_argument(program.string()));
}

tarvo_base::Result<void, std::string> set_autostart(
    const fs::path& path, bool on, const fs::path& program)
{
    std::error_code ec;
    if (!on) {
        // A file that is already missing sets no error, so switching off twice succeeds.
        fs::remove(path, ec);
        if (ec)
            return tarvo_base::fail(fmt::format(
                "The login item {} could not be removed: {}", path.string(), ec.message()));
        return {};
    }
    // Folders that already exist leave ec clear, so this also passes on later writes.
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return tarvo_base::fail(fmt::format(
            "The folder {} could not be made: {}", path.parent_path().string(), ec.message()));
    if (auto written = tarvo_base::file_io::write_file(
            path, desktop_entry(program), tarvo_base::file_io::FileMode::Shared);
        !written)
        return tarvo_base::fail(fmt::format(
            "The login item {} could not be written: {}", path.string(), written.error().text));
    return {};
}

} // namespace tarvo_ui::tray
