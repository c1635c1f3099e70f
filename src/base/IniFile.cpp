// In-memory INI files: parsing, lookups, changes and writing back.
#include "base/IniFile.h"

#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/String.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// Characters cut from the end of a key name.
bool IsNameTail(char c) { return IsBlank(c) || c == '#' || c == ';'; }

// How a value is written so that the parser reads the same text back.
struct ValueForm {
    uint32_t length;  // bytes of the value written (up to its first line break)
    char quote;       // 0 when written bare
    bool cut;         // no form reads the whole value back: a prefix is written
};

// A value that must be quoted (blanks at either end, a leading quote, a '#'
// or ';') but holds both quote characters has no form that reads back: a
// quoted value ends at its first closing quote and a bare one at '#' or ';'.
// Such a value is cut to the longest prefix that does read back, of the
// three forms.
ValueForm FormOfValue(const char* value) {
    ValueForm form{0, 0, false};
    while (value[form.length] != 0 && !IsLineEnd(value[form.length])) ++form.length;
    const uint32_t n = form.length;
    bool needsQuotes = n == 0 || IsSpaceOrTab(value[0]) || value[0] == '"' || value[0] == '\'' ||
                       IsSpaceOrTab(value[n - 1]);
    uint32_t firstDouble = n;
    uint32_t firstSingle = n;
    uint32_t firstComment = n;
    for (uint32_t i = n; i-- > 0;) {
        if (value[i] == '"') firstDouble = i;
        if (value[i] == '\'') firstSingle = i;
        if (value[i] == '#' || value[i] == ';') firstComment = i;
    }
    needsQuotes = needsQuotes || firstComment < n;
    if (!needsQuotes) return form;
    if (firstDouble == n) {
        form.quote = '"';
    } else if (firstSingle == n) {
        form.quote = '\'';
    } else {
        form.cut = true;
        // Quoted up to the first of the other quote, or bare up to the
        // first comment character less the blanks before it.
        uint32_t bare = 0;
        if (!IsSpaceOrTab(value[0]) && value[0] != '"' && value[0] != '\'') {
            bare = firstComment;
            while (bare > 0 && IsSpaceOrTab(value[bare - 1])) --bare;
        }
        form.quote = firstDouble >= firstSingle ? '"' : '\'';
        form.length = firstDouble >= firstSingle ? firstDouble : firstSingle;
        if (bare > form.length) {
            form.quote = 0;
            form.length = bare;
        }
    }
    return form;
}

// A key name reads back only if the parser neither skips its first
// character nor cuts its last one, and it holds no '='.
bool KeyNameReadsBack(const char* name) {
    const size_t n = strlen(name);
    if (n == 0) return true;
    if (IsNameTail(name[0]) || name[0] == '[' || IsNameTail(name[n - 1])) return false;
    return strchr(name, '=') == nullptr;
}

bool SectionNameReadsBack(const char* name) { return strchr(name, ']') == nullptr; }

// Not state: the process's one handle on the C locale, made once.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// atoi's reading (leading white space, sign, digits), saturated to 32 bits.
int32_t ReadDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > int64_t{INT32_MAX} + 1) break;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

CIniFile::CIniFile(const char* fileName, bool log) {
    m_fileName = String_Duplicate(fileName);
    LoadFile();
    if (log) {
        DebugConsole->Output("%s file contents: %.*s\n", fileName != nullptr ? fileName : "",
                             static_cast<int>(m_size), m_text != nullptr ? m_text : "");
    }
    Parse();
}

CIniFile::~CIniFile() { InitEmpty(); }

void CIniFile::InitEmpty() {
    while (m_sections != nullptr) {
        IniSection* next = m_sections->next;
        FreeSection(m_sections);
        m_sections = next;
    }
    MEM_FREE(m_fileName);
    MEM_FREE(m_text);
    m_fileName = nullptr;
    m_text = nullptr;
    m_size = 0;
    m_position = 0;
    m_line = 0;
    m_dirty = 0;
}

void CIniFile::FreeSection(IniSection* section) {
    IniKey* key = section->keys;
    while (key != nullptr) {
        IniKey* next = key->next;
        MEM_FREE(key->name);
        MEM_FREE(key->value);
        MEM_FREE(key);
        key = next;
    }
    MEM_FREE(section->name);
    MEM_FREE(section);
}

bool CIniFile::OpenFromString(const char* text) {
    if (text == nullptr) return false;
    MEM_FREE(m_text);
    m_size = static_cast<uint32_t>(strlen(text));
    m_text = String_DuplicateN(text, m_size);
    return Parse();
}

bool CIniFile::LoadFile() {
    if (m_fileName == nullptr) return false;
    uint32_t size = 0;
    void* data = LoadSave_ExistsInSaveArea(m_fileName) ? LoadSave_ReadFromSaveArea(m_fileName, &size)
                                                      : LoadSave_ReadFromGameFolder(m_fileName, &size);
    if (data == nullptr) return false;
    MEM_FREE(m_text);
    m_text = static_cast<char*>(data);
    m_size = size;
    return true;
}

