#include "data/Registry.h"

#include <string>
#include <strings.h>
#include <vector>

namespace {

struct Entry {
    std::string name;
    std::string value;
};

std::vector<Entry> g_entries;

Entry* Find(const char* name) {
    for (Entry& e : g_entries)
        if (strcasecmp(e.name.c_str(), name) == 0) return &e;
    return nullptr;
}

}  // namespace

const char* Registry_Read(const char* name) {
    if (!name) return nullptr;
    const Entry* e = Find(name);
    return e ? e->value.c_str() : nullptr;
}

void Registry_Write(const char* name, const char* value) {
    if (!name) return;
    const char* text = value ? value : "";
    if (Entry* e = Find(name)) e->value = text;
    else g_entries.push_back({name, text});
}

void Registry_Free() {
    g_entries.clear();
    g_entries.shrink_to_fit();
}
