// The document is built by nlohmann/json's own SAX builder behind a parser that counts the nesting and
// keeps track of the row and field being read, so that a file nested too deeply is refused while it is
// read (no value that deep is ever built, copied or destroyed) and a number no double holds (1e999) is
// refused with its row named.
#include "compare/CompareInput.h"

#include "base/Text.h"
#include "report/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rova::bench {
namespace {

// Carries the reason from any depth of the reading up to ReadCompareRun, which turns it into
// *error.
struct FormatError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text) {
    throw FormatError{text};
}

// The reference points into `object` and lives no longer than the document. The kind must match,
// so a null field is refused like an absent one; find() on a value that is no object also reports
// nothing found.
const Json& Need(const Json& object, const char* name, Json::value_t type, const std::string& where) {
    auto found = object.find(name);
    const bool numeric = type == Json::value_t::number_float;
    if (found == object.end() || (numeric ? !found->is_number() : found->type() != type))
        Fail(where + " has no " + name + " of the right kind");
    return *found;
}

double Figure(const Json& value, const std::string& where) {
    if (!value.is_number())
        Fail(where + " holds a figure that is not a number");
    // Integers convert too, so 16 and 16.0 give the same figure.
    const double x = value.get<double>();
    if (!std::isfinite(x) || x < 0)
        Fail(where + " holds " + FormatNumber(x) + ", which is not a finite, non-negative figure");
    return x;
}

// A whole number from low to high, as written (1.5, 1e300 and 4294967298 are not counts of a sweep).
bool IsCount(const Json& value, std::uint64_t low, std::uint64_t high) {
    // The library's parser stores a whole number without a minus sign as unsigned, so counts read
    // from a file are settled here. One written 16.0 is a float and passes neither test.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() >= low && value.get<std::uint64_t>() <= high;
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
    return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
           static_cast<std::uint64_t>(value.get<std::int64_t>()) >= low &&
           static_cast<std::uint64_t>(value.get<std::int64_t>()) <= high;
}

unsigned Count(const Json& object, const char* name, unsigned low, unsigned high, const std::string& where) {
    auto found = object.find(name);
    if (found == object.end())
        Fail(where + " has no " + name);
    if (!IsCount(*found, low, high))
        Fail(where + " has " + name + " " + found->dump() + ", which is not a whole number from " +
             std::to_string(low) + " to " + std::to_string(high));
    // Cannot truncate: IsCount has held the value to `high`, itself an unsigned.
    return static_cast<unsigned>(found->get<std::uint64_t>());
}

// A count shown but not judged (the machine's, the driver's): "unknown" where it is not one.
std::string CountText(const Json& object, const char* name, std::uint64_t high) {
    auto found = object.find(name);
    return found != object.end() && IsCount(*found, 0, high) ? std::to_string(found->get<std::uint64_t>())
                                                             : std::string("unknown");
}

void ReadSamples(const Json& subject, const std::string& named, std::vector<FrameSample>* out) {
    if (!subject.is_object())
        Fail(named + " is not an object");
    const Json& samples = Need(subject, "samples", Json::value_t::object, named);
    // The order matters: index 0 is the frame time, against whose count the others are checked,
    // and 1 to 3 fill the sample's phases in this order.
    const char* const names[] = {"frame_ms", "record_ms", "execute_ms", "present_ms"};
    std::vector<double> values[4];
    for (unsigned f = 0; f < 4; ++f) {
        // The file holds milliseconds, the samples seconds: 16.5 becomes 0.0165. Compare.cpp
        // multiplies by 1e3 again for display.
        for (const Json& value : Need(samples, names[f], Json::value_t::array, named))
            values[f].push_back(Figure(value, named) / 1e3);
        // Index k must mean the same frame in all four arrays, and the loop below reads them all
        // up to the frame count.
        if (values[f].size() != values[0].size())
            Fail(named + " has phase samples of another count than its frames");
    }
    for (std::size_t k = 0; k < values[0].size(); ++k)
        out->push_back({values[0][k], {values[1][k], values[2][k], values[3][k]}});
}

