// The sweep's files: a CSV with one line per combination, and a JSON document with the machine, the
// rows and the goals. Both carry ROVA's and the reference's figures side by side.
#pragma once

#include "BenchTypes.h"
#include "Goals.h"

#include <string>
#include <vector>

namespace rova::bench {

std::string CsvText(const SweepResult& result);
std::string JsonText(const SweepResult& result, const std::vector<GoalCheck>& goals);

// Writes text to path; false, with the reason in *error, on failure.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);

} // namespace rova::bench
