/*
 * Turns reply lines of the socket into Reply values and back. Reading parses the JSON, finds the
 * tag in an object's "reply" member or in an array's first item, and turns it into an index that
 * read_kind switches on to fill the matching struct. Writing goes the other way: the variant's
 * index picks the tag, and a chain of get_if tests writes the members of the alternative held. The
 * name tables tie both directions together, so their order must follow the enums and the variant.
 * Nothing is kept between calls.
 */
#include "tarvo-link/detail/fields.hpp"
#include "tarvo-link/protocol.hpp"

#include <fmt/format.h>

#include <array>

namespace tarvo_link::protocol {

namespace {

    using detail::FieldReader;
    using detail::Res;

    // Entry i names alternative i of ReplyKind and case i of read_kind: "snapshot" is entry 3,
    // Snapshot is alternative 3 and case 3 reads it. Reply::tag() indexes this table with the
    // variant's index, so a new reply kind has to take the same place in all three.
    constexpr std::array<std::string_view, 6> reply_tags
        = { "ok", "error", "link_status", "snapshot", "db_added", "db_tested" };
    // Same order as ErrorKind, because read_enum's index is cast straight to the enum and
    // to_string indexes back: "not_found" is entry 2 and ErrorKind::not_found has value 2.
    constexpr std::array<std::string_view, 5> error_kind_names
        = { "locked", "unauthorised", "not_found", "refused", "other" };
    constexpr std::array<std::string_view, 5> link_state_names
        = { "pending", "approved", "denied", "expired", "unknown" };
    constexpr std::array<std::string_view, 2> error_keys = { "message", "kind" };
    constexpr std::array<std::string_view, 4> link_status_keys
        = { "state", "token", "version", "vault" };
    constexpr std::array<std::string_view, 7> snapshot_keys
        = { "version", "vault", "groups", "hosts", "forwards", "databases", "tabs" };

    template <std::size_t N> std::string names_of(const std::array<std::string_view, N>& names)
    {
        std::string out;
        for (std::size_t i = 0; i < N; ++i)
            out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
        return out;
    }

    // A unit enum value: a string naming it, or an object whose one key names it and whose
    // value is null or an empty object.
    template <std::size_t N>
    Res<std::size_t> read_enum(
        const json::Value& v, const std::array<std::string_view, N>& names, std::string_view what)
    {
        // Points into v instead of copying the text; it is used only before the return, while v is
        // alive. With error_kind_names, both "refused" and {"refused":null} yield 3, while an
        // object with two keys, or with a value such as 1, goes to the type error.
        const std::string* word = nullptr;
        if (v.kind == json::Kind::String) {
            word = &v.text;
        } else if (v.kind == json::Kind::Object && v.keys.size() == 1
            && (v.items[0].kind == json::Kind::Null
                || (v.items[0].is_object() && v.items[0].keys.empty()))) {
            word = &v.keys[0];
        } else {
            return tarvo_base::fail(detail::invalid_type(v, what));
        }
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == *word)
                return i;
        return tarvo_base::fail(
            fmt::format("unknown variant `{}`, expected one of {}", *word, names_of(names)));
    }

    // Reads member i as an array, with one read_one call per element, and stops at the first
    // element that fails. An absent member gives an empty vector, so a snapshot without "tabs" is
    // still accepted.
    template <typename T, typename ReadOne>
    Res<std::vector<T>> read_list(const FieldReader& f, std::size_t i, ReadOne read_one)
    {
        std::vector<T> out;
        if (!f.present(i))
            return out;
        const json::Value* v = TRY(f.required(i));
        if (!v->is_array())
            return tarvo_base::fail(detail::invalid_type(*v, "a sequence"));
        for (const json::Value& item : v->items)
            out.push_back(TRY(read_one(item)));
        return out;
    }

    Res<ReplyKind> read_kind(std::size_t tag, const json::Value& fields)
    {
        switch (tag) {
        case 0:
            // The fields are not looked at, so extra members beside an "ok" tag are ignored.
            return ReplyKind(Ok {});
        case 1: {
            auto f = TRY(
                FieldReader::collect(fields, "struct variant Reply::Error", error_keys, true));
            ErrorReply e;
            e.message = TRY(f.req_text(0));
            if (f.present(1)) {
                const json::Value* kind = TRY(f.required(1));
                e.kind = ErrorKind(TRY(read_enum(*kind, error_kind_names, "enum ErrorKind")));
            }
            return ReplyKind(std::move(e));
        }
        case 2: {
            auto f = TRY(FieldReader::collect(fields, "struct LinkStatus", link_status_keys, true));
            LinkStatus s;
            const json::Value* state = TRY(f.required(0));
            s.state = LinkState(TRY(read_enum(*state, link_state_names, "enum LinkState")));
            s.token = TRY(f.opt_text(1));
            s.version = TRY(f.opt_text(2));
            s.vault = TRY(f.opt_text(3));
            return ReplyKind(std::move(s));
        }
        case 3: {
            auto f = TRY(FieldReader::collect(fields, "struct Snapshot", snapshot_keys, true));
            Snapshot s;
            s.version = TRY(f.req_text(0));
            s.vault = TRY(f.req_text(1));
            s.groups = TRY(read_list<Group>(f, 2, read_group));
            s.hosts = TRY(read_list<Host>(f, 3, read_host));
            s.forwards = TRY(read_list<Forward>(f, 4, read_forward));
            s.databases = TRY(read_list<Database>(f, 5, read_database));
            s.tabs = TRY(read_list<Tab>(f, 6, read_tab));
            return ReplyKind(std::move(s));
        }
        case 4:
            return ReplyKind(TRY(db::read_db_added(fields)));
        case 5:
            return ReplyKind(TRY(db::read_db_tested(fields)));
        }
        // tag_of yields 0 to 5 and each of these has a case above, so this is reached only if
        // reply_tags gains an entry without a case.
        return tarvo_base::fail(std::string("unknown reply"));
    }

