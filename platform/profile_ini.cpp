// INI profile strings for systems without the Win32 profile functions, with their rules: section
// and key names match without regard to case, blanks around names and values do not count, a
// value in matching quotes loses them, a missing file, section or key yields the default, and a
// result is cut to size-1 characters. Writing keeps every other line of the file as it was.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace velmora::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool sameName(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool readLines(const char* path, std::vector<std::string>& lines) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

// "[name]" on a line of its own (blanks around it allowed): the section's name, else false.
bool sectionName(const std::string& line, std::string& name) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// "key=value": the trimmed key and value; comments (';') and lines without '=' are no keys.
bool keyLine(const std::string& line, std::string& key, std::string& value) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';') return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

// Index range [begin, end) of the section's body lines, begin = line after the header; false
// when the section is missing.
bool findSection(const std::vector<std::string>& lines, const char* section, size_t& header, size_t& end) {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!sectionName(lines[i], name) || !sameName(name, section)) continue;
        header = i;
        end = i + 1;
        while (end < lines.size() && !sectionName(lines[end], name)) ++end;
        return true;
    }
    return false;
}

uint32_t copyOut(const std::string& value, char* out, uint32_t size) {
    const uint32_t n = uint32_t(std::min<size_t>(value.size(), size - 1));
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace

uint32_t profileGetString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                          const char* path) {
    if (out == nullptr || size == 0) return 0;
    try {
        std::string result = fallback ? fallback : "";
        // The default loses trailing blanks, as in the Win32 function.
        while (!result.empty() && isBlank(result.back())) result.pop_back();
        std::vector<std::string> lines;
        size_t header = 0, end = 0;
        if (section != nullptr && key != nullptr && path != nullptr && readLines(path, lines) &&
            findSection(lines, section, header, end)) {
            std::string k, v;
            for (size_t i = header + 1; i < end; ++i) {
                if (!keyLine(lines[i], k, v) || !sameName(k, key)) continue;
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                result = v;
                break;
            }
        }
        return copyOut(result, out, size);
    } catch (...) {
        out[0] = '\0';
        return 0;
    }
}

bool profileWriteString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || path == nullptr) return false;
    try {
        std::vector<std::string> lines;
        readLines(path, lines);  // a missing file is created
        size_t header = 0, end = 0;
        const bool haveSection = findSection(lines, section, header, end);
        if (key == nullptr) {
            // A null key removes the whole section.
            if (haveSection) lines.erase(lines.begin() + std::ptrdiff_t(header), lines.begin() + std::ptrdiff_t(end));
        } else if (!haveSection) {
            if (value == nullptr) return true;
            if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back(std::string("[") + section + "]");
            lines.push_back(std::string(key) + "=" + value);
        } else {
            std::string k, v;
            size_t found = end, lastKey = header;
            for (size_t i = header + 1; i < end; ++i) {
                if (!keyLine(lines[i], k, v)) continue;
                lastKey = i;
                if (sameName(k, key)) {
                    found = i;
                    break;
                }
            }
            if (found != end) {
                if (value == nullptr)
                    lines.erase(lines.begin() + std::ptrdiff_t(found));
                else
                    lines[found] = std::string(key) + "=" + value;
            } else if (value != nullptr) {
                lines.insert(lines.begin() + std::ptrdiff_t(lastKey + 1), std::string(key) + "=" + value);
            }
        }
        FILE* f = std::fopen(path, "wb");
        if (f == nullptr) return false;
        bool ok = true;
        for (const std::string& line : lines) {
            ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
            ok = ok && std::fputc('\n', f) != EOF;
        }
        return std::fclose(f) == 0 && ok;
    } catch (...) {
        return false;
    }
}

}  // namespace velmora::platform
