// The reports a run writes where the tester asked: put in place only once
// they are whole.
#include "records/JUnitReport.h"

#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>

// A report that cannot be written whole (here: past the size the process may
// write) leaves the report that was there as it was, and nothing beside it.
TEST(JUnitReport, AReportThatCannotBeWrittenLeavesTheOneThatWasThere)
{
    const std::string before(8000, 'o');
    TempFile path("report.xml", before);
    JUnitReport report(path.path, "suite", "class", "file", false);
    for (int i = 0; i < 100; ++i) {
        JUnitCase c;
        c.name = "case " + std::to_string(i);
        report.add(c);
    }
    EXPECT_EQ(readFile(path.path), before);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{1024, limit.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(report.finish(1), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(readFile(path.path), before);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path.path).parent_path()))
        EXPECT_EQ(entry.path().string().find(path.path + ".partial-"), std::string::npos) << entry.path();
}
#endif

TEST(JUnitReport, TakesTheOldReportsPlaceOnceWhole)
{
    TempFile path("report.xml", "old");
    JUnitReport report(path.path, "suite", "class", "file", false);
    EXPECT_EQ(readFile(path.path), "old");
    report.finish(1);
    EXPECT_TRUE(readFile(path.path).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"suite\""))
        << readFile(path.path);
}

// The same record file gives the same suite and class names whether it was given relative or absolute.
TEST(JUnitReport, NamesARunByItsFileWhereverItIs)
{
    std::string names;
    for (const std::string& given : {std::string("records.csv"), std::string("sub/records.csv"),
                                     (std::filesystem::temp_directory_path() / "records.csv").string()}) {
        TempFile path("report.xml");
        recordRunReport(path.path, given, false)->finish(0);
        const std::string report = readFile(path.path);
        const std::size_t start = report.find("<testsuite name=\"");
        ASSERT_NE(start, std::string::npos) << report;
        EXPECT_EQ(report.substr(start, report.find('"', start + 18) + 1 - start),
                  "<testsuite name=\"weighing-cli check records.csv\"");
    }
}
