#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time, each request
// answered by the test's handler. It records every request it saw. Given a certificate and
// key it speaks HTTPS (see testing/test_ca.hpp for a CA of the tests' own).

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvane_testing::http {

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::vector<std::string> header_order; // names as sent, in order
    std::string body;
};

struct Response {
    Response() = default;
    Response(int code, std::string text)
        : status(code)
        , body(std::move(text))
    {
    }
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    bool cut_after_body = false; // close without sending all of a declared length
    std::size_t declared_length = 0;
};

/// PEM files of the certificate chain and private key an HTTPS server presents.
struct TlsFiles {
    std::string certificate_chain;
    std::string private_key;
};

class Server {
public:
    using Handler = std::function<Response(const Request&)>;

    explicit Server(Handler handler, std::optional<TlsFiles> tls = std::nullopt)
        : handler_(std::move(handler))
        , acceptor_(io_, { asio::ip::make_address("127.0.0.1"), 0 })
    {
        if (tls) {
            tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            tls_->use_certificate_chain_file(tls->certificate_chain);
            tls_->use_private_key_file(tls->private_key, asio::ssl::context::pem);
        }
        thread_ = std::thread([this] { loop(); });
    }
    ~Server()
    {
        stop_ = true;
        asio::error_code ignored;
        // Wake the blocking accept with a connection of our own.
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::string url(const std::string& path) const
    {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port())
            + path;
    }
    std::vector<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void loop()
    {
        while (!stop_) {
            asio::ip::tcp::socket socket(io_);
            asio::error_code error;
            acceptor_.accept(socket, error);
            if (error || stop_)
                continue;
            if (tls_) {
                asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, *tls_);
                stream.handshake(asio::ssl::stream_base::server, error);
                if (!error) {
                    serve(stream);
                    stream.shutdown(error);
                }
            } else {
                serve(socket);
            }
            socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
        }
    }

    template <typename Stream> void serve(Stream& socket)
    {
        asio::error_code error;
        asio::streambuf buffer;
        asio::read_until(socket, buffer, "\r\n\r\n", error);
        if (error)
            return;
        std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
        auto end = head.find("\r\n\r\n");
        std::string rest = head.substr(end + 4);
        head.resize(end);
        Request request;
        auto line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        request.method = first.substr(0, first.find(' '));
        request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
        while (at < head.size()) {
            auto next = head.find("\r\n", at);
            std::string line
                = head.substr(at, next == std::string::npos ? std::string::npos : next - at);
            at = next == std::string::npos ? head.size() : next + 2;
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            request.header_order.push_back(name);
            for (auto& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = value;
        }
        if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
            std::size_t want = std::stoul(length->second);
            request.body = rest;
            if (request.body.size() < want) {
                std::string more(want - request.body.size(), '\0');
                asio::read(socket, asio::buffer(more), error);
                request.body += more;
            }
        }
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
        }
        Response response = handler_(request);
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " X\r\n";
        std::size_t length
            = response.cut_after_body ? response.declared_length : response.body.size();
        out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
        for (const auto& [k, v] : response.headers)
            out += k + ": " + v + "\r\n";
        out += "\r\n" + response.body;
        asio::write(socket, asio::buffer(out), error);
    }

    Handler handler_;
    std::unique_ptr<asio::ssl::context> tls_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stop_ { false };
    mutable std::mutex mutex_;
    std::vector<Request> seen_;
};

} // namespace torvane_testing::http
