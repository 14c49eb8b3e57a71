// The command line through CLI11: every option is declared once in a table (name, help, and how its
// text is read), so that a new option is one more line; values are taken as text and read here, in
// decimal and the C locale, with the ranges the tool accepts. "--name=value" and "--name value" both
// work; lists are comma-separated; the last of a repeated option wins.
#include "measure/Options.h"

#include "base/Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <sstream>

namespace rova::bench {
namespace {

// Empty items are dropped: "16,,64," gives 16 and 64. A text of commas alone gives an empty list,
// which both list readers refuse.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// The range is checked on the wide value before it is narrowed, so 4294967297 is refused and
// cannot wrap round to 1. On refusal *value keeps what it had.
bool ReadUnsigned(const std::string& text, unsigned low, unsigned high, unsigned* value) {
    unsigned long long parsed = 0;
    if (!ParseUnsigned(text, &parsed) || parsed < low || parsed > high)
        return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

// Clearing first makes a given list replace the default or the quick preset instead of adding to
// it. A refused item leaves the list partly filled, which does no harm as ParseOptions then fails
// as a whole.
bool ReadUnsignedList(const std::string& text, unsigned low, unsigned high, std::vector<unsigned>* values) {
    values->clear();
    for (const std::string& item : SplitList(text)) {
        unsigned value = 0;
        if (!ReadUnsigned(item, low, high, &value))
            return false;
        values->push_back(value);
    }
    return !values->empty();
}

// Names must match exactly, case included, and the values keep the order in which they were given.
// One unknown name refuses the whole list.
template <typename T>
bool ReadNamedList(const std::string& text, const std::vector<std::pair<std::string, T>>& names,
                   std::vector<T>* values) {
    values->clear();
    for (const std::string& item : SplitList(text)) {
        auto found =
            std::find_if(names.begin(), names.end(), [&](const auto& name) { return name.first == item; });
        if (found == names.end())
            return false;
        values->push_back(found->second);
    }
    return !values->empty();
}

// Splits at the first x: "1024x768" reads 1024 and then 768. The width may already be stored when
// the height is refused.
bool ReadSize(const std::string& text, unsigned* width, unsigned* height) {
    std::size_t x = text.find('x');
    return x != std::string::npos && ReadUnsigned(text.substr(0, x), 16, 8192, width) &&
           ReadUnsigned(text.substr(x + 1), 16, 8192, height);
}

// The range leaves out low and includes high. Writing the test as !(parsed > low) also refuses a
// NaN, which parsed <= low would let through. Because low is excluded, --fail-above passes -1e-9
// so that 0 itself is accepted.
bool ReadDecimal(const std::string& text, double low, double high, double* value) {
    double parsed = 0;
    if (!ParseDecimal(text, &parsed) || !(parsed > low) || parsed > high)
        return false;
    *value = parsed;
    return true;
}

// The quick preset: tiny N and few frames, for a smoke run or CI. Options given beside it win.
void ApplyQuick(Options* options) {
    // Leaves threadsGiven alone, so the preset's 3 threads are still dropped without complaint by
    // ExpandCombinations on a machine with fewer than 3 usable CPUs.
    options->sizes = {2, 5};
    options->threads = {1, 3};
    options->burn = {false, true};
    options->warmupFrames = 2;
    options->frames = 3;
    options->width = 128;
    options->height = 128;
}

using Reader = std::function<bool(const std::string& value, Options* options)>;

// One row of the table that drives parsing, the refusals' wording and the usage text. The three
// texts are plain pointers the row does not own, so what they point to must live as long as the
// static table.
struct ValueOption {
    const char* name;
    const char* help;
    Reader read;
    const char* accepts; // what a refused value is told it should have been
};

// --method's help and what it accepts, from the list of methods: "update,map: UpdateSubresource and/or
// Map/Unmap" and "update or map, comma-separated".
std::pair<std::string, std::string> MethodHelp() {
    std::string keys, names, accepts;
    for (Method method : kMethods) {
        const bool first = keys.empty();
        keys += std::string(first ? "" : ",") + harness::UploadMethodOption(method);
        names += std::string(first ? "" : " and/or ") + MethodName(method);
        accepts += std::string(first ? "" : " or ") + harness::UploadMethodOption(method);
    }
    return {keys + ": " + names, accepts + ", comma-separated"};
}

// Built once, on the first call. The readers use the name lists without capturing them, which
// works only because those lists are static. The table's order is also the order in which
// ParseOptions reads the values and UsageText prints them.
const std::vector<ValueOption>& ValueOptions() {
    static const std::vector<std::pair<std::string, Target>> targets{
        {"offscreen", Target::Offscreen}, {"window", Target::Window}, {"null", Target::Null}};
    static const std::vector<std::pair<std::string, Mode>> modes{{"immediate", Mode::Immediate},
                                                                 {"deferred", Mode::Deferred}};
    // Taken from kMethods, as MethodHelp's texts are, so a method added there is accepted and
    // described without a change here.
    static const std::vector<std::pair<std::string, Method>> methods = [] {
        std::vector<std::pair<std::string, Method>> named;
        for (Method method : kMethods)
            named.emplace_back(harness::UploadMethodOption(method), method);
        return named;
    }();
    // Static because the table keeps c_str() pointers into both strings; a local pair would leave
    // them dangling after the first call.
    static const std::pair<std::string, std::string> methodHelp = MethodHelp();
    static const std::vector<std::pair<std::string, bool>> burn{{"off", false}, {"on", true}};
    // Serves --max-seconds and --seconds alike. When both are given, --seconds wins wherever it
    // stands on the command line, because its row comes later in the table.
    auto maxSeconds = [](const std::string& v, Options* o) {
        return ReadDecimal(v, 0, 3600, &o->maxSeconds);
    };
    static const std::vector<ValueOption> table{
        {"--target", platform::TargetHelp(),
         [](const std::string& v, Options* o) { return ReadNamedList(v, targets, &o->targets); },
         "offscreen, window or null, comma-separated"},
        {"--n", "16,64,128,256: cubes per side (1 to 256)",
         [](const std::string& v, Options* o) { return ReadUnsignedList(v, 1, 256, &o->sizes); },
         "whole numbers from 1 to 256, comma-separated"},
        {"--mode", "immediate,deferred: submission modes",
         [](const std::string& v, Options* o) { return ReadNamedList(v, modes, &o->modes); },
         "immediate or deferred, comma-separated"},
        {"--threads", "1,2,4,8: Deferred thread counts (at most the hardware threads)",
         [](const std::string& v, Options* o) {
             // The assignment is meant: it is always true and records that the user chose the
             // counts. From then on ExpandCombinations no longer cuts the list to the usable CPUs,
             // and CheckThreadCounts refuses counts that are too high instead.
             return (o->threadsGiven = true) && ReadUnsignedList(v, 1, 256, &o->threads);
         },
         "whole numbers from 1 to 256 (and at most the usable CPUs), comma-separated"},
        {"--method", methodHelp.first.c_str(),
         [](const std::string& v, Options* o) { return ReadNamedList(v, methods, &o->methods); },
         methodHelp.second.c_str()},
        {"--burn", "off,on: Burn CPU (default: off, and also on at N = 128)",
         [](const std::string& v, Options* o) { return ReadNamedList(v, burn, &o->burn); },
         "off or on, comma-separated"},
        {"--warmup", "3: frames of each subject before a row's first turn",
         [](const std::string& v, Options* o) { return ReadUnsigned(v, 0, 100000, &o->warmupFrames); },
         "a whole number from 0 to 100000"},
        {"--frames", "F: measure exactly F frames of each subject per row (default: by --precision)",
         [](const std::string& v, Options* o) { return ReadUnsigned(v, 1, 1000000, &o->frames); },
         "a whole number from 1 to 1000000"},
        {"--precision", "2.5: a row runs until its main intervals are within +- this many percent",
         [](const std::string& v, Options* o) {
             // Read in per cent but stored as a share: 2.5 becomes 0.025. The comma expression
             // stores it only after the value was accepted, and yields true.
             double percent = 0;
             return ReadDecimal(v, 0, 100, &percent) && ((o->precision = percent / 100), true);
         },
         "a decimal above 0 and at most 100 (per cent)"},
        {"--max-seconds", "1: a row's time cap (never fewer than 30 measured frames)", maxSeconds,
         "a decimal above 0 and at most 3600 (seconds)"},
        {"--seconds", "S: the same as --max-seconds", maxSeconds,
         "a decimal above 0 and at most 3600 (seconds)"},
        {"--size", "1024x1024: target size",
         [](const std::string& v, Options* o) { return ReadSize(v, &o->width, &o->height); },
         "WIDTHxHEIGHT, each a whole number from 16 to 8192"},
        {"--out", "rova-bench: output prefix, PREFIX below (DIR/: DIR/rova-bench)",
         [](const std::string& v, Options* o) { return !(o->outputPrefix = v).empty(); }, "a path prefix"},
        {"--trace", "FILE: every thread's spans of a few frames per row, as trace-event JSON",
         [](const std::string& v, Options* o) { return !(o->traceFile = v).empty(); }, "a file's path"},
        {"--device", "INDEX|UUID|NAME: the Vulkan device ROVA draws on, as ROVA_VULKAN_DEVICE takes it",
         [](const std::string& v, Options* o) { return !(o->device = v).empty(); },
         "a device index, a UUID or part of a name"},
        {"--shader", "PATH: Tutorial05.fx (default: working directory, else the source tree)",
         [](const std::string& v, Options* o) { return !(o->shaderFile = v).empty(); }, "a file's path"},
        {"--fail-above",
         "PCT: with --compare, exit 3 when a figure got significantly worse by more than PCT %",
         [](const std::string& v, Options* o) { return ReadDecimal(v, -1e-9, 1000, &o->failAbove); },
         "a decimal from 0 to 1000 (per cent)"},
    };
    return table;
}

// Cuts the option's name out of CLI11's message, from the first "--" up to the next colon or
// space: a message starting "--n: " becomes "--n needs a value". The caller has checked that there
// is a "--" in it.
std::string MissingValue(const std::string& what) {
    const std::size_t dash = what.find("--");
    const std::size_t end = what.find_first_of(": ", dash);
    return what.substr(dash, end == std::string::npos ? std::string::npos : end - dash) + " needs a value";
}

// CLI11's words for a refused command line, in the tool's own.
std::string Explain(const CLI::ParseError& failure) {
    const std::string what = failure.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&failure) != nullptr) {
        // CLI11 lists the arguments it did not expect last given first; an unknown option is named before
        // a stray word, and without its value ("--gpu=1" and "--gpu 1" alike).
        const std::size_t colon = what.find(": ");
        // Each word is put in front of the ones before it, which turns CLI11's reversed list back
        // into the order typed.
        std::vector<std::string> extras;
        std::stringstream words(colon == std::string::npos ? what : what.substr(colon + 2));
        for (std::string word; words >> word;)
            extras.insert(extras.begin(), word);
        // With "stray --gpu=1" the answer is "unknown option: --gpu", as the option explains more
        // than the word beside it.
        for (const std::string& extra : extras)
            if (extra.rfind("-", 0) == 0)
                return "unknown option: " + extra.substr(0, extra.find('='));
        return "unexpected argument: " + (extras.empty() ? what : extras.front());
    }
    // Tested before the general mismatch below, whose "needs a value" would be misleading for an
    // option that takes two files.
    if (what.find("--compare") != std::string::npos)
        return "--compare takes two JSON files: --compare A.json B.json";
    // This error covers both too few values and a value given to a flag. The second kind is told
    // by its wording and passed on as it is; only the first is reworded.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&failure) != nullptr &&
        what.find("--") != std::string::npos)
        return what.find("not allow") != std::string::npos || what.find("takes no") != std::string::npos
                   ? what
                   : MissingValue(what);
    return what;
}

