// Order statistics and tests over measured frames: percentiles, the median with its distribution-free
// 95 % interval (order statistics whose ranks come from the binomial distribution), the median with a
// bootstrap interval over whole turns, paired ratios of turns, the Mann-Whitney U test and a bootstrap
// interval of a ratio of medians. Frames of one turn share the machine's state of that moment, so the
// intervals count turns, not frames, as the independent draws. Only arithmetic on samples.
#pragma once

#include "base/BenchTypes.h"

#include <cstdint>
#include <vector>

namespace rova::bench {

// The p-th percentile (0 to 100) by linear interpolation between closest ranks; 0 for no values.
double Percentile(std::vector<double> values, double p);

// The median and the order statistics x(j) and x(n + 1 - j) around it, j the largest rank for which the
// interval covers the median with at least 95 % (below 6 values no such j exists: min and max).
Estimate MedianInterval(std::vector<double> values);

// The medians, and the means, of consecutive blocks of `block` values (a sampler's turns; the last may be
// shorter).
std::vector<double> BlockMedians(const std::vector<double>& values, std::size_t block);
std::vector<double> BlockMeans(const std::vector<double>& values, std::size_t block);

// The median of all values and its 95 % percentile-bootstrap interval, whole blocks of `block` values
// resampled with replacement; with fewer than 6 blocks, min and max of the block medians widened to the
// median. Deterministic for a given seed.
Estimate BlockBootstrapMedian(const std::vector<double>& values, std::size_t block, unsigned resamples,
                              std::uint64_t seed);

// Each turn's rate: its frames over the time they took (a turn runs from idle to idle, so its frames'
// times add up to the time the turn's work took, while one frame's time says little: pipelined frames
// trade their waits among themselves).
std::vector<double> TurnRates(const std::vector<FrameSample>& samples, std::size_t turnFrames);

// The frame rate over the turns: all frames over all their time, with a 95 % percentile-bootstrap
// interval that draws whole turns (fewer than 6 turns: the range of the turns' rates).
Estimate FrameRate(const std::vector<FrameSample>& samples, std::size_t turnFrames,
                   unsigned resamples = 1000);

// The frame rate with its interval, p10 and p90 of the turns' rates, draws per second at that rate, and
// the phases' per-frame medians with intervals over whole turns, and the CPU share of a frame (BoundOf).
void Summarize(const std::vector<FrameSample>& samples, unsigned drawsPerFrame, unsigned turnFrames,
               SubjectResult* result);

// Turns of two subjects that drew the same schedule, paired: turn k of each covers the same moments.
// TurnRatios: per turn both have, the numerator's figure summed over the turn over the denominator's
// (a pipelined frame that waited long is followed by short ones that catch up, so a turn's total is its
// rate; its median is not); turns where either total is 0 are left out. PairedRatio: the ratio of the
// paired turns' totals, with a 95 % percentile-bootstrap interval that draws whole pairs of turns (with
// fewer than 6 pairs, the range of the turn ratios).
enum class Figure { FrameTime, Record, Execute, Present };
double FigureOf(const FrameSample& sample, Figure figure);
std::vector<double> TurnRatios(const std::vector<FrameSample>& numerator,
                               const std::vector<FrameSample>& denominator, Figure figure,
                               std::size_t turnFrames);
Estimate PairedRatio(const std::vector<FrameSample>& numerator, const std::vector<FrameSample>& denominator,
                     Figure figure, std::size_t turnFrames, unsigned resamples = 1000);

// Two runs' paired ratios set against each other: (B's ratio of turn totals) / (A's), with a 95 %
// percentile-bootstrap interval that draws each run's pairs of turns with replacement on its own.
// Deterministic for a given seed; unmeasured where either run has no turn with both totals above 0.
Estimate RatioOfPairedRatios(const std::vector<FrameSample>& numeratorA,
                             const std::vector<FrameSample>& denominatorA, std::size_t turnFramesA,
                             const std::vector<FrameSample>& numeratorB,
                             const std::vector<FrameSample>& denominatorB, std::size_t turnFramesB,
                             Figure figure, unsigned resamples, std::uint64_t seed);

// Benjamini-Hochberg at false-discovery rate q: for each p-value, whether it is a discovery.
std::vector<bool> BenjaminiHochberg(const std::vector<double>& p, double q);

// Two-sided p-value of the Mann-Whitney U test (normal approximation with tie and continuity
// corrections); 1 when either side is empty.
double MannWhitneyP(const std::vector<double>& a, const std::vector<double>& b);

// median(b) / median(a) and its 95 % percentile-bootstrap interval, each side resampled on its own in
// whole blocks of blockA and blockB values (1: value by value); deterministic for a given seed.
Estimate BootstrapMedianRatio(const std::vector<double>& a, const std::vector<double>& b, unsigned resamples,
                              std::uint64_t seed, std::size_t blockA = 1, std::size_t blockB = 1);

// exp(mean(log x)) over the positive values; 0 for none.
double GeometricMean(const std::vector<double>& values);

} // namespace rova::bench
