// The Shortcuts page's rows: their chords, conflicts, filter and texts, and the reading of a
// shortcuts file.

#include "tarvo-ui/view/vault/settings/shortcut_rows.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/settings/settings_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tarvo_ui::view::vault::settings {

namespace {

    namespace sc = tarvo_ui::shortcuts;
    using sc::ShortcutScope;

    /// Shortcut files are a few kilobytes; anything far larger is not one.
    constexpr std::uintmax_t MAX_FILE_BYTES = 256 * 1024;

    // Tells whether two scopes can compete for the same chord. System overlaps only with itself;
    // App overlaps with every scope but System; the others only with themselves and App. So App
    // and Sftp overlap, while Terminal and Database, or System and App, do not.
    bool scopes_overlap(ShortcutScope a, ShortcutScope b)
    {
        const bool ga = a == ShortcutScope::System;
        const bool gb = b == ShortcutScope::System;
        if (ga || gb)
            return ga && gb;
        return a == b || a == ShortcutScope::App || b == ShortcutScope::App;
    }

} // namespace

std::string_view scope_name(ShortcutScope s)
{
    switch (s) {
    case ShortcutScope::System:
        return "Global";
    case ShortcutScope::App:
        return "Window";
    case ShortcutScope::Terminal:
        return "Terminal";
    case ShortcutScope::Database:
        return "Database";
    case ShortcutScope::Sftp:
        return "SFTP";
    }
    // Reached only by a value outside the enumeration, which then reads as the window scope.
    return "Window";
}

std::vector<ShortcutRow> shortcut_rows(
    const sc::Overrides& overrides, const std::optional<std::string>& recording)
{
    std::vector<ShortcutRow> rows;
    rows.reserve(sc::SPECS.size());
    for (const auto& spec : sc::SPECS) {
        ShortcutRow row;
        // Points into the static table and not to a copy, so a row stays usable however the vector
        // of rows moves.
        row.spec = &spec;
        row.keystroke = overrides.effective(spec);
        row.changed = overrides.bindings().contains(spec.id);
        row.recording = recording && *recording == spec.id;
        rows.push_back(std::move(row));
    }
    // Each pair is visited once, with j above i, and both rows get the other's label. Pushing into
    // conflicts never resizes rows, so the references a and b stay valid.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& a = rows[i];
        // A Fixed row neither receives a conflict nor causes one on another row.
        if (!a.keystroke || a.spec->dispatch.kind == sc::DispatchKind::Fixed)
            continue;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const auto& b = rows[j];
            if (!b.keystroke || b.spec->dispatch.kind == sc::DispatchKind::Fixed)
                continue;
            if (!scopes_overlap(a.spec->scope, b.spec->scope)
                || !sc::same_keystroke(*a.keystroke, *b.keystroke))
                continue;
            rows[i].conflicts.push_back(b.spec->label);
            rows[j].conflicts.push_back(a.spec->label);
        }
    }
    // Conflicts are listed in table order whichever row of the pair came first.
    for (auto& row : rows)
        std::sort(row.conflicts.begin(), row.conflicts.end(), [](auto x, auto y) {
            auto index = [](std::string_view label) {
                for (std::size_t k = 0; k < sc::SPECS.size(); ++k)
                    if (sc::SPECS[k].label == label)
                        return k;
                return sc::SPECS.size();
            };
            return index(x) < index(y);
        });
    return rows;
}

std::vector<std::string> key_labels(const ShortcutRow& row)
{
    // A chord that has no label is left out, and alternates are listed even when the row itself is
    // unbound.
    std::vector<std::string> out;
    if (row.keystroke)
        if (auto l = sc::label(*row.keystroke))
            out.push_back(std::move(*l));
    for (auto alt : row.spec->alternates)
        if (auto l = sc::label(alt))
            out.push_back(std::move(*l));
    return out;
}

std::vector<const ShortcutRow*> visible_rows(
    const std::vector<ShortcutRow>& rows, std::string_view query, bool global_only)
{
    // One row whose label equals the query switches the whole search to exact matching. With
    // chords labelled F1 and F12, the query "f1" then gives the F1 row alone, although "f12"
    // contains it.
    bool exact = false;
    if (!query.empty())
        for (const auto& r : rows)
            for (const auto& l : key_labels(r))
                exact = exact || tarvo_base::text::iequals_ascii(l, query);
    // The result points into the caller's rows, which have to outlive it and must not be resized
    // meanwhile.
    std::vector<const ShortcutRow*> out;
    for (const auto& r : rows) {
        if (global_only && r.spec->scope != ShortcutScope::System)
            continue;
        bool pass = query.empty();
        auto labels = key_labels(r);
        if (!pass && exact) {
            pass = std::any_of(labels.begin(), labels.end(),
                [&](const auto& l) { return tarvo_base::text::iequals_ascii(l, query); });
        } else if (!pass) {
            std::string keys;
            for (const auto& l : labels)
                keys += (keys.empty() ? "" : " ") + l;
            // All texts of a row form one lower-cased string, so a query may run from one part
            // into the next. The remainder keeps the section index inside the title array.
            auto text = tarvo_base::text::lower(
                fmt::format("{} {} {} {} {}", r.spec->label, r.spec->description.value_or(""),
                    sc::SECTION_TITLES[r.spec->section % sc::SECTION_TITLES.size()],
                    scope_name(r.spec->scope), keys));
            pass = text.find(query) != std::string::npos;
        }
        if (pass)
            out.push_back(&r);
    }
    return out;
}

std::string count_text(std::size_t rows, std::size_t changed, std::size_t shown, bool filtered)
{
    std::string out = fmt::format("{} shortcuts", rows);
    // No changes means no part for them, while a filter that matches nothing still reports "0
    // shown".
    if (changed)
        out += fmt::format(" \u00B7 {} changed", changed);
    if (filtered)
        out += fmt::format(" \u00B7 {} shown", shown);
    return out;
}

std::string reset_all_text(std::size_t changed)
{
    return fmt::format(
        "{} {} back to the defaults.", changed, changed == 1 ? "shortcut goes" : "shortcuts go");
}

tarvo_base::Result<sc::Overrides, std::string> read_shortcuts_file(
    const std::filesystem::path& path)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return tarvo_base::fail(fmt::format("could not read the file: {}", ec.message()));
    // Checked before the buffer is allocated. Exactly 262144 bytes still pass, one more is
    // refused.
    if (size > MAX_FILE_BYTES)
        return tarvo_base::fail(fmt::format("not a shortcuts file: it is {} bytes long", size));
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // A file that shrank after its size was taken gives a short read, which sets the stream's fail
    // state and is refused too.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return tarvo_base::fail(fmt::format("could not read the file: {}", std::strerror(errno)));
    return sc::import_file_text(text);
}

} // namespace tarvo_ui::view::vault::settings
