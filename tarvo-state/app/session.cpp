/*
 * Turns the UI session into JSON text and back, and moves that text between memory and the data
 * directory. Loading prefers a save still queued in the shared file writer over the disk, parses
 * the text, reads the fields one by one over the built-in defaults, and sets an unusable file
 * aside. Both ways of saving go through the same writer queue: the blocking one hands the other a
 * callback that fulfils a promise, then waits for it. A new preference needs a struct field, an
 * entry in the name table, a read and a write.
 */
#include "tarvo-state/app/session.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/file_io.hpp"
#include "tarvo-base/file_writer.hpp"
#include "tarvo-core/model/json_io.hpp"
#include "tarvo-state/app/logger.hpp"
#include "tarvo-state/databases/databases_json.hpp"

#include <array>
#include <cmath>
#include <future>
#include <limits>

namespace tarvo_state::session {

namespace json = tarvo_core::model::json;

namespace {

    // These names stand in the same order as the reads in from_value and the writes in to_text.
    // Keep the three in step, and the array size equal to the number of names, when adding a
    // field.
    constexpr std::array<const char*, 36> field_names { "window_width", "window_height",
        "window_theme", "dark_scheme", "light_scheme", "accent", "window_background",
        "terminal_font_family", "terminal_font_size", "cursor", "terminal_theme",
        "terminal_native_rendering", "workspaces_by_drag", "workspace_layout", "workspace_tint",
        "restore_workspaces", "zemry_enabled", "zemry_learns", "mirelock_handoff",
        "mirelock_groups", "lock_after_minutes", "keep_unlocked", "touch_id_to_reveal",
        "snippet_panel_open", "terminal_autocomplete", "activity_open", "ui_scale_percent",
        "launch_at_login", "last_profile", "grid_look", "db_sidebar_width", "db_panel_width",
        "db_editor_height", "db_sidebar_open", "db_pins", "db_page_size" };
    // Indexed by the enumerator's value in to_text and turned back into it by enum_reader, so the
    // order must match CursorShape: "bar" is index 1, which is CursorShape::bar. The layout names
    // below follow WorkspaceLayout in the same way.
    constexpr std::array<const char*, 3> cursor_names { "block", "bar", "underline" };
    constexpr std::array<const char*, 3> layout_names { "columns", "rows", "grid" };

    json::JResult<float> as_float(const json::Value& v)
    {
        if (!v.is_number())
            return tarvo_base::fail(json::invalid_type(v, "f32"));
        // A number past float's range would become infinite and be written back as null,
        // which the next start could not read.
        const double d = v.get<double>();
        // The comparison is negated so that NaN would fail as well. Float's largest value is about
        // 3.4e38, so 3e38 passes and 1e39 is refused.
        if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
            return tarvo_base::fail(
                json::JsonError("invalid value: floating point `" + v.dump() + "`, expected f32"));
        return static_cast<float>(d);
    }

    json::JResult<std::uint32_t> as_u32(const json::Value& v)
    {
        return json::as_int<std::uint32_t>(v, "u32");
    }

    // Reads an object whose values are lists of strings. One bad list fails the whole map, and its
    // key is added to the error so that the message tells which entry is at fault.
    json::JResult<std::map<std::string, std::vector<std::string>>> as_pins(const json::Value& v)
    {
        if (!v.is_object())
            return tarvo_base::fail(json::invalid_type(v, "a map"));
        std::map<std::string, std::vector<std::string>> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto names = json::as_strings(it.value());
            if (!names)
                return tarvo_base::fail(json::at_key(std::move(names).error(), it.key()));
            out.emplace(it.key(), std::move(*names));
        }
        return out;
    }

    // Builds a reader that looks a string up in `names` and casts its index to E. The lambda keeps
    // a reference to the array, so pass one that outlives the reader, as the constants above do;
    // E's enumerators must count up from 0 in the array's order.
    template <typename E, std::size_t N> auto enum_reader(const std::array<const char*, N>& names)
    {
        return [&names](const json::Value& v) -> json::JResult<E> {
            auto index = TRY(json::as_unit_enum(v, names));
            return static_cast<E>(index);
        };
    }

