#include "db/turso/driver/hrana.hpp"

#include "db/core/core/text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tarvo_db_turso::driver::connection {

using json = nlohmann::json;
using tarvo_base::fail;
using K = ClientError::Kind;

namespace {

    constexpr std::string_view base64_alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    std::string base64_encode(const std::vector<std::uint8_t>& bytes)
    {
        std::string out;
        out.reserve((bytes.size() + 2) / 3 * 4);
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
            for (int s = 18; s >= 0; s -= 6)
                out += base64_alphabet[(n >> s) & 63];
        }
        if (i < bytes.size()) {
            std::uint32_t n = bytes[i] << 16;
            if (i + 1 < bytes.size())
                n |= bytes[i + 1] << 8;
            out += base64_alphabet[(n >> 18) & 63];
            out += base64_alphabet[(n >> 12) & 63];
            out += i + 1 < bytes.size() ? base64_alphabet[(n >> 6) & 63] : '=';
            out += '=';
        }
        return out;
    }

    /// Standard or unpadded base64; none on any other character.
    std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
    {
        std::array<int, 256> table {};
        table.fill(-1);
        for (std::size_t i = 0; i < base64_alphabet.size(); ++i)
            table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<int>(i);
        while (!text.empty() && text.back() == '=')
            text.remove_suffix(1);
        std::vector<std::uint8_t> out;
        out.reserve(text.size() * 3 / 4);
        std::uint32_t acc = 0;
        int bits = 0;
        for (char c : text) {
            const int v = table[static_cast<unsigned char>(c)];
            if (v < 0)
                return std::nullopt;
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
            }
        }
        return out;
    }

    json value_json(const Value& v)
    {
        switch (v.kind()) {
        case tarvo_db_core::core::ValueKind::Int:
            return { { "type", "integer" },
                { "value", std::to_string(*v.get_if<std::int64_t>()) } };
        case tarvo_db_core::core::ValueKind::Float:
            return { { "type", "float" }, { "value", *v.get_if<double>() } };
        case tarvo_db_core::core::ValueKind::Text:
            return { { "type", "text" }, { "value", v.get_if<tarvo_db_core::core::Text>()->text } };
        case tarvo_db_core::core::ValueKind::Bytes:
            return { { "type", "blob" },
                { "base64", base64_encode(v.get_if<tarvo_db_core::core::Bytes>()->bytes) } };
        default:
            return { { "type", "null" } };
        }
    }

    /// A member's text, or empty when it is missing or not a text (never throws).
    std::string text_member(const json& object, const char* key)
    {
        if (!object.is_object())
            return {};
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    const json& member(const json& object, const char* key)
    {
        static const json none;
        if (!object.is_object())
            return none;
        const auto it = object.find(key);
        return it == object.end() ? none : *it;
    }

    /// Reads an answer into a DOM, except its row lists: their cells become values as they
    /// are read, so that a large result is never held as JSON objects.
    class AnswerReader {
    public:
        using Dom = nlohmann::detail::json_sax_dom_parser<json>;
        explicit AnswerReader(json& root)
            : dom_(root, false)
        {
        }

        /// The row lists in the order they appear; null when a cell was malformed.
        std::vector<std::vector<std::vector<Value>>> row_lists;
        bool bad_cell = false;

        bool null()
        {
            return rows_ ? scalar([](Cell&) {}) : (pending_ = false, dom_.null());
        }
        bool boolean(bool v)
        {
            return rows_ ? scalar([](Cell&) {}) : (pending_ = false, dom_.boolean(v));
        }
        bool number_integer(json::number_integer_t v)
        {
            return rows_ ? scalar([v](Cell& c) { c.integer = v; })
                         : (pending_ = false, dom_.number_integer(v));
        }
        bool number_unsigned(json::number_unsigned_t v)
        {
            return rows_ ? scalar([v](Cell& c) {
                if (v <= static_cast<json::number_unsigned_t>(INT64_MAX))
                    c.integer = static_cast<std::int64_t>(v);
                else
                    c.real = static_cast<double>(v);
            })
                         : (pending_ = false, dom_.number_unsigned(v));
        }
        bool number_float(json::number_float_t v, const json::string_t& text)
        {
            return rows_ ? scalar([v](Cell& c) { c.real = v; })
                         : (pending_ = false, dom_.number_float(v, text));
        }
        bool string(json::string_t& v)
        {
            if (!rows_) {
                pending_ = false;
                return dom_.string(v);
            }
            return scalar([this, &v](Cell& c) {
                if (key_ == "type")
                    c.type = std::move(v);
                else
                    c.text = std::move(v);
            });
        }
        bool binary(json::binary_t& v) { return rows_ ? (bad_cell = true) : dom_.binary(v); }
        bool start_object(std::size_t n)
        {
            if (!rows_) {
                pending_ = false;
                return dom_.start_object(n);
            }
            if (depth_ == 2)
                cell_ = Cell {};
            else
                bad_cell = true;
            ++depth_;
            return true;
        }
        bool key(json::string_t& k)
        {
            if (!rows_) {
                pending_ = k == "rows";
                return dom_.key(k);
            }
            key_ = k;
            return true;
        }
        bool end_object()
        {
            if (!rows_)
                return dom_.end_object();
            if (--depth_ == 2) {
                auto v = cell_value();
                if (!v)
                    bad_cell = true;
                else
                    row_.push_back(std::move(*v));
            }
            key_.clear();
            return true;
        }
        bool start_array(std::size_t n)
        {
            if (!rows_ && pending_) {
                // The DOM keeps an empty list in the place of the rows.
                pending_ = false;
                rows_ = true;
                depth_ = 1;
                rows_list_.clear();
                return dom_.start_array(0) && dom_.end_array();
            }
            if (!rows_)
                return dom_.start_array(n);
            if (depth_ == 1)
                row_.clear();
            else
                bad_cell = true;
            ++depth_;
            return true;
        }
        bool end_array()
        {
            if (!rows_)
                return dom_.end_array();
            --depth_;
            if (depth_ == 1) {
                rows_list_.push_back(std::move(row_));
                row_ = {};
            } else if (depth_ == 0) {
                rows_ = false;
                row_lists.push_back(std::move(rows_list_));
                rows_list_ = {};
            }
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
        {
            return false;
        }

    private:
        struct Cell {
            std::string type;
            std::optional<std::string> text;
            std::optional<std::int64_t> integer;
            std::optional<double> real;
        };

        template <typename F> bool scalar(F set)
        {
            if (depth_ == 3)
                set(cell_);
            else
                bad_cell = true;
            return true;
        }

        std::optional<Value> cell_value()
        {
            auto& c = cell_;
            if (c.type == "null")
                return Value::null();
            if (c.type == "integer") {
                if (c.integer)
                    return Value::integer(*c.integer);
                if (!c.text)
                    return std::nullopt;
                std::int64_t n = 0;
                const auto& t = *c.text;
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
                if (ec != std::errc() || end != t.data() + t.size())
                    return std::nullopt;
                return Value::integer(n);
            }
            if (c.type == "float") {
                if (c.real)
                    return Value::floating(*c.real);
                if (c.integer)
                    return Value::floating(static_cast<double>(*c.integer));
                return std::nullopt;
            }
            if (c.type == "text")
                return c.text ? std::optional(Value::text(std::move(*c.text))) : std::nullopt;
            if (c.type == "blob") {
                if (!c.text)
                    return std::nullopt;
                auto bytes = base64_decode(*c.text);
                return bytes ? std::optional(Value::bytes(std::move(*bytes))) : std::nullopt;
            }
            return std::nullopt;
        }

        Dom dom_;
        bool pending_ = false;
        bool rows_ = false;
        int depth_ = 0;
        std::string key_;
        Cell cell_;
        std::vector<Value> row_;
        std::vector<std::vector<Value>> rows_list_;
    };

    ClientError malformed(std::string what)
    {
        return ClientError::of(K::Transport, "The server's answer could not be read: " + what);
    }

    ClientError server_error(const json& e)
    {
        std::string message = "The server reported an error";
        std::string code;
        if (e.is_object()) {
            if (auto m = e.find("message"); m != e.end() && m->is_string())
                message = m->get<std::string>();
            if (auto c = e.find("code"); c != e.end() && c->is_string())
                code = c->get<std::string>();
        }
        // The kind is read before the message moves: arguments are evaluated in no fixed order.
        const auto kind = kind_of_server_error(code, message);
        return ClientError::of(kind, std::move(message));
    }

    ClientResult<StatementResult> statement_result(
        const json& r, std::vector<std::vector<std::vector<Value>>>& row_lists, std::size_t& next)
    {
        if (!r.is_object())
            return fail(malformed("a statement result is not an object"));
        StatementResult out;
        if (auto cols = r.find("cols"); cols != r.end()) {
            if (!cols->is_array())
                return fail(malformed("columns are not a list"));
            for (const auto& c : *cols) {
                ClientColumn col;
                if (c.is_object()) {
                    if (auto n = c.find("name"); n != c.end() && n->is_string())
                        col.name = n->get<std::string>();
                    if (auto d = c.find("decltype"); d != c.end() && d->is_string())
                        col.decltype_ = d->get<std::string>();
                }
                out.columns.push_back(std::move(col));
            }
        }
        if (auto rows = r.find("rows"); rows != r.end()) {
            // The reader took the cells out and left an empty list in their place.
            if (!rows->is_array() || next >= row_lists.size())
                return fail(malformed("rows are not a list"));
            out.rows = std::move(row_lists[next++]);
        }
        if (auto n = r.find("affected_row_count"); n != r.end() && n->is_number_unsigned())
            out.affected_row_count = n->get<std::uint64_t>();
        if (auto id = r.find("last_insert_rowid"); id != r.end()) {
            if (id->is_string()) {
                std::int64_t n = 0;
                const auto& s = id->get_ref<const std::string&>();
                const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
                if (ec == std::errc() && end == s.data() + s.size())
                    out.last_insert_rowid = n;
            } else if (id->is_number_integer()) {
                out.last_insert_rowid = id->get<std::int64_t>();
            }
        }
        return out;
    }

    /// The first word of a statement, upper-cased, past blanks and comments.
    std::string leading_keyword(std::string_view sql, std::size_t& after)
    {
        std::size_t i = 0;
        while (i < sql.size()) {
            const char c = sql[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
                ++i;
            } else if (sql.substr(i, 2) == "--") {
                const auto nl = sql.find('\n', i);
                i = nl == std::string_view::npos ? sql.size() : nl + 1;
            } else if (sql.substr(i, 2) == "/*") {
                const auto end = sql.find("*/", i + 2);
                i = end == std::string_view::npos ? sql.size() : end + 2;
            } else {
                break;
            }
        }
        std::size_t j = i;
        while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j])))
            ++j;
        after = j;
        return tarvo_db_core::text::ascii_upper(sql.substr(i, j - i));
    }

} // namespace