// "--out=" and "--n --shader=X" hand CLI11 no value, and it would take the next argument as one: an
// option's value is never empty nor another option.
bool CheckValuesGiven(int argc, const char* const* argv, std::string* error) {
    // Looks at the raw arguments from 1 on, past the program's name, and has to run before CLI11
    // parses them, since afterwards a swallowed option looks like an ordinary value.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // These two are not in the table, so they need their own test. Only the form with an empty
        // "=" is refused here: a bare --soak is valid, and a bare --compare is left to CLI11's
        // count of values.
        for (const auto& [name, usage] : {std::pair{"--soak", "--soak or --soak=FRAMES"},
                                          std::pair{"--compare", "--compare A.json B.json"}})
            if (argument == std::string(name) + "=") {
                *error = std::string(name) + "= is empty: give " + usage;
                return false;
            }
        for (const ValueOption& option : ValueOptions()) {
            const std::string name = option.name;
            const bool emptyJoined = argument == name + "=";
            // In "--n --quick" the option has no value, nor has it as the last argument. The test
            // is for one leading dash, so a value that starts with a dash has to be joined with
            // "=".
            const bool bareAtEnd =
                argument == name && (i + 1 == argc || std::string(argv[i + 1]).rfind("-", 0) == 0);
            if (emptyJoined || bareAtEnd) {
                *error = name + " needs a value (" + option.accepts + ")" +
                         (emptyJoined ? ": an empty one is refused" : "");
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Works in stages whose order matters: declare the options, refuse missing values, let CLI11
// collect the texts, apply the quick preset, read the given values over it, then check what must
// hold between options. On false *error says why, and *options may be partly changed. --help and
// --version are only recorded, so a bad value beside them is still refused.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    CLI::App app{"rova-bench", "rova-bench"};
    // Without a name this removes CLI11's built-in help flag. -h and --help can then be declared
    // as a plain flag below, and parse does not throw for them.
    app.set_help_flag();
    // Otherwise an argument such as /tmp/a could be taken for an option where CLI11 accepts the
    // Windows style.
    app.allow_windows_style_options(false);
    options->commandLine.assign(argv, argv + argc);
    std::vector<std::pair<const ValueOption*, CLI::Option*>> given;
    // Given its full size before the loop because CLI11 keeps a reference to each string; growing
    // the vector later would move them.
    std::vector<std::string> values(ValueOptions().size());
    for (std::size_t i = 0; i < ValueOptions().size(); ++i) {
        const ValueOption& option = ValueOptions()[i];
        given.push_back({&option, app.add_option(option.name, values[i], option.help)->take_last()});
    }
    bool quick = false, noReference = false, noProgress = false, noScore = false;
    std::string soak;
    // With the override disabled a flag takes no value, so "--quick=false" is an error and does
    // not quietly switch something off.
    for (auto [name, flag] : {std::pair{"-h,--help", &options->help},
                              {"--version", &options->version},
                              {"--quick", &quick},
                              {"--no-reference", &noReference},
                              {"--no-progress", &noProgress},
                              {"--allow-idle", &options->allowIdle},
                              {"--score", &options->scoreAlone},
                              {"--no-score", &noScore},
                              {"--wide", &options->wide},
                              {"--goals", &options->goals},
                              {"--list-devices", &options->listDevices}})
        app.add_flag(name, *flag)->disable_flag_override();
    // Takes no value or one. A bare --soak leaves the string empty, so whether the option was
    // given at all is asked of count() below.
    CLI::Option* soakOption = app.add_option("--soak", soak)->expected(0, 1)->take_last();
    CLI::Option* compare = app.add_option("--compare", options->compareFiles)->expected(2);
    if (!CheckValuesGiven(argc, argv, error))
        return false;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        *error = Explain(failure);
        return false;
    }
    // Has to come after the parse, which sets quick, and before the readers, so that "--quick
    // --frames=10" keeps the preset's sizes but measures 10 frames.
    if (quick)
        ApplyQuick(options);
    // These three are set on every call from the --no- flags, so whatever the caller had stored in
    // them is overwritten.
    options->reference = !noReference;
    options->progress = !noProgress;
    options->score = !noScore;
    if (options->scoreAlone && noScore) {
        *error = "--score and --no-score exclude each other";
        return false;
    }
    // Walks the table's order, not the command line's. Options with a count of 0 are skipped,
    // which leaves the default or the preset in place.
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].second->count() == 0)
            continue;
        if (!given[i].first->read(values[i], options)) {
            *error = std::string("bad value for ") + given[i].first->name + ": " + values[i] + " (it takes " +
                     given[i].first->accepts + ")";
            return false;
        }
    }
    // Checked once the list is final, so targets nobody typed are covered too. The platform
    // supplies the error text.
    for (Target target : options->targets)
        if (!platform::TargetAvailable(target, error))
            return false;
    if (soakOption->count() > 0) {
        // The length of a bare --soak; a number given with it replaces this. A value above 0 is
        // also what marks a soak as asked for in the --trace check below.
        options->soakFrames = 10000;
        if (!soak.empty() && !ReadUnsigned(soak, 200, 100000000, &options->soakFrames)) {
            *error = "bad value for --soak: " + soak + " (it takes a whole number from 200 to 100000000)";
            return false;
        }
    }
    // CLI11 has counted the values, but an empty name, as in --compare "" B.json, would still pass
    // it.
    if (compare->count() > 0 && (options->compareFiles.size() != 2 || options->compareFiles[0].empty() ||
                                 options->compareFiles[1].empty())) {
        *error = "--compare takes two JSON files: --compare A.json B.json";
        return false;
    }
    // With both --soak and --compare beside --trace, the message names --compare.
    if (!options->traceFile.empty() && (options->soakFrames > 0 || compare->count() > 0)) {
        *error = std::string("--trace traces a sweep's rows, not ") +
                 (compare->count() > 0 ? "--compare" : "--soak");
        return false;
    }
    return true;
}

