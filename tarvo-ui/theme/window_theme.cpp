/*
 * Builds the theme a window paints with in layers: a bundled dark or light theme, then the chosen
 * colour scheme, then the chosen background colour. The setters only store the choices in globals
 * behind a lock; window_theme reads them on each call, so a change shows once a caller asks for
 * the theme again. The colour tables hold text, which hex turns into colours. The strip theme and
 * the tints are derived from a finished theme and do not look at the stored choices.
 */
#include "tarvo-ui/theme/window_theme.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/logger.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace tarvo_ui::theme {

namespace {

    // Guards the three strings below: setters take it exclusively, window_theme shares it just
    // long enough to copy a string.
    std::shared_mutex g_choice_lock;
    // The scheme ids are kept exactly as given, the background trimmed and in lower case, which
    // the comparison with the presets relies on.
    std::string g_dark_scheme, g_light_scheme, g_background;

    std::string lower_trimmed(std::string_view s)
    {
        return tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(s));
    }

    using tarvo_base::text::hex_digit;

} // namespace

const std::array<ColorScheme, 6>& color_schemes()
{
    // Built on the first call and shared afterwards. The slots follow the order given at
    // ColorScheme; an entry with empty braces has only null slots and so leaves the bundled theme
    // as it is.
    static const std::array<ColorScheme, 6> schemes = { {
        { "marro", "Marro", "The design's dark, a cool blue-black", {}, true },
        { "navy", "Navy", "Dark, deeper into the blue",
            { "#0e1626", "#0a1020", "#101a2c", "#16223a", "#0b1322", "#1c2a44", "#26375a",
                "#16223a", "#121d31", "#15243c", "#13203a" },
            true },
        { "graphite", "Graphite", "Dark and neutral, no blue in the greys",
            { "#141414", "#0f0f0f", "#171717", "#1f1f1f", "#111111", "#272727", "#343434",
                "#202020", "#1b1b1b", "#222222", "#1e1e1e" },
            true },
        { "daylight", "Daylight", "The design's light, white with cool greys", {}, false },
        { "mist", "Mist", "Light, with a blue-grey wash over the panels",
            { "#f0f3f9", "#e3e8f1", "#e9edf5", "#ffffff", "#ffffff", "#d5dbe6", "#c6cedc",
                "#dde3ee", "#e3e8f1", "#e1eaf9", "#dae5f6" },
            false },
        { "sand", "Sand", "Light and warm, paper rather than screen",
            { "#f7f4ee", "#ebe6dc", "#f1ede4", "#fffdf9", "#fffdf9", "#e1dbcf", "#d2cabc",
                "#e7e1d5", "#ece7dc", "#eae3d4", "#e5ded0" },
            false },
    } };
    return schemes;
}

const std::array<Preset, 6>& window_background_presets()
{
    // Each entry is a label, its colour in a light theme and its counterpart in a dark one.
    // window_theme uses the pair to translate a choice, so the values must stay in lower case.
    static const std::array<Preset, 6> presets
        = { { { "Default", "#ffffff", "#0e1319" }, { "Ink", "#f7f8fa", "#05070a" },
            { "Navy", "#f0f3f9", "#0e1626" }, { "Slate", "#e9ebef", "#1a222c" },
            { "Graphite", "#e4e7eb", "#141414" }, { "Night", "#f5f5f5", "#0c0d10" } } };
    return presets;
}

const std::array<Preset, 6>& accent_presets()
{
    static const std::array<Preset, 6> presets
        = { { { "Marro blue", "#2283e8", "#4b9fd5" }, { "Green", "#00925e", "#5fd0a0" },
            { "Violet", "#6769e8", "#b48ef0" }, { "Amber", "#8f5200", "#e0b552" },
            { "Red", "#d13d4e", "#e06c75" }, { "Cyan", "#0087ac", "#22c7e8" } } };
    return presets;
}

