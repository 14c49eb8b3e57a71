// Options as --name=value (or --name value); lists are comma-separated.
#include "Options.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace rova::bench {
namespace {

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

bool ParseUnsigned(const std::string& text, unsigned low, unsigned high, unsigned* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (parsed < low || parsed > high)
        return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

bool ParseUnsignedList(const std::string& text, unsigned low, unsigned high, std::vector<unsigned>* values) {
    values->clear();
    for (const std::string& item : SplitList(text)) {
        unsigned value = 0;
        if (!ParseUnsigned(item, low, high, &value))
            return false;
        values->push_back(value);
    }
    return !values->empty();
}

template <typename T>
bool ParseNamedList(const std::string& text, const std::vector<std::pair<std::string, T>>& names,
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

bool ParseSize(const std::string& text, unsigned* width, unsigned* height) {
    std::size_t x = text.find('x');
    return x != std::string::npos && ParseUnsigned(text.substr(0, x), 16, 8192, width) &&
           ParseUnsigned(text.substr(x + 1), 16, 8192, height);
}

bool ParseSeconds(const std::string& text, double* seconds) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0) || value > 600)
        return false;
    *seconds = value;
    return true;
}

// The quick preset: tiny N and few frames, for a smoke run or CI.
void ApplyQuick(Options* options) {
    options->sizes = {2, 5};
    options->threads = {1, 3};
    options->burn = {false, true};
    options->warmupFrames = 2;
    options->frames = 3;
    options->width = 128;
    options->height = 128;
}

bool ApplyOption(const std::string& name, const std::string& value, Options* options) {
    static const std::vector<std::pair<std::string, Target>> targets{
        {"offscreen", Target::Offscreen}, {"window", Target::Window}, {"null", Target::Null}};
    static const std::vector<std::pair<std::string, Mode>> modes{{"immediate", Mode::Immediate},
                                                                 {"deferred", Mode::Deferred}};
    static const std::vector<std::pair<std::string, Method>> methods{{"update", Method::UpdateSubresource},
                                                                     {"map", Method::MapUnmap}};
    static const std::vector<std::pair<std::string, bool>> burn{{"off", false}, {"on", true}};
    if (name == "target")
        return ParseNamedList(value, targets, &options->targets);
    if (name == "n")
        return ParseUnsignedList(value, 1, 256, &options->sizes);
    if (name == "mode")
        return ParseNamedList(value, modes, &options->modes);
    if (name == "threads")
        return ParseUnsignedList(value, 1, 256, &options->threads);
    if (name == "method")
        return ParseNamedList(value, methods, &options->methods);
    if (name == "burn")
        return ParseNamedList(value, burn, &options->burn);
    if (name == "warmup")
        return ParseUnsigned(value, 0, 100000, &options->warmupFrames);
    if (name == "frames")
        return ParseUnsigned(value, 1, 1000000, &options->frames);
    if (name == "seconds")
        return ParseSeconds(value, &options->seconds);
    if (name == "size")
        return ParseSize(value, &options->width, &options->height);
    if (name == "out")
        return !(options->outputPrefix = value).empty();
    if (name == "shader")
        return !(options->shaderFile = value).empty();
    if (name == "soak")
        return ParseUnsigned(value, 200, 100000000, &options->soakFrames);
    return false;
}

bool ApplyFlag(const std::string& name, Options* options) {
    if (name == "help" || name == "h")
        options->help = true;
    else if (name == "quick")
        ApplyQuick(options);
    else if (name == "no-reference")
        options->reference = false;
    else if (name == "no-progress")
        options->progress = false;
    else if (name == "soak")
        options->soakFrames = 10000;
    else
        return false;
    return true;
}

bool IsFlag(const std::string& name) {
    return name == "help" || name == "h" || name == "quick" || name == "no-reference" ||
           name == "no-progress";
}

std::vector<bool> BurnSettings(const Options& options, unsigned n) {
    if (!options.burn.empty())
        return options.burn;
    return n == 128 ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

} // namespace

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0 && argument != "-h") {
            *error = "unexpected argument: " + argument;
            return false;
        }
        std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
        std::string value;
        bool hasValue = false;
        if (std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        } else if (!IsFlag(name) && name != "soak" && i + 1 < argc) {
            value = argv[++i];
            hasValue = true;
        }
        bool applied = hasValue ? ApplyOption(name, value, options) : ApplyFlag(name, options);
        if (!applied) {
            *error = hasValue ? "bad value for --" + name + ": " + value : "unknown option: --" + name;
            return false;
        }
    }
    return true;
}

const char* UsageText() {
    return "usage: rova-bench [options]\n"
           "Measures ROVA's frame over a sweep of its settings, and a raw Vulkan reference in the same run.\n"
           "  --target=offscreen,window,null  where ROVA draws (default offscreen; window needs a display;\n"
           "                                  null: the null device, CPU cost alone)\n"
           "  --n=16,64,128,256               cubes per side (1 to 256)\n"
           "  --mode=immediate,deferred       submission modes\n"
           "  --threads=1,2,4,8               Deferred thread counts (at most the hardware threads)\n"
           "  --method=update,map             UpdateSubresource and/or Map/Unmap\n"
           "  --burn=off,on                   Burn CPU (default: off, and also on at N = 128)\n"
           "  --warmup=3                      frames before measuring\n"
           "  --frames=F                      measure exactly F frames (default: by time)\n"
           "  --seconds=0.2                   measuring time per combination when --frames is not given\n"
           "  --size=1024x1024                target size\n"
           "  --out=rova-bench                output prefix: PREFIX.csv, PREFIX.json, PREFIX.svg\n"
           "  --shader=PATH                   Tutorial05.fx (default: working directory, else the source "
           "tree)\n"
           "  --no-reference                  skip the raw Vulkan reference\n"
           "  --no-progress                   no progress bar\n"
           "  --quick                         tiny N and few frames (a smoke run)\n"
           "  --soak[=10000]                  run that many frames cycling modes, methods, N and T, and\n"
           "                                  report resident memory after 100 frames and at the end\n";
}

std::vector<Combination> ExpandCombinations(const Options& options, unsigned hardwareThreads) {
    std::vector<unsigned> threads;
    for (unsigned t : options.threads)
        if (t <= std::max(1u, hardwareThreads) &&
            std::find(threads.begin(), threads.end(), t) == threads.end())
            threads.push_back(t);
    std::vector<Combination> combinations;
    for (Target target : options.targets)
        for (unsigned n : options.sizes)
            for (bool burn : BurnSettings(options, n))
                for (Method method : options.methods)
                    for (Mode mode : options.modes) {
                        std::vector<unsigned> counts =
                            mode == Mode::Immediate ? std::vector<unsigned>{1} : threads;
                        for (unsigned t : counts)
                            combinations.push_back({target, n, mode, t, method, burn});
                    }
    return combinations;
}

} // namespace rova::bench
