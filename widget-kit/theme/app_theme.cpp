/*
 * Turns parsed theme entries into flat AppTheme values whose colours are ready to paint with.
 * Bundle text is parsed, its entries are checked for duplicate keys, and into_app_theme resolves
 * each one group by group, filling gaps from colours resolved earlier. The built-in bundle goes
 * through this path once, on first use, and AppTheme::from_key then copies themes out of that
 * cache. Lane palettes live in a process-wide list guarded by a mutex, and themes hold plain
 * pointers into it.
 */
#include "widget-kit/theme/app_theme.hpp"

#include "tarvo-base/excerpt.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace widget_kit::theme {

namespace {

    // For keys a theme may leave out; the fallback is a colour that has already been resolved.
    Color resolve(const std::optional<ThemeColor>& c, Color fallback)
    {
        return c ? resolve_color(*c) : fallback;
    }

// Expanded once per key by the WK_*_KEYS lists, so the calling function must name its parameter
// `in` and its result `out`. The optional flag is ignored here.
#define WK_RESOLVE(n, opt) out.n = resolve_member(in.n);
    // Takes a plain ThemeColor, so a group with an optional member does not compile through the
    // macro. The interaction and editor groups have such members and are written out by hand.
    Color resolve_member(const ThemeColor& c)
    {
        return resolve_color(c);
    }

    // The overloads share one name and are chosen by the file struct's type, which lets
    // into_app_theme treat every group alike.
    SurfaceColors resolve_group(const ThemeFileSurfaceColors& in)
    {
        SurfaceColors out;
        WK_SURFACE_KEYS(WK_RESOLVE) return out;
    }
    ForegroundColors resolve_group(const ThemeFileForegroundColors& in)
    {
        ForegroundColors out;
        WK_FOREGROUND_KEYS(WK_RESOLVE) return out;
    }
    StrokeColors resolve_group(const ThemeFileStrokeColors& in)
    {
        StrokeColors out;
        WK_STROKE_KEYS(WK_RESOLVE) return out;
    }
    AccentColors resolve_group(const ThemeFileAccentColors& in)
    {
        AccentColors out;
        WK_ACCENT_KEYS(WK_RESOLVE) return out;
    }
    StatusColorSet resolve_group(const ThemeFileStatusColorSet& in)
    {
        StatusColorSet out;
        WK_STATUS_SET_KEYS(WK_RESOLVE) return out;
    }
    DiffColorSet resolve_group(const ThemeFileDiffColorSet& in)
    {
        DiffColorSet out;
        WK_DIFF_SET_KEYS(WK_RESOLVE) return out;
    }
    TooltipColors resolve_group(const ThemeFileTooltipColors& in)
    {
        TooltipColors out;
        WK_TOOLTIP_KEYS(WK_RESOLVE) return out;
    }
    ScrollbarColors resolve_group(const ThemeFileScrollbarColors& in)
    {
        ScrollbarColors out;
        WK_SCROLLBAR_KEYS(WK_RESOLVE) return out;
    }
#undef WK_RESOLVE

    InteractionColors resolve_group(const ThemeFileInteractionColors& in)
    {
        InteractionColors out;
        out.hover_overlay = resolve_color(in.hover_overlay);
        out.pressed_overlay = resolve_color(in.pressed_overlay);
        out.hover_background = resolve_color(in.hover_background);
        out.pressed_background = resolve_color(in.pressed_background);
        out.selected_background = resolve_color(in.selected_background);
        // The row colours fall back to the general hover and selected colours in `out`, so those
        // must be assigned before these two lines.
        out.row_hover_background = resolve(in.row_hover_background, out.hover_background);
        out.row_selected_background = resolve(in.row_selected_background, out.selected_background);
        out.selected_foreground = resolve_color(in.selected_foreground);
        out.selected_indicator = resolve_color(in.selected_indicator);
        out.focus_ring = resolve_color(in.focus_ring);
        out.focus_background = resolve_color(in.focus_background);
        return out;
    }

