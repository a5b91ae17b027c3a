// A small SOAP 1.1 weighing service for trying the client without the real
// back end: serves its WSDL and answers SubmitDocument_0602 on 127.0.0.1 at
// the port given, logging one line per request on standard error, until
// SIGINT or SIGTERM.
#include "ConnectionThreads.h"
#include "DemoService.h"

#include "soap/Text.h"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

constexpr const char* EndpointPath = "/TALUN_0602/TALUN_0602.asmx";

int usage()
{
    std::fprintf(stderr, "usage: weighing-demo-service PORT\n"
                         "Serves the weighing service on http://127.0.0.1:PORT%s (PORT 0 takes a free one).\n",
                 EndpointPath);
    return 2;
}

bool asksForWsdl(const std::string& target)
{
    const auto query = target.find('?');
    return query != std::string::npos && soap::equalsIgnoringCase(std::string_view(target).substr(query + 1), "wsdl");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return usage();
    char* end = nullptr;
    errno = 0;
    const long requested = std::strtol(argv[1], &end, 10);
    if (errno || *end || end == argv[1] || requested < 0 || requested > 65535)
        return usage();

    // The signals are taken by one thread of their own, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a
    // second copy listen on the same port without a word.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_tcp_nodelay(true);
    // The library's fixed pool of a few threads would leave a client beyond
    // them waiting as long as the others keep their connections.
    server.new_task_queue = [] { return new ConnectionThreads(demo::MaxConnections); };
    server.set_keep_alive_max_count(100000);
    server.set_payload_max_length(demo::MaxRequestBytes);
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s %s %s %d %zu\n", request.remote_addr.c_str(), request.method.c_str(),
                     request.target.c_str(), response.status, response.body.size());
    });

    int port = static_cast<int>(requested);
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        const int error = errno;
        std::fprintf(stderr, "weighing-demo-service: cannot listen on 127.0.0.1:%ld: %s%s\n", requested,
                     std::strerror(error),
                     error == EADDRINUSE ? " (another program, perhaps a demo service started before, uses the port)"
                                         : "");
        return 1;
    }
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + EndpointPath;
    const std::string wsdl = demo::wsdlDocument(endpoint);

    // Also in absolute form, as a client sends it through an HTTP proxy.
    const std::string pattern = R"((?:http://[^/]+)?/TALUN_0602/TALUN_0602\.asmx)";
    server.Get(pattern, [&](const httplib::Request& request, httplib::Response& response) {
        if (!asksForWsdl(request.target)) {
            response.status = 404;
            return;
        }
        response.set_content(wsdl, "text/xml; charset=utf-8");
    });
    server.Post(pattern, [](const httplib::Request& request, httplib::Response& response) {
        const demo::Reply reply =
            demo::submit(request.get_header_value("SOAPAction"), request.has_header("SOAPAction"), request.body);
        response.status = reply.status;
        response.set_content(reply.body, "text/xml; charset=utf-8");
    });

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });

    std::printf("Weighing demo service at %s (WSDL: %s?wsdl)\n", endpoint.c_str(), endpoint.c_str());
    std::fflush(stdout);
    const bool clean = server.listen_after_bind();

    // The server may also end without a signal: wake the stopper up.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "weighing-demo-service: stopped\n");
    return clean ? 0 : 1;
}
