/*
 * Keeps only the differences between the user's shortcuts and the built-in table, and moves them
 * between memory, shortcuts.json and export files. Text read from either file becomes a Bindings
 * map, and from_bindings passes each entry through set, so one set of rules decides what is
 * stored. The application-wide value is loaded on first use and sits beside a table of parsed
 * chords built from it. apply() queues the write, swaps that pair as a whole and then rebinds the
 * keys; the result of the write comes back to the UI thread later.
 */
#include "tarvo-ui/shortcuts/overrides.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/file_io.hpp"
#include "tarvo-base/file_writer.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-ui/shortcuts/keys.hpp"
#include "ui/app.hpp"
#include "ui/app_post.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace tarvo_ui::shortcuts {

namespace {

    using ordered_json = nlohmann::ordered_json;

    // The application-wide value; absent until the first call of overrides().
    struct GlobalOverrides {
        // `value` has to stay declared before `table`: members are initialised in declaration
        // order, and the table is built from the value already moved in.
        explicit GlobalOverrides(Overrides v)
            : value(std::move(v))
            , table(value)
        {
        }
        Overrides value;
        PressedTable table;
        std::optional<std::string> unsaved; // why shortcuts.json lacks `value`
    };

    // An unbound shortcut is written as null, since leaving it out would bring its default back on
    // the next load.
    ordered_json bindings_json(const Bindings& map)
    {
        ordered_json out = ordered_json::object();
        for (const auto& [id, chord] : map)
            out[id] = chord ? ordered_json(*chord) : ordered_json(nullptr);
        return out;
    }

    /// Reads only the keys of a JSON text's top object: the first of `names` that it holds
    /// twice, if any. For a text that parsed already.
    class TopKeys {
    public:
        explicit TopKeys(std::vector<std::string_view> names)
            : names_(std::move(names))
        {
        }
        bool null() { return true; }
        bool boolean(bool) { return true; }
        bool number_integer(nlohmann::json::number_integer_t) { return true; }
        bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
        bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
        bool string(std::string&) { return true; }
        bool binary(nlohmann::json::binary_t&) { return true; }
        // Objects and arrays both count as a level, so members of the top object are seen at depth
        // 1.
        bool start_object(std::size_t) { return ++depth_, true; }
        bool end_object() { return --depth_, true; }
        bool start_array(std::size_t) { return ++depth_, true; }
        bool end_array() { return --depth_, true; }
        // In {"app": "x", "shortcuts": {"app": null}} the second "app" comes at depth 2 and is not
        // a repeat. Once a repeat is found, later keys are ignored, so the first one is reported.
        bool key(std::string& k)
        {
            if (depth_ != 1 || repeated_)
                return true;
            // insert() reports false in `second` when the name was there already, which is the
            // second sighting.
            for (auto name : names_)
                if (k == name && !seen_.insert(k).second)
                    repeated_ = k;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
        {
            return false;
        }
        const std::optional<std::string>& repeated() const { return repeated_; }

    private:
        std::vector<std::string_view> names_;
        std::set<std::string> seen_;
        std::optional<std::string> repeated_;
        int depth_ = 0;
    };

    // Walks the text a second time with a key-only reader, because a parsed object no longer shows
    // that a member came twice.
    std::optional<std::string> repeated_member(
        std::string_view text, std::vector<std::string_view> names)
    {
        TopKeys keys(std::move(names));
        nlohmann::json::sax_parse(text.begin(), text.end(), &keys);
        return keys.repeated();
    }