bool CIniFile::Parse() {
    if (m_text == nullptr && !LoadFile()) return false;
    ParseText();
    MEM_FREE(m_text);
    m_text = nullptr;
    m_size = 0;
    return true;
}

bool CIniFile::SkipBlanksAndComments() {
    bool passed = false;
    while (m_position < m_size) {
        const char c = m_text[m_position];
        if (c == '\n') {
            ++m_line;
            passed = true;
            ++m_position;
        } else if (IsBlank(c)) {
            ++m_position;
        } else if (c == '#' || c == ';') {
            const void* lf = memchr(m_text + m_position, '\n', m_size - m_position);
            m_position = lf != nullptr ? static_cast<uint32_t>(static_cast<const char*>(lf) - m_text) + 1 : m_size;
            ++m_line;
            passed = true;
        } else {
            break;
        }
    }
    return passed;
}

void CIniFile::ParseText() {
    m_position = 0;
    m_line = 0;
    if (m_size > 2 && memcmp(m_text, "\xEF\xBB\xBF", 3) == 0) m_position = 3;

    // Anything before the first section header is ignored, keys included.
    SkipBlanksAndComments();
    const void* open = m_position < m_size ? memchr(m_text + m_position, '[', m_size - m_position) : nullptr;
    if (open == nullptr) return;
    m_position = static_cast<uint32_t>(static_cast<const char*>(open) - m_text);

    for (;;) {
        SkipBlanksAndComments();
        if (m_position >= m_size) return;
        if (m_text[m_position] == '[') {
            if (!ParseSectionHeader()) return;
        } else if (!ParseKey(m_sections)) {
            return;
        }
    }
}

bool CIniFile::ParseSectionHeader() {
    const uint32_t start = m_position + 1;
    const void* close = start < m_size ? memchr(m_text + start, ']', m_size - start) : nullptr;
    if (close == nullptr) return false;
    const uint32_t end = static_cast<uint32_t>(static_cast<const char*>(close) - m_text);
    auto* section = static_cast<IniSection*>(MEM_ALLOC(sizeof(IniSection), true));
    section->name = String_DuplicateN(m_text + start, end - start);
    section->next = m_sections;
    m_sections = section;
    m_position = end + 1;
    return true;
}

bool CIniFile::ParseKey(IniSection* section) {
    if (section == nullptr) return false;
    // The name runs to the next '=', across line ends if need be.
    const uint32_t nameStart = m_position;
    const void* eq = memchr(m_text + nameStart, '=', m_size - nameStart);
    if (eq == nullptr) return false;
    const uint32_t eqPos = static_cast<uint32_t>(static_cast<const char*>(eq) - m_text);
    uint32_t nameEnd = eqPos;
    while (nameEnd > nameStart && IsNameTail(m_text[nameEnd - 1])) --nameEnd;
    m_position = eqPos + 1;

    // A value must begin on the line of its '='.
    if (SkipBlanksAndComments()) return true;

    uint32_t valueStart = m_position;
    uint32_t valueEnd;
    uint32_t i = m_position;
    const char first = i < m_size ? m_text[i] : 0;
    if (first == '"' || first == '\'') {
        valueStart = ++i;
        while (i < m_size && m_text[i] != first && !IsLineEnd(m_text[i])) ++i;
        valueEnd = i;
        if (i < m_size && m_text[i] == first) {
            ++i;  // a closed quote keeps everything inside it, trailing blanks too
        } else {
            while (valueEnd > valueStart && IsSpaceOrTab(m_text[valueEnd - 1])) --valueEnd;
        }
        while (i < m_size && !IsLineEnd(m_text[i])) ++i;
    } else {
        while (i < m_size && !IsLineEnd(m_text[i]) && m_text[i] != '#' && m_text[i] != ';') ++i;
        valueEnd = i;
        while (valueEnd > valueStart && IsSpaceOrTab(m_text[valueEnd - 1])) --valueEnd;
    }
    m_position = i;

    auto* key = static_cast<IniKey*>(MEM_ALLOC(sizeof(IniKey), true));
    key->name = String_DuplicateN(m_text + nameStart, nameEnd - nameStart);
    key->value = String_DuplicateN(m_text + valueStart, valueEnd - valueStart);
    key->next = section->keys;
    section->keys = key;
    return true;
}

IniSection* CIniFile::GetSection(const char* name) const {
    if (name == nullptr) return nullptr;
    for (IniSection* s = m_sections; s != nullptr; s = s->next) {
        if (strcmp(s->name, name) == 0) return s;
    }
    return nullptr;
}

IniKey* CIniFile::GetKey(const char* section, const char* key) const {
    IniSection* s = GetSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
        if (strcmp(k->name, key) == 0) return k;
    }
    return nullptr;
}

