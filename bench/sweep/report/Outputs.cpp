// CSV per RFC 4180 (a header line, no comments, fields with a comma, quote or line end quoted); JSON
// through nlohmann/json, one row per line. Figures and samples keep 6 significant digits.
#include "report/Outputs.h"

#include "base/Text.h"
#include "measure/KernelTime.h"

#include <cmath>

namespace rova::bench {
namespace {

// Text without a comma, quote or line end goes out unchanged, so an empty text stays an empty
// field. Otherwise it is wrapped in quotes and an inner quote is doubled: `a "b", c` becomes `"a
// ""b"", c"`.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string CsvNumber(double value) {
    return FormatSignificant(value, 6);
}

// An absent figure becomes an empty field, not 0 and not a skipped one: the columns after it would
// shift if nothing were pushed.
std::string CsvOptional(bool present, double value) {
    return present ? CsvNumber(value) : "";
}

// Joined with single spaces and no quoting of the words, so an argument that itself holds a space
// can't be told from two. RunJson passes the same list on unjoined, which keeps the boundaries.
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The figures each subject brings, in CSV and JSON alike; ROVA's columns carry no prefix.
const char* const kSubjectColumns[] = {"frames",
                                       "fps_median",
                                       "fps_low",
                                       "fps_high",
                                       "fps_p10",
                                       "fps_p90",
                                       "draws_per_second",
                                       "record_ms",
                                       "execute_ms",
                                       "present_ms",
                                       "record_ns_per_draw",
                                       "device_ms",
                                       "device_ms_low",
                                       "device_ms_high"};
// Only for subjects other than ROVA, after the columns above. AppendSubjectCsv writes its values
// by position, so a name added, removed or moved in either table needs the same change there, and
// the empty fields for a missing subject are counted from the table sizes.
const char* const kRatioColumns[] = {"fps_ratio", "fps_ratio_low", "fps_ratio_high", "record_ratio"};

// Per frame during the subject's turns: the process's, then each thread group's ("queue_faults").
std::vector<std::string> KernelColumns() {
    // AppendKernelCsv must push its values in this order: the three totals, then two figures per
    // thread group. A group's user time has no column here; KernelJson does write it.
    std::vector<std::string> names{"system_ms", "user_ms", "faults"};
    for (ThreadGroup group : kThreadGroups)
        for (const char* figure : {"system_ms", "faults"})
            names.push_back(std::string(ThreadGroupName(group)) + "_" + figure);
    return names;
}

// A missing subject and one whose kernel figures were not measured look the same: as many fields
// as KernelColumns has names, all of them empty.
void AppendKernelCsv(const SubjectResult* s, std::vector<std::string>* fields) {
    const bool present = s != nullptr && s->kernel.measured;
    // The zeros here and in the loop below are placeholders that are never printed, since
    // CsvOptional drops the value when `present` is false. They also keep `s` from being followed
    // when it is null.
    const ThreadLoad total = present ? s->kernel.Total() : ThreadLoad{};
    for (double value : {total.systemMs, total.userMs, total.faults})
        fields->push_back(CsvOptional(present, value));
    for (ThreadGroup group : kThreadGroups)
        for (double value :
             {present ? s->kernel.Group(group).systemMs : 0, present ? s->kernel.Group(group).faults : 0})
            fields->push_back(CsvOptional(present, value));
}

// Pushes as many fields for a null `s` as for a real one, so that the next subject and the
// provenance stay under their headers. Without ratios that is 14 fields, with them 18, and then
// the kernel columns.
void AppendSubjectCsv(const SubjectResult* s, bool ratios, std::vector<std::string>* fields) {
    if (s == nullptr) {
        fields->insert(fields->end(), std::size(kSubjectColumns) + (ratios ? std::size(kRatioColumns) : 0),
                       "");
        AppendKernelCsv(s, fields);
        return;
    }
    // Exactly nine values, in the order of kSubjectColumns from fps_median to present_ms; the
    // insert below counts back over them.
    for (double value : {s->fps.value, s->fps.low, s->fps.high, s->fpsP10, s->fpsP90, s->drawsPerSecond,
                         s->recordMs.value, s->executeMs.value, s->presentMs.value})
        fields->push_back(CsvNumber(value));
    // The frame count belongs before the nine values just pushed, hence the 9, which must follow
    // any change to that list. It goes through to_string and not CsvNumber so that a count such as
    // 1234567 keeps its last digit.
    fields->insert(fields->end() - 9, std::to_string(s->Frames()));
    // A negative figure means there is none; 0 is a real value and is written.
    fields->push_back(CsvOptional(s->recordNsPerDraw >= 0, s->recordNsPerDraw));
    for (double value : {s->deviceMs.value, s->deviceMs.low, s->deviceMs.high})
        fields->push_back(CsvOptional(s->deviceMs.Measured(), value));
    // The record ratio gives only its middle value here, while SubjectJson writes its low and high
    // as well.
    if (ratios)
        for (double value : {s->fpsRatio.value, s->fpsRatio.low, s->fpsRatio.high, s->recordRatio.value})
            fields->push_back(CsvNumber(value));
    AppendKernelCsv(s, fields);
}

std::string CsvCount(unsigned count) {
    return count > 0 ? std::to_string(count) : ""; // 0: unknown
}

// The names for ProvenanceFields, matched by position: 15 on the run and the machine, then nine
// for ROVA's device and nine for the reference's, 33 in all.
std::vector<std::string> ProvenanceHeader() {
    std::vector<std::string> names{"partial",       "run_date_utc", "rova_version",
                                   "rova_revision", "build_type",   "compiler",
                                   "command_line",  "cpu",          "hardware_threads",
                                   "usable_cpus",   "cores",        "threads_per_core",
                                   "memory_bytes",  "os",           "load_average_start"};
    for (const char* who : {"rova", "reference"})
        for (const char* field : {"device", "device_type", "vendor_id", "device_id", "driver_name",
                                  "driver_info", "driver_version", "api_version", "device_uuid"})
            names.push_back(std::string(who) + "_" + field);
    return names;
}

// The 9 empty fields stand for the nine texts below, which follow the device names in
// ProvenanceHeader; the three must change together. The luid and the index are only in DeviceJson.
void AppendDeviceCsv(bool present, const DeviceDescription& d, std::vector<std::string>* fields) {
    if (!present) {
        fields->insert(fields->end(), 9, "");
        return;
    }
    for (const std::string& text :
         {d.name, d.type, std::to_string(d.vendorId), std::to_string(d.deviceId), d.driverName, d.driverInfo,
          std::to_string(d.driverVersion), ApiVersionText(d.apiVersion), d.uuid})
        fields->push_back(CsvField(text));
}

// Free text goes through CsvField here because CsvLine does not quote. Under the headers, `cores`
// of the machine is "hardware_threads" and `physicalCores` is "cores".
std::vector<std::string> ProvenanceFields(const SweepResult& r) {
    std::vector<std::string> fields{r.partial ? "true" : "false",
                                    r.run.dateUtc,
                                    CsvField(r.run.version),
                                    CsvField(r.run.revision),
                                    CsvField(r.run.buildType),
                                    CsvField(r.run.compiler),
                                    CsvField(Joined(r.run.commandLine)),
                                    CsvField(r.machine.cpu),
                                    std::to_string(r.machine.cores),
                                    CsvCount(r.machine.usableCpus),
                                    CsvCount(r.machine.physicalCores),
                                    CsvCount(r.machine.threadsPerCore),
                                    std::to_string(r.machine.memoryBytes),
                                    CsvField(r.machine.os),
                                    CsvOptional(r.machine.loadAtStart >= 0, r.machine.loadAtStart)};
    AppendDeviceCsv(r.hasRovaDevice, r.rovaDevice, &fields);
    AppendDeviceCsv(r.hasReferenceDevice, r.referenceDevice, &fields);
    return fields;
}

// Only joins: a field that may hold a comma, quote or line end must have been through CsvField
// before, or it would split into more columns.
std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : ",") + fields[i];
    return line + "\n";
}

