/*
 * Speaks the remote protocol's JSON pipeline over HTTP. Database::make fixes the address, token
 * and HTTP client that streams share, while a Stream adds the state of one conversation: its
 * baton, current address, protocol version and autocommit flag. A batch is checked, written as
 * JSON and posted; an AnswerStream reads the answer piece by piece, and its outcome updates that
 * state. The baton of one answer goes into the next request, so calls on a stream must follow one
 * another. Closing gives up the baton, and the next batch opens a new stream.
 */
#include "db/turso/driver/hrana.hpp"

#include "db/core/core/text.hpp"
#include "db/turso/driver/hrana_answer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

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
        // Four characters for each group of three bytes, the last group rounded up: 4 bytes give
        // (4 + 2) / 3 * 4 = 8.
        out.reserve((bytes.size() + 2) / 3 * 4);
        std::size_t i = 0;
        // Written as i + 2 < size because size() - 2 would wrap around for an empty or one-byte
        // input.
        for (; i + 2 < bytes.size(); i += 3) {
            const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
            for (int s = 18; s >= 0; s -= 6)
                out += base64_alphabet[(n >> s) & 63];
        }
        // One or two bytes are left. The single byte 0x4D gives T and Q, then two padding signs:
        // "TQ==". With two bytes the third character carries data and only the last is padding.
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

    json value_json(const Value& v)
    {
        switch (v.kind()) {
        case tarvo_db_core::core::ValueKind::Int:
            // Integers travel as text because a JSON reader that holds numbers as doubles would
            // round those beyond 2^53.
            return { { "type", "integer" },
                { "value", std::to_string(*v.get_if<std::int64_t>()) } };
        case tarvo_db_core::core::ValueKind::Float:
            return { { "type", "float" }, { "value", *v.get_if<double>() } };
        case tarvo_db_core::core::ValueKind::Text:
            return { { "type", "text" }, { "value", v.get_if<tarvo_db_core::core::Text>()->text } };
        case tarvo_db_core::core::ValueKind::Bytes:
            return { { "type", "blob" },
                { "base64", base64_encode(v.get_if<tarvo_db_core::core::Bytes>()->bytes) } };
        // Besides Null this takes every kind without a case above, so values must have gone
        // through value_to_param first or their content is lost.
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

    // Gives a shared null when the object or the key is missing, so lookups can be chained without
    // checks. The reference otherwise points into the object passed in and must not outlive it.
    const json& member(const json& object, const char* key)
    {
        static const json none;
        if (!object.is_object())
            return none;
        const auto it = object.find(key);
        return it == object.end() ? none : *it;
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
                // An unterminated comment swallows the rest of the text, and the word comes out
                // empty.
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
        // The offset counts from the start of the text passed in, so a caller can cut there and
        // ask for the following word.
        after = j;
        return tarvo_db_core::text::ascii_upper(sql.substr(i, j - i));
    }

} // namespace

ClientError::Kind kind_of_server_error(std::string_view code, std::string_view message)
{
    // libSQL servers name SQLite's extended code; others put it into the message.
    auto has = [&](std::string_view name) {
        // The prefix test lets an extended code such as SQLITE_CONSTRAINT_UNIQUE match its base
        // name.
        return code.starts_with(name) || message.find(name) != std::string_view::npos;
    };
    // Must be tested before SQLITE_BUSY, which is a prefix of this name and would claim it.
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
    // Only error pages are gathered whole; a successful answer is read as it arrives.
    http.max_body_bytes = std::min<std::uint64_t>(options.max_body_bytes, 1u << 20);
    http.abort = options.abort;
    db->http_ = std::make_unique<tarvo_base::http::Client>(http);
    db->options_ = options;
    return std::shared_ptr<const Database>(std::move(db));
}

// The address is read from the member because the parameter has already been moved from. Each
// stream keeps its own, since an answer may send it elsewhere while the Database stays as it is.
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
        // Each step runs only if the one before it succeeded. When step 1 fails, step 2 is
        // skipped, and step 3 with it, because a skipped step does not count as ok.
        if (i > 0)
            step["condition"] = { { "type", "ok" }, { "step", i - 1 } };
        steps.push_back(std::move(step));
    }
    json requests = json::array();
    requests.push_back({ { "type", "batch" }, { "batch", { { "steps", std::move(steps) } } } });
    // Protocol 2 has no such request; there the autocommit flag is followed from the statement
    // texts instead.
    if (v3)
        requests.push_back({ { "type", "get_autocommit" } });
    // A null baton asks the server for a new stream.
    json body = { { "baton", baton ? json(*baton) : json(nullptr) }, { "requests", requests } };
    return body.dump();
}