ClientError::Kind kind_of_server_error(std::string_view code, std::string_view message)
{
    // libSQL servers name SQLite's extended code; others put it into the message.
    auto has = [&](std::string_view name) {
        return code.starts_with(name) || message.find(name) != std::string_view::npos;
    };
    if (has("SQLITE_BUSY_SNAPSHOT"))
        return K::BusySnapshot;
    if (has("SQLITE_BUSY") || has("SQLITE_LOCKED"))
        return K::Busy;
    if (has("SQLITE_CONSTRAINT"))
        return K::Constraint;
    if (has("SQLITE_READONLY"))
        return K::ReadOnly;
    if (has("SQLITE_FULL"))
        return K::Full;
    if (has("SQLITE_NOTADB"))
        return K::NotADatabase;
    if (has("SQLITE_CORRUPT"))
        return K::Corrupt;
    if (has("SQLITE_INTERRUPT"))
        return K::Interrupted;
    if (has("SQLITE_MISUSE"))
        return K::Misuse;
    // Servers that give no code still word constraint failures the way SQLite does.
    if (message.find("constraint failed") != std::string_view::npos)
        return K::Constraint;
    return K::Sql;
}

ClientResult<std::shared_ptr<const Database>> Database::make(
    std::string_view url, std::optional<tarvo_base::SecretString> token, ClientOptions options)
{
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return fail(ClientError::of(K::Transport, "The database URL has no scheme"));
    const auto scheme = tarvo_db_core::text::ascii_lower(url.substr(0, sep));
    auto rest = url.substr(sep + 3);
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::string base;
    if (scheme == "http")
        base = "http://";
    else if (scheme == "https" || scheme == "libsql" || scheme == "turso")
        base = "https://";
    else
        return fail(ClientError::of(K::Transport, "Unsupported URL scheme: " + scheme));
    auto db = std::shared_ptr<Database>(new Database());
    db->base_ = base + std::string(rest);
    db->token_ = std::move(token);
    tarvo_base::http::Options http;
    http.connect_timeout = options.connect_timeout;
    http.stall_timeout = options.stall_timeout;
    http.max_body_bytes = options.max_body_bytes;
    db->http_ = std::make_unique<tarvo_base::http::Client>(http);
    return std::shared_ptr<const Database>(std::move(db));
}

