// CIniFile: an INI file held in memory as a list of sections, each a list of
// key/value pairs. Loaded from the save area (else the game folder) or from a
// text, changed by key, and written back whole into the save area by Flush.
// New sections and keys go to the front of their lists, so for the file as
// read the last of several equal names is the one found.
#pragma once

#include <cstdint>

struct IniKey {
    IniKey* next;
    char* name;
    char* value;
};

struct IniSection {
    IniSection* next;
    IniKey* keys;
    char* name;
};

class CIniFile {
public:
    CIniFile() = default;
    // Copies the name and parses the file; with log set, first writes the
    // file's text to the debug console.
    CIniFile(const char* fileName, bool log);
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Releases everything: an empty INI without a file name.
    void InitEmpty();
    // Parses a copy of text; the INI keeps no file name.
    bool OpenFromString(const char* text);
    // Parses the pending text, or else loads the named file; false when there
    // is nothing to parse.
    bool Parse();

    IniSection* GetSection(const char* name) const;
    IniKey* GetKey(const char* section, const char* key) const;
    int32_t ReadInt(const char* section, const char* key, int32_t def) const;
    float ReadReal(const char* section, const char* key, float def) const;
    // The stored value itself (valid until the key changes), or def.
    const char* ReadString(const char* section, const char* key, const char* def) const;

    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* name);

    // Text of the whole INI (a new tracked block the caller frees); written
    // into the save area when changed and named. Reading it back gives the
    // same lists.
    char* Flush();

    bool IsDirty() const { return m_dirty != 0; }
    const char* FileName() const { return m_fileName; }
    IniSection* Sections() const { return m_sections; }

private:
    bool LoadFile();
    void ParseText();
    // Skips blanks and comments; reports whether a line feed or a comment
    // was passed.
    bool SkipBlanksAndComments();
    bool ParseSectionHeader();
    bool ParseKey(IniSection* section);
    void FreeSection(IniSection* section);

    char* m_fileName = nullptr;
    uint32_t m_size = 0;
    IniSection* m_sections = nullptr;
    char* m_text = nullptr;
    uint32_t m_position = 0;
    int32_t m_line = 0;
    uint8_t m_dirty = 0;
};
