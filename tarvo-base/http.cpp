/*
 * Sends HTTP requests through libcurl and turns what comes back into a `Response` or a `Failure`.
 * `perform`, `perform_url` and `receive` settle the URL and who gets the body, then meet in
 * `exchange`, which takes a handle from a pool, sets it up and runs the transfer on the calling
 * thread. Meanwhile libcurl calls the `on_` functions, which share one `Exchange`: they fill the
 * response or mark why they stopped. Afterwards `exchange` reads those marks to name the failure,
 * since libcurl itself reports just a failed callback.
 */
#include "tarvo-base/http.hpp"

#include "tarvo-base/percent.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-base/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace tarvo_base::http {

namespace {

    // The most of an answer's head that is read: no service's answer comes near.
    constexpr std::size_t MAX_HEAD_LINES = 1000;
    // Counts line ends too, and runs on over all heads of one exchange, such as a 100 Continue
    // before the final answer.
    constexpr std::size_t MAX_HEAD_BYTES = 256 * 1024;

    struct GlobalInit {
        CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    };

    const GlobalInit& global_init()
    {
        static const GlobalInit once;
        return once;
    }

    // The state of one transfer, living on the stack of `exchange`. The pointers are borrowed.
    // With `receiver` set it gets the body, else `sink` gets that of a 2xx answer, else the body
    // gathers in `response`.
    struct Exchange {
        const Options* options = nullptr;
        const Upload* upload = nullptr;
        const BodySink* sink = nullptr;
        const Receiver* receiver = nullptr;
        /// Set from another thread, it stops the transfer.
        const std::atomic<bool>* abort = nullptr;
        bool head_given = false;
        Response response;
        bool too_large = false;
        bool stopped = false;
        /// Bytes and lines of the answer's head so far, and which of their limits it passed.
        std::size_t head_bytes = 0;
        std::size_t head_lines = 0;
        bool too_many_lines = false;
        bool head_too_long = false;
    };

    /// Tells the receiver the answer's head once; false when it stops the transfer.
    bool give_head(Exchange& ex)
    {
        if (ex.head_given)
            return !ex.stopped;
        ex.head_given = true;
        if (ex.receiver->head && !ex.receiver->head(ex.response.status, ex.response.headers))
            ex.stopped = true;
        return !ex.stopped;
    }

