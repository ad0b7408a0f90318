/*
 * Converts request lines to Request values and back. read_request splits the parsed object into
 * the "request" tag and pointers to the other members; read_kind then picks the case for the tag,
 * has the member types checked in arrival order and copies the fields out in key order.
 * write_request writes the tag and visits the variant with RequestWriter, which has one overload
 * per payload. Both directions depend on request_tags having the order of RequestKind. Unlike
 * replies, requests are accepted as objects only, not as arrays.
 */
#include "tarvo-base/utf8.hpp"
#include "tarvo-link/detail/fields.hpp"
#include "tarvo-link/protocol.hpp"

#include <fmt/format.h>

#include <array>

namespace tarvo_link::protocol {

namespace {

    using detail::FieldReader;
    using detail::Res;

    // The index is the link between text and type: "open_host" is entry 7, OpenHost is alternative
    // 7 of RequestKind, and case 7 of read_kind builds it. A kind added in the middle shifts every
    // later case.
    constexpr std::array<std::string_view, 15> request_tags = { "show", "open", "connect",
        "link_begin", "link_status", "unlink", "snapshot", "open_host", "set_forward", "close_tabs",
        "open_database", "db_add", "db_test", "db_edit", "new_host" };

    // The place of a name in a key table is the index read_kind passes to the FieldReader, and
    // also the index of that member's check in the check table used with it. Swapping two names
    // means changing both.
    constexpr std::array<std::string_view, 5> open_keys
        = { "cwd", "title", "group", "branch", "from" };
    constexpr std::array<std::string_view, 1> connect_keys = { "target" };
    constexpr std::array<std::string_view, 3> link_begin_keys = { "client", "name", "code" };
    constexpr std::array<std::string_view, 1> code_keys = { "code" };
    constexpr std::array<std::string_view, 1> token_keys = { "token" };
    constexpr std::array<std::string_view, 3> open_host_keys = { "token", "host", "new_window" };
    constexpr std::array<std::string_view, 3> set_forward_keys = { "token", "forward", "running" };
    constexpr std::array<std::string_view, 2> close_tabs_keys = { "token", "tabs" };
    constexpr std::array<std::string_view, 3> open_database_keys
        = { "token", "database", "console" };
    constexpr std::array<std::string_view, 3> db_add_keys = { "token", "connection", "open" };
    constexpr std::array<std::string_view, 2> db_test_keys = { "token", "connection" };
    constexpr std::array<std::string_view, 2> db_edit_keys = { "token", "database" };

    using detail::Check;
    using detail::check_bool;
    using detail::check_opt_path;
    using detail::check_opt_text;
    using detail::check_text;

    // Runs the full read and keeps only its error; read_kind reads the connection again to get the
    // value. This way a faulty connection is found during the arrival-order check, alongside wrong
    // types in other members, instead of after the token has been read.
    Res<void> check_connection(const json::Value& value)
    {
        TRY(db::read_connection(value));
        return {};
    }

    // The type of each kind's fields, checked in the order the members arrive.
    constexpr std::array<Check, 5> open_checks
        = { check_opt_path, check_opt_text, check_opt_text, check_opt_text, check_opt_text };
    constexpr std::array<Check, 1> text_checks = { check_text };
    constexpr std::array<Check, 2> text2_checks = { check_text, check_text };
    constexpr std::array<Check, 3> text3_checks = { check_text, check_text, check_text };
    // Check i goes with key i: for open_host_keys, entries 0 and 1 are texts and entry 2,
    // "new_window", is a bool. Both tables are passed as spans, so the compiler does not compare
    // their lengths; pick a table with as many checks as there are keys.
    constexpr std::array<Check, 3> text2_bool_checks = { check_text, check_text, check_bool };
    constexpr std::array<Check, 2> close_tabs_checks = { check_text, detail::check_u64_list };
    constexpr std::array<Check, 3> db_add_checks = { check_text, check_connection, check_bool };
    constexpr std::array<Check, 2> db_test_checks = { check_text, check_connection };

    std::string tag_list()
    {
        std::string out;
        for (std::size_t i = 0; i < request_tags.size(); ++i)
            out += fmt::format("{}`{}`", i ? ", " : "", request_tags[i]);
        return out;
    }

    // The members other than the tag, in arrival order; keys[i] names values[i]. Both vectors hold
    // pointers into the Value parsed by read_request, which must therefore outlive this struct.
    struct Members {
        std::vector<const std::string*> keys;
        std::vector<const json::Value*> values;

        Res<FieldReader> fields(
            std::span<const std::string_view> names, std::span<const Check> checks) const
        {
            return FieldReader::collect_members(keys, values, "request", names, checks);
        }
    };

