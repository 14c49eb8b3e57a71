// The choice of a Vulkan device as policy, on lists of devices made up here (no driver needed): which
// device each driver type gets, what a selector names, the lines a user reads; and what the loader's own
// messages (as Vulkan's loader 1.3.239 sends them) say about the driver manifests it tried.
#include "vulkan/DeviceList.h"
#include "vulkan/LoaderReport.h"
#include "vulkan/PhysicalDevices.h"

#include <gtest/gtest.h>

#include <optional>

namespace rova::test {
namespace {

using d3d11::vulkan::ListedDevice;
using d3d11::vulkan::Selection;

ListedDevice Device(std::uint32_t index, const char* name, const char* type, std::uint8_t uuid,
                    const char* refusal = "") {
    ListedDevice device;
    device.index = index;
    device.identity.name = name;
    device.identity.type = type;
    device.identity.uuid.fill(uuid);
    device.refusal = refusal;
    return device;
}

std::vector<ListedDevice> Devices(std::vector<ListedDevice> devices) {
    for (std::uint32_t i = 0; i < devices.size(); ++i)
        devices[i].index = i;
    return devices;
}

struct Marked {
    int hardware = -1;
    int warp = -1;
};

Marked Marks(const std::vector<ListedDevice>& devices) {
    Marked marked;
    for (const ListedDevice& d : devices) {
        if (d.hardware)
            marked.hardware = static_cast<int>(d.index);
        if (d.warp)
            marked.warp = static_cast<int>(d.index);
    }
    return marked;
}

const char* const kNoQueue = "it has no graphics queue";

TEST(DeviceChoice, TheSystemPrefersDiscreteThenIntegratedThenVirtualGpusAndGivesWarpTheCpu) {
    struct Case {
        const char* what;
        std::vector<ListedDevice> devices;
        int hardware, warp;
    } cases[] = {
        {"the CPU device alone", {Device(0, "llvmpipe", "CPU", 1)}, -1, 0},
        {"discrete over integrated",
         {Device(0, "Intel", "integrated GPU", 1), Device(0, "NVIDIA", "discrete GPU", 2),
          Device(0, "llvmpipe", "CPU", 3)},
         1,
         2},
        {"a refused discrete GPU leaves the integrated one",
         {Device(0, "Old", "discrete GPU", 1, kNoQueue), Device(0, "Intel", "integrated GPU", 2),
          Device(0, "llvmpipe", "CPU", 3)},
         1,
         2},
        {"the only GPU refused",
         {Device(0, "Old", "discrete GPU", 1, kNoQueue), Device(0, "llvmpipe", "CPU", 2)},
         -1,
         1},
        {"integrated over virtual",
         {Device(0, "virtio", "virtual GPU", 1), Device(0, "Intel", "integrated GPU", 2)},
         1,
         -1},
        {"the first usable CPU device",
         {Device(0, "cpu", "CPU", 1, kNoQueue), Device(0, "llvmpipe", "CPU", 2)},
         -1,
         1},
        {"two equal GPUs: the first",
         {Device(0, "A", "discrete GPU", 1), Device(0, "B", "discrete GPU", 2)},
         0,
         -1},
        {"a device of another type is neither", {Device(0, "odd", "other", 1)}, -1, -1},
    };
    for (Case& c : cases) {
        std::vector<ListedDevice> devices = Devices(c.devices);
        std::string error;
        ASSERT_TRUE(d3d11::vulkan::MarkChoices(devices, std::nullopt, &error)) << c.what;
        EXPECT_EQ(Marks(devices).hardware, c.hardware) << c.what;
        EXPECT_EQ(Marks(devices).warp, c.warp) << c.what;
    }
}

// A machine with a discrete and an integrated GPU, one driver listed by two manifests, and an old GPU.
std::vector<ListedDevice> Machine() {
    return Devices({Device(0, "NVIDIA GeForce RTX 4090", "discrete GPU", 0xA1),
                    Device(0, "Intel(R) UHD Graphics 770", "integrated GPU", 0xB2),
                    Device(0, "llvmpipe (LLVM 15.0.6, 256 bits)", "CPU", 0xC3),
                    Device(0, "llvmpipe (LLVM 15.0.6, 256 bits)", "CPU", 0xC3),
                    Device(0, "AMD Radeon HD 7000", "discrete GPU", 0xD4, kNoQueue)});
}

TEST(DeviceChoice, ASelectorNamesTheHardwareDeviceAndWarpStaysOnACpuDevice) {
    const std::string uuidC = d3d11::vulkan::UuidText(Machine()[2].identity.uuid);
    std::string upperC = uuidC;
    for (char& c : upperC)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string bareC = uuidC;
    bareC.erase(std::remove(bareC.begin(), bareC.end(), '-'), bareC.end());
    struct Case {
        std::string selector;
        int hardware, warp;
    } cases[] = {
        {"1", 1, 2},    // a GPU: WARP keeps the system's CPU device
        {"3", 3, 3},    // a CPU device: WARP is that one too
        {"rtx", 0, 2},  // part of a name, in any case
        {"01", 1, 2},   // leading zeros: still the index
        {upperC, 2, 2}, // a UUID two manifests share: the first device
        {bareC, 2, 2},  // without dashes
        {"Intel(R)", 1, 2},
    };
    for (const Case& c : cases) {
        std::vector<ListedDevice> devices = Machine();
        std::string error;
        ASSERT_TRUE(d3d11::vulkan::MarkChoices(
            devices, Selection{"ROVA_VULKAN_DEVICE=" + c.selector, c.selector}, &error))
            << c.selector << ": " << error;
        EXPECT_EQ(Marks(devices).hardware, c.hardware) << c.selector;
        EXPECT_EQ(Marks(devices).warp, c.warp) << c.selector;
    }
}

TEST(DeviceChoice, ASelectorThatNamesNoUsableDeviceFailsEveryDriverTypeWithOneLine) {
    const std::string names =
        "(the devices are 0: NVIDIA GeForce RTX 4090, discrete GPU; 1: Intel(R) UHD Graphics "
        "770, integrated GPU; 2: llvmpipe (LLVM 15.0.6, 256 bits), CPU; 3: llvmpipe (LLVM "
        "15.0.6, 256 bits), CPU; 4: AMD Radeon HD 7000, discrete GPU)";
    struct Case {
        std::string selector;
        std::string line;
    } cases[] = {
        {"radeon 9", "ROVA_VULKAN_DEVICE=radeon 9 names no Vulkan device " + names +
                         "; give an index, a UUID or part of a name"},
        {"llvmpipe", "ROVA_VULKAN_DEVICE=llvmpipe matches the names of 2 Vulkan devices " + names +
                         "; give an index or a UUID"},
        {"12345678-9abc-def0-1234-56789abcdef0", "ROVA_VULKAN_DEVICE=12345678-9abc-def0-1234-56789abcdef0 "
                                                 "names no Vulkan device: no device has that UUID " +
                                                     names},
        // Digits are an index or nothing, never part of a name ("4090" is in device 0's, "1" in llvmpipe's).
        {"4090", "ROVA_VULKAN_DEVICE=4090 is not a device index: the indices are 0 to 4 " + names},
        {"5", "ROVA_VULKAN_DEVICE=5 is not a device index: the indices are 0 to 4 " + names},
        {"", "ROVA_VULKAN_DEVICE= is empty: give an index, a UUID or part of a name " + names},
        {"4",
         "ROVA_VULKAN_DEVICE=4 chooses device 4 (AMD Radeon HD 7000, discrete GPU), which the layer cannot "
         "use: it has no graphics queue"},
    };
    for (const Case& c : cases) {
        std::vector<ListedDevice> devices = Machine();
        std::string error;
        EXPECT_FALSE(d3d11::vulkan::MarkChoices(
            devices, Selection{"ROVA_VULKAN_DEVICE=" + c.selector, c.selector}, &error));
        EXPECT_EQ(error, c.line);
        EXPECT_EQ(Marks(devices).hardware, -1) << c.selector;
        EXPECT_EQ(Marks(devices).warp, -1) << c.selector;
    }
    std::uint32_t index = 0;
    std::string error;
    EXPECT_FALSE(d3d11::vulkan::FindVulkanDevice("0", {}, &index, &error));
    EXPECT_EQ(error, "is not a device index: there is no Vulkan device");
}

TEST(DeviceChoice, ARefusedGpuIsNamedWithWhyAndTheDeviceDrawnOnInstead) {
    struct Case {
        const char* what;
        std::vector<ListedDevice> devices;
        std::vector<std::string> notes;
    } cases[] = {
        {"the CPU device instead",
         {Device(0, "Old GPU", "discrete GPU", 1, kNoQueue), Device(0, "llvmpipe", "CPU", 2)},
         {"Vulkan device 0 (Old GPU, discrete GPU) is not used: it has no graphics queue; drawing on device "
          "1 "
          "(llvmpipe, CPU) instead"}},
        {"another GPU instead",
         {Device(0, "Old GPU", "discrete GPU", 1, kNoQueue), Device(0, "llvmpipe", "CPU", 2),
          Device(0, "Intel", "integrated GPU", 3)},
         {"Vulkan device 0 (Old GPU, discrete GPU) is not used: it has no graphics queue; drawing on device "
          "2 "
          "(Intel, integrated GPU) instead"}},
        {"nothing instead",
         {Device(0, "Old GPU", "integrated GPU", 1, "its Vulkan is 1.0.2, the layer needs 1.1")},
         {"Vulkan device 0 (Old GPU, integrated GPU) is not used: its Vulkan is 1.0.2, the layer needs 1.1; "
          "no "
          "other Vulkan device can be used"}},
        {"a refused CPU device is no GPU passed over",
         {Device(0, "cpu", "CPU", 1, kNoQueue), Device(0, "llvmpipe", "CPU", 2)},
         {}},
    };
    for (Case& c : cases) {
        std::vector<ListedDevice> devices = Devices(c.devices);
        std::string error;
        ASSERT_TRUE(d3d11::vulkan::MarkChoices(devices, std::nullopt, &error));
        EXPECT_EQ(d3d11::vulkan::RefusalNotes(devices), c.notes) << c.what;
    }
}

TEST(DeviceChoice, TheListShowsEachDeviceAndMarksTheChoice) {
    d3d11::vulkan::DeviceList list;
    list.devices =
        Devices({Device(0, "Old GPU", "discrete GPU", 0, "its Vulkan is 1.0.2, the layer needs 1.1"),
                 Device(0, "llvmpipe", "CPU", 0x6d)});
    list.devices[0].identity.apiVersion = VK_MAKE_API_VERSION(0, 1, 0, 2);
    list.devices[1].identity.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 230);
    list.devices[1].identity.driverName = "llvmpipe";
    list.devices[1].identity.driverInfo = "Mesa 22.3.6";
    list.devices[1].identity.driverVersion = VK_MAKE_VERSION(0, 0, 1);
    std::string error;
    ASSERT_TRUE(d3d11::vulkan::MarkChoices(list.devices, std::nullopt, &error));
    EXPECT_EQ(d3d11::vulkan::DeviceListText(list),
              "Vulkan devices (ROVA_VULKAN_DEVICE=INDEX, UUID or part of a name chooses the HARDWARE one):\n"
              "  0: Old GPU, discrete GPU  [not usable: its Vulkan is 1.0.2, the layer needs 1.1]\n"
              "     driver 0.0.0, Vulkan 1.0.2, UUID unknown (Vulkan 1.0)\n"
              "  1: llvmpipe, CPU  [WARP]\n"
              "     driver llvmpipe 0.0.1 (Mesa 22.3.6), Vulkan 1.3.230, UUID "
              "6d6d6d6d-6d6d-6d6d-6d6d-6d6d6d6d6d6d\n"
              "Direct3D 11 HARDWARE: none (no usable GPU); WARP: device 1\n");
    list.selection = "ROVA_VULKAN_DEVICE=1";
    ASSERT_TRUE(d3d11::vulkan::MarkChoices(list.devices, Selection{list.selection, "1"}, &error));
    const std::string chosen = d3d11::vulkan::DeviceListText(list);
    EXPECT_NE(chosen.find("  1: llvmpipe, CPU  [HARDWARE, WARP]\n"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("Direct3D 11 HARDWARE: device 1, by ROVA_VULKAN_DEVICE=1; WARP: device 1\n"),
              std::string::npos)
        << chosen;
    // NVIDIA packs its driver version in four fields; Mesa and the others use Vulkan's three.
    EXPECT_EQ(d3d11::vulkan::DriverVersionText(0x10DE, (535u << 22) | (104u << 14) | (5u << 6)),
              "535.104.5.0");
    EXPECT_EQ(d3d11::vulkan::DriverVersionText(0x1002, VK_MAKE_VERSION(23, 2, 1)), "23.2.1");
}

// The loader's messages, abridged from its real output, with which of them came at error severity.
struct Transcript {
    std::vector<std::string> messages;
    std::vector<bool> errors;
};

Transcript Loader(std::initializer_list<std::pair<const char*, bool>> lines) {
    Transcript transcript;
    for (const auto& [message, error] : lines) {
        transcript.messages.emplace_back(message);
        transcript.errors.push_back(error);
    }
    return transcript;
}

TEST(LoaderAccount, TheManifestsTriedAndTheFirstErrorAreReadFromTheLoadersWords) {
    const auto layerSearch = {
        std::pair<const char*, bool>{"Searching for layer manifest files", false},
        {"   In following locations:", false},
        {"      /usr/share/vulkan/explicit_layer.d", false},
        {"   Found the following files:", false},
        {"      /usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json", false}};
    struct Case {
        const char* what;
        Transcript transcript;
        std::vector<std::string> searched, manifests;
        std::string firstError;
    } cases[] = {
        {"a file that is not JSON beside a good one",
         Loader({{"Searching for driver manifest files", false},
                 {"   In following locations:", false},
                 {"      /tmp/garbage.json", false},
                 {"      /usr/share/vulkan/icd.d/lvp_icd.x86_64.json", false},
                 {"   Found the following files:", false},
                 {"      /tmp/garbage.json", false},
                 {"      /usr/share/vulkan/icd.d/lvp_icd.x86_64.json", false},
                 {"loader_get_json: Failed to parse JSON file /tmp/garbage.json, this is usually because "
                  "something "
                  "ran out of memory.",
                  true}}),
         {"/tmp/garbage.json", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
         {"/tmp/garbage.json", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
         "loader_get_json: Failed to parse JSON file /tmp/garbage.json, this is usually because something "
         "ran out "
         "of memory."},
        {"a folder without manifests",
         Loader({{"Searching for driver manifest files", false},
                 {"   In following locations:", false},
                 {"      /tmp/empty", false},
                 {"   Found no files", false},
                 {"vkCreateInstance: Found no drivers!", true}}),
         {"/tmp/empty"},
         {},
         "vkCreateInstance: Found no drivers!"},
        {"a manifest whose library is gone",
         Loader(
             {{"Searching for driver manifest files", false},
              {"   In following locations:", false},
              {"      /tmp/stale.json", false},
              {"   Found the following files:", false},
              {"      /tmp/stale.json", false},
              {"Found ICD manifest file /tmp/stale.json, version \"1.0.0\"", false},
              {"/usr/lib/libvulkan_gone.so: cannot open shared object file: No such file or directory", true},
              {"vkCreateInstance: Found no drivers!", true}}),
         {"/tmp/stale.json"},
         {"/tmp/stale.json"},
         "/usr/lib/libvulkan_gone.so: cannot open shared object file: No such file or directory"},
        {"other words: nothing read", Loader({{"something else entirely", false}}), {}, {}, ""},
    };
    for (Case& c : cases) {
        // The layers' search comes first and has the same shape: it must not be taken for the drivers'.
        Transcript transcript = Loader(layerSearch);
        transcript.messages.insert(transcript.messages.end(), c.transcript.messages.begin(),
                                   c.transcript.messages.end());
        transcript.errors.insert(transcript.errors.end(), c.transcript.errors.begin(),
                                 c.transcript.errors.end());
        const d3d11::vulkan::LoaderAccount account =
            d3d11::vulkan::ReadLoaderMessages(transcript.messages, transcript.errors);
        EXPECT_EQ(account.searched, c.searched) << c.what;
        EXPECT_EQ(account.manifests, c.manifests) << c.what;
        EXPECT_EQ(account.firstError, c.firstError) << c.what;
    }
}

} // namespace
} // namespace rova::test
