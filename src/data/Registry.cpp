// The registry file is text: a first line "QMREG 1", then one line per
// entry, "name=value", in which '%', '=', and the bytes below 0x20 are
// written as '%' and two hexadecimal digits. Lines that do not read back are
// skipped, so a damaged file loses only its damaged entries.
#include "data/Registry.h"

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "host/os/HostOs.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

const char* const kRegistryFileName = "registry.qmreg";

namespace {

struct Entry {
    std::string name;
    std::string value;
};

std::vector<Entry> g_entries;
bool g_loaded = false;

constexpr const char kHeader[] = "QMREG 1";

bool PathOfFile(char* out, size_t capacity) {
    const char* save = Quillmere_GetSaveDirectory();
    if (!save) return false;
    const size_t a = strlen(save);
    const size_t b = strlen(kRegistryFileName);
    if (a + b + 1 > capacity) return false;
    memcpy(out, save, a);
    memcpy(out + a, kRegistryFileName, b + 1);
    return true;
}

void Escape(std::string* out, const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (c == '%' || c == '=' || c < 0x20) {
            *out += '%';
            *out += kHex[c >> 4];
            *out += kHex[c & 15];
        } else {
            *out += static_cast<char>(c);
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(const char* p, const char* end, std::string* out) {
    while (p < end) {
        if (*p != '%') {
            *out += *p++;
            continue;
        }
        if (end - p < 3 || HexDigit(p[1]) < 0 || HexDigit(p[2]) < 0) return false;
        *out += static_cast<char>(HexDigit(p[1]) * 16 + HexDigit(p[2]));
        p += 3;
    }
    return true;
}

Entry* Find(const char* name) {
    for (Entry& e : g_entries)
        if (strcasecmp(e.name.c_str(), name) == 0) return &e;
    return nullptr;
}

void Load() {
    if (g_loaded) return;
    g_loaded = true;
    char path[kHostOsPathMax];
    if (!PathOfFile(path, sizeof path)) return;
    uint32_t length = 0;
    char* text = static_cast<char*>(LoadSave_ReadFile(path, &length));
    if (!text) return;
    const char* p = text;
    const char* end = text + length;
    bool first = true;
    while (p < end) {
        const char* eol = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol) eol = end;
        if (first) {
            first = false;
            if (static_cast<size_t>(eol - p) != strlen(kHeader) || memcmp(p, kHeader, strlen(kHeader)) != 0) break;
        } else if (const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(eol - p)))) {
            Entry e;
            if (Unescape(p, eq, &e.name) && Unescape(eq + 1, eol, &e.value) && !e.name.empty() &&
                !Find(e.name.c_str()))
                g_entries.push_back(std::move(e));
        }
        p = eol + 1;
    }
    MEM_FREE(text);
}

void Save() {
    char path[kHostOsPathMax];
    if (!PathOfFile(path, sizeof path)) return;
    std::string text = kHeader;
    text += '\n';
    for (const Entry& e : g_entries) {
        Escape(&text, e.name);
        text += '=';
        Escape(&text, e.value);
        text += '\n';
    }
    LoadSave_WriteFileRaw(path, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

const char* Registry_Read(const char* name) {
    if (!name) return nullptr;
    Load();
    const Entry* e = Find(name);
    return e ? e->value.c_str() : nullptr;
}

void Registry_Write(const char* name, const char* value) {
    if (!name) return;
    Load();
    const char* text = value ? value : "";
    if (Entry* e = Find(name)) {
        if (e->value == text) return;
        e->value = text;
    } else {
        g_entries.push_back({name, text});
    }
    Save();
}

void Registry_Free() {
    g_entries.clear();
    g_entries.shrink_to_fit();
    g_loaded = false;
}
