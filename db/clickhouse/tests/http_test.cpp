// The ClickHouse HTTP client against the protocol fake (a newer server's answers that the
// 18.16 server here cannot give): what it sends, the byte limits, the three ways errors come,
// broken streams and redirects.

#include "protocol_fake.hpp"
#include "testing/tcp_peers.hpp"

#include "db/clickhouse/driver/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using namespace tarvo_db_clickhouse::driver::http;
using ch_fake::ProtocolFake;
using ch_fake::Reply;
using ch_fake::Request;

// The endpoint carries the path /ch, so the targets the fake records begin with /ch. The user ana
// and the database warehouse come back in the asserted Authorization header and query string;
// changing one here means changing those literals.
ClickHouseHttpClient client_for(const ProtocolFake& fake,
    std::optional<std::string> password = std::nullopt,
    std::chrono::seconds timeout = std::chrono::seconds(30))
{
    auto e = parse_endpoint(fake.url() + "/ch");
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function that
    // returns a client cannot do.
    EXPECT_TRUE(e);
    std::optional<tarvo_base::SecretString> pw;
    if (password)
        pw = tarvo_base::SecretString(*password);
    return ClickHouseHttpClient(*e, "ana", "warehouse", timeout, std::move(pw));
}

// The connection's row reader decides which lines are rows; here, lines that open an array.
std::size_t array_lines(const LimitedResponse&, const std::vector<std::string_view>& lines)
{
    // Counts the unbroken run of rows at the front and stops at the first other line: for
    // ["1","a"] followed by __exception__ the answer is 1. The bound is tested before the line is
    // looked at, so an empty list gives 0.
    std::size_t n = 0;
    while (n < lines.size() && lines[n].starts_with("["))
        ++n;
    return n;
}

std::string status_message(const ClickHouseHttpError& e)
{
    // An error of another kind is returned as its text instead of being dereferenced, so that a
    // failing comparison prints what really came.
    const auto* s = std::get_if<ClickHouseHttpError::Status>(&e.error);
    return s ? s->message : "(not a status error: " + e.text() + ")";
}

// VmHWM is the kernel's high-water mark of resident memory, in kB. It does not fall when memory is
// freed, so the difference of two readings is the growth of the peak and not the present use. -1
// means the line was not found.
long peak_rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The prefix "VmHWM:" is six characters long; stol then skips the blanks before the number and
    // stops at the unit after it.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(ClickHouseEndpoint, AcceptedAndRefusedUrls)
{
    struct Case {
        const char* url;
        const char* error; // null: accepted
    } cases[] = {
        { "http://localhost:8123", nullptr },
        { "https://ch.example:8443/proxy/path", nullptr },
        { "not a url", "URL is not valid" },
        { "ftp://ch.example", "URL scheme must be http or https" },
        { "http://", "URL must include a host" },
        { "http://u:p@ch.example",
            "credentials must be supplied through the user and password fields" },
        { "http://ch.example/?database=x", "URL query parameters and fragments are not supported" },
        { "http://ch.example/#top", "URL query parameters and fragments are not supported" },
    };
    // Three outcomes: an accepted URL has to parse, a refused one has to give its exact reason
    // after the common prefix, and a refused one that parses is a failure of its own. None of them
    // is fatal, so one bad URL does not hide the next.
    for (const auto& c : cases) {
        auto r = parse_endpoint(c.url);
        if (!c.error)
            EXPECT_TRUE(r) << c.url << ": " << r.error().text();
        else if (!r)
            EXPECT_EQ(r.error().text(), std::string("invalid ClickHouse endpoint: ") + c.error)
                << c.url;
        else
            ADD_FAILURE() << c.url << " was accepted";
    }
}

