// Decoding of the compiled resource format. Every reader checks bounds and fails the whole item on
// a short or inconsistent record rather than guessing.
#include "Resources.h"

#include "Unicode.h"

#include <windows.h>

#include <cstring>
#include <cwctype>

namespace rova::user32 {
namespace {

class Reader {
public:
    explicit Reader(std::span<const std::byte> data, std::size_t pos = 0) : data(data), pos(pos) {}

    bool Ok() const { return ok; }
    std::size_t Position() const { return pos; }
    std::size_t Remaining() const { return ok && pos <= data.size() ? data.size() - pos : 0; }

    template <typename T> T Read() {
        T value{};
        if (!Need(sizeof(T)))
            return value;
        std::memcpy(&value, data.data() + pos, sizeof(T));
        pos += sizeof(T);
        return value;
    }
    void Skip(std::size_t count) {
        if (Need(count))
            pos += count;
    }
    void Align(std::size_t to, std::size_t base = 0) {
        std::size_t offset = (pos - base) % to;
        if (offset)
            Skip(to - offset);
    }
    std::u16string String() {
        std::u16string text;
        for (char16_t c = Read<char16_t>(); ok && c != 0; c = Read<char16_t>())
            text.push_back(c);
        return text;
    }
    // sz_Or_Ord: 0 (nothing), 0xFFFF followed by an ordinal, or a terminated string.
    ResourceId StringOrOrdinal() {
        ResourceId id;
        char16_t first = Read<char16_t>();
        if (first == 0xFFFF)
            id.ordinal = Read<std::uint16_t>();
        else if (first != 0) {
            id.name.push_back(first);
            id.name += String();
        }
        return id;
    }

private:
    bool Need(std::size_t count) {
        if (!ok || pos > data.size() || data.size() - pos < count)
            ok = false;
        return ok;
    }