// Strips blanks at both ends first, then any number of leading '#'s. "#2283e8" gives 34, 131 and
// 232, each divided by 255, with alpha 1.
Color hex(std::string_view text)
{
    auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && ws(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && ws(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    const Color grey { 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1 };
    // Short forms are not expanded: "#fff" has three digits left and comes out grey.
    if (text.size() != 6 && text.size() != 8)
        return grey;
    // Alpha starts at 1, so six digits give an opaque colour and only eight digits overwrite it.
    float ch[4] = { 0, 0, 0, 1 };
    for (std::size_t k = 0; k < text.size() / 2; ++k) {
        int hi = hex_digit(text[2 * k]), lo = hex_digit(text[2 * k + 1]);
        // hex_digit is negative for a character that is no hex digit; one such character discards
        // the whole text, not just its channel.
        if (hi < 0 || lo < 0)
            return grey;
        ch[k] = float(hi * 16 + lo) / 255.0f;
    }
    return { ch[0], ch[1], ch[2], ch[3] };
}

// The initialisers are positional and all of type Color, so their order must match the members of
// ChromeTints. A member added in the middle needs its value at the same place in both lists, or
// the later tints shift without a compile error.
ChromeTints tints(const AppTheme& t)
{
    // Parsed once: views ask for the tints many times in every frame.
    static const ChromeTints dark { hex("#1f5f8b"), hex("#e6f3fc"), hex("#3a7fae"), hex("#1e3e59"),
        hex("#2a1518"), hex("#f0a4aa"), hex("#4a2429"), hex("#3a1c20"), hex("#2f8f68"),
        hex("#eafff5"), hex("#3a6b8f"), hex("#111820"), hex("#121c26"), hex("#141d27"),
        hex("#1a2530"), hex("#2e4c66"), hex("#dce3ea"), hex("#6a7480"), hex("#3a4450"),
        hex("#0f151c"), hex("#22303d"), hex("#0f1d29"), hex("#1f3a50"), hex("#6cb6e8"),
        hex("#0f2a1f"), hex("#1d4a37"), hex("#5fd0a0"), hex("#0d0f12"), hex("#1f5f99"),
        hex("#236aa9"), hex("#ffffff"), hex("#d6e8f7"), hex("#3560a3"), hex("#ffffff"),
        hex("#ef6b74"), hex("#c9444f"), hex("#161b22"), hex("#16202c"), hex("#1d252f") };
    if (t.dark)
        return dark;
    // The light rows' hover fills are the theme's own hover background.
    static const ChromeTints light { hex("#2283e8"), hex("#ffffff"), hex("#1f7ae0"), hex("#1667c4"),
        hex("#fbe5e7"), hex("#ca4756"), hex("#f0c2c6"), hex("#f7d2d6"), hex("#2283e8"),
        hex("#ffffff"), hex("#5aa0f0"), hex("#ffffff"), hex("#eef4fd"), hex("#e6effc"),
        hex("#e6e9ee"), hex("#d6dae0"), hex("#15181d"), hex("#8a919b"), hex("#bcc2ca"),
        hex("#ffffff"), hex("#dbe5f2"), hex("#e8f1fd"), hex("#c9def7"), hex("#1f7ae0"),
        hex("#eaf1ee"), hex("#d3e8de"), hex("#008c5a"), hex("#ffffff"), hex("#2283e8"),
        hex("#1f7ae0"), hex("#ffffff"), hex("#e3eefc"), hex("#2283e8"), hex("#ffffff"),
        hex("#ca4756"), hex("#ca4756"), {}, hex("#e6effc"), {} };
    // Works on a copy, because the static is shared by all callers. The two members filled here
    // are the empty braces in the list above, and they vary with the theme passed in.
    ChromeTints out = light;
    out.row_hover_fill = out.item_hover_fill = t.interaction.hover_background;
    return out;
}

// Fails with the parser's message or, when there are no themes or several, with their number. That
// check also makes sure front() has an element.
tarvo_base::Result<AppTheme, std::string> theme_from_bundle_text(std::string_view text)
{
    auto file = widget_kit::theme::parse_theme_bundle(text);
    if (!file)
        return tarvo_base::fail(file.error().to_string());
    if (file->themes.size() != 1)
        return tarvo_base::fail("theme bundle must contain exactly one theme, found "
            + std::to_string(file->themes.size()));
    return widget_kit::theme::into_app_theme(std::move(file->themes.front()));
}

// Parses the bundle text anew on each call, so callers that need the theme often should keep the
// result.
AppTheme bundle(bool dark, SystemAppearance system)
{
    auto theme
        = theme_from_bundle_text(dark ? torvane_dark_bundle_text() : torvane_light_bundle_text());
    if (theme)
        return *theme;
    tarvo_state::logger::named("tarvo_ui::theme")
        ->error("bundled Torvane theme does not parse ({}); using the default", theme.error());
    const bool sys_dark = is_dark(system);
    const char* key = sys_dark ? "mirelock_dark" : "mirelock_light";
    auto fallback = AppTheme::from_key(key);
    // The kit's own theme is the last resort. Without it there is nothing to return, so the
    // process ends after naming the missing key.
    if (!fallback) {
        std::fprintf(stderr,
            sys_dark ? "missing default dark theme `%s`\n" : "missing default light theme `%s`\n",
            key);
        std::abort();
    }
    return *fallback;
}

void set_window_background(std::string_view choice)
{
    // Normalised before the lock is taken, so that the lock covers no more than a move.
    std::string v = lower_trimmed(choice);
    std::unique_lock guard(g_choice_lock);
    g_background = std::move(v);
}

void set_schemes(std::string_view dark_scheme, std::string_view light_scheme)
{
    // One lock for both ids, so no reader sees a new dark choice beside a half-written light one.
    // The views are copied since their text may not outlive the call.
    std::unique_lock guard(g_choice_lock);
    g_dark_scheme = std::string(dark_scheme);
    g_light_scheme = std::string(light_scheme);
}

AppTheme schemed(AppTheme t, const ColorScheme& scheme)
{
    // Pointers into the by-value parameter, in the same order as ColorScheme::slots; the two lists
    // must change together. A null slot leaves its member at the theme's value.
    Color* members[11] = { &t.surface.canvas, &t.surface.chrome, &t.surface.panel,
        &t.surface.raised, &t.surface.input, &t.stroke.default_, &t.stroke.control,
        &t.interaction.hover_background, &t.interaction.row_hover_background,
        &t.interaction.selected_background, &t.interaction.row_selected_background };
    for (std::size_t i = 0; i < 11; ++i)
        if (scheme.slots[i])
            *members[i] = hex(scheme.slots[i]);
    return t;
}

AppTheme window_theme(std::string_view appearance, SystemAppearance system)
{
    // Only the exact words count; "Dark" with a capital follows the system like any other text.
    const bool dark = appearance == "dark" ? true : appearance == "light" ? false : is_dark(system);
    const AppTheme base = bundle(dark, system);
    std::string scheme_id, background;
    {
        std::shared_lock guard(g_choice_lock);
        scheme_id = dark ? g_dark_scheme : g_light_scheme;
    }
    AppTheme result = base;
    // The id must belong to a scheme of the same darkness. An unknown id, or a light scheme stored
    // as the dark choice, leaves the bundled theme unchanged.
    for (const auto& s : color_schemes())
        if (scheme_id == s.id && s.dark == dark)
            result = schemed(base, s);
    {
        std::shared_lock guard(g_choice_lock);
        background = g_background;
    }
    background = lower_trimmed(background);
    if (background.empty())
        return result;
    // A preset picked under one appearance follows to the other: with a dark theme "#f0f3f9"
    // becomes "#0e1626", and with a light theme the reverse. A colour that is no preset is used as
    // it stands. The loop stops at the first match because background then already holds the
    // translated value.
    for (const auto& p : window_background_presets())
        if (background == (dark ? p.light : p.dark)) {
            background = dark ? p.dark : p.light;
            break;
        }
    const Color bg = hex(background);
    // Choosing the canvas colour of the bundle or of the scheme counts as no change; going on
    // would still shift the panel.
    if (bg == base.surface.canvas || bg == result.surface.canvas)
        return result;
    const Color panel = result.surface.panel;
    result.surface.canvas = bg;
    // Moves the panel 35 percent of the way to the new background, so the two stay related: a
    // channel at 1.0 with a background at 0.5 becomes 0.825. The other surfaces keep the scheme's
    // colours.
    result.surface.panel = { panel.r + (bg.r - panel.r) * 0.35f, panel.g + (bg.g - panel.g) * 0.35f,
        panel.b + (bg.b - panel.b) * 0.35f, panel.a + (bg.a - panel.a) * 0.35f };
    return result;
}

// The title strip is dark under either appearance. A dark theme is returned as it is, with its
// scheme and background; a light one is replaced by the dark bundle, so nothing of the light
// choices carries over.
AppTheme strip_theme(const AppTheme& theme)
{
    if (theme.dark)
        return theme;
    // The second argument matters only if the bundle does not parse: it keeps the fallback dark as
    // well. Members not assigned below keep the bundle's values.
    AppTheme t = bundle(true, SystemAppearance::Dark);
    t.surface.chrome = hex("#262a33");
    t.surface.raised = hex("#3a3f4b");
    t.foreground.primary = hex("#ffffff");
    t.foreground.secondary = hex("#c9cdd4");
    t.foreground.emphasis = hex("#ffffff");
    t.stroke.default_ = hex("#1b1e25");
    t.stroke.control = hex("#4a505d");
    t.interaction.hover_background = hex("#3a3f4b");
    t.accent.subtle_background = hex("#1f3a55");
    return t;
}

} // namespace tarvo_ui::theme
