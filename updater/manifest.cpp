/*
 * Turns a channel's JSON text into a Manifest and picks from it the offer for one platform.
 * parse() reads the JSON, and read_manifest() checks the record and calls read_artifact() for each
 * target; both let slots() sort the members first, so their order in an object does not matter.
 * need(), text() and unsigned_value() turn a slot into a typed value or an error text, which TRY
 * carries up to parse(). Slots point into the parsed JSON, which must outlive them.
 */
#include "updater/manifest.hpp"

#include "tarvo-base/json.hpp"
#include "updater/download.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace updater::manifest {

namespace {

    using tarvo_base::json::Kind;
    using tarvo_base::json::Value;
    template <typename T> using Res = tarvo_base::Result<T, std::string>;

    // The members of one record, sorted into slots by name (object) or position (array).
    template <std::size_t N>
    Res<std::array<const Value*, N>> slots(
        const Value& value, const std::array<std::string_view, N>& keys, std::string_view record)
    {
        // A slot left null means the name was absent. That is no error yet, because some fields
        // are optional; need() makes it one for the others.
        std::array<const Value*, N> out {};
        if (value.is_array()) {
            // An array gives the fields by position, in the order of `keys`, and cannot leave any
            // out: an artifact written this way has exactly 4 elements.
            if (value.items.size() != N)
                return tarvo_base::fail(
                    fmt::format("invalid length {}, expected {} with {} elements",
                        value.items.size(), record, N));
            for (std::size_t i = 0; i < N; ++i)
                out[i] = &value.items[i];
            return out;
        }
        if (!value.is_object())
            return tarvo_base::fail(fmt::format(
                "invalid type: {}, expected {}", tarvo_base::json::describe(value), record));
        // A name that is not in `keys` matches no slot and is passed over, so a manifest may carry
        // extra fields.
        for (std::size_t m = 0; m < value.keys.size(); ++m) {
            for (std::size_t i = 0; i < N; ++i) {
                if (value.keys[m] != keys[i])
                    continue;
                // Refused, as otherwise the later value would silently replace the earlier one.
                if (out[i])
                    return tarvo_base::fail(fmt::format("duplicate field `{}`", keys[i]));
                out[i] = &value.items[m];
            }
        }
        return out;
    }

    Res<const Value*> need(const Value* v, std::string_view key)
    {
        if (!v)
            return tarvo_base::fail(fmt::format("missing field `{}`", key));
        return v;
    }

    Res<std::string> text(const Value* v, std::string_view key)
    {
        const Value* value = TRY(need(v, key));
        if (value->kind != Kind::String)
            return tarvo_base::fail(fmt::format(
                "invalid type: {}, expected a string", tarvo_base::json::describe(*value)));
        return value->text;
    }

    Res<std::uint64_t> unsigned_value(
        const Value* v, std::string_view key, std::uint64_t max, std::string_view name)
    {
        const Value* value = TRY(need(v, key));
        auto n = tarvo_base::json::to_u64(*value);
        // The type is judged before the range, so text or a float is called an invalid type, and
        // only an integer that does not fit is called an invalid value.
        if (value->kind != Kind::Number || value->number == tarvo_base::json::NumberKind::Float)
            return tarvo_base::fail(fmt::format(
                "invalid type: {}, expected {}", tarvo_base::json::describe(*value), name));
        if (!n || *n > max)
            return tarvo_base::fail(
                fmt::format("invalid value: integer `{}`, expected {}", value->text, name));
        return *n;
    }

    Res<Artifact> read_artifact(const Value& value)
    {
        static constexpr std::array<std::string_view, 4> keys
            = { "url", "sha256", "size", "signature" };
        auto s = TRY(slots(value, keys, "struct Artifact"));
        Artifact a;
        a.url = TRY(text(s[0], "url"));
        a.sha256 = TRY(text(s[1], "sha256"));
        a.size
            = TRY(unsigned_value(s[2], "size", std::numeric_limits<std::uint64_t>::max(), "u64"));
        a.signature = TRY(text(s[3], "signature"));
        // Applies the same test as download::fetch, but already while reading. "a/.." gives the
        // name ".." and is refused, and one such target fails the whole manifest, even if it is
        // for another platform.
        auto name = download::file_name_of(a.url);
        if (!download::safe_file_name(name))
            return tarvo_base::fail(fmt::format("the download's file name {:?} is not safe", name));
        return a;
    }

    Res<Manifest> read_manifest(const Value& value)
    {
        static constexpr std::array<std::string_view, 6> keys
            = { "schema", "channel", "version", "released_at", "notes_url", "targets" };
        auto s = TRY(slots(value, keys, "struct Manifest"));
        Manifest m;
        // The cast loses nothing, because the limit was checked first: 4294967296 is one above it
        // and gives an error instead of 0.
        m.schema
            = static_cast<std::uint32_t>(TRY(unsigned_value(s[0], "schema", 0xFFFFFFFFu, "u32")));
        m.channel = TRY(text(s[1], "channel"));
        auto version_text = TRY(text(s[2], "version"));
        auto version = Version::parse(version_text);
        if (!version)
            return tarvo_base::fail(fmt::format(
                "invalid value: string {:?}, expected a semantic version", version_text));
        m.version = std::move(*version);
        // May be absent, but a null written out is a type error here.
        if (s[3])
            m.released_at = TRY(text(s[3], "released_at"));
        // Absent and null both mean that there is no notes address.
        if (s[4] && s[4]->kind != Kind::Null)
            m.notes_url = TRY(text(s[4], "notes_url"));
        const Value* targets = TRY(need(s[5], "targets"));
        if (!targets->is_object())
            return tarvo_base::fail(fmt::format(
                "invalid type: {}, expected a map", tarvo_base::json::describe(*targets)));
        for (std::size_t i = 0; i < targets->keys.size(); ++i) {
            // Target names are free, so slots() cannot look for repeats; without this test
            // emplace() would quietly keep the first.
            if (m.targets.contains(targets->keys[i]))
                return tarvo_base::fail(fmt::format("duplicate target `{}`", targets->keys[i]));
            m.targets.emplace(targets->keys[i], TRY(read_artifact(targets->items[i])));
        }
        return m;
    }

} // namespace

tarvo_base::Result<Manifest, std::string> parse(std::string_view bytes)
{
    auto value = TRY(tarvo_base::json::parse(bytes));
    auto manifest = read_manifest(value);
    // Not left to TRY, because the error text gets an addition before it goes out.
    if (!manifest)
        return tarvo_base::fail(manifest.error() + tarvo_base::json::at(value));
    return manifest;
}

std::optional<Offer> select_for(
    const Manifest& manifest, const Version& current, std::string_view target)
{
    // Strictly newer only: with 1.2.0 running, a manifest for 1.2.0 or 1.1.0 offers nothing.
    if (!(manifest.version > current))
        return std::nullopt;
    // A newer version without a file for this platform is no offer rather than an error.
    auto found = manifest.targets.find(std::string(target));
    if (found == manifest.targets.end())
        return std::nullopt;
    return Offer { manifest.version, manifest.notes_url, found->second };
}

} // namespace updater::manifest