    std::span<const std::byte> data;
    std::size_t pos;
    bool ok = true;
};

bool ParseMenuItems(Reader& reader, std::vector<MenuItem>& items, int depth) {
    if (depth > 8)
        return false;
    for (;;) {
        MenuItem item;
        item.flags = reader.Read<std::uint16_t>();
        bool popup = item.flags & MenuPopupFlag;
        if (!popup)
            item.id = reader.Read<std::uint16_t>();
        item.text = reader.String();
        if (!reader.Ok())
            return false;
        if (popup && !ParseMenuItems(reader, item.children, depth + 1))
            return false;
        bool last = item.flags & MenuEndFlag;
        item.flags &= ~MenuEndFlag;
        items.push_back(std::move(item));
        if (last)
            return true;
    }
}

bool ReadControl(Reader& reader, std::size_t base, DialogControl& control) {
    reader.Align(4, base);
    reader.Read<std::uint32_t>(); // help id
    control.exStyle = reader.Read<std::uint32_t>();
    control.style = reader.Read<std::uint32_t>();
    control.x = reader.Read<std::int16_t>();
    control.y = reader.Read<std::int16_t>();
    control.cx = reader.Read<std::int16_t>();
    control.cy = reader.Read<std::int16_t>();
    control.id = reader.Read<std::int32_t>();
    control.windowClass = reader.StringOrOrdinal();
    control.text = reader.StringOrOrdinal();
    reader.Skip(reader.Read<std::uint16_t>()); // creation data
    return reader.Ok();
}

std::uint32_t Bits(std::span<const std::byte> row, unsigned x, unsigned bitCount) {
    std::size_t bit = std::size_t(x) * bitCount;
    auto byte = std::to_integer<std::uint32_t>(row[bit / 8]);
    return (byte >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
}

} // namespace

bool ResourceId::Matches(const wchar_t* id) const {
    if (IS_INTRESOURCE(id))
        return ordinal && *ordinal == static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(id));
    if (ordinal)
        return false;
    std::size_t i = 0;
    for (; id[i] && i < name.size(); ++i)
        if (std::towupper(static_cast<wint_t>(id[i])) != std::towupper(static_cast<wint_t>(name[i])))
            return false;
    return !id[i] && i == name.size();
}

std::vector<ResourceRecord> ParseResourceFile(std::span<const std::byte> image) {
    std::vector<ResourceRecord> records;
    std::size_t pos = 0;
    while (pos + 8 <= image.size()) {
        Reader reader(image, pos);
        auto dataSize = reader.Read<std::uint32_t>();
        auto headerSize = reader.Read<std::uint32_t>();
        ResourceRecord record;
        record.type = reader.StringOrOrdinal();
        record.name = reader.StringOrOrdinal();
        reader.Align(4, pos);
        reader.Read<std::uint32_t>(); // data version
        reader.Read<std::uint16_t>(); // memory flags
        record.language = reader.Read<std::uint16_t>();
        if (!reader.Ok() || headerSize < 16 || headerSize > image.size() - pos ||
            dataSize > image.size() - pos - headerSize)
            return {};
        record.data = image.subspan(pos + headerSize, dataSize);
        if (record.type.ordinal != std::uint16_t{0}) // the leading empty record marks the format
            records.push_back(std::move(record));
        pos += headerSize + dataSize;
        pos = (pos + 3) & ~std::size_t{3};
    }
    return records;
}

std::optional<std::u16string> StringFromTable(std::span<const std::byte> block, unsigned index) {
    Reader reader(block);
    for (unsigned i = 0; i < 16 && reader.Ok(); ++i) {
        auto length = reader.Read<std::uint16_t>();
        if (i == index) {
            std::u16string text;
            for (unsigned c = 0; c < length && reader.Ok(); ++c)
                text.push_back(reader.Read<char16_t>());
            if (!reader.Ok() || length == 0)
                return std::nullopt;
            return text;
        }
        reader.Skip(std::size_t(length) * 2);
    }
    return std::nullopt;
}

std::optional<std::vector<MenuItem>> ParseMenu(std::span<const std::byte> data) {
    Reader reader(data);
    auto version = reader.Read<std::uint16_t>();
    auto headerSize = reader.Read<std::uint16_t>();
    if (!reader.Ok() || version != 0)
        return std::nullopt;
    reader.Skip(headerSize);
    std::vector<MenuItem> items;
    if (!ParseMenuItems(reader, items, 0))
        return std::nullopt;
    return items;
}

std::optional<std::vector<Accelerator>> ParseAccelerators(std::span<const std::byte> data) {
    Reader reader(data);
    std::vector<Accelerator> table;
    while (reader.Remaining() >= 8) {
        auto flags = reader.Read<std::uint16_t>();
        auto key = reader.Read<std::uint16_t>();
        auto command = reader.Read<std::uint16_t>();
        reader.Read<std::uint16_t>();
        table.push_back({static_cast<std::uint8_t>(flags & 0x7F), key, command});
        if (flags & 0x80)
            return table;
    }
    return std::nullopt; // no entry marked as the last one
}

std::optional<DialogTemplate> ParseDialog(std::span<const std::byte> data) {
    Reader reader(data);
    auto version = reader.Read<std::uint16_t>();
    auto signature = reader.Read<std::uint16_t>();
    if (!reader.Ok() || version != 1 || signature != 0xFFFF)
        return std::nullopt;
    DialogTemplate dialog;
    reader.Read<std::uint32_t>(); // help id
    dialog.exStyle = reader.Read<std::uint32_t>();
    dialog.style = reader.Read<std::uint32_t>();
    auto count = reader.Read<std::uint16_t>();
    dialog.x = reader.Read<std::int16_t>();
    dialog.y = reader.Read<std::int16_t>();
    dialog.cx = reader.Read<std::int16_t>();
    dialog.cy = reader.Read<std::int16_t>();
    reader.StringOrOrdinal(); // menu
    reader.StringOrOrdinal(); // window class
    dialog.caption = reader.String();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = reader.Read<std::uint16_t>();
        dialog.weight = reader.Read<std::uint16_t>();
        dialog.italic = reader.Read<std::uint8_t>() != 0;
        dialog.charset = reader.Read<std::uint8_t>();
        dialog.typeface = reader.String();
    }
    dialog.controls.resize(count);
    for (auto& control : dialog.controls)
        if (!ReadControl(reader, 0, control))
            return std::nullopt;
    return reader.Ok() ? std::optional(std::move(dialog)) : std::nullopt;
}

