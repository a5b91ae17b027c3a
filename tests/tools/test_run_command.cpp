// The README's commands as a newcomer runs them: the run command builds the
// programs it opens and what they need, never a test or a benchmark, while the
// test command builds every target; and tools/run-client.sh opens a window
// with the demo behind it, builds nothing, and refuses a window nobody sees.
#include "support/RunProgram.h"
#include "support/TempFile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The README's command lines: its indented lines that build with cmake.
std::vector<std::string> readmeCommands()
{
    std::istringstream readme(readFile(fs::path(SOURCE_ROOT) / "README.md"));
    std::vector<std::string> commands;
    for (std::string line; std::getline(readme, line);)
        if (line.starts_with("    ") && line.find("cmake --build") != std::string::npos)
            commands.push_back(line.substr(4));
    return commands;
}

// The targets a command's `cmake --build` names after --target; none when it builds all.
std::vector<std::string> buildTargets(const std::string& command)
{
    const std::size_t build = command.find("cmake --build");
    const std::string rest = command.substr(build, command.find("&&", build) - build);
    std::vector<std::string> targets;
    std::istringstream words(rest);
    bool named = false;
    for (std::string word; words >> word;) {
        if (word == "--target")
            named = true;
        else if (word.starts_with("-"))
            named = false;
        else if (named)
            targets.push_back(word);
    }
    return targets;
}

// A folder of the test's own, removed with it.
struct TempFolder {
    fs::path path = fs::temp_directory_path() /
                    ("tools-" + std::to_string(::getpid()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The project's targets as CMake's generator sees them: each one's source folder
// (relative to the root) and the targets it needs built first.
struct Target {
    std::string folder;
    std::vector<std::string> needs;
};

std::map<std::string, Target> projectTargets(const fs::path& build)
{
    // CMake answers a query for its code model in the build folder, made before it configures.
    fs::create_directories(build / ".cmake/api/v1/query");
    std::ofstream(build / ".cmake/api/v1/query/codemodel-v2");
    const ProgramRun configure = runProgram({CMAKE_PROGRAM, "-S", SOURCE_ROOT, "-B", build.string()});
    EXPECT_EQ(configure.exitCode, 0) << configure.err;
    const fs::path reply = build / ".cmake/api/v1/reply";
    fs::path index;
    for (const auto& file : fs::directory_iterator(reply))
        if (file.path().filename().string().starts_with("index-"))
            index = file.path();
    const json model = json::parse(readFile(
        reply / json::parse(readFile(index))["reply"]["codemodel-v2"]["jsonFile"].get<std::string>()));
    std::map<std::string, std::string> nameOfId;
    std::map<std::string, Target> targets;
    const json& configuration = model["configurations"][0];
    for (const json& t : configuration["targets"])
        nameOfId[t["id"]] = t["name"];
    for (const json& t : configuration["targets"]) {
        const json detail = json::parse(readFile(reply / t["jsonFile"].get<std::string>()));
        Target& target = targets[t["name"]];
        target.folder = detail["paths"]["source"];
        for (const json& dependency : detail.value("dependencies", json::array()))
            target.needs.push_back(nameOfId.at(dependency["id"]));
    }
    return targets;
}

// `wanted` and every target they need, however far down.
std::set<std::string> builtWith(const std::map<std::string, Target>& targets, const std::vector<std::string>& wanted)
{
    std::set<std::string> built;
    std::vector<std::string> next = wanted;
    while (!next.empty()) {
        const std::string name = next.back();
        next.pop_back();
        if (!built.insert(name).second)
            continue;
        const auto target = targets.find(name);
        EXPECT_NE(target, targets.end()) << "no target " << name;
        if (target != targets.end())
            next.insert(next.end(), target->second.needs.begin(), target->second.needs.end());
    }
    return built;
}

bool isTestOrBenchmark(const Target& target)
{
    const std::string& folder = target.folder;
    return folder == "tests" || folder.starts_with("tests/") || folder == "bench" || folder.starts_with("bench/");
}

} // namespace

TEST(RunCommand, BuildsWhatItRunsAndNoTestOrBenchmarkWhileTheTestCommandBuildsAll)
{
    const std::vector<std::string> commands = readmeCommands();
    TempFolder build;
    const std::map<std::string, Target> targets = projectTargets(build.path);
    ASSERT_FALSE(targets.empty());
    // The check below would pass over a tree whose tests lay elsewhere: they must be found where they are.
    ASSERT_TRUE(isTestOrBenchmark(targets.at("workbench_tests")));
    ASSERT_TRUE(isTestOrBenchmark(targets.at("test_support")));

    // What tools/run-client.sh opens, by its options.
    const std::vector<std::pair<std::string, std::string>> runs = {{"tools/run-client.sh --workbench", "weighing-workbench"},
                                                                   {"tools/run-client.sh", "Weighing-client"}};
    int runCommands = 0, testCommands = 0;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::vector<std::string> named = buildTargets(command);
        if (command.find("ctest") != std::string::npos) {
            // CI runs it as written: every target built, none left out by a list.
            EXPECT_TRUE(named.empty());
            ++testCommands;
            continue;
        }
        const auto run = std::find_if(runs.begin(), runs.end(),
                                      [&](const auto& r) { return command.find(r.first) != std::string::npos; });
        ASSERT_NE(run, runs.end()) << "a build that runs neither the tests nor the script";
        ++runCommands;
        ASSERT_FALSE(named.empty()) << "it builds every test and benchmark before the window opens";
        const std::set<std::string> built = builtWith(targets, named);
        EXPECT_TRUE(built.contains(run->second));
        EXPECT_TRUE(built.contains("weighing-demo-service"));
        for (const std::string& name : built)
            EXPECT_FALSE(isTestOrBenchmark(targets.at(name))) << name << " in " << targets.at(name).folder;
    }
    EXPECT_EQ(runCommands, 2);
    EXPECT_EQ(testCommands, 1);
}

namespace {

// A build folder for the script: a cache naming the service's address, and in the programs' places
// scripts that say what they were started with and where the demo stopped.
struct FakeBuild {
    TempFolder folder;
    fs::path demoLog = folder.path / "demo.log";
    fs::path windowLog = folder.path / "window.log";

