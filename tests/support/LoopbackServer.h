// An HTTP server on 127.0.0.1 at a free port, run on a thread of its own for
// the life of one test. It records every request it receives and answers
// with whatever the test's handler says.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::string version;
    httplib::Headers headers;
    std::string body;
    int remotePort = 0;   // tells connections apart

    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), std::make_unique<httplib::Server>()) {}

    // Serves https with `certificate` and its `key`; with `clientCa`, only a
    // client holding a certificate that authority issued is let in.
    LoopbackServer(Handler handler, const std::string& certificate, const std::string& key,
                   const std::string& clientCa = {})
        : LoopbackServer(std::move(handler),
                         std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str(),
                                                              clientCa.empty() ? nullptr : clientCa.c_str()),
                         "https")
    {
    }

    LoopbackServer(Handler handler, std::unique_ptr<httplib::Server> server, std::string scheme = "http")
        : handler_(std::move(handler)), server_(std::move(server)), scheme_(std::move(scheme))
    {
        // Without it Nagle's algorithm and delayed ACKs stall kept-alive calls.
        server_->set_tcp_nodelay(true);
        server_->set_keep_alive_max_count(1000);
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard guard(lock_);
                requests_.push_back({request.method, request.target, request.version, request.headers, request.body,
                                     request.remote_port});
            }
            handler_(request, response);
        };
        server_->Get(".*", record);
        server_->Post(".*", record);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only acts on a running server: wait until it runs.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LoopbackServer()
    {
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/TALUN_0602/TALUN_0602.asmx") const
    {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<ReceivedRequest> requests() const
    {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    Handler handler_;
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<ReceivedRequest> requests_;
};

// A handler answering every request with `body` of `contentType` and `status`.
inline LoopbackServer::Handler answerWith(std::string body, std::string contentType = "text/xml; charset=utf-8",
                                          int status = 200)
{
    return [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType);
    };
}

// A handler that serves `inner` only a request with the user weigher and the
// password s3cret (HTTP Basic); any other is answered 401 with a challenge.
inline LoopbackServer::Handler forWeigherOnly(LoopbackServer::Handler inner)
{
    return [inner = std::move(inner)](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == "Basic d2VpZ2hlcjpzM2NyZXQ=") {
            inner(request, response);
            return;
        }
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"weighing\"");
        response.set_content("<html>no</html>", "text/html");
    };
}