    std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user)
    {
        auto* ex = static_cast<Exchange*>(user);
        std::string_view line(data, size * n);
        // A server that sends header lines without end is answering, not unreachable: it is
        // stopped at the limit and named for it.
        ex->head_bytes += line.size();
        if (++ex->head_lines > MAX_HEAD_LINES) {
            ex->too_many_lines = true;
            return 0;
        }
        if (ex->head_bytes > MAX_HEAD_BYTES) {
            ex->head_too_long = true;
            return 0;
        }
        if (line.starts_with("HTTP/")) {
            // A new answer (after 100 Continue or a redirect) starts over.
            ex->response.headers.clear();
            // "HTTP/1.1 404 Not Found" gives 404, the number after the first space; with no space
            // the status is 0.
            const auto sp = line.find(' ');
            ex->response.status
                = sp == std::string_view::npos ? 0 : std::atol(line.data() + sp + 1);
            return size * n;
        }
        // The blank line ends the head. A 1xx answer is only interim, so its head is not given:
        // with 100 and then 200 the receiver hears of 200 alone.
        if (ex->receiver && text::trim_ascii(line).empty()
            && (ex->response.status < 100 || ex->response.status >= 200) && !give_head(*ex))
            return 0;
        // Names are stored in lower case, which `Response::header` relies on; a line without a
        // colon is left out. Repeated names each keep their own entry.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            ex->response.headers.emplace_back(
                text::ascii_lower(text::trim_ascii(line.substr(0, colon))),
                std::string(text::trim_ascii(line.substr(colon + 1))));
        return size * n;
    }

    std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user)
    {
        auto* ex = static_cast<Exchange*>(user);
        const std::string_view chunk(data, size * n);
        if (ex->receiver) {
            if (!give_head(*ex) || (ex->receiver->body && !ex->receiver->body(chunk))) {
                ex->stopped = true;
                return CURL_WRITEFUNC_ERROR;
            }
            return chunk.size();
        }
        // The sink sees the bytes of a success only. An error answer falls through to
        // `response.body`, so its text is there for the caller and stays out of, say, a file being
        // saved.
        if (ex->sink && ex->response.status >= 200 && ex->response.status < 300) {
            if (!(*ex->sink)(chunk)) {
                ex->stopped = true;
                return CURL_WRITEFUNC_ERROR;
            }
            return chunk.size();
        }
        // Tested before the append, so the body never passes the limit: with 90 bytes held and a
        // limit of 100, a chunk of 10 fits and one of 11 ends the transfer.
        if (ex->response.body.size() + chunk.size() > ex->options->max_body_bytes) {
            ex->too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        ex->response.body.append(chunk);
        return chunk.size();
    }

    // Stops the transfer once the caller's abort flag is set.
    int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* ex = static_cast<Exchange*>(user);
        // `exchange` installs this function only when there is a flag to watch, so `abort` is not
        // null here. Relaxed order is enough, as the flag guards no other data. A nonzero return
        // makes libcurl abort.
        if (!ex->abort->load(std::memory_order_relaxed))
            return 0;
        ex->stopped = true;
        return 1;
    }

    // Header lines may carry credentials: each copy is wiped before the list is freed.
    void free_header_lines(curl_slist* lines)
    {
        for (auto* line = lines; line; line = line->next)
            if (line->data)
                wipe(line->data, std::strlen(line->data));
        curl_slist_free_all(lines);
    }

    std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* user)
    {
        auto* ex = static_cast<Exchange*>(user);
        auto got = ex->upload->read(buffer, size * n);
        // No value means the source failed and aborts the transfer; 0 bytes tells libcurl the body
        // has ended.
        if (!got) {
            ex->stopped = true;
            return CURL_READFUNC_ABORT;
        }
        return *got;
    }

    // A first sorting by code alone. Failures caused by the callbacks land in `Dispatch` by
    // default, and `exchange` corrects the kind where the answer itself was at fault.
    Failure::Kind kind_of(CURLcode code)
    {
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_OUT_OF_MEMORY:
            return Failure::Kind::Construct;
        case CURLE_OPERATION_TIMEDOUT:
            return Failure::Kind::Timeout;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return Failure::Kind::Response;
        default:
            return Failure::Kind::Dispatch;
        }
    }

    // The host and port of "scheme://host[:port][/path]" as the Host header names them.
    std::string host_of(std::string_view base)
    {
        // Cuts in order: the scheme, everything from the first slash, user details up to the last
        // "@", then the scheme's default port. With https, "host:443" gives "host"; with http it
        // keeps its port.
        auto rest
            = base.substr(base.find("://") == std::string_view::npos ? 0 : base.find("://") + 3);
        rest = rest.substr(0, rest.find('/'));
        if (const auto at = rest.rfind('@'); at != std::string_view::npos)
            rest = rest.substr(at + 1);
        const bool https = base.starts_with("https://");
        if ((https && rest.ends_with(":443")) || (!https && rest.ends_with(":80")))
            rest.remove_suffix(https ? 4 : 3);
        return std::string(rest);
    }

} // namespace