    Res<std::size_t> tag_of(const json::Value& item)
    {
        if (item.kind != json::Kind::String)
            return tarvo_base::fail(fmt::format("invalid type: {}, expected variant identifier{}",
                json::describe(item), json::at(item)));
        for (std::size_t t = 0; t < reply_tags.size(); ++t)
            if (reply_tags[t] == item.text)
                return t;
        return tarvo_base::fail(fmt::format("unknown variant `{}`, expected one of {}{}", item.text,
            names_of(reply_tags), json::at(item)));
    }

    // Appends to out directly: an empty vector gives [], and a comma goes before each item but the
    // first. Whatever write returns is dropped, so this suits only writers that cannot fail.
    template <typename T, typename Write>
    void write_items(std::string& out, const std::vector<T>& items, Write write)
    {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            write(out, items[i]);
        }
        out += ']';
    }

} // namespace

std::string_view to_string(ErrorKind kind)
{
    return error_kind_names[static_cast<std::size_t>(kind)];
}
std::string_view to_string(LinkState state)
{
    return link_state_names[static_cast<std::size_t>(state)];
}
std::string_view Reply::tag() const
{
    return reply_tags[kind.index()];
}

tarvo_base::Result<Reply, std::string> read_reply(std::string_view line)
{
    json::Value value = TRY(json::parse(line));
    std::size_t tag = 0;
    json::Value positional;
    const json::Value* fields = &value;
    if (value.is_array()) {
        if (value.items.empty())
            return tarvo_base::fail(fmt::format(
                "invalid length 0, expected internally tagged enum Reply{}", json::at(value)));
        tag = TRY(tag_of(value.items[0]));
        // The array form has no member names: ["error","boom"] gives tag 1 and leaves ["boom"] as
        // the fields. Skipping the first item is valid because an empty array was refused above.
        positional.kind = json::Kind::Array;
        positional.items.assign(value.items.begin() + 1, value.items.end());
        fields = &positional;
    } else if (value.is_object()) {
        // The scan goes on after the tag is found so that a second "reply" is reported. The whole
        // object, tag included, is later passed on as the fields.
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < value.keys.size(); ++i) {
            if (value.keys[i] != "reply")
                continue;
            if (found)
                return tarvo_base::fail(
                    fmt::format("duplicate field `reply`{}", json::at(value.items[i])));
            found = TRY(tag_of(value.items[i]));
        }
        if (!found)
            return tarvo_base::fail(fmt::format("missing field `reply`{}", json::at(value)));
        tag = *found;
    } else {
        return tarvo_base::fail(
            fmt::format("invalid type: {}, expected internally tagged enum Reply{}",
                json::describe(value), json::at(value)));
    }
    // Not wrapped in TRY, because the error needs the position appended before it is returned.
    auto kind = read_kind(tag, *fields);
    if (!kind)
        return tarvo_base::fail(kind.error() + json::at(value));
    return Reply { std::move(*kind) };
}

tarvo_base::Result<std::string, std::string> write_reply(const Reply& reply)
{
    std::string out;
    json::ObjectWriter w(out);
    w.text("reply", reply.tag());
    if (const auto* e = std::get_if<ErrorReply>(&reply.kind)) {
        w.text("message", e->message).text("kind", to_string(e->kind));
    } else if (const auto* s = std::get_if<LinkStatus>(&reply.kind)) {
        w.text("state", to_string(s->state)).nullable("token", s->token);
        w.nullable("version", s->version).nullable("vault", s->vault);
    } else if (const auto* snap = std::get_if<Snapshot>(&reply.kind)) {
        w.text("version", snap->version).text("vault", snap->vault);
        write_items(w.raw("groups"), snap->groups, write_group);
        write_items(w.raw("hosts"), snap->hosts, write_host);
        write_items(w.raw("forwards"), snap->forwards, write_forward);
        write_items(w.raw("databases"), snap->databases, write_database);
        std::string& raw = w.raw("tabs");
        raw += '[';
        for (std::size_t i = 0; i < snap->tabs.size(); ++i) {
            if (i)
                raw += ',';
            // write_tab can fail, which is why tabs do not go through write_items. A failure
            // returns here, and the half-written out, a local, is dropped.
            TRY(write_tab(raw, snap->tabs[i]));
        }
        raw += ']';
    } else if (const auto* added = std::get_if<db::DbAdded>(&reply.kind)) {
        db::write_db_added(w, *added);
    } else if (const auto* tested = std::get_if<db::DbTested>(&reply.kind)) {
        db::write_db_tested(w, *tested);
    }
    w.close();
    return out;
}

} // namespace tarvo_link::protocol
