#include "CommandSupport.h"

#include "service/Commands.h"
#include "records/Console.h"
#include "records/ResultLine.h"

#include "soap/Errors.h"

#include <iostream>
#include <stdexcept>

std::atomic<bool> interrupted{false};

void stopOnInterrupt()
{
    console::interruptSets(interrupted);
}

void flushOutput()
{
    if (!(std::cout << std::flush))
        throw std::runtime_error("Cannot write to standard output");
}

void printJson(const nlohmann::ordered_json& object)
{
    std::cout << jsonLine(object) << '\n';
    flushOutput();
}

int guarded(const std::function<int()>& body, const std::function<void(const std::string&)>& reportError)
{
    try {
        return body();
    } catch (const soap::SilentAbort&) {
        return interrupted ? 130 : 2;
    } catch (const std::exception& e) {
        const std::string message = withFullStop(e.what());
        std::cerr << message << '\n';
        try {
            if (reportError)
                reportError(message);
        } catch (const std::exception&) {
            // Standard output failed: the message on standard error says enough.
        }
        return 2;
    }
}

soap::InterfacePtr<TALUN_0602Soap> portFor(const Options& o)
{
    return o.wsdl.empty() ? GetTALUN_0602Soap(false, o.endpoint) : GetTALUN_0602Soap(true, o.wsdl);
}
