/*
 * Reads a theme bundle from JSON text into typed values in four steps whose order matters.
 * parse_theme_bundle parses the text with limits, checks the schema version on the raw tree, fills
 * absent colours from the built-in themes, and only then runs the strict readers, which reject
 * unknown keys and missing required ones. The readers nest, from bundle to entry to colours,
 * syntax and radii, and the first error text ends the whole read. The one piece of shared state is
 * the table of default colours, built on first use and only read afterwards.
 */
#include "widget-kit/theme/theme_bundle.hpp"

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/json_bounded.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace widget_kit::theme {

namespace {

    using detail::Field;
    using detail::read_into;
    using detail::read_record;
    using Status = tarvo_base::Result<void, std::string>;

    // These two lists are not filled from the built-in themes. A theme that leaves them out ends
    // up with empty optionals, so a reader of the result can tell that the theme gave none.
    constexpr std::string_view kLaneKeys[] = { "graph_lane_palette", "graph_lane_hues" };

    // The match is exact and case-sensitive: "Light" fails with "unknown variant `Light`, expected
    // `light` or `dark`". On failure `out` keeps its old value.
    Status read_appearance(const nlohmann::json& v, ThemeAppearance& out)
    {
        if (!v.is_string())
            return tarvo_base::fail(detail::wrong_type(v, "enum ThemeAppearance"));
        const auto& s = v.get_ref<const std::string&>();
        if (s == "light")
            out = ThemeAppearance::Light;
        else if (s == "dark")
            out = ThemeAppearance::Dark;
        else {
            static const char* const names[] = { "light", "dark" };
            return tarvo_base::fail("unknown variant `" + tarvo_base::text::excerpt(s)
                + "`, expected " + detail::expected_list(names));
        }
        return {};
    }

    // Null and an absent key give the same result, no syntax colours. The fields are read into a
    // local value, so a bad colour leaves `opt` as it was.
    Status read_syntax(const nlohmann::json& v, std::optional<ThemeFileSyntaxColors>& opt)
    {
        if (v.is_null())
            return opt.reset(), Status {};
        ThemeFileSyntaxColors out {};
// The second macro argument is ignored here: each syntax key is passed as not required, whatever
// its list entry says. The readers capture the local `out` by reference, so the table must be used
// before `out` is moved away.
#define WK_SYNTAX_FIELD(n, opt)                                                                    \
    Field { json_key_syntax(#n), false,                                                            \
        [&](const nlohmann::json& x) { return read_into(x, out.n); } },
        // Two members carry a trailing underscore because their plain names are C++ keywords; in
        // the JSON they are written "namespace" and "operator". Other members use their own name
        // as the key.
        auto json_key_syntax = [](const char* m) {
            std::string_view s(m);
            return s == "namespace_" ? "namespace" : s == "operator_" ? "operator" : m;
        };
        const Field fields[] = { WK_SYNTAX_KEYS(WK_SYNTAX_FIELD) };
#undef WK_SYNTAX_FIELD
        TRY(read_record(v, "ThemeFileSyntaxColors", fields));
        opt = std::move(out);
        return {};
    }

    // The three optional radii keep the defaults of the struct (8, 10 and 12) when their key is
    // absent. An explicit null is not the same as absent: it reaches the float reader and fails
    // there.
    Status read_radii(const nlohmann::json& v, Radii& out)
    {
        const Field fields[] = {
            { "panel", true, [&](const nlohmann::json& x) { return read_into(x, out.panel); } },
            { "pill", true, [&](const nlohmann::json& x) { return read_into(x, out.pill); } },
            { "row", true, [&](const nlohmann::json& x) { return read_into(x, out.row); } },
            { "control", false,
                [&](const nlohmann::json& x) { return read_into(x, out.control); } },
            { "popover", false,
                [&](const nlohmann::json& x) { return read_into(x, out.popover); } },
            { "window", false, [&](const nlohmann::json& x) { return read_into(x, out.window); } },
        };
        return read_record(v, "Radii", fields);
    }

    // Fields are written as their keys are met, so a failure can leave `out` half filled. Callers
    // must drop the entry on error, as read_bundle does with its local one.
    Status read_entry(const nlohmann::json& v, ThemeBundleEntry& out)
    {
        const Field fields[] = {
            { "key", true, [&](const nlohmann::json& x) { return read_into(x, out.key); } },
            { "name", true, [&](const nlohmann::json& x) { return read_into(x, out.name); } },
            { "appearance", true,
                [&](const nlohmann::json& x) { return read_appearance(x, out.appearance); } },
            { "colors", true,
                [&](const nlohmann::json& x) -> Status {
                    // The colours are strict at this point: a group or required colour still
                    // absent after the defaults were filled in is an error.
                    out.colors = TRY(read_theme_file_colors(x));
                    return {};
                } },
            { "syntax", false,
                [&](const nlohmann::json& x) { return read_syntax(x, out.syntax); } },
            { "radii", true, [&](const nlohmann::json& x) { return read_radii(x, out.radii); } },
        };
        return read_record(v, "ThemeBundleEntry", fields);
    }

    Status read_bundle(const nlohmann::json& v, ThemeBundleFile& out)
    {
        const Field fields[] = {
            { "schema_version", true,
                [&](const nlohmann::json& x) -> Status {
                    // The range is checked before narrowing, since 4294967296 would otherwise
                    // become 0. The JSON parser stores a number as unsigned only when it is
                    // written as a non-negative integer, so 2.0 and -1 both fail here.
                    if (!x.is_number_unsigned() || x.get<std::uint64_t>() > UINT32_MAX)
                        return tarvo_base::fail(detail::wrong_type(x, "u32"));
                    out.schema_version = x.get<std::uint32_t>();
                    return {};
                } },
            { "name", true, [&](const nlohmann::json& x) { return read_into(x, out.name); } },
            { "author", false,
                [&](const nlohmann::json& x) -> Status {
                    // A null author counts as no author; any other value must be a string.
                    if (x.is_null())
                        return out.author.reset(), Status {};
                    std::string a;
                    TRY(read_into(x, a));
                    out.author = std::move(a);
                    return {};
                } },
            { "themes", true,
                [&](const nlohmann::json& x) -> Status {
                    if (!x.is_array())
                        return tarvo_base::fail(detail::wrong_type(x, "a sequence"));
                    for (const auto& e : x) {
                        // A fresh entry for each element keeps the optional values of one theme
                        // from leaking into the next.
                        ThemeBundleEntry entry;
                        TRY(read_entry(e, entry));
                        out.themes.push_back(std::move(entry));
                    }
                    return {};
                } },
        };
        return read_record(v, "ThemeBundleFile", fields);
    }

    // Line and column (1-based) of the byte before `byte_pos`, the reader's position.
    std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t byte_pos)
    {
        // The parser can report a position past the end when the text stops too early, so the
        // count is clamped to the text.
        std::size_t end = std::min(byte_pos, text.size());
        std::size_t line = 1, col = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (text[i] == '\n')
                ++line, col = 0;
            else
                ++col;
        }
        // Column 0 is left over when the text is empty or the last byte passed was a newline; it
        // is raised to 1 to stay 1-based.
        return { line, std::max<std::size_t>(col, 1) };
    }

} // namespace

