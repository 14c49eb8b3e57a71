// The program's compiled resources as the windows layer reads them: strings, menu, accelerators,
// the About dialog template and the icons; and malformed data refused rather than half read.
#include "Resources.h"
#include "Layer.h"

#include <gtest/gtest.h>

#include <string>

using namespace rova::user32;

namespace {

// Searches the running test executable itself. A missing resource is reported but does not stop
// the test, since the helper returns a value; the caller gets an empty span, which the parsers
// refuse, so its own ASSERT_TRUE ends the test.
std::span<const std::byte> Resource(const wchar_t* type, unsigned id) {
    auto data = FindResourceData(GetModuleHandleW(nullptr), type, MAKEINTRESOURCEW(id));
    EXPECT_TRUE(data) << "resource " << id;
    return data.value_or(std::span<const std::byte>{});
}

// Widens each char to one UTF-16 unit without decoding UTF-8, so it suits ASCII literals only.
std::u16string U16(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

TEST(Resources, StringsLoadWithTruncationAndMissingIds) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WCHAR buffer[100];
    // The result counts characters without the terminating null.
    EXPECT_EQ(LoadStringW(module, 103, buffer, 100), 4);
    EXPECT_STREQ(buffer, L"ROVA");
    EXPECT_EQ(LoadStringW(module, 109, buffer, 100), 4);
    EXPECT_STREQ(buffer, L"ROVA");
    EXPECT_EQ(LoadStringW(module, 103, buffer, 3), 2); // the terminating null counts
    EXPECT_STREQ(buffer, L"RO");
    // Strings are stored in blocks of 16: 103 is 6 * 16 + 7 and 104 is 6 * 16 + 8, so the block is
    // found and only the slot is empty. The buffer still held "RO", so the next check proves it
    // was overwritten.
    EXPECT_EQ(LoadStringW(module, 104, buffer, 100), 0); // same block, empty slot
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(LoadStringW(module, 5000, buffer, 100), 0);                             // no such block
    EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(buffer), 103, buffer, 100), 0); // not a module
}

TEST(Resources, MenuHasFileExitAndHelpAbout) {
    auto menu = ParseMenu(Resource(RT_MENU, 109));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 2u);
    // The ampersand that marks the mnemonic stays in the parsed text.
    EXPECT_EQ((*menu)[0].text, U16("&File"));
    EXPECT_EQ((*menu)[1].text, U16("&Help"));
    ASSERT_EQ((*menu)[0].children.size(), 1u);
    ASSERT_EQ((*menu)[1].children.size(), 1u);
    EXPECT_EQ((*menu)[0].children[0].text, U16("E&xit"));
    EXPECT_EQ((*menu)[0].children[0].id, 105);
    EXPECT_EQ((*menu)[1].children[0].text, U16("&About ..."));
    // The same command id as both accelerators carry, so menu and keyboard lead to one command.
    EXPECT_EQ((*menu)[1].children[0].id, 104);
}

TEST(Resources, AcceleratorsAreAltCharacterEntries) {
    auto table = ParseAccelerators(Resource(RT_ACCELERATOR, 109));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 2u);
    for (const Accelerator& entry : *table) {
        // Exact equality matters: the resource format also flags the last entry of a table, and
        // that bit must not reach the parsed flags.
        EXPECT_EQ(entry.flags, FALT) << "a character accelerator with Alt, no virtual key";
        EXPECT_EQ(entry.command, 104);
    }
    EXPECT_EQ((*table)[0].key, '?');
    EXPECT_EQ((*table)[1].key, '/');
    EXPECT_NE(LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(109)), nullptr);
    EXPECT_EQ(LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(110)), nullptr);
}

