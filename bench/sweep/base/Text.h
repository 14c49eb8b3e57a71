// Text as rova-bench reads and writes it: UTF-8 to and from the platform's wide strings (rova_text's), the
// command line split as the platform quotes it, and numbers always in the C locale (a point, no grouping),
// whatever LC_NUMERIC says, through std::to_chars and std::from_chars.
#pragma once

#include "Unicode.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rova::bench {

using rova::text::Utf8ToWide;
using rova::text::WideToUtf8;

// Paths from and to their UTF-8 bytes, on either platform (a narrow path on Windows is in the ANSI code
// page, not UTF-8).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// Arguments as the platform's start-up quotes them: blanks separate outside double quotes; 2n
// backslashes before a quote are n and the quote counts, 2n + 1 are n and a literal quote.
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine);

// `text` cut at blanks into lines of at most `width` columns (a longer word stays whole), every line after
// the first begun with `indent`; each line ends with a newline.
std::string WrapLine(const std::string& text, std::size_t width, const std::string& indent);

// Lower-case hex digits of `count` bytes in memory order (an adapter's LUID: 16 digits).
std::string HexBytes(const void* bytes, std::size_t count);

// value with `decimals` digits after the point; non-finite values as "nan" or "inf".
std::string FormatFixed(double value, int decimals);
// The shortest text that reads back as the same double.
std::string FormatNumber(double value);
// value rounded to `digits` significant digits ("%.6g" in the C locale).
std::string FormatSignificant(double value, int digits);
// value rounded to `digits` significant digits, as a double.
double RoundSignificant(double value, int digits);

// Decimal digits with an optional fraction ("12", "0.25"): no sign, exponent, hex or blank.
bool ParseDecimal(std::string_view text, double* value);
// Decimal digits only, at most 18 of them.
bool ParseUnsigned(std::string_view text, unsigned long long* value);

} // namespace rova::bench