    // Fills the payload for one tag index. In each case but "show", fields() runs the type checks
    // first; then the members are fetched in key order and the first failing TRY ends the read. An
    // "open_host" lacking both token and host thus gets the error for the token.
    Res<RequestKind> read_kind(std::size_t tag, const Members& m)
    {
        switch (tag) {
        case 0:
            return RequestKind(Show {});
        case 1: {
            auto f = TRY(m.fields(open_keys, open_checks));
            OpenTab o;
            o.cwd = TRY(f.opt_text(0, "path string"));
            o.title = TRY(f.opt_text(1));
            o.group = TRY(f.opt_text(2));
            o.branch = TRY(f.opt_text(3));
            o.from = TRY(f.opt_text(4));
            return RequestKind(std::move(o));
        }
        case 2: {
            auto f = TRY(m.fields(connect_keys, text_checks));
            return RequestKind(ConnectTarget { TRY(f.req_text(0)) });
        }
        case 3: {
            auto f = TRY(m.fields(link_begin_keys, text3_checks));
            LinkBegin b;
            b.client = TRY(f.req_text(0));
            b.name = TRY(f.def_text(1));
            b.code = TRY(f.req_text(2));
            return RequestKind(std::move(b));
        }
        case 4: {
            auto f = TRY(m.fields(code_keys, text_checks));
            return RequestKind(LinkStatusQuery { TRY(f.req_text(0)) });
        }
        case 5: {
            auto f = TRY(m.fields(token_keys, text_checks));
            return RequestKind(Unlink { TRY(f.req_text(0)) });
        }
        case 6: {
            auto f = TRY(m.fields(token_keys, text_checks));
            return RequestKind(SnapshotQuery { TRY(f.req_text(0)) });
        }
        case 7: {
            auto f = TRY(m.fields(open_host_keys, text2_bool_checks));
            OpenHost o;
            o.token = TRY(f.req_text(0));
            o.host = TRY(f.req_text(1));
            o.new_window = TRY(f.def_bool(2));
            return RequestKind(std::move(o));
        }
        case 8: {
            auto f = TRY(m.fields(set_forward_keys, text2_bool_checks));
            SetForward s;
            s.token = TRY(f.req_text(0));
            s.forward = TRY(f.req_text(1));
            // running must be given, unlike the flags of open_host, open_database and db_add,
            // which may be left out. Without it the request would not say which state is wanted.
            s.running = TRY(f.req_bool(2));
            return RequestKind(std::move(s));
        }
        case 9: {
            auto f = TRY(m.fields(close_tabs_keys, close_tabs_checks));
            CloseTabs c;
            c.token = TRY(f.req_text(0));
            c.tabs = TRY(f.u64_list(1, true));
            return RequestKind(std::move(c));
        }
        case 10: {
            auto f = TRY(m.fields(open_database_keys, text2_bool_checks));
            OpenDatabase o;
            o.token = TRY(f.req_text(0));
            o.database = TRY(f.req_text(1));
            o.console = TRY(f.def_bool(2));
            return RequestKind(std::move(o));
        }
        case 11: {
            auto f = TRY(m.fields(db_add_keys, db_add_checks));
            DbAdd a;
            a.token = TRY(f.req_text(0));
            const json::Value* connection = TRY(f.required(1));
            a.connection = TRY(db::read_connection(*connection));
            a.open = TRY(f.def_bool(2));
            return RequestKind(std::move(a));
        }
        case 12: {
            auto f = TRY(m.fields(db_test_keys, db_test_checks));
            DbTest t;
            t.token = TRY(f.req_text(0));
            const json::Value* connection = TRY(f.required(1));
            t.connection = TRY(db::read_connection(*connection));
            return RequestKind(std::move(t));
        }
        case 13: {
            auto f = TRY(m.fields(db_edit_keys, text2_checks));
            DbEdit e;
            e.token = TRY(f.req_text(0));
            e.database = TRY(f.req_text(1));
            return RequestKind(std::move(e));
        }
        case 14: {
            auto f = TRY(m.fields(token_keys, text_checks));
            return RequestKind(NewHost { TRY(f.req_text(0)) });
        }
        }
        return tarvo_base::fail(std::string("unknown request"));
    }

    // std::visit needs an overload for each alternative, so a kind added to RequestKind without
    // one here does not compile. write_request has already written the tag; the overloads add just
    // the payload members and leave closing the object to it.
    struct RequestWriter {
        std::string& out;
        json::ObjectWriter& w;