TEST(ClickHouseHttp, RequestAsSent)
{
    // The reading by lines needs a names line, a types line and then rows, the whole reading one
    // JSON document, so the fake picks its body by the format header. The bodies only have to be
    // readable; the recorded requests are what is judged.
    ProtocolFake fake([](const Request& r) {
        if (r.headers.at("x-clickhouse-format") == "JSONCompactEachRowWithNamesAndTypes")
            return Reply { 200, {}, "[\"x\"]\n[\"UInt8\"]\n[1]\n", true };
        return Reply { 200, {}, ch_fake::compact("[]", "[]"), true };
    });
    auto c = client_for(fake, "s3cret", std::chrono::seconds(30));
    ASSERT_TRUE(
        c.execute_with_settings("SELECT 1", std::nullopt, true, 5, { { "readonly", "2" } }));
    // An empty database is not the same as none: with nullopt the first request falls back to the
    // client's warehouse, while "" is sent on as an empty database parameter.
    ASSERT_TRUE(c.execute_with_settings("SELECT 2", std::string(""), false, std::nullopt, {}));
    auto none = client_for(fake);
    ASSERT_TRUE(
        none.execute_row_limited("SELECT 3", std::nullopt, 1, std::nullopt, {}, array_lines));
    // The fake records a request before it calls the handler, so every call that has returned is
    // already in this copy, in the order of the calls.
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The target is compared whole, so the order of the parameters counts too: the fixed settings
    // first, the caller's own readonly last. 134217728 is 128 * 1024 * 1024, the same 128 MiB at
    // which the client stops reading a body.
    EXPECT_EQ(reqs[0].target,
        "/ch?database=warehouse&date_time_output_format=iso&output_format_json_quote_64bit_"
        "integers=1"
        "&output_format_json_quote_64bit_floats=1&output_format_json_quote_decimals=1"
        "&output_format_json_quote_denormals=1&output_format_json_named_tuples_as_objects=0"
        "&output_format_json_validate_utf8=1&max_execution_time=30&wait_end_of_query=1&result_"
        "overflow_mode=throw"
        "&max_result_bytes=134217728&limit=1&offset=5&readonly=2");
    EXPECT_EQ(reqs[0].body, "SELECT 1");
    EXPECT_EQ(reqs[0].headers.at("authorization"), "Basic YW5hOnMzY3JldA=="); // ana:s3cret
    EXPECT_EQ(reqs[0].headers.at("x-clickhouse-format"), "JSONCompact");
    EXPECT_EQ(reqs[0].headers.at("user-agent"), "torvane/1.1.1");
    // Authorization and the format are the only headers of the request's own.
    for (const auto& r : reqs)
        EXPECT_FALSE(r.headers.contains("content-type")) << r.headers.at("content-type");
    EXPECT_NE(reqs[1].target.find("?database=&"), std::string::npos);
    // Without a password the header is still sent, with nothing after the colon.
    EXPECT_EQ(reqs[2].headers.at("authorization"), "Basic YW5hOg=="); // ana:
    EXPECT_EQ(reqs[2].headers.at("x-clickhouse-format"), "JSONCompactEachRowWithNamesAndTypes");
    // A reading by lines can stop before the answer ends, so the server is asked to drop a
    // read-only query when the client hangs up; no ceiling on the result's bytes goes with it.
    EXPECT_NE(
        reqs[2].target.find("&cancel_http_readonly_queries_on_client_close=1"), std::string::npos);
    EXPECT_EQ(reqs[2].target.find("max_result_bytes"), std::string::npos);
}

TEST(ClickHouseHttp, ErrorsByStatusHeaderAndInBandException)
{
    std::vector<Reply> replies {
        { 500, { { "X-ClickHouse-Exception-Code", "60" } },
            "Code: 60. DB::Exception: Table x doesn't exist\n", false },
        { 200, { { "X-ClickHouse-Exception-Code", "241" } },
            "Code: 241. DB::Exception: Memory limit", false },
        { 200, {}, "{\"meta\":[],\n__exception__\nCode: 159. DB::Exception: Timeout exceeded\n",
            false },
        { 302, { { "Location", "http://elsewhere/" } }, "moved", false },
        { 500, {}, "", false },
    };
    // The calls run one after another and each takes the next reply, so the order of the list is
    // the order of the calls below; a call added there needs its reply added at the same place.
    std::size_t next = 0;
    ProtocolFake fake([&](const Request&) { return replies[next++]; });
    auto c = client_for(fake);
    auto first = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    ASSERT_FALSE(first);
    const auto& s = std::get<ClickHouseHttpError::Status>(first.error().error);
    EXPECT_EQ(s.status, 500);
    EXPECT_EQ(s.code, "60");
    EXPECT_EQ(s.message, "Code: 60. DB::Exception: Table x doesn't exist");
    // The status here is 200: the exception header alone makes the answer an error.
    auto second = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    EXPECT_EQ(std::get<ClickHouseHttpError::Status>(second.error().error).code, "241");
    // Neither the status nor a header tells of this failure. It is found in the body, and the
    // message starts at the marker, without the JSON before it and without the last newline.
    auto third = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    EXPECT_EQ(
        status_message(third.error()), "__exception__\nCode: 159. DB::Exception: Timeout exceeded");
    // A redirect comes back as a status error with its own body for the text.
    auto redirect = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    ASSERT_FALSE(redirect);
    EXPECT_EQ(redirect.error().text(), "ClickHouse returned HTTP 302: moved");
    EXPECT_EQ(fake.requests().size(), 4u) << "the redirect is not followed";
    // With no body to quote, the text simply ends after the colon.
    auto empty = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    EXPECT_EQ(empty.error().text(), "ClickHouse returned HTTP 500: ");
}

