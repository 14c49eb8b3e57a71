// A timeline is its title, a time axis in milliseconds from the frame's start, and one lane per thread
// that has a span of the frame; the frame's own span shades the main lane behind its steps. The rows'
// pairs come from the sweep's Deferred rows whose ROVA was traced.
#include "report/Timeline.h"

#include "base/Text.h"
#include "report/Plot.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace rova::bench {
namespace {

// Sizes in SVG units. Each lane takes kLane + kLaneGap = 18, so a timeline of n lanes is kTitle +
// 18n + 2 + kAxis = 18n + 52 high: 106 for three lanes. kAxis has to hold the tick labels and the
// axis title, whose baseline is 26 below the axis line.
constexpr double kLabelWidth = 64, kLane = 14, kLaneGap = 4, kTitle = 20, kAxis = 30, kLegend = 18;

struct Kind {
    const char* name;
    const char* colour;
};
// The main thread's steps in warm colours and its waits in orange, the workers' bands green, the device
// black: the kinds of loop/FrameTrace.h by their event names.
constexpr Kind kKinds[] = {{"app", "#cc79a7"},     {"clears", "#8c564b"}, {"record", "#0072b2"},
                           {"band", "#009e73"},    {"wait", "#e69f00"},   {"execute", "#56b4e9"},
                           {"present", "#d55e00"}, {"device", "#000000"}};

// An event name outside the table falls back to grey, so a new kind of event still shows, but
// without a legend entry. "frame" isn't in the table because TimelineSvg gives it its own fill.
const char* ColourOf(const std::string& name) {
    for (const Kind& kind : kKinds)
        if (name == kind.name)
            return kind.colour;
    return "#999999";
}

// The events point into the TraceProcess, which must outlive the lane and keep its event vectors
// unchanged.
struct Lane {
    std::string name;
    std::vector<const TraceEvent*> events;
};

// Lanes keep the order of process.threads. A thread with no event in this frame gets no lane, so
// two frames of one process can differ in height.
std::vector<Lane> LanesOf(const TraceProcess& process, std::uint32_t frame) {
    std::vector<Lane> lanes;
    for (const TraceThread& thread : process.threads) {
        Lane lane{thread.name, {}};
        for (const TraceEvent& event : thread.events)
            if (event.frame == frame)
                lane.events.push_back(&event);
        if (!lane.events.empty())
            lanes.push_back(std::move(lane));
    }
    return lanes;
}

// `fill` and `extra` go into the tag verbatim: `extra` must start with a space, and its values
// must already be escaped.
std::string Rect(double x, double y, double w, double h, const char* fill, const std::string& extra) {
    return "<rect x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" width=\"" + SvgNumber(w) +
           "\" height=\"" + SvgNumber(h) + "\" fill=\"" + fill + "\"" + extra + "/>";
}

std::string LegendSvg(double x, double y) {
    std::string svg;
    for (const Kind& kind : kKinds) {
        svg += "<g class=\"legend-entry\" data-label=\"" + std::string(kind.name) + "\">" +
               Rect(x, y - 9, 10, 10, kind.colour, "") + "<text x=\"" + SvgNumber(x + 14) + "\" y=\"" +
               SvgNumber(y) + "\" font-size=\"11\">" + kind.name + "</text></g>\n";
        // The text's width is estimated at 6.4 per character; the 22 covers the square, the space
        // before the text and the gap to the next entry. "record" advances x by 22 + 38.4 = 60.4.
        x += 22 + 6.4 * static_cast<double>(std::string(kind.name).size());
    }
    return svg;
}

// The traced frame to picture: the last, the furthest from the idle gap before the turn.
bool LastFrame(const TraceProcess& process, std::uint32_t* frame) {
    // *frame is read only once `found` is true, so the caller's initial value has no influence,
    // and it stays untouched when there is no "frame" event.
    bool found = false;
    for (const TraceThread& thread : process.threads)
        for (const TraceEvent& event : thread.events)
            if (event.name == "frame" && (!found || event.frame > *frame)) {
                *frame = event.frame;
                found = true;
            }
    return found;
}

// rfind from position 0 can only match at the start, which makes it a prefix test. The first match
// wins; the pointer is into the row.
const TraceProcess* RovaTrace(const Row& row) {
    for (const TraceProcess& process : row.trace)
        if (process.name.rfind("ROVA ", 0) == 0)
            return &process;
    return nullptr;
}

} // namespace

