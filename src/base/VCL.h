// Small helpers kept under their historical names: trimming a text into a
// holder, and the program-end hook of the helper library.
#pragma once

// Stores into *holder a tracked copy of text without its leading and trailing
// bytes of value 0..32 (space and control characters). Bytes of 0x80 and up
// are text and stay. All-blank or empty gives "", null gives null. The
// holder's previous block (null or tracked) is released after the copy, so
// text may point into it.
void VCL_Trim(char** holder, const char* text);

// Program-end hook; nothing to release.
void VCL_Shutdown();
