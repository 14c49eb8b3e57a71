// rova-bench: sweeps ROVA's settings and measures each combination beside a raw Vulkan reference;
// prints the table, writes PREFIX.csv, PREFIX.json and PREFIX.svg. With --soak, runs the soak instead;
// with --compare, compares two runs' JSON and measures nothing.
// Started like the program (the platform's start-up, then wWinMain), so that real windows work.
#include "Compare.h"
#include "Goals.h"
#include "Options.h"
#include "Outputs.h"
#include "Plot.h"
#include "Soak.h"
#include "Sweep.h"
#include "Table.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int RunCompareCommand(const rova::bench::Options& options) {
    std::string text, error;
    if (!rova::bench::CompareRunFiles(options.compareFiles[0], options.compareFiles[1], &text, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

int RunSoakCommand(const rova::bench::Options& options) {
    rova::bench::SoakResult soak;
    std::string error;
    if (!rova::bench::RunSoak(options, &soak, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    rova::bench::PrintSoak(soak);
    if (!rova::bench::WriteTextFile(options.outputPrefix + "-soak.json", rova::bench::SoakJson(soak),
                                    &error)) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("Wrote %s-soak.json\n", options.outputPrefix.c_str());
    return 0;
}

int RunSweepCommand(const rova::bench::Options& options) {
    using namespace rova::bench;
    TablePrinter table(stdout, options.progress);
    SweepEvents events;
    SweepResult result;
    events.progress = [&](unsigned done, unsigned total, const std::string& what) {
        table.Progress(done, total, what);
    };
    events.row = [&](const Row& row) { table.Row(row); };
    events.started = [&](const SweepResult& started) {
        table.Machine(started.machine, started.width, started.height);
    };
    std::string error;
    if (!RunSweep(options, events, &result, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    table.Legend();
    std::vector<GoalCheck> goals = EvaluateGoals(result);
    table.Goals(goals);
    if (result.referenceValidationMessages > 0)
        std::printf("\nThe validation layer reported %u messages about the reference.\n",
                    result.referenceValidationMessages);
    bool written = WriteTextFile(options.outputPrefix + ".csv", CsvText(result), &error) &&
                   WriteTextFile(options.outputPrefix + ".json", JsonText(result, goals), &error) &&
                   WriteTextFile(options.outputPrefix + ".svg", SvgText(result), &error);
    if (!written) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("\nWrote %s.csv, %s.json and %s.svg\n", options.outputPrefix.c_str(),
                options.outputPrefix.c_str(), options.outputPrefix.c_str());
    return 0;
}

// The command line split at blanks outside double quotes; the options are plain ASCII.
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments{"rova-bench"};
    std::string current;
    bool quoted = false, pending = false;
    for (const wchar_t* c = commandLine; c != nullptr && *c != 0; ++c) {
        if (*c == L'"') {
            quoted = !quoted;
            pending = true;
        } else if ((*c == L' ' || *c == L'\t') && !quoted) {
            if (pending)
                arguments.push_back(current);
            current.clear();
            pending = false;
        } else {
            current.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
            pending = true;
        }
    }
    if (pending)
        arguments.push_back(current);
    return arguments;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    int argc = static_cast<int>(argv.size());
    rova::bench::Options options;
    std::string error;
    if (!rova::bench::ParseOptions(argc, argv.data(), &options, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n%s", error.c_str(), rova::bench::UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(rova::bench::UsageText(), stdout);
        return 0;
    }
    if (!options.compareFiles.empty())
        return RunCompareCommand(options); // before the shader's folder becomes the working directory
    if (!rova::bench::EnterShaderDirectory(&options, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    std::error_code ignored; // a folder that cannot be made shows as a failed write at the end
    std::filesystem::create_directories(std::filesystem::path(options.outputPrefix).parent_path(), ignored);
    return options.soakFrames > 0 ? RunSoakCommand(options) : RunSweepCommand(options);
}