ClientResult<std::vector<StatementResult>> read_batch_response(std::string_view body,
    std::size_t statements, std::optional<std::string>& baton, std::optional<std::string>& base_url,
    std::optional<bool>& autocommit)
{
    // Reads a body already in memory with the reader used for live answers, keeping every row and
    // setting no size limit. The result of feed can be ignored, as finish reports a refused
    // answer.
    AnswerStream answer(std::nullopt, std::numeric_limits<std::uint64_t>::max());
    answer.feed(body);
    return answer.finish(statements, baton, base_url, autocommit);
}

// True means the answer is ready for its finish call, even if the reader stopped early; false
// means the protocol version was lowered and the caller must build the request again.
ClientResult<bool> Stream::post(const std::string& body, AnswerStream& answer)
{
    tarvo_base::http::Request request;
    request.method = "POST";
    request.path = version_ == 3 ? "/v3/pipeline" : "/v2/pipeline";
    request.headers.emplace_back("Content-Type", "application/json");
    if (database_->token())
        request.headers.emplace_back(
            "Authorization", "Bearer " + std::string(database_->token()->expose()));
    const auto upload = tarvo_base::http::upload_of(body);
    // A successful answer is read as it arrives; only an error page is gathered (and bounded
    // by the client's own limit).
    const std::uint64_t max_answer = database_->options().max_answer_bytes;
    std::uint64_t received = 0;
    bool too_long = false;
    const tarvo_base::http::BodySink sink = [&](std::string_view piece) {
        // Counted before the piece is handed on, so the reader never sees the piece that crosses
        // the limit.
        received += piece.size();
        if (received > max_answer) {
            too_long = true;
            return false;
        }
        return answer.feed(piece);
    };
    auto response = database_->http().perform(base_, request, &upload, &sink, stop_.get());
    // The header held the token: overwrite it before the request is freed.
    for (auto& [name, value] : request.headers)
        std::fill(value.begin(), value.end(), '\0');
    // Checked before the response: the sink also stopped this transfer, and the stopped_by_caller
    // branch below would take it for a stop by the reader.
    if (too_long)
        return fail(ClientError::of(K::Transport,
            "The server's answer is longer than " + std::to_string(max_answer >> 20) + " MiB"));
    if (!response) {
        const auto& f = response.error();
        // The reader refused the answer: its own words come from `finish`.
        if (f.stopped_by_caller)
            return true;
        // The request went out and no status came back, so the server may have run the statements.
        // This is kept apart from a plain transport failure, after which a caller could otherwise
        // assume that nothing happened.
        const bool unanswered
            = f.sent && !f.status && f.kind != tarvo_base::http::Failure::Kind::Response;
        if (f.kind == tarvo_base::http::Failure::Kind::Timeout)
            return fail(ClientError::of(
                unanswered ? K::Unanswered : K::Transport, "The server did not answer in time"));
        // It answered, but the answer broke a limit or the protocol: not unreachable.
        if (f.kind == tarvo_base::http::Failure::Kind::Response)
            return fail(
                ClientError::of(K::Transport, "The server's answer could not be read: " + f.text));
        if (unanswered)
            return fail(ClientError::of(K::Unanswered, "The connection ended: " + f.text));
        return fail(ClientError::of(K::Transport, "The server could not be reached: " + f.text));
    }
    // A server without protocol 3 has no /v3 path: ask again in protocol 2.
    if (response->status == 404 && version_ == 3 && !baton_) {
        // The version stays lowered for later requests of this stream. A stream with a baton does
        // not switch, since it was opened under the protocol in use.
        version_ = 2;
        return false;
    }
    if (response->status < 200 || response->status >= 300) {
        std::string text = "Server returned HTTP status " + std::to_string(response->status);
        // Without a line break the find gives npos and the limit of 300 bytes applies, so a long
        // error page does not fill the message.
        auto first_line
            = std::string_view(response->body)
                  .substr(0, std::min(response->body.find_first_of("\r\n"), std::size_t { 300 }));
        if (!first_line.empty() && tarvo_db_core::text::is_valid_utf8(first_line))
            text += ": " + std::string(first_line);
        return fail(ClientError::of(K::Http, std::move(text)));
    }
    return true;
}

