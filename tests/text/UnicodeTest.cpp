// The conversions on a table of cases: characters of every UTF-8 length, a pair of surrogates (what a
// 16-bit wchar_t holds on Windows), and what cannot be converted.
#include "Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace rova::text {
namespace {

struct Case {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

const Case kBoth[] = {
    {"empty", u"", ""},
    {"ASCII", u"rova", "rova"},
    {"two bytes", u"\u00e9", "\xc3\xa9"},
    {"three bytes", u"\u2191", "\xe2\x86\x91"},
    {"four bytes, a surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
    {"all together", u"a\u00e9\u2191\U0001F600z", "a\xc3\xa9\xe2\x86\x91\xf0\x9f\x98\x80z"},
};

TEST(Unicode, EachCaseConvertsBothWays) {
    for (const Case& c : kBoth) {
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.what;
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(WideToUtf8(Utf16ToWide(c.utf16)), c.utf8) << c.what;
        EXPECT_EQ(Utf8ToWide(c.utf8), Utf16ToWide(c.utf16)) << c.what;
    }
    EXPECT_EQ(Utf16ToWide(u"\U0001F600"), std::wstring(L"\U0001F600"));
}

TEST(Unicode, UnpairedSurrogatesBecomeTheReplacementCharacter) {
    const struct {
        const char* what;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"a high surrogate alone",
         u"a\xD83D"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"a high surrogate last", u"a\xD83D", "a\xef\xbf\xbd"},
        {"a low surrogate alone",
         u"\xDE00"
         "b",
         "\xef\xbf\xbd"
         "b"},
        {"two high surrogates", u"\xD83D\xD83D\xDE00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.what;
        EXPECT_EQ(WideToUtf8(Utf16ToWide(c.utf16)), c.utf8) << c.what;
    }
}

TEST(Unicode, MalformedUtf8BecomesTheReplacementCharacter) {
    const struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a continuation byte alone", "a\x80z", u"a\uFFFDz"},
        {"a sequence cut short", "a\xe2\x86", u"a\uFFFD"},
        {"a sequence cut by another lead",
         "\xe2\x86"
         "a",
         u"\uFFFDa"},
        {"an overlong encoding", "\xc0\x80", u"\uFFFD"},
        {"a surrogate encoded in UTF-8", "\xed\xa0\xbd", u"\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD"},
        {"no lead byte of UTF-8", "\xf8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(Utf8ToWide(c.utf8), Utf16ToWide(c.utf16)) << c.what;
    }
}

TEST(Unicode, WideValuesPastUnicodeBecomeTheReplacementCharacter) {
    if constexpr (sizeof(wchar_t) == 4) {
        const std::wstring wide{static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), L'a'};
        EXPECT_EQ(WideToUtf8(wide), "\xef\xbf\xbd\xef\xbf\xbd"
                                    "a");
    }
}

} // namespace
} // namespace rova::text
