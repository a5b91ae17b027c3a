// The window's two buttons from a script: submit and inspect.
#include "CliCommands.h"
#include "CommandSupport.h"
#include "service/Commands.h"
#include "records/NodeSettings.h"
#include "records/WsdlListing.h"

#include "service/TestRecord.h"
#include "soap/MessageText.h"
#include "soap/Text.h"
#include "soap/UriReference.h"
#include "records/CallEnding.h"
#include "records/RunDescription.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <memory>

namespace {

// The most a body to send may hold: what the binding would take as an answer.
constexpr std::size_t MaxBodySize = soap::HttpSettings::DefaultMaxAnswerSize;

// The body of `send`, read whole before anything is sent.
std::string bodyOf(const std::string& path)
{
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file)
            throw std::runtime_error("Cannot read the request body '" + path + "'");
    }
    std::istream& in = path == "-" ? std::cin : file;
    std::string body;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        body.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (body.size() > MaxBodySize)
            throw std::runtime_error("The request body '" + path + "' is longer than " + std::to_string(MaxBodySize) +
                                     " bytes");
    }
    if (in.bad())
        throw std::runtime_error("Cannot read the request body '" + path + "'");
    return body;
}

// Calls the service with `call` over the command's port and prints what
// came as submit prints it; the exit code.
int printedSubmission(const Options& o,
                      const std::function<std::unique_ptr<TALUN_0602_Resp>(TALUN_0602Soap& port)>& call)
{
    // How the call ended, how long it took and where it went, for --json; the text names the endpoint too.
    CallEnding ending;
    double milliseconds = 0;
    std::string endpoint;
    const auto where = [&](nlohmann::ordered_json printed) {
        printed["endpoint"] = endpoint.empty() ? nlohmann::ordered_json(nullptr)
                                               : nlohmann::ordered_json(soap::maskedPasswords(endpoint));
        if (!o.wsdl.empty())
            printed["wsdl"] = soap::maskedPasswords(o.wsdl);
        return printed;
    };
    const auto parts = [&](nlohmann::ordered_json printed) {
        ending.addTo(printed);
        printed["durationMs"] = milliseconds;
        return where(std::move(printed));
    };
    const auto printEndpoint = [&] {
        if (!o.json && !endpoint.empty()) {
            std::cout << "endpoint: " << soap::printableText(soap::maskedPasswords(endpoint)) << '\n';
            flushOutput();
        }
    };
    return guarded(
        [&] {
            const NodeSettings node(o, interrupted);
            std::unique_ptr<TALUN_0602_Resp> answer;
            {
                auto port = portFor(o);
                soap::HttpBinding& binding = port->Proxy().HTTPWebNode();
                node.applyTo(binding);
                const auto started = std::chrono::steady_clock::now();
                const auto took = [&] {
                    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                };
                try {
                    answer = call(*port);
                } catch (const soap::SilentAbort&) {
                    throw;
                } catch (const std::exception& e) {
                    ending = CallEnding::of(e, binding.answerStatus());
                    milliseconds = took();
                    endpoint = binding.URL();
                    throw;
                }
                ending.httpStatus = binding.answerStatus();
                milliseconds = took();
                endpoint = binding.URL();
            }
            node.finishTrace();
            if (!answer) {
                if (o.json)
                    printJson(parts({{"EX_SUBRC", nullptr}, {"BTSSTATUS", nullptr}, {"exitCode", 1}}));
                printEndpoint();
                std::cerr << withFullStop(NoResultRecord) << '\n';
                return 1;
            }
            const std::string code = soap::toUtf8(answer->EX_SUBRC), status = soap::toUtf8(answer->BTSSTATUS);
            const int exit = code == "0" ? 0 : 1;
            if (o.json) {
                nlohmann::ordered_json printed = parts({{"EX_SUBRC", code}, {"BTSSTATUS", status}, {"exitCode", exit}});
                if (node.insecure())
                    printed["insecure"] = true;
                printJson(printed);
            }
            else
                std::cout << code << '\n' << status << '\n';
            printEndpoint();
            flushOutput();
            return exit;
        },
        [&](const std::string& message) {
            if (o.json)
                printJson(ending.outcome == "answer" ? where({{"error", message}, {"exitCode", 2}})
                                                      : parts({{"error", message}, {"exitCode", 2}}));
            printEndpoint();
        });
}

// The endpoint the WSDL of `proxy` names for the weighing port, where a
// call would go; empty when it names none (the six lines say what it has).
std::string namedEndpoint(soap::THTTPRIO& proxy)
{
    return endpointOf(*proxy.As<TALUN_0602Soap>());
}

} // namespace

int submit(const Options& o)
{
    return printedSubmission(o, [](TALUN_0602Soap& port) { return submitTestRecord(port); });
}

int send(const Options& o)
{
    // Read whole first: a body that cannot be read sends nothing.
    std::optional<std::string> body;
    const int refused = guarded([&] {
        body = bodyOf(o.body);
        return 0;
    }, [&](const std::string& message) {
        if (o.json)
            printJson({{"error", message}, {"exitCode", 2}});
    });
    if (refused)
        return refused;
    return printedSubmission(o, [&](TALUN_0602Soap& port) { return submitWritten(port, *body, o.action); });
}

int inspect(const Options& o)
{
    return guarded(
        [&] {
            const NodeSettings node(o, interrupted);
            soap::THTTPRIO proxy("HTTPRIO1");
            configureLikeHTTPRIO1(proxy, o.wsdl);
            node.applyTo(proxy.HTTPWebNode());
            if (o.operations) {
                // Written as it is made, so that a large document's listing never sits in memory whole.
                const WsdlListing listing(proxy);
                if (o.json) {
                    nlohmann::ordered_json more = nlohmann::ordered_json::object();
                    if (node.insecure())
                        more["insecure"] = true;
                    listing.json([](const std::string& piece) { std::cout << piece; }, more);
                    std::cout << '\n';
                } else {
                    listing.text([](const std::string& line) { std::cout << soap::printableText(line); });
                }
            } else if (o.json) {
                // The six lines as one object: "Service    :x" gives "Service": "x".
                nlohmann::ordered_json lines;
                listProxy(proxy, [&](const std::string& line) {
                    const std::size_t colon = line.find(':');
                    std::string label = line.substr(0, colon);
                    label.erase(label.find_last_not_of(' ') + 1);
                    lines[label] = line.substr(colon + 1);
                });
                lines["Endpoint"] = soap::maskedPasswords(namedEndpoint(proxy));
                if (node.insecure())
                    lines["insecure"] = true;
                printJson(lines);
            } else {
                listProxy(proxy, [](const std::string& line) {
                    std::cout << line << '\n';
                    flushOutput();
                });
                std::cout << "Endpoint   :" << soap::printableText(soap::maskedPasswords(namedEndpoint(proxy))) << '\n';
            }
            node.finishTrace();
            flushOutput();
            return 0;
        },
        [&](const std::string& message) {
            if (o.json)
                printJson({{"error", message}, {"exitCode", 2}});
        });
}

