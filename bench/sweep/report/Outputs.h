// The sweep's files: a CSV with one line per combination (every subject's figures side by side, and
// the run's provenance repeated on every line so that each line stands alone in a spreadsheet), and a
// JSON document with the run, the machine, its noise, the devices, the rows with every subject's summary
// and per-frame samples (what --compare tests), the ceilings and the goals. Numbers in the C locale.
#pragma once

#include "base/BenchTypes.h"
#include "judge/Goals.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace rova::bench {

using Json = nlohmann::ordered_json;

inline constexpr int kJsonFormatVersion = 2;

std::string CsvText(const SweepResult& result);
// `extra`: more top-level fields (the score, the device's choice), after the goals and before the rows.
std::string JsonText(const SweepResult& result, const std::vector<GoalCheck>& goals,
                     const std::vector<std::pair<std::string, Json>>& extra = {});

Json DeviceJson(const DeviceDescription& device);
Json BoundJson(const SubjectResult& subject); // "CPU-bound", "device-bound", "mixed"; null: no frames
Json MachineJson(const MachineDescription& machine);

} // namespace rova::bench