// Errors name the row by its position until its key is complete, then by its settings. A row is
// stored at the very end, so one that fails leaves nothing in the run.
void ReadRow(const Json& row, std::size_t index, CompareRun* run) {
    const std::string where = run->name + ", row " + std::to_string(index + 1);
    if (!row.is_object())
        Fail(where + " is not an object");
    const std::string mode = Need(row, "mode", Json::value_t::string, where).get<std::string>();
    // contains() has to come first, as operator[] on a const object requires the key to exist.
    // Such a row gets 0 threads in its key, a value that Count refuses from the file.
    const bool immediate = !row.contains("threads") || row["threads"].is_null();
    RowKey key{Need(row, "target", Json::value_t::string, where).get<std::string>(),
               Count(row, "n", 1, 256, where),
               mode,
               immediate ? 0u : Count(row, "threads", 1, 256, where),
               Need(row, "method", Json::value_t::string, where).get<std::string>(),
               Need(row, "burn_cpu", Json::value_t::boolean, where).get<bool>()};
    const std::string named = run->name + ", row " + KeyText(key);
    const Json& subjects = Need(row, "subjects", Json::value_t::object, named);
    CompareRow figures;
    ReadSamples(Need(subjects, "rova", Json::value_t::object, named), named, &figures.rova);
    if (figures.rova.empty())
        Fail(named + " has no measured frame");
    if (auto lean = subjects.find("lean"); lean != subjects.end()) {
        ReadSamples(*lean, named + ", lean", &figures.lean);
        // Lean's frames are paired with ROVA's by index, so lean of another length is dropped
        // rather than refused; CompareOne then finds it empty and judges the row by ROVA's own
        // fps.
        if (figures.lean.size() != figures.rova.size())
            figures.lean = {};
    }
    // Raising 0 to 1 makes each frame a turn of its own.
    if (row.contains("turn_frames"))
        figures.turnFrames = std::max(1u, Count(row, "turn_frames", 0, 1000000, named)); // 0: not kept
    if (auto allocations = row.find("allocations_per_frame");
        allocations != row.end() && !allocations->is_null())
        figures.allocations = Figure(*allocations, named);
    // Of rows with equal keys the first wins. `order` gets a key only when the map took it, so it
    // lists each key once and every one can be looked up.
    if (run->rows.emplace(key, std::move(figures)).second)
        run->order.push_back(key);
}

