// Line-level helpers of the description parser; see PackParse.h.
#include "PackParse.h"

#include <charconv>
#include <fstream>
#include <sstream>

// Splits a text into numbered lines and turns pieces of them into values, refusing bad input with
// a PackError that names file and line. Both constructors store the text and then call Split,
// which records offsets into it. The number parsers take the PackLines and a line index only to
// report errors through Fail; line indices count from 0, while messages count from 1.
PackLines::PackLines(const std::string& path) : m_name(path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError(path + ": cannot read the file");
    std::ostringstream text;
    text << in.rdbuf();
    m_text = std::move(text).str();
    Split();
}

PackLines::PackLines(std::string name, const std::string& text) : m_name(std::move(name)), m_text(text) { Split(); }

void PackLines::Split() {
    size_t start = 0;
    // "a\r\nb\n" gives two lines of one character each: a final line break adds no empty line, and
    // an empty text has no lines.
    while (start < m_text.size()) {
        size_t end = m_text.find('\n', start);
        if (end == std::string::npos) end = m_text.size();
        const size_t length = end > start && m_text[end - 1] == '\r' ? end - start - 1 : end - start;
        m_lines.push_back({start, length});
        start = end + 1;
    }
}

void PackLines::Fail(size_t i, const std::string& message) const { throw PackError(Where(i) + ": " + message); }

std::string PackLines::Block(size_t& i) const {
    // Kept for the error, since i has run past the last line by the time the missing brace is
    // noticed.
    size_t open = i;
    std::string code;
    for (++i; i < m_lines.size(); ++i) {
        // Trimmed first, so an indented brace alone on its line closes the block too.
        if (Pack_Trim(Raw(i)) == "}") return code;
        code += Raw(i);
        code += '\n';
    }
    Fail(open, "code block opened here has no closing \"}\" line");
}

std::string Pack_Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> Pack_Words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool Pack_KeyValue(const std::string& line, std::string* key, std::string* value) {
    // Splits at the first "=", so "a = b=c" gives "a" and "b=c". Without one, the outputs stay
    // untouched.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = Pack_Trim(line.substr(0, eq));
    *value = Pack_Trim(line.substr(eq + 1));
    return true;
}

int32_t Pack_Int(const PackLines& f, size_t line, const std::string& text) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    // Parsed as 64 bits so that 3000000000 is read and then refused by range. The end check
    // refuses leftovers such as "12px"; leading spaces and a plus sign fail as well.
    auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v < INT32_MIN || v > INT32_MAX)
        f.Fail(line, "expected a 32-bit integer, got \"" + text + "\"");
    return int32_t(v);
}

uint32_t Pack_U32(const PackLines& f, size_t line, const std::string& text) {
    // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the "x".
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint64_t v = 0;
    auto r = std::from_chars(begin, end, v, hex ? 16 : 10);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v > UINT32_MAX)
        f.Fail(line, "expected an unsigned 32-bit number (decimal or 0x hex), got \"" + text + "\"");
    return uint32_t(v);
}

float Pack_Float(const PackLines& f, size_t line, const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    // from_chars also accepts "inf" and "nan"; the negated range test below refuses both, since
    // NaN fails every comparison.
    auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || !(v >= -3.4e38 && v <= 3.4e38))
        f.Fail(line, "expected a number, got \"" + text + "\"");
    return float(v);
}

int32_t Pack_Bool(const PackLines& f, size_t line, const std::string& text) {
    if (text == "0" || text == "false") return 0;
    if (text == "1" || text == "true") return 1;
    f.Fail(line, "expected 0 or 1, got \"" + text + "\"");
}
