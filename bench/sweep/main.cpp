// rova-bench: sweeps ROVA's settings and measures each combination beside raw Vulkan renderers; prints
// the table and the score, writes PREFIX.csv, PREFIX.json and PREFIX.svg. With --score, only what the
// score needs; with --soak, runs the soak instead; with --compare or --list-devices, measures nothing.
// Started like the program (the platform's start-up, then wWinMain), so that real windows work.
#include "RovaVersion.h"
#include "base/Text.h"
#include "compare/Compare.h"
#include "judge/Goals.h"
#include "judge/Score.h"
#include "measure/Options.h"
#include "measure/RowTrace.h"
#include "measure/Soak.h"
#include "measure/Sweep.h"
#include "platform/Interrupt.h"
#include "platform/LayerHooks.h"
#include "report/OutputFiles.h"
#include "report/Outputs.h"
#include "report/Plot.h"
#include "report/Table.h"

#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rova::bench;

// Runs the tool from one entry point: wWinMain turns the command line into Options and passes them
// to one command function, whose return value is the process's exit code. Requests that measure
// nothing are answered first. Before a measurement come the checks that can refuse it, then the
// change to the shader's directory and the interrupt handler. Commands report errors as text
// through Fail: 2 for unusable options, thread counts or a --device that cannot be chosen,
// otherwise 1. A sweep collects its rows and score through callbacks, then prints them and writes
// the files, also when it was stopped early.
int Fail(const std::string& error, int code = 1) {
    std::fprintf(stderr, "rova-bench: %s\n", error.c_str());
    return code;
}

// Reads two entries of compareFiles unchecked, so the list must hold two whenever it is not empty.
// A comparison beyond the limit still prints its text; only the exit code differs.
int RunCompareCommand(const Options& options) {
    CompareOutcome outcome;
    std::string error;
    if (!CompareRunFiles(options.compareFiles[0], options.compareFiles[1], {options.failAbove}, &outcome,
                         &error))
        return Fail(error);
    std::fputs(outcome.text.c_str(), stdout);
    return outcome.worseBeyondLimit ? kWorseExitCode : 0;
}

int RunSoakCommand(const Options& options, const std::string& prefix) {
    SoakResult soak;
    std::string error;
    if (!RunSoak(options, &soak, &error))
        return Fail(error);
    PrintSoak(soak);
    // Written before the partial state is turned into an exit code, so a soak stopped early still
    // leaves its file.
    if (!WriteFileSet({{prefix + "-soak.json", SoakJson(soak)}}, &error))
        return Fail(error);
    std::printf("Wrote %s-soak.json%s%s%s\n", prefix.c_str(), soak.partial ? " (partial: stopped by " : "",
                soak.partial ? InterruptedByName() : "", soak.partial ? ")" : "");
    return soak.partial ? InterruptedExitCode() : 0;
}

// How the Vulkan device was chosen, as the header and the JSON say it; "": by the layer.
std::string DeviceChoice(const Options& options) {
    // The option wins over the environment variable, and a variable that is set but empty counts
    // as not set.
    if (!options.device.empty())
        return "--device=" + options.device;
    const char* value = std::getenv("ROVA_VULKAN_DEVICE");
    return value != nullptr && *value != '\0' ? std::string("ROVA_VULKAN_DEVICE=") + value : std::string();
}

Json DeviceChoiceJson(const Options& options, const std::vector<std::string>& refusedGpus) {
    const std::string choice = DeviceChoice(options);
    // Splits at the first '=' only: "--device=a=b" gives by "--device" and value "a=b". An empty
    // choice has no '=', so both fields become null before the position is used.
    const std::size_t equals = choice.find('=');
    return Json{{"by", choice.empty() ? Json(nullptr) : Json(choice.substr(0, equals))},
                {"value", choice.empty() ? Json(nullptr) : Json(choice.substr(equals + 1))},
                {"refused_gpus", refusedGpus}};
}

int ListDevicesCommand() {
    std::string text, selectionError;
    if (!ListLayerDevices(&text, &selectionError))
        return 1; // the layer said why
    std::fputs(text.c_str(), stdout);
    // The list is printed even when the selection is in error; the error then follows on stderr
    // and the exit code is 1.
    return selectionError.empty() ? 0 : Fail(selectionError);
}

// --trace: every row's traced subjects, in the rows' order, one file written whole.
bool WriteRowTraces(const std::string& path, const SweepResult& result, std::string* error) {
    std::vector<TraceProcess> processes;
    for (const Row& row : result.rows)
        processes.insert(processes.end(), row.trace.begin(), row.trace.end());
    if (!WriteTraceFile(path, processes, error))
        return false;
    std::printf("Wrote %s: %zu row%s, %u frames of each subject (Perfetto's ui.perfetto.dev or "
                "chrome://tracing opens it)\n",
                path.c_str(), result.rows.size(), result.rows.size() == 1 ? "" : "s", kTracedFrames);
    return true;
}