std::string TimelineSvg(const TraceProcess& process, std::uint32_t frame, const std::string& title, double x,
                        double y, double width, double* height) {
    const std::vector<Lane> lanes = LanesOf(process, frame);
    // Any first event replaces both sentinels. The origin is the earliest begin in any lane, which
    // need not be the main thread's.
    double start = 1e300, end = -1e300;
    for (const Lane& lane : lanes)
        for (const TraceEvent* event : lane.events) {
            start = std::min(start, event->beginUs);
            end = std::max(end, event->beginUs + event->durationUs);
        }
    // Without lanes the sentinels would give a negative span, hence the fixed 1 ms. The floor of
    // 1e-3 ms keeps the axis from having zero length, by which X divides.
    const double spanMs = lanes.empty() ? 1 : std::max(1e-3, (end - start) / 1e3);
    // The axis ends on a whole step: a span of 7.3 ms with a step of 2 gives ceil(3.65) * 2 = 8
    // ms. The 1e-9 keeps rounding noise in an exact multiple from adding an empty step.
    const double step = NiceStep(spanMs), axisMs = std::ceil(spanMs / step - 1e-9) * step;
    const double plotLeft = x + kLabelWidth, plotWidth = width - kLabelWidth - 8;
    auto X = [&](double us) { return plotLeft + (us - start) / 1e3 / axisMs * plotWidth; };
    std::string svg = "<g class=\"timeline\" data-title=\"" + SvgEscape(title) + "\">\n<text x=\"" +
                      SvgNumber(x) + "\" y=\"" + SvgNumber(y + 14) +
                      "\" font-weight=\"bold\" font-size=\"12\">" + SvgEscape(title) + "</text>\n";
    double laneY = y + kTitle;
    for (const Lane& lane : lanes) {
        svg += "<text class=\"lane-label\" x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(laneY + 11) +
               "\" font-size=\"11\">" + SvgEscape(lane.name) + "</text>\n";
        // The frame's own span first, so that its steps are drawn over it.
        std::vector<const TraceEvent*> events = lane.events;
        // Stable, so that the remaining events keep their recorded order and overlapping ones are
        // painted in that order.
        std::stable_partition(events.begin(), events.end(),
                              [](const TraceEvent* e) { return e->name == "frame"; });
        for (const TraceEvent* event : events) {
            const bool whole = event->name == "frame";
            // A very short span would vanish: 1 us on an 8 ms axis 400 wide is 0.05, so it is
            // widened to 0.8. Widths this small no longer show the duration.
            const double w = std::max(0.8, event->durationUs / 1e3 / axisMs * plotWidth);
            svg += Rect(X(event->beginUs), laneY, w, kLane, whole ? "#dddddd" : ColourOf(event->name),
                        " class=\"span\" data-name=\"" + SvgEscape(event->name) + "\" data-lane=\"" +
                            SvgEscape(lane.name) + "\"") +
                   "\n";
        }
        laneY += kLane + kLaneGap;
    }
    const double axisY = laneY + 2;
    svg += "<line x1=\"" + SvgNumber(plotLeft) + "\" x2=\"" + SvgNumber(plotLeft + plotWidth) + "\" y1=\"" +
           SvgNumber(axisY) + "\" y2=\"" + SvgNumber(axisY) + "\" stroke=\"#999\"/>\n";
    // v accumulates rounding errors; the half step of slack keeps the last tick from being lost,
    // and the label is rounded back to a multiple of the step.
    for (double v = 0; v <= axisMs + step / 2; v += step) {
        const double tx = plotLeft + v / axisMs * plotWidth;
        svg += "<text class=\"tick\" x=\"" + SvgNumber(tx) + "\" y=\"" + SvgNumber(axisY + 13) +
               "\" text-anchor=\"middle\" font-size=\"10\">" + TickLabel(std::round(v / step) * step) +
               "</text>\n";
    }
    svg += "<text class=\"axis-title\" x=\"" + SvgNumber(plotLeft + plotWidth) + "\" y=\"" +
           SvgNumber(axisY + 26) +
           "\" text-anchor=\"end\" font-size=\"11\">ms from the frame's start</text>\n</g>\n";
    *height = axisY + kAxis - y;
    return svg;
}

std::string TimelinesSvg(const SweepResult& result, double y, double left, double columnWidth, double gap,
                         double* height) {
    // The Deferred rows of each group by T, in the sweep's order of groups.
    using Group = std::tuple<Target, unsigned, Method, bool>;
    // `groups` sorts by key, so `order` records each group's first appearance in the sweep.
    std::vector<Group> order;
    std::map<Group, std::map<unsigned, const Row*>> groups;
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        // Every row that gets past this has a ROVA trace, which the dereference of RovaTrace
        // further down relies on.
        if (c.mode != Mode::Deferred || RovaTrace(row) == nullptr)
            continue;
        const Group group{c.target, c.n, c.method, c.burn};
        if (groups.find(group) == groups.end())
            order.push_back(group);
        // If a group has two rows with the same T, the later one replaces the earlier.
        groups[group][c.threads] = &row;
    }
    const double top = y;
    std::string svg;
    for (const Group& group : order) {
        const std::map<unsigned, const Row*>& byThreads = groups[group];
        // The inner map is sorted by T, so begin() is the smallest and rbegin() the largest. A
        // group with a single T gets one picture instead of the same one twice.
        std::vector<const Row*> pictured{byThreads.begin()->second};
        if (byThreads.size() > 1)
            pictured.push_back(byThreads.rbegin()->second);
        double tallest = 0;
        // The column follows from i, so a process without a "frame" event leaves its column blank
        // and the other stays in place.
        for (std::size_t i = 0; i < pictured.size(); ++i) {
            const TraceProcess& process = *RovaTrace(*pictured[i]);
            std::uint32_t frame = 0;
            if (!LastFrame(process, &frame))
                continue;
            double h = 0;
            svg += TimelineSvg(process, frame, process.name,
                               left + (columnWidth + gap) * static_cast<double>(i), y, columnWidth, &h);
            tallest = std::max(tallest, h);
        }
        // Both columns advance by the taller one, since the larger T usually has more lanes.
        y += tallest + gap;
    }
    // Reached both when no row qualified and when no trace held a whole frame.
    if (svg.empty()) {
        *height = 0;
        return "";
    }
    // The timelines were laid out from `top` as if there were no heading; the translate moves them
    // down by 20 + 18 + 8 = 46 to make room. *height adds the same 46, so the two sums must change
    // together.
    svg =
        "<text class=\"timelines-title\" x=\"" + SvgNumber(left) + "\" y=\"" + SvgNumber(top + 14) +
        "\" font-weight=\"bold\" font-size=\"14\">One traced frame of ROVA per row, T = 1 and the largest T "
        "(--trace)</text>\n" +
        LegendSvg(left, top + 34) + "<g transform=\"translate(0 " + SvgNumber(kTitle + kLegend + 8) +
        ")\">\n" + svg + "</g>\n";
    *height = y - top + kTitle + kLegend + 8;
    return svg;
}

} // namespace rova::bench