// A streamed answer hands the body on as it arrives; an exception written into it ends it as the
// same error as a whole reading, also when the marker is cut between two pieces of the body, and
// the sink never sees a byte of the marker or of the error's text.
TEST(ClickHouseHttp, StreamedBodiesEndAtAnInBandException)
{
    const std::string rows = "{\"meta\":[],\n\"data\":[[1],[2]";
    const std::string error = "\n__exception__\nCode: 159. DB::Exception: Timeout exceeded\n";
    std::vector<Reply> replies;
    // The text begins with a newline and the marker, so a cut at 3 sends "\n__" first, a cut at 9
    // sends "\n__except", and the last one sends the whole error together with the rows.
    for (std::size_t cut : { std::size_t(3), std::size_t(9), error.size() }) {
        Reply r { 200, {}, rows + error.substr(0, cut), false };
        bool sent = false;
        // Hands over the remainder once and then reports the end. Where the cut took the whole
        // error the remainder is empty and nothing follows. The state is held by value because the
        // loop's variables are gone when the fake calls this.
        r.more = [rest = error.substr(cut), sent](std::string& chunk) mutable {
            if (sent || rest.empty())
                return false;
            chunk = rest;
            sent = true;
            return true;
        };
        replies.push_back(r);
    }
    replies.push_back({ 200, {}, rows + "]}", false });
    replies.push_back({ 500, { { "X-ClickHouse-Exception-Code", "60" } },
        "Code: 60. DB::Exception: Table x doesn't exist\n", false });
    std::size_t next = 0;
    ProtocolFake fake([&](const Request&) { return replies[next++]; });
    auto c = client_for(fake);
    for (int i = 0; i < 3; ++i) {
        std::string seen;
        auto r = c.execute_streamed(
            "SELECT", std::nullopt, std::nullopt, {}, [&](std::string_view piece) {
                seen += piece;
                return true;
            });
        ASSERT_FALSE(r) << i;
        EXPECT_EQ(
            status_message(r.error()), "__exception__\nCode: 159. DB::Exception: Timeout exceeded")
            << i;
        // The rows end without a newline, so equality also shows that the newline before the
        // marker was held back.
        EXPECT_EQ(seen, rows) << i;
    }
    std::string seen;
    auto sink = [&](std::string_view piece) {
        seen += piece;
        return true;
    };
    auto whole = c.execute_streamed("SELECT", std::nullopt, std::nullopt, {}, sink);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(seen, rows + "]}");
    // Emptied so that bytes of the good answer are not taken for bytes of the refused one.
    seen.clear();
    auto refused = c.execute_streamed("SELECT", std::nullopt, std::nullopt, {}, sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<ClickHouseHttpError::Status>(refused.error().error).code, "60");
    EXPECT_EQ(seen, "") << "an error answer is read whole, not handed on";
    // The request is the whole reading's, JSONCompact with its settings, except that the
    // server is not asked to finish the statement before it answers.
    const auto last = fake.requests().back();
    EXPECT_EQ(last.target.find("wait_end_of_query"), std::string::npos) << last.target;
    EXPECT_NE(last.target.find("result_overflow_mode=throw&max_result_bytes=134217728"),
        std::string::npos)
        << last.target;
    EXPECT_EQ(last.headers.at("x-clickhouse-format"), "JSONCompact");
}

