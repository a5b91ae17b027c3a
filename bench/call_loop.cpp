// Runs one piece of the submission a given number of times, for counting
// its instructions with callgrind: `call_loop write|read|read-checked|call|limit N`
// (read-checked: the answer read and held against its contract, as check and load read it).
// tools/run-benchmarks.sh runs it at two loop lengths and takes the
// difference, so that start-up and the first connection cancel out.
#include "LimitPoster.h"

#include "service/TALUN_0602.h"
#include "service/TestRecord.h"

#include "soap/Converter.h"
#include "soap/InvocationRegistry.h"
#include "support/Answers.h"
#include "support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

using namespace soap;

namespace {

int loop(int count, const std::function<bool()>& once)
{
    for (int i = 0; i < count; ++i)
        if (!once())
            return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view piece = argc == 3 ? argv[1] : "";
    const int count = argc == 3 ? std::atoi(argv[2]) : 0;
    const auto request = TALUN_0602::testRequest();
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(request.get())}};

    if (piece == "write") {
        SoapConverter converter;
        return loop(count, [&] {
            benchmark::DoNotOptimize(converter.writeRequest(call, TALUN_0602::ServiceNamespace()));
            return true;
        });
    }
    if (piece == "read" || piece == "read-checked") {
        TALUN_0602_Req record;
        const TInvocation answered{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&record)}};
        SoapConverter converter;
        ContractToCheck check{{TALUN_0602::ServiceNamespace(), "SubmitDocument_0602Response"}, {}};
        ContractToCheck* checked = piece == "read-checked" ? &check : nullptr;
        return loop(count, [&] {
            benchmark::DoNotOptimize(converter.readAnswer(UsualAnswer, answered, {}, checked));
            return !checked || check.findings.differences.empty();
        });
    }
    if (piece == "call" || piece == "limit") {
        LoopbackServer service(answerWith(UsualAnswer));
        if (piece == "limit") {
            LimitPoster limit(service.url());
            return loop(count, [&] { return limit.post(); });
        }
        auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
        return loop(count, [&] {
            benchmark::DoNotOptimize(port->SubmitDocument_0602(request.get()));
            return true;
        });
    }
    std::fputs("usage: call_loop write|read|call|limit COUNT\n", stderr);
    return 2;
}