TEST(Resources, AboutDialogTemplate) {
    auto dialog = ParseDialog(Resource(RT_DIALOG, 103));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->caption, U16("About ROVA"));
    // DS_SETFONT is what makes the template carry the font data checked below.
    EXPECT_EQ(dialog->style,
              DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS));
    // Positions and sizes are in dialog units, not pixels. The extra parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::array{dialog->x, dialog->y, dialog->cx, dialog->cy}),
              (std::array<std::int16_t, 4>{0, 0, 170, 62}));
    EXPECT_EQ(dialog->typeface, U16("MS Shell Dlg"));
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->weight, 0);
    EXPECT_FALSE(dialog->italic);
    EXPECT_EQ(dialog->charset, 1);

    struct Expected {
        std::int16_t x, y, cx, cy;
        DWORD style;
        int id;
        bool button;
    };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // Rows follow the template's order. The three static controls share id -1, which must come out
    // signed and not as 65535.
    const Expected expected[] = {
        {14, 14, 21, 20, child | SS_ICON, -1, false},
        {42, 14, 114, 8, child | SS_LEFT | SS_NOPREFIX | WS_GROUP, -1, false},
        {42, 26, 114, 8, child | SS_LEFT | WS_GROUP, -1, false},
        {113, 41, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, true},
    };
    // Must stop on a mismatch, because the loop and the checks after it index controls by
    // position.
    ASSERT_EQ(dialog->controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DialogControl& control = dialog->controls[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ((std::array{control.x, control.y, control.cx, control.cy}),
                  (std::array{want.x, want.y, want.cx, want.cy}));
        EXPECT_EQ(control.style, want.style);
        EXPECT_EQ(control.id, want.id);
        // A template may give a control's class as an ordinal or as a name; both forms are
        // accepted. Checking button and static separately also catches a class that is neither.
        bool isButton =
            control.windowClass.Matches(MAKEINTRESOURCEW(0x80)) || control.windowClass.Matches(L"BUTTON");
        bool isStatic =
            control.windowClass.Matches(MAKEINTRESOURCEW(0x82)) || control.windowClass.Matches(L"STATIC");
        EXPECT_EQ(isButton, want.button);
        EXPECT_EQ(isStatic, !want.button);
    }
    // An icon control's text is a resource ordinal, not a caption: 107 is an icon group loaded in
    // the icon test below.
    EXPECT_EQ(dialog->controls[0].text.ordinal, std::optional<std::uint16_t>(107)); // the class icon
    EXPECT_EQ(dialog->controls[1].text.name, U16("ROVA, Version 1.0"));
    EXPECT_FALSE(dialog->controls[2].text.name.empty());
    EXPECT_EQ(dialog->controls[3].text.name, U16("OK"));
}

TEST(Resources, IconGroupsHoldTwo32PixelImagesOf16And256Colours) {
    for (unsigned group : {107u, 108u}) {
        SCOPED_TRACE(group);
        // The group is only a directory; the pixels sit in separate RT_ICON items, reached through
        // each entry's iconId.
        auto entries = ParseIconGroup(Resource(RT_GROUP_ICON, group));
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 2u);
        EXPECT_EQ((*entries)[0].bitCount, 4u);
        EXPECT_EQ((*entries)[0].colourCount, 16u);
        // A count of 256 does not fit the format's one-byte colour field, so this entry is told by
        // its bit count.
        EXPECT_EQ((*entries)[1].bitCount, 8u);
        for (const IconGroupEntry& entry : *entries) {
            EXPECT_EQ(entry.width, 32u);
            EXPECT_EQ(entry.height, 32u);
            auto image = DecodeIconImage(Resource(RT_ICON, entry.iconId));
            ASSERT_TRUE(image);
            ASSERT_EQ(image->width, 32u);
            ASSERT_EQ(image->height, 32u);
            // Relies on the sizes asserted above for its fixed row length of 32. Pixel (31, 31)
            // reads byte (31 * 32 + 31) * 4 + 3 = 4095, the last of 4096.
            auto alpha = [&](unsigned x, unsigned y) { return image->pixels[(y * 32 + x) * 4 + 3]; };
            EXPECT_EQ(alpha(0, 0), 0) << "corners are transparent";
            EXPECT_EQ(alpha(31, 31), 0);
            EXPECT_EQ(alpha(16, 16), 255) << "the picture is opaque";
        }
    }
    HINSTANCE module = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(107));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(107)), icon) << "a shared icon loads once";
    EXPECT_EQ(IconImages(icon).size(), 2u);
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(128)), nullptr);
}