    // A JSON object of id to string or null; nothing when a value has another type.
    std::optional<Bindings> bindings_of(const nlohmann::json& object)
    {
        // One value of a wrong type rejects the whole map, so a damaged file is never taken in
        // part.
        if (!object.is_object())
            return std::nullopt;
        Bindings out;
        for (const auto& [id, value] : object.items()) {
            if (value.is_null())
                out[id] = std::nullopt;
            else if (value.is_string())
                out[id] = value.get<std::string>();
            else
                return std::nullopt;
        }
        return out;
    }

} // namespace

// An entry holding nothing is returned as it is: it means unbound and must not fall through to the
// default. Fixed rows skip the look-up, so even a stray entry could not change them.
std::optional<std::string> Overrides::effective(const ShortcutSpec& spec) const
{
    if (spec.dispatch.kind != DispatchKind::Fixed) {
        if (auto it = map_.find(spec.id); it != map_.end())
            return it->second;
    }
    if (spec.default_chord.empty())
        return std::nullopt;
    return std::string(spec.default_chord);
}

// Stores an entry only where the row differs from its default, so rows the user left alone keep
// following the table. With a default of ctrl-t, setting ctrl-t erases the entry, setting ctrl-y
// stores it, and setting nothing stores an empty entry.
void Overrides::set(std::string_view id, std::optional<std::string> chord)
{
    const ShortcutSpec* spec = find_spec(id);
    if (!spec || spec->dispatch.kind == DispatchKind::Fixed)
        return;
    std::string key(id);
    if (chord) {
        if (auto parsed = parse_keystroke(*chord); parsed && !bindable(*parsed))
            return;
        if (same_keystroke(*chord, spec->default_chord))
            map_.erase(key);
        else
            map_[key] = std::move(chord);
    } else if (spec->default_chord.empty()) {
        // Without a default, having no entry already means unbound.
        map_.erase(key);
    } else {
        map_[key] = std::nullopt;
    }
}

// Unknown ids and fixed rows are passed over before their chord is looked at, so bad text there is
// no error. For other rows the first chord that does not parse, in id order, fails the whole map.
tarvo_base::Result<Overrides, std::string> Overrides::from_bindings(const Bindings& bindings)
{
    Overrides out;
    for (const auto& [id, chord] : bindings) {
        const ShortcutSpec* spec = find_spec(id);
        if (!spec || spec->dispatch.kind == DispatchKind::Fixed)
            continue;
        // set() turns away only chords that parse but are not bindable, so text that is no
        // keystroke has to be caught before it.
        if (chord && !parse_keystroke(*chord))
            return tarvo_base::fail(std::string("\u201c") + *chord + "\u201d is not a keystroke");
        out.set(id, chord);
    }
    return out;
}

std::string shortcuts_file_text(const Overrides& overrides)
{
    ordered_json file = ordered_json::object();
    file["schema"] = 1;
    file["bindings"] = bindings_json(overrides.bindings());
    return file.dump(2);
}

Overrides overrides_from_file_text(std::string_view text)
{
    auto file = tarvo_base::json_bounded::parse(text);
    if (file.is_discarded() || !file.is_object())
        return {};
    auto schema = file.find("schema");
    auto bindings = file.find("bindings");
    if (schema == file.end() || bindings == file.end())
        return {};
    // Only the plain integer 1 passes: 1.0 is parsed as a float and -1 as a signed number.
    if (!schema->is_number_unsigned() || schema->get<std::uint64_t>() != 1)
        return {};
    auto map = bindings_of(*bindings);
    if (!map)
        return {};
    auto parsed = Overrides::from_bindings(*map);
    return parsed ? std::move(*parsed) : Overrides {};
}

// Asks the writer's queue before the disk, because a load right after a save would otherwise read
// the older file.
Overrides load_overrides(const std::optional<std::filesystem::path>& data_dir)
{
    if (!data_dir)
        return {};
    // Refused without waiting when it is no regular file; a shortcuts file is a few KiB.
    constexpr std::uint64_t MAX_BYTES = 1u << 20;
    const auto path = *data_dir / "shortcuts.json";
    // A save still on its way to the disk is what the file is about to hold.
    if (auto queued = tarvo_base::file_io::FileWriter::shared().pending(path))
        return overrides_from_file_text(*queued);
    auto text = tarvo_base::file_io::read_regular(path, MAX_BYTES);
    if (!text)
        return {};
    return overrides_from_file_text(*text);
}

// The text is built before this returns, so the caller may change or move `overrides` while the
// write is still waiting.
void save_overrides_behind(const std::optional<std::filesystem::path>& data_dir,
    const Overrides& overrides, std::function<void(std::optional<std::string>)> saved)
{
    if (!data_dir) {
        saved(std::string("there is no data folder to keep them in"));
        return;
    }
    tarvo_base::file_io::FileWriter::shared().write(*data_dir / "shortcuts.json",
        shortcuts_file_text(overrides), tarvo_base::file_io::FileMode::Private,
        [saved = std::move(saved)](const tarvo_base::Result<void, tarvo_base::IoError>& written) {
            saved(written ? std::nullopt : std::optional(written.error().text));
        });
}

// Writes effective chords, defaults included, with null for unbound rows, so the file does not
// depend on the reader's defaults. The rows are sorted by id because ordered_json keeps the order
// of insertion.
std::string export_file_text(const Overrides& overrides)
{
    std::vector<std::pair<std::string_view, std::optional<std::string>>> pairs;
    for (const auto& spec : SPECS)
        if (spec.dispatch.kind != DispatchKind::Fixed)
            pairs.emplace_back(spec.id, overrides.effective(spec));
    std::stable_sort(
        pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ordered_json shortcuts = ordered_json::object();
    for (const auto& [id, chord] : pairs)
        shortcuts[std::string(id)] = chord ? ordered_json(*chord) : ordered_json(nullptr);
    ordered_json file = ordered_json::object();
    file["app"] = "Torvane";
    file["shortcuts"] = std::move(shortcuts);
    return file.dump(2);
}

// Checks the shape first and the application name after it, so a file with both faults is reported
// as not a shortcuts file.
tarvo_base::Result<Overrides, std::string> import_file_text(std::string_view text)
{
    auto not_a_file = [](const std::string& why) {
        return tarvo_base::fail(std::string("not a shortcuts file: ") + why);
    };
    tarvo_base::json_bounded::Outcome outcome;
    nlohmann::json file = tarvo_base::json_bounded::parse(text, &outcome);
    if (!outcome)
        return not_a_file(tarvo_base::text::excerpt(outcome.message, 200));
    // Both point into `file`, which has to outlive them.
    const nlohmann::json* app = nullptr;
    const nlohmann::json* shortcuts = nullptr;
    if (file.is_array()) {
        // The two members may also come as an array, in their order.
        if (file.size() != 2)
            return not_a_file(fmt::format(
                "invalid length {}, expected struct ExportFile with 2 elements", file.size()));
        app = &file[0];
        shortcuts = &file[1];
    } else if (file.is_object()) {
        // The parsed object keeps one of two equal keys: the text itself is asked.
        if (auto repeated = repeated_member(text, { "app", "shortcuts" }))
            return not_a_file(fmt::format("duplicate field `{}`", *repeated));
        if (auto found = file.find("app"); found != file.end())
            app = &*found;
        else
            return not_a_file("missing field `app` of struct ExportFile");
        if (auto found = file.find("shortcuts"); found != file.end())
            shortcuts = &*found;
        else
            return not_a_file("missing field `shortcuts` of struct ExportFile");
    } else {
        return not_a_file("invalid type: expected struct ExportFile");
    }
    if (!app->is_string())
        return not_a_file("invalid type for `app`: expected a string");
    auto map = bindings_of(*shortcuts);
    if (!map)
        return not_a_file("invalid type for `shortcuts`: expected a map of strings or null");
    // The name comes from the file: quoted on one line, however long it is.
    if (app->get<std::string>() != "Torvane")
        return tarvo_base::fail(
            "a shortcuts file for " + tarvo_base::text::excerpt(app->get<std::string>()));
    // Chords equal to the current defaults drop out in set(), so importing an export of untouched
    // shortcuts gives empty overrides.
    return Overrides::from_bindings(*map);
}

// A row's effective chord and alternates are added one after another, and pressed() relies on that
// run to list an id once. Alternates are added even when the row is unbound or has another chord.
PressedTable::PressedTable(const Overrides& overrides)
{
    // A chord that does not parse is left out, so it can match no key.
    auto add = [&](std::string_view id, std::string_view chord) {
        if (auto key = parse_keystroke(chord))
            chords_.emplace_back(id, std::move(*key));
    };
    for (const auto& spec : SPECS) {
        if (spec.dispatch.kind == DispatchKind::Fixed || spec.scope == ShortcutScope::System)
            continue;
        if (auto chord = overrides.effective(spec))
            add(spec.id, *chord);
        for (const auto& alternate : spec.alternates)
            add(spec.id, alternate);
    }
}

std::vector<std::string_view> PressedTable::pressed(const ui::Keystroke& key) const
{
    std::vector<std::string_view> out;
    // Comparing with the last id is enough to drop duplicates, because the chords of one row are
    // neighbours.
    auto collect = [&](auto&& fits) {
        for (const auto& [id, chord] : chords_)
            if (fits(chord) && (out.empty() || out.back() != id))
                out.push_back(id);
    };
    collect([&](const ui::Keystroke& chord) { return chord.same_as(key); });
    // Only when no row has the key's own symbol: the digit at its Shift level (AZERTY).
    if (out.empty() && key.shifted_digit != 0)
        collect([&](const ui::Keystroke& chord) { return key.reaches_digit_of(chord); });
    return out;
}

// Keys that match nothing are kept too, with an empty list, so ordinary typing is also answered
// from the map. The returned reference lasts until the map is emptied by a later call or the table
// is replaced; copy the list to keep it longer.
const std::vector<std::string_view>& PressedTable::pressed_key(const ui::Keystroke& key) const
{
    std::string chord = storage_of_pressed(key);
    // The same chord from a key with another digit at its Shift level is another entry.
    std::string entry = key.shifted_digit ? chord + '\n' + key.shifted_digit : chord;
    if (auto it = by_key_.find(entry); it != by_key_.end())
        return it->second;
    // Keys of other scripts and layouts keep coming: a bound on what is kept.
    if (by_key_.size() >= 512)
        by_key_.clear();
    // The digit is copied onto the parsed chord because pressed() needs it for its second pass.
    auto parsed = parse_keystroke(chord);
    if (parsed)
        parsed->shifted_digit = key.shifted_digit;
    auto ids = parsed ? pressed(*parsed) : std::vector<std::string_view> {};
    return by_key_.emplace(std::move(entry), std::move(ids)).first->second;
}

// Builds a whole table for one look-up; for repeated key presses use pressed_table(), which keeps
// its table.
std::vector<std::string_view> pressed_in(const Overrides& overrides, std::string_view pressed)
{
    auto key = parse_keystroke(pressed);
    if (!key)
        return {};
    return PressedTable(overrides).pressed(*key);
}

// The file is read once, on the first call. apply() replaces the value, so do not hold the
// reference across it.
const Overrides& overrides(ui::App& app)
{
    if (auto* g = app.try_global<GlobalOverrides>())
        return g->value;
    // A ShortcutsHome without a directory means no folder at all, not the default one: the
    // overrides then start empty.
    std::optional<std::filesystem::path> dir;
    if (auto* home = app.try_global<ShortcutsHome>())
        dir = home->data_dir;
    else
        dir = tarvo_base::data_dir();
    app.set_global(GlobalOverrides { load_overrides(dir) });
    return app.global<GlobalOverrides>().value;
}

const PressedTable& pressed_table(ui::App& app)
{
    // Called for its effect: it creates the global that the next line expects to find.
    overrides(app);
    return app.global<GlobalOverrides>().table;
}

// The order matters: the save reads `next` before it is moved into the global, and the rebinding
// and hotkey sync come last because they read the new value.
void apply(ui::App& app, Overrides next, Saved saved)
{
    std::optional<std::filesystem::path> dir;
    if (auto* home = app.try_global<ShortcutsHome>())
        dir = home->data_dir;
    else
        dir = tarvo_base::data_dir();
    // Until the write says otherwise, the last word on the file stands.
    std::optional<std::string> unsaved;
    // A new GlobalOverrides starts without a reason, so an earlier failure is carried over by hand
    // until this write reports.
    if (auto* before = app.try_global<GlobalOverrides>())
        unsaved = before->unsaved;
    save_overrides_behind(dir, next,
        [post = ui::AppPost(app), saved = std::move(saved)](std::optional<std::string> why) {
            // The write's result arrives on the file writer's thread, while globals belong to the
            // UI thread, so it is posted there.
            post([why = std::move(why), saved](ui::App& a) {
                // Looked up again when the post runs, since another apply() may have replaced the
                // value meanwhile.
                if (auto* now = a.try_global<GlobalOverrides>())
                    now->unsaved = why;
                // `saved` is empty when the caller passed none, and calling an empty function
                // would throw.
                if (saved)
                    saved(a, why);
            });
        });
    app.set_global(GlobalOverrides { std::move(next) });
    app.global<GlobalOverrides>().unsaved = std::move(unsaved);
    rebind_all_keys(app);
    sync_global_hotkeys(app);
}

// Does not load the overrides: before their first use there is nothing to report.
std::optional<std::string> unsaved_shortcuts(ui::App& app)
{
    if (auto* g = app.try_global<GlobalOverrides>())
        return g->unsaved;
    return std::nullopt;
}

std::string chord_label(ui::App& app, std::string_view id)
{
    const ShortcutSpec* spec = find_spec(id);
    if (!spec)
        return {};
    auto chord = overrides(app).effective(*spec);
    if (!chord)
        return {};
    return label(*chord).value_or(std::string());
}

// Shows the last cap without its modifiers, so two rows that differ only in modifiers get the same
// badge.
std::string chord_badge(ui::App& app, std::string_view id)
{
    const ShortcutSpec* spec = find_spec(id);
    if (!spec)
        return {};
    auto chord = overrides(app).effective(*spec);
    if (!chord)
        return {};
    auto key = parse_keystroke(*chord);
    if (!key)
        return {};
    return shortcuts::keycaps_for(*key).back();
}

// Does nothing while no hook is set or its function pointer is null.
void sync_global_hotkeys(ui::App& app)
{
    if (auto* hook = app.try_global<GlobalHotkeySync>(); hook && hook->sync)
        hook->sync(app);
}

} // namespace tarvo_ui::shortcuts
