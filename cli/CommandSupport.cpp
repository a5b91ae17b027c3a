/*
 * Carries a command from its options to an exit code and a described run. The body runs under a
 * guard that turns exceptions into a message and a code, while the port and the run's description
 * are both built from the same options. The interrupted flag is shared by all of this: once set,
 * it overrides the verdict that the exit code would give. A description is begun before the calls
 * and concluded after them.
 */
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

int interruptedExit()
{
    return console::interruptedExitCode();
}

void flushOutput()
{
    // Buffered output may fail only when it is written out, so the stream is flushed before its
    // state is tested.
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
        // Ends without a message: the code alone tells an interruption from another abort.
        return interrupted ? interruptedExit() : 2;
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

RunDescription describedRun(const Options& o, const std::string& command, bool insecure)
{
    RunDescription run;
    run.program = std::string("weighing-cli ") + WEIGHING_VERSION;
    run.command = command;
    if (o.wsdl.empty()) {
        run.endpoint = o.endpoint.empty() ? TALUN_0602::DefaultEndpointAddress() : o.endpoint;
    } else {
        run.wsdl = o.wsdl;
        run.wsdlService = TALUN_0602::ServiceName;
        run.wsdlPort = TALUN_0602::PortName;
    }
    run.profile = o.profile;
    run.concurrency = o.concurrency;
    run.rate = o.rate;
    run.timeLimit = o.maxTime;
    run.insecure = insecure;
    run.lenientContract = o.lenientContract;
    run.started = std::chrono::system_clock::now();
    return run;
}

void concludeRun(RunDescription& run, int exitCode, const std::string& interruption)
{
    run.ended = std::chrono::system_clock::now();
    // Tested before the exit code, so that an interrupted run counts as neither passed nor failed.
    run.verdict = interrupted ? RunDescription::Verdict::Interrupted
                  : exitCode == 0 ? RunDescription::Verdict::Passed
                                  : RunDescription::Verdict::Failed;
    if (interrupted)
        run.interruption = interruption;
}
