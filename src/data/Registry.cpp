/*
 * Keeps name and value pairs in a vector in the shared data state and searches it from the front,
 * ignoring letter case, so a write replaces a matching entry's value under its first spelling or
 * else appends.
 */
#include "data/Registry.h"

#include "data/Data_State.h"

#include <string>
#include <strings.h>
#include <vector>

namespace {

using Entry = DataRegistryEntry;

std::vector<Entry>& Entries() { return Data_State.registry; }

Entry* Find(const char* name) {
    for (Entry& e : Entries())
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
    // A null value is stored as empty text, so reading the name later gives "" and not the null
    // that means absent.
    const char* text = value ? value : "";
    if (Entry* e = Find(name)) e->value = text;
    else Entries().push_back({name, text});
}

void Registry_Free() {
    Entries().clear();
    Entries().shrink_to_fit();
}