// The options with values come from the table, so a new row there shows up by itself. The flags,
// --soak and --compare are written out by hand and must be kept in step with ParseOptions.
std::string UsageText() {
    std::string text =
        "usage: rova-bench [options]\n"
        "Measures ROVA's frame over a sweep of its settings, beside raw Vulkan renderers drawing the "
        "same frames\nin the same run, each figure with its 95 % interval.\n";
    for (const ValueOption& option : ValueOptions()) {
        const std::string help = option.help;
        // Each help text is split at its first ": " into the value shown after "=" and the
        // description, so a new row needs that separator. "1,2,4,8: Deferred thread counts" prints
        // as "--threads=1,2,4,8" and the rest.
        const std::size_t colon = help.find(": ");
        std::string left = std::string(option.name) + "=" + help.substr(0, colon);
        // Pads to 32 characters, which with the indent of two starts the description in the same
        // column as the lines written by hand. A longer left part gets a single space and pushes
        // its description to the right.
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        text += "  " + left + help.substr(colon + 2) + "\n";
    }
    text +=
        "  --list-devices                  every Vulkan device, the one ROVA would draw on marked\n"
        "  --score                         only the rows the score needs (the largest N, Burn CPU off),\n"
        "                                  then the score without the table\n"
        "  --no-score                      no score at the end, nor its search (N bisected for 30 fps)\n"
        "  --wide                          the table with the raw Vulkan ladder's and the mirror's columns\n"
        "  --goals                         the project's own checks of the layer, under the table\n"
        "  --no-reference                  skip the raw Vulkan references\n"
        "  --no-progress                   no progress bar\n"
        "  --allow-idle                    let idle CPUs halt while measuring (by default the kernel is\n"
        "                                  asked to keep them polling, where this process may ask)\n"
        "  --quick                         tiny N and few frames (a smoke run)\n"
        "  --soak[=10000]                  run that many frames cycling modes, methods, N and T, and\n"
        "                                  report resident memory after half of them and at the end\n"
        "  --compare A.json B.json         the rows two runs share, B / A of each figure with its\n"
        "                                  interval, significant changes marked (--fail-above)\n"
        "  --version                       the version of ROVA this rova-bench was built from\n"
        "  -h, --help                      this text\n"
        "Files: a sweep, and --score, write PREFIX.csv (one line per row), PREFIX.json (the rows with their\n"
        "samples, the score, the machine and device) and PREFIX.svg (the plot); --soak writes "
        "PREFIX-soak.json.\n"
        "Each is written to a temporary file beside it and renamed when all are complete; PREFIX.lock is "
        "held\n"
        "meanwhile and removed. --compare, --list-devices, --version and --help write no file.\n"
        "Ctrl-C (and SIGTERM or SIGHUP) stops a sweep and writes the rows measured so far (marked partial);\n"
        "a second one stops at once.\n";
    return text;
}

