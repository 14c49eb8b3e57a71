// A strict JSON reader for rova-bench's own files (--compare reads two runs back; the tests check what a
// run wrote): the whole grammar (objects, arrays, strings with escapes, numbers, true/false/null), no
// extensions. A \u escape keeps only its low byte: rova-bench writes them only for control characters.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace rova::bench {

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Get(const std::string& key) const {
        for (const auto& [name, value] : members)
            if (name == key)
                return &value;
        return nullptr;
    }
};

class JsonReader {
public:
    // False when text is not exactly one JSON value (surrounding white space allowed).
    static bool Parse(const std::string& text, Json* out) {
        JsonReader reader(text);
        return reader.Value(out, 0) && (reader.SkipSpace(), reader.at == text.size());
    }

private:
    explicit JsonReader(const std::string& text) : text(text) {}

    void SkipSpace() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }
    bool Take(char c) {
        SkipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        std::string w = word;
        if (text.compare(at, w.size(), w) != 0)
            return false;
        at += w.size();
        return true;
    }
    bool String(std::string* out) {
        if (!Take('"'))
            return false;
        while (at < text.size() && text[at] != '"') {
            unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out->push_back(static_cast<char>(c));
                continue;
            }
            if (at >= text.size())
                return false;
            char e = text[at++];
            if (e == 'u') {
                if (at + 4 > text.size())
                    return false;
                for (int i = 0; i < 4; ++i)
                    if (!std::isxdigit(static_cast<unsigned char>(text[at + i])))
                        return false;
                out->push_back(static_cast<char>(std::strtol(text.substr(at, 4).c_str(), nullptr, 16)));
                at += 4;
            } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                out->push_back(e);
            } else {
                return false;
            }
        }
        return at++ < text.size();
    }
    bool Number(double* out) {
        std::size_t start = at;
        if (at < text.size() && text[at] == '-')
            ++at;
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
            return false;
        if (text[at] == '0')
            ++at;
        else
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
                ++at;
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
                return false;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
                ++at;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
                return false;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
                ++at;
        }
        *out = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }
    bool Value(Json* out, int depth) {
        SkipSpace();
        if (at >= text.size() || depth > 64)
            return false;
        char c = text[at];
        if (c == '{') {
            out->type = Json::Type::Object;
            ++at;
            if (Take('}'))
                return true;
            do {
                std::pair<std::string, Json> member;
                SkipSpace();
                if (!String(&member.first) || !Take(':') || !Value(&member.second, depth + 1))
                    return false;
                out->members.push_back(std::move(member));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            out->type = Json::Type::Array;
            ++at;
            if (Take(']'))
                return true;
            do {
                Json item;
                if (!Value(&item, depth + 1))
                    return false;
                out->items.push_back(std::move(item));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            out->type = Json::Type::String;
            return String(&out->text);
        }
        if (Word("true") || Word("false")) {
            out->type = Json::Type::Bool;
            out->boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        if (Word("null"))
            return true;
        out->type = Json::Type::Number;
        return Number(&out->number);
    }

    const std::string& text;
    std::size_t at = 0;
};

} // namespace rova::bench
