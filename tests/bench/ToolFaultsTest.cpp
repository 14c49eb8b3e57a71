// rova-bench as a careless or unlucky user meets it: Ctrl-C during a sweep keeps the rows measured, a
// write that fails keeps the previous files whole, an --out that cannot be written is refused before
// anything is measured, two runs on one prefix do not interleave, "DIR/" means DIR/rova-bench, non-ASCII
// paths arrive as their UTF-8 bytes, and a decimal-comma locale changes no number in the files.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rova::bench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// RFC 4180 fields: quoted ones may hold commas and doubled quotes.
std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields{""};
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += line[i];
    }
    return fields;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ToolFaults : public ::testing::Test {
protected:
    void SetUp() override {
        directory =
            fs::temp_directory_path() / ("rova-bench-faults-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    // The tool through sh, its output in out.txt and err.txt; returns its exit code.
    int Run(const std::string& arguments, const std::string& before = "") {
        const std::string command = before + Quoted(ROVA_BENCH_PATH) + " " + arguments + " > " +
                                    Quoted((directory / "out.txt").string()) + " 2> " +
                                    Quoted((directory / "err.txt").string());
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() const { return ReadFile(directory / "out.txt"); }
    std::string Err() const { return ReadFile(directory / "err.txt"); }

    static constexpr const char* kQuickNull = "--quick --target=null --no-reference --no-progress";
    fs::path directory;
};

// A sweep that runs for a good while on the null device, started in the background.
pid_t StartLongSweep(const fs::path& directory) {
    const std::string out = "--out=" + (directory / "run").string();
    const char* argv[] = {ROVA_BENCH_PATH, "--target=null", "--no-reference", "--n=4,8,12,16,20,24",
                          "--frames=3000", "--no-progress", out.c_str(),      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (directory / "out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (directory / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    posix_spawn(&pid, ROVA_BENCH_PATH, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool WaitForRow(const fs::path& out) {
    for (int i = 0; i < 1200; ++i) {
        if (ReadFile(out).find(" Deferred ") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Exit code, or -1 when the process did not end within the time.
int WaitExit(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Ctrl-C, and SIGTERM or SIGHUP as timeout, kill or a closed terminal send them: the rows measured so far
// are written marked partial, the lock is removed, and the exit code is 128 + the signal.
TEST_F(ToolFaults, FirstSignalThatEndsARunWritesTheRowsMeasuredMarkedPartial) {
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        fs::remove(directory / "run.json");
        const pid_t pid = StartLongSweep(directory);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForRow(directory / "out.txt")) << ReadFile(directory / "err.txt");
        kill(pid, c.signal);
        EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 128 + c.signal)
            << c.name << ReadFile(directory / "err.txt");
        const Json document = Json::parse(ReadFile(directory / "run.json"), nullptr, false);
        ASSERT_TRUE(document.is_object()) << c.name << ": the JSON is complete";
        EXPECT_EQ(document["partial"], true) << c.name;
        EXPECT_GE(document["rows"].size(), 2u) << c.name << ": the rows measured before the signal";
        EXPECT_LT(document["rows"].size(), 6u * 4u) << c.name << ": and no more";
        const std::string csv = ReadFile(directory / "run.csv");
        EXPECT_NE(csv.find(",true,"), std::string::npos) << c.name << ": the CSV says partial too";
        EXPECT_NE(
            ReadFile(directory / "out.txt").find(std::string("partial, the rows measured before ") + c.name),
            std::string::npos)
            << c.name;
        EXPECT_TRUE(fs::exists(directory / "run.svg")) << c.name;
        EXPECT_FALSE(fs::exists(directory / "run.lock")) << c.name;
    }
}

TEST_F(ToolFaults, SecondCtrlCEndsAtOnce) {
    const pid_t pid = StartLongSweep(directory);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForRow(directory / "out.txt")) << ReadFile(directory / "err.txt");
    kill(pid, SIGINT);
    kill(pid, SIGINT);
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(10)), 130);
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A write that fails (here: the file size limit, as a full disk fails it) leaves the earlier run's files
// as they were, all three, and says why.
TEST_F(ToolFaults, AFailedWriteKeepsThePreviousResult) {
    const std::string out = " --out=" + Quoted((directory / "res").string());
    ASSERT_EQ(Run(kQuickNull + out), 0) << Err();
    std::map<std::string, std::string> before;
    for (const char* extension : {".csv", ".json", ".svg"})
        before[extension] = ReadFile(directory / ("res" + std::string(extension)));
    EXPECT_EQ(Run(kQuickNull + out, "trap '' XFSZ; exec prlimit --fsize=4096 "), 1) << Err();
    EXPECT_NE(Err().find("File too large"), std::string::npos) << Err();
    EXPECT_NE(Err().find("as they were"), std::string::npos) << Err();
    for (const auto& [extension, text] : before)
        EXPECT_EQ(ReadFile(directory / ("res" + extension)), text) << extension;
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // their shadow memory needs terabytes
// An address-space limit below the shader compiler's own 4 GiB (common on shared machines): the
// compiler keeps the lower one, and the run is whole.
TEST_F(ToolFaults, ARunStartsUnderAnAddressSpaceLimitBelowFourGibibytes) {
    const std::string out = " --out=" + Quoted((directory / "res").string());
    EXPECT_EQ(Run(std::string(kQuickNull) + " --n=4" + out, "ulimit -v 3500000 && exec "), 0) << Err();
    EXPECT_EQ(Err(), "");
    EXPECT_TRUE(fs::exists(directory / "res.json"));
}
#endif

// Refused before the sweep: no table, and the system's reason.
TEST_F(ToolFaults, AnUnwritableOutIsRefusedBeforeMeasuring) {
    std::ofstream(directory / "file") << "a file where the folder would be";
    struct Case {
        std::string out, reason;
    } cases[] = {
        {"/proc/rova-bench-test/res", "cannot make the folder /proc/rova-bench-test for --out: "},
        {(directory / "file" / "res").string(),
         "cannot make the folder " + (directory / "file").string() + " for --out: Not a directory"},
        {"/proc/self/res", "cannot write to /proc/self/res (--out): "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string(kQuickNull) + " --out=" + Quoted(c.out)), 1) << c.out;
        EXPECT_NE(Err().find("rova-bench: " + c.reason), std::string::npos) << Err();
        EXPECT_EQ(Out().find("ROVA:"), std::string::npos) << "nothing measured: " << Out();
    }
}

// Every name the run would write is tried before the first row: a prefix whose .lock fits the folder's
// name limit but whose temporaries do not, or a folder where one of the files goes, is refused up front.
TEST_F(ToolFaults, EveryNameTheRunWritesIsCheckedBeforeMeasuring) {
    fs::create_directories(directory / "blocked.svg");
    const std::string longest(255 - std::string(".lock").size(),
                              'n'); // the folder's longest name, with .lock
    struct Case {
        std::string out, reason;
    } cases[] = {
        {(directory / longest).string(), "cannot create " + (directory / longest).string() + ".csv.tmp-"},
        {(directory / "blocked").string(),
         "cannot write " + (directory / "blocked.svg").string() + ": a folder is in its place (--out)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string(kQuickNull) + " --out=" + Quoted(c.out)), 1) << c.out;
        EXPECT_EQ(Err().rfind("rova-bench: " + c.reason, 0), 0u) << Err();
        EXPECT_NE(Err().find("; nothing was measured\n"), std::string::npos) << Err();
        EXPECT_EQ(Err().find('\n'), Err().size() - 1) << "one line: " << Err();
        EXPECT_EQ(Out().find("ROVA:"), std::string::npos) << "nothing measured: " << Out();
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"blocked.svg", "err.txt", "out.txt"}))
        << "no lock or temporary left";
}

// A rename that fails once the run is measured (here: a folder made where the SVG goes after the check)
// puts the earlier run's files back, all of them, and keeps the new ones under the names the line gives.
TEST_F(ToolFaults, AFailedRenameLeavesTheEarlierFilesAndSaysWhereTheNewOnesAre) {
    std::ofstream(directory / "run.csv") << "earlier csv";
    std::ofstream(directory / "run.json") << "earlier json";
    const pid_t pid = StartLongSweep(directory);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForRow(directory / "out.txt")) << ReadFile(directory / "err.txt");
    fs::create_directories(directory / "run.svg");
    kill(pid, SIGINT);
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 1) << ReadFile(directory / "err.txt");
    const std::string err = ReadFile(directory / "err.txt");
    const std::string pidText = std::to_string(pid);
    EXPECT_NE(err.find("rova-bench: cannot put " + (directory / "run.svg").string() + " in place: "),
              std::string::npos)
        << err;
    const std::string kept =
        "; the files of any earlier run there are as they were, this run's are kept as " +
        (directory / "run.csv.tmp-").string() + pidText + ", " + (directory / "run.json.tmp-").string() +
        pidText + ", " + (directory / "run.svg.tmp-").string() + pidText + "\n";
    EXPECT_NE(err.find(kept), std::string::npos) << err;
    EXPECT_EQ(ReadFile(directory / "run.csv"), "earlier csv");
    EXPECT_EQ(ReadFile(directory / "run.json"), "earlier json");
    EXPECT_TRUE(fs::is_directory(directory / "run.svg"));
    const Json document = Json::parse(ReadFile(directory / ("run.json.tmp-" + pidText)), nullptr, false);
    EXPECT_TRUE(document.is_object() && document["partial"] == true) << "the new run's JSON, whole";
    EXPECT_FALSE(fs::exists(directory / ("run.csv.old-" + pidText)));
}

TEST_F(ToolFaults, AFolderOutWritesRovaBenchFilesInIt) {
    ASSERT_EQ(Run(std::string(kQuickNull) + " --out=" + Quoted((directory / "results").string() + "/")), 0)
        << Err();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory / "results"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"rova-bench.csv", "rova-bench.json", "rova-bench.svg"}));
}