// Complains only about counts the user typed; defaults that are too high are left out by
// ExpandCombinations. An unknown number of hardware threads, 0, is treated as 1. Each count is
// named once: --threads=16,32,16 on 8 threads reports "16 and 32 are above".
bool CheckThreadCounts(const Options& options, unsigned hardwareThreads, std::string* error) {
    const unsigned most = std::max(1u, hardwareThreads);
    std::vector<unsigned> above;
    for (unsigned t : options.threads)
        if (options.threadsGiven && t > most && std::find(above.begin(), above.end(), t) == above.end())
            above.push_back(t);
    if (above.empty())
        return true;
    std::string list;
    // The last of several gets " and ", those between a comma: 16, 32 and 64.
    for (std::size_t i = 0; i < above.size(); ++i)
        list += (i == 0 ? "" : i + 1 == above.size() ? " and " : ", ") + std::to_string(above[i]);
    *error = "--threads: " + list + (above.size() == 1 ? " is" : " are") + " above this machine's " +
             std::to_string(most) + " hardware threads, the most the program allows";
    return false;
}

// The options cut down to the largest N without Burn CPU; targets, modes, methods and threads
// stay. The sizes must not be empty, as the largest is dereferenced; ReadUnsignedList guarantees
// that for a given --n. Setting burn also keeps the extra Burn CPU rows of N = 128 away.
Options ScoreSelection(const Options& options) {
    Options selection = options;
    selection.sizes = {*std::max_element(options.sizes.begin(), options.sizes.end())};
    selection.burn = {false};
    return selection;
}