// Rounds the number itself, because the JSON writer prints a double with as many digits as it
// takes to read it back: 0.12345678 would otherwise be written in full, and becomes 0.123457.
double Round(double value) {
    return RoundSignificant(value, 6);
}

Json EstimateJson(const Estimate& estimate) {
    return Json{
        {"median", Round(estimate.value)}, {"low", Round(estimate.low)}, {"high", Round(estimate.high)}};
}

// The JSON counterpart of CsvOptional: the key stays and its value is null, so a reader can tell
// "not measured" from 0.
Json OptionalNumber(bool present, double value) {
    return present ? Json(Round(value)) : Json(nullptr);
}

// Milliseconds to 6 significant digits: a frame of the null device (0.4 us) keeps as many as one of 250 ms,
// so that --compare finds the run's own figures in them.
Json SamplesJson(const std::vector<FrameSample>& samples) {
    // Four parallel arrays instead of one object per frame, which would repeat the names for each
    // sample. Entry i of each belongs to the same frame, so they must be filled together.
    Json frame = Json::array(), record = Json::array(), execute = Json::array(), present = Json::array();
    // Seconds come in. Scaling first and rounding to significant digits after keeps short frames
    // exact enough: 4.12345678e-7 s becomes 0.000412346 ms, where a fixed number of decimals would
    // lose most of it.
    auto ms = [](double seconds) { return RoundSignificant(seconds * 1e3, 6); };
    for (const FrameSample& s : samples) {
        frame.push_back(ms(s.frame));
        record.push_back(ms(s.phases.record));
        execute.push_back(ms(s.phases.execute));
        present.push_back(ms(s.phases.present));
    }
    return Json{{"frame_ms", frame}, {"record_ms", record}, {"execute_ms", execute}, {"present_ms", present}};
}

