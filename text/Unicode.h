// Conversions between UTF-8, UTF-16 and the platform's wide strings (UTF-16 on Windows, UTF-32 on Linux),
// shared by the window layer and rova-bench on either platform. What cannot be converted (an unpaired
// surrogate, a malformed or overlong UTF-8 sequence, a value past U+10FFFF) becomes U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace rova::text {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
std::wstring Utf16ToWide(std::u16string_view text);

} // namespace rova::text