    // Starts from a default UiSession and passes each field's present value as the fallback, so
    // the defaults live in the struct alone. The first field that fails to read ends the function
    // with its error, and the caller gets no partly filled session.
    json::JResult<UiSession> from_value(const json::Value& value)
    {
        auto f = TRY(json::Fields::open(value, "struct UiSession", field_names, 0));
        UiSession s;
        auto text = [](const json::Value& v) { return json::as_string(v); };
        s.window_width = TRY(json::defaulted(f, "window_width", s.window_width, as_float));
        s.window_height = TRY(json::defaulted(f, "window_height", s.window_height, as_float));
        s.window_theme = TRY(json::defaulted(f, "window_theme", s.window_theme, text));
        s.dark_scheme = TRY(json::defaulted(f, "dark_scheme", s.dark_scheme, text));
        s.light_scheme = TRY(json::defaulted(f, "light_scheme", s.light_scheme, text));
        s.accent = TRY(json::defaulted(f, "accent", s.accent, text));
        s.window_background
            = TRY(json::defaulted(f, "window_background", s.window_background, text));
        s.terminal_font_family = TRY(json::optional(f, "terminal_font_family", text));
        s.terminal_font_size
            = TRY(json::defaulted(f, "terminal_font_size", s.terminal_font_size, as_float));
        s.cursor
            = TRY(json::defaulted(f, "cursor", s.cursor, enum_reader<CursorShape>(cursor_names)));
        s.terminal_theme = TRY(json::defaulted(f, "terminal_theme", s.terminal_theme, text));
        // `field` is both the fallback and the target. The lambda returns a result so that the TRY
        // around each call can pass a failure on to from_value's caller.
        auto flag = [&](const char* name, bool& field) -> json::JResult<void> {
            field = TRY(json::defaulted(f, name, field, json::as_bool));
            return {};
        };
        TRY(flag("terminal_native_rendering", s.terminal_native_rendering));
        TRY(flag("workspaces_by_drag", s.workspaces_by_drag));
        s.workspace_layout = TRY(json::defaulted(
            f, "workspace_layout", s.workspace_layout, enum_reader<WorkspaceLayout>(layout_names)));
        TRY(flag("workspace_tint", s.workspace_tint));
        TRY(flag("restore_workspaces", s.restore_workspaces));
        TRY(flag("zemry_enabled", s.zemry_enabled));
        TRY(flag("zemry_learns", s.zemry_learns));
        TRY(flag("mirelock_handoff", s.mirelock_handoff));
        TRY(flag("mirelock_groups", s.mirelock_groups));
        s.lock_after_minutes
            = TRY(json::defaulted(f, "lock_after_minutes", s.lock_after_minutes, as_u32));
        TRY(flag("keep_unlocked", s.keep_unlocked));
        TRY(flag("touch_id_to_reveal", s.touch_id_to_reveal));
        TRY(flag("snippet_panel_open", s.snippet_panel_open));
        TRY(flag("terminal_autocomplete", s.terminal_autocomplete));
        TRY(flag("activity_open", s.activity_open));
        s.ui_scale_percent
            = TRY(json::defaulted(f, "ui_scale_percent", s.ui_scale_percent, as_u32));
        TRY(flag("launch_at_login", s.launch_at_login));
        s.last_profile = TRY(json::optional(f, "last_profile", text));
        s.grid_look
            = TRY(json::defaulted(f, "grid_look", s.grid_look, databases::grid_look_from_json));
        s.db_sidebar_width
            = TRY(json::defaulted(f, "db_sidebar_width", s.db_sidebar_width, as_float));
        s.db_panel_width = TRY(json::defaulted(f, "db_panel_width", s.db_panel_width, as_float));
        s.db_editor_height
            = TRY(json::defaulted(f, "db_editor_height", s.db_editor_height, as_float));
        TRY(flag("db_sidebar_open", s.db_sidebar_open));
        s.db_pins = TRY(json::defaulted(f, "db_pins", s.db_pins, as_pins));
        s.db_page_size = TRY(json::defaulted(f, "db_page_size", s.db_page_size, as_u32));
        return s;
    }

    // Compares with the old colour, folding just the letters A to Z, so "#0D0F12" matches too. The
    // length test comes first because the loop indexes `text` by the positions of `old`.
    bool is_old_background(const std::string& text)
    {
        static constexpr std::string_view old = "#0d0f12";
        if (text.size() != old.size())
            return false;
        for (std::size_t i = 0; i < old.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != old[i])
                return false;
        }
        return true;
    }

} // namespace

std::string to_text(const UiSession& s)
{
    json::Out o = json::Out::object();
    o["window_width"] = tarvo_core::model::json::float_out(s.window_width);
    o["window_height"] = tarvo_core::model::json::float_out(s.window_height);
    o["window_theme"] = s.window_theme;
    o["dark_scheme"] = s.dark_scheme;
    o["light_scheme"] = s.light_scheme;
    o["accent"] = s.accent;
    o["window_background"] = s.window_background;
    o["terminal_font_family"] = json::opt_text_out(s.terminal_font_family);
    o["terminal_font_size"] = tarvo_core::model::json::float_out(s.terminal_font_size);
    // The enumerator's value is the index, so a value outside the enum would read past the array.
    o["cursor"] = cursor_names[static_cast<std::size_t>(s.cursor)];
    o["terminal_theme"] = s.terminal_theme;
    o["terminal_native_rendering"] = s.terminal_native_rendering;
    o["workspaces_by_drag"] = s.workspaces_by_drag;
    o["workspace_layout"] = layout_names[static_cast<std::size_t>(s.workspace_layout)];
    o["workspace_tint"] = s.workspace_tint;
    o["restore_workspaces"] = s.restore_workspaces;
    o["zemry_enabled"] = s.zemry_enabled;
    o["zemry_learns"] = s.zemry_learns;
    o["mirelock_handoff"] = s.mirelock_handoff;
    o["mirelock_groups"] = s.mirelock_groups;
    o["lock_after_minutes"] = s.lock_after_minutes;
    o["keep_unlocked"] = s.keep_unlocked;
    o["touch_id_to_reveal"] = s.touch_id_to_reveal;
    o["snippet_panel_open"] = s.snippet_panel_open;
    o["terminal_autocomplete"] = s.terminal_autocomplete;
    o["activity_open"] = s.activity_open;
    o["ui_scale_percent"] = s.ui_scale_percent;
    o["launch_at_login"] = s.launch_at_login;
    o["last_profile"] = json::opt_text_out(s.last_profile);
    o["grid_look"] = databases::grid_look_to_json(s.grid_look);
    o["db_sidebar_width"] = tarvo_core::model::json::float_out(s.db_sidebar_width);
    o["db_panel_width"] = tarvo_core::model::json::float_out(s.db_panel_width);
    o["db_editor_height"] = tarvo_core::model::json::float_out(s.db_editor_height);
    o["db_sidebar_open"] = s.db_sidebar_open;
    json::Out pins = json::Out::object();
    for (const auto& [id, names] : s.db_pins) // std::map: ascending byte order
        pins[id] = names;
    o["db_pins"] = std::move(pins);
    o["db_page_size"] = s.db_page_size;
    return tarvo_core::model::json::pretty(o);
}

