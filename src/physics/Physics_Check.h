// Refusals in front of Box2D. Box2D's assertions end the process, so every
// value a script or a game file can hand it is checked here first; a refused
// value leaves a line on the debug console and changes nothing.
#pragma once

#include <cmath>
#include <cstdint>

inline bool Physics_Finite(double v) { return std::isfinite(v); }
template <typename... T>
bool Physics_Finite(double v, T... rest) {
    return std::isfinite(v) && Physics_Finite(rest...);
}

// Writes "physics: <what> refused\n" to the debug console; answers false so
// that callers can return it.
bool Physics_Refuse(const char* what);
