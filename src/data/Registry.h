// The emulated registry: name/value texts (names compared without regard to
// letter case, values always text), held in memory for the run of the
// program only. No system registry is touched and nothing is written.
#pragma once

// The value of name (valid until the next change), or null when absent.
const char* Registry_Read(const char* name);
// Sets the value, appending a new entry when the name is absent.
void Registry_Write(const char* name, const char* value);
// Forgets every entry (program end).
void Registry_Free();