// Runs the two stages, JSON syntax and then the fields, and reduces the error of either to its
// text, which load puts in its log line.
tarvo_base::Result<UiSession, std::string> from_text(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        return tarvo_base::fail(parsed.error().text);
    auto session = from_value(*parsed);
    if (!session)
        return tarvo_base::fail(session.error().text);
    return std::move(*session);
}

// Does not report failure to the caller: every path ends in a usable session. Text from the queue
// and text from the disk go through the same parsing, so both get the same treatment when it
// fails.
UiSession load()
{
    auto dir = tarvo_base::data_dir();
    if (!dir)
        return UiSession {};
    auto path = *dir / "session.json";
    // The file holds a few KiB: one past the bound is not ours, and is not read whole.
    constexpr std::uint64_t MAX_BYTES = 1u << 20;
    // A save still on its way to the disk is what the file is about to hold.
    auto queued = tarvo_base::file_io::FileWriter::shared().pending(path);
    auto bytes = queued ? tarvo_base::Result<std::string, std::error_code>(std::move(*queued))
                        : tarvo_base::file_io::read_regular(path, MAX_BYTES);
    // A missing or unreadable file gives defaults without a log line and stays where it is. A file
    // past the bound of 1,048,576 bytes goes on instead, as a parse failure would, so that it is
    // logged and set aside.
    if (!bytes && bytes.error() != std::errc::file_too_large)
        return UiSession {};
    auto session = bytes ? from_text(*bytes)
                         : tarvo_base::Result<UiSession, std::string>(tarvo_base::fail(
                             tarvo_base::file_io::too_large_text(path, MAX_BYTES)));
    if (!session) {
        auto log = tarvo_state::logger::named("tarvo_state::session");
        log->warn("session file {} is unreadable ({}); starting from defaults", path.string(),
            session.error());
        std::error_code ec;
        // Moving the file away keeps its content from being overwritten by the next save. The
        // error_code form does not throw on a file system error, so a failed move costs a log line
        // and the start goes on with defaults.
        std::filesystem::rename(path, *dir / "session.json.broken", ec);
        if (ec)
            log->warn("could not move the broken session aside: {}", ec.message());
        return UiSession {};
    }
    // Replaces the old colour with the present default of UiSession::window_background. This
    // changes the loaded value alone; the file keeps the old colour until a later save.
    if (is_old_background(session->window_background))
        session->window_background = "#0e1319";
    return std::move(*session);
}

// Blocks on the writer's thread, so it must not be called from that thread, for example inside a
// Saved callback: it would wait for work queued behind itself.
tarvo_base::Result<void, tarvo_base::IoError> save(const UiSession& session)
{
    // Through the writer, behind the saves already on their way, so that this one lands last.
    std::promise<tarvo_base::Result<void, tarvo_base::IoError>> outcome;
    auto written = outcome.get_future();
    // The callback has to run exactly once: with no call get() would wait for good, and a second
    // set_value would throw. With no data directory it runs inside save_behind, before get() is
    // reached.
    save_behind(session, [&outcome](const auto& result) { outcome.set_value(result); });
    return written.get();
}

void save_behind(const UiSession& session, Saved saved)
{
    auto dir = tarvo_base::data_dir();
    if (!dir) {
        // Calling an empty std::function throws, and `saved` is empty by default.
        if (saved)
            saved(tarvo_base::fail(
                tarvo_base::IoError { std::make_error_code(std::errc::no_such_file_or_directory),
                    "no application data directory" }));
        return;
    }
    std::string text;
    text.reserve(128);
    // The text is made on the calling thread, before queueing, so changes the caller makes to
    // `session` afterwards do not reach this write.
    text = to_text(session);
    tarvo_base::file_io::FileWriter::shared().write(*dir / "session.json", std::move(text),
        tarvo_base::file_io::FileMode::Private, std::move(saved));
}

} // namespace tarvo_state::session
