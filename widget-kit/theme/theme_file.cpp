/*
 * Checks and reads the colour part of a theme from parsed JSON, driven by tables of fields.
 * read_record walks an object and hands each value to the reader of its table entry, which calls
 * the read_into overload for the member's type; for a colour group that overload is another
 * read_record over its own table. Macros build these tables and group readers from key lists, so
 * the member names and the accepted keys come from one place. The first error stops the read and
 * travels up unchanged as text, and read_theme_file_colors returns a value only when all of it was
 * read.
 */
#include "widget-kit/theme/theme_file.hpp"

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/utf8.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace widget_kit::theme {

namespace detail {

    std::string quoted_string(std::string_view text)
    {
        // A text from a file is quoted on one line: a long one is cut, its length said.
        constexpr std::size_t shown = 60;
        if (tarvo_base::utf8::count(text) <= shown)
            return debug_quoted(text);
        // The text is cut before it is escaped, so an escape sequence is never split.
        const std::string cut = tarvo_base::text::excerpt(text, shown);
        // The search runs from the end because the text may hold an ellipsis of its own. What
        // stands before the mark goes inside the quotes; the mark and what follows it stay
        // outside, so they don't look like part of the value.
        const auto ellipsis = cut.rfind("\u2026");
        return debug_quoted(cut.substr(0, ellipsis)) + cut.substr(ellipsis);
    }

    // Builds messages such as "invalid type: integer `5`, expected a string". Arrays and objects
    // are named by kind only, so a large value does not end up in the message.
    std::string wrong_type(const nlohmann::json& value, std::string_view what)
    {
        std::string kind;
        switch (value.type()) {
        case nlohmann::json::value_t::null:
            kind = "null";
            break;
        case nlohmann::json::value_t::boolean:
            kind = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
            break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            kind = "integer `" + value.dump() + "`";
            break;
        case nlohmann::json::value_t::number_float:
            kind = "floating point `" + value.dump() + "`";
            break;
        case nlohmann::json::value_t::string:
            kind = "string " + quoted_string(value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array:
            kind = "sequence";
            break;
        case nlohmann::json::value_t::object:
            kind = "map";
            break;
        default:
            kind = "value";
            break;
        }
        return "invalid type: " + kind + ", expected " + std::string(what);
    }

    // One name gives "`a`", two give "`a` or `b`", and more give "one of `a`, `b`, `c`".
    std::string expected_list(std::span<const char* const> names)
    {
        auto tick = [](const char* n) { return std::string("`") + n + "`"; };
        if (names.size() == 1)
            return tick(names[0]);
        if (names.size() == 2)
            return tick(names[0]) + " or " + tick(names[1]);
        std::string out = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i)
            out += (i ? ", " : "") + tick(names[i]);
        return out;
    }

    // Errors come in a fixed order. Present keys are handled first, in byte order, so an unknown
    // key or a bad value is reported before any missing field; missing fields are then looked for
    // in table order. Fields read before an error stay written, so the caller must not use its
    // target after a failure.
    tarvo_base::Result<void, std::string> read_record(
        const nlohmann::json& value, const char* what, std::span<const Field> fields)
    {
        if (!value.is_object())
            return tarvo_base::fail(wrong_type(value, std::string("struct ") + what));
        // Runs parallel to `fields`. A key counts as seen whatever its value is, so a required
        // field set to null fails in its own reader and not as missing.
        std::vector<bool> seen(fields.size(), false);
        for (auto it = value.begin(); it != value.end(); ++it) { // std::map order: ascending bytes
            std::size_t i = 0;
            while (i < fields.size() && it.key() != fields[i].name)
                ++i;
            if (i == fields.size()) {
                // The message lists the accepted names in table order, so the order of a key list
                // shows in the error text.
                std::vector<const char*> names;
                for (const auto& f : fields)
                    names.push_back(f.name);
                return tarvo_base::fail("unknown field `" + tarvo_base::text::excerpt(it.key())
                    + "`, expected " + expected_list(names));
            }
            seen[i] = true;
            TRY(fields[i].read(it.value()));
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i])
                return tarvo_base::fail("missing field `" + std::string(fields[i].name) + "`");
        return {};
    }

    tarvo_base::Result<void, std::string> read_into(const nlohmann::json& v, ThemeColor& out)
    {
        out = TRY(read_theme_color(v));
        return {};
    }

    // Only this colour overload accepts null, which clears the value. The overload for a plain
    // colour rejects null like any other wrong value.
    tarvo_base::Result<void, std::string> read_into(
        const nlohmann::json& v, std::optional<ThemeColor>& out)
    {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        out = TRY(read_theme_color(v));
        return {};
    }

    tarvo_base::Result<void, std::string> read_into(const nlohmann::json& v, std::string& out)
    {
        if (!v.is_string())
            return tarvo_base::fail(wrong_type(v, "a string"));
        out = v.get<std::string>();
        return {};
    }

    // Whole numbers are accepted too: 8 is read as 8.0f.
    tarvo_base::Result<void, std::string> read_into(const nlohmann::json& v, float& out)
    {
        if (!v.is_number())
            return tarvo_base::fail(wrong_type(v, "f32"));
        out = v.get<float>();
        return {};
    }

} // namespace detail

