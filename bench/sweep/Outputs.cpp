// CSV per RFC 4180 (a header line, no comments); JSON with every number finite and every string escaped.
#include "Outputs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace rova::bench {
namespace {

std::string Number(double value) {
    if (!std::isfinite(value))
        return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* kCsvColumns[] = {"target",
                             "n",
                             "mode",
                             "threads",
                             "method",
                             "burn_cpu",
                             "frames",
                             "fps_median",
                             "fps_p10",
                             "fps_p90",
                             "draws_per_second",
                             "record_ms",
                             "execute_ms",
                             "present_ms",
                             "record_ns_per_draw",
                             "allocations_per_frame",
                             "app_only_ms",
                             "ref_frames",
                             "ref_fps_median",
                             "ref_fps_p10",
                             "ref_fps_p90",
                             "ref_record_ms",
                             "ref_execute_ms",
                             "ref_present_ms",
                             "ref_record_ns_per_draw",
                             "fps_ratio",
                             "record_ratio",
                             "lean_fps_median",
                             "lean_record_ms",
                             "lean_draws_per_second",
                             "push_fps_median",
                             "push_record_ms",
                             "push_draws_per_second",
                             "instanced_fps_median",
                             "instanced_record_ms",
                             "instanced_draws_per_second",
                             "lean_record_ns_per_draw",
                             "lean_fps_ratio",
                             "lean_record_ratio"};

void AppendSummaryCsv(const Summary& s, std::string* line) {
    *line += "," + std::to_string(s.frames) + "," + Number(s.fpsMedian) + "," + Number(s.fpsP10) + "," +
             Number(s.fpsP90);
}

std::string CsvRow(const Row& row) {
    const Combination& c = row.combination;
    std::string line = std::string(TargetName(c.target)) + "," + std::to_string(c.n) + "," +
                       ModeName(c.mode) + "," + std::to_string(c.threads) + "," + MethodName(c.method) + "," +
                       (c.burn ? "on" : "off");
    AppendSummaryCsv(row.rova, &line);
    line += "," + Number(row.rova.drawsPerSecond) + "," + Number(row.rova.recordMs) + "," +
            Number(row.rova.executeMs) + "," + Number(row.rova.presentMs) + "," +
            (row.rovaRecordNsPerDraw >= 0 ? Number(row.rovaRecordNsPerDraw) : "") + "," +
            (row.allocationsPerFrame >= 0 ? Number(row.allocationsPerFrame) : "") + "," +
            Number(row.appOnlyMs);
    if (!row.hasReference) {
        line += ",,,,,,,,,,";
    } else {
        AppendSummaryCsv(row.reference, &line);
        line += "," + Number(row.reference.recordMs) + "," + Number(row.reference.executeMs) + "," +
                Number(row.reference.presentMs) + "," +
                (row.referenceRecordNsPerDraw >= 0 ? Number(row.referenceRecordNsPerDraw) : "") + "," +
                Number(row.FpsRatio()) + "," + Number(row.RecordRatio());
    }
    if (!row.hasLadder)
        return line + ",,,,,,,,,,,,";
    for (const Summary& rung : row.rungs)
        line +=
            "," + Number(rung.fpsMedian) + "," + Number(rung.recordMs) + "," + Number(rung.drawsPerSecond);
    return line + "," + (row.leanRecordNsPerDraw >= 0 ? Number(row.leanRecordNsPerDraw) : "") + "," +
           Number(row.LeanFpsRatio()) + "," + Number(row.LeanRecordRatio());
}

std::string JsonSummary(const Summary& s) {
    return "{\"frames\": " + std::to_string(s.frames) + ", \"fps_median\": " + Number(s.fpsMedian) +
           ", \"fps_p10\": " + Number(s.fpsP10) + ", \"fps_p90\": " + Number(s.fpsP90) +
           ", \"draws_per_second\": " + Number(s.drawsPerSecond) + ", \"record_ms\": " + Number(s.recordMs) +
           ", \"execute_ms\": " + Number(s.executeMs) + ", \"present_ms\": " + Number(s.presentMs) + "}";
}

std::string JsonRow(const Row& row) {
    const Combination& c = row.combination;
    std::string text =
        "    {\"target\": " + JsonString(TargetName(c.target)) + ", \"n\": " + std::to_string(c.n) +
        ", \"mode\": " + JsonString(ModeName(c.mode)) + ", \"threads\": " + std::to_string(c.threads) +
        ", \"method\": " + JsonString(MethodName(c.method)) +
        ", \"burn_cpu\": " + (c.burn ? "true" : "false") + ",\n     \"rova\": " + JsonSummary(row.rova) +
        ",\n     \"reference\": " + (row.hasReference ? JsonSummary(row.reference) : "null") +
        ",\n     \"app_only_ms\": " + Number(row.appOnlyMs) + ", \"allocations_per_frame\": " +
        (row.allocationsPerFrame >= 0 ? Number(row.allocationsPerFrame) : "null") +
        ", \"record_ns_per_draw\": " +
        (row.rovaRecordNsPerDraw >= 0 ? Number(row.rovaRecordNsPerDraw) : "null") +
        ", \"ref_record_ns_per_draw\": " +
        (row.referenceRecordNsPerDraw >= 0 ? Number(row.referenceRecordNsPerDraw) : "null");
    if (row.hasReference)
        text +=
            ", \"fps_ratio\": " + Number(row.FpsRatio()) + ", \"record_ratio\": " + Number(row.RecordRatio());
    if (row.hasLadder) {
        text += ",\n     \"ladder\": {";
        for (RungKind kind : kRungs)
            text += std::string(kind == RungKind::Lean ? "" : ", ") + JsonString(RungName(kind)) + ": " +
                    JsonSummary(row.rungs[static_cast<unsigned>(kind)]);
        text += "}, \"lean_record_ns_per_draw\": " +
                (row.leanRecordNsPerDraw >= 0 ? Number(row.leanRecordNsPerDraw) : "null") +
                ", \"lean_fps_ratio\": " + Number(row.LeanFpsRatio()) +
                ", \"lean_record_ratio\": " + Number(row.LeanRecordRatio());
    }
    return text + "}";
}

std::string JsonGoal(const GoalCheck& goal) {
    return "    {\"goal\": " + JsonString(goal.goal) + ", \"subject\": " + JsonString(goal.subject) +
           ", \"measured\": " + Number(goal.measured) + ", \"limit\": " + Number(goal.limit) +
           ", \"at_least\": " + (goal.atLeast ? "true" : "false") +
           ", \"judged\": " + (goal.judged ? "true" : "false") +
           ", \"met\": " + (goal.Met() ? "true" : "false") + "}";
}

template <typename T, typename F> std::string JsonArray(const std::vector<T>& items, F format) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "\n" : ",\n") + format(items[i]);
    return text + (items.empty() ? "]" : "\n  ]");
}

} // namespace

std::string CsvText(const SweepResult& result) {
    std::string text;
    for (std::size_t i = 0; i < std::size(kCsvColumns); ++i)
        text += (i == 0 ? "" : ",") + std::string(kCsvColumns[i]);
    text += "\n";
    for (const Row& row : result.rows)
        text += CsvRow(row) + "\n";
    return text;
}

std::string JsonText(const SweepResult& result, const std::vector<GoalCheck>& goals) {
    const MachineDescription& m = result.machine;
    return "{\n  \"machine\": {\"cpu\": " + JsonString(m.cpu) +
           ", \"hardware_threads\": " + std::to_string(m.cores) + ", \"system\": " + JsonString(m.kernel) +
           ", \"vulkan_device\": " + JsonString(m.vulkanDevice) +
           ", \"vulkan_driver\": " + JsonString(m.vulkanDriver) +
           "},\n  \"width\": " + std::to_string(result.width) +
           ", \"height\": " + std::to_string(result.height) +
           ", \"reference_validation_messages\": " + std::to_string(result.referenceValidationMessages) +
           ",\n  \"rows\": " + JsonArray(result.rows, JsonRow) +
           ",\n  \"goals\": " + JsonArray(goals, JsonGoal) + "\n}\n";
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace rova::bench
