// The reports and traces a run writes where the tester asked: put in place
// only once they are whole.
#include "records/JUnitReport.h"
#include "records/Trace.h"

#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>

// Nothing is left beside `path` of what was written for it.
void expectNothingBeside(const std::string& path)
{
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().string().find(path + ".partial-"), std::string::npos) << entry.path();
}

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>

// Past `bytes`, this process's writes fail (as on a full disk) while it lives.
class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &limit_);
        const rlimit small{bytes, limit_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &limit_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit limit_{};
    void (*previous_)(int);
};

// A report that cannot be written whole (here: past the size the process may
// write) leaves the report that was there as it was, and nothing beside it.
TEST(JUnitReport, AReportThatCannotBeWrittenLeavesTheOneThatWasThere)
{
    const std::string before(8000, 'o');
    TempFile path("report.xml", before);
    JUnitReport report(path.path, "suite", "class", "file");
    for (int i = 0; i < 100; ++i) {
        JUnitCase c;
        c.name = "case " + std::to_string(i);
        report.add(c);
    }
    EXPECT_EQ(readFile(path.path), before);
    {
        SizeLimit limit(1024);
        EXPECT_THROW(report.finish(RunDescription{}), std::runtime_error);
    }
    EXPECT_EQ(readFile(path.path), before);
    expectNothingBeside(path.path);
}

// The same for a trace: its failure is reported when it happens and when
// the trace is closed, and the trace that was there stays.
TEST(TraceFile, ATraceThatCannotBeWrittenLeavesTheOneThatWasThere)
{
    const std::string before(8000, 't');
    TempFile path("trace.txt", before);
    {
        TraceFile trace(path.path);
        SizeLimit limit(1024);
        trace.write("line 2 first", std::string(4000, 'x'));
        EXPECT_THROW(trace.check(), std::runtime_error);
        try {
            trace.close();
            ADD_FAILURE() << "closed without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write the trace to '" + path.path + "': File too large");
        }
    }
    EXPECT_EQ(readFile(path.path), before);
    expectNothingBeside(path.path);
}
#endif

TEST(JUnitReport, TakesTheOldReportsPlaceOnceWhole)
{
    TempFile path("report.xml", "old");
    JUnitReport report(path.path, "suite", "class", "file");
    EXPECT_EQ(readFile(path.path), "old");
    report.finish(RunDescription{});
    EXPECT_TRUE(readFile(path.path).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"suite\""))
        << readFile(path.path);
}

// A trace takes the old one's place when it is closed, or when it goes
// unclosed (a command that failed keeps the trace of its failure); until
// then the old one is there. It is its owner's alone.
TEST(TraceFile, TakesTheOldTracesPlaceWhenDone)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "gone unclosed");
        TempFile path("trace.txt", "old");
        {
            TraceFile trace(path.path);
            trace.write("line 2 first", "POST / HTTP/1.1");
            EXPECT_EQ(readFile(path.path), "old");
            if (closed)
                trace.close();
        }
        EXPECT_EQ(readFile(path.path), "# line 2 first\nPOST / HTTP/1.1\n\n");
        expectNothingBeside(path.path);
#ifndef _WIN32
        EXPECT_EQ(std::filesystem::status(path.path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    }
}

// The same record file gives the same suite and class names whether it was given relative or absolute.
TEST(JUnitReport, NamesARunByItsFileWhereverItIs)
{
    std::string names;
    for (const std::string& given : {std::string("records.csv"), std::string("sub/records.csv"),
                                     (std::filesystem::temp_directory_path() / "records.csv").string()}) {
        TempFile path("report.xml");
        recordRunReport(path.path, given)->finish(RunDescription{});
        const std::string report = readFile(path.path);
        const std::size_t start = report.find("<testsuite name=\"");
        ASSERT_NE(start, std::string::npos) << report;
        EXPECT_EQ(report.substr(start, report.find('"', start + 18) + 1 - start),
                  "<testsuite name=\"weighing-cli check records.csv\"");
    }
}