// The process's totals are at the top level and the same three figures per thread group under
// "threads". The whole value is null when nothing was measured.
Json KernelJson(const KernelLoad& kernel) {
    if (!kernel.measured)
        return Json(nullptr);
    auto load = [](const ThreadLoad& l) {
        return Json{
            {"system_ms", Round(l.systemMs)}, {"user_ms", Round(l.userMs)}, {"faults", Round(l.faults)}};
    };
    Json threads = Json::object();
    for (ThreadGroup group : kThreadGroups)
        threads[ThreadGroupName(group)] = load(kernel.Group(group));
    Json json = load(kernel.Total());
    json["threads"] = threads;
    return json;
}

} // namespace

// Null when the CPU share is unknown (negative). The device share is not tested here and reaches
// BoundOf even when negative. CsvText applies the same test, so both outputs name the same bound.
Json BoundJson(const SubjectResult& s) {
    return s.cpuShare >= 0 ? Json(BoundName(BoundOf(s.cpuShare, s.deviceShare))) : Json(nullptr);
}

namespace {

Json SubjectJson(const SubjectResult& s) {
    Json json{{"frames", s.Frames()},
              {"fps", EstimateJson(s.fps)},
              {"fps_p10", Round(s.fpsP10)},
              {"fps_p90", Round(s.fpsP90)},
              {"draws_per_second", Round(s.drawsPerSecond)},
              {"record_ms", EstimateJson(s.recordMs)},
              {"execute_ms", EstimateJson(s.executeMs)},
              {"present_ms", EstimateJson(s.presentMs)},
              {"record_ns_per_draw", OptionalNumber(s.recordNsPerDraw >= 0, s.recordNsPerDraw)},
              {"device_ms", s.deviceMs.Measured() ? EstimateJson(s.deviceMs) : Json(nullptr)}};
    // For ROVA the two ratio keys are left out, not null: it is the subject without ratio columns
    // in the CSV too.
    if (s.kind != SubjectKind::Rova) {
        json["fps_ratio"] = EstimateJson(s.fpsRatio);
        json["record_ratio"] = EstimateJson(s.recordRatio);
    }
    json["kernel_per_frame"] = KernelJson(s.kernel);
    json["samples"] = SamplesJson(s.samples);
    return json;
}

// Subjects are keyed by name, so one the row lacks has no key at all, where the CSV has empty
// fields. The bound and the shares at row level are ROVA's own.
Json RowJson(const Row& row) {
    const Combination& c = row.combination;
    Json subjects = Json::object();
    for (const SubjectResult& subject : row.subjects)
        subjects[SubjectName(subject.kind)] = SubjectJson(subject);
    return Json{
        {"target", TargetName(c.target)},
        {"n", c.n},
        {"mode", ModeName(c.mode)},
        {"threads", c.mode == Mode::Deferred ? Json(c.threads) : Json(nullptr)},
        {"method", MethodName(c.method)},
        {"burn_cpu", c.burn},
        {"status", StatusName(row.status)},
        {"seconds", Round(row.seconds)},
        {"turn_frames", row.turnFrames},
        {"app_only_ms", Round(row.appOnlyMs)},
        {"bound", BoundJson(row.Rova())},
        {"cpu_share", OptionalNumber(row.Rova().cpuShare >= 0, row.Rova().cpuShare)},
        {"device_share", OptionalNumber(row.Rova().deviceShare >= 0, row.Rova().deviceShare)},
        {"allocations_per_frame", OptionalNumber(row.allocationsPerFrame >= 0, row.allocationsPerFrame)},
        {"math_alone_with_gaps_ms", OptionalNumber(row.mathAloneWithGapsMs >= 0, row.mathAloneWithGapsMs)},
        {"math_alone_back_to_back_ms",
         OptionalNumber(row.mathAloneBackToBackMs >= 0, row.mathAloneBackToBackMs)},
        {"kernel_note", KernelNote(row).empty() ? Json(nullptr) : Json(KernelNote(row))},
        {"subjects", subjects}};
}

// Without a limit there is nothing to meet, so "limit" and "met" are both null and Met() is not
// asked.
Json GoalJson(const GoalCheck& goal) {
    return Json{{"goal", goal.goal},
                {"subject", goal.subject},
                {"measured", Round(goal.measured)},
                {"limit", goal.HasLimit() ? Json(Round(goal.limit)) : Json(nullptr)},
                {"at_least", goal.atLeast},
                {"judged", goal.judged},
                {"met", goal.HasLimit() ? Json(goal.Met()) : Json(nullptr)}};
}

// "too_noisy" is the verdict's text or null, not a boolean: an empty verdict means none was given.
// Negative figures and an empty governor become null in the same way.
Json NoiseJson(const NoiseReport& n) {
    return Json{{"calibration_spread_start", Round(n.calibrationSpreadStart)},
                {"calibration_spread_end", Round(n.calibrationSpreadEnd)},
                {"steal_share", OptionalNumber(n.stealShare >= 0, n.stealShare)},
                {"load_start", OptionalNumber(n.loadStart >= 0, n.loadStart)},
                {"load_end", OptionalNumber(n.loadEnd >= 0, n.loadEnd)},
                {"governor", n.governor.empty() ? Json(nullptr) : Json(n.governor)},
                {"too_noisy", n.verdict.empty() ? Json(nullptr) : Json(n.verdict)}};
}

Json RunJson(const RunInfo& run) {
    return Json{
        {"date_utc", run.dateUtc},     {"rova_version", run.version},   {"rova_revision", run.revision},
        {"build_type", run.buildType}, {"compiler", run.compiler},      {"command_line", run.commandLine},
        {"precision", run.precision},  {"max_seconds", run.maxSeconds}, {"cpu_idle", run.cpuIdle}};
}

Json PixelChecksJson(const std::vector<PixelCheckResult>& checks) {
    Json list = Json::array();
    for (const PixelCheckResult& check : checks)
        list.push_back(Json{{"agrees", check.agrees}, {"text", check.text}});
    return list;
}

// An indent of -1 puts the value on one line, which the row-per-line layout of JsonText relies on.
// With `replace`, bytes that are not valid UTF-8 (in a driver name or an argument, say) become
// U+FFFD; the library's default would throw and the whole text would be lost.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

// Unknown values are null: an API version of 0, an empty uuid or luid, a negative index.
Json DeviceJson(const DeviceDescription& d) {
    return Json{{"name", d.name},
                {"type", d.type},
                {"vendor_id", d.vendorId},
                {"device_id", d.deviceId},
                {"driver_name", d.driverName},
                {"driver_info", d.driverInfo},
                {"driver_version", d.driverVersion},
                {"api_version", d.apiVersion != 0 ? Json(ApiVersionText(d.apiVersion)) : Json(nullptr)},
                {"uuid", !d.uuid.empty() ? Json(d.uuid) : Json(nullptr)},
                {"luid", !d.luid.empty() ? Json(d.luid) : Json(nullptr)},
                {"index", d.index >= 0 ? Json(d.index) : Json(nullptr)}};
}

Json MachineJson(const MachineDescription& m) {
    return Json{{"cpu", m.cpu},
                {"hardware_threads", m.cores},
                {"usable_cpus", m.usableCpus > 0 ? Json(m.usableCpus) : Json(nullptr)},
                {"cores", m.physicalCores > 0 ? Json(m.physicalCores) : Json(nullptr)},
                {"threads_per_core", m.threadsPerCore > 0 ? Json(m.threadsPerCore) : Json(nullptr)},
                {"memory_bytes", m.memoryBytes},
                {"os", m.os},
                {"load_average_start", OptionalNumber(m.loadAtStart >= 0, m.loadAtStart)}};
}

// One wide table. The header and the rows are built by separate code that agrees only by order: 13
// columns for the combination and the row, a block per kind in kSubjectKinds, then the provenance.
// A column added to one side alone shifts what follows it.
std::string CsvText(const SweepResult& result) {
    std::vector<std::string> header{"target",      "n",       "mode",
                                    "threads",     "method",  "burn_cpu",
                                    "status",      "seconds", "allocations_per_frame",
                                    "app_only_ms", "bound",   "cpu_share",
                                    "device_share"};
    for (SubjectKind kind : kSubjectKinds) {
        // ROVA's columns are bare ("fps_median"), another subject's start with its name and "_".
        // The kernel columns are wrapped on both sides, so "queue_faults" becomes
        // "kernel_queue_faults_per_frame".
        const std::string prefix = kind == SubjectKind::Rova ? "" : std::string(SubjectName(kind)) + "_";
        for (const char* column : kSubjectColumns)
            header.push_back(prefix + column);
        if (kind != SubjectKind::Rova)
            for (const char* column : kRatioColumns)
                header.push_back(prefix + column);
        for (const std::string& column : KernelColumns())
            header.push_back(prefix + "kernel_" + column + "_per_frame");
    }
    for (const std::string& name : ProvenanceHeader())
        header.push_back(name);
    std::string text = CsvLine(header);
    // The same for the whole run, so it is built once and repeated at the end of each row; a row
    // copied out alone still says where it came from. A result without rows gives the header line
    // only.
    const std::vector<std::string> provenance = ProvenanceFields(result);
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        std::vector<std::string> fields{
            TargetName(c.target),
            std::to_string(c.n),
            ModeName(c.mode),
            c.mode == Mode::Deferred ? std::to_string(c.threads) : "",
            MethodName(c.method),
            c.burn ? "on" : "off",
            StatusName(row.status),
            CsvNumber(row.seconds),
            CsvOptional(row.allocationsPerFrame >= 0, row.allocationsPerFrame),
            CsvNumber(row.appOnlyMs),
            row.Rova().cpuShare >= 0 ? BoundName(BoundOf(row.Rova().cpuShare, row.Rova().deviceShare)) : "",
            CsvOptional(row.Rova().cpuShare >= 0, row.Rova().cpuShare),
            CsvOptional(row.Rova().deviceShare >= 0, row.Rova().deviceShare)};
        // Goes over the kinds, not the row's own subjects, so the blocks come in the header's
        // order. A kind the row lacks comes back null and is filled with empty fields.
        for (SubjectKind kind : kSubjectKinds)
            AppendSubjectCsv(row.Find(kind), kind != SubjectKind::Rova, &fields);
        fields.insert(fields.end(), provenance.begin(), provenance.end());
        text += CsvLine(fields);
    }
    return text;
}

