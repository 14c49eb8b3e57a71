// Reading a compiled resource file (.res): the records, string tables, menu templates, accelerator
// tables, extended dialog templates, icon groups and icon images. Pure data decoding with no window
// system behind it, so the windows layer and its tests share it. Not read: version resources, bitmaps,
// cursors, the older (non-extended) dialog and menu formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rova::user32 {

// A resource type or name: a 16-bit ordinal, or a string when ordinal is empty.
struct ResourceId {
    std::optional<std::uint16_t> ordinal;
    std::u16string name;

    bool Matches(const wchar_t* id) const; // id: MAKEINTRESOURCEW(n) or a string
};

struct ResourceRecord {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    std::span<const std::byte> data;
};

// All records of a .res image, in file order; empty when the image is malformed (logged once).
std::vector<ResourceRecord> ParseResourceFile(std::span<const std::byte> image);

// String id of a block (RT_STRING name = id / 16 + 1): the string at id % 16, or nullopt when empty.
std::optional<std::u16string> StringFromTable(std::span<const std::byte> block, unsigned index);

struct MenuItem {
    std::u16string text; // with '&' mnemonics as written
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<MenuItem> children; // a popup when non-empty or MF_POPUP is set
};
constexpr std::uint16_t MenuPopupFlag = 0x0010;
constexpr std::uint16_t MenuEndFlag = 0x0080;
constexpr std::uint16_t MenuSeparatorFlag = 0x0800;

std::optional<std::vector<MenuItem>> ParseMenu(std::span<const std::byte> data);

struct Accelerator {
    std::uint8_t flags; // FVIRTKEY, FSHIFT, FCONTROL, FALT
    std::uint16_t key;  // a virtual key with FVIRTKEY, else a character
    std::uint16_t command;
};

std::optional<std::vector<Accelerator>> ParseAccelerators(std::span<const std::byte> data);

struct DialogControl {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::int32_t id = 0;
    ResourceId windowClass; // ordinal 0x80 button, 0x82 static, ... or a class name
    ResourceId text;        // an ordinal names a resource (the icon of an SS_ICON static)
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    bool italic = false;
    std::uint8_t charset = 0;
    std::u16string typeface;
    std::vector<DialogControl> controls;
};

// The extended template (DLGTEMPLATEEX) only.
std::optional<DialogTemplate> ParseDialog(std::span<const std::byte> data);

struct IconGroupEntry {
    unsigned width, height, colourCount, bitCount;
    std::uint16_t iconId; // the RT_ICON resource holding the image
};

std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const std::byte> data);

// An icon image (a DIB of 1, 4, 8, 24 or 32 bits per pixel with its AND mask) as top-down RGBA.
struct RgbaImage {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4
};

std::optional<RgbaImage> DecodeIconImage(std::span<const std::byte> data);

// UTF-16 to the platform's wide characters and to UTF-8.
std::wstring ToWide(const std::u16string& text);
std::string ToUtf8(const std::wstring& text);

} // namespace rova::user32
