// rova-bench: sweeps ROVA's settings and measures each combination beside a raw Vulkan reference;
// prints the table, writes PREFIX.csv, PREFIX.json and PREFIX.svg. With --soak, runs the soak instead.
#include "Goals.h"
#include "Options.h"
#include "Outputs.h"
#include "Plot.h"
#include "Soak.h"
#include "Sweep.h"
#include "Table.h"

#include <cstdio>
#include <filesystem>

namespace {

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
    events.machine = [&](const MachineDescription& machine) {
        table.Machine(machine, options.width, options.height);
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

} // namespace

int main(int argc, char** argv) {
    rova::bench::Options options;
    std::string error;
    if (!rova::bench::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n%s", error.c_str(), rova::bench::UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(rova::bench::UsageText(), stdout);
        return 0;
    }
    if (!rova::bench::EnterShaderDirectory(&options, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
        return 1;
    }
    std::error_code ignored; // a folder that cannot be made shows as a failed write at the end
    std::filesystem::create_directories(std::filesystem::path(options.outputPrefix).parent_path(), ignored);
    return options.soakFrames > 0 ? RunSoakCommand(options) : RunSweepCommand(options);
}