// The outer object is put together by hand, since the library would write it either all on one
// line or with every nested value spread out. The names in `extra` must differ from those in
// `fields` and from "rows": nothing here checks, and a repeated name would be written twice.
std::string JsonText(const SweepResult& result, const std::vector<GoalCheck>& goals,
                     const std::vector<std::pair<std::string, Json>>& extra) {
    Json ceilings = Json::array();
    for (const MachineCeiling& c : result.ceilings)
        ceilings.push_back({{"target", TargetName(c.target)},
                            {"n", c.n},
                            {"method", MethodName(c.method)},
                            {"threads", c.threads},
                            {"gap_ms", Round(c.gapMs)},
                            {"with_gaps", Round(c.withGaps)},
                            {"back_to_back", Round(c.backToBack)}});
    Json goalList = Json::array();
    for (const GoalCheck& goal : goals)
        goalList.push_back(GoalJson(goal));
    // An array of pairs, not a Json object, so the entries come out in the order listed, however
    // Json orders its own keys.
    const std::pair<const char*, Json> fields[] = {
        {"format", "rova-bench sweep"},
        {"format_version", kJsonFormatVersion},
        {"partial", result.partial},
        {"run", RunJson(result.run)},
        {"machine", MachineJson(result.machine)},
        {"noise", NoiseJson(result.noise)},
        {"devices",
         {{"rova", result.hasRovaDevice ? DeviceJson(result.rovaDevice) : Json(nullptr)},
          {"reference", result.hasReferenceDevice ? DeviceJson(result.referenceDevice) : Json(nullptr)},
          {"references_share_rova_device", result.referencesShareRovaDevice}}},
        {"width", result.width},
        {"height", result.height},
        {"reference_validation_messages", result.referenceValidationMessages},
        {"pixel_checks", PixelChecksJson(result.pixelChecks)},
        {"ceilings", ceilings},
        {"goals", goalList}};
    std::string text = "{\n";
    // The comma can follow each entry, the last included, because "rows" is always written after
    // them. These names are plain literals and need no escaping; those in `extra` come from the
    // caller and go through Dump.
    for (const auto& [name, value] : fields)
        text += "  \"" + std::string(name) + "\": " + Dump(value) + ",\n";
    for (const auto& [name, value] : extra)
        text += "  " + Dump(Json(name)) + ": " + Dump(value) + ",\n";
    text += "  \"rows\": [";
    // The separator is written before a row, not after it, so no comma is left behind the last
    // one.
    for (std::size_t i = 0; i < result.rows.size(); ++i)
        text += (i == 0 ? "\n    " : ",\n    ") + Dump(RowJson(result.rows[i]));
    // Without rows the bracket closes on the same line, giving `"rows": []`.
    return text + (result.rows.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace rova::bench