std::string ThemeParseError::to_string() const
{
    if (position)
        return text + " at line " + std::to_string(position->first) + " column "
            + std::to_string(position->second);
    return text;
}

void fill_missing_json_fields(const nlohmann::json& defaults, nlohmann::json& target,
    std::span<const std::string_view> skipped)
{
    // A value of the wrong shape is left untouched, so that the typed readers can report it with
    // its real type.
    if (!defaults.is_object() || !target.is_object())
        return;
    // A colour written as an object is one value. Merging into it key by key could mix the hex of
    // one theme with the alpha of another.
    auto is_colour_object
        = [](const nlohmann::json& j) { return j.is_object() && j.contains("hex"); };
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (std::find(skipped.begin(), skipped.end(), it.key()) != skipped.end())
            continue;
        // Presence is what counts, not the value: a key set to null is found, is not replaced by
        // the default, and goes on to the typed reader.
        auto found = target.find(it.key());
        if (found == target.end()) {
            target[it.key()] = it.value();
        } else if (!is_colour_object(it.value()) && !is_colour_object(*found)) {
            // The skip list is not handed down, so a nested key with the same name as a skipped
            // one would still be filled. When either side is a plain string or number, the call
            // returns at once and the theme's value stands.
            fill_missing_json_fields(it.value(), *found, {});
        }
    }
}

