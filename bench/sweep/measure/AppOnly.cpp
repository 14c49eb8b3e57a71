// The per-cube math alone, timed.
#include "measure/MathAlone.h"

#include "stats/Statistics.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace rova::bench {

// At least one repetition runs even when 0 are asked for, so the percentile has a value to work
// on. Each timing covers the grid's setup and all n * n cubes: 256 of them at n = 16.
double MeasureAppOnly(unsigned n, bool burnCpu, const Camera& camera, unsigned repetitions) {
    std::vector<double> taken(std::max(1u, repetitions));
    for (unsigned repetition = 0; repetition < taken.size(); ++repetition) {
        auto start = std::chrono::steady_clock::now();
        // The second argument grows by 0.25 per repetition (0, 0.25, 0.5), so the repetitions do
        // not work on one identical frame.
        GridFrame grid = MakeGridFrame(n, 0.25f * static_cast<float>(repetition), camera);
        for (unsigned row = 0; row < n; ++row) {
            for (unsigned column = 0; column < n; ++column) {
                CubeConstants record;
                ComputeCubeConstants(grid, camera, row, column, burnCpu, &record);
                // Keeps the record alive, as the upload that ends every cube would.
                asm volatile("" : : "r"(&record) : "memory");
            }
        }
        taken[repetition] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return Percentile(taken, 50);
}

} // namespace rova::bench
