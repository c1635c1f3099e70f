// The one list of seams: every hook table and set-function through which a
// lower layer calls up, the layer that declares it, what plugs it, and for
// the few hooks that may stay empty, why. The wiring test walks it after the
// engine started, and the architecture map's seam table is checked against
// it. It is the test's: the program never reads it.
#pragma once

#include "base/Hook.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

// A hook that may stay empty after the engine started, and why.
struct SeamOptional {
    int32_t index;  // in the table's declaration order
    const char* reason;
};

struct Seam {
    const char* name;       // the table, or the set-function of a single hook
    const char* layer;      // the layer that declares it
    const char* pluggedBy;  // what the app plugs into it
    // Whether each hook, in declaration order, is plugged as it stands now
    // (a set-function is one hook).
    std::vector<bool> (*plugged)();
    // Only the two exits, which the program's run plugs for its length.
    std::initializer_list<SeamOptional> optional = {};
};

const Seam* Wiring_Seams(int32_t* count);

// The seam table of the architecture map, as the list gives it.
std::string Wiring_SeamTable();

// Whether each hook of a table is plugged: a table of Hook members, or one
// of plain function pointers (of the layers that keep their hooks outside a
// record), read as the sequence of pointers it is.
template <class T>
std::vector<bool> Seam_Plugged(const T& table) {
    std::vector<bool> plugged;
    if constexpr (Hooks_IsTable<T>()) {
        for (HookSlot slot : Hooks_Slots(table)) plugged.push_back(slot != nullptr);
    } else {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(HookSlot) == 0,
                      "a hook table holds function pointers and nothing else");
        for (HookSlot slot : std::bit_cast<std::array<HookSlot, sizeof(T) / sizeof(HookSlot)>>(table))
            plugged.push_back(slot != nullptr);
    }
    return plugged;
}