TEST(ClickHouseHttp, ByteLimits)
{
    // Counts what the fake has made, which shows how far the transfer went before the client gave
    // up.
    std::size_t sent = 0;
    std::vector<Reply> replies;
    // 200 MiB of a successful answer without a length, sent as it is made.
    Reply huge { 200, {}, "{\"meta\":[],\"data\":[", false };
    // Pieces of 1 MiB up to 200 MiB, well past the limit of 128 MiB. Blanks are valid between JSON
    // tokens, so the size is the reason for the refusal and not the text.
    huge.more = [&sent](std::string& chunk) {
        if (sent >= (200u << 20))
            return false;
        chunk.assign(1 << 20, ' ');
        sent += chunk.size();
        return true;
    };
    replies.push_back(huge);
    // 200 << 10 is 204800 bytes: far below the limit of a good answer but above the 65536 that an
    // error body may have.
    replies.push_back({ 500, {}, std::string(200 << 10, 'e'), false });
    // The declared 200000000 is above 134217728 while no body follows, so the refusal has to come
    // from the header alone.
    Reply declared { 200, { { "Content-Length", "200000000" } }, "", false };
    replies.push_back(declared);
    // A length written with a plus sign, and a body of just that many bytes, is accepted.
    replies.push_back({ 200, { { "Content-Length", "+100" } }, std::string(100, ' '), false });
    std::size_t next = 0;
    ProtocolFake fake([&](const Request&) { return replies[next++]; });
    auto c = client_for(fake);
    // Read before the first answer, since a peak reached earlier in the process would otherwise be
    // counted as the client's.
    const long before = peak_rss_kib();
    auto big = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "ClickHouse response exceeds the 134217728 byte safety limit");
    // AddressSanitizer keeps freed blocks in quarantine, so its peak says nothing of ours.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak_rss_kib() - before, 300 * 1024) << "the body is never held past the limit";
#else
    (void)before;
#endif
    // The 22 MiB above the limit leave room for what was already made and lying in socket buffers
    // when the client stopped.
    EXPECT_LT(sent, 150u << 20) << "the transfer stops at the limit";
    auto error_body = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    EXPECT_EQ(error_body.error().text(), "ClickHouse response exceeds the 65536 byte safety limit");
    auto refused = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    EXPECT_EQ(
        refused.error().text(), "ClickHouse response exceeds the 134217728 byte safety limit");
    auto plus = c.execute_with_settings("SELECT", std::nullopt, false, std::nullopt, {});
    EXPECT_TRUE(plus) << plus.error().text();
}