    EditorColors resolve_group(const ThemeFileEditorColors& in)
    {
        EditorColors out;
        out.background = resolve_color(in.background);
        out.foreground = resolve_color(in.foreground);
        out.gutter_background = resolve_color(in.gutter_background);
        out.line_number = resolve_color(in.line_number);
        out.cursor = resolve_color(in.cursor);
        out.selection_background = resolve_color(in.selection_background);
        out.search_match_background = resolve_color(in.search_match_background);
        out.search_match_foreground = resolve_color(in.search_match_foreground);
        // Must come before the occurrence highlight, which takes this colour when the theme gives
        // none of its own.
        out.bracket_match_background = resolve_color(in.bracket_match_background);
        out.occurrence_highlight_background
            = resolve(in.occurrence_highlight_background, out.bracket_match_background);
        out.indent_guide = resolve_color(in.indent_guide);
        return out;
    }

    // The syntax colours of a theme that gives none, tinted from its own colours.
    SyntaxColors derived_syntax(const AppTheme& t)
    {
        // The share of the primary foreground in each tinted colour. With a tint channel of 1.0
        // and a foreground channel of 0.5, a dark theme gives 1.0 - 0.5 * 0.42 = 0.79 and a light
        // one 0.71. The result is opaque whatever alpha the tint had.
        const float mix_t = t.dark ? 0.42f : 0.58f;
        const Color p = t.foreground.primary;
        auto mix = [&](Color tint) {
            return Color { tint.r + (p.r - tint.r) * mix_t, tint.g + (p.g - tint.g) * mix_t,
                tint.b + (p.b - tint.b) * mix_t, 1 };
        };
        const Color sec = t.foreground.secondary;
        const Color warn = mix(t.status.warning.foreground);
        const Color ok = mix(t.status.success.foreground);
        const Color acc = mix(t.accent.foreground);
        SyntaxColors s;
        // These four lists together decide each derived colour. A syntax key added later must join
        // one of them, or it keeps the value that `s` started with; variable and label are left
        // out on purpose of staying absent. The secondary foreground is used as it is, without
        // mixing.
        for (Color* c : { &s.comment, &s.comment_doc, &s.variable_parameter, &s.operator_,
                 &s.punctuation, &s.punctuation_bracket, &s.punctuation_delimiter,
                 &s.punctuation_special, &s.punctuation_list_marker })
            *c = sec;
        for (Color* c : { &s.string, &s.string_regex, &s.string_special, &s.type, &s.type_builtin,
                 &s.type_interface, &s.namespace_, &s.tag, &s.markup_link, &s.text_literal,
                 &s.diff_plus, &s.diff_delta })
            *c = warn;
        for (Color* c :
            { &s.string_escape, &s.number, &s.boolean, &s.constant, &s.constant_builtin })
            *c = ok;
        for (Color* c :
            { &s.keyword, &s.keyword_control, &s.preproc, &s.function, &s.function_method,
                &s.function_special, &s.constructor, &s.variable_special, &s.variable_builtin,
                &s.property, &s.attribute, &s.markup_heading, &s.diff_minus, &s.lifetime })
            *c = acc;
        return s;
    }

    SyntaxColors resolved_syntax(const ThemeFileSyntaxColors& in, const AppTheme& t)
    {
        // A colour the theme's syntax leaves out takes the derived one; variable and label stay
        // absent.
        SyntaxColors s = derived_syntax(t);
// Tests each key of the file struct for presence, so a theme may override a single syntax colour
// and keep the derived rest.
#define WK_SYNTAX_RESOLVE(n, opt)                                                                  \
    if (in.n)                                                                                      \
        s.n = resolve_color(*in.n);
        WK_SYNTAX_KEYS(WK_SYNTAX_RESOLVE)
#undef WK_SYNTAX_RESOLVE
        return s;
    }