int32_t CIniFile::ReadInt(const char* section, const char* key, int32_t def) const {
    const IniKey* k = GetKey(section, key);
    return k != nullptr ? ReadDecimal(k->value) : def;
}

float CIniFile::ReadReal(const char* section, const char* key, float def) const {
    const IniKey* k = GetKey(section, key);
    return k != nullptr ? static_cast<float>(strtod_l(k->value, nullptr, CLocale())) : def;
}

const char* CIniFile::ReadString(const char* section, const char* key, const char* def) const {
    const IniKey* k = GetKey(section, key);
    return k != nullptr ? k->value : def;
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr) return false;
    m_dirty = 1;
    if (strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (strcmp(key, "INI_FILE_FLUSH") == 0 && value != nullptr && strcmp(value, "NOW") == 0) {
            MEM_FREE(Flush());
        }
        return true;
    }
    IniKey* k = GetKey(section, key);
    if (k == nullptr) {
        IniSection* s = GetSection(section);
        if (s == nullptr) {
            s = static_cast<IniSection*>(MEM_ALLOC(sizeof(IniSection), true));
            s->name = String_Duplicate(section);
            s->next = m_sections;
            m_sections = s;
        }
        k = static_cast<IniKey*>(MEM_ALLOC(sizeof(IniKey), true));
        k->name = String_Duplicate(key);
        k->next = s->keys;
        s->keys = k;
    }
    // Copied before the old value goes: value may be the stored text itself.
    char* copy = String_Duplicate(value != nullptr ? value : "");
    MEM_FREE(k->value);
    k->value = copy;
    return true;
}

bool CIniFile::DeleteKey(const char* section, const char* key) {
    IniSection* s = GetSection(section);
    if (s == nullptr || key == nullptr) return false;
    for (IniKey** link = &s->keys; *link != nullptr; link = &(*link)->next) {
        IniKey* k = *link;
        if (strcmp(k->name, key) != 0) continue;
        *link = k->next;
        MEM_FREE(k->name);
        MEM_FREE(k->value);
        MEM_FREE(k);
        m_dirty = 1;
        return true;
    }
    return false;
}

bool CIniFile::DeleteSection(const char* name) {
    if (name == nullptr) return false;
    for (IniSection** link = &m_sections; *link != nullptr; link = &(*link)->next) {
        IniSection* s = *link;
        if (strcmp(s->name, name) != 0) continue;
        *link = s->next;
        FreeSection(s);
        m_dirty = 1;
        return true;
    }
    return false;
}

char* CIniFile::Flush() {
    // The file is written in list order, which is front-first: a file read
    // and flushed unchanged comes out with its sections, and the keys of
    // each, reversed, as every INI file this format wrote has been.
    size_t length = 0;
    for (const IniSection* s = m_sections; s != nullptr; s = s->next) {
        if (!SectionNameReadsBack(s->name)) continue;
        length += strlen(s->name) + 4;
        for (const IniKey* k = s->keys; k != nullptr; k = k->next) {
            if (!KeyNameReadsBack(k->name)) continue;
            const ValueForm form = FormOfValue(k->value);
            length += strlen(k->name) + form.length + (form.quote != 0 ? 2 : 0) + 3;
        }
    }

    char* text = static_cast<char*>(MEM_ALLOC(length + 1, false));
    char* p = text;
    auto put = [&p](const char* bytes, size_t n) {
        memcpy(p, bytes, n);
        p += n;
    };
    for (const IniSection* s = m_sections; s != nullptr; s = s->next) {
        // Such names would be read back as other sections or keys; they are
        // left out rather than corrupting their neighbours.
        if (!SectionNameReadsBack(s->name)) {
            DebugConsole->Failure("INI section name cannot be written: [%s]\n", s->name);
            continue;
        }
        put("[", 1);
        put(s->name, strlen(s->name));
        put("]\r\n", 3);
        for (const IniKey* k = s->keys; k != nullptr; k = k->next) {
            if (!KeyNameReadsBack(k->name)) {
                DebugConsole->Failure("INI key name cannot be written: [%s] %s\n", s->name, k->name);
                continue;
            }
            const ValueForm form = FormOfValue(k->value);
            if (form.cut) DebugConsole->Failure("INI value cannot be written whole: [%s] %s\n", s->name, k->name);
            put(k->name, strlen(k->name));
            put("=", 1);
            if (form.quote != 0) put(&form.quote, 1);
            put(k->value, form.length);
            if (form.quote != 0) put(&form.quote, 1);
            put("\r\n", 2);
        }
    }
    *p = 0;

    // A failed write keeps the old file and the changes, for a later flush.
    if (m_dirty != 0 && m_fileName != nullptr &&
        !LoadSave_WriteToSaveArea(m_fileName, text, static_cast<uint32_t>(p - text))) {
        DebugConsole->Failure("WARNING: INI file could not be written: %s\n", m_fileName);
        return text;
    }
    m_dirty = 0;
    return text;
}
