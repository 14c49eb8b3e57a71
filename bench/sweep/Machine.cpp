// From /proc and uname on Linux; the Vulkan part from the reference's physical device.
#include "Machine.h"

#include "VulkanReference.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace rova::bench {
namespace {

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown CPU";
}

std::string KernelText() {
    utsname name{};
    if (uname(&name) != 0)
        return "unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

} // namespace

MachineDescription DescribeMachine(const VulkanReference* reference) {
    MachineDescription machine;
    machine.cpu = CpuModel();
    machine.cores = std::thread::hardware_concurrency();
    machine.kernel = KernelText();
    if (reference == nullptr) {
        machine.vulkanDevice = "not opened (--no-reference)";
        return machine;
    }
    const VkPhysicalDeviceProperties& properties = reference->Device().Properties();
    machine.vulkanDevice = properties.deviceName;
    machine.vulkanDriver = reference->Device().DriverDescription();
    return machine;
}

// Read with plain file calls: the soak samples it and counts heap allocations around it.
std::uint64_t ResidentBytes() {
    int file = open("/proc/self/statm", O_RDONLY);
    if (file < 0)
        return 0;
    char text[128] = {};
    ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    unsigned long long size = 0, resident = 0;
    if (length <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace rova::bench
