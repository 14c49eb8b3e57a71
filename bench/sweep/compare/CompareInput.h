// --compare's reading of a sweep's JSON: the whole file checked before anything is compared (its format,
// every row's settings as whole numbers in range, every figure finite and non-negative, nesting no deeper
// than a sweep's JSON can), and each row's samples of ROVA and of lean kept as the sweep measured them.
#pragma once

#include "base/BenchTypes.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace rova::bench {

// target, N, mode, T (0: Immediate), method, Burn CPU
using RowKey = std::tuple<std::string, unsigned, std::string, unsigned, std::string, bool>;

struct CompareRow {
    std::vector<FrameSample> rova;
    std::vector<FrameSample> lean; // empty where the row has no lean renderer, or not of ROVA's count
    std::size_t turnFrames = 1;
    double allocations = -1; // < 0: not counted
};

struct CompareRun {
    std::string name;
    std::string machine; // what must agree for the ratios to be the code's alone
    std::string device;
    std::string cpuIdle; // the run's "cpu_idle": held, allowed, not held: why; "" where not recorded
    bool partial = false;
    std::vector<RowKey> order;
    std::map<RowKey, CompareRow> rows;
};

// Deeper than this is refused before anything is built: a sweep's JSON nests 7 levels.
inline constexpr int kMaxJsonDepth = 16;

// "offscreen  16 Immediate  - UpdateSubresource off ": the settings as the table shows them.
std::string KeyText(const RowKey& key);

// False, with one line naming the file and the row or field in *error, when `text` is not a complete
// sweep JSON of this format.
bool ReadCompareRun(const std::string& text, CompareRun* run, std::string* error);

} // namespace rova::bench