std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const std::byte> data) {
    Reader reader(data);
    reader.Read<std::uint16_t>();
    auto type = reader.Read<std::uint16_t>();
    auto count = reader.Read<std::uint16_t>();
    if (!reader.Ok() || type != 1)
        return std::nullopt;
    std::vector<IconGroupEntry> entries;
    for (unsigned i = 0; i < count; ++i) {
        IconGroupEntry entry{};
        entry.width = reader.Read<std::uint8_t>();
        entry.height = reader.Read<std::uint8_t>();
        entry.colourCount = reader.Read<std::uint8_t>();
        reader.Read<std::uint8_t>();
        reader.Read<std::uint16_t>(); // planes
        entry.bitCount = reader.Read<std::uint16_t>();
        reader.Read<std::uint32_t>(); // bytes in resource
        entry.iconId = reader.Read<std::uint16_t>();
        entry.width = entry.width ? entry.width : 256; // 0 stands for 256
        entry.height = entry.height ? entry.height : 256;
        entries.push_back(entry);
    }
    return reader.Ok() ? std::optional(std::move(entries)) : std::nullopt;
}

std::optional<RgbaImage> DecodeIconImage(std::span<const std::byte> data) {
    Reader reader(data);
    auto headerSize = reader.Read<std::uint32_t>();
    auto width = reader.Read<std::int32_t>();
    auto doubleHeight = reader.Read<std::int32_t>();
    reader.Read<std::uint16_t>(); // planes
    auto bitCount = reader.Read<std::uint16_t>();
    auto compression = reader.Read<std::uint32_t>();
    reader.Skip(12);
    auto coloursUsed = reader.Read<std::uint32_t>();
    bool known = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
    if (!reader.Ok() || headerSize < 40 || compression != 0 || !known || width <= 0 || width > 256 ||
        doubleHeight <= 0 || doubleHeight > 512 || doubleHeight % 2)
        return std::nullopt;
    unsigned w = width, h = doubleHeight / 2;
    std::size_t paletteSize = bitCount <= 8 ? (coloursUsed ? coloursUsed : 1u << bitCount) : 0;
    std::size_t paletteAt = headerSize, colourAt = paletteAt + paletteSize * 4;
    std::size_t colourStride = (std::size_t(w) * bitCount + 31) / 32 * 4, maskStride = (w + 31) / 32 * 4;
    std::size_t maskAt = colourAt + colourStride * h;
    if (paletteSize > 256 || maskAt + maskStride * h > data.size())
        return std::nullopt;
    RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    bool anyAlpha = false;
    for (unsigned y = 0; y < h; ++y) {
        auto colourRow = data.subspan(colourAt + colourStride * (h - 1 - y), colourStride);
        auto maskRow = data.subspan(maskAt + maskStride * (h - 1 - y), maskStride);
        for (unsigned x = 0; x < w; ++x) {
            std::uint8_t* out = &image.pixels[(std::size_t(y) * w + x) * 4];
            const std::byte* bgr;
            if (bitCount <= 8) {
                std::uint32_t index = Bits(colourRow, x, bitCount);
                if (index >= paletteSize)
                    return std::nullopt;
                bgr = &data[paletteAt + index * 4];
            } else {
                bgr = &colourRow[std::size_t(x) * (bitCount / 8)];
            }
            out[0] = std::to_integer<std::uint8_t>(bgr[2]);
            out[1] = std::to_integer<std::uint8_t>(bgr[1]);
            out[2] = std::to_integer<std::uint8_t>(bgr[0]);
            out[3] = bitCount == 32 ? std::to_integer<std::uint8_t>(bgr[3]) : 0;
            anyAlpha = anyAlpha || out[3] != 0;
            if (Bits(maskRow, x, 1))
                out[3] = 0; // transparent where the AND mask is set
            else if (bitCount != 32)
                out[3] = 255;
        }
    }
    if (bitCount == 32 && !anyAlpha) // an old 32-bit image without alpha: the mask alone decides
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                image.pixels[(std::size_t(y) * w + x) * 4 + 3] =
                    Bits(data.subspan(maskAt + maskStride * (h - 1 - y), maskStride), x, 1) ? 0 : 255;
    return image;
}

std::wstring ToWide(const std::u16string& text) {
    return rova::text::Utf16ToWide(text);
}

std::string ToUtf8(const std::wstring& text) {
    return rova::text::WideToUtf8(text);
}

} // namespace rova::user32