TEST_F(ToolFaults, ASecondRunOnTheSamePrefixIsRefused) {
    const fs::path lock = directory / "res.lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0); // as a first run holds it
    EXPECT_EQ(Run(std::string(kQuickNull) + " --out=" + Quoted((directory / "res").string())), 1);
    EXPECT_NE(Err().find("another rova-bench run is writing " + (directory / "res").string()),
              std::string::npos)
        << Err();
    EXPECT_FALSE(fs::exists(directory / "res.json"));
    close(held);
    EXPECT_EQ(Run(std::string(kQuickNull) + " --out=" + Quoted((directory / "res").string())), 0) << Err();
    EXPECT_FALSE(fs::exists(lock)) << "a run leaves no lock file behind";
}

TEST_F(ToolFaults, NonAsciiPathsArriveAsTheirBytes) {
    const fs::path folder = directory / "\xC3\xA9 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC"; // "é ü 日本"
    fs::create_directories(folder);
    fs::copy_file(fs::path(ROVA_SHADER_DIR) / "Tutorial05.fx", folder / "Tutorial05.fx");
    const std::string out = (folder / "res").string();
    // With the references, which compile the shader themselves.
    ASSERT_EQ(Run("--quick --target=null --no-progress --out=" + Quoted(out) +
                  " --shader=" + Quoted((folder / "Tutorial05.fx").string())),
              0)
        << Err();
    const Json document = Json::parse(ReadFile(out + ".json"), nullptr, false);
    ASSERT_TRUE(document.is_object());
    const Json& arguments = document["run"]["command_line"];
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--out=" + out), arguments.end())
        << arguments.dump();
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
}