    GraphLanePalette build_palette(const ThemeFileColors& c, bool dark)
    {
        GraphLanePalette p;
        // Used by the two hue-based branches: lanes are lighter on a dark theme and darker on a
        // light one. Explicit palette colours are taken unchanged.
        const float lightness = dark ? 0.62f : 0.33f;
        // Explicit colours win over hues, and hues over the generated set. An empty list counts as
        // absent, so count ends up at least 1 in each branch.
        if (c.graph_lane_palette && !c.graph_lane_palette->empty()) {
            // The slot array holds 64 colours, so further entries of the theme are dropped. Slots
            // from n onwards keep the zeros set by the constructor.
            std::size_t n = std::min<std::size_t>(c.graph_lane_palette->size(), 64);
            for (std::size_t i = 0; i < n; ++i)
                p.slots[i] = resolve_color((*c.graph_lane_palette)[i]);
            p.count = std::uint8_t(n);
        } else if (c.graph_lane_hues && !c.graph_lane_hues->empty()) {
            std::size_t n = std::min<std::size_t>(c.graph_lane_hues->size(), 64);
            // Hues are given as fractions of a full turn: 0.5 becomes 180 degrees.
            for (std::size_t i = 0; i < n; ++i)
                p.slots[i] = hsl_to_rgb_clamped((*c.graph_lane_hues)[i] * 360.0f, 0.75f, lightness);
            p.count = std::uint8_t(n);
        } else {
            // Steps of 0.13 of a turn keep neighbouring lanes apart in hue: lane 0 is at 0
            // degrees, lane 1 at 46.8, and lane 8 wraps from 1.04 to 0.04, which is 14.4 degrees.
            for (int i = 0; i < 64; ++i)
                p.slots[i] = hsl_to_rgb_clamped(
                    std::fmod(float(i) * 0.13f, 1.0f) * 360.0f, 0.75f, lightness);
            p.count = 64;
        }
        return p;
    }

    bool same_bits(const GraphLanePalette& a, const GraphLanePalette& b)
    {
        if (a.lanes() != b.lanes())
            return false;
        // Compares bytes rather than values, so a palette holding a NaN still finds its match,
        // while 0.0 and -0.0 count as different. Only the slots in use are read.
        return std::memcmp(a.slots.data(), b.slots.data(), a.lanes() * sizeof(Color)) == 0;
    }

} // namespace

Color resolve_color(const ThemeColor& c)
{
    if (const auto* h = std::get_if<HexColor>(&c))
        return { h->r, h->g, h->b, h->a };
    // std::get throws if the variant holds anything else, so a third form of ThemeColor would need
    // its own branch above. The alpha inside the hex part is dropped in favour of the separate
    // one.
    const auto& w = std::get<HexWithAlpha>(c);
    return { w.hex.r, w.hex.g, w.hex.b, w.alpha };
}

Color hsl_to_rgb_clamped(float hue_degrees, float s, float l)
{
    // Half the spread between the strongest and weakest channel; it shrinks to 0 as the lightness
    // nears black or white.
    const float a = s * std::min(l, 1 - l);
    auto f = [&](float n) {
        // Places the hue on a circle of 12 steps of 30 degrees. fmod keeps the sign of its
        // argument, so hue -60 gives k = -2 for red, and adding 12 brings it to 10.
        float k = std::fmod(n + hue_degrees / 30.0f, 12.0f);
        if (k < 0)
            k += 12;
        float v = l - a * std::max(-1.0f, std::min({ k - 3, 9 - k, 1.0f }));
        return std::clamp(v, 0.0f, 1.0f);
    };
    // Red, green and blue read the same curve at different offsets. For hue 0, s 0.75, l 0.62, a
    // is 0.285, so red is 0.905 and green and blue are both 0.335.
    return { f(0), f(8), f(4), 1 };
}

const GraphLanePalette* intern_lane_palette(const GraphLanePalette& palette)
{
    static std::mutex lock;
    static std::vector<const GraphLanePalette*> interned;
    // Held over both the search and the insertion; otherwise two threads could each add the same
    // palette.
    std::lock_guard guard(lock);
    for (const auto* p : interned)
        if (same_bits(*p, palette))
            return p;
    // Entries are not removed or changed, so the returned pointer stays valid for every AppTheme
    // copy that carries it. The list grows by one for each distinct palette.
    const auto* fresh = new GraphLanePalette(palette); // lives until the process ends
    interned.push_back(fresh);
    return fresh;
}

