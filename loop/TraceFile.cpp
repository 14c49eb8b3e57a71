// The trace-event file: the frame trace's lanes as threads, their spans as complete events, built as text
// by hand (numbers through std::to_chars, which ignores the locale GTK sets), then written to a
// temporary beside the file and renamed over it.
#include "TraceFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace {

std::string LaneName(unsigned lane) {
    if (lane == FrameTrace::kMainLane)
        return "main";
    if (lane == FrameTrace::kDeviceLane)
        return "device";
    return "worker " + std::to_string(lane - FrameTrace::kFirstWorkerLane);
}

void AppendInteger(std::string& out, long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Microseconds to the nanosecond, with a point whatever the locale.
void AppendMicroseconds(std::string& out, double value) {
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    out.append(text, result.ec == std::errc() ? result.ptr : text);
}

// A JSON string: quotes and backslashes escaped, control characters as \u00XX, the rest (UTF-8) as is.
void AppendString(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// {"name":NAME,"ph":PH,"pid":PID,"tid":TID, with the object left open for the rest.
void OpenEvent(std::string& out, const std::string& name, const char* phase, int pid, int tid) {
    out += out.back() == '[' ? "\n{\"name\":" : ",\n{\"name\":";
    AppendString(out, name);
    out += ",\"ph\":\"";
    out += phase;
    out += "\",\"pid\":";
    AppendInteger(out, pid);
    out += ",\"tid\":";
    AppendInteger(out, tid);
}

void AppendMetadata(std::string& out, const char* name, int pid, int tid, const char* key,
                    const std::string* text, long long number) {
    OpenEvent(out, name, "M", pid, tid);
    out += ",\"args\":{\"";
    out += key;
    out += "\":";
    if (text != nullptr)
        AppendString(out, *text);
    else
        AppendInteger(out, number);
    out += "}}";
}

void AppendSpan(std::string& out, const TraceEvent& event, int pid, int tid) {
    OpenEvent(out, event.name, "X", pid, tid);
    out += ",\"ts\":";
    AppendMicroseconds(out, event.beginUs);
    out += ",\"dur\":";
    AppendMicroseconds(out, event.durationUs);
    out += ",\"args\":{\"frame\":";
    AppendInteger(out, event.frame);
    if (event.task >= 0) {
        out += ",\"task\":";
        AppendInteger(out, event.task);
    }
    if (event.rows > 0) {
        out += ",\"rows\":";
        AppendInteger(out, event.rows);
    }
    out += "}}";
}

void AppendProcess(std::string& out, const TraceProcess& process, int pid) {
    AppendMetadata(out, "process_name", pid, 0, "name", &process.name, 0);
    AppendMetadata(out, "process_sort_index", pid, 0, "sort_index", nullptr, pid);
    int tid = 0;
    for (const TraceThread& thread : process.threads) {
        ++tid;
        AppendMetadata(out, "thread_name", pid, tid, "name", &thread.name, 0);
        AppendMetadata(out, "thread_sort_index", pid, tid, "sort_index", nullptr, tid);
        for (const TraceEvent& event : thread.events)
            AppendSpan(out, event, pid, tid);
    }
}

std::string Reason(int error) {
    return std::generic_category().message(error);
}

} // namespace

const char* TraceSpanName(TraceSpanKind kind) {
    switch (kind) {
    case TraceSpanKind::Frame:
        return "frame";
    case TraceSpanKind::App:
        return "app";
    case TraceSpanKind::Clears:
        return "clears";
    case TraceSpanKind::Record:
        return "record";
    case TraceSpanKind::Band:
        return "band";
    case TraceSpanKind::Wait:
        return "wait";
    case TraceSpanKind::Execute:
        return "execute";
    case TraceSpanKind::Present:
        return "present";
    case TraceSpanKind::Device:
        return "device";
    }
    return "span";
}

TraceProcess TraceProcessOf(const FrameTrace& trace, const std::string& name, std::int64_t zeroTicks,
                            std::int64_t frequency, std::uint32_t firstFrame, std::uint32_t endFrame) {
    TraceProcess process{name, {}};
    const double microsecondsPerTick = 1e6 / static_cast<double>(frequency);
    for (unsigned lane = 0; lane < trace.LaneCount(); ++lane) {
        TraceThread thread{LaneName(lane), {}};
        for (const TraceSpan& span : trace.Lane(lane)) {
            if (span.frame < firstFrame || span.frame >= endFrame)
                continue;
            thread.events.push_back({TraceSpanName(span.kind),
                                     static_cast<double>(span.begin - zeroTicks) * microsecondsPerTick,
                                     static_cast<double>(span.end - span.begin) * microsecondsPerTick,
                                     span.frame, span.task, span.rows});
        }
        if (!thread.events.empty())
            process.threads.push_back(std::move(thread));
    }
    return process;
}

std::string TraceJson(const std::vector<TraceProcess>& processes) {
    std::string out = "{\"traceEvents\":[";
    int pid = 0;
    for (const TraceProcess& process : processes)
        AppendProcess(out, process, ++pid);
    out += "\n],\"displayTimeUnit\":\"ms\"}\n";
    return out;
}

bool WriteTraceFile(const std::filesystem::path& path, const std::vector<TraceProcess>& processes,
                    std::string* error) {
    const std::string text = TraceJson(processes);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const std::u8string name = path.u8string();
    const std::string prefix = "cannot write trace file " + std::string(name.begin(), name.end()) + ": ";
    errno = 0;
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file)
        file.close();
    if (!file) {
        *error = prefix + (errno != 0 ? Reason(errno) : "the write failed");
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    std::error_code renamed; // replaces an existing file on both platforms (MoveFileExW on Windows)
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        *error = prefix + renamed.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}
