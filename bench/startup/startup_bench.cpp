// Start-up of the client until its window is shown, and the peak memory of
// that, beside the same window without the SOAP layer; both run offscreen
// as processes of their own, so each start is a cold start of the program.
#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Start {
    double seconds;
    long peakKilobytes;
};

// Runs `program` to its end under the offscreen platform.
Start run(const std::string& program)
{
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("QT_QPA_PLATFORM="))
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    return {took.count(), usage.ru_maxrss};
}

// The highest peak of any start, by program.
long clientPeak = 0, plainPeak = 0;

void measure(benchmark::State& state, const std::string& program, long& highestPeak)
{
    long peak = 0;
    for (auto _ : state) {
        const Start start = run(program);
        if (start.seconds < 0) {
            state.SkipWithError(("could not run " + program).c_str());
            return;
        }
        state.SetIterationTime(start.seconds);
        peak = std::max(peak, start.peakKilobytes);
    }
    state.counters["peak_kB"] = static_cast<double>(peak);
    highestPeak = std::max(highestPeak, peak);
}

void ClientStartup(benchmark::State& state) { measure(state, CLIENT_STARTUP, clientPeak); }
void PlainFormStartup(benchmark::State& state) { measure(state, PLAIN_FORM, plainPeak); }
// Repeated in random order (tools/run-benchmarks.sh) so that the machine's drift touches both alike.
BENCHMARK(ClientStartup)->UseManualTime()->Iterations(10)->Repetitions(9)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFormStartup)->UseManualTime()->Iterations(10)->Repetitions(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("start-up ratio", "ClientStartup", "PlainFormStartup");
    if (clientPeak > 0 && plainPeak > 0)
        std::printf("peak memory ratio: %.2f\n", static_cast<double>(clientPeak) / static_cast<double>(plainPeak));
    benchmark::Shutdown();
}
