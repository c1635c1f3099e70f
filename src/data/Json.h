// JSON texts to and from ds containers, through json-c. Decoding makes a
// ds_map of the top object; nested objects and arrays become ds_maps and
// ds_lists stored as reals carrying a mark in the kind word (kDSMarkMap,
// kDSMarkList), so that destroying the top map destroys the whole tree.
// Encoding follows the marks back. Main thread only (the ds tables).
#pragma once

#include <cstdint>
#include <string>

// The index of a new map, or -1 when the text is not JSON even once wrapped
// as a string. A text that is not an object is wrapped under the key
// "default": an array as itself, anything else as a string.
int32_t Json_Decode(const char* text);
// json_decode's two readers apart, for tests that hold them side by side:
// the one-pass reader of standard JSON (-2 when it declines the text,
// leaving the ds tables as they were) and json-c's.
int32_t Json_DecodeDirect(const char* text);
int32_t Json_DecodeLibrary(const char* text);
// A number is decoded as the string of it with two decimals under "default".
int32_t Json_DecodeNumber(double number);

// The printed text of the map at index (json-c's spaced form, pinned), or
// false when the index names no map.
bool Json_Encode(int32_t map, std::string* text);

// How a real is written: the shortest text that reads back to the same
// double; NaN and the infinities as json-c writes and reads them.
std::string Json_NumberText(double value);