// A field that may be absent or null (a Windows adapter has no Vulkan API version or UUID).
std::string TextOf(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Missing fields become "unknown" here instead of failing the run. CompareRunTexts compares this
// text between the runs to decide on its note about different machines, so whatever is added here
// can also set that note off.
std::string DescribeText(const Json& document) {
    const auto found = document.find("machine");
    if (found == document.end() || !found->is_object())
        return "unknown machine";
    const Json& machine = *found;
    const std::string cpu = TextOf(machine, "cpu");
    std::string text = (cpu.empty() ? std::string("unknown CPU") : cpu) + ", " +
                       CountText(machine, "hardware_threads", 1u << 20) + " hardware threads";
    if (machine.contains("usable_cpus"))
        text += ", " + CountText(machine, "usable_cpus", 1u << 20) + " usable";
    return text;
}

// Compared between the runs like the machine's text: since driver info and version are part of it,
// the same adapter under another driver counts as a different device.
std::string DeviceText(const Json& document) {
    const auto devices = document.find("devices");
    if (devices == document.end() || !devices->is_object() || !devices->contains("rova") ||
        !(*devices)["rova"].is_object())
        return "the null device";
    const Json& rova = (*devices)["rova"];
    const std::string id =
        !TextOf(rova, "uuid").empty() ? "UUID " + TextOf(rova, "uuid") : "LUID " + TextOf(rova, "luid");
    return TextOf(rova, "name") + " (" + TextOf(rova, "driver_name") + " " + TextOf(rova, "driver_info") +
           ", driver version " +
           CountText(rova, "driver_version", std::numeric_limits<std::uint32_t>::max()) + ", " + id + ")";
}

// Hands the parser's events on to `dom`, which builds the document, and notes the position on the
// way. `depth` counts open arrays and objects: 1 is inside the document, 2 inside the "rows"
// array, 3 inside a row. Parse reads the public fields once the parsing has stopped.
class RowTrackingParser : public nlohmann::json_sax<Json> {
public:
    // `dom` builds directly into `document`, which must outlive the parser.
    explicit RowTrackingParser(Json& document) : dom(document, false) {}

    bool null() override { return dom.null(); }
    bool boolean(bool value) override { return dom.boolean(value); }
    bool number_integer(number_integer_t value) override {
        return Setting(std::to_string(value)), dom.number_integer(value);
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Setting(std::to_string(value)), dom.number_unsigned(value);
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return dom.number_float(value, text);
    }
    // The setting is noted first, because a SAX receiver may move from the string it is given.
    bool string(string_t& value) override { return Setting(value), dom.string(value); }
    bool binary(binary_t& value) override { return dom.binary(value); }
    bool start_object(std::size_t size) override {
        // Tested before Deeper raises the depth: at 2 a new element of "rows" begins. Counting at
        // its start makes `row` count from 1, as ReadRow's messages do.
        if (depth == 2 && inRows) {
            ++row;
            settings.clear();
        }
        // Deeper comes first, so a container beyond the limit does not reach `dom`.
        return Deeper() && dom.start_object(size);
    }
    bool key(string_t& name) override {
        if (depth == 1) {
            // Stays true until the next key of the document itself, so keys nested inside the rows
            // leave it alone.
            inRows = name == "rows";
            field = name;
        }
        if (depth == 3 && inRows)
            rowField = name;
        lastKey = name;
        return dom.key(name);
    }
    bool end_object() override { return --depth, dom.end_object(); }
    bool start_array(std::size_t size) override {
        if (depth == 2 && inRows) { // a row that is not an object: still counted as a row
            ++row;
            settings.clear();
        }
        return Deeper() && dom.start_array(size);
    }
    bool end_array() override { return --depth, dom.end_array(); }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& failure) override {
        // Kept for Parse, which words the message; returning false ends the parsing without an
        // exception.
        errorPosition = position;
        errorToken = token;
        errorId = failure.id;
        return false;
    }

    // Where the parser is: "row 3 (offscreen 16 Immediate)", "row 3's field subjects", "the field machine".
    std::string Where() const {
        if (inRows && depth >= 2 && row > 0)
            return "row " + std::to_string(row) + (settings.empty() ? "" : " (" + settings + ")") +
                   (depth >= 3 && !rowField.empty() ? ", field " + rowField : "");
        return field.empty() || depth < 1 ? std::string("the document") : "the field " + field;
    }

    std::size_t row = 0, errorPosition = 0;
    int errorId = 0;
    bool tooDeep = false;
    std::string errorToken, settings;

private:
    bool Deeper() {
        if (++depth <= kMaxJsonDepth)
            return true;
        // A refused container stops the parser without a call to parse_error, so this flag is the
        // one trace of the reason.
        tooDeep = true;
        return false;
    }

    // At depth 3 a plain value directly follows its own key, so `lastKey` is its name; the samples
    // lie deeper and are passed over. Target "offscreen", n 16 and mode "Immediate" add up to
    // "offscreen 16 Immediate", in the file's order.
    void Setting(const std::string& value) {
        if (depth == 3 && inRows)
            for (const char* name : {"target", "n", "mode", "threads", "method"})
                if (lastKey == name)
                    settings += (settings.empty() ? "" : " ") + value;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom;
    int depth = 0;
    bool inRows = false;
    std::string lastKey, field, rowField;
};

void Parse(const std::string& text, CompareRun* run, Json* document) {
    RowTrackingParser parser(*document);
    if (Json::sax_parse(text, &parser))
        return;
    // Has to be asked first: after a refusal for depth the error fields still hold 0, and the
    // tests below would report invalid JSON at byte 0.
    if (parser.tooDeep)
        Fail(run->name + ", " + parser.Where() + ": arrays or objects nested deeper than " +
             std::to_string(kMaxJsonDepth) + " levels (a sweep's JSON has 7)");
    // 406 is the library's id for a number out of a double's range; the token is the number as
    // written.
    if (parser.errorId == 406)
        Fail(run->name + ", " + parser.Where() + " holds " + parser.errorToken +
             ", which is not a finite, non-negative figure");
    // An error at or past the last byte means that the parser ran out of input.
    if (parser.errorPosition >= text.size())
        Fail(run->name + " ends before its JSON does (after " + std::to_string(text.size()) +
             " bytes): the file is incomplete");
    Fail(run->name + " is not valid JSON (at byte " + std::to_string(parser.errorPosition) + ")");
}

void ReadDocument(const std::string& text, CompareRun* run) {
    Json document;
    Parse(text, run, &document);
    // is_object() guards value(), which throws on any other kind. A "format" that is not a string
    // throws as well, and ReadCompareRun reports it as a field of the wrong kind.
    if (!document.is_object() || document.value("format", std::string()) != "rova-bench sweep")
        Fail(run->name + " is not the JSON of a rova-bench sweep");
    const auto version = document.find("format_version");
    // Low and high are the same, so just this version passes. It is checked before any row, so
    // that another format is reported as such and not as a missing field.
    if (version == document.end() || !IsCount(*version, kJsonFormatVersion, kJsonFormatVersion))
        Fail(run->name + " is a rova-bench sweep of another format (version " +
             (version == document.end() ? std::string("none") : version->dump()) +
             "; this rova-bench reads version " + std::to_string(kJsonFormatVersion) + ")");
    const Json& rows = Need(document, "rows", Json::value_t::array, run->name);
    // No rows at all is no error here; CompareRunTexts then finds no row in common.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ReadRow(rows[i], i, run);
    const auto partial = document.find("partial");
    run->partial = partial != document.end() && partial->is_boolean() && partial->get<bool>();
    run->machine = DescribeText(document);
    run->device = DeviceText(document);
    // Optional: without it `cpuIdle` is left as it was, and the comparison prints an empty one as
    // "not recorded".
    if (const auto info = document.find("run"); info != document.end() && info->is_object())
        if (const auto idle = info->find("cpu_idle"); idle != info->end() && idle->is_string())
            run->cpuIdle = idle->get<std::string>();
}

} // namespace

std::string KeyText(const RowKey& key) {
    const auto& [target, n, mode, threads, method, burn] = key;
    // The padded columns take 49 characters; snprintf cuts longer names off at 95.
    char text[96];
    // The widths are those of Header in Compare.cpp and must change together with them, or the
    // table's columns no longer line up.
    std::snprintf(text, sizeof text, "%-9s %3u %-9s %2s %-17s %-4s", target.c_str(), n, mode.c_str(),
                  mode == "Immediate" ? "-" : std::to_string(threads).c_str(), method.c_str(),
                  burn ? "on" : "off");
    return text;
}

// The caller sets run->name beforehand, as the messages begin with it. On failure *run may already
// hold the rows read before the bad one, so it is not to be used.
bool ReadCompareRun(const std::string& text, CompareRun* run, std::string* error) {
    try {
        ReadDocument(text, run);
        return true;
    } catch (const FormatError& failure) {
        *error = failure.text;
    } catch (const nlohmann::json::exception& failure) {
        *error = run->name + " holds a field of the wrong kind (" + failure.what() + ")";
    }
    return false;
}

} // namespace rova::bench
