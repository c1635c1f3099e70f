// Line-level helpers of the description parser: one text file split into
// lines, numbers parsed in full or refused with the file and line.
#pragma once

#include "PackDesc.h"

#include <string>
#include <string_view>
#include <vector>

class PackLines {
public:
    // Reads the file; throws PackError when it cannot be read.
    explicit PackLines(const std::string& path);
    PackLines(std::string name, const std::string& text);

    size_t Count() const { return m_lines.size(); }
    // Line i without its line break; valid as long as the object.
    std::string_view Raw(size_t i) const { return std::string_view(m_text).substr(m_lines[i].start, m_lines[i].length); }
    std::string Where(size_t i) const { return m_name + ":" + std::to_string(i + 1); }
    // Code whose first line is line i.
    PackCodeAt CodeAt(size_t i) const { return {m_name, int32_t(i + 1)}; }
    [[noreturn]] void Fail(size_t i, const std::string& message) const;

    // Code from line i + 1 up to a line holding only "}"; i ends on that line.
    std::string Block(size_t& i) const;

private:
    void Split();
    struct Line {
        size_t start, length;
    };
    std::string m_name;
    std::string m_text;  // the whole file, once
    std::vector<Line> m_lines;
};

std::string Pack_Trim(std::string_view s);
std::vector<std::string> Pack_Words(const std::string& s);
// "key = value": false when the line has no "=".
bool Pack_KeyValue(const std::string& line, std::string* key, std::string* value);

int32_t Pack_Int(const PackLines& f, size_t line, const std::string& text);
uint32_t Pack_U32(const PackLines& f, size_t line, const std::string& text);  // decimal or 0x hex
float Pack_Float(const PackLines& f, size_t line, const std::string& text);
// A switch: 0 or 1.
int32_t Pack_Bool(const PackLines& f, size_t line, const std::string& text);