int RunSweepCommand(const Options& options, const std::string& prefix) {
    TablePrinter table(stdout, {options.progress, options.wide, DeviceChoice(options)});
    // The callbacks below capture this function's locals by reference, so events must not be used
    // after it returns.
    SweepEvents events;
    SweepResult result;
    Score score;
    bool scored = false;
    events.progress = [&](unsigned done, unsigned total, const std::string& what) {
        table.Progress(done, total, what);
    };
    if (!options.scoreAlone)
        events.row = [&](const Row& row) { table.Row(row); };
    std::vector<std::string> refusedGpus;
    events.started = [&](const SweepResult& started) {
        // The refused GPUs are asked for only when the sweep has a device; otherwise the list
        // stays empty, in the table's header and in the JSON alike.
        if (started.hasRovaDevice || started.hasReferenceDevice)
            refusedGpus = RefusedLayerGpus();
        table.Started(started, refusedGpus);
    };
    events.noisy = [&](const std::string& line) { table.Noisy(line); };
    if (options.score)
        events.finished = [&](const SweepResult& done, const Measurements& measure, std::string* why) {
            score = ScoreFromRows(done);
            // Set before the searches start: if Ctrl-C stops them, the figures already measured
            // are kept and not replaced by a fresh ScoreFromRows below.
            scored = true;
            return MeasureScore(&score, measure, events.progress, why);
        };
    std::string error;
    if (!RunSweep(options, events, &result, &error))
        return Fail(error);
    table.ClearProgressLine();
    if (options.score && !scored)
        score = ScoreFromRows(result); // stopped by Ctrl-C before the search
    // Comes after the fallback above, so that searches which never began are marked too. Without
    // --score there are no targets and nothing to mark.
    if (result.partial)
        MarkInterrupted(&score);
    if (!result.noise.verdict.empty())
        table.Noisy(result.noise.verdict);
    if (!options.scoreAlone)
        table.Legend();
    // Evaluated even when the table does not show them, because the JSON takes them in every run.
    std::vector<GoalCheck> goals = EvaluateGoals(result);
    if (options.goals)
        table.Goals(goals);
    if (options.score)
        std::printf("\n%s", ScoreText(score, result).c_str());
    if (result.referenceValidationMessages > 0)
        std::printf("\nThe validation layer reported %u messages about the references.\n",
                    result.referenceValidationMessages);
    // Null without --score: the JSON then keeps its "score" key with a null value, and the plot is
    // drawn without a score.
    const Score* plotted = options.score ? &score : nullptr;
    if (!WriteFileSet(
            {{prefix + ".csv", CsvText(result)},
             {prefix + ".json", JsonText(result, goals,
                                         {{"score", plotted ? ScoreJson(score, result) : Json(nullptr)},
                                          {"device_choice", DeviceChoiceJson(options, refusedGpus)}})},
             {prefix + ".svg", SvgText(result, plotted)}},
            &error))
        return Fail(error);
    std::printf("\nWrote %s.csv, %s.json and %s.svg%s%s\n", prefix.c_str(), prefix.c_str(), prefix.c_str(),
                result.partial ? ": partial, the rows measured before " : "",
                result.partial ? InterruptedByName() : "");
    // Written after the three result files, so a trace that fails ends the run with 1 but leaves
    // them in place.
    if (!options.traceFile.empty() && !WriteRowTraces(options.traceFile, result, &error))
        return Fail(error);
    return result.partial ? InterruptedExitCode() : 0;
}

} // namespace

// rova-bench reads its own command line, --version included: the platform's start-up leaves it to us.
extern "C" bool rovaReadsItsOwnOptions() {
    return true;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    std::setlocale(LC_NUMERIC, "C"); // the display's start-up took the user's; the tool's numbers are C's
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    // wWinMain's command line lacks the program's name, while ParseOptions gets an argv-style
    // array, so a name is put in front.
    arguments.insert(arguments.begin(), "rova-bench");
    std::vector<const char*> argv;
    // These pointers refer into the strings of arguments, which must not change or go away while
    // argv is in use.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) {
        std::fprintf(stderr, "rova-bench: %s\n%s", error.c_str(), UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("rova-bench %s\n", ROVA_VERSION_TEXT);
        return 0;
    }
    if (!options.compareFiles.empty())
        return RunCompareCommand(options); // before the shader's folder becomes the working directory
    if (!CheckThreadCounts(options, std::thread::hardware_concurrency(), &error))
        return Fail(error, 2);
    // The device is chosen before anything draws, and a choice that names none stops here, in one line.
    if (!options.device.empty() && !ChooseLayerDevice(options.device, &error))
        return Fail(error, 2);
    // Stands before the environment's choice is checked, so an error there does not stop the
    // listing.
    if (options.listDevices)
        return ListDevicesCommand();
    // Asked only without --device, in the same order of precedence as DeviceChoice.
    if (const std::string line = options.device.empty() ? EnvironmentChoiceError() : ""; !line.empty())
        return Fail(line);
    std::string prefix;
    // Declared in wWinMain's own scope, so it lives until the command has returned and its files
    // are written. Acquire needs the resolved prefix, hence the order in the condition below.
    OutputLock lock; // refused here, before anything is measured
    if (!ResolveOutputPrefix(options.outputPrefix, &prefix, &error) || !lock.Acquire(prefix, &error))
        return Fail(error);
    // These names must match what RunSoakCommand and RunSweepCommand write; an output added there
    // needs an entry here to be checked before measuring.
    const std::vector<std::string> written =
        options.soakFrames > 0 ? std::vector<std::string>{prefix + "-soak.json"}
                               : std::vector<std::string>{prefix + ".csv", prefix + ".json", prefix + ".svg"};
    if (!CheckFileSet(written, &error))
        return Fail(error + " (--out); nothing was measured");
    if (!options.traceFile.empty() && !CheckFileSet({options.traceFile}, &error))
        return Fail(error + " (--trace); nothing was measured");
    // Changes the working directory, so the output prefix has to be resolved before this point.
    if (!EnterShaderDirectory(&options, &error))
        return Fail(error);
    InstallInterruptHandler();
    // A soak takes precedence over --score; ScoreSelection narrows the options only for a sweep.
    if (options.soakFrames > 0)
        return RunSoakCommand(options, prefix);
    return RunSweepCommand(options.scoreAlone ? ScoreSelection(options) : options, prefix);
}