std::string uri_encode(std::string_view text, bool keep_slash)
{
    if (!keep_slash)
        return percent_encode(text);
    std::string out;
    out.reserve(text.size());
    // Each piece between slashes is encoded alone and the slashes put back: "a/b/" is taken as
    // "a", "b" and an empty last piece. The final `substr` clips its oversized count to the end of
    // the text.
    for (std::size_t start = 0;;) {
        const auto slash = text.find('/', start);
        out += percent_encode(text.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

bool available()
{
    return global_init().code == CURLE_OK;
}

std::string encode_query(const Fields& query)
{
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    for (const auto& [name, value] : query)
        encoded.emplace_back(uri_encode(name), uri_encode(value));
    // Sorted after encoding, by name and then value, so the same fields give the same text in any
    // order: b=1, a=2, a=1 becomes "a=1&a=2&b=1".
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty())
            out += '&';
        out += name + '=' + value;
    }
    return out;
}

struct Client::Handle {
    CURL* curl = nullptr;
    Handle()
        : curl(curl_easy_init())
    {
    }
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

const std::string* Response::header(std::string_view lower_name) const
{
    for (const auto& [name, value] : headers)
        if (name == lower_name)
            return &value;
    return nullptr;
}

Upload upload_of(std::string_view bytes)
{
    // The offset is shared by copies of the returned callback and never goes back, so the callback
    // delivers the bytes once. `bytes` is a view: the caller keeps the memory alive until the
    // transfer ends.
    auto offset = std::make_shared<std::size_t>(0);
    return { bytes.size(),
        [bytes, offset](char* buffer, std::size_t size) -> std::optional<std::size_t> {
            const auto n = std::min(size, bytes.size() - *offset);
            std::memcpy(buffer, bytes.data() + *offset, n);
            *offset += n;
            return n;
        },
        bytes };
}

Client::Client(Options options)
    : options_(std::move(options))
{
    global_init();
}

Client::~Client() = default;

std::unique_ptr<Client::Handle> Client::take() const
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto h = std::move(idle_.back());
            idle_.pop_back();
            return h;
        }
    }
    return std::make_unique<Handle>();
}

void Client::give_back(std::unique_ptr<Handle> handle) const
{
    std::lock_guard lock(mutex_);
    // Beyond 16 idle handles the extra one is dropped, and its connections close with it.
    if (idle_.size() < 16)
        idle_.push_back(std::move(handle));
}

tarvo_base::Result<Response, Failure> Client::perform(std::string_view base, const Request& request,
    const Upload* upload, const BodySink* sink, const std::atomic<bool>* abort) const
{
    std::string base_text(base);
    // Trailing slashes go, so a base ending in "/" joined to a path starting with "/" has just one
    // between them. The path is appended as it stands; encoding it is the caller's part.
    while (!base_text.empty() && base_text.back() == '/')
        base_text.pop_back();
    std::string url = base_text + request.path;
    const auto query = encode_query(request.query);
    if (!query.empty())
        url += '?' + query;

    const auto host = host_of(base);
    return exchange(url, &host, request, upload, sink, nullptr, abort);
}

tarvo_base::Result<Response, Failure> Client::perform_url(
    std::string_view url, const Request& request, const Upload* upload) const
{
    return exchange(std::string(url), nullptr, request, upload, nullptr);
}

tarvo_base::Result<Response, Failure> Client::receive(std::string_view url, const Request& request,
    const Upload* upload, const Receiver& receiver) const
{
    return exchange(std::string(url), nullptr, request, upload, nullptr, &receiver);
}