namespace {

    using detail::Field;
    using detail::read_into;
    using detail::read_record;
    using Status = tarvo_base::Result<void, std::string>;

// A key list marks optional members with 1, and the field stores the opposite: 0 makes the key
// required. The lambda uses whatever `out` is in scope, so the macro works only in a function that
// has a variable of that name.
#define WK_FIELD(n, opt)                                                                           \
    Field { json_key(#n), !(opt), [&](const nlohmann::json& v) { return read_into(v, out.n); } },
// The type name also becomes text for the error, as in "expected struct ThemeFileTooltipColors".
#define WK_GROUP_READER(Type, KEYS)                                                                \
    Status read_into(const nlohmann::json& value, Type& out)                                       \
    {                                                                                              \
        const Field fields[] = { KEYS(WK_FIELD) };                                                 \
        return read_record(value, #Type, fields);                                                  \
    }
    // A generated reader can call only the read_into overloads declared above it, so a type that
    // is a member of another needs its line first.
    WK_GROUP_READER(ThemeFileSurfaceColors, WK_SURFACE_KEYS)
    WK_GROUP_READER(ThemeFileForegroundColors, WK_FOREGROUND_KEYS)
    WK_GROUP_READER(ThemeFileStrokeColors, WK_STROKE_KEYS)
    WK_GROUP_READER(ThemeFileInteractionColors, WK_INTERACTION_KEYS)
    WK_GROUP_READER(ThemeFileAccentColors, WK_ACCENT_KEYS)
    WK_GROUP_READER(ThemeFileStatusColorSet, WK_STATUS_SET_KEYS)
    WK_GROUP_READER(ThemeFileEditorColors, WK_EDITOR_KEYS)
    WK_GROUP_READER(ThemeFileDiffColorSet, WK_DIFF_SET_KEYS)
    WK_GROUP_READER(ThemeFileTooltipColors, WK_TOOLTIP_KEYS)
    WK_GROUP_READER(ThemeFileScrollbarColors, WK_SCROLLBAR_KEYS)
#define WK_STATUS_KEYS(X) X(info, 0) X(success, 0) X(warning, 0) X(danger, 0)
#define WK_DIFF_KEYS(X) X(added, 0) X(removed, 0) X(modified, 0)
    WK_GROUP_READER(ThemeFileStatusColors, WK_STATUS_KEYS)
    WK_GROUP_READER(ThemeFileDiffColors, WK_DIFF_KEYS)
#undef WK_GROUP_READER

    Status read_palette(const nlohmann::json& v, std::optional<std::vector<ThemeColor>>& out)
    {
        // Null counts as no list. An empty array is different: it gives a list with no colours.
        if (v.is_null())
            return out.reset(), Status {};
        if (!v.is_array())
            return tarvo_base::fail(detail::wrong_type(v, "a sequence"));
        // The colours are gathered in a local list, so one bad element fails the read without
        // changing `out`.
        std::vector<ThemeColor> colors;
        for (const auto& e : v)
            colors.push_back(TRY(read_theme_color(e)));
        out = std::move(colors);
        return {};
    }

    Status read_hues(const nlohmann::json& v, std::optional<std::vector<float>>& out)
    {
        // Follows the same rules as the palette: null clears the value, an empty array stays an
        // empty list, and a bad element leaves `out` unchanged.
        if (v.is_null())
            return out.reset(), Status {};
        if (!v.is_array())
            return tarvo_base::fail(detail::wrong_type(v, "a sequence"));
        std::vector<float> hues;
        for (const auto& e : v) {
            float h = 0;
            TRY(read_into(e, h));
            hues.push_back(h);
        }
        out = std::move(hues);
        return {};
    }

} // namespace

tarvo_base::Result<ThemeFileColors, std::string> read_theme_file_colors(const nlohmann::json& value)
{
    // The groups in the key list below are all required, while the two lane lists may be absent or
    // null. This is why parse_theme_bundle fills in the default colours before it gets here.
    ThemeFileColors out {};
    // clang-format off
#define WK_COLORS_KEYS(X) \
    X(surface, 0) \
    X(foreground, 0) \
    X(stroke, 0) \
    X(interaction, 0) \
    X(accent, 0) \
    X(status, 0) \
    X(editor, 0) \
    X(diff, 0) \
    X(tooltip, 0) \
    X(scrollbar, 0) \
    X(shadow, 0)
    // clang-format on
    const Field fields[] = {
        WK_COLORS_KEYS(WK_FIELD) Field { "graph_lane_palette", false,
            [&](const nlohmann::json& v) { return read_palette(v, out.graph_lane_palette); } },
        Field { "graph_lane_hues", false,
            [&](const nlohmann::json& v) { return read_hues(v, out.graph_lane_hues); } },
    };
    // The fields refer to the local `out` and write straight into it. On an error the half-filled
    // value is dropped and only the message goes back.
    TRY(read_record(value, "ThemeFileColors", fields));
    return out;
}

} // namespace widget_kit::theme