    explicit FakeBuild(const std::string& serviceHost)
    {
        std::ofstream(folder.path / "CMakeCache.txt") << "ServiceHost:STRING=" << serviceHost << "\n";
    }
    void addProgram(const std::string& path, const std::string& body) const
    {
        const fs::path file = folder.path / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
    }
    // The demo says where it listens and waits to be stopped; its pid is kept.
    void addDemo() const
    {
        addProgram("demo/weighing-demo-service",
                   "echo $$ >" + demoLog.string() + "\necho \"Weighing demo service at http://127.0.0.1:$1/\"\n"
                   "trap 'echo stopped >>" + demoLog.string() + "; exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    }
    void addWindow(const std::string& path) const
    {
        addProgram(path, "echo \"$0 on ${DISPLAY:-no display}\" >" + windowLog.string() + "\n");
    }
    ProgramRun run(std::vector<std::string> options, bool withDisplay) const
    {
        std::vector<std::string> args = {"/usr/bin/env"};
        if (!withDisplay)
            args.insert(args.end(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
        else
            args.push_back("DISPLAY=:test");
        args.push_back((fs::path(SOURCE_ROOT) / "tools/run-client.sh").string());
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(folder.path.string());
        return runProgram(args);
    }
};

} // namespace

TEST(RunClient, OpensTheWindowOrTheWorkbenchWithTheDemoAndStopsItAfter)
{
    const struct {
        std::vector<std::string> options;
        std::string program;
        std::string ending;
    } cases[] = {
        {{}, "app/Weighing-client", "Escape or closing the window ends the window and the demo service."},
        {{"--workbench"}, "workbench/weighing-workbench", "Ctrl+Q or closing the window ends the window and the demo service."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        FakeBuild build("127.0.0.1:18699");
        build.addDemo();
        build.addWindow(c.program);
        const ProgramRun run = build.run(c.options, true);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Weighing demo service at http://127.0.0.1:18699/"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.ending), std::string::npos) << run.out;
        EXPECT_EQ(readFile(build.windowLog), (build.folder.path / c.program).string() + " on :test\n");
        // The demo was stopped when the window ended.
        std::istringstream demo(readFile(build.demoLog));
        pid_t pid = 0;
        std::string stopped;
        demo >> pid >> stopped;
        EXPECT_EQ(stopped, "stopped");
        EXPECT_NE(::kill(pid, 0), 0);
    }
}

TEST(RunClient, BuildsNothingAndNamesTheCommandThatBuildsWhatIsMissing)
{
    const struct {
        std::vector<std::string> options;
        std::string present;   // the program built; the demo is not
        std::string command;
    } cases[] = {
        {{}, "app/Weighing-client", "--target Weighing-client weighing-demo-service"},
        {{"--workbench"}, "app/Weighing-client", "--target weighing-workbench weighing-demo-service"},
    };
    for (const auto& c : cases) {
        FakeBuild build("127.0.0.1:18699");
        build.addWindow(c.present);
        const ProgramRun run = build.run(c.options, true);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("is not built; build it first: cmake -S . -B " + build.folder.path.string() +
                               " && cmake --build " + build.folder.path.string() + " -j2 " + c.command),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(build.windowLog));
    }
    TempFolder empty;
    const ProgramRun none = runProgram({(fs::path(SOURCE_ROOT) / "tools/run-client.sh").string(), empty.path.string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find(empty.path.string() + " holds no build; make one first"), std::string::npos) << none.err;
}

TEST(RunClient, WithoutADisplayRefusesOrSaysWhichVirtualScreenTheWindowIsOn)
{
    FakeBuild build("127.0.0.1:18699");
    build.addDemo();
    build.addWindow("app/Weighing-client");
    const ProgramRun refused = build.run({}, false);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window would "
                               "open where nobody sees it."),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("add --virtual-screen"), std::string::npos) << refused.err;
    // Refused before anything started.
    EXPECT_FALSE(fs::exists(build.windowLog));
    EXPECT_FALSE(fs::exists(build.demoLog));

    const ProgramRun virtualScreen = build.run({"--virtual-screen"}, false);
    EXPECT_EQ(virtualScreen.exitCode, 0) << virtualScreen.err;
    const std::regex said("the window is on the virtual screen (:[0-9]+), which nobody sees; look at it with: "
                          "xwd -display :[0-9]+ -root");
    std::smatch screen;
    ASSERT_TRUE(std::regex_search(virtualScreen.out, screen, said)) << virtualScreen.out;
    EXPECT_EQ(readFile(build.windowLog), (build.folder.path / "app/Weighing-client").string() + " on " +
                                             screen[1].str() + "\n");
    EXPECT_NE(readFile(build.demoLog).find("stopped"), std::string::npos);
}
