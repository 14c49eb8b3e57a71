// Hand-written SVG. A panel is a plot area with two titled axes (linear from zero, logarithmic, or named
// categories), its series clipped to the area, and its legend below it; ticks are round values (1, 2, 2.5
// or 5 times a power of ten; 1, 2 and 5 per decade on a log axis). The classes "panel", "panel-title",
// "axis-title", "series" and "legend-entry" name the structure, which the tests read.
#include "report/Plot.h"

#include "report/Timeline.h"

#include "base/Text.h"
#include "judge/Score.h"
#include "stats/Statistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace rova::bench {

std::string SvgNumber(double value) {
    return FormatFixed(value, 1);
}

// One pass over the bytes, so the ampersand of an entity just written is not escaped again. Bytes
// above ASCII go through unchanged, which keeps UTF-8 text intact. The apostrophe is not escaped,
// so attributes holding this text must be quoted with double quotes, as they are here.
std::string SvgEscape(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '&'   ? "&amp;"
               : c == '<' ? "&lt;"
               : c == '>' ? "&gt;"
               : c == '"' ? "&quot;"
                          : std::string(1, c);
    return out;
}

// The fewest decimals that write the value exactly: ticks are round, so that is at most a few.
std::string TickLabel(double value) {
    // Tries 0 to 5 decimals and takes the first that gives the value back within a tolerance of
    // 1e-9, relative above 1. For 0.25, no decimals gives 0 and one gives 0.3, so two are used:
    // "0.25". The tolerance absorbs the rounding error of ticks computed as multiples of a step.
    for (int decimals = 0; decimals < 6; ++decimals) {
        const double scale = std::pow(10, decimals);
        if (std::abs(std::round(value * scale) / scale - value) <= 1e-9 * std::max(1.0, std::abs(value)))
            return FormatFixed(value, decimals);
    }
    // A value that needs more than five decimals is cut to three significant digits, which bounds
    // the label's length.
    return FormatSignificant(value, 3);
}

// The tick step nearest range / 5 among 1, 2, 2.5 and 5 times a power of ten.
double NiceStep(double range) {
    // The range must be positive, as its logarithm is taken; LinearTicks sees to that for its own
    // calls. The result is the smallest candidate not below range / 5, so a range takes at most
    // five steps: 60 gives raw = 12 and power = 10, 10 is too small, and the step is 20.
    const double raw = range / 5, power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (raw <= m * power)
            return m * power;
    // Reached when raw lies between 5 and 10 times the power: a range of 30 gives raw = 6, and the
    // step is 10.
    return 10 * power;
}

namespace {

// Pixels. The margins hold the tick labels and axis titles, which lie outside the plot area; a
// panel is 72 + 420 + 24 = 516 wide.
constexpr double kPlotWidth = 420, kPlotHeight = 230, kLeft = 72, kRight = 24, kTop = 34, kBottom = 50;
constexpr double kPanelWidth = kLeft + kPlotWidth + kRight, kLegendRow = 17, kGap = 16;
constexpr double kCharWidth = 6.4; // of the 11-pixel legend text, for fitting its columns

// Eight colours told apart in colour-blind vision too, and eight dashes: series i takes colour i % 8 and
// dash (i + i / 8) % 8, so no two of the first 64 look alike. Guides (30 fps, lean = 1) are grey.
const char* const kColours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                "#e69f00", "#56b4e9", "#000000", "#8c564b"};
const char* const kDashes[] = {"none", "8,4", "2,3", "10,3,2,3", "4,4", "12,3,3,3,3,3", "1,5", "6,2"};
const char* const kGuideColour = "#888888";
const char* const kGuideDash = "3,3";

struct Point {
    // In the units of the x axis: a number, or a category's index, which Dodge then shifts by a
    // fraction.
    double x = 0;
    // Low and high both at zero mean that there is no interval, and Bar then draws nothing.
    Estimate y;
};

struct Series {
    explicit Series(std::string label = "") : label(std::move(label)) {}

    std::string label;
    std::vector<Point> points; // joined in x order, each with its interval as a bar
    std::vector<Point> alone;  // drawn as markers with bars, not joined (Immediate beside the T axis)
    bool band = false;         // the interval as a band along the line instead of bars
    bool guide = false;        // a reference curve: grey, no markers
    bool markersOnly = false;
    // Empty until AssignStyles fills them, which has to happen before a Canvas draws the series.
    std::string colour, dash;
};