const std::map<std::string, nlohmann::json>& bundled_color_tokens()
{
    static const std::map<std::string, nlohmann::json> tokens = [] {
        std::map<std::string, nlohmann::json> m;
        // Exceptions are turned off for this parse, so bad text gives a discarded value. The map
        // is then empty, and parse_theme_bundle fills in nothing.
        auto root = nlohmann::json::parse(mirelock_bundle_text(), nullptr, false);
        if (root.is_discarded() || !root.is_object())
            return m;
        auto themes = root.find("themes");
        if (themes == root.end() || !themes->is_array())
            return m;
        for (const auto& e : *themes) {
            if (!e.is_object())
                continue;
            auto key = e.find("key");
            auto colors = e.find("colors");
            if (key == e.end() || !key->is_string() || colors == e.end())
                continue;
            const auto& k = key->get_ref<const std::string&>();
            // The colours are copied out as raw JSON, because `root` dies with this lambda. They
            // are not checked here; they pass the typed reader once merged into a theme.
            if (k == "mirelock_dark" || k == "mirelock_light")
                m[k] = *colors;
        }
        return m;
    }();
    return tokens;
}

tarvo_base::Result<ThemeBundleFile, ThemeParseError> parse_theme_bundle(std::string_view text)
{
    namespace jb = tarvo_base::json_bounded;
    jb::Outcome outcome;
    nlohmann::json root = jb::parse(text, &outcome);
    // This failure is handled first because its message is passed on whole and without a position,
    // unlike the parser's own messages below, which are trimmed.
    if (outcome.failure == jb::Failure::TooDeep)
        return tarvo_base::fail(
            ThemeParseError { ThemeParseError::Kind::Json, outcome.message, std::nullopt });
    if (!outcome) {
        // The reader's words quote the token it read last, which may be most of the file.
        const std::string& what = outcome.message;
        if (what.starts_with("[json.exception.parse_error")) {
            // "[json.exception.parse_error.N] parse error at line L, column C: <description>".
            auto colon = what.find(": ");
            // The first ": " ends the parser's own prefix with its line and column. What follows
            // is the description; the position is worked out again from the byte offset and kept
            // separately.
            std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
            return tarvo_base::fail(ThemeParseError { ThemeParseError::Kind::Json,
                tarvo_base::text::excerpt(description, 200), line_column(text, outcome.byte) });
        }
        // A number too large for a double ("[json.exception.out_of_range.406] number overflow
        // parsing '1e999'"), whose position the reader does not give.
        auto bracket = what.find("] ");
        return tarvo_base::fail(ThemeParseError { ThemeParseError::Kind::Json,
            tarvo_base::text::excerpt(
                bracket == std::string::npos ? what : what.substr(bracket + 2), 200),
            std::nullopt });
    }

    const std::string expected = std::to_string(kThemeSchemaVersion);
    // The version is checked before any field is read, so a bundle of another schema gets a
    // message about its version and not one about some unknown field.
    auto version = root.is_object() ? root.find("schema_version") : root.end();
    if (!root.is_object() || version == root.end() || !version->is_number_unsigned())
        return tarvo_base::fail(
            ThemeParseError::message("missing schema_version; expected " + expected));
    // The comparison uses all 64 bits. Cut to 32 bits, 4294967298 would equal 2 and be accepted.
    if (version->get<std::uint64_t>() != kThemeSchemaVersion)
        return tarvo_base::fail(ThemeParseError::message("unsupported theme schema version "
            + std::to_string(version->get<std::uint64_t>()) + "; expected " + expected));

    auto themes = root.find("themes");
    // An absent or misshapen `themes` is passed over here; read_bundle reports it below.
    if (themes != root.end() && themes->is_array()) {
        for (auto& element : *themes) {
            // The appearance only picks which defaults to use, and anything but "light" gets the
            // dark ones. A wrong or absent appearance is still rejected later by read_entry.
            std::string appearance = "dark";
            if (element.is_object()) {
                auto a = element.find("appearance");
                if (a != element.end() && a->is_string())
                    appearance = a->get<std::string>();
            }
            const auto& tokens = bundled_color_tokens();
            auto defaults = tokens.find(appearance == "light" ? "mirelock_light" : "mirelock_dark");
            if (defaults == tokens.end() || !element.is_object())
                continue;
            // A theme without `colors` gets an empty object, which the next call fills with the
            // defaults. A null `colors` is present, so it stays null and fails in the typed read.
            if (!element.contains("colors"))
                element["colors"] = nlohmann::json::object();
            fill_missing_json_fields(defaults->second, element["colors"], kLaneKeys);
        }
    }

    ThemeBundleFile out;
    // The typed readers see values and not text offsets, so these errors carry no position.
    if (auto r = read_bundle(root, out); !r)
        return tarvo_base::fail(
            ThemeParseError { ThemeParseError::Kind::Json, r.error(), std::nullopt });
    return out;
}

} // namespace widget_kit::theme
