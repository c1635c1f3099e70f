// The one list of seams: every hook table and set-function through which a
// lower layer calls up, the layer that declares it, what plugs it, and for
// the few members that may stay empty, why. The wiring test walks it after
// App_WireSeams and the architecture map's seam table is checked against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct SeamMember {
    std::string name;
    bool plugged;
};

// A member that may stay empty after wiring, and why.
struct SeamOptional {
    const char* member;
    const char* reason;
};

struct Seam {
    const char* name;       // the table (its global) or the set-function
    const char* layer;      // the layer that declares it
    const char* pluggedBy;  // what the app plugs into it
    // Every member as it stands now (a set-function is one member).
    std::vector<SeamMember> (*members)();
    // Only the two exits, which the program's run plugs for its length.
    std::initializer_list<SeamOptional> optional = {};
};

const Seam* App_Seams(int32_t* count);

// The seam table of the architecture map, as the list gives it.
std::string App_SeamTable();

// An aggregate's member count, so that a table that gains a member fails to
// compile until the list names it.
namespace seam_detail {
struct AnyMember {
    template <class T>
    operator T() const;
};
template <class T, class... A>
constexpr std::size_t MemberCount() {
    if constexpr (requires { T{A{}..., AnyMember{}}; }) return MemberCount<T, A..., AnyMember>();
    else return sizeof...(A);
}
}  // namespace seam_detail