Stream::Stream(std::shared_ptr<const Database> database)
    : database_(std::move(database))
    , base_(database_->base())
{
}

std::string Stream::batch_request_json(
    const std::optional<std::string>& baton, const std::vector<Statement>& statements, bool v3)
{
    json steps = json::array();
    for (std::size_t i = 0; i < statements.size(); ++i) {
        json args = json::array();
        for (const auto& a : statements[i].args)
            args.push_back(value_json(a));
        json step = { { "stmt",
            { { "sql", statements[i].sql }, { "args", args }, { "want_rows", true } } } };
        if (i > 0)
            step["condition"] = { { "type", "ok" }, { "step", i - 1 } };
        steps.push_back(std::move(step));
    }
    json requests = json::array();
    requests.push_back({ { "type", "batch" }, { "batch", { { "steps", std::move(steps) } } } });
    if (v3)
        requests.push_back({ { "type", "get_autocommit" } });
    json body = { { "baton", baton ? json(*baton) : json(nullptr) }, { "requests", requests } };
    return body.dump();
}

ClientResult<std::vector<StatementResult>> read_batch_response(std::string_view body,
    std::size_t statements, std::optional<std::string>& baton, std::optional<std::string>& base_url,
    std::optional<bool>& autocommit)
{
    json doc;
    AnswerReader reader(doc);
    if (!json::sax_parse(body, &reader) || !doc.is_object())
        return fail(malformed("it is not JSON"));
    if (reader.bad_cell)
        return fail(malformed("a value has an unknown form"));
    std::size_t next_rows = 0;
    if (auto b = doc.find("baton"); b != doc.end())
        baton = b->is_string() ? std::optional<std::string>(b->get<std::string>()) : std::nullopt;
    if (auto u = doc.find("base_url"); u != doc.end() && u->is_string())
        base_url = u->get<std::string>();
    const auto results = doc.find("results");
    if (results == doc.end() || !results->is_array() || results->empty())
        return fail(malformed("it holds no results"));
    // The autocommit answer comes after the batch; read it first, since a failed batch
    // leaves the stream in whatever state its statements put it.
    if (results->size() > 1) {
        const auto& r = (*results)[1];
        if (text_member(r, "type") == "ok") {
            const auto resp = r.find("response");
            if (resp != r.end() && resp->is_object())
                if (auto a = resp->find("is_autocommit"); a != resp->end() && a->is_boolean())
                    autocommit = a->get<bool>();
        }
    }
    const auto& first = (*results)[0];
    if (!first.is_object())
        return fail(malformed("a result is not an object"));
    const auto type = text_member(first, "type");
    if (type == "error")
        return fail(server_error(member(first, "error")));
    if (type != "ok")
        return fail(malformed("a result is neither ok nor an error"));
    const auto response = first.find("response");
    if (response == first.end() || !response->is_object())
        return fail(malformed("an ok result has no response"));
    const auto result = response->find("result");
    if (result == response->end() || !result->is_object())
        return fail(malformed("a batch response has no result"));
    const auto step_results = result->find("step_results");
    const auto step_errors = result->find("step_errors");
    if (step_results == result->end() || !step_results->is_array())
        return fail(malformed("a batch result has no step results"));
    // The first failed step decides; the steps after it did not run.
    if (step_errors != result->end() && step_errors->is_array())
        for (std::size_t i = 0; i < step_errors->size(); ++i)
            if (const auto& e = (*step_errors)[i]; !e.is_null()) {
                auto inner = server_error(e);
                if (statements <= 1)
                    return fail(std::move(inner));
                ClientError outer = ClientError::of(K::Batch, inner.message);
                outer.statement = i;
                outer.inner = std::make_shared<const ClientError>(std::move(inner));
                return fail(std::move(outer));
            }
    std::vector<StatementResult> out;
    out.reserve(step_results->size());
    for (const auto& r : *step_results) {
        if (r.is_null())
            return fail(malformed("a statement that ran has no result"));
        out.push_back(TRY(statement_result(r, reader.row_lists, next_rows)));
    }
    if (out.size() != statements)
        return fail(malformed("it answers a different number of statements"));
    return out;
}

