// Percentiles by linear interpolation between closest ranks (the definition spreadsheets use); binomial
// ranks from log-gamma, exact for the sample sizes a row reaches.
#include "stats/Statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace rova::bench {
namespace {

// The largest rank j (1-based, at most n / 2) with 2 P(X < j) <= 0.05 for X ~ Binomial(n, 1/2); 1 when
// there is none.
std::size_t LowerRank(std::size_t n) {
    // Working in logarithms keeps the huge binomial coefficient and the tiny 0.5^n from
    // overflowing or underflowing on their own; only their combined exponent reaches std::exp.
    const double logHalfPower = static_cast<double>(n) * std::log(0.5);
    double below = 0; // P(X < j + 1), built term by term
    std::size_t j = 1;
    // The bound keeps j at or below n / 2, so x(j) cannot pass its mirror x(n + 1 - j). For n
    // below 2 the body never runs and j stays 1.
    for (std::size_t i = 0; i + 1 <= n / 2; ++i) {
        below +=
            std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) + logHalfPower);
        // For n = 10 the doubled sums are 2/1024, 22/1024 and 112/1024; the third exceeds 0.05, so
        // j stops at 2 and the interval is x(2) to x(9). For n = 5 the first is already 0.0625,
        // which leaves j at 1.
        if (2 * below > 0.05)
            break;
        j = i + 1;
    }
    return std::max<std::size_t>(j, 1);
}

// Needs at least one value and reorders the vector it is given, so callers pass a scratch copy
// when the order of frames still matters.
double Median(std::vector<double>& values) {
    const std::size_t middle = values.size() / 2;
    // Afterwards nothing before `middle` is greater than values[middle]. For an even count the
    // lower middle value is therefore the maximum of the front part: {4, 1, 3, 2} gives upper 3,
    // lower 2 and median 2.5, without a full sort.
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    double upper = values[middle];
    if (values.size() % 2 == 1)
        return upper;
    return (upper + *std::max_element(values.begin(), values.begin() + middle)) / 2;
}

// One resample of `values` in whole blocks of `block`, drawn with replacement, as many blocks as it has.
void ResampleBlocks(const std::vector<double>& values, std::size_t block, std::mt19937_64& random,
                    std::vector<double>* out) {
    // A block of 0 counts as 1; the division below would otherwise be by zero.
    block = std::max<std::size_t>(1, block);
    // Rounded up so that a short last block can be drawn too. Ten values in blocks of 4 start at
    // 0, 4 and 8, and the last holds two, so a resample has between 6 and 12 values.
    const std::size_t blocks = (values.size() + block - 1) / block;
    // `out` must not be the same vector as `values`, which this would empty before it is read.
    // Passing the same buffer again for the next resample is fine.
    out->clear();
    for (std::size_t i = 0; i < blocks; ++i) {
        // The standard fixes the output sequence of mt19937_64 but not that of
        // uniform_int_distribution, so the plain modulo gives the same draws for a seed with any
        // standard library.
        const std::size_t start = static_cast<std::size_t>(random() % blocks) * block;
        out->insert(out->end(), values.begin() + static_cast<std::ptrdiff_t>(start),
                    values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), start + block)));
    }
}

// With 1000 resamples the 2.5th percentile falls at sorted position 0.025 * 999 = 24.975, so about
// 25 resamples lie beyond either end of an interval.
constexpr unsigned kResamples = 1000;

} // namespace

std::vector<double> BlockMedians(const std::vector<double>& values, std::size_t block) {
    block = std::max<std::size_t>(1, block);
    std::vector<double> medians, part;
    for (std::size_t start = 0; start < values.size(); start += block) {
        // Median reorders its argument, so the block is copied into `part`, whose storage serves
        // again for the next block.
        part.assign(values.begin() + static_cast<std::ptrdiff_t>(start),
                    values.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), start + block)));
        medians.push_back(Median(part));
    }
    return medians;
}

