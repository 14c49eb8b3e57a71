// Each conversion decodes code points from one form and encodes them in the other.
#include "Unicode.h"

namespace rova::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c < 0xE000;
}

// One code point from UTF-16 at text[i], advancing i.
char32_t DecodeUtf16(std::u16string_view text, std::size_t& i) {
    const char32_t c = text[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return IsSurrogate(c) ? kReplacement : c;
}

// One code point from UTF-8 at text[i], advancing i past it (a malformed sequence counts as one).
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    const unsigned extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || lead >= 0xF8)
        return kReplacement; // a continuation byte, or no lead byte of UTF-8
    char32_t c = lead & (0x3Fu >> extra);
    unsigned left = extra;
    for (; left > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; --left)
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (left > 0 || c < kShortest[extra] || c > 0x10FFFF || IsSurrogate(c))
        return kReplacement;
    return c;
}

char32_t Checked(char32_t c) {
    return c > 0x10FFFF || IsSurrogate(c) ? kReplacement : c;
}

void EncodeUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

template <typename Char> void EncodeUtf16(char32_t c, std::basic_string<Char>& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<Char>(c));
    } else {
        out.push_back(static_cast<Char>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<Char>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

std::u16string_view AsUtf16(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

void EncodeWide(char32_t c, std::wstring& out) {
    if constexpr (kWideIsUtf16)
        EncodeUtf16(c, out);
    else
        out.push_back(static_cast<wchar_t>(c));
}

template <typename Char>
std::wstring DecodeToWide(std::basic_string_view<Char> text,
                          char32_t (*decode)(std::basic_string_view<Char>, std::size_t&)) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        EncodeWide(decode(text, i), out);
    return out;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        EncodeUtf8(DecodeUtf16(text, i), out);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        EncodeUtf16(DecodeUtf8(text, i), out);
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    if constexpr (kWideIsUtf16)
        return Utf16ToUtf8(AsUtf16(text));
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        EncodeUtf8(Checked(static_cast<char32_t>(c)), out);
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    return DecodeToWide(text, DecodeUtf8);
}

std::wstring Utf16ToWide(std::u16string_view text) {
    return DecodeToWide(text, DecodeUtf16);
}

} // namespace rova::text
