// rova-bench --compare A.json B.json: the rows that two runs share, side by side, with B / A for each
// figure, and a mark where the change is larger than the runs' own frame-to-frame spread; the way two
// drivers, two machines or two commits are compared. Reads the JSON that a sweep writes; measures nothing.
#pragma once

#include <string>

namespace rova::bench {

// The comparison of two runs' JSON texts as printable text; false, with the reason in *error, when a text
// is not a sweep's JSON or the runs have no row in common.
bool CompareRunTexts(const std::string& jsonA, const std::string& jsonB, const std::string& nameA,
                     const std::string& nameB, std::string* text, std::string* error);

// Reads both files and compares them.
bool CompareRunFiles(const std::string& pathA, const std::string& pathB, std::string* text,
                     std::string* error);

} // namespace rova::bench
