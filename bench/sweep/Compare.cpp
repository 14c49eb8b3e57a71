// Rows are matched by their settings (target, N, mode, T, method, Burn CPU). Only fps carries its own
// spread (p10 and p90 of the per-frame rate), so a change of fps is marked when each run's median lies
// outside the other's p10-p90 range, and a change of a phase's time when it is larger than the
// wider of the two runs' relative fps spread, (p90 - p10) / median. Allocation counts are exact: a change
// of half an allocation per frame or more is marked.
#include "Compare.h"

#include "JsonReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

namespace rova::bench {
namespace {

struct RunRow {
    double fps = 0, fpsP10 = 0, fpsP90 = 0;
    double recordMs = 0, executeMs = 0, presentMs = 0;
    double allocations = -1; // < 0: not counted
};

using RowKey = std::tuple<std::string, unsigned, std::string, unsigned, std::string, bool>;

struct Run {
    std::string machine;
    std::vector<RowKey> order; // as the file lists them
    std::map<RowKey, RunRow> rows;
};

double NumberOf(const Json* object, const char* name) {
    const Json* value = object ? object->Get(name) : nullptr;
    return value && value->type == Json::Type::Number ? value->number : 0;
}

std::string TextOf(const Json* object, const char* name) {
    const Json* value = object ? object->Get(name) : nullptr;
    return value && value->type == Json::Type::String ? value->text : std::string();
}

bool ReadRow(const Json& row, Run* run) {
    const Json* rova = row.Get("rova");
    const Json* burn = row.Get("burn_cpu");
    if (rova == nullptr || rova->type != Json::Type::Object || burn == nullptr ||
        TextOf(&row, "target").empty())
        return false;
    RowKey key{TextOf(&row, "target"), static_cast<unsigned>(NumberOf(&row, "n")),
               TextOf(&row, "mode"),   static_cast<unsigned>(NumberOf(&row, "threads")),
               TextOf(&row, "method"), burn->boolean};
    RunRow figures;
    figures.fps = NumberOf(rova, "fps_median");
    figures.fpsP10 = NumberOf(rova, "fps_p10");
    figures.fpsP90 = NumberOf(rova, "fps_p90");
    figures.recordMs = NumberOf(rova, "record_ms");
    figures.executeMs = NumberOf(rova, "execute_ms");
    figures.presentMs = NumberOf(rova, "present_ms");
    if (const Json* allocations = row.Get("allocations_per_frame");
        allocations && allocations->type == Json::Type::Number)
        figures.allocations = allocations->number;
    if (run->rows.emplace(key, figures).second)
        run->order.push_back(key);
    return true;
}

bool ReadRun(const std::string& text, const std::string& name, Run* run, std::string* error) {
    Json document;
    const Json* rows = nullptr;
    if (!JsonReader::Parse(text, &document) || (rows = document.Get("rows")) == nullptr ||
        rows->type != Json::Type::Array) {
        *error = name + " is not the JSON of a rova-bench sweep";
        return false;
    }
    for (const Json& row : rows->items) {
        if (!ReadRow(row, run)) {
            *error = name + " has a row without its settings or figures";
            return false;
        }
    }
    const Json* machine = document.Get("machine");
    run->machine = TextOf(machine, "cpu") + ", " +
                   std::to_string(static_cast<unsigned>(NumberOf(machine, "hardware_threads"))) +
                   " hardware threads; " + TextOf(machine, "vulkan_device");
    return true;
}

double RelativeSpread(const RunRow& row) {
    return row.fps > 0 ? (row.fpsP90 - row.fpsP10) / row.fps : 0;
}

bool FpsChanged(const RunRow& a, const RunRow& b) {
    auto outside = [](double value, const RunRow& run) { return value < run.fpsP10 || value > run.fpsP90; };
    return outside(b.fps, a) && outside(a.fps, b);
}

// One figure's columns: A, B, B / A and the mark; "-" for a ratio to nothing.
std::string Figure(double a, double b, bool changed, int width, int precision) {
    char text[96];
    char ratio[16] = "    -";
    if (a > 0)
        std::snprintf(ratio, sizeof ratio, "%5.2f", b / a);
    std::snprintf(text, sizeof text, " %*.*f %*.*f %s%c", width, precision, a, width, precision, b, ratio,
                  changed ? '*' : ' ');
    return text;
}

std::string FigureHeader(const char* name, int width) {
    char text[96];
    std::snprintf(text, sizeof text, " %*s %*s %5s ", width, (std::string(name) + " A").c_str(), width,
                  (std::string(name) + " B").c_str(), "B/A");
    return text;
}

std::string KeyText(const RowKey& key) {
    const auto& [target, n, mode, threads, method, burn] = key;
    char text[96];
    std::snprintf(text, sizeof text, "%-9s %3u %-9s %2s %-17s %-4s", target.c_str(), n, mode.c_str(),
                  mode == "Immediate" ? "-" : std::to_string(threads).c_str(), method.c_str(),
                  burn ? "on" : "off");
    return text;
}

std::string Line(const RowKey& key, const RunRow& a, const RunRow& b, bool* anyChange) {
    const double spread = std::max(RelativeSpread(a), RelativeSpread(b));
    auto beyond = [spread](double x, double y) { return x > 0 && y > 0 && std::fabs(y / x - 1) > spread; };
    const bool fps = FpsChanged(a, b);
    const bool record = beyond(a.recordMs, b.recordMs);
    const bool execute = beyond(a.executeMs, b.executeMs);
    const bool present = beyond(a.presentMs, b.presentMs);
    const bool counted = a.allocations >= 0 && b.allocations >= 0;
    const bool allocations = counted && std::fabs(b.allocations - a.allocations) >= 0.5;
    *anyChange = fps || record || execute || present || allocations;
    std::string line = KeyText(key) + " |" + Figure(a.fps, b.fps, fps, 8, 1) + "|" +
                       Figure(a.recordMs, b.recordMs, record, 8, 2) + "|" +
                       Figure(a.executeMs, b.executeMs, execute, 9, 2) + "|" +
                       Figure(a.presentMs, b.presentMs, present, 9, 2) + "|";
    if (counted) {
        char text[48];
        std::snprintf(text, sizeof text, " %6.1f %6.1f%s", a.allocations, b.allocations,
                      allocations ? "*" : "");
        line += text;
    } else {
        line += "      -      -";
    }
    return line;
}

std::string Header() {
    char key[96];
    std::snprintf(key, sizeof key, "%-9s %3s %-9s %2s %-17s %-4s", "target", "N", "mode", "T", "method",
                  "burn");
    return std::string(key) + " |" + FigureHeader("fps", 8) + "|" + FigureHeader("rec ms", 8) + "|" +
           FigureHeader("exec ms", 9) + "|" + FigureHeader("pres ms", 9) + "| allocs A, B";
}

std::size_t CountOnlyIn(const Run& run, const Run& other) {
    return static_cast<std::size_t>(std::count_if(run.order.begin(), run.order.end(),
                                                  [&](const RowKey& key) { return !other.rows.count(key); }));
}

} // namespace

bool CompareRunTexts(const std::string& jsonA, const std::string& jsonB, const std::string& nameA,
                     const std::string& nameB, std::string* text, std::string* error) {
    Run a, b;
    if (!ReadRun(jsonA, nameA, &a, error) || !ReadRun(jsonB, nameB, &b, error))
        return false;
    std::string body;
    unsigned shared = 0, changed = 0;
    for (const RowKey& key : a.order) {
        auto other = b.rows.find(key);
        if (other == b.rows.end())
            continue;
        bool anyChange = false;
        body += Line(key, a.rows.at(key), other->second, &anyChange) + "\n";
        ++shared;
        changed += anyChange;
    }
    if (shared == 0) {
        *error = nameA + " and " + nameB + " have no row in common";
        return false;
    }
    *text = "A: " + nameA + " (" + a.machine + ")\nB: " + nameB + " (" + b.machine + ")\n\n" + Header() +
            "\n" + body + "\n" + std::to_string(shared) + " rows in both, " + std::to_string(changed) +
            " with a change beyond the runs' spread (*); " + std::to_string(CountOnlyIn(a, b)) +
            " only in A, " + std::to_string(CountOnlyIn(b, a)) + " only in B.\n" +
            "B/A: B's figure over A's. *: fps outside each other's p10-p90 range; a phase's time changed by\n"
            "more than the row's relative fps spread, (p90 - p10) / median; allocations by 0.5 or more.\n";
    return true;
}

bool CompareRunFiles(const std::string& pathA, const std::string& pathB, std::string* text,
                     std::string* error) {
    std::string contents[2];
    const std::string* paths[2] = {&pathA, &pathB};
    for (int i = 0; i < 2; ++i) {
        std::ifstream file(*paths[i], std::ios::binary);
        if (!file) {
            *error = "cannot read " + *paths[i];
            return false;
        }
        std::stringstream stream;
        stream << file.rdbuf();
        contents[i] = stream.str();
    }
    return CompareRunTexts(contents[0], contents[1], pathA, pathB, text, error);
}

} // namespace rova::bench