std::vector<double> BlockMeans(const std::vector<double>& values, std::size_t block) {
    block = std::max<std::size_t>(1, block);
    std::vector<double> means;
    for (std::size_t start = 0; start < values.size(); start += block) {
        const std::size_t end = std::min(values.size(), start + block);
        // The divisor is the block's real length: seven values in blocks of 4 give a mean of four
        // and a mean of three.
        means.push_back(std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(start),
                                        values.begin() + static_cast<std::ptrdiff_t>(end), 0.0) /
                        static_cast<double>(end - start));
    }
    return means;
}

Estimate BlockBootstrapMedian(const std::vector<double>& values, std::size_t block, unsigned resamples,
                              std::uint64_t seed) {
    if (values.empty())
        return {};
    // This copy is scratch space twice over: first for the median of all values, then as the
    // buffer that ResampleBlocks refills. The resamples themselves are drawn from the untouched
    // `values`, whose order defines the blocks.
    std::vector<double> work = values;
    const double median = Median(work);
    // The block count is rounded up, as in ResampleBlocks: with blocks of 5, 25 values make five
    // blocks and take the range, while 26 make six and are resampled.
    if ((values.size() + std::max<std::size_t>(1, block) - 1) / std::max<std::size_t>(1, block) < 6) {
        const std::vector<double> medians = BlockMedians(values, block);
        const auto [low, high] = std::minmax_element(medians.begin(), medians.end());
        return {median, std::min(*low, median), std::max(*high, median)};
    }
    std::mt19937_64 random(seed);
    std::vector<double> medians;
    medians.reserve(resamples);
    for (unsigned r = 0; r < resamples; ++r) {
        ResampleBlocks(values, block, random, &work);
        medians.push_back(Median(work));
    }
    return {median, Percentile(medians, 2.5), Percentile(medians, 97.5)};
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The rank is a 0-based fractional position. For {10, 20, 30, 40} and p = 50 it is 1.5, so the
    // result lies halfway between values[1] and values[2], at 25.
    double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(values.size() - 1);
    std::size_t below = static_cast<std::size_t>(std::floor(rank));
    // At p = 100 the rank is the last index; without this limit `above` would point past the end.
    std::size_t above = std::min(below + 1, values.size() - 1);
    double fraction = rank - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

Estimate MedianInterval(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const std::size_t j = LowerRank(n);
    // values[j - 1] and values[n - j] are the 1-based x(j) and x(n + 1 - j) in 0-based form: for n
    // = 10 and j = 2, values[1] and values[8].
    return {Percentile(values, 50), values[j - 1], values[n - j]};
}

double FigureOf(const FrameSample& sample, Figure figure) {
    switch (figure) {
    case Figure::FrameTime:
        return sample.frame;
    case Figure::Record:
        return sample.phases.record;
    case Figure::Execute:
        return sample.phases.execute;
    case Figure::Present:
        return sample.phases.present;
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can
    // still warn when a new Figure has no case here.
    return 0;
}

std::vector<double> TurnRates(const std::vector<FrameSample>& samples, std::size_t turnFrames) {
    std::vector<double> times;
    for (const FrameSample& sample : samples)
        times.push_back(sample.frame);
    std::vector<double> rates = BlockMeans(times, turnFrames);
    // One over the mean frame time equals frames over total time: frames of 10, 10 and 20 ms
    // average 13.3 ms, which is 75 per second. A turn with no time gets 0 instead of an infinite
    // rate.
    for (double& rate : rates)
        rate = rate > 0 ? 1 / rate : 0;
    return rates;
}

Estimate FrameRate(const std::vector<FrameSample>& samples, std::size_t turnFrames, unsigned resamples) {
    std::vector<FrameSample> frames(samples.size());
    for (FrameSample& one : frames)
        one.frame = 1;
    // Frames over seconds, turn by turn: the paired ratio of a count to the time it took.
    return PairedRatio(frames, samples, Figure::FrameTime, turnFrames, resamples);
}

void Summarize(const std::vector<FrameSample>& samples, unsigned drawsPerFrame, unsigned turnFrames,
               SubjectResult* result) {
    result->samples = samples;
    // -1 marks a share as unmeasured. Both are set before the early return; with no samples, the
    // remaining figures of `result` keep what they held.
    result->cpuShare = -1;
    result->deviceShare = -1;
    if (samples.empty())
        return;
    std::vector<double> record, execute, present, device;
    double cpuSeconds = 0, frameSeconds = 0, deviceSeconds = 0;
    for (const FrameSample& sample : samples) {
        record.push_back(sample.phases.record * 1e3);
        execute.push_back(sample.phases.execute * 1e3);
        present.push_back(sample.phases.present * 1e3);
        // A negative device time means the frame has none, so it enters neither the sum nor the
        // count.
        if (sample.device >= 0) {
            device.push_back(sample.device * 1e3);
            deviceSeconds += sample.device;
        }
        cpuSeconds += sample.phases.record + sample.phases.execute;
        frameSeconds += sample.frame;
    }
    // Totals, not a median of frames: pipelined frames trade their waits, and a turn's wait sits in its last.
    result->cpuShare = frameSeconds > 0 ? std::min(1.0, cpuSeconds / frameSeconds) : -1;
    // Per frame: the times come from a pass of their own over the first frames' moments (Sampler.h), and a
    // frame without one is not an idle device.
    const double meanFrame = frameSeconds / static_cast<double>(samples.size());
    // The mean is over measured frames only: ten frames of 4 ms device time among a hundred frames
    // averaging 8 ms give 0.5, not 0.05.
    result->deviceShare = !device.empty() && meanFrame > 0
                              ? std::min(1.0, deviceSeconds / static_cast<double>(device.size()) / meanFrame)
                              : -1;
    const std::vector<double> rates = TurnRates(samples, turnFrames);
    result->fpsP10 = Percentile(rates, 10);
    result->fpsP90 = Percentile(rates, 90);
    result->fps = FrameRate(samples, turnFrames, kResamples);
    result->drawsPerSecond = static_cast<double>(drawsPerFrame) * result->fps.value;
    // The phases have the same number of turns, so a shared seed would draw the same turns for all
    // of them; separate seeds give separate draws that still repeat from run to run.
    result->recordMs = BlockBootstrapMedian(record, turnFrames, kResamples, 2);
    result->executeMs = BlockBootstrapMedian(execute, turnFrames, kResamples, 3);
    result->presentMs = BlockBootstrapMedian(present, turnFrames, kResamples, 4);
    // Frame by frame: the times come from one turn of their own (Sampler.h), each a frame's device work.
    result->deviceMs = device.empty() ? Estimate{} : BlockBootstrapMedian(device, 1, kResamples, 5);
}

namespace {

// The figure's totals of every turn both subjects have, where neither total is 0.
void TurnTotals(const std::vector<FrameSample>& numerator, const std::vector<FrameSample>& denominator,
                Figure figure, std::size_t turnFrames, std::vector<double>* top,
                std::vector<double>* bottom) {
    const std::size_t block = std::max<std::size_t>(1, turnFrames);
    // Both sides stop at the shorter run, so a cut turn has the same frames on each: 10 against 7
    // frames in turns of 4 compares frames 0 to 3, then 4 to 6.
    const std::size_t pairs = std::min(numerator.size(), denominator.size());
    for (std::size_t start = 0; start < pairs; start += block) {
        double a = 0, b = 0;
        for (std::size_t k = start; k < std::min(pairs, start + block); ++k) {
            a += FigureOf(numerator[k], figure);
            b += FigureOf(denominator[k], figure);
        }
        // Pushing both totals or neither keeps `top` and `bottom` aligned by index, and keeps
        // every later divisor above 0.
        if (a > 0 && b > 0) {
            top->push_back(a);
            bottom->push_back(b);
        }
    }
}

} // namespace

std::vector<double> TurnRatios(const std::vector<FrameSample>& numerator,
                               const std::vector<FrameSample>& denominator, Figure figure,
                               std::size_t turnFrames) {
    std::vector<double> top, bottom, ratios;
    TurnTotals(numerator, denominator, figure, turnFrames, &top, &bottom);
    for (std::size_t k = 0; k < top.size(); ++k)
        ratios.push_back(top[k] / bottom[k]);
    return ratios;
}

Estimate PairedRatio(const std::vector<FrameSample>& numerator, const std::vector<FrameSample>& denominator,
                     Figure figure, std::size_t turnFrames, unsigned resamples) {
    std::vector<double> top, bottom;
    TurnTotals(numerator, denominator, figure, turnFrames, &top, &bottom);
    if (top.empty())
        return {};
    // A ratio of sums gives longer turns more weight: totals 10 and 30 over 10 and 20 yield 40 /
    // 30 = 1.33, where the mean of the turn ratios would be 1.25.
    const double value =
        std::accumulate(top.begin(), top.end(), 0.0) / std::accumulate(bottom.begin(), bottom.end(), 0.0);
    // Counts the turns TurnTotals kept. TurnRatios applies the same filter, so `ratios` is not
    // empty and the iterators can be dereferenced. The value is a weighted mean of these ratios,
    // so only rounding could put it outside their range.
    if (top.size() < 6) {
        const std::vector<double> ratios = TurnRatios(numerator, denominator, figure, turnFrames);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        return {value, std::min(*low, value), std::max(*high, value)};
    }
    std::mt19937_64 random(11);
    std::vector<double> ratios;
    ratios.reserve(resamples);
    for (unsigned r = 0; r < resamples; ++r) {
        double a = 0, b = 0;
        for (std::size_t i = 0; i < top.size(); ++i) {
            // One index picks both totals, so a turn's numerator stays with its own denominator
            // and a slowdown that hit both still cancels.
            const std::size_t k = static_cast<std::size_t>(random() % top.size());
            a += top[k];
            b += bottom[k];
        }
        ratios.push_back(a / b);
    }
    return {value, Percentile(ratios, 2.5), Percentile(ratios, 97.5)};
}

Estimate RatioOfPairedRatios(const std::vector<FrameSample>& numeratorA,
                             const std::vector<FrameSample>& denominatorA, std::size_t turnFramesA,
                             const std::vector<FrameSample>& numeratorB,
                             const std::vector<FrameSample>& denominatorB, std::size_t turnFramesB,
                             Figure figure, unsigned resamples, std::uint64_t seed) {
    std::vector<double> topA, bottomA, topB, bottomB;
    TurnTotals(numeratorA, denominatorA, figure, turnFramesA, &topA, &bottomA);
    TurnTotals(numeratorB, denominatorB, figure, turnFramesB, &topB, &bottomB);
    if (topA.empty() || topB.empty())
        return {};
    auto sum = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    const double value = (sum(topB) / sum(bottomB)) / (sum(topA) / sum(bottomA));
    std::mt19937_64 random(seed);
    // Captures `random` by reference, so successive calls continue one stream and the order of
    // calls is part of what a seed determines.
    auto resampled = [&](const std::vector<double>& top, const std::vector<double>& bottom) {
        double a = 0, b = 0;
        for (std::size_t i = 0; i < top.size(); ++i) {
            const std::size_t k = static_cast<std::size_t>(random() % top.size());
            a += top[k];
            b += bottom[k];
        }
        return a / b;
    };
    std::vector<double> ratios;
    ratios.reserve(resamples);
    for (unsigned r = 0; r < resamples; ++r) {
        // A is drawn in a statement of its own because C++ leaves the order of a division's
        // operands open. With both calls in one expression, the compiler could choose which run
        // draws first, and a seed would no longer fix the result.
        const double a = resampled(topA, bottomA);
        ratios.push_back(resampled(topB, bottomB) / a);
    }
    return {value, std::min(value, Percentile(ratios, 2.5)), std::max(value, Percentile(ratios, 97.5))};
}

std::vector<bool> BenjaminiHochberg(const std::vector<double>& p, double q) {
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indices rather than p-values, so that the answers can go back to the callers'
    // positions. A NaN in `p` would break the ordering std::sort requires.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::size_t discoveries = 0; // the largest rank k with p(k) <= q k / m
    // The scan must not stop at the first failure, since a later rank can still pass. With q =
    // 0.05, the values 0.01, 0.03, 0.04, 0.045 face limits 0.0125, 0.025, 0.0375, 0.05: ranks 2
    // and 3 fail, rank 4 passes, and all four are discoveries.
    for (std::size_t k = 1; k <= order.size(); ++k)
        if (p[order[k - 1]] <= q * static_cast<double>(k) / static_cast<double>(p.size()))
            discoveries = k;
    std::vector<bool> found(p.size(), false);
    for (std::size_t k = 0; k < discoveries; ++k)
        found[order[k]] = true;
    return found;
}

double MannWhitneyP(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty())
        return 1;
    std::vector<std::pair<double, int>> all;
    for (double x : a)
        all.push_back({x, 0});
    for (double x : b)
        all.push_back({x, 1});
    std::sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    const double n1 = static_cast<double>(a.size()), n2 = static_cast<double>(b.size()), n = n1 + n2;
    double rankSumA = 0, ties = 0;
    // Each pass handles one run of equal values, [i, j), whose members share a rank; otherwise the
    // arbitrary order of ties after the sort would change the rank sum.
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j].first == all[i].first)
            ++j;
        // For i = 2 and j = 5 the ranks are 3, 4 and 5, and (7 + 1) / 2 gives 4.
        const double rank = (static_cast<double>(i + j) + 1) / 2; // average of ranks i+1 .. j
        const double count = static_cast<double>(j - i);
        // A value without ties adds 0; a run of three adds 27 - 3 = 24.
        ties += count * count * count - count;
        for (std::size_t k = i; k < j; ++k)
            if (all[k].second == 0)
                rankSumA += rank;
        i = j;
    }
    // Subtracts the smallest rank sum `a` can have, so u is 0 when all of `a` lies below `b` and
    // n1 * n2 when all of it lies above.
    const double u = rankSumA - n1 * (n1 + 1) / 2;
    const double mean = n1 * n2 / 2;
    // Both sides have a value, so n is at least 2 and the divisor is not 0. If all values are
    // equal, the tie term comes to n + 1 and the variance to 0, which the next check answers with
    // 1.
    const double variance = n1 * n2 / 12 * ((n + 1) - ties / (n * (n - 1)));
    if (variance <= 0)
        return 1;
    // The continuity correction of 0.5 is held at 0, so a u within half a step of the mean gives z
    // = 0 and a p-value of 1.
    const double z = std::max(0.0, std::fabs(u - mean) - 0.5) / std::sqrt(variance);
    // erfc(z / sqrt(2)) is the normal probability of both tails beyond z: about 0.05 at z = 1.96.
    return std::erfc(z / std::sqrt(2.0));
}

