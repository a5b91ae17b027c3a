// The demo service as a mock back end beside the demo itself: calls per
// second of `weighing-cli load` (16 connections, 3 s) against the demo
// without rules and with 100 rules of which none takes the test record, so
// that every call is matched against all of them and answered by the
// weighing rules; five rounds taken in turn, their medians. Ninety rules
// match VEHICLE against a plain text, as examples/mock-rules.csv does, ten
// against an expression. Prints the line a script reads:
//   mock/demo calls ratio   (at least 0.9)
#include "support/DemoProcess.h"
#include "support/RunProgram.h"
#include "support/TempFile.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Rounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Calls per second of load against `demo`, as its JSON summary says (its
// exit code says 2 for the calls the end of the duration cut off).
double loadRate(const DemoProcess& demo)
{
    const ProgramRun run =
        cli({"load", "--endpoint", demo.endpoint(), "--duration", "3s", "--concurrency", "16", "--json"});
    std::smatch rate;
    if (run.out.find("\"errors\":0,") == std::string::npos ||
        !std::regex_search(run.out, rate, std::regex(R"("rate":([0-9.e+]+))")))
        throw std::runtime_error("weighing-cli load failed: " + run.out + run.err);
    return std::stod(rate[1]);
}

std::string hundredRules()
{
    std::string rules = "name,VEHICLE,SHNUMBER,answer_EX_SUBRC,answer_BTSSTATUS\n";
    for (int i = 0; i < 90; ++i)
        rules += "vehicle " + std::to_string(i) + ",^'V" + std::to_string(1000 + i) + "'$,,7,held\n";
    for (int i = 0; i < 10; ++i)
        rules += "shipment " + std::to_string(i) + ",,^'9" + std::to_string(i) + "[0-9]+'$,8,held\n";
    return rules;
}

} // namespace

int main()
{
    const TempFile rules("hundred-rules.csv", hundredRules());
    std::vector<double> demoRates, mockRates;
    for (int round = 0; round < Rounds; ++round) {
        {
            DemoProcess demo;
            demoRates.push_back(loadRate(demo));
        }
        {
            DemoProcess mock({"--rules", rules.path});
            mockRates.push_back(loadRate(mock));
        }
    }
    const double demoRate = median(demoRates), mockRate = median(mockRates);
    std::printf("demo %.0f calls/s, mock with 100 rules %.0f calls/s at 16 connections\n", demoRate, mockRate);
    std::printf("mock/demo calls ratio: %.2f\n", mockRate / demoRate);
    return 0;
}