TEST(Resources, IconDecodingUsesPaletteBottomUpRowsAndMask) {
    // 2 x 2, 1 bit per pixel: palette black/white; bottom row first in the file.
    const unsigned char dib[] = {
        40,   0, 0, 0, 2,    0,   0,   0, 4, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0,
        0,    0, 0, 0, 0,    0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // header
        0,    0, 0, 0, 255,  255, 255, 0,                                     // palette
        0x40, 0, 0, 0, 0x80, 0,   0,   0, // colours: bottom row 0 1, top row 1 0
        0x80, 0, 0, 0, 0x00, 0,   0,   0, // mask: bottom-left transparent
    };
    auto image = DecodeIconImage(std::as_bytes(std::span(dib)));
    ASSERT_TRUE(image);
    // Four bytes per pixel with alpha last, top row first. Bottom left has palette index 0 and
    // mask bit 1, giving 0, 0, 0, 0; bottom right has index 1 and mask bit 0, giving opaque white.
    const std::uint8_t expected[] = {255, 255, 255, 255, 0,   0,   0,   255,  // top: white, black
                                     0,   0,   0,   0,   255, 255, 255, 255}; // bottom: clear, white
    EXPECT_EQ(image->pixels, std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

// Every proper prefix of a valid item is refused: no partial menus, tables or dialogs.
TEST(Resources, TruncatedDataIsRefused) {
    struct Case {
        const char* what;
        const wchar_t* type;
        unsigned id;
        // Lambdas without captures convert to this pointer, which brings parsers with different
        // result types under one signature.
        bool (*parses)(std::span<const std::byte>);
    };
    const Case cases[] = {
        {"menu", RT_MENU, 109, [](std::span<const std::byte> d) { return ParseMenu(d).has_value(); }},
        {"accelerators", RT_ACCELERATOR, 109,
         [](std::span<const std::byte> d) { return ParseAccelerators(d).has_value(); }},
        {"dialog", RT_DIALOG, 103, [](std::span<const std::byte> d) { return ParseDialog(d).has_value(); }},
        {"icon group", RT_GROUP_ICON, 107,
         [](std::span<const std::byte> d) { return ParseIconGroup(d).has_value(); }},
        {"icon image", RT_ICON, 2,
         [](std::span<const std::byte> d) { return DecodeIconImage(d).has_value(); }},
    };
    for (const Case& c : cases) {
        auto data = Resource(c.type, c.id);
        // The whole item must parse first, or refusing its prefixes would prove nothing.
        ASSERT_TRUE(c.parses(data)) << c.what;
        // Runs from empty data to one byte short, so even the last byte of each item has to be
        // required by its parser.
        for (std::size_t size = 0; size < data.size(); ++size)
            ASSERT_FALSE(c.parses(data.first(size))) << c.what << " cut to " << size << " bytes";
    }
}

TEST(Resources, MalformedResourceFileGivesNoRecords) {
    // The format marker record, then a record claiming 200 bytes of data where 24 follow.
    unsigned char image[64] = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
    const unsigned char liar[] = {200, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 6, 0, 0xFF, 0xFF, 1, 0};
    // The second header fills bytes 32 to 47 and the rest stays zero. Its claimed 200 bytes of
    // data exceed the whole 64-byte buffer.
    std::copy(std::begin(liar), std::end(liar), image + 32);
    EXPECT_TRUE(ParseResourceFile(std::as_bytes(std::span(image))).empty());
    EXPECT_TRUE(ParseResourceFile(std::as_bytes(std::span(image).first(32))).empty()) << "only the marker";
}

TEST(Resources, TextConversions) {
    // The four characters need 1, 2, 3 and 4 bytes in UTF-8, 10 in total, so each encoded length
    // is covered; the last one also needs a surrogate pair in UTF-16.
    EXPECT_EQ(ToWide(u"a\u00e9\u2191\U0001F600"), L"a\u00e9\u2191\U0001F600");
    EXPECT_EQ(ToUtf8(L"a\u00e9\u2191\U0001F600"), "a\xc3\xa9\xe2\x86\x91\xf0\x9f\x98\x80");
}

} // namespace