tarvo_base::Result<Response, Failure> Client::exchange(const std::string& url,
    const std::string* host_header, const Request& request, const Upload* upload,
    const BodySink* sink, const Receiver* receiver, const std::atomic<bool>* abort) const
{
    auto handle = take();
    CURL* c = handle->curl;
    if (!c)
        return tarvo_base::fail(
            Failure { Failure::Kind::Construct, "curl_easy_init failed", {}, false });
    // Clears the options of the last transfer, including pointers into its ended stack frame, but
    // keeps open connections for reuse.
    curl_easy_reset(c);

    Exchange ex;
    ex.options = &options_;
    ex.upload = upload;
    ex.sink = sink;
    ex.receiver = receiver;
    // The receiver's flag comes first, then the argument, then the client-wide one; just one of
    // them is watched.
    ex.abort = receiver && receiver->abort ? receiver->abort : abort ? abort : options_.abort.get();

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
        wipe(line.data(), line.size());
    }
    if (host_header)
        headers = curl_slist_append(headers, ("Host: " + *host_header).c_str());
    // A name with nothing after the colon tells libcurl to leave out a header it would add itself.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept:");
    // POST data gets no form content type the request did not ask for.
    if (std::none_of(request.headers.begin(), request.headers.end(),
            [](const auto& h) { return text::iequals_ascii(h.first, "Content-Type"); }))
        headers = curl_slist_append(headers, "Content-Type:");
    // libcurl does not copy the list, so the guard must outlive `curl_easy_perform`.
    std::unique_ptr<curl_slist, decltype(&free_header_lines)> header_guard(
        headers, &free_header_lines);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The path was signed as it stands; object keys may hold "." and ".." segments.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(
        c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    // No byte for the stall time: the transfer has stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts this in whole seconds and 0 would switch the check off: 2500 ms gives 2, and
    // 400 ms is raised from 0 to 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>(options_.stall_timeout.count() / 1000)));
    // Other schemes libcurl knows, such as file, are refused.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    if (options_.total_timeout)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout->count()));
    curl_slist* connect_to = nullptr;
    for (const auto& entry : options_.connect_to)
        connect_to = curl_slist_append(connect_to, entry.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_guard(
        connect_to, &curl_slist_free_all);
    if (connect_to)
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);
    if (ex.abort) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
    }
    if (!options_.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (request.method == "HEAD") {
        // Without this libcurl would wait for a body that a HEAD answer never has. An upload given
        // with HEAD is ignored.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (upload && upload->bytes && request.method == "POST") {
        // libcurl sends a small body given as POST data with the head, in one write; read
        // through the callback it would go in a write of its own.
        curl_easy_setopt(
            c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->bytes->size()));
        // libcurl keeps this pointer without copying, so the bytes must last through the transfer.
        // An empty view may hold a null pointer, which libcurl would take as no data set and turn
        // to the read callback, hence "".
        curl_easy_setopt(
            c, CURLOPT_POSTFIELDS, upload->bytes->empty() ? "" : upload->bytes->data());
    } else if (upload) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->length));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, &ex);
        if (request.method != "PUT")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode code = curl_easy_perform(c);
    // The buffer is local to this call, while the handle goes back to the pool and may outlive it.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        Failure f;
        f.kind = kind_of(code);
        f.text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
        // A chunk size that is no number is an answer that could not be read, not a server
        // that could not be reached.
        if (f.kind == Failure::Kind::Dispatch && ex.response.status != 0
            && f.text.find("chunked-encoding") != std::string::npos)
            f.kind = Failure::Kind::Response;
        // libcurl refuses a header line too long to hold as out of memory: the answer's fault,
        // and named as such.
        if (f.kind == Failure::Kind::Construct && ex.response.status != 0) {
            // A status line has arrived, so the request was made and sent: the kind cannot be
            // `Construct`.
            f.kind = Failure::Kind::Response;
            if (code == CURLE_OUT_OF_MEMORY)
                f.text = "the answer holds a header line longer than "
                    + std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB";
        }
        // These marks take precedence over libcurl's text, which says only that a callback failed,
        // and over the `Dispatch` kind that comes with it.
        if (ex.too_large || ex.too_many_lines || ex.head_too_long)
            f.kind = Failure::Kind::Response;
        if (ex.too_large)
            f.text = "the answer exceeds " + std::to_string(options_.max_body_bytes) + " bytes";
        else if (ex.too_many_lines)
            f.text = "the answer's head has more than " + std::to_string(MAX_HEAD_LINES)
                + " header lines";
        else if (ex.head_too_long)
            f.text = "the answer's header lines exceed " + std::to_string(MAX_HEAD_BYTES / 1024)
                + " KiB";
        if (ex.response.status)
            f.status = ex.response.status;
        f.stopped_by_caller = ex.stopped;
        // Asked before the handle goes back to the pool, where another thread could take and reset
        // it. A size above 0 means a request went out.
        long request_bytes = 0;
        f.sent = curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK
            && request_bytes > 0;
        // A handle whose transfer broke may hold a dead connection; curl drops it itself.
        give_back(std::move(handle));
        return tarvo_base::fail(std::move(f));
    }
    give_back(std::move(handle));
    if (receiver)
        give_head(ex); // an answer whose head never ended with a blank line
    return std::move(ex.response);
}

} // namespace tarvo_base::http