Estimate BootstrapMedianRatio(const std::vector<double>& a, const std::vector<double>& b, unsigned resamples,
                              std::uint64_t seed, std::size_t blockA, std::size_t blockB) {
    if (a.empty() || b.empty())
        return {};
    // Median reorders these copies and the loop then reuses them as resample buffers; `a` and `b`
    // keep the order their blocks depend on.
    std::vector<double> sideA = a, sideB = b;
    const double medianA = Median(sideA), medianB = Median(sideB);
    if (medianA <= 0)
        return {};
    std::mt19937_64 random(seed);
    std::vector<double> ratios;
    ratios.reserve(resamples);
    for (unsigned r = 0; r < resamples; ++r) {
        ResampleBlocks(a, blockA, random, &sideA);
        ResampleBlocks(b, blockB, random, &sideB);
        const double m = Median(sideA);
        // A resample without a positive median for `a` is left out, so the percentiles may rest on
        // fewer than `resamples` ratios. Both sides are drawn before this check, so skipping one
        // does not shift the later draws.
        if (m > 0)
            ratios.push_back(Median(sideB) / m);
    }
    return {medianB / medianA, Percentile(ratios, 2.5), Percentile(ratios, 97.5)};
}

double GeometricMean(const std::vector<double>& values) {
    double sum = 0;
    std::size_t count = 0;
    for (double x : values)
        if (x > 0) {
            // Summing logarithms avoids the overflow a long product could reach. The divisor
            // counts the positive values alone: {2, 0, 8} gives 4.
            sum += std::log(x);
            ++count;
        }
    return count == 0 ? 0 : std::exp(sum / static_cast<double>(count));
}

} // namespace rova::bench