AppTheme into_app_theme(ThemeBundleEntry entry)
{
    AppTheme t;
    const auto& c = entry.colors;
    // Set first, because the derived syntax colours and the lane palette both depend on it.
    t.dark = entry.appearance == ThemeAppearance::Dark;
    t.surface = resolve_group(c.surface);
    t.foreground = resolve_group(c.foreground);
    t.stroke = resolve_group(c.stroke);
    t.interaction = resolve_group(c.interaction);
    t.accent = resolve_group(c.accent);
    t.status = { resolve_group(c.status.info), resolve_group(c.status.success),
        resolve_group(c.status.warning), resolve_group(c.status.danger) };
    t.editor = resolve_group(c.editor);
    t.diff = { resolve_group(c.diff.added), resolve_group(c.diff.removed),
        resolve_group(c.diff.modified) };
    t.tooltip = resolve_group(c.tooltip);
    t.scrollbar = resolve_group(c.scrollbar);
    t.shadow = resolve_color(c.shadow);
    // Reads the foreground, accent and status groups of `t`, so it must stay below their
    // assignments.
    t.syntax = entry.syntax ? resolved_syntax(*entry.syntax, t) : derived_syntax(t);
    t.graph_lane_palette = { intern_lane_palette(build_palette(c, t.dark)) };
    t.radii = entry.radii;
    return t;
}

tarvo_base::Result<std::vector<RuntimeThemeSpec>, ThemeParseError> collect_theme_specs(
    ThemeBundleFile bundle)
{
    if (bundle.themes.empty())
        return tarvo_base::fail(
            ThemeParseError::message("theme bundle must define at least one theme"));
    std::vector<RuntimeThemeSpec> specs;
    for (auto& entry : bundle.themes) {
        // A single repeated key rejects the whole bundle. Keys are compared exactly, so spellings
        // that differ in case are two themes.
        for (const auto& s : specs)
            if (s.key == entry.key)
                return tarvo_base::fail(
                    ThemeParseError::message("theme bundle defines duplicate key `"
                        + tarvo_base::text::excerpt(entry.key) + "`"));
        // Copied out beforehand, since the whole entry is moved into into_app_theme on the next
        // line.
        std::string key = entry.key, name = entry.name;
        specs.push_back({ std::move(key), std::move(name), into_app_theme(std::move(entry)) });
    }
    return specs;
}

tarvo_base::Result<std::map<std::string, RuntimeThemeSpec>, std::string> load_builtin_theme_specs(
    std::string_view text, std::string_view label)
{
    auto file = parse_theme_bundle(text);
    // Parsing and collecting can both fail; each failure gets the same prefix, with the label
    // showing which bundle was at fault.
    if (!file)
        return tarvo_base::fail("failed to load built-in theme file " + std::string(label) + ": "
            + file.error().to_string());
    auto specs = collect_theme_specs(std::move(*file));
    if (!specs)
        return tarvo_base::fail("failed to load built-in theme file " + std::string(label) + ": "
            + specs.error().to_string());
    std::map<std::string, RuntimeThemeSpec> m;
    for (auto& s : *specs) {
        // The key is stored twice, as the map key and inside the spec, so it is copied before the
        // spec is moved. collect_theme_specs has already refused duplicates, so emplace does not
        // drop an entry.
        std::string key = s.key;
        m.emplace(std::move(key), std::move(s));
    }
    return m;
}

const std::map<std::string, RuntimeThemeSpec>& embedded_theme_cache()
{
    // Initialisation of a function-local static runs once, and other threads that arrive meanwhile
    // wait for it. The map then lives until the process ends, so references to it may be kept.
    static const std::map<std::string, RuntimeThemeSpec> cache = [] {
        auto m = load_builtin_theme_specs(mirelock_bundle_text(), "mirelock");
        if (!m) {
            std::fprintf(stderr, "%s\n", m.error().c_str());
            std::abort();
        }
        return std::move(*m);
    }();
    return cache;
}

std::optional<AppTheme> AppTheme::from_key(std::string_view key)
{
    const auto& cache = embedded_theme_cache();
    // The map compares std::string keys only, hence the temporary string.
    auto it = cache.find(std::string(key));
    if (it == cache.end())
        return std::nullopt;
    // The caller gets its own copy and may change its colours; the lane palette is still the
    // shared interned object.
    return it->second.theme;
}

} // namespace widget_kit::theme