// Works out the autocommit flag when the answer did not state it. The statements are taken in
// order and the last one that matters wins: BEGIN, INSERT, COMMIT ends with true. It is meant for
// batches that succeeded, as a failed one may have stopped before its COMMIT.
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
            // For "ROLLBACK TO sp" after is 8, and the word found from there is TO.
            if (leading_keyword(std::string_view(s.sql).substr(after), next) != "TO")
                autocommit_ = true;
        }
    }
}

ClientResult<std::vector<StatementResult>> Stream::batch(
    const std::vector<Statement>& statements, std::optional<std::uint64_t> keep_rows)
{
    // Checked before anything is sent, because the JSON library throws when it dumps a string that
    // is not valid UTF-8.
    for (const auto& s : statements) {
        if (!tarvo_db_core::text::is_valid_utf8(s.sql))
            return fail(ClientError::of(K::Misuse, "The statement text is not valid UTF-8"));
        for (const auto& a : s.args)
            if (const auto* t = a.get_if<tarvo_db_core::core::Text>();
                t && !tarvo_db_core::text::is_valid_utf8(t->text))
                return fail(ClientError::of(
                    K::Misuse, "A text parameter is not valid UTF-8; bind it as bytes"));
    }
    // The answer to one statement is read up to the rows kept, and its request closed there:
    // what the server would send past them is never read. The stream goes on with the baton
    // when the answer gave it before its rows, else a new one is opened; inside a transaction
    // the reading ends early only with the baton in hand, so that the stream is kept.
    const auto end = !keep_rows || statements.size() != 1 ? EndWhenFull::Never
        : autocommit_                                     ? EndWhenFull::Always
                                                          : EndWhenFull::WithBaton;
    // A second round is needed only after post fell back to protocol 2. Each round builds its own
    // body and reader, since the body differs between the versions and a reader serves one answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        AnswerStream answer(keep_rows, database_->options().max_body_bytes, end);
        if (!TRY(post(batch_request_json(baton_, statements, version_ == 3), answer)))
            continue;
        std::optional<std::string> baton;
        std::optional<std::string> base_url;
        std::optional<bool> autocommit;
        auto results = answer.finish(statements.size(), baton, base_url, autocommit);
        // Taken over even when a statement failed, because the old baton is spent. An answer
        // without one means the stream is gone, and the next batch then opens another.
        baton_ = std::move(baton);
        // The server may name another address for this stream; later requests must go there to
        // reach it.
        if (base_url && !base_url->empty())
            base_ = *base_url;
        // The server's own word comes first. The statement texts are consulted only if the batch
        // succeeded; otherwise the flag keeps its value.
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
    // Without a baton there is no stream on the server to end, so closing twice sends nothing the
    // second time.
    if (!baton_)
        return {};
    const json body
        = { { "baton", *baton_ }, { "requests", json::array({ json { { "type", "close" } } }) } };
    // Dropped before the request goes out, so that a failed close does not leave a spent baton for
    // the next batch. The body above already holds its copy.
    baton_.reset();
    AnswerStream answer(0, database_->options().max_body_bytes);
    if (!TRY(post(body.dump(), answer)))
        return {};
    const json doc = TRY(answer.finish_document());
    // A refused close still arrives with a successful HTTP status, so the first result has to be
    // looked at as well.
    if (auto results = doc.find("results"); results != doc.end() && results->is_array()
        && !results->empty() && (*results)[0].is_object()
        && text_member((*results)[0], "type") == "error")
        return fail(server_error(member((*results)[0], "error")));
    // An open transaction ends with its stream, and the next stream starts outside one.
    autocommit_ = true;
    return {};
}

} // namespace tarvo_db_turso::driver::connection
