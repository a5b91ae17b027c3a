// The workbench beside weighing-cli: a run of 10,000 records against the
// demo service over 4 connections from the record-file page and from
// `weighing-cli check`, three of each taken in turn, with the longest the
// user-interface thread went without turning its event loop during the
// workbench's runs; then how long a history of 1,000 exchanges takes to open
// with the window and to filter, and the workbench's memory after the runs
// beside the weighing client's window once shown. Prints ratios a script reads:
//   workbench/check calls ratio   (at least 0.9)
//   event-loop gap/limit ratio    (the longest gap over 50 ms: at most 1)
//   history open/limit ratio      (the opening over 0.5 s: at most 1)
//   history filter/limit ratio    (a filter of those 1,000 over 100 ms: at most 1)
//   workbench/window memory ratio (at most 2)
#include "FilePage.h"
#include "History.h"
#include "HistoryPage.h"
#include "Workbench.h"
#include "WorkbenchApplication.h"

#include "support/DemoProcess.h"
#include "support/RunProgram.h"
#include "support/TempFile.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QSettings>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Records = 10000;
constexpr int Connections = 4;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Calls per second of `weighing-cli check` over `file`, as its summary says.
double checkRate(const std::string& file, const std::string& endpoint)
{
    const ProgramRun run =
        cli({"check", file, "--concurrency", std::to_string(Connections), "--endpoint", endpoint});
    std::smatch rate;
    if (run.exitCode != 0 || !std::regex_search(run.out, rate, std::regex(R"(([0-9.]+) calls/s)")))
        throw std::runtime_error("weighing-cli check failed: " + run.out + run.err);
    return std::stod(rate[1]);
}

// The peak memory of the weighing client's window started and shown, in kB.
long windowPeak()
{
    std::string path = CLIENT_STARTUP;
    char* argv[] = {path.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + path);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

// This process's resident memory now, in kB.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

struct WorkbenchRun {
    double rate;
    double longestGapMs;
};

WorkbenchRun runInWorkbench(Workbench& window, const std::string& file)
{
    FilePage& page = window.files();
    page.open(QString::fromStdString(file));
    // A timer every 5 ms: what it finds beyond that between two turns is time the loop was blocked.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    tick.start(5);
    last = Clock::now();
    QEventLoop loop;
    QObject::connect(&page, &FilePage::runFinished, &loop, &QEventLoop::quit);
    if (!page.run())
        throw std::runtime_error("the workbench did not run the file");
    loop.exec();
    return {Records / page.runSeconds(), longest};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // First, while this process is small: a child's peak counts the memory it was spawned with.
    const long windowKb = windowPeak();
    WorkbenchApplication application(argc, argv);
    TempFile records("bench-records.csv"), settings("bench-workbench.ini"), kept("bench-history"),
        profiles("bench-profiles.json");
    {
        std::ofstream out(records.path);
        out << "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM,expect_EX_SUBRC\n";
        for (int i = 0; i < Records; ++i)
            out << i << ",I,1,0001000473,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608,0\n";
    }
    DemoProcess demo;
    QSettings store(QString::fromStdString(settings.path), QSettings::IniFormat);
    auto history = std::make_unique<History>(kept.path);
    auto window = std::make_unique<Workbench>(store, *history, profiles.path);
    window->show();
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->accessibleName() == "Endpoint address")
            edit->setText(QString::fromStdString(demo.endpoint()));

    std::vector<double> checkRates, workbenchRates;
    double longestGap = 0;
    for (int round = 0; round < 3; ++round) {
        checkRates.push_back(checkRate(records.path, demo.endpoint()));
        const WorkbenchRun run = runInWorkbench(*window, records.path);
        workbenchRates.push_back(run.rate);
        longestGap = std::max(longestGap, run.longestGapMs);
        std::printf("round %d: check %.0f calls/s, workbench %.0f calls/s, longest event-loop gap %.1f ms\n", round + 1,
                    checkRates.back(), workbenchRates.back(), run.longestGapMs);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long workbenchPeak = usage.ru_maxrss;
    const long workbenchKb = residentKb();

    // A full history, 1,000 single exchanges of this service's size (a run keeps only what did not
    // pass, apart), opened with the window as at a start.
    window.reset();
    for (std::size_t i = 0; i < History::MaxEntries; ++i) {
        HistoryEntry entry;
        entry.time = utcTimestamp();
        entry.address = demo.endpoint();
        entry.record = {std::to_string(i), "I", "1", "0001000473"};
        entry.outcome = HistoryEntry::Outcome::Answer;
        entry.code = "0";
        entry.status = "Shipment " + std::to_string(i) + " accepted";
        history->append(entry, {std::string(1300, 'q'), std::string(800, 'a')});
    }
    history.reset();
    const auto opening = Clock::now();
    history = std::make_unique<History>(kept.path);
    window = std::make_unique<Workbench>(store, *history, profiles.path);
    window->show();
    QCoreApplication::processEvents();
    const double openSeconds = std::chrono::duration<double>(Clock::now() - opening).count();

    // A filter over that history as a tester types it, the History page shown: one record's SHNUMBER.
    window->findChild<QTabWidget*>()->setCurrentWidget(&window->history());
    QCoreApplication::processEvents();
    QLineEdit* filter = nullptr;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->accessibleName() == "Filter by SHNUMBER")
            filter = edit;
    const auto filtering = Clock::now();
    filter->setText(QString::number(History::MaxEntries - 1));
    QCoreApplication::processEvents();
    const double filterSeconds = std::chrono::duration<double>(Clock::now() - filtering).count();

    std::printf("workbench, %d records over %d connections: %.0f calls/s; check: %.0f calls/s (medians)\n", Records,
                Connections, median(workbenchRates), median(checkRates));
    std::printf("workbench/check calls ratio: %.2f\n", median(workbenchRates) / median(checkRates));
    std::printf("longest event-loop gap: %.1f ms\n", longestGap);
    std::printf("event-loop gap/limit ratio: %.2f\n", longestGap / 50);
    std::printf("history open of %zu exchanges: %.3f s\n", history->size(), openSeconds);
    std::printf("history open/limit ratio: %.2f\n", openSeconds / 0.5);
    std::printf("history filter of %zu exchanges: %.1f ms\n", history->size(), filterSeconds * 1000);
    std::printf("history filter/limit ratio: %.2f\n", filterSeconds / 0.1);
    std::printf("memory: workbench %ld kB after the runs (%ld kB at the peak of a run), window %ld kB\n", workbenchKb,
                workbenchPeak, windowKb);
    // Like with like: the workbench's peak beside the window's.
    std::printf("workbench/window memory ratio: %.2f\n", static_cast<double>(workbenchPeak) / static_cast<double>(windowKb));
    return 0;
}
