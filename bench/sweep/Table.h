// The terminal view of a sweep: the machine at the top, one table line per combination as it is
// measured (ROVA's figures, then the reference's and ROVA / reference), a progress bar on stderr while
// the sweep runs (only on a terminal), and the goals at the end.
#pragma once

#include "BenchTypes.h"
#include "Goals.h"

#include <cstdio>
#include <string>
#include <vector>

namespace rova::bench {

class TablePrinter {
public:
    explicit TablePrinter(std::FILE* out, bool progressBar);

    void Machine(const MachineDescription& machine, unsigned width, unsigned height);
    void Progress(unsigned done, unsigned total, const std::string& what);
    void Row(const rova::bench::Row& row);
    void Goals(const std::vector<GoalCheck>& checks);
    void Legend();

private:
    void ClearProgress();
    void Header();

    std::FILE* out;
    bool progressBar;
    bool progressShown = false;
    bool headerPrinted = false;
};

// One table line, without a line end (the tests check the shape of what the table prints).
std::string FormatTableRow(const rova::bench::Row& row);
std::string FormatTableHeader();

} // namespace rova::bench
