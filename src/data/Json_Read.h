// json_decode's reader of standard JSON: one pass over the text straight
// into ds maps and lists, without json-c's tree. It takes only what it reads
// exactly as the json-c path does (same values, same member order, same
// container slots) and declines everything else: non-standard forms json-c
// tolerates, repeated keys, lone surrogate escapes, numbers out of range,
// nesting deeper than json-c's limit. A declined text leaves the ds tables
// as they were, for json-c to read. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// What the whole text is, as json_decode wraps it: an object, an array
// under "default", or the contents of a string under "default".
enum class JsonForm { Object, Array, Text };

// True with *map the index of the new top map; false when declined.
// nesting: the deepest level a value may sit at (the top map is level 1, a
// number inside it level 2), as json-c's tokener counts its depth.
bool JsonRead_Decode(const std::string& text, JsonForm form, int32_t nesting, int32_t* map);
