// Numbers through <charconv>, which never consults the locale; UTF-8 and UTF-16 are rova_text's.
#include "base/Text.h"

#include <charconv>
#include <cmath>

namespace rova::bench {

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// `pending` records that an argument has begun even while `current` is empty, so `a "" b` gives
// three arguments, the second empty. A null command line gives none.
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    std::wstring current;
    bool quoted = false, pending = false;
    const wchar_t* c = commandLine;
    while (c != nullptr && *c != 0) {
        if (*c == L'\\') {
            std::size_t backslashes = 0;
            while (*c == L'\\')
                ++backslashes, ++c;
            // Three backslashes and a quote append one backslash and a literal quote, consumed
            // here. After an even count the quote is left for the next pass of the loop, which
            // toggles `quoted`.
            if (*c == L'"') {
                current.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    current.push_back(L'"');
                    ++c;
                }
            } else {
                current.append(backslashes, L'\\');
            }
            pending = true;
        } else if (*c == L'"') {
            quoted = !quoted;
            pending = true;
            ++c;
        } else if ((*c == L' ' || *c == L'\t') && !quoted) {
            if (pending)
                arguments.push_back(WideToUtf8(current));
            current.clear();
            pending = false;
            ++c;
        } else {
            current.push_back(*c++);
            pending = true;
        }
    }
    // No blank follows the last argument to end it; an unclosed quote ends here too.
    if (pending)
        arguments.push_back(WideToUtf8(current));
    return arguments;
}

std::string WrapLine(const std::string& text, std::size_t width, const std::string& indent) {
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        const std::string word =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // The 1 is the joining blank. With width 10, "aaaa bbbb cccc" keeps "aaaa bbbb" (4 + 1 + 4
        // = 9) and breaks before "cccc" (9 + 1 + 4 = 14), which then follows the indent directly.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
        } else if (!line.empty() && line != indent) {
            line += ' ';
        }
        line += word;
    }
    return out + line + "\n";
}

std::string HexBytes(const void* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Through unsigned char the value stays within 0 to 255, so both table indices stay within
        // 0 to 15; 0x3f gives "3f".
        const unsigned byte = static_cast<const unsigned char*>(bytes)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

namespace {

// What the formatters write for a value that is not a finite number.
std::string NonFiniteText(double value) {
    return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
}

} // namespace

std::string FormatFixed(double value, int decimals) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // The largest double has 309 digits before the point; with a sign and the point, 41 decimals
    // still fit. The error code is not looked at, so `decimals` must stay within that.
    char text[352];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string FormatNumber(double value) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string FormatSignificant(double value, int digits) {
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // Sign, point and an exponent such as e+308 take 7 characters, which leaves room for 57
    // digits.
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return std::string(text, result.ptr);
}

double RoundSignificant(double value, int digits) {
    if (!std::isfinite(value) || value == 0)
        return value;
    const std::string text = FormatSignificant(value, digits);
    // Stays the result if the rounded text is beyond a double: the largest one at 2 digits reads
    // 1.8e+308, and from_chars then leaves its target alone.
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

bool ParseDecimal(std::string_view text, double* value) {
    // Keeps out what from_chars would itself accept: a minus sign, "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    double parsed = 0;
    auto [end, failure] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    // "1.2.3" passes the character test but stops at its second point, so `end` falls short; "."
    // alone fails to parse.
    if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool ParseUnsigned(std::string_view text, unsigned long long* value) {
    // 18 digits stay below 10^18, which 64 bits hold, so the conversion cannot overflow.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return failure == std::errc() && end == text.data() + text.size();
}

} // namespace rova::bench