ClientResult<std::optional<std::string>> Stream::post(const std::string& body)
{
    {
        tarvo_base::http::Request request;
        request.method = "POST";
        request.path = version_ == 3 ? "/v3/pipeline" : "/v2/pipeline";
        request.headers.emplace_back("Content-Type", "application/json");
        if (database_->token())
            request.headers.emplace_back(
                "Authorization", "Bearer " + std::string(database_->token()->expose()));
        const auto upload = tarvo_base::http::upload_of(body);
        auto response = database_->http().perform(base_, request, &upload);
        // The header held the token: overwrite it before the request is freed.
        for (auto& [name, value] : request.headers)
            std::fill(value.begin(), value.end(), '\0');
        if (!response) {
            const auto& f = response.error();
            if (f.kind == tarvo_base::http::Failure::Kind::Timeout)
                return fail(ClientError::of(K::Transport, "The server did not answer in time"));
            return fail(
                ClientError::of(K::Transport, "The server could not be reached: " + f.text));
        }
        // A server without protocol 3 has no /v3 path: ask again in protocol 2.
        if (response->status == 404 && version_ == 3 && !baton_) {
            version_ = 2;
            return std::optional<std::string>();
        }
        if (response->status < 200 || response->status >= 300) {
            std::string text = "Server returned HTTP status " + std::to_string(response->status);
            auto first_line
                = std::string_view(response->body)
                      .substr(
                          0, std::min(response->body.find_first_of("\r\n"), std::size_t { 300 }));
            if (!first_line.empty() && tarvo_db_core::text::is_valid_utf8(first_line))
                text += ": " + std::string(first_line);
            return fail(ClientError::of(K::Http, std::move(text)));
        }
        return std::optional<std::string>(std::move(response->body));
    }
}

