// A small SOAP 1.1 weighing service for trying the client without the real
// back end: serves its WSDL and answers SubmitDocument_0602 on 127.0.0.1 at
// the port given, logging one line per request on standard error, until
// asked to stop. With --rules it is a mock back end whose answers a file of
// rules says, with --log it keeps every request as a record to check again.
#include "ConnectionThreads.h"
#include "DemoServer.h"
#include "DemoService.h"
#include "FileWatch.h"
#include "Lifetime.h"
#include "LiveRules.h"
#include "MockService.h"
#include "RequestLog.h"

#include "soap/Text.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* EndpointPath = "/TALUN_0602/TALUN_0602.asmx";

int usage()
{
    std::fprintf(stderr, "usage: weighing-demo-service [--until-input-ends] [--rules FILE] [--log FILE] PORT\n"
                         "Serves the weighing service on http://127.0.0.1:PORT%s (PORT 0 takes a free one)\n"
                         "until Ctrl-C or SIGTERM, or with --until-input-ends also the end of standard input.\n"
                         "--rules FILE answers by the rules of FILE (CSV, JSON Lines or JSON) first, read again\n"
                         "when it changes or on SIGHUP; --log FILE appends every request to FILE as JSON Lines.\n",
                 EndpointPath);
    return 2;
}

struct Options {
    bool untilInputEnds = false;
    std::string rules;
    std::string log;
    const char* port = nullptr;
};

std::optional<Options> optionsOf(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--until-input-ends")
            options.untilInputEnds = true;
        else if ((arg == "--rules" || arg == "--log") && i + 1 < argc && *argv[i + 1])
            (arg == "--rules" ? options.rules : options.log) = argv[++i];
        else if (!options.port && !arg.starts_with("--"))
            options.port = argv[i];
        else
            return std::nullopt;
    }
    if (!options.port)
        return std::nullopt;
    return options;
}

void say(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The mock's answer applied to the library's response: waited for, or the connection closed without it.
void respond(const DemoServer& server, const demo::MockReply& reply, httplib::Response& response)
{
    if (reply.delay.count() > 0 && !server.waitUnlessStopping(reply.delay)) {
        DemoServer::closeWithoutAnswer();
        return;
    }
    if (reply.close) {
        DemoServer::closeWithoutAnswer();
        return;
    }
    response.status = reply.reply.status;
    response.set_content(reply.reply.body, reply.contentType.c_str());
}

bool asksForWsdl(const std::string& target)
{
    const auto query = target.find('?');
    return query != std::string::npos && soap::equalsIgnoringCase(std::string_view(target).substr(query + 1), "wsdl");
}

} // namespace

int main(int argc, char** argv)
{
    demo::useExactOutput();
    const std::optional<Options> options = optionsOf(argc, argv);
    if (!options)
        return usage();
    const char* portText = options->port;
    char* end = nullptr;
    errno = 0;
    const long requested = std::strtol(portText, &end, 10);
    if (errno || *end || end == portText || requested < 0 || requested > 65535)
        return usage();

    // The rules are checked whole, and the log opened, before the service listens.
    std::unique_ptr<demo::LiveRules> rules;
    std::unique_ptr<demo::RequestLog> log;
    try {
        if (!options->rules.empty())
            rules = std::make_unique<demo::LiveRules>(options->rules);
        if (!options->log.empty())
            log = std::make_unique<demo::RequestLog>(options->log, say);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "weighing-demo-service: %s\n", e.what());
        return 2;
    }
    demo::MockService mock(rules.get(), log.get());
    const bool mocking = rules || log;

    // Made before any other thread, so that SIGHUP is blocked in all of them and taken by its own.
    const auto reload = [&] { say(rules->reload()); };
    std::optional<demo::ReloadRequests> reloadRequests;
    if (rules)
        reloadRequests.emplace(reload);

    DemoServer server;
    // A request may come before the server runs, when stop() would do nothing: it waits for the server first.
    std::atomic<bool> serving{true};
    const demo::StopRequests stopRequests(options->untilInputEnds, [&] {
        while (serving && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.stopNow();
    });
    // After the requests to stop, whose signals its thread then blocks too.
    std::optional<demo::FileWatch> rulesWatch;
    if (rules)
        rulesWatch.emplace(options->rules, reload);
    server.set_socket_options([](socket_t socket) { demo::claimPortAlone(static_cast<std::uintptr_t>(socket)); });
    server.set_tcp_nodelay(true);
    // The library's fixed pool of a few threads would leave a client beyond
    // them waiting as long as the others keep their connections.
    server.new_task_queue = [] { return new ConnectionThreads(demo::MaxConnections); };
    server.set_keep_alive_max_count(100000);
    server.set_payload_max_length(demo::MaxRequestBytes);
    server.logAnswers([](const httplib::Request& request, const httplib::Response& response) {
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
        const demo::ListenFailure failure = demo::lastListenFailure();
        std::fprintf(stderr, "weighing-demo-service: cannot listen on 127.0.0.1:%ld: %s%s\n", requested,
                     failure.reason.c_str(),
                     failure.portTaken ? " (another program, perhaps a demo service started before, uses the port)"
                                       : "");
        serving = false;
        return 1;
    }
    server.deepenBacklog();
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
    server.Post(pattern, [&](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& readBody) {
        // Refused once it passes the limit however it is framed: a declared
        // length is not read at all, a chunked body no further.
        std::string body;
        // A chunked body's framing wins over a length declared beside it (RFC 9112), as the library reads it.
        const bool chunked = soap::equalsIgnoringCase(request.get_header_value("Transfer-Encoding"), "chunked");
        bool tooLarge = !chunked && request.has_header("Content-Length") &&
                        request.get_header_value<std::uint64_t>("Content-Length") > demo::MaxRequestBytes;
        const bool whole = !tooLarge && readBody([&](const char* bytes, std::size_t size) {
            tooLarge = body.size() + size > demo::MaxRequestBytes;
            if (!tooLarge)
                body.append(bytes, size);
            return !tooLarge;
        });
        if (!whole) {
            response.status = tooLarge ? 413 : 400;
            response.set_header("Connection", "close");
            DemoServer::closeAfterAnswer();
            return;
        }
        if (mocking) {
            const auto header = [&](const std::string& name) -> std::optional<std::string> {
                if (!request.has_header(name))
                    return std::nullopt;
                return request.get_header_value(name);
            };
            respond(server,
                    mock.answer({request.get_header_value("SOAPAction"), request.has_header("SOAPAction"), body,
                                 request.remote_addr + ":" + std::to_string(request.remote_port), header}),
                    response);
            return;
        }
        const demo::Reply reply =
            demo::submit(request.get_header_value("SOAPAction"), request.has_header("SOAPAction"), body);
        response.status = reply.status;
        response.set_content(reply.body, "text/xml; charset=utf-8");
    });

    std::printf("Weighing demo service at %s (WSDL: %s?wsdl)\n", endpoint.c_str(), endpoint.c_str());
    std::fflush(stdout);
    const bool clean = server.listen_after_bind();
    serving = false;
    std::fprintf(stderr, "weighing-demo-service: stopped\n");
    return clean ? 0 : 1;
}