        Res<void> operator()(const Show&) { return {}; }
        Res<void> operator()(const OpenTab& o)
        {
            // cwd holds raw bytes, but JSON text has to be UTF-8, so other bytes are refused
            // before any payload member is written. An unset cwd passes the test and goes to
            // nullable.
            if (o.cwd && !tarvo_base::utf8::is_valid(*o.cwd))
                return tarvo_base::fail(std::string("path contains invalid UTF-8 characters"));
            w.nullable("cwd", o.cwd).nullable("title", o.title).nullable("group", o.group);
            w.nullable("branch", o.branch).nullable("from", o.from);
            return {};
        }
        Res<void> operator()(const ConnectTarget& c)
        {
            // The comma operator runs the writer call, discards what it returns and yields the
            // empty success value.
            return w.text("target", c.target), Res<void> {};
        }
        Res<void> operator()(const LinkBegin& b)
        {
            w.text("client", b.client).text("name", b.name).text("code", b.code);
            return {};
        }
        Res<void> operator()(const LinkStatusQuery& s)
        {
            return w.text("code", s.code), Res<void> {};
        }
        Res<void> operator()(const Unlink& u) { return w.text("token", u.token), Res<void> {}; }
        Res<void> operator()(const SnapshotQuery& s)
        {
            return w.text("token", s.token), Res<void> {};
        }
        Res<void> operator()(const OpenHost& o)
        {
            w.text("token", o.token).text("host", o.host).boolean("new_window", o.new_window);
            return {};
        }
        Res<void> operator()(const SetForward& s)
        {
            w.text("token", s.token).text("forward", s.forward).boolean("running", s.running);
            return {};
        }
        Res<void> operator()(const CloseTabs& c)
        {
            w.text("token", c.token);
            // raw returns the buffer so that the value can be appended by hand: tabs 3 and 7 give
            // [3,7], and no tabs give [].
            std::string& raw = w.raw("tabs");
            raw += '[';
            for (std::size_t i = 0; i < c.tabs.size(); ++i)
                raw += fmt::format("{}{}", i ? "," : "", c.tabs[i]);
            raw += ']';
            return {};
        }
        Res<void> operator()(const OpenDatabase& o)
        {
            w.text("token", o.token).text("database", o.database).boolean("console", o.console);
            return {};
        }
        Res<void> operator()(const DbAdd& a)
        {
            w.text("token", a.token);
            db::write_connection(w.raw("connection"), a.connection);
            w.boolean("open", a.open);
            return {};
        }
        Res<void> operator()(const DbTest& t)
        {
            w.text("token", t.token);
            db::write_connection(w.raw("connection"), t.connection);
            return {};
        }
        Res<void> operator()(const DbEdit& e)
        {
            w.text("token", e.token).text("database", e.database);
            return {};
        }
        Res<void> operator()(const NewHost& n) { return w.text("token", n.token), Res<void> {}; }
    };

} // namespace

std::string_view Request::tag() const
{
    return request_tags[kind.index()];
}

tarvo_base::Result<Request, std::string> read_request(std::string_view line)
{
    json::Value value = TRY(json::parse(line));
    if (!value.is_object())
        return tarvo_base::fail(
            fmt::format("invalid type: {}, expected internally tagged enum Request{}",
                json::describe(value), json::at(value)));
    std::optional<std::size_t> tag;
    // The tag may stand anywhere in the object, as in {"token":"a","request":"unlink"}, so the
    // other members are set aside until the loop is done and the tag is known.
    Members members;
    for (std::size_t i = 0; i < value.keys.size(); ++i) {
        const json::Value& item = value.items[i];
        if (value.keys[i] != "request") {
            members.keys.push_back(&value.keys[i]);
            members.values.push_back(&item);
            continue;
        }
        if (tag)
            return tarvo_base::fail(fmt::format("duplicate field `request`{}", json::at(item)));
        if (item.kind != json::Kind::String)
            return tarvo_base::fail(fmt::format("invalid type: {}, expected variant identifier{}",
                json::describe(item), json::at(item)));
        // tag was empty before this loop, so if it is still empty afterwards the name is unknown.
        // The names differ, so at most one entry matches.
        for (std::size_t t = 0; t < request_tags.size(); ++t)
            if (request_tags[t] == item.text)
                tag = t;
        if (!tag)
            return tarvo_base::fail(fmt::format("unknown variant `{}`, expected one of {}{}",
                item.text, tag_list(), json::at(item)));
    }
    if (!tag)
        return tarvo_base::fail(fmt::format("missing field `request`{}", json::at(value)));
    // Errors from read_kind are returned as they come, with no position added here, whereas
    // read_reply appends one.
    return Request { TRY(read_kind(*tag, members)) };
}

tarvo_base::Result<std::string, std::string> write_request(const Request& request)
{
    std::string out;
    out.reserve(128);
    json::ObjectWriter w(out);
    w.text("request", request.tag());
    // Must come before close(). If the visit fails, TRY returns the error and the partly written
    // out is dropped with the other locals.
    TRY(std::visit(RequestWriter { out, w }, request.kind));
    w.close();
    return out;
}

} // namespace tarvo_link::protocol
