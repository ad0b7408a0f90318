#include "updater/detail/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace updater::detail {

namespace {

    struct Transfer {
        const HttpGet* request;
        CURL* curl;
        bool started = false;
        bool stopped = false;
        long status = 0;

        bool start()
        {
            if (started)
                return !stopped;
            started = true;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            if (request->on_status && !request->on_status(status))
                stopped = true;
            return !stopped;
        }
    };

    size_t on_write(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        size_t bytes = size * count;
        if (!t->start())
            return 0;
        if (t->request->on_body && !t->request->on_body(std::string_view(data, bytes))) {
            t->stopped = true;
            return 0;
        }
        return bytes;
    }

    struct SlistFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    struct CurlFree {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };

} // namespace

tarvo_base::Result<HttpOutcome, std::string> get(const HttpGet& request)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        return tarvo_base::fail(std::string("the HTTP client could not be created"));
    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& header : request.headers)
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    Transfer transfer { &request, curl.get() };
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 262144L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped))
        return tarvo_base::fail(std::string(*error ? error : curl_easy_strerror(code)));
    transfer.start(); // an empty body still reports its status
    return HttpOutcome { transfer.status, transfer.stopped };
}

} // namespace updater::detail
