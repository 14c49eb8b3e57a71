// A small scanner over the preprocessed source: identifiers, numbers and single punctuation, with the
// line each starts on (`#line N` lines followed). Only `register(...)` is read, and what it is attached
// to: the head of a cbuffer (up to its `{`) or of a ConstantBuffer<T> declaration (up to its `;`).
#include "Bindings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace rova::d3dcompiler {
namespace {

constexpr std::uint64_t kConstantBufferSlots = 14; // b0-b13
constexpr std::uint64_t kLastSpace = 62;           // the front end keeps set numbers below 63
constexpr std::uint32_t kRenderTargets = 8;        // SV_Target0-7

struct Token {
    std::string text;
    unsigned line;
};

bool IsWord(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// `#line N` makes the next line N; any other directive left in the text is skipped.
std::size_t SkipDirective(const std::string& text, std::size_t at, unsigned* line) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string directive = text.substr(at, end - at);
    unsigned number = 0;
    if (std::sscanf(directive.c_str(), "#line %u", &number) == 1 && number > 0)
        *line = number - 1;
    return end;
}

std::vector<Token> Tokens(const std::string& text) {
    std::vector<Token> tokens;
    unsigned line = 1;
    bool lineStart = true;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++at;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '#' && lineStart) {
            at = SkipDirective(text, at, &line);
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
            at = std::min(text.find('\n', at), text.size());
        } else if (c == '"') {
            const std::size_t end = text.find('"', at + 1);
            at = end == std::string::npos ? text.size() : end + 1;
            lineStart = false;
        } else {
            std::size_t end = at + 1;
            while (IsWord(c) && end < text.size() && IsWord(text[end]))
                ++end;
            tokens.push_back({text.substr(at, end - at), line});
            at = end;
            lineStart = false;
        }
    }
    return tokens;
}

// The decimal number after `prefix` letters of a word ("b14" -> 14), saturated; false if there is none.
bool NumberAfter(const std::string& word, std::size_t prefix, std::uint64_t* number) {
    if (word.size() <= prefix)
        return false;
    *number = 0;
    for (std::size_t i = prefix; i < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i])))
            return false;
        *number =
            std::min<std::uint64_t>(*number * 10 + static_cast<std::uint64_t>(word[i] - '0'), 1ull << 40);
    }
    return true;
}

// The words inside register( ... ), commas dropped; `at` is at the opening parenthesis.
std::vector<std::string> Arguments(const std::vector<Token>& tokens, std::size_t at, std::string* written) {
    std::vector<std::string> words;
    for (++at; at < tokens.size() && tokens[at].text != ")"; ++at) {
        const std::string& text = tokens[at].text;
        *written += text == "," ? ", " : text;
        if (IsWord(text[0]))
            words.push_back(text);
    }
    return words;
}

std::string Where(const std::string& path, unsigned line) {
    return path + ":" + std::to_string(line) + ": error: ";
}

// One register(...) at tokens[at] ("register"); `buffer` names the cbuffer it binds, empty for another
// declaration.
std::string CheckRegister(const std::vector<Token>& tokens, std::size_t at, const std::string& buffer,
                          const std::string& path) {
    if (at + 1 >= tokens.size() || tokens[at + 1].text != "(")
        return {};
    std::string written;
    std::vector<std::string> words = Arguments(tokens, at + 1, &written);
    const std::string spec = "register(" + written + ")";
    const std::string where = Where(path, tokens[at].line);
    std::uint64_t number = 0;
    if (!words.empty() && words.back().rfind("space", 0) == 0 && NumberAfter(words.back(), 5, &number)) {
        if (number > kLastSpace)
            return where + spec + ": register spaces past space" + std::to_string(kLastSpace) +
                   " are not supported by this compiler";
        words.pop_back();
    }
    if (buffer.empty() || words.empty())
        return {};
    const std::string& reg = words.back(); // after a shader profile, if one is given
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(reg[0])));
    if (kind != 'b' || !NumberAfter(reg, 1, &number))
        return where + "cbuffer " + buffer + ": " + spec +
               " is not a constant-buffer register: a cbuffer is bound to b0 to b13";
    if (number >= kConstantBufferSlots)
        return where + "cbuffer " + buffer + ": " + spec +
               " is past b13, the last of the 14 constant-buffer registers";
    return {};
}

} // namespace

std::string BindingProblem(const std::string& preprocessed, const std::string& path) {
    const std::vector<Token> tokens = Tokens(preprocessed);
    std::string buffer;       // the cbuffer whose head is being read
    const char* closing = ""; // the token that ends that head: "{" or ";"
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& text = tokens[i].text;
        if (text == "cbuffer" && i + 1 < tokens.size()) {
            buffer = tokens[i + 1].text;
            closing = "{";
        } else if (text == "ConstantBuffer") {
            buffer = "ConstantBuffer";
            closing = ";";
        } else if (text == closing) {
            buffer.clear();
            closing = "";
        } else if (text == "register") {
            const std::string problem = CheckRegister(tokens, i, buffer, path);
            if (!problem.empty())
                return problem;
        }
    }
    return {};
}

std::string PixelOutputProblem(const std::string& code, const std::string& path) {
    constexpr std::uint32_t kOpEntryPoint = 15, kOpVariable = 59, kOpDecorate = 71, kStorageOutput = 3,
                            kDecorationLocation = 30;
    std::vector<std::uint32_t> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), words.size() * 4);
    std::vector<std::uint32_t> interface, outputs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locations;
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16, opcode = words[at] & 0xffffu;
        if (count == 0 || at + count > words.size())
            break;
        if (opcode == kOpEntryPoint && interface.empty() && count > 3) {
            std::size_t name = at + 3;
            while (name < at + count && (words[name] >> 24) != 0)
                ++name; // the entry point's name ends in the word whose last byte is zero
            interface.assign(words.begin() + static_cast<long>(name + 1),
                             words.begin() + static_cast<long>(at + count));
        } else if (opcode == kOpVariable && count >= 4 && words[at + 3] == kStorageOutput) {
            outputs.push_back(words[at + 2]);
        } else if (opcode == kOpDecorate && count >= 4 && words[at + 2] == kDecorationLocation) {
            locations.push_back({words[at + 1], words[at + 3]});
        }
        at += count;
    }
    for (const auto& [id, location] : locations) {
        const bool output = std::find(outputs.begin(), outputs.end(), id) != outputs.end();
        const bool used = std::find(interface.begin(), interface.end(), id) != interface.end();
        if (output && used && location >= kRenderTargets)
            return path + ": error: the pixel shader writes SV_Target" + std::to_string(location) +
                   ", past SV_Target7, the last of the eight render targets";
    }
    return {};
}

} // namespace rova::d3dcompiler