// A command line the tool refuses says why in one line, before anything is measured or written.
TEST_F(ToolFaults, ARefusedCommandLineSaysWhyInOneLine) {
    const std::string threads = std::to_string(std::thread::hardware_concurrency() + 1);
    fs::create_directories(directory / "fifo");
    const fs::path fifo = directory / "fifo" / "Tutorial05.fx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string arguments, before;
        int exitCode;
        std::string line;
    } cases[] = {
        {"--gpu=1", "", 2, "rova-bench: unknown option: --gpu"},
        {"--threads=1," + threads, "", 2,
         "rova-bench: --threads: " + threads + " is above this machine's " +
             std::to_string(std::thread::hardware_concurrency()) +
             " hardware threads, the most the program allows"},
        {"--target=window --quick", "env -u DISPLAY -u WAYLAND_DISPLAY ", 1,
         "rova-bench: the window target needs a display (DISPLAY is not set)"},
        {std::string(kQuickNull) + " --shader=" + Quoted(fifo.string()), "", 1,
         "rova-bench: the shader file " + fifo.string() + " is a FIFO, not a regular file (use --shader)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments + " --out=" + Quoted((directory / "res").string()), c.before), c.exitCode)
            << c.arguments;
        EXPECT_EQ(Err().substr(0, Err().find('\n') + 1), c.line + "\n") << c.arguments;
        if (c.exitCode == 1) {
            EXPECT_EQ(Err(), c.line + "\n") << "one line: " << c.arguments;
        }
        EXPECT_FALSE(fs::exists(directory / "res.json")) << c.arguments;
    }
}

// Under a decimal-comma locale the files keep the point, and --compare reads them back.
TEST_F(ToolFaults, ADecimalCommaLocaleChangesNoNumber) {
    const std::string locale =
        "LOCPATH=" + Quoted(ROVA_TEST_LOCALE_DIR) + " LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ";
    ASSERT_TRUE(fs::exists(fs::path(ROVA_TEST_LOCALE_DIR) / "de_DE.UTF-8" / "LC_NUMERIC"))
        << "the test's de_DE.UTF-8 locale was not generated into " << ROVA_TEST_LOCALE_DIR;
    const std::string out = " --out=" + Quoted((directory / "de").string());
    ASSERT_EQ(Run(std::string(kQuickNull) + " --precision=1.5 --max-seconds=0.5" + out, locale), 0) << Err();
    const Json document = Json::parse(ReadFile(directory / "de.json"), nullptr, false);
    ASSERT_TRUE(document.is_object());
    EXPECT_DOUBLE_EQ(document["run"]["precision"].get<double>(), 0.015);
    EXPECT_DOUBLE_EQ(document["run"]["max_seconds"].get<double>(), 0.5);
    // A comma inside a number would add a field to its line.
    std::istringstream lines(ReadFile(directory / "de.csv"));
    std::string line;
    std::vector<std::vector<std::string>> table;
    while (std::getline(lines, line))
        table.push_back(SplitCsvLine(line));
    ASSERT_GT(table.size(), 1u);
    const auto column = std::find(table[0].begin(), table[0].end(), "app_only_ms") - table[0].begin();
    for (std::size_t i = 1; i < table.size(); ++i) {
        ASSERT_EQ(table[i].size(), table[0].size()) << "line " << i;
        EXPECT_NE(table[i][column].find('.'), std::string::npos) << "app_only_ms " << table[i][column];
    }
    EXPECT_EQ(Run("--compare " + Quoted((directory / "de.json").string()) + " " +
                      Quoted((directory / "de.json").string()),
                  locale),
              0)
        << Err();
    EXPECT_NE(Out().find("fps B/A 1.000"), std::string::npos) << Out();
}

} // namespace
} // namespace rova::bench
