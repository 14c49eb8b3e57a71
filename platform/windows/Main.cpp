// The program's start-up on Linux (the library rova_winmain): the windows layer's display set-up,
// then wWinMain with the module handle, the command line after the program name and
// SW_SHOWDEFAULT; its result is the exit code. Before that, two options of the layer's own are answered
// here, without a display, since the program's code reads no command line: --version and --list-devices
// (the Vulkan devices and the one each driver type gets); with either, the program does not start. A
// program that reads its own options (rova-bench) defines rovaReadsItsOwnOptions() to return true, and
// answers them itself. The heap's policy (kernel/Heap.h) is set first, for every program started here.
#include "Display.h"
#include "Heap.h"
#include "Log.h"
#include "RovaVersion.h"
#include "vulkan/DeviceList.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" __attribute__((weak)) bool rovaReadsItsOwnOptions() {
    return false;
}

namespace {

std::wstring WideArgument(const char* text) {
    std::wstring wide;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        unsigned c = *p++, extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra ? 0x3Fu >> extra : 0x7Fu;
        for (; extra && (*p & 0xC0) == 0x80; --extra)
            c = (c << 6) | (*p++ & 0x3F);
        wide.push_back(extra ? L'\uFFFD' : static_cast<wchar_t>(c));
    }
    return wide;
}

// One argument as the platform's command-line parsing reads it back: quoted when it is empty or
// holds a blank, with quotes and the backslashes before them escaped.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        commandLine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(2 * backslashes, L'\\');
    commandLine += L'"';
}

int ListDevices() {
    rova::d3d11::vulkan::DeviceList list;
    if (!rova::d3d11::vulkan::ListVulkanDevices(&list))
        return 1; // the layer said why
    std::fputs(rova::d3d11::vulkan::DeviceListText(list).c_str(), stdout);
    if (list.selectionError.empty())
        return 0;
    rova::log::Line("%s", list.selectionError.c_str());
    return 1;
}

// The exit code once the layer's options are answered; -1 when none was given.
int AnswerLayerOptions(int argc, char** argv) {
    int code = -1;
    for (int i = 1; i < argc && argv[i] && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--display") == 0) {
            ++i; // its value
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("rova %s\n", ROVA_VERSION_TEXT);
            code = code < 0 ? 0 : code;
        } else if (std::strcmp(argv[i], "--list-devices") == 0) {
            const int listed = ListDevices();
            code = code > 0 ? code : listed;
        }
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    rova::kernel::SetHeapPolicy();
    if (const int code = rovaReadsItsOwnOptions() ? -1 : AnswerLayerOptions(argc, argv); code >= 0)
        return code;
    rova::user32::InitializeDisplay(&argc, &argv);
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += L' ';
        AppendQuoted(commandLine, WideArgument(argv[i]));
    }
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