// Makes the rows as nested loops: target outermost, then N, Burn CPU, method, mode and thread
// count. With one target and method, N = 16 and 128, both modes, threads 1 and 2 and no --burn, N
// = 16 gives 1 + 2 = 3 rows and N = 128 twice that, 9 in all.
std::vector<Combination> ExpandCombinations(const Options& options, unsigned usableCpus) {
    std::vector<unsigned> threads;
    // Repeated counts are kept once, in the order given. Unless the user chose them, counts above
    // the usable CPUs are dropped: of 1, 2, 4 and 8 on 4 CPUs, the 8 goes.
    for (unsigned t : options.threads)
        if ((options.threadsGiven || t <= std::max(1u, usableCpus)) &&
            std::find(threads.begin(), threads.end(), t) == threads.end())
            threads.push_back(t);
    // An empty burn list means that --burn was not given and no preset applies; only then does N =
    // 128 get both settings. Any explicit list holds for every N.
    auto burnSettings = [&](unsigned n) {
        if (!options.burn.empty())
            return options.burn;
        return n == 128 ? std::vector<bool>{false, true} : std::vector<bool>{false};
    };
    std::vector<Combination> combinations;
    for (Target target : options.targets)
        for (unsigned n : options.sizes)
            for (bool burn : burnSettings(n))
                for (Method method : options.methods)
                    for (Mode mode : options.modes) {
                        // Immediate mode gets exactly one row, with 0 for its thread count,
                        // however many counts were asked for.
                        std::vector<unsigned> counts =
                            mode == Mode::Immediate ? std::vector<unsigned>{0} : threads;
                        for (unsigned t : counts)
                            combinations.push_back({.target = target,
                                                    .n = n,
                                                    .mode = mode,
                                                    .threads = t,
                                                    .method = method,
                                                    .burn = burn});
                    }
    return combinations;
}

} // namespace rova::bench
