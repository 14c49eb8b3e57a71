/*
 * Turns a selector text into one device index by trying three readings in a fixed order: UUID,
 * decimal index, part of a name. The shape of the text picks the reading, and a reading that fits
 * but finds nothing fails at once instead of falling through to the next. Failures leave `*index`
 * untouched and write a message listing the devices. No state is kept between calls.
 */
#include "DeviceSelector.h"

#include <algorithm>
#include <cctype>

namespace rova::d3d11::vulkan {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The UUID's 32 hex digits in lower case, from a selector with or without dashes; empty: not a UUID.
std::string UuidDigits(const std::string& text) {
    // Dashes are skipped wherever they stand, and one character that is no hex digit rules the
    // text out. The length check leaves shorter hex texts such as "4090" to the index and name
    // readings.
    std::string digits;
    for (char c : text) {
        if (c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return "";
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digits.size() == 32 ? digits : "";
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string Names(const std::vector<SelectableDevice>& devices) {
    if (devices.empty())
        return "there is none";
    std::string text = "the devices are ";
    // Comparing addresses finds the first element, the only one without a separator before it.
    for (const SelectableDevice& d : devices)
        text +=
            (&d == &devices.front() ? "" : "; ") + std::to_string(d.index) + ": " + d.name + ", " + d.type;
    return text;
}

} // namespace

bool FindSelectedDevice(const std::string& selector, const std::vector<SelectableDevice>& devices,
                        std::uint32_t* index, std::string* error) {
    if (selector.empty()) {
        *error = "is empty: give an index, a UUID or part of a name (" + Names(devices) + ")";
        return false;
    }
    // This must come before the index reading: 32 decimal digits are also valid hex and count as a
    // UUID.
    if (const std::string digits = UuidDigits(selector); !digits.empty()) {
        for (const SelectableDevice& d : devices)
            if (d.uuidDigits == digits) {
                *index = d.index;
                return true;
            }
        *error = "names no Vulkan device: no device has that UUID (" + Names(devices) + ")";
        return false;
    }
    if (AllDigits(selector)) {
        // Leading zeros are cut but one digit stays: "007" becomes "7", and "000", where the
        // search finds nothing, keeps its last "0". Comparing as text means a very long number
        // cannot overflow; it just matches no index.
        const std::string trimmed =
            selector.substr(std::min(selector.find_first_not_of('0'), selector.size() - 1));
        for (const SelectableDevice& d : devices)
            if (trimmed == std::to_string(d.index)) {
                *index = d.index;
                return true;
            }
        *error = devices.empty() ? std::string("is not a device index: there is no Vulkan device")
                                 : "is not a device index: the indices are 0 to " +
                                       std::to_string(devices.size() - 1) + " (" + Names(devices) + ")";
        return false;
    }
    // All matches are collected before deciding, since a part shared by two names must fail rather
    // than pick the first.
    std::vector<std::uint32_t> matches;
    for (const SelectableDevice& d : devices)
        if (Lower(d.name).find(Lower(selector)) != std::string::npos)
            matches.push_back(d.index);
    if (matches.size() == 1) {
        *index = matches.front();
        return true;
    }
    if (matches.empty())
        *error = "names no Vulkan device (" + Names(devices) + "); give an index, a UUID or part of a name";
    else
        *error = "matches the names of " + std::to_string(matches.size()) + " Vulkan devices (" +
                 Names(devices) + "); give an index or a UUID";
    return false;
}

} // namespace rova::d3d11::vulkan