TEST(ClickHouseHttp, RowLimitedReads)
{
    // The names line and the types line that open this format, 10 and 20 bytes with their
    // newlines.
    const std::string head = "[\"n\",\"s\"]\n[\"UInt64\",\"String\"]\n";
    std::vector<Reply> replies {
        { 200, {}, head + "[\"1\",\"a\"]\n[\"2\",\"b\"]\n", false },
        { 200, {}, head + "[\"1\",\"a\"]\n[\"2\",\"b\"]\n[\"3\",\"c\"]\n", false },
        { 200, {}, head + "[\"1\",\"a\"]\n", false },
        { 200, {}, "", false },
        { 200, {}, "[\"n\"]\n", false },
        { 200, {}, head + "[\"1\",\"a\"]\n__exception__\nCode: 395. DB::Exception: thrown\n",
            false },
        { 200, {}, head + "garbage here\n", false },
        { 200, { { "X-ClickHouse-Exception-Code", "62" } }, "Code: 62. DB::Exception: Syntax error",
            false },
    };
    // The chunk announces 1f, that is 31 bytes, but the head has only 30, so the connection closes
    // one byte short and without a final chunk.
    Reply cut { 200, { { "Transfer-Encoding", "chunked" } }, "1f\r\n" + head.substr(0, 31), false };
    cut.cut_after = cut.body.size();
    replies.push_back(cut);
    std::size_t next = 0;
    ProtocolFake fake([&](const Request&) { return replies[next++]; });
    auto c = client_for(fake);
    auto read = [&](std::uint32_t limit) {
        return c.execute_row_limited("SELECT", std::nullopt, limit, std::nullopt, {}, array_lines);
    };
    // As many rows as the limit: the answer ends there, so nothing was left out.
    auto exact = read(2);
    ASSERT_TRUE(exact) << exact.error().text();
    EXPECT_EQ(exact->rows, 2u);
    EXPECT_FALSE(exact->truncated);
    // The third row is what shows that the answer was longer; it is not counted among the rows.
    auto more = read(2);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->rows, 2u);
    EXPECT_TRUE(more->truncated);
    auto zero = read(0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->rows, 0u);
    EXPECT_TRUE(zero->truncated) << "a row exists";
    EXPECT_EQ(zero->names, (std::vector<std::string> { "n", "s" }));
    // A body with nothing in it is a success without columns, whereas a names line with no types
    // line after it is an error.
    auto empty = read(5);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->names.empty());
    EXPECT_EQ(read(5).error().text(),
        "failed to read ClickHouse response: response ended before the column types line");
    // The good row before the marker does not save the answer: the error wins although the limit
    // of 5 was not reached.
    auto in_band = read(5);
    ASSERT_FALSE(in_band);
    EXPECT_EQ(status_message(in_band.error()), "__exception__\nCode: 395. DB::Exception: thrown");
    EXPECT_EQ(read(5).error().text(),
        "failed to read ClickHouse response: invalid JSONCompactEachRow line: garbage here");
    auto headed = read(5);
    EXPECT_EQ(std::get<ClickHouseHttpError::Status>(headed.error().error).code, "62");
    // Only the prefix is compared, because the rest is the transport's own wording.
    auto broken = read(5);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text().rfind("failed to read ClickHouse response: ", 0), 0u)
        << broken.error().text();
}

TEST(ClickHouseHttp, TransportFailuresAndExcerpts)
{
    // Nothing is expected to listen on port 1, so no answer exists and the error is of the Request
    // kind, not a status.
    auto e = parse_endpoint("http://127.0.0.1:1");
    ASSERT_TRUE(e);
    ClickHouseHttpClient c(*e, "default", "default", std::chrono::seconds(5), std::nullopt);
    auto r = c.execute_with_settings("SELECT 1", std::nullopt, false, std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<ClickHouseHttpError::Request>(r.error().error))
        << r.error().text();
    // Blanks are trimmed at both ends, and the byte FF, which is not valid UTF-8, becomes the
    // replacement character. A 5 given with a text of three bytes yields nothing, and 70000 bytes
    // are cut to 65536.
    EXPECT_EQ(error_excerpt("  \xff ok \n", 0), "\xEF\xBF\xBD ok");
    EXPECT_EQ(error_excerpt("abc", 5), "");
    EXPECT_EQ(error_excerpt(std::string(70000, 'x'), 0).size(), 65536u);
    HeaderMap h { { { "x-clickhouse-exception-code", " 60 " } } };
    EXPECT_EQ(exception_code(h), "60");
    // A control character in the value means there is no code at all, rather than a code of "6".
    h.entries[0].second = "6\x01";
    EXPECT_FALSE(exception_code(h));
}

// The Cancel of a statement the server has not begun to answer: the caller's flag ends the
// request although no byte arrives (a silent peer), long before the time-out.
TEST(ClickHouseHttp, TheAbortFlagEndsARequestNothingAnswers)
{
    torvane_testing::SilentPeer peer;
    auto e = parse_endpoint("http://127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(e);
    ClickHouseHttpClient c(*e, "default", "default", std::chrono::seconds(20), std::nullopt);
    // The request holds a pointer to this flag and the thread a reference, so it has to outlive
    // both.
    std::atomic<bool> abort { false };
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = true;
    });
    RequestControl control;
    control.abort = &abort;
    auto r = c.execute_with_settings("SELECT 1", std::nullopt, false, std::nullopt, {}, control);
    // Joined before the first fatal assertion: returning with the thread still joinable would end
    // the whole process.
    cancel.join();
    ASSERT_FALSE(r);
    // The wording tells the abort from a time-out, which would be an error as well.
    EXPECT_NE(r.error().text().find("abort"), std::string::npos) << r.error().text();
}

} // namespace