struct Axis {
    std::string title;
    bool log = false;
    std::vector<std::string> categories; // non-empty: x is the category's index
    // The two ends must differ, since Canvas divides by their distance; on a log axis both must be
    // positive too.
    double lo = 0, hi = 1;
    std::vector<double> ticks;
};

struct Panel {
    std::string title;
    Axis x, y;
    std::vector<Series> series;
};

// Fits a linear axis from zero to the first multiple of the step at or above `top`. For 108 the
// step is 25 and the axis ends at 125, with six ticks from 0. A `top` of zero or less becomes 1,
// so that an axis without data still has a length.
void LinearTicks(Axis* axis, double top) {
    top = top > 0 ? top : 1;
    const double step = NiceStep(top);
    axis->lo = 0;
    // The small subtraction keeps a `top` that is already a multiple of the step from gaining one
    // more step when the division lands a hair above the whole number.
    axis->hi = std::ceil(top / step - 1e-9) * step;
    axis->ticks.clear();
    // Half a step of slack keeps the last tick although v gathers rounding error on the way, and
    // each tick is then rounded back to an exact multiple of the step.
    for (double v = 0; v <= axis->hi + step / 2; v += step)
        axis->ticks.push_back(std::round(v / step) * step);
}

// Logarithms need a positive range of some length, so a `low` of zero or less becomes 1 and `high`
// is raised to at least 1.5 times `low`.
void LogTicks(Axis* axis, double low, double high) {
    low = low > 0 ? low : 1;
    high = std::max(high, low * 1.5);
    axis->log = true;
    // The nine mantissas are the second try, for a range too short for 1, 2 and 5. From 20 to 45
    // the first pass finds 20 alone; the second finds 20, 30 and 40. What the second pass finds is
    // kept even when it is fewer than three.
    for (const std::vector<double>& mantissas : {std::vector<double>{1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
        axis->ticks.clear();
        for (double power = std::pow(10, std::floor(std::log10(low))); power <= high; power *= 10)
            for (double m : mantissas)
                if (m * power >= low && m * power <= high)
                    axis->ticks.push_back(m * power);
        if (axis->ticks.size() >= 3)
            break;
    }
    // A range such as 1.1 to 1.65 holds no tick in either pass, hence the tests before front() and
    // back(). Ticks lie within the range, so the axis ends at `low` and `high` themselves, not at
    // round values.
    axis->lo = std::min(low, axis->ticks.empty() ? low : axis->ticks.front());
    axis->hi = std::max(high, axis->ticks.empty() ? high : axis->ticks.back());
}

// Category i sits at x = i with half a unit of room on either side: three names span -0.5 to 2.5.
// At least one name is needed, or the axis would have no length. The numeric ticks stay empty, so
// Axes labels the categories alone.
void Categories(Axis* axis, std::vector<std::string> names) {
    axis->categories = std::move(names);
    axis->lo = -0.5;
    axis->hi = static_cast<double>(axis->categories.size()) - 0.5;
}

// The value axis from every series' intervals.
void FitValueAxis(Panel* panel, bool log) {
    double low = 0, high = 0;
    bool first = true;
    for (const Series& s : panel->series)
        for (const std::vector<Point>* list : {&s.points, &s.alone})
            for (const Point& p : *list) {
                // A guide does not stretch the axis; the clip path cuts it off where it leaves the
                // plot area.
                if (s.guide)
                    continue;
                // Without an interval, low is 0 and would drag a log axis towards zero, so the
                // value takes its place.
                const double l = p.y.low > 0 ? p.y.low : p.y.value, h = std::max(p.y.high, p.y.value);
                low = first ? l : std::min(low, l);
                high = first ? h : std::max(high, h);
                first = false;
            }
    // The factors leave room between the outermost bars and the frame. The linear axis begins at
    // zero and needs only the high end. With no points both ends are 0, which LogTicks and
    // LinearTicks replace by a range of their own.
    if (log)
        LogTicks(&panel->y, low / 1.15, high * 1.15);
    else
        LinearTicks(&panel->y, high * 1.08);
}

// On a category axis, the series' points side by side around each category, so that bars do not cover
// each other.
void Dodge(Panel* panel) {
    // The shifts are centred on the category: three series move by -0.07, 0 and +0.07. Up to 15
    // series span less than one unit and so stay clear of the next category's. The shift is added
    // to x, so this runs once per panel, after its data series are in and before a guide that must
    // keep its place.
    const double count = static_cast<double>(panel->series.size());
    for (std::size_t i = 0; i < panel->series.size(); ++i)
        for (std::vector<Point>* list : {&panel->series[i].points, &panel->series[i].alone})
            for (Point& p : *list)
                p.x += (static_cast<double>(i) - (count - 1) / 2) * 0.07;
}

void AssignStyles(Panel* panel) {
    std::size_t i = 0;
    for (Series& s : panel->series) {
        // Guides do not use up an index, so adding one leaves the colours of the data series as
        // they were.
        if (s.guide) {
            s.colour = kGuideColour;
            s.dash = kGuideDash;
            continue;
        }
        s.colour = kColours[i % 8];
        // Series 8 has the colour of series 0 but dash (8 + 1) % 8 = 1: each round of eight
        // colours moves the dashes on by one.
        s.dash = kDashes[(i + i / 8) % 8];
        ++i;
    }
}

// Draws one panel with its top left corner at (x0, y0). It keeps a reference, so the panel must
// outlive it, with its axes fitted and its styles assigned. `id` must be unique in the whole
// document, as it names the clip path that the series refer to.
class Canvas {
public:
    Canvas(const Panel& panel, double x0, double y0, int id) : panel(panel), x0(x0), y0(y0), id(id) {}

    std::string Draw() const;
    static double Height(const Panel& panel) { return kTop + kPlotHeight + kBottom + LegendHeight(panel); }

private:
    static std::size_t LegendColumns(const Panel& panel);
    static double LegendHeight(const Panel& panel) {
        // Rounded up to whole rows: five series in two columns take three rows, 3 x 17 + 8 = 59
        // pixels. Legend takes its columns from the same function, so the entries fit the height
        // reserved here.
        const std::size_t columns = LegendColumns(panel);
        return static_cast<double>((panel.series.size() + columns - 1) / columns) * kLegendRow + 8;
    }
    // Linear whatever the axis's `log` says: the x axes built here are linear or categories. An x
    // outside the axis gives a coordinate outside the area, which the clip path hides.
    double X(double x) const {
        return x0 + kLeft + (x - panel.x.lo) / (panel.x.hi - panel.x.lo) * kPlotWidth;
    }
    double Y(double v) const {
        const Axis& a = panel.y;
        // The logarithm of zero does not exist, so a value is held at a thousandth of the axis's
        // low end. That is three decades below the frame, where the clip path hides it: a bar with
        // a low bound of 0 simply runs out at the bottom.
        const double share = a.log ? (std::log10(std::max(v, a.lo * 1e-3)) - std::log10(a.lo)) /
                                         (std::log10(a.hi) - std::log10(a.lo))
                                   : (v - a.lo) / (a.hi - a.lo);
        // SVG's y grows downwards, so the low end of the axis takes the larger coordinate.
        return y0 + kTop + kPlotHeight * (1 - share);
    }
    std::string Axes() const;
    std::string SeriesSvg(const Series& s) const;
    std::string Bar(const Point& p) const;
    std::string Legend() const;

    const Panel& panel;
    double x0, y0;
    int id;
};

std::string Canvas::Axes() const {
    const double left = x0 + kLeft, top = y0 + kTop, bottom = top + kPlotHeight;
    std::string svg = "<text class=\"panel-title\" x=\"" + SvgNumber(left) + "\" y=\"" + SvgNumber(y0 + 18) +
                      "\" font-weight=\"bold\">" + SvgEscape(panel.title) + "</text>\n";
    svg += "<rect x=\"" + SvgNumber(left) + "\" y=\"" + SvgNumber(top) + "\" width=\"" +
           SvgNumber(kPlotWidth) + "\" height=\"" + SvgNumber(kPlotHeight) +
           "\" fill=\"none\" stroke=\"#999\"/>\n";
    // Grid line and label of each value tick. Draw puts the axes before the series, so the grid
    // lies beneath the curves.
    for (double v : panel.y.ticks)
        svg += "<line x1=\"" + SvgNumber(left) + "\" x2=\"" + SvgNumber(left + kPlotWidth) + "\" y1=\"" +
               SvgNumber(Y(v)) + "\" y2=\"" + SvgNumber(Y(v)) +
               "\" stroke=\"#e4e4e4\"/>\n<text class=\"tick\" x=\"" + SvgNumber(left - 6) + "\" y=\"" +
               SvgNumber(Y(v) + 4) + "\" text-anchor=\"end\" font-size=\"11\">" + TickLabel(v) + "</text>\n";
    struct Tick {
        double x;
        std::string label;
        // Becomes the label's class in the SVG, which tells a category's name from a number.
        const char* kind;
    };
    // Categories and numeric ticks go through one list. An axis has only one of the two, since
    // Categories leaves the ticks alone and LinearTicks leaves the categories empty.
    std::vector<Tick> xTicks;
    for (std::size_t i = 0; i < panel.x.categories.size(); ++i)
        xTicks.push_back({static_cast<double>(i), panel.x.categories[i], "category"});
    for (double v : panel.x.ticks)
        xTicks.push_back({v, TickLabel(v), "tick"});
    for (const Tick& t : xTicks)
        svg += "<line x1=\"" + SvgNumber(X(t.x)) + "\" x2=\"" + SvgNumber(X(t.x)) + "\" y1=\"" +
               SvgNumber(bottom) + "\" y2=\"" + SvgNumber(bottom + 4) +
               "\" stroke=\"#999\"/>\n<text class=\"" + t.kind + "\" x=\"" + SvgNumber(X(t.x)) + "\" y=\"" +
               SvgNumber(bottom + 16) + "\" text-anchor=\"middle\" font-size=\"11\">" + SvgEscape(t.label) +
               "</text>\n";
    svg += "<text class=\"axis-title\" x=\"" + SvgNumber(left + kPlotWidth / 2) + "\" y=\"" +
           SvgNumber(bottom + 34) + "\" text-anchor=\"middle\" font-size=\"12\">" + SvgEscape(panel.x.title) +
           "</text>\n";
    const double middle = top + kPlotHeight / 2;
    svg += "<text class=\"axis-title\" x=\"" + SvgNumber(x0 + 16) + "\" y=\"" + SvgNumber(middle) +
           "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 " + SvgNumber(x0 + 16) + " " +
           SvgNumber(middle) + ")\">" + SvgEscape(panel.y.title) + "</text>\n";
    return svg;
}

// A vertical line from low to high with a cap 6 pixels wide at each end. The colour is inherited
// from the series' group; the dash is reset, as a dashed bar this short would be hard to read.
std::string Canvas::Bar(const Point& p) const {
    if (p.y.low <= 0 && p.y.high <= 0)
        return "";
    const std::string x = SvgNumber(X(p.x)), low = SvgNumber(Y(p.y.low)), high = SvgNumber(Y(p.y.high));
    return "<path class=\"interval\" d=\"M" + x + " " + low + "V" + high + "M" + SvgNumber(X(p.x) - 3) + " " +
           low + "h6M" + SvgNumber(X(p.x) - 3) + " " + high + "h6\" stroke-dasharray=\"none\"/>\n";
}

std::string Canvas::SeriesSvg(const Series& s) const {
    std::string svg = "<g class=\"series\" data-label=\"" + SvgEscape(s.label) + "\" stroke=\"" + s.colour +
                      "\" stroke-dasharray=\"" + s.dash + "\" stroke-width=\"" + (s.guide ? "1.2" : "2") +
                      "\" fill=\"none\">\n";
    // A copy, since the points come in the order of the rows and have to be sorted by x before
    // they are joined.
    std::vector<Point> points = s.points;
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    // The polygon runs along the high ends from left to right and back along the low ends, so it
    // needs two points; a band series with a single point gets a bar below instead.
    if (s.band && points.size() >= 2) {
        std::string outline;
        for (const Point& p : points)
            outline += SvgNumber(X(p.x)) + "," + SvgNumber(Y(p.y.high)) + " ";
        for (auto p = points.rbegin(); p != points.rend(); ++p)
            outline += SvgNumber(X(p->x)) + "," + SvgNumber(Y(p->y.low)) + " ";
        svg += "<polygon class=\"band\" points=\"" + outline + "\" fill=\"" + s.colour +
               "\" fill-opacity=\"0.15\" stroke=\"none\"/>\n";
    }
    if (!s.markersOnly && points.size() >= 2) {
        std::string line;
        for (const Point& p : points)
            line += SvgNumber(X(p.x)) + "," + SvgNumber(Y(p.y.value)) + " ";
        svg += "<polyline points=\"" + line + "\"/>\n";
    }
    const std::vector<Point>* lists[] = {&points, &s.alone};
    for (const std::vector<Point>* list : lists)
        for (const Point& p : *list) {
            if (s.guide)
                continue;
            // Points of a drawn band already show their interval. Those in `alone` are not part of
            // the band and keep their bars.
            if (!s.band || list == &s.alone || points.size() < 2)
                svg += Bar(p);
            // The diamond starts 5 pixels above the value and goes round through right, bottom and
            // left, so its centre is on the value.
            svg += s.markersOnly
                       ? "<path d=\"M" + SvgNumber(X(p.x)) + " " + SvgNumber(Y(p.y.value) - 5) +
                             "l5 5l-5 5l-5 -5z\" fill=\"" + s.colour + "\" stroke-dasharray=\"none\"/>\n"
                       : "<circle cx=\"" + SvgNumber(X(p.x)) + "\" cy=\"" + SvgNumber(Y(p.y.value)) +
                             "\" r=\"3\" fill=\"" + s.colour + "\" stroke=\"none\"/>\n";
        }
    return svg + "</g>\n";
}

// As many columns of legend entries as the longest label lets fit across the panel.
std::size_t Canvas::LegendColumns(const Panel& panel) {
    std::size_t longest = 1;
    for (const Series& s : panel.series)
        longest = std::max(longest, s.label.size());
    // The line sample and the gaps take 34 pixels beside the text. With a longest label of 24
    // bytes an entry is 34 + 153.6 = 187.6 wide, and two fit into 492.
    const double entry = 34 + kCharWidth * static_cast<double>(longest);
    // At least one column, however long the label: LegendHeight and Legend divide by this number.
    return std::max<std::size_t>(1, static_cast<std::size_t>((kLeft + kPlotWidth) / entry));
}

std::string Canvas::Legend() const {
    const std::size_t columns = LegendColumns(panel);
    const double width = (kLeft + kPlotWidth) / static_cast<double>(columns);
    std::string svg;
    for (std::size_t i = 0; i < panel.series.size(); ++i) {
        const Series& s = panel.series[i];
        // Entries fill row after row: with two columns, entry 3 is in the second column of the
        // second row.
        const double x = x0 + 8 + width * static_cast<double>(i % columns);
        const double y =
            y0 + kTop + kPlotHeight + kBottom + kLegendRow * static_cast<double>(i / columns) + 4;
        svg += "<g class=\"legend-entry\" data-label=\"" + SvgEscape(s.label) + "\" stroke=\"" + s.colour +
               "\" stroke-dasharray=\"" + s.dash + "\">\n<line x1=\"" + SvgNumber(x) + "\" x2=\"" +
               SvgNumber(x + 26) + "\" y1=\"" + SvgNumber(y) + "\" y2=\"" + SvgNumber(y) +
               "\" stroke-width=\"2\"/>\n<text x=\"" + SvgNumber(x + 32) + "\" y=\"" + SvgNumber(y + 4) +
               "\" font-size=\"11\" stroke=\"none\">" + SvgEscape(s.label) + "</text>\n</g>\n";
    }
    return svg;
}

// Axes and legend stay outside the clipped group, because their text lies beyond the plot area;
// only the series are clipped.
std::string Canvas::Draw() const {
    std::string svg = "<g class=\"panel\" data-title=\"" + SvgEscape(panel.title) +
                      "\">\n<clipPath id=\"area" + std::to_string(id) + "\"><rect x=\"" +
                      SvgNumber(x0 + kLeft) + "\" y=\"" + SvgNumber(y0 + kTop) + "\" width=\"" +
                      SvgNumber(kPlotWidth) + "\" height=\"" + SvgNumber(kPlotHeight) + "\"/></clipPath>\n" +
                      Axes() + "<g clip-path=\"url(#area" + std::to_string(id) + ")\">\n";
    for (const Series& s : panel.series)
        svg += SeriesSvg(s);
    return svg + "</g>\n" + Legend() + "</g>\n";
}

// --- The questions -------------------------------------------------------------------------------------

std::vector<const Row*> RowsOf(const SweepResult& result, Target target, bool burnOff) {
    // Pointers into result.rows, in the order of the rows, so they hold only while the result is
    // unchanged. `burnOff` drops the rows with Burn CPU; without it both kinds are returned.
    std::vector<const Row*> rows;
    for (const Row& row : result.rows)
        if (row.combination.target == target && (!burnOff || !row.combination.burn))
            rows.push_back(&row);
    return rows;
}

std::string WithBurn(const std::string& text, bool burn) {
    return burn ? text + ", Burn CPU" : text;
}

// fps against T, a series per N (and Burn CPU), for one method; Immediate at the left of the T axis.
Panel FpsAgainstThreads(const SweepResult& result, Target target, Method method) {
    Panel panel;
    panel.title = std::string(TargetName(target)) + ": fps against T, per N (" + MethodName(method) + ")";
    // Taken from the Deferred rows of every method, not just this one, so that the panels of a
    // target share the same T axis. The set sorts the counts and drops repeats.
    std::set<unsigned> threads;
    for (const Row* row : RowsOf(result, target, false))
        if (row->combination.mode == Mode::Deferred)
            threads.insert(row->combination.threads);
    std::vector<std::string> names{"Immediate"};
    for (unsigned t : threads)
        names.push_back("T=" + std::to_string(t));
    Categories(&panel.x, names);
    panel.x.title = "threads recording Deferred command lists (Immediate: the main thread alone)";
    panel.y.title = "frames per second (log scale)";
    // The map's key puts the series in order of N, each N without Burn CPU before the same N with
    // it.
    std::map<std::pair<unsigned, bool>, Series> byN;
    for (const Row* row : RowsOf(result, target, false)) {
        const Combination& c = row->combination;
        if (c.method != method)
            continue;
        Series& s = byN[{c.n, c.burn}];
        s.label = WithBurn("N=" + std::to_string(c.n), c.burn);
        // Category 0 is Immediate, so thread counts start at 1: with 1, 2 and 4 threads, T=4 is at
        // x = 3. The search finds the count, as the set was filled from the same rows.
        const double x =
            c.mode == Mode::Immediate
                ? 0
                : static_cast<double>(std::distance(threads.begin(), threads.find(c.threads)) + 1);
        (c.mode == Mode::Immediate ? s.alone : s.points).push_back({x, row->Rova().fps});
    }
    for (auto& [key, s] : byN)
        panel.series.push_back(std::move(s));
    Dodge(&panel);
    FitValueAxis(&panel, true);
    return panel;
}

Estimate DrawsOf(const SubjectResult& subject, unsigned n) {
    // Multiplied as doubles, which avoids overflow of the unsigned product. N is fixed, so the
    // interval scales by the same factor: 100 fps at N = 64 are 4096 x 100 = 409600 draws per
    // second.
    const double draws = static_cast<double>(n) * n;
    return {subject.fps.value * draws, subject.fps.low * draws, subject.fps.high * draws};
}

Estimate InMillions(const Estimate& e) {
    return {e.value / 1e6, e.low / 1e6, e.high / 1e6};
}

// Draws per second against N: each mode and method at its best per N, lean, the 30 fps curve and the
// score's points on it.
Panel DrawsAgainstN(const SweepResult& result, Target target, const Score* score) {
    Panel panel;
    panel.title = std::string(TargetName(target)) + ": draws per second against N (Burn CPU off)";
    panel.x.title = "N, cubes per side (N x N draws a frame)";
    panel.y.title = "million draws per second";
    // label -> N -> the best row's figure, the labels in the order Immediate, Deferred, lean
    std::vector<std::pair<std::string, std::map<unsigned, Estimate>>> best;
    // Finds the label's map or appends a new one, so labels keep the order of their first use. Use
    // the reference at once: the next append may move the vector's elements.
    auto of = [&](const std::string& label) -> std::map<unsigned, Estimate>& {
        for (auto& [name, byN] : best)
            if (name == label)
                return byN;
        return best.emplace_back(label, std::map<unsigned, Estimate>{}).second;
    };
    unsigned largest = 1;
    // The mode is the outer loop so that Immediate's labels come before Deferred's whatever the
    // order of the rows.
    for (Mode mode : {Mode::Immediate, Mode::Deferred})
        for (const Row* row : RowsOf(result, target, true)) {
            const Combination& c = row->combination;
            if (c.mode != mode)
                continue;
            largest = std::max(largest, c.n);
            const Estimate figure = InMillions(DrawsOf(row->Rova(), c.n));
            auto [at, fresh] =
                of(std::string(mode == Mode::Immediate ? "Immediate, " : "Deferred at best T, ") +
                   MethodName(c.method))
                    .insert({c.n, figure});
            // The first row of an N is inserted and a later one replaces it only with a higher
            // value, interval included. For Deferred this picks the best T.
            if (!fresh && figure.value > at->second.value)
                at->second = figure;
        }
    // Here insert alone decides, so the first row with a lean result gives the figure for its N
    // and later ones are ignored.
    for (const Row* row : RowsOf(result, target, true))
        if (const SubjectResult* lean = row->Find(SubjectKind::Lean))
            of("raw Vulkan, same frames (one thread)")
                .insert({row->combination.n, InMillions(DrawsOf(*lean, row->combination.n))});
    for (const auto& [label, byN] : best) {
        Series s{label};
        s.band = true;
        for (const auto& [n, figure] : byN)
            s.points.push_back({static_cast<double>(n), figure});
        panel.series.push_back(std::move(s));
    }
    Series marks{"API overhead: the peak draws/s where 30 fps holds"};
    marks.markersOnly = true;
    // Without a score this runs over an empty list, and the series of marks is left out.
    for (const TargetScore& t : score ? score->targets : std::vector<TargetScore>{})
        for (const OverheadSearch& search : t.searches)
            if (const Probe* peak = search.Peak(); t.target == target && peak != nullptr) {
                marks.points.push_back({static_cast<double>(peak->n), InMillions(peak->DrawsPerSecond())});
                // The search may have gone beyond the N of the rows; the x axis has to reach its
                // peak too.
                largest = std::max(largest, peak->n);
            }
    if (!marks.points.empty())
        panel.series.push_back(marks);
    FitValueAxis(&panel, false);
    LinearTicks(&panel.x, largest);
    Series curve{"30 fps: 30 x N x N draws/s"};
    curve.guide = true;
    // 64 straight pieces are enough to look like a curve. At N = 100 it stands at 30 x 10000 / 1e6
    // = 0.3 million. It is added after the value axis is fitted, and comes last in the legend.
    for (double n = 0; n <= panel.x.hi; n += panel.x.hi / 64)
        curve.points.push_back({n, {30 * n * n / 1e6, 0, 0}});
    panel.series.push_back(curve);
    return panel;
}

// The other subject's fps over lean's, from the row's paired turns (lean's frame time over the other's).
Estimate OverLean(const Row& row, const SubjectResult& lean, const SubjectResult& other) {
    return PairedRatio(lean.samples, other.samples, Figure::FrameTime, row.turnFrames);
}

// The rungs drawn beside ROVA over the lean rung, in the legend's order.
struct Rung {
    SubjectKind kind;
    const char* label;
};
// Rung i belongs to series[i + 1] below, behind ROVA at 0.
constexpr Rung kRungsBesideLean[] = {{SubjectKind::Push, "push constants, raw Vulkan"},
                                     {SubjectKind::Instanced, "one instanced draw, raw Vulkan"}};

// ROVA and the ladder over the lean rung, from the rows that hold the whole ladder (the first of each N).
Panel BesideTheLadder(const SweepResult& result, Target target) {
    Panel panel;
    panel.title =
        std::string(TargetName(target)) + ": ROVA beside raw Vulkan drawing the same frames (Burn CPU off)";
    panel.x.title = "N, cubes per side";
    panel.y.title = "fps over raw Vulkan's, same frames (1 = as fast)";
    std::vector<std::string> names;
    std::vector<Series> series{Series{"ROVA"}};
    for (const Rung& rung : kRungsBesideLean)
        series.push_back(Series{rung.label});
    Series lean{"raw Vulkan, same frames = 1"};
    lean.guide = true;
    for (const Row* row : RowsOf(result, target, true)) {
        const SubjectResult* l = row->Find(SubjectKind::Lean);
        const bool whole = std::all_of(std::begin(kRungsBesideLean), std::end(kRungsBesideLean),
                                       [&](const Rung& rung) { return row->Find(rung.kind) != nullptr; });
        // A row lacking one rung is skipped whole, so the series have a point at each category and
        // can be compared there.
        if (l == nullptr || !whole)
            continue;
        const double x = static_cast<double>(names.size());
        // The label names the mode and method of the first row used.
        if (names.empty())
            series[0].label = std::string("ROVA, ") + ModeName(row->combination.mode) + ", " +
                              MethodName(row->combination.method);
        names.push_back(std::to_string(row->combination.n));
        series[0].points.push_back({x, l->fpsRatio});
        for (std::size_t i = 0; i < std::size(kRungsBesideLean); ++i)
            series[i + 1].points.push_back({x, OverLean(*row, *l, *row->Find(kRungsBesideLean[i].kind))});
    }
    // No row with the whole ladder: the panel goes back without series, which PanelsOf takes as
    // the sign to leave it out.
    if (names.empty())
        return panel;
    Categories(&panel.x, names);
    panel.series = std::move(series);
    // With a single N there is nothing to join, so the one point of each series moves to `alone`.
    for (Series& s : panel.series)
        s.alone = s.points.size() == 1 ? std::exchange(s.points, {}) : std::vector<Point>{};
    Dodge(&panel);
    FitValueAxis(&panel, false);
    // Spans the whole axis at 1, so it needs the range that Categories set. Added after Dodge, it
    // is neither shifted nor counted there.
    lean.points = {{panel.x.lo, {1, 0, 0}}, {panel.x.hi, {1, 0, 0}}};
    panel.series.push_back(lean);
    return panel;
}

std::vector<Target> TargetsOf(const SweepResult& result) {
    std::vector<Target> targets;
    for (const Row& row : result.rows)
        if (std::find(targets.begin(), targets.end(), row.combination.target) == targets.end())
            targets.push_back(row.combination.target);
    return targets;
}

std::vector<Panel> PanelsOf(const SweepResult& result, Target target, const Score* score) {
    std::vector<Panel> panels;
    for (Method method : kMethods)
        if (std::any_of(result.rows.begin(), result.rows.end(), [&](const Row& row) {
                return row.combination.target == target && row.combination.method == method;
            }))
            panels.push_back(FpsAgainstThreads(result, target, method));
    if (!RowsOf(result, target, true).empty())
        panels.push_back(DrawsAgainstN(result, target, score));
    if (Panel ladder = BesideTheLadder(result, target); !ladder.series.empty())
        panels.push_back(std::move(ladder));
    // Last, once each panel has its full list of series, because a style follows from the position
    // in that list.
    for (Panel& panel : panels)
        AssignStyles(&panel);
    return panels;
}

} // namespace

std::string SvgText(const SweepResult& result, const Score* score) {
    // The panels of all targets go into one list before they are laid out in pairs, so a pair may
    // join two targets.
    std::vector<Panel> panels;
    for (Target target : TargetsOf(result))
        for (Panel& panel : PanelsOf(result, target, score))
            panels.push_back(std::move(panel));
    std::string body;
    double y = 40;
    for (std::size_t i = 0; i < panels.size(); i += 2) {
        // A line is as high as the taller of its two panels, whose legends may differ in rows. An
        // odd last panel stands alone on the left.
        double rowHeight = Canvas::Height(panels[i]);
        if (i + 1 < panels.size())
            rowHeight = std::max(rowHeight, Canvas::Height(panels[i + 1]));
        for (std::size_t j = i; j < std::min(i + 2, panels.size()); ++j)
            body += Canvas(panels[j], kGap + (kPanelWidth + kGap) * static_cast<double>(j - i), y,
                           static_cast<int>(j))
                        .Draw();
        y += rowHeight + kGap;
    }
    // Receives the height of the timelines, which is added to y so that the picture's height
    // covers them.
    double timelines = 0;
    body += TimelinesSvg(result, y, kGap, kPanelWidth, kGap, &timelines);
    y += timelines;
    const std::string device = result.hasRovaDevice ? result.rovaDevice.name + ", " + result.rovaDevice.type
                                                    : std::string("the null device");
    // Two panels and three gaps: 2 x 516 + 3 x 16 = 1080 pixels.
    const std::string width = SvgNumber(2 * kPanelWidth + 3 * kGap);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           width + "\" height=\"" + SvgNumber(y) + "\" viewBox=\"0 0 " + width + " " + SvgNumber(y) +
           "\" font-family=\"sans-serif\" font-size=\"13\">\n<rect width=\"100%\" height=\"100%\" "
           "fill=\"white\"/>\n"
           "<text class=\"plot-title\" x=\"" +
           SvgNumber(kGap) + "\" y=\"24\" font-weight=\"bold\" font-size=\"15\">rova-bench: ROVA " +
           SvgEscape(result.run.version) + " on " + SvgEscape(device) + ", " +
           std::to_string(result.machine.cores) +
           " hardware threads; fps: frames over their time, with 95 % intervals</text>\n" + body + "</svg>\n";
}

} // namespace rova::bench