void Stream::follow_transaction_statements(const std::vector<Statement>& statements)
{
    for (const auto& s : statements) {
        std::size_t after = 0;
        const auto word = leading_keyword(s.sql, after);
        if (word == "BEGIN" || word == "SAVEPOINT") {
            autocommit_ = false;
        } else if (word == "COMMIT" || word == "END") {
            autocommit_ = true;
        } else if (word == "ROLLBACK") {
            // ROLLBACK TO a savepoint keeps the transaction open.
            std::size_t next = 0;
            if (leading_keyword(std::string_view(s.sql).substr(after), next) != "TO")
                autocommit_ = true;
        }
    }
}

ClientResult<std::vector<StatementResult>> Stream::batch(const std::vector<Statement>& statements)
{
    for (const auto& s : statements) {
        if (!tarvo_db_core::text::is_valid_utf8(s.sql))
            return fail(ClientError::of(K::Misuse, "The statement text is not valid UTF-8"));
        for (const auto& a : s.args)
            if (const auto* t = a.get_if<tarvo_db_core::core::Text>();
                t && !tarvo_db_core::text::is_valid_utf8(t->text))
                return fail(ClientError::of(
                    K::Misuse, "A text parameter is not valid UTF-8; bind it as bytes"));
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answer = TRY(post(batch_request_json(baton_, statements, version_ == 3)));
        if (!answer)
            continue;
        const std::string& body = *answer;
        std::optional<std::string> baton;
        std::optional<std::string> base_url;
        std::optional<bool> autocommit;
        auto results = read_batch_response(body, statements.size(), baton, base_url, autocommit);
        baton_ = std::move(baton);
        if (base_url && !base_url->empty())
            base_ = *base_url;
        if (autocommit)
            autocommit_ = *autocommit;
        else if (results)
            follow_transaction_statements(statements);
        return results;
    }
    return fail(ClientError::of(K::Transport, "The server answers no pipeline protocol"));
}

ClientResult<void> Stream::close()
{
    if (!baton_)
        return {};
    const json body
        = { { "baton", *baton_ }, { "requests", json::array({ json { { "type", "close" } } }) } };
    baton_.reset();
    auto answer = TRY(post(body.dump()));
    if (!answer)
        return {};
    const auto doc = json::parse(*answer, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fail(malformed("it is not JSON"));
    if (auto results = doc.find("results"); results != doc.end() && results->is_array()
        && !results->empty() && (*results)[0].is_object()
        && text_member((*results)[0], "type") == "error")
        return fail(server_error(member((*results)[0], "error")));
    autocommit_ = true;
    return {};
}

} // namespace tarvo_db_turso::driver::connection
