#include "tarvo-ui/theme/terminal_font.hpp"

#include "tarvo-state/app/logger.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <fmt/format.h>

namespace tarvo_ui::theme {

namespace prefs = widget_kit::font_preferences;

std::string terminal_font_for(ui::App& app, const std::optional<std::string>& choice)
{
    // The built-in family needs no look at the installed ones (nor the font scan that takes).
    if (!choice || *choice == widget_kit::bundled_fonts::TERMINAL_FAMILY)
        return widget_kit::bundled_fonts::TERMINAL_FAMILY;
    const auto& offered = prefs::font_option_catalog(app.text_system()).terminal_font_options;
    return prefs::resolved_terminal_font_family(
        *choice, offered ? *offered : std::vector<std::string> {});
}

std::optional<std::string> terminal_font_fallback(
    ui::App& app, const std::optional<std::string>& choice)
{
    // "monospace" asks for any monospaced family and "Lilex" is the built-in family's former
    // name: both draw as asked.
    if (!choice || *choice == "monospace" || *choice == "Lilex")
        return std::nullopt;
    const std::string family = terminal_font_for(app, choice);
    if (family == *choice)
        return std::nullopt;
    return fmt::format("\u201c{}\u201d cannot be loaded here: terminals draw with {}.", *choice,
        prefs::display_label(family));
}

namespace {

    /// The last choice whose fallback was logged, so that each is logged once, not at every
    /// change of the preferences in every window.
    struct LoggedFallback {
        std::optional<std::string> choice;
    };

} // namespace

bool set_terminal_font(ui::App& app, const std::optional<std::string>& choice)
{
    if (auto fallback = terminal_font_fallback(app, choice)) {
        auto& logged = app.default_global<LoggedFallback>().choice;
        if (logged != choice)
            tarvo_state::logger::named("tarvo_ui::theme")->warn("terminal font: {}", *fallback);
        logged = choice;
    }
    auto current = prefs::current(app);
    const std::string family = terminal_font_for(app, choice);
    if (current.terminal_font_family == family)
        return false;
    current.terminal_font_family = family;
    app.set_global(std::move(current));
    return true;
}

} // namespace tarvo_ui::theme
